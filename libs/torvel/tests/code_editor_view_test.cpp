// The code editor's view and text element on a headless window: painted lines and highlights, the pointer,
// the popups, and the platform's input-method requests.

#include <QtCore/QVariant>
#include <QtGui/QInputMethodEvent>
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "../src/components/code_editor/element.hpp"
#include "code_editor_fixture.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/code_editor/complete.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

constexpr float editor_line_h = 12 * ui::default_line_height_factor;  // 12 px monospace text

struct ViewFixture : testing::EditorFixture {
    explicit ViewFixture(std::string_view text, ui::Size window = {640, 400}) : EditorFixture(text, window) {
        EXPECT_TRUE(assets::register_fonts(h.text_system()));
        h.set_asset_source(std::make_shared<Assets>());
        CodeEditor::bind_keys(h.app());
        h.set_root([this](ui::Window& w, ui::App& a) {
            return ui::div().size_full().flex_col().padding(ui::px(20)).child(CodeEditor::render(editor, w, a));
        });
    }
    void focus() {
        ed().focus_handle.focus(h.window());
        h.run();
    }
    // Window point of a byte offset on a painted line.
    ui::Point point_at(std::size_t line, std::size_t column) const {
        const auto& e = ed();
        const float x = e.line_layouts.at(line)->x_for_index(column);
        return {e.text_bounds->left() + e.text_left + x + 1,
                e.text_bounds->top() + editor_line_h * static_cast<float>(line) + 3};
    }
    std::vector<ui::Quad> quads_of(ui::Hsla colour) {
        std::vector<ui::Quad> out;
        for (const auto& p : h.window().paint_list().primitives)
            if (auto* q = std::get_if<ui::Quad>(&p))
                if (q->background && q->background->kind == ui::Background::Kind::Solid &&
                    q->background->solid == colour)
                    out.push_back(*q);
        return out;
    }
};

TEST(CodeEditorElement, MarksTheErrorLineAndTheFocusedCaretLine) {
    ViewFixture f("a = 1\nb = oops\nc = 3");
    const Theme theme = Theme::dark();
    const ui::Hsla marker = theme.error.with_alpha(0.14f);
    EXPECT_TRUE(f.quads_of(marker).empty());
    f.with([](CodeEditor& e, auto& cx) { e.set_error_line(2, cx); });
    f.h.run();
    auto marks = f.quads_of(marker);
    ASSERT_EQ(marks.size(), 1u);
    const ui::Bounds tb = *f.ed().text_bounds;
    EXPECT_FLOAT_EQ(marks[0].bounds.top(), tb.top() + editor_line_h);  // line 2 is the second row
    EXPECT_FLOAT_EQ(marks[0].bounds.size.height, editor_line_h);
    EXPECT_FLOAT_EQ(marks[0].bounds.size.width, tb.size.width);
    // the caret line of a focused editor is highlighted, except where the error marker stands
    EXPECT_TRUE(f.quads_of(theme.surface).empty());
    f.focus();
    EXPECT_EQ(f.quads_of(theme.surface).size(), 1u);
    f.with([](CodeEditor& e, auto&) { e.selected_range = {8, 8}; });
    f.h.window().refresh();
    f.h.run();
    EXPECT_TRUE(f.quads_of(theme.surface).empty());
    EXPECT_EQ(f.quads_of(marker).size(), 1u);
    f.with([](CodeEditor& e, auto& cx) { e.set_error_line(0, cx); });
    f.h.run();
    EXPECT_TRUE(f.quads_of(marker).empty());
    // the border follows the focus
    EXPECT_EQ(f.h.style("code-editor")->border_colour, theme.border_strong);
    f.h.window().blur();
    f.h.run();
    EXPECT_EQ(f.h.style("code-editor")->border_colour, theme.border);
    EXPECT_FALSE(f.h.window().input_handler());
}

