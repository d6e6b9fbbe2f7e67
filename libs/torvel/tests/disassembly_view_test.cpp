/*
 * Checks the disassembly widget in three stages: its view cache alone, the helpers that colour and
 * build a row, and the whole widget in a headless window. make_lines builds a listing and shared
 * wraps it in a new object, which matters because the cache tells listings apart by object, not by
 * content. Window tests go through the DisasmView fixture: set listing and fill, call show_widget,
 * then change captured state and call show() for another frame. The fixture's cache and scroll
 * state outlive a frame, so pointers and view counts reveal what was kept. Whatever fill or build
 * captures by reference must live until the last show().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/disassembly/linear.hpp"
#include "zelvo/torvel/widgets/disassembly/row.hpp"
#include "zelvo/torvel/widgets/disassembly/view.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using disassembly::BreakpointMarks;
using disassembly::DisasmListing;
using disassembly::DisasmViewCache;
using disassembly::SharedListing;
using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::Token;
using models::debugger::TokenKind;

Token tok(std::string_view text, TokenKind kind) { return Token{SharedString(text), kind}; }

// `count` two-byte lines at 0x8000, 0x8002, ... reading "lda #$01"; `branches` maps a row to the row it jumps to.
DisasmListing make_lines(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& branches = {}) {
    // Addresses grow by two per row, and their text has six hex digits: row 2 is 0x8004 and reads
    // "008004". The header captions expected further down follow from this.
    DisasmListing listing;
    for (std::size_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint32_t>(0x8000 + 2 * i);
        listing.lines.push_back(DisasmLine::make(
            address, 2, fmt::format("{:06X}", address), "A9 01", "lda #$01",
            {tok("lda", TokenKind::MnemonicData), tok(" ", TokenKind::Other), tok("#", TokenKind::Immediate),
             tok("$", TokenKind::NumberPrefix), tok("01", TokenKind::Digits)}));
    }
    // Each `from` must be below `count`, as it indexes the lines directly; `to` only becomes an
    // address. The pair {1, 4} gives row 1 the target 0x8008. A second pair with the same `from`
    // would replace the first, so a row has one target at most.
    for (const auto& [from, to] : branches) {
        listing.lines[from].target = 0x8000 + static_cast<std::uint32_t>(2 * to);
        listing.lines[from].flow = FlowKind::Branch;
    }
    // show_bytes keeps its default here; a test that depends on the bytes column sets it before
    // sharing the listing.
    return listing;
}
// Each call makes a distinct object, even for equal lines. Tests use that to force a rebuild, and
// reuse one pointer when they expect stored results.
SharedListing shared(DisasmListing l) { return std::make_shared<const DisasmListing>(std::move(l)); }

// An empty graph whose only use is its pointer: a test plants it in the graph cache and later
// looks whether the entry is still there.
std::shared_ptr<const disassembly::graph::DisasmGraph> some_graph() {
    return std::make_shared<const disassembly::graph::DisasmGraph>();
}

// --- The cache on its own ------------------------------------------------------------------------------

TEST(DisasmCache, MnemonicWidthCountsCharactersOfMnemonicsOnly) {
    // The expected width is the character count of the longest mnemonic times the advance, plus
    // 24. "sta.w" beats "lda" with five characters, so 5 * 10 + 24 = 74.
    struct Case {
        std::vector<std::vector<Token>> lines;  // tokens per line
        float advance;
        float width;
    };
    // A NaN advance has to come out as width 0; otherwise the NaN would carry on into the width
    // and from there into the layout.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {
             Case{{{tok("brne", TokenKind::MnemonicFlow)}}, 8.4f, 4 * 8.4f + 24},
             Case{{{tok("lda", TokenKind::MnemonicData)}, {tok("sta.w", TokenKind::MnemonicData)}}, 10, 74},
             // Text-only first tokens and empty lines are not mnemonics: nothing is measured.
             Case{{{tok("db", TokenKind::Other)}, {}}, 8, 0},
             // Characters, not bytes: "é" is one character in two bytes.
             Case{{{tok("\xC3\xA9t", TokenKind::MnemonicOther)}}, 10, 44},
             Case{{{tok("nop", TokenKind::MnemonicPlain)}}, nan, 0},
         }) {
        DisasmListing l;
        // Only the tokens vary between cases. The lines may share address 0 and empty texts
        // because the width is taken from the tokens.
        for (const auto& tokens : c.lines) l.lines.push_back(DisasmLine::make(0, 1, "0", "", "", tokens));
        DisasmViewCache cache;
        // Writing the field directly is enough on a new cache, which has no stored width that
        // would need dropping.
        cache.instruction_advance = c.advance;
        EXPECT_FLOAT_EQ(cache.mnemonic_width(shared(std::move(l))), c.width) << c.advance;
    }
}

TEST(DisasmCache, EntriesAreKeyedByTheListingObject) {
    DisasmViewCache cache;
    // With an advance of 10, the three characters of "lda" give 3 * 10 + 24 = 54 below.
    cache.set_advances(10, 8);
    const SharedListing a = shared(make_lines(4, {{0, 3}}));
    EXPECT_FLOAT_EQ(cache.mnemonic_width(a), 54);
    const auto rows = cache.arrow_rows(a, std::nullopt);
    // An ASSERT, because the checks further down index into the rows built for this single arrow.
    ASSERT_EQ(rows->arrows.size(), 1u);

    // The same object: the stored results, even though the advance moved underneath.
    cache.instruction_advance = 20;
    // The advance was written straight into the field because set_advances would have dropped the
    // stored width. A new measurement would give 3 * 20 + 24 = 84, so 54 proves that the stored
    // one was returned.
    EXPECT_FLOAT_EQ(cache.mnemonic_width(a), 54);
    EXPECT_EQ(cache.arrow_rows(a, std::nullopt), rows);
    // Another selection rebuilds the arrows.
    const auto selected = cache.arrow_rows(a, 3);
    // `rows` still holds the first result, so the new one cannot be given the same address and the
    // pointer comparison is reliable.
    EXPECT_NE(selected, rows);
    // The arrow runs from row 0 to row 3. Selecting its target is expected to give the piece drawn
    // on its source row the width 2.5 as well.
    EXPECT_FLOAT_EQ(selected->rows[0][0].width, 2.5f);
    EXPECT_EQ(cache.arrow_rows(a, 3), selected);
    // A new object with the same lines rebuilds both, and the old listing is let go.
    const SharedListing b = shared(make_lines(4, {{0, 3}}));
    EXPECT_NE(cache.arrow_rows(b, 3), selected);
    // 3 * 20 + 24 = 84: the new object is measured with the advance the field holds now, not the
    // one in force when the old listing was measured.
    EXPECT_FLOAT_EQ(cache.mnemonic_width(b), 84);
    // A count of 1 leaves `a` as the sole owner. An entry still stored under the old listing would
    // keep all its lines alive.
    EXPECT_EQ(a.use_count(), 1);
}

TEST(DisasmCache, NewAdvancesDropTheGraphAndTheMnemonicWidthButKeepTheArrows) {
    DisasmViewCache cache;
    const SharedListing l = shared(make_lines(3, {{2, 0}}));
    struct Step {
        float instruction, annotation;
        bool changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first step changes nothing because a new cache already holds 0 and 0. A change to the
    // annotation advance alone counts as a change, as 7.2 to 7.3 shows. The NaN step comes twice
    // because NaN never equals itself, so repeating it is reported as changed again.
    for (const Step& s : {Step{0, 0, false}, Step{8.4f, 7.2f, true}, Step{8.4f, 7.2f, false}, Step{8.4f, 7.3f, true},
                          Step{nan, 7.3f, true}, Step{nan, 7.3f, true}}) {
        // All three entries are filled anew in each round, since the step before may have dropped
        // the width and the graph. Without this, a later has_value() check could pass merely
        // because nothing had been stored.
        const auto arrows = cache.arrow_rows(l, std::nullopt);
        cache.mnemonic_width(l);
        const auto g = some_graph();
        cache.graph_cache = DisasmViewCache::GraphEntry{l, g};
        // The return value and the dropped entries have to agree: true exactly when the graph and
        // the width are gone.
        EXPECT_EQ(cache.set_advances(s.instruction, s.annotation), s.changed) << s.instruction << " " << s.annotation;
        EXPECT_EQ(cache.graph_cache.has_value(), !s.changed);
        EXPECT_EQ(cache.mnemonic_cache.has_value(), !s.changed);
        // Arrow rows are expected to survive a change of advances; the same pointer shows that
        // they were not built again.
        EXPECT_EQ(cache.arrow_rows(l, std::nullopt), arrows);
    }
}

TEST(DisasmCacheDeathTest, TakingATakenCacheStopsTheProgram) {
    DisasmViewCache cache;
    {
        // The inner block sets how long the handle lives. While `first` exists the cache counts as
        // taken, and leaving the block gives it back.
        auto first = cache.take();
        EXPECT_TRUE(cache.is_taken());
        // The death statement runs in a child process, so the second take ends that process and
        // not the test. Here `first` still holds the cache, which the check after the block
        // depends on.
        EXPECT_DEATH({ auto second = cache.take(); }, "taken already");
    }
    EXPECT_FALSE(cache.is_taken());
    // Taking the cache again after its release has to work, and the handle reaches the very cache
    // that now reports itself as taken.
    auto again = cache.take();
    EXPECT_TRUE(again->is_taken());
}

// --- Row pieces -----------------------------------------------------------------------------------------

TEST(DisasmRowColours, TokenAndBreakpointColoursFollowTheirTables) {
    const Theme t = Theme::dark();
    struct Case {
        TokenKind kind;
        std::uint32_t rgb;
    };
    // The table gives a colour for each token kind it lists, so a changed theme colour must be
    // changed here too. The kind is printed as a number on failure.
    for (const Case& c :
         {Case{TokenKind::MnemonicPlain, 0x86c98f}, Case{TokenKind::MnemonicFlow, 0xe6a0c0},
          Case{TokenKind::MnemonicData, 0x8fbde6}, Case{TokenKind::MnemonicAlu, 0xe6b58f},
          Case{TokenKind::MnemonicTransfer, 0xc6a8ec}, Case{TokenKind::MnemonicOther, 0x8fe0cf},
          Case{TokenKind::Digits, 0xd7b87e}, Case{TokenKind::Immediate, 0xa79bcf},
          Case{TokenKind::NumberPrefix, 0x9c8a5e}, Case{TokenKind::Register, 0x7fd4d4},
          Case{TokenKind::Symbol, 0xf0a995}, Case{TokenKind::Punctuation, 0x6c6c74}, Case{TokenKind::Other, 0xababb2}})
        EXPECT_EQ(disassembly::row::token_colour(t, c.kind), rgb(c.rgb)) << int(c.kind);
    // The breakpoint kinds are the numbers 0, 1 and 2, the same values that BreakpointMarks stores
    // per row; the marker test below uses the same three colours for its dots.
    EXPECT_EQ(disassembly::row::breakpoint_colour(t, 0), rgb(0xee8a86));
    EXPECT_EQ(disassembly::row::breakpoint_colour(t, 1), rgb(0x3f6fa8));
    EXPECT_EQ(disassembly::row::breakpoint_colour(t, 2), rgb(0x4f9e6a));
    // The factor multiplies the alpha already there: 0.5 * 0.2 = 0.1. It is held between 0 and 1,
    // so a factor of 3 leaves 0.5 and a factor of -1 gives 0.
    EXPECT_FLOAT_EQ(disassembly::row::faded(hsla(0.5f, 1, 0.5f, 0.5f), 0.2f).a, 0.1f);
    EXPECT_FLOAT_EQ(disassembly::row::faded(hsla(0.5f, 1, 0.5f, 0.5f), 3).a, 0.5f);
    EXPECT_FLOAT_EQ(disassembly::row::faded(hsla(0.5f, 1, 0.5f, 0.5f), -1).a, 0);
}

TEST(DisasmRowColours, BackgroundPrecedenceIsPcFetchBreakpointSelection) {
    const Theme t = Theme::dark();
    // The rows are set up to compete: row 1 is the pc row with a mark, and row 2 is at once the
    // fetch row, selected and marked. Rows 3 and 4 have a mark alone, and row 0 has nothing.
    disassembly::RowState s;
    s.pc_row = 1;
    s.fetch_row = 2;
    s.selected_row = 2;
    s.breakpoint_marks = std::make_shared<const BreakpointMarks>(BreakpointMarks{{1, 0}, {2, 0}, {3, 1}, {4, 2}});
    const Hsla soft = rgba(0xA55CFF3A);
    // A tint is the opaque colour with a lower alpha: 0.16 for the fetch row, and 0.2 for the
    // marked rows below.
    Hsla info = rgb(0x7bb8f4);
    info.a = 0.16f;
    Hsla read = rgb(0x3f6fa8);
    read.a = 0.2f;
    Hsla write = rgb(0x4f9e6a);
    write.a = 0.2f;
    EXPECT_EQ(disassembly::row::row_background(s, t, 1), soft) << "pc with a breakpoint";
    EXPECT_EQ(disassembly::row::row_background(s, t, 2), info) << "fetch, selected and a breakpoint";
    EXPECT_EQ(disassembly::row::row_background(s, t, 3), read);
    // A row with no state yields nullopt rather than a transparent colour, so callers can tell
    // that there is no highlight at all.
    EXPECT_EQ(disassembly::row::row_background(s, t, 0), std::nullopt);
    // Row 4 has a mark of kind 2; selecting it must not change its tint, because the mark ranks
    // above the selection.
    s.selected_row = 4;
    EXPECT_EQ(disassembly::row::row_background(s, t, 4), write) << "selected with a breakpoint";
    s.selected_row = 0;
    // With neither mark nor pc in the way, the selection finally shows, in a solid colour and not
    // a tint.
    EXPECT_EQ(disassembly::row::row_background(s, t, 0), rgb(0x111114));
}

TEST(DisasmRowColours, InstructionCellColoursEveryTokenOverItsBytes) {
    const Theme t = Theme::dark();
    using disassembly::row::instruction_cell;
    // No tokens means no mnemonic cell either, so the minimum width of 42 must not produce an
    // empty box.
    EXPECT_TRUE(instruction_cell(t, {}, 42).child_elements().empty());

    const std::vector<Token> one{tok("rts", TokenKind::MnemonicFlow)};
    // With one token there is only the mnemonic cell and no operand element after it. The width
    // passed in becomes its minimum, which lines up the operands of all rows.
    Element alone = instruction_cell(t, one, 57.6f);
    ASSERT_EQ(alone.child_elements().size(), 1u);
    EXPECT_EQ(alone.child_elements()[0].style_record().min_width, px(57.6f));
    EXPECT_EQ(alone.child_elements()[0].style_record().text.colour, rgb(0xe6a0c0));

    // Empty tokens are skipped; "→" takes three bytes, so the runs after it start three bytes on.
    const std::vector<Token> tokens{tok("jmp", TokenKind::MnemonicFlow), tok(" ", TokenKind::Other),
                                    tok("", TokenKind::Symbol),          tok("\xE2\x86\x92", TokenKind::Punctuation),
                                    tok("(", TokenKind::Punctuation),    tok("x", TokenKind::Register)};
    // The first token becomes the mnemonic cell and everything after it is joined into one text
    // element, hence two children for six tokens.
    Element cell = instruction_cell(t, tokens, 42);
    ASSERT_EQ(cell.child_elements().size(), 2u);
    EXPECT_EQ(cell.style_record().text.font_family, std::optional<SharedString>(t.mono_font));
    const Element& operands = cell.child_elements()[1];
    EXPECT_EQ(operands.text_content(), " \xE2\x86\x92(x");
    // The painted operand line carries one run per non-empty token, over exactly its bytes.
    HeadlessHarness h({300, 40});
    // The fonts are registered before drawing because the runs are checked for the theme's mono
    // font further down.
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    // The cell is built again for drawing; the one above is only inspected as a tree of elements
    // and never reaches the window.
    h.draw(instruction_cell(t, tokens, 42));
    // Points into the window's paint list, so it must be read before anything is drawn again. The
    // line is found by its joined text, which the mnemonic's own line does not match.
    const TextPrimitive* painted = nullptr;
    for (const auto& p : h.window().paint_list().primitives)
        if (auto* tp = std::get_if<TextPrimitive>(&p); tp && tp->line->text() == " \xE2\x86\x92(x") painted = tp;
    ASSERT_NE(painted, nullptr);
    struct Run {
        std::size_t len;
        std::uint32_t rgb;
    };
    // The lengths are in bytes: 1 for the space, 3 for the arrow, 1 for "(" and 1 for "x",
    // together the 6 bytes of the text. The two punctuation tokens share a colour but stay
    // separate runs, and the empty token adds none.
    const std::vector<Run> expected{{1, 0xababb2}, {3, 0x6c6c74}, {1, 0x6c6c74}, {1, 0x7fd4d4}};
    const auto runs = painted->line->runs();
    // Stops here on a different count, since the loop indexes `expected` by the number of painted
    // runs.
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].len, expected[i].len) << i;
        EXPECT_EQ(runs[i].colour, rgb(expected[i].rgb)) << i;
        EXPECT_EQ(runs[i].font.family, t.mono_font) << i;
    }
}

TEST(DisasmSetters, ReplaceTheirFieldAndReleaseWhatItHeld) {
    // The value starts complete: it has its own empty mark map and its own cache, while the
    // optional fields and callbacks are unset.
    DisassemblyWidget w = DisassemblyWidget::make(shared(make_lines(2)), std::make_shared<UniformListState>());
    EXPECT_EQ(w.mode, DisasmViewMode::Linear);
    EXPECT_FALSE(w.pc_row || w.fetch_row || w.selected_row || w.pc_annotation || w.hovered_edge || w.decode_selector);
    EXPECT_FALSE(w.on_select || w.on_context_menu || w.on_mode_change || w.header.on_toggle || w.on_edge_click);
    // Weak pointers watch the default map and cache without owning them, so expired() tells
    // whether the setters really let go of them.
    const std::weak_ptr<const BreakpointMarks> first_marks = w.breakpoint_marks;
    const std::weak_ptr<DisasmViewCache> first_cache = w.cache;
    auto marks = std::make_shared<const BreakpointMarks>(BreakpointMarks{{1, 0}});
    auto cache = std::make_shared<DisasmViewCache>();
    // The setters are called on an rvalue and chained, so the result has to be assigned back to
    // `w` for the change to last.
    w = std::move(w).set_pc_annotation(SharedString("X=1")).set_breakpoint_marks(marks).set_cache(cache);
    EXPECT_TRUE(first_marks.expired()) << "the value was the empty map's only holder";
    EXPECT_TRUE(first_cache.expired());
    // The pointers compare equal, so the widget shares the caller's map and cache instead of
    // copying their contents.
    EXPECT_EQ(w.breakpoint_marks, marks);
    EXPECT_EQ(w.cache, cache);
    EXPECT_EQ(w.pc_annotation, std::optional<SharedString>("X=1"));
    // nullopt takes the annotation away again; the setter does not treat it as "leave unchanged".
    w = std::move(w).set_pc_annotation(std::nullopt);
    EXPECT_FALSE(w.pc_annotation);
    EXPECT_EQ(w.breakpoint_marks, marks) << "each setter touches its own field only";
}

// --- The widget in a window ----------------------------------------------------------------------------

struct DisasmView : test::ViewHarness {
    // Kept outside the widget because a new widget value is made for each frame; the scroll
    // position has to outlive it.
    UniformListScrollHandle scroll = std::make_shared<UniformListState>();
    // The same cache goes into each widget that show_widget builds, so entries from one frame are
    // there for the next and tests can look inside it.
    disassembly::SharedViewCache cache = std::make_shared<DisasmViewCache>();
    // Twelve rows all fit into the test window. A test that replaces the listing can do so before
    // show_widget or between frames.
    SharedListing listing = shared(make_lines(12));
    // Runs on the widget after the listing, scroll state and cache are set, so a test can override
    // anything. It starts as a function that does nothing because show_widget's build calls it
    // without a check.
    std::function<void(DisassemblyWidget&)> fill = [](DisassemblyWidget&) {};

    // The build function reads listing and fill when it runs, not when it is installed. A test can
    // therefore change them, or variables that fill captured by reference, and call show() alone.
    void show_widget() {
        build = [this] {
            DisassemblyWidget w = DisassemblyWidget::make(listing, scroll).set_cache(cache);
            fill(w);
            return std::move(w).into_element();
        };
        show();
    }
    // Looks the row up by its id on each call, so a call made after show() reads the new frame.
    // `i` is the index in the listing, not the position on screen.
    const Element& row(std::uint64_t i) {
        const Element* e = h.find(ElementId("disasm-row", i));
        EXPECT_NE(e, nullptr) << "row " << i;
        return *e;
    }
    // Depends on the order of a row's cells: marker, arrow gutter, address, the bytes if shown,
    // instruction, then the annotation if there is one. Inserting a cell in front would break this
    // helper and the next.
    const Element& marker(std::uint64_t i) { return row(i).child_elements()[0]; }
    Bounds gutter(std::uint64_t i) { return row(i).child_elements()[1].bounds(); }
};

TEST_F(DisasmView, ListDrawsForwardAndBackwardArrowsInSeparateLanes) {
    // 1 -> 4 down and 6 -> 2 up share rows 2 to 4, so the longer one moves one lane out (x 52 instead of 60).
    listing = shared(make_lines(12, {{1, 4}, {6, 2}, {9, 10}}));
    // The arrow 1 to 4 covers three steps and 6 to 2 covers four, which is why the second takes
    // the outer lane. The branch 9 to 10 overlaps neither and tests the shortest arrow.
    show_widget();
    const Bounds g3 = gutter(3);
    EXPECT_FLOAT_EQ(g3.size.width, 79);
    EXPECT_FLOAT_EQ(g3.size.height, 20);
    // The gutter begins 13 for the marker column plus 8 for the gap to the right of the marker's
    // left edge.
    EXPECT_FLOAT_EQ(g3.origin.x, marker(3).bounds().origin.x + 13 + 8) << "after the marker and one gap";
    const QImage image = h.render(black()).convertToFormat(QImage::Format_RGB32);
    // Takes a point relative to the gutter of row `r`. The frame is drawn over black, so a grey
    // level above 60 counts as part of an arrow. Rows are 20 high, so y 10 is the middle, 2 is
    // near the top and 18 near the bottom.
    auto lit = [&](std::uint64_t r, float x, float y) {
        const Bounds g = gutter(r);
        return qGray(image.pixel(static_cast<int>(g.origin.x + x), static_cast<int>(g.origin.y + y))) > 60;
    };
    EXPECT_TRUE(lit(3, 60, 10)) << "the forward arrow passes in lane 0";
    EXPECT_TRUE(lit(3, 52, 10)) << "the backward arrow passes in lane 1";
    // Lanes lie 8 apart, so a third one would be at x 44. Two overlapping arrows must not need it.
    EXPECT_FALSE(lit(3, 44, 10));
    EXPECT_TRUE(lit(1, 75, 10)) << "forward source leaves at the right edge";
    EXPECT_TRUE(lit(1, 60, 18)) << "and turns down";
    EXPECT_TRUE(lit(6, 52, 2)) << "backward source turns up";
    // A backward source has its vertical line only above the middle, so nothing may be drawn near
    // the bottom of row 6.
    EXPECT_FALSE(lit(6, 52, 18));
    EXPECT_TRUE(lit(2, 52, 18)) << "backward target comes from below";
    EXPECT_TRUE(lit(5, 52, 10));
    EXPECT_FALSE(lit(5, 60, 10)) << "the forward arrow ended on row 4";
    EXPECT_TRUE(lit(10, 73, 10)) << "a head on the one-row branch's target";
    // Rows 0 and 11 lie outside the reach of all three arrows, so their gutters stay dark.
    EXPECT_FALSE(lit(0, 60, 10));
    EXPECT_FALSE(lit(11, 60, 10));
}

TEST_F(DisasmView, PcRowFetchRowAndBreakpointMarksFromTheSetter) {
    struct Case {
        BreakpointMarks marks;
        // Marker per row 0..5: '.' none, 'a' accent chevron, 'i' info chevron, dots 'e', 'r', 'w' by kind.
        std::string markers;
    };
    const Hsla dot[3] = {rgb(0xee8a86), rgb(0x3f6fa8), rgb(0x4f9e6a)};
    // A breakpoint dot takes the place of a chevron. In the second case the mark on row 2 hides
    // the pc chevron while row 4 keeps its own; in the third the mark on row 4 hides the fetch
    // chevron and row 2 shows "a" again.
    for (const Case& c :
         {Case{{}, "..a.i."}, Case{{{2, 1}, {3, 0}, {5, 2}}, "..reiw"}, Case{{{4, 0}, {0, 2}}, "w.a.e."}}) {
        // Captures the case by reference, which holds because the function is replaced in each
        // round before the widget is shown again.
        fill = [&](DisassemblyWidget& w) {
            w.pc_row = 2;
            w.fetch_row = 4;
            w = std::move(w).set_breakpoint_marks(std::make_shared<const BreakpointMarks>(c.marks));
        };
        show_widget();
        for (std::uint64_t r = 0; r < 6; ++r) {
            const char want = c.markers[r];
            const Element& m = marker(r);
            // The column keeps its width of 13 even without a mark, so the cells to its right stay
            // aligned from row to row.
            EXPECT_FLOAT_EQ(m.bounds().size.width, 13);
            if (want == '.') {
                EXPECT_TRUE(m.child_elements().empty()) << r;
                continue;
            }
            // Exactly one mark per cell, and a stop if there is none, because the next line takes
            // the first child.
            ASSERT_EQ(m.child_elements().size(), 1u) << r;
            const Element& mark = m.child_elements()[0];
            if (want == 'a' || want == 'i') {
                EXPECT_EQ(mark.kind(), Element::Kind::Icon) << r;
                EXPECT_EQ(mark.icon_path(), "icons/lucide/chevron-right.svg");
                EXPECT_FLOAT_EQ(mark.bounds().size.width, 11);
                EXPECT_EQ(mark.style_record().text.colour, want == 'a' ? theme.accent : rgb(0x7bb8f4)) << r;
            } else {
                const int kind = want == 'e' ? 0 : want == 'r' ? 1 : 2;
                EXPECT_EQ(mark.kind(), Element::Kind::Div) << r;
                EXPECT_FLOAT_EQ(mark.bounds().size.width, 8);
                EXPECT_FLOAT_EQ(mark.bounds().size.height, 8);
                ASSERT_TRUE(mark.style_record().background.has_value());
                EXPECT_EQ(mark.style_record().background, solid_background(dot[kind])) << r;
            }
        }
        // The pc row keeps its own highlight whatever mark it has.
        EXPECT_EQ(row(2).style_record().background, solid_background(rgba(0xA55CFF3A)));
        // Row 2 is at 0x8000 + 2 * 2 = 0x8004. The header caption follows the pc row and not the
        // fetch row.
        EXPECT_EQ(test::detail_text(*h.find("disassembly"), theme), "008004") << "the pc row's address";
    }
}

// While a game runs the program counter moves: the two rows it left and reached are built again, the others
// are kept, and a kept row's click goes to the latest listener.
TEST_F(DisasmView, AMovedProgramCounterBuildsTheRowsItLeftAndReached) {
    std::vector<std::string> picked;
    std::string tag = "first";
    std::uint64_t pc = 2;
    fill = [&](DisassemblyWidget& w) {
        w.pc_row = pc;
        // A new function object is made on each build with its own copy of `tag`. A click that
        // reports an old tag would show that a kept row still calls the listener it was built
        // with.
        w.on_select = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
            [&picked, tag](std::uint64_t row, Window&, App&) { picked.push_back(fmt::format("{} {}", tag, row)); });
    };
    show_widget();
    // Held by reference, so the counts read after each later show() are those of that frame.
    const auto& views = h.window().last_frame_views();
    show();
    // A second frame without any change must build no row and keep all twelve; this is the
    // baseline for the steps below.
    EXPECT_EQ(views.inner_rendered, 0u);
    EXPECT_EQ(views.inner_kept, 12u);
    pc = 3;
    show();
    // Row 2 loses the highlight and row 3 gains it; the other ten look the same as before.
    EXPECT_EQ(views.inner_rendered, 2u);
    EXPECT_EQ(row(3).style_record().background, solid_background(rgba(0xA55CFF3A)));
    EXPECT_FALSE(row(2).style_record().background.has_value());
    tag = "latest";
    show();
    // A new listener alone does not change the picture, so no row is built again for it.
    EXPECT_EQ(views.inner_rendered, 0u);
    h.click(h.centre(ElementId("disasm-row", 7)));
    // Row 7 was built while the tag was still "first" and has been kept since, yet its click
    // arrives at the newest listener.
    EXPECT_EQ(picked, (std::vector<std::string>{"latest 7"}));
}

// A row stands for its listing object (a new one whenever the lines change), its marks and the selection its
// arrows follow: each step below builds again exactly the rows whose picture it changes, of the 12 in view (a
// changed row 0 once more, as the list measures its row height with it).
TEST_F(DisasmView, RowsAreBuiltAgainByTheirListingObjectMarksAndSelection) {
    // One arrow is enough to make the selection step below matter, since that step is about arrows
    // fading.
    listing = shared(make_lines(12, {{1, 4}}));
    std::optional<std::uint64_t> selection;
    std::optional<SharedString> annotation;
    auto marks = std::make_shared<const disassembly::BreakpointMarks>();
    fill = [&](DisassemblyWidget& w) {
        w.pc_row = 2;
        w.selected_row = selection;
        w = std::move(w).set_pc_annotation(annotation).set_breakpoint_marks(marks);
    };
    show_widget();
    const auto& views = h.window().last_frame_views();
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t built;
    };
    // The steps add up: each starts from the state the last one left. An unchanged step after a
    // change shows that the new state is kept in its turn. The count of 13 is the 12 rows plus the
    // extra build of row 0.
    const Step steps[] = {
        {"nothing", [] {}, 0},
        {"an annotation for the pc row", [&] { annotation = SharedString("r0=1"); }, 1},
        {"the same annotation", [] {}, 0},
        {"a breakpoint on row 5",
         [&] {
             marks = std::make_shared<const disassembly::BreakpointMarks>(disassembly::BreakpointMarks{{5, 0}});
         },
         1},
        {"the same lines in a new listing",
         [&] {
             listing = shared(make_lines(12, {{1, 4}}));
         },
         13},
        {"a selected row: every row's arrows fade", [&] { selection = 7; }, 13},
        {"the listing kept", [] {}, 0},
    };
    for (const Step& step : steps) {
        step.change();
        show();
        EXPECT_EQ(views.inner_rendered, step.built) << step.what;
    }
    // The caption is read from the replaced listing, so the header must have followed the new
    // object too.
    EXPECT_EQ(test::detail_text(*h.find("disassembly"), theme), listing->lines[2].address_text.view());
}

TEST_F(DisasmView, PcAnnotationReplacesOnlyThePcRowsOwn) {
    DisasmListing l = make_lines(4);
    // set_annotation takes the line by value and returns the changed one, so the result is
    // assigned back into the listing.
    for (auto& line : l.lines) line = DisasmLine::set_annotation(std::move(line), "; own");
    listing = shared(std::move(l));
    struct Case {
        std::optional<std::uint64_t> pc;
        std::optional<SharedString> note;
        std::vector<std::string> shown;  // annotation per row, "" for no annotation cell
    };
    // An empty string and nullopt differ: nullopt leaves the row's own annotation in place, while
    // "" replaces it with nothing, so the cell disappears. Without a pc row the note has no row to
    // go to and is ignored.
    for (const Case& c : {Case{1, SharedString("A=$12"), {"; own", "A=$12", "; own", "; own"}},
                          Case{1, std::nullopt, {"; own", "; own", "; own", "; own"}},
                          Case{std::nullopt, SharedString("A=$12"), {"; own", "; own", "; own", "; own"}},
                          Case{2, SharedString(""), {"; own", "; own", "", "; own"}}}) {
        fill = [&](DisassemblyWidget& w) {
            w.pc_row = c.pc;
            w = std::move(w).set_pc_annotation(c.note);
        };
        show_widget();
        for (std::uint64_t r = 0; r < 4; ++r) {
            const auto texts = test::texts_of(row(r));
            // When present, the annotation is the last text of a row. Otherwise the last text
            // belongs to the instruction, which matches neither string.
            const bool has = texts.back() == "; own" || texts.back() == "A=$12";
            EXPECT_EQ(has ? texts.back() : std::string(), c.shown[r]) << r;
            if (has) {
                const Element& cell = row(r).child_elements().back();
                EXPECT_EQ(cell.style_record().text.colour, rgb(0x64645f));
                // The cell's right edge lies 4 short of the row's, whatever the length of the
                // annotation.
                EXPECT_FLOAT_EQ(cell.bounds().origin.x + cell.bounds().size.width,
                                row(r).bounds().origin.x + row(r).bounds().size.width - 4)
                    << "pushed to the row's right end";
            }
        }
    }
}

TEST_F(DisasmView, BytesColumnOnlyWhenTheListingShowsBytes) {
    // Indexed by the flag itself: 0 without the bytes column, 1 with it, so the two positions can
    // be compared after the loop.
    float instruction_x[2] = {};
    for (bool bytes : {false, true}) {
        DisasmListing l = make_lines(3);
        l.show_bytes = bytes;
        listing = shared(std::move(l));
        show_widget();
        const auto texts = test::texts_of(row(1));
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "A9 01") != texts.end(), bytes);
        EXPECT_EQ(texts.front(), "008002");
        const auto cells = row(1).child_elements();
        // Marker, gutter, address and instruction make four cells. The bytes cell goes in before
        // the instruction, at index 3.
        ASSERT_EQ(cells.size(), bytes ? 5u : 4u);
        if (bytes) {
            EXPECT_FLOAT_EQ(cells[3].bounds().size.width, 96);
        }
        instruction_x[bytes] = cells.back().bounds().origin.x;
        // The mnemonic column: three characters of the mono font and 24, but at least 42.
        const Element& mnemonic = cells.back().child_elements()[0];
        // "lda" has three characters. The floor of 42 takes over when the advance is below 6, as 3
        // * 6 + 24 = 42.
        EXPECT_FLOAT_EQ(mnemonic.style_record().min_width.value, std::max(42.0f, 3 * cache->instruction_advance + 24));
    }
    // The instruction moves right by the bytes cell of 96 and one more gap of 8, so a hidden
    // column leaves no gap behind.
    EXPECT_FLOAT_EQ(instruction_x[1] - instruction_x[0], 96 + 8);
}

TEST_F(DisasmView, ModeToggleReportsThePickedMode) {
    std::vector<int> picked;
    // One handler serves all cases and records into `picked`, which is cleared before each of
    // them.
    auto handler = std::make_shared<const std::function<void(std::uint8_t, Window&, App&)>>(
        [&](std::uint8_t m, Window&, App&) { picked.push_back(m); });
    struct Case {
        std::uint8_t mode;
        bool with_handler;
        const char* click;
        std::vector<int> picked;
    };
    // Mode 2 is cast in to check that a value other than 0 is shown as the graph view. The last
    // case has no handler: its click must be harmless and report nothing.
    for (const Case& c :
         {Case{0, true, "disassembly-view-graph", {1}}, Case{1, true, "disassembly-view-linear", {0}},
          Case{2, true, "disassembly-view-linear", {0}}, Case{0, false, "disassembly-view-graph", {}}}) {
        picked.clear();
        // The toggle sits inside the header, which reacts to clicks itself. The count must stay 0,
        // or choosing a mode would also collapse the panel.
        int toggles = 0;
        fill = [&](DisassemblyWidget& w) {
            w.mode = static_cast<DisasmViewMode>(c.mode);
            if (c.with_handler) w.on_mode_change = handler;
            w.header.on_toggle = [&](const ClickEvent&, Window&, App&) { ++toggles; };
        };
        show_widget();
        const bool graph = c.mode != 0;
        EXPECT_EQ(h.find("disassembly-list") == nullptr, graph) << int(c.mode);
        EXPECT_EQ(h.find("disassembly-graph") != nullptr, graph) << int(c.mode);
        EXPECT_EQ(h.style(graph ? "disassembly-view-graph" : "disassembly-view-linear")->text.colour,
                  theme.accent_contrast)
            << "the selected option";
        h.click(h.centre(c.click));
        EXPECT_EQ(picked, c.picked) << int(c.mode);
        EXPECT_EQ(toggles, 0) << "a click on the toggle does not collapse the panel";
    }
}

// The mode toggle is built again only with the mode (or a handler coming or going), not with the listing's
// program counter; a kept toggle reports to the latest handler.
TEST_F(DisasmView, TheModeToggleIsBuiltAgainOnlyWhenTheModeChanged) {
    std::vector<std::string> picked;
    std::string tag = "first";
    std::uint64_t pc = 2;
    std::uint8_t mode = 0;
    bool with_handler = true;
    // Each build starts from a new widget, so leaving on_mode_change alone is enough to make the
    // handler go away.
    fill = [&](DisassemblyWidget& w) {
        w.pc_row = pc;
        w.mode = static_cast<DisasmViewMode>(mode);
        if (with_handler)
            w.on_mode_change = std::make_shared<const std::function<void(std::uint8_t, Window&, App&)>>(
                [&picked, tag](std::uint8_t m, Window&, App&) { picked.push_back(fmt::format("{} {}", tag, m)); });
    };
    show_widget();
    const auto& views = h.window().last_frame_views();
    // The cases run in order on the same state: the handler is taken away and given back, and the
    // mode goes to Graph and returns, so the last click finds the Linear view again.
    const struct {
        const char* what;
        std::function<void()> change;
        bool toggle_built;
    } cases[] = {
        {"the program counter", [&] { pc = 5; }, false},
        {"the handler", [&] { tag = "latest"; }, false},
        {"no handler", [&] { with_handler = false; }, true},
        {"a handler again", [&] { with_handler = true; }, true},
        {"the mode", [&] { mode = 1; }, true},
        {"the mode back", [&] { mode = 0; }, true},
        {"the program counter again", [&] { pc = 6; }, false},
    };
    for (const auto& c : cases) {
        c.change();
        show();
        // These counts leave out the list's rows, which are counted as inner views. A moved pc
        // builds two rows again, yet the number expected here is 0.
        EXPECT_EQ(views.rendered, c.toggle_built ? 1u : 0u) << c.what;
        EXPECT_EQ(views.kept, c.toggle_built ? 0u : 1u) << c.what;
    }
    EXPECT_EQ(h.style("disassembly-view-linear")->text.colour, theme.accent_contrast) << "the selected option";
    h.click(h.centre("disassembly-view-graph"));
    EXPECT_EQ(picked, (std::vector<std::string>{"latest 1"}));
}

// Likewise the decode selector: built again with its options or its choice, not with the program counter, and a
// kept one reports to the latest handler.
TEST_F(DisasmView, TheDecodeSelectorIsBuiltAgainOnlyWhenItsChoiceChanged) {
    std::vector<std::string> picked;
    std::string tag = "first";
    std::uint64_t pc = 2;
    std::string choice = "auto";
    bool three = false;
    // The selector is made from scratch for each frame, so whether it is kept has to depend on its
    // options and choice and not on being the same object.
    fill = [&](DisassemblyWidget& w) {
        w.pc_row = pc;
        Segmented s = Segmented::make("decode").text_option("auto", "Auto").text_option("m8", "M8");
        if (three) s = std::move(s).text_option("m16", "M16");
        w.decode_selector = std::move(s).selected(choice).on_change(
            [&picked, tag](const SharedString& v, Window&, App&) { picked.push_back(tag + " " + v.str()); });
    };
    show_widget();
    const auto& views = h.window().last_frame_views();
    // The changes add up as well: the third option stays once added, which is why "decode-m16" can
    // be clicked at the end.
    const struct {
        const char* what;
        std::function<void()> change;
        bool selector_built;
    } cases[] = {
        {"the program counter", [&] { pc = 5; }, false},     {"the handler", [&] { tag = "latest"; }, false},
        {"the choice", [&] { choice = "m8"; }, true},        {"another option", [&] { three = true; }, true},
        {"the choice back", [&] { choice = "auto"; }, true}, {"the program counter again", [&] { pc = 6; }, false},
    };
    for (const auto& c : cases) {
        c.change();
        show();
        // The mode toggle beside it is kept throughout.
        EXPECT_EQ(views.rendered, c.selector_built ? 1u : 0u) << c.what;
        EXPECT_EQ(views.kept, c.selector_built ? 1u : 2u) << c.what;
    }
    EXPECT_EQ(h.style("decode-auto")->text.colour, theme.accent_contrast) << "the selected option";
    h.click(h.centre("decode-m16"));
    EXPECT_EQ(picked, (std::vector<std::string>{"latest m16"}));
}

TEST_F(DisasmView, GraphModeHandsTheValueToTheGraphViewAndBuildsNoArrows) {
    listing = shared(make_lines(12, {{3, 8}, {9, 1}}));
    std::vector<Bounds> reported;
    // Starts at its default and is filled from the reported bounds, as an owner of the widget
    // would do. The first frame can only report its area.
    Size viewport;
    fill = [&](DisassemblyWidget& w) {
        w.mode = DisasmViewMode::Graph;
        w.pc_row = 4;
        w.graph_viewport = viewport;
        w.on_graph_bounds = std::make_shared<const std::function<void(const Bounds&, Window&, App&)>>(
            [&](const Bounds& b, Window&, App&) { reported.push_back(b); });
    };
    show_widget();
    EXPECT_EQ(h.find("disassembly-list"), nullptr);
    ASSERT_NE(h.find("disassembly-graph"), nullptr);
    ASSERT_FALSE(reported.empty()) << "the graph area reports its bounds through the widget's callback";
    // The callback gets the bounds the graph area was laid out with, so its size can be used as
    // the next viewport.
    EXPECT_EQ(reported.back(), *h.bounds("disassembly-graph"));
    // Arrow rows are needed by the list alone, so Graph mode leaves that entry empty.
    EXPECT_FALSE(cache->arrow_cache) << "no arrows in Graph mode";
    ASSERT_TRUE(cache->graph_cache);
    EXPECT_EQ(cache->graph_cache->listing, listing);
    // Holding the pointer keeps this graph alive, so a graph built later could not end up at the
    // same address and pass for it.
    const auto graph = cache->graph_cache->graph;
    EXPECT_EQ(test::detail_text(*h.find("disassembly"), theme), "008008");

    viewport = reported.back().size;  // the owner stores the size; the next frame shows the blocks
    // fill captured `viewport` by reference, so this frame's widget receives the stored size
    // without a new show_widget.
    show();
    EXPECT_EQ(cache->graph_cache->graph, graph) << "the same listing keeps its graph";
    EXPECT_NE(h.find(ElementId("graph-line", 4)), nullptr);
}

TEST_F(DisasmView, RowClicksReachTheirCallbacksOnlyWhenSet) {
    std::vector<std::uint64_t> selected;
    std::vector<std::tuple<std::uint64_t, float, float>> menus;
    // The second round returns early from fill and leaves both callbacks unset, which they are in
    // a new widget. The clicks then have to pass without effect.
    for (bool with : {true, false}) {
        selected.clear();
        menus.clear();
        fill = [&](DisassemblyWidget& w) {
            if (!with) return;
            w.on_select = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
                [&](std::uint64_t r, Window&, App&) { selected.push_back(r); });
            w.on_context_menu = std::make_shared<const std::function<void(std::uint64_t, float, float, Window&, App&)>>(
                [&](std::uint64_t r, float x, float y, Window&, App&) { menus.emplace_back(r, x, y); });
        };
        show_widget();
        // The pointing hand appears only with the callbacks set, so a row does not look clickable
        // when a click does nothing.
        EXPECT_EQ(row(3).style_record().cursor, with ? std::optional(CursorStyle::PointingHand) : std::nullopt);
        h.click(h.centre(ElementId("disasm-row", 3)));
        // A point 7 below the top of row 5. The menu callback is expected to receive these window
        // coordinates unchanged, not a position inside the row, so a menu can open at the pointer.
        const Point at{300, row(5).bounds().origin.y + 7};
        h.mouse_down(at, MouseButton::Right);
        h.mouse_up(at, MouseButton::Right);
        if (with) {
            EXPECT_EQ(selected, std::vector<std::uint64_t>{3});
            ASSERT_EQ(menus.size(), 1u);
            EXPECT_EQ(menus[0], std::make_tuple(std::uint64_t{5}, 300.0f, at.y));
        } else {
            EXPECT_TRUE(selected.empty());
            EXPECT_TRUE(menus.empty());
        }
    }
}

TEST_F(DisasmView, PlainRowsHoverSunkenHighlightedRowsKeepTheirColour) {
    fill = [](DisassemblyWidget& w) { w.pc_row = 2; };
    show_widget();
    // Puts the pointer on row `r`, renders a frame and reads the pixel under the pointer. The mask
    // removes the alpha byte so that the value compares with a plain colour.
    auto colour_at = [&](std::uint64_t r) {
        h.mouse_move({700, row(r).bounds().origin.y + 10});
        const QImage image = h.render(black()).convertToFormat(QImage::Format_RGB32);
        return image.pixel(700, static_cast<int>(row(r).bounds().origin.y + 10)) & 0xFFFFFF;
    };
    EXPECT_EQ(colour_at(4), 0x0E0E11u) << "surface_sunken";
    // Taken while the pointer is on the pc row. The pointer then moves off the rows and the colour
    // is read again, and the two must be equal.
    const QRgb pc_plain = colour_at(2);
    h.mouse_move({10, 690});
    const QImage image = h.render(black()).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(700, static_cast<int>(row(2).bounds().origin.y + 10)) & 0xFFFFFF, pc_plain)
        << "no hover on the pc row";
    // Row 4 loses the hover colour once the pointer has left, so the first check did not just find
    // the normal background.
    EXPECT_NE(image.pixel(700, static_cast<int>(row(4).bounds().origin.y + 10)) & 0xFFFFFF, 0x0E0E11u);
}

TEST_F(DisasmView, CachesAreKeptAndRebuiltAcrossFrames) {
    listing = shared(make_lines(12, {{1, 4}, {6, 2}}));
    std::optional<std::uint64_t> selection = 1;
    fill = [&](DisassemblyWidget& w) { w.selected_row = selection; };
    show_widget();
    const float rem = h.window().rem_size();
    // Instruction text is 0.875 rem and annotation text 0.75 rem: with a rem of 16 that is 14 and
    // 12. The cache takes its advances from the window's own font metrics at these sizes.
    EXPECT_FLOAT_EQ(cache->instruction_advance, h.text_system().em_advance({theme.mono_font, 400}, 0.875f * rem));
    EXPECT_FLOAT_EQ(cache->annotation_advance, h.text_system().em_advance({theme.mono_font, 400}, 0.75f * rem));
    ASSERT_TRUE(cache->arrow_cache && cache->mnemonic_cache);
    // This copy keeps the old rows alive, which makes the later pointer comparisons dependable.
    const auto arrows = cache->arrow_cache->rows;
    const float width = cache->mnemonic_cache->width;
    // A planted graph: Linear mode builds none itself, so the entry lasts until a change of
    // advances drops it.
    const auto g = some_graph();
    cache->graph_cache = DisasmViewCache::GraphEntry{listing, g};

    show();  // same listing, same selection
    EXPECT_EQ(cache->arrow_cache->rows, arrows);
    EXPECT_EQ(cache->graph_cache->graph, g);

    selection = 6;  // only the selection: new arrows, same widths and graph
    show();
    EXPECT_NE(cache->arrow_cache->rows, arrows);
    // The entry records the selection it was built for, which is how a later frame can tell
    // whether it still fits.
    EXPECT_EQ(cache->arrow_cache->selected_row, std::optional<std::uint64_t>(6));
    EXPECT_EQ(cache->mnemonic_cache->listing, listing);
    EXPECT_EQ(cache->graph_cache->graph, g);
    const auto selected_arrows = cache->arrow_cache->rows;

    h.window().set_rem_size(2 * rem);  // new glyph metrics: widths and graph dropped, arrows stay
    show();
    // 0.875 of a doubled rem is 1.75 times the old one. The width is measured again in the same
    // frame, but the graph stays absent because Linear mode has no use for it.
    EXPECT_FLOAT_EQ(cache->instruction_advance, h.text_system().em_advance({theme.mono_font, 400}, 1.75f * rem));
    EXPECT_EQ(cache->arrow_cache->rows, selected_arrows);
    EXPECT_FALSE(cache->graph_cache);
    EXPECT_FLOAT_EQ(cache->mnemonic_cache->width, 3 * cache->instruction_advance + 24);
    EXPECT_GT(cache->mnemonic_cache->width, width);

    // Keeps the old listing alive, so the new one gets another address and the use count can be
    // read at the end.
    const SharedListing old = listing;
    listing = shared(make_lines(12, {{1, 4}, {6, 2}}));  // same lines, new object: everything again
    show();
    EXPECT_EQ(cache->arrow_cache->listing, listing);
    EXPECT_NE(cache->arrow_cache->rows, selected_arrows);
    EXPECT_EQ(cache->mnemonic_cache->listing, listing);
    EXPECT_EQ(old.use_count(), 1) << "the cache let the old listing go";
}

TEST_F(DisasmView, AValueWithoutTheOwnersCacheKeepsNothing) {
    std::weak_ptr<DisasmViewCache> own;
    // The build function is set directly, because show_widget would put the fixture's cache into
    // the widget.
    build = [&] {
        DisassemblyWidget w = DisassemblyWidget::make(listing, scroll);
        own = w.cache;
        EXPECT_TRUE(w.breakpoint_marks && w.breakpoint_marks->empty());
        EXPECT_EQ(w.header.id, "disassembly");
        EXPECT_EQ(w.header.title, "Disassembly");
        return std::move(w).into_element();
    };
    show();
    // The element made from the widget must not hold on to the cache, so without an owner each
    // frame starts with nothing stored.
    EXPECT_TRUE(own.expired()) << "its own cache died with the value";
    EXPECT_NE(h.find(ElementId("disasm-row", 0)), nullptr);
    EXPECT_FALSE(test::detail_text(*h.find("disassembly"), theme)) << "no pc row, no caption";
}

TEST_F(DisasmView, AnEmptyListingGivesAnEmptyListWithoutCaptionOrArrows) {
    // Both an empty listing and a null pointer are accepted and treated alike.
    for (SharedListing empty : {shared(DisasmListing{}), SharedListing()}) {
        listing = empty;
        // Row 0 does not exist in an empty listing, so a pc row past the end must give no caption
        // rather than read a line.
        fill = [](DisassemblyWidget& w) { w.pc_row = 0; };
        show_widget();
        ASSERT_NE(h.find("disassembly-list"), nullptr);
        EXPECT_TRUE(h.find("disassembly-list")->child_elements().empty());
        EXPECT_FALSE(test::detail_text(*h.find("disassembly"), theme));
        // An entry is still stored, with an empty set of arrows, so its `rows` can be followed
        // without a null check.
        ASSERT_TRUE(cache->arrow_cache);
        EXPECT_TRUE(cache->arrow_cache->rows->arrows.empty());
        EXPECT_FLOAT_EQ(cache->mnemonic_cache->width, 0);
    }
}

TEST_F(DisasmView, CollapsedPanelShowsOnlyItsHeader) {
    int toggles = 0;
    fill = [&](DisassemblyWidget& w) {
        // The ids of the inner elements are made from the header id: "cpu.disasm" leads to
        // "cpu.disasm-list" and "cpu.disasm-view". Two panels with different ids therefore do not
        // clash.
        w.header.id = "cpu.disasm";
        w.header.title = "CPU Disassembly";
        w.pc_row = 11;
        w.header.collapsed = true;
        w.decode_selector =
            Segmented::make("decode").text_option("auto", "Auto").text_option("m8", "M8").selected("auto");
        w.header.on_toggle = [&](const ClickEvent&, Window&, App&) { ++toggles; };
    };
    show_widget();
    EXPECT_EQ(h.find("cpu.disasm-list"), nullptr);
    EXPECT_EQ(h.find(ElementId("disasm-row", 0)), nullptr);
    const Element* header = h.find("cpu.disasm");
    ASSERT_NE(header, nullptr);
    // Row 11 is at 0x8000 + 22 = 0x8016. The caption stays in the header although the rows
    // themselves are not built.
    EXPECT_EQ(test::detail_text(*header, theme), "008016");
    const auto texts = test::texts_of(*header);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Linear"), texts.end());
    ASSERT_NE(h.find("decode"), nullptr);
    ASSERT_NE(h.find("cpu.disasm-view"), nullptr);
    EXPECT_LT(h.bounds("decode")->origin.x, h.bounds("cpu.disasm-view")->origin.x) << "decode choice first";
    EXPECT_EQ(header->child_elements()[0].child_elements()[0].icon_path(), "icons/lucide/code.svg");
    // The centre of the header lies clear of the selector and the toggle, so this click reaches
    // the header itself.
    h.click(h.centre("cpu.disasm"));
    EXPECT_EQ(toggles, 1);
}

TEST_F(DisasmView, FollowingThePcKeepsTwoRowsAbove) {
    listing = shared(make_lines(200));
    show_widget();
    struct Case {
        std::uint64_t pc;
        std::uint64_t top;
    };
    // The top row is pc - 2, but not below 0: 50 gives 48, 3 gives 1, and both 1 and 2 give 0.
    // Going from 50 to 0 also covers scrolling back up.
    for (const Case& c : {Case{50, 48}, Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 1}}) {
        // The request is stored in the scroll state and takes effect in the next frame, so show()
        // has to come before the bounds are read.
        disassembly::scroll_to_pc(scroll, c.pc);
        show();
        const Bounds list = *h.bounds("disassembly-list");
        EXPECT_FLOAT_EQ(h.bounds(ElementId("disasm-row", c.top))->origin.y, list.origin.y) << c.pc;
    }
    // Near the end the list stops at its last row rather than scrolling past it.
    disassembly::scroll_to_pc(scroll, 199);
    show();
    const Bounds list = *h.bounds("disassembly-list");
    const Bounds last = *h.bounds(ElementId("disasm-row", 199));
    // Row 197 would have to be on top for pc 199, but there are too few rows after it to fill the
    // list, so the last row's lower edge meets the list's instead.
    EXPECT_FLOAT_EQ(last.origin.y + last.size.height, list.origin.y + list.size.height);
}

}  // namespace
}  // namespace zelvo::torvel