TEST(CodeEditorElement, GutterShapedLinesAndPlaceholder) {
    EXPECT_FLOAT_EQ(code_editor::gutter_width(1, 12), 2 * 0.62f * 12 + 20);
    EXPECT_FLOAT_EQ(code_editor::gutter_width(99, 12), 2 * 0.62f * 12 + 20);
    EXPECT_FLOAT_EQ(code_editor::gutter_width(100, 12), 3 * 0.62f * 12 + 20);
    std::string big;
    for (int i = 0; i < 1000; ++i) big += "x = " + std::to_string(i) + "\n";
    ViewFixture f(big);
    const auto& e = f.ed();
    EXPECT_FLOAT_EQ(e.text_left, 4 * 0.62f * 12 + 20);  // 1001 lines
    EXPECT_FLOAT_EQ(e.line_height, editor_line_h);
    // only the lines in view and one below are shaped
    const ui::Bounds vp = e.scroll_handle->viewport;
    ASSERT_GT(vp.size.height, 0);
    const float tb_top = e.text_bounds->top();
    const auto expected_end =
        static_cast<std::uint64_t>(std::ceil((vp.top() + vp.size.height - tb_top) / editor_line_h) + 1);
    EXPECT_EQ(e.line_layouts.begin()->first, 0u);
    EXPECT_EQ(e.line_layouts.rbegin()->first, expected_end - 1);
    EXPECT_EQ(e.line_layouts.size(), expected_end);
    EXPECT_EQ(e.line_layouts.at(7)->text(), "x = 7");

    ViewFixture empty("");
    EXPECT_EQ(empty.ed().line_layouts.at(0)->text(), "-- write Lua here");
    EXPECT_EQ(empty.ed().line_layouts.at(0)->runs()[0].colour, Theme::dark().colour(9));
}

TEST(CodeEditorElement, SyntaxColoursFollowTheSpansAcrossLines) {
    ViewFixture f("local s = [[a\nb]] -- c");
    const Theme t = Theme::dark();
    const auto& l0 = *f.ed().line_layouts.at(0);
    const auto& l1 = *f.ed().line_layouts.at(1);
    // "local" keyword, " " default, "s" name (default), " ", "=" operator, " ", "[[a" string
    ASSERT_GE(l0.runs().size(), 3u);
    EXPECT_EQ(l0.runs()[0].len, 5u);
    EXPECT_EQ(l0.runs()[0].colour, t.palette_pink);
    EXPECT_EQ(l0.runs().back().colour, t.palette_green);
    EXPECT_EQ(l0.runs().back().len, 3u);
    EXPECT_EQ(l1.runs()[0].colour, t.palette_green);  // the long string goes on over the line break
    EXPECT_EQ(l1.runs()[0].len, 3u);
    EXPECT_EQ(l1.runs().back().colour, t.palette_olive);
}

TEST(CodeEditorElement, SelectionRectanglesAndLineBreakMarks) {
    ViewFixture f("ab\n\ncd");
    f.focus();
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {1, 5};  // from inside line 1, over the empty line 2, into line 3
        cx.notify();
    });
    f.h.run();
    const Theme t = Theme::dark();
    auto rects = f.quads_of(t.colour(15));
    ASSERT_EQ(rects.size(), 4u);
    const ui::Bounds tb = *f.ed().text_bounds;
    const float x0 = tb.left() + f.ed().text_left;
    const auto& l0 = *f.ed().line_layouts.at(0);
    // line 1: the "b", then the mark after the line's text, half the font size wide
    EXPECT_FLOAT_EQ(rects[0].bounds.left(), x0 + l0.x_for_index(1));
    EXPECT_FLOAT_EQ(rects[1].bounds.left(), x0 + l0.width());
    EXPECT_FLOAT_EQ(rects[1].bounds.size.width, 6);
    // the empty line: only its mark, at the text origin
    EXPECT_FLOAT_EQ(rects[2].bounds.left(), x0);
    EXPECT_FLOAT_EQ(rects[2].bounds.top(), tb.top() + editor_line_h);
    // line 3: the "c" and no mark
    EXPECT_FLOAT_EQ(rects[3].bounds.top(), tb.top() + 2 * editor_line_h);
    EXPECT_FLOAT_EQ(rects[3].bounds.size.width, f.ed().line_layouts.at(2)->x_for_index(1));
    // no current-line highlight under a selection; the caret at its active end
    EXPECT_TRUE(f.quads_of(t.surface).empty());
    auto caret = f.quads_of(t.accent);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_FLOAT_EQ(caret[0].bounds.top(), tb.top() + 2 * editor_line_h);
    EXPECT_FLOAT_EQ(caret[0].bounds.size.width, 2);
}

TEST(CodeEditorElement, HitsOnALineLaidOutForAnOlderTextLandOnBoundaries) {
    ViewFixture f("abc\nxyz");
    const ui::Point after_a = f.point_at(0, 1);
    // the text changes; the painted lines are those of the old text until the next frame
    f.with([](CodeEditor& e, auto& cx) { e.replace_all("\xC3\xA9\xC3\xA9\nq", cx); });
    EXPECT_EQ(f.ed().line_layouts.at(0)->text(), "abc");
    EXPECT_EQ(f.ed().offset_for_point(after_a), 0u);  // byte 1 is inside the first é
    EXPECT_TRUE(f.ed().bounds_for_utf16_range({1, 2}, {0, 0}));
}

TEST(CodeEditorElement, ScrollsTheCaretLineIntoViewOnRequest) {
    std::string big;
    for (int i = 0; i < 200; ++i) big += "line\n";
    ViewFixture f(big, {400, 200});
    f.focus();
    f.with([](CodeEditor& e, auto& cx) { e.move_to(e.line_starts[150], cx); });
    f.h.run();
    const auto& e = f.ed();
    const float vh = e.scroll_handle->viewport.size.height;
    EXPECT_FLOAT_EQ(e.scroll_handle->offset.y, -(150 * editor_line_h + editor_line_h - vh));
    EXPECT_FALSE(e.scroll_to_cursor);
    EXPECT_TRUE(e.line_layouts.contains(150));
    f.with([](CodeEditor& e2, auto& cx) { e2.move_to(e2.line_starts[3], cx); });
    f.h.run();
    EXPECT_FLOAT_EQ(f.ed().scroll_handle->offset.y, -3 * editor_line_h);
}

TEST(CodeEditorPointer, ClicksDoubleAndTripleClicksAndDrags) {
    ViewFixture f("x = zelvo.read8(1)\nsecond line\n");
    const ui::Point on_read = f.point_at(0, 7);
    f.h.click(on_read);
    EXPECT_TRUE(f.ed().focus_handle.is_focused(f.h.window()));
    EXPECT_EQ(f.ed().selected_range, (ByteRange{7, 7}));
    f.h.click(on_read);  // the platform's second click
    EXPECT_EQ(f.ed().selected_range, (ByteRange{4, 15}));
    f.h.click(on_read);
    EXPECT_EQ(f.ed().selected_range, (ByteRange{0, 18}));  // the line, without its line feed
    f.h.advance_clock(std::chrono::seconds(1));
    // below the last line: the last (empty) line; left of the text: the line start
    f.h.click({on_read.x, f.ed().text_bounds->top() + 12 * editor_line_h});
    EXPECT_EQ(f.ed().selected_range, (ByteRange{31, 31}));
    f.h.advance_clock(std::chrono::seconds(1));
    f.h.click({f.ed().text_bounds->left() + 2, f.point_at(1, 0).y});
    EXPECT_EQ(f.ed().selected_range, (ByteRange{19, 19}));
    // shift extends from the anchor and keeps an open popup
    f.h.advance_clock(std::chrono::seconds(1));
    f.with([](CodeEditor& e, auto&) { e.completion = CompletionState{{{"sec", "", "", "sec"}}, {19, 19}, 0}; });
    f.h.click(f.point_at(1, 5), ui::MouseButton::Left, {.shift = true});
    EXPECT_EQ(f.ed().selected_range, (ByteRange{19, 24}));
    EXPECT_TRUE(f.ed().completion);
    f.with([](CodeEditor& e, auto&) { e.completion.reset(); });
    // drag from line 1 column 3 back to line 0 column 2, released outside the editor
    f.h.advance_clock(std::chrono::seconds(1));
    f.h.mouse_down(f.point_at(1, 3));
    f.h.mouse_move(f.point_at(0, 2), ui::MouseButton::Left);
    f.h.mouse_up({630, 395});
    EXPECT_EQ(f.ed().selected_range, (ByteRange{2, 22}));
    EXPECT_TRUE(f.ed().selection_reversed);
    EXPECT_FALSE(f.ed().is_selecting);
    f.h.mouse_move(f.point_at(0, 0));
    EXPECT_EQ(f.ed().selected_range, (ByteRange{2, 22}));
}

TEST(CodeEditorPointer, HoverCardForAScriptingFunctionOnly) {
    ViewFixture f("zelvo.read8(1) while x");
    f.with([](CodeEditor& e, auto&) { e.set_api_items(code_editor::complete::api_items_from_reference()); });
    const ui::Point a = f.point_at(0, 2);
    f.h.mouse_move(a);
    ASSERT_TRUE(f.ed().hover);
    EXPECT_EQ(f.ed().hover->item.label, "zelvo.read8");
    EXPECT_EQ(f.ed().hover->offset, a - f.ed().text_bounds->origin);
    f.h.mouse_move(f.point_at(0, 9));  // along the same word: the card stays
    EXPECT_EQ(f.ed().hover->offset, a - f.ed().text_bounds->origin);
    // the card: detail above documentation, below the pointer's line
    bool found = false;
    for (const auto& p : f.h.window().paint_list().primitives)
        if (auto* t = std::get_if<ui::TextPrimitive>(&p)) found |= t->line->text() == "zelvo.read8(addr [, region])";
    EXPECT_TRUE(found);
    // The detail in the accent, the help text in the muted text colour.
    const auto colour_of = [&](SharedString text) -> std::optional<ui::Hsla> {
        std::vector<const ui::Element*> stack{f.h.window().root()};
        while (!stack.empty()) {
            const ui::Element* e = stack.back();
            stack.pop_back();
            if (e->text_content() == text) return e->text_style().colour;
            for (const ui::Element& child : e->child_elements()) stack.push_back(&child);
        }
        return std::nullopt;
    };
    EXPECT_EQ(colour_of(f.ed().hover->item.detail), Theme::dark().accent);
    ASSERT_FALSE(f.ed().hover->item.documentation.empty());
    EXPECT_EQ(colour_of(f.ed().hover->item.documentation), Theme::dark().text_muted);
    f.h.mouse_move(f.point_at(0, 17));  // the keyword
    EXPECT_FALSE(f.ed().hover);
}

// A documentation longer than the card's 420 px wraps inside the card, every word kept, none past its edge.
TEST(CodeEditorPointer, HoverCardWrapsLongDocumentation) {
    ViewFixture f("zelvo.read8(1)");
    const std::string doc =
        "Reads one byte at the address in the region given, the CPU's own view of memory when no region is "
        "named; reading has no side effects on the hardware, so registers that clear when read keep their value.";
    f.with([&](CodeEditor& e, auto&) {
        e.set_api_items(
            {CompletionItem{"zelvo.read8", "zelvo.read8(addr [, region])", SharedString(doc), "zelvo.read8("}});
    });
    f.h.mouse_move(f.point_at(0, 2));
    ASSERT_TRUE(f.ed().hover);
    std::vector<std::string> lines;
    float left = 1e9f, right = 0;
    for (const auto& p : f.h.window().paint_list().primitives)
        if (auto* t = std::get_if<ui::TextPrimitive>(&p);
            t && doc.find(t->line->text()) != std::string::npos && t->line->text().size() > 12) {
            lines.emplace_back(t->line->text());
            left = std::min(left, t->origin.x);
            right = std::max(right, t->origin.x + t->line->width());
        }
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    for (const auto& l : lines) joined += (joined.empty() ? "" : " ") + l;
    EXPECT_EQ(joined, doc);
    EXPECT_LE(right - left, 420.0f);
}

TEST(CodeEditorPopup, PlacementBelowOrAboveTheAnchorLine) {
    using code_editor::popup_position;
    ui::ScrollState s;
    s.viewport = ui::bounds(0, 0, 300, 200);
    const float h3 = 18 * 3 + 8;                                           // 62 px for three rows
    EXPECT_EQ(popup_position({10, 150}, h3, 20, s), (ui::Point{10, 88}));  // 30 px left below: opens above
    EXPECT_EQ(popup_position({10, 50}, h3, 20, s), (ui::Point{10, 70}));
    s.viewport = ui::bounds(0, 0, 300, 80);
    EXPECT_EQ(popup_position({10, 30}, h3, 20, s), (ui::Point{10, 50}));  // no room above: below, past the bottom
    s.offset = {-40, -100};
    EXPECT_EQ(popup_position({10, 30}, h3, 20, s), (ui::Point{0, 0}));  // scrolled above and left of the view
    s = {};
    EXPECT_EQ(popup_position({5, 10}, 44, 0, s), (ui::Point{5, 11}));  // no line height yet: 1 px
}

TEST(CodeEditorPopup, RowsAreDrawnAndAClickAccepts) {
    ViewFixture f("");
    f.focus();
    f.with([](CodeEditor& e, auto&) { e.set_api_items(code_editor::complete::api_items_from_reference()); });
    f.h.type_text("re");
    ASSERT_TRUE(f.ed().completion);
    f.h.run();
    ASSERT_TRUE(f.h.find("completion-7"));
    EXPECT_FALSE(f.h.find("completion-8"));
    EXPECT_EQ(f.h.style("completion-0")->background->solid, Theme::dark().accent_selection);
    EXPECT_FALSE(f.h.style("completion-1")->background);
    EXPECT_FLOAT_EQ(f.h.bounds("completion-0")->size.height, 18);
    f.h.key_down("down");
    f.h.click(f.h.centre("completion-6"));
    EXPECT_EQ(f.ed().text, "zelvo.read8(");
    EXPECT_FALSE(f.ed().completion);
    EXPECT_FALSE(f.h.find("completion-0"));
    // Enter with the popup open inserts the entry and no line break
    f.h.type_text(" wh");
    f.h.key_down("enter");
    EXPECT_EQ(f.ed().text, "zelvo.read8( while");
    f.h.key_down("escape");
    f.h.key_down("ctrl-z");
    EXPECT_EQ(f.ed().text, "zelvo.read8( wh");
}

// --- input method ---------------------------------------------------------------------------------------------

TEST(CodeEditorInputMethod, ACompositionAfterNonAsciiTextAndItsCommit) {
    ViewFixture f("\xC3\xA9");  // é
    f.focus();
    f.h.key_down("end");
    f.h.input_method("\xE3\x81\x8B", 1);  // か
    EXPECT_EQ(f.ed().marked_range, (ByteRange{2, 5}));
    f.h.input_method("\xE3\x81\x8B\xE3\x81\xAA", 1);  // かな with the caret after its first character
    EXPECT_EQ(f.ed().text, "\xC3\xA9\xE3\x81\x8B\xE3\x81\xAA");
    EXPECT_EQ(f.ed().marked_range, (ByteRange{2, 8}));
    EXPECT_EQ(f.ed().selected_range, (ByteRange{5, 5}));
    EXPECT_EQ(ui::input_method_query(f.h.window(), Qt::ImCursorPosition).toLongLong(), 2);  // é and か
    f.h.input_method("", std::nullopt, "\xE6\xBC\xA2");  // commits 漢 over the composition
    EXPECT_EQ(f.ed().text, "\xC3\xA9\xE6\xBC\xA2");
    EXPECT_FALSE(f.ed().marked_range);
    EXPECT_EQ(f.ed().selected_range, (ByteRange{5, 5}));
    EXPECT_EQ(ui::input_method_query(f.h.window(), Qt::ImSurroundingText).toString(),
              QString::fromUtf8("\xC3\xA9\xE6\xBC\xA2"));
    // the caret's box stands after the two characters on the painted line
    const QRectF r = ui::input_method_query(f.h.window(), Qt::ImCursorRectangle).toRectF();
    EXPECT_NEAR(r.left(), f.point_at(0, 5).x - 1, 0.01);
    // typed text arrives through the same interface and undoes one step per edit
    f.h.type_text("ab");
    f.h.key_down("ctrl-z");
    EXPECT_EQ(f.ed().text,
              "\xC3\xA9\xE6\xBC\xA2"
              "a");
}

TEST(CodeEditorInputMethod, RequestsInUtf16Units) {
    ViewFixture f("\xF0\x9F\x98\x80x\nsecond");  // 😀: two UTF-16 units
    f.focus();
    auto* handler = f.h.window().input_handler();
    ASSERT_TRUE(handler);
    std::optional<ui::Utf16Range> used;
    EXPECT_EQ(handler->text_for_range({0, 1}, used, f.h.window(), f.h.app()), "\xF0\x9F\x98\x80");
    EXPECT_EQ(used, (ui::Utf16Range{0, 2}));
    EXPECT_EQ(handler->text_for_range({3, 99}, used, f.h.window(), f.h.app()), "\nsecond");
    // a point below the last line answers a position on it
    const ui::Bounds tb = *f.ed().text_bounds;
    EXPECT_EQ(
        handler->character_index_for_point({tb.left() + 1, tb.top() + 50 * editor_line_h}, f.h.window(), f.h.app()),
        4u);
    EXPECT_EQ(handler->character_index_for_point({tb.left() + 1, tb.top() - 30}, f.h.window(), f.h.app()), 0u);
    // an item with two text parts is one edit
    handler->insert_item(ui::ClipboardItem{{"ab", "cd"}}, f.h.window(), f.h.app());
    EXPECT_EQ(f.ed().text.substr(0, 4), "abcd");
    EXPECT_EQ(f.ed().undo_stack.size(), 1u);
}

TEST(CodeEditorInputMethod, OnAnEmptyTextEveryConversionIsZero) {
    ViewFixture f("");
    f.focus();
    auto* handler = f.h.window().input_handler();
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->selected_text_range(false, f.h.window(), f.h.app())->range, (ui::Utf16Range{0, 0}));
    EXPECT_FALSE(handler->marked_text_range(f.h.window(), f.h.app()));
    std::optional<ui::Utf16Range> used;
    EXPECT_EQ(handler->text_for_range({0, 5}, used, f.h.window(), f.h.app()), "");
    EXPECT_EQ(used, (ui::Utf16Range{0, 0}));
    // the caret stands at the placeholder's start
    const ui::Bounds tb = *f.ed().text_bounds;
    auto caret = f.quads_of(Theme::dark().accent);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_NEAR(caret[0].bounds.left(), tb.left() + f.ed().text_left, 0.5);
}

TEST(CodeEditorInputMethod, BoundsOfAnUnpaintedLineAreAbsent) {
    std::string big;
    for (int i = 0; i < 300; ++i) big += "abc\n";
    ViewFixture f(big, {400, 200});
    f.focus();
    auto* handler = f.h.window().input_handler();
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->bounds_for_range({1, 2}, f.h.window(), f.h.app()));
    EXPECT_FALSE(handler->bounds_for_range({4 * 250, 4 * 250 + 1}, f.h.window(), f.h.app()));
}

}  // namespace
}  // namespace zelvo::torvel
