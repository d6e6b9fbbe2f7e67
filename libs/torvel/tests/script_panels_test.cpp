// The script workspace's panels on a headless window: the editor's toolbar, badges, message and error line,
// the console's rows and bounded list, and the builtins list with its filter and the calls its rows insert.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "views_support.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

// A minimal header with both optional parts left empty, so that a test sees only what it adds
// itself.
PanelHeader header_of(const char* id, const char* title) {
    return PanelHeader{id, title, std::nullopt, std::nullopt, false};
}

// Collects the ids of builtin rows depth first, parents before children, so the result is in
// display order and can be compared with an ordered list. The lambda takes itself as its first
// argument because a lambda cannot call itself by name.
std::vector<std::string> row_ids(const Element& e) {
    std::vector<std::string> out;
    const auto walk = [&](const auto& self, const Element& x) -> void {
        const auto& id = x.element_id();
        if (id && id->name.view().starts_with("builtin-")) out.push_back(id->name.str());
        for (const Element& c : x.child_elements()) self(self, c);
    };
    walk(walk, e);
    return out;
}

// ---- editor panel ----

struct EditorPanelTest : test::ViewHarness {
    // Applied to a new widget on every build, after make() and before into_element() consumes it.
    // A test that has called start() once can therefore assign another fill and call show() alone.
    std::function<void(ScriptEditorWidget&)> fill = [](ScriptEditorWidget&) {};
    std::vector<std::string> clicks;

    void start() {
        build = [this] {
            ScriptEditorWidget w = ScriptEditorWidget::make(header_of("script_editor", "Script"));
            fill(w);
            return std::move(w).into_element();
        };
        show();
    }
    ui::ClickListener record(std::string name) {
        // The name is captured by value because the listener outlives this call. It then records
        // which callback ran, so one shared vector shows both the routing and the order of clicks.
        return [this, name](const ClickEvent&, Window&, App&) { clicks.push_back(name); };
    }
    // Both the lookup and the colour are dereferenced unchecked, so ask only for an element that
    // is shown and sets its own text colour.
    Hsla text_colour(const char* id) { return *h.find(id)->style_record().text.colour; }
};

TEST_F(EditorPanelTest, BareValueShowsOnlyIdleAndTheFileName) {
    start();
    // Without callbacks, hooks or edits none of these parts is built at all. They are absent from
    // the tree, not merely hidden or disabled.
    for (const char* id : {"script-run", "script-stop", "script-revert", "script-open", "script-save", "script-save-as",
                           "script-hooks", "script-edited"})
        EXPECT_EQ(h.find(id), nullptr) << id;
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"SCRIPT", "idle", "script.lua"}));
    EXPECT_EQ(text_colour("script-state"), theme.text_muted);
    EXPECT_EQ(text_colour("script-file-name"), theme.accent);
    // The message box stays in the toolbar when there is nothing to say; only its text is missing.
    EXPECT_TRUE(test::texts_of(*h.find("script-message")).empty());
    EXPECT_EQ(test::detail_text(*h.find("script_editor"), theme), std::nullopt);
}

TEST_F(EditorPanelTest, ToolbarButtonsInOrderReachTheirCallbacks) {
    fill = [this](ScriptEditorWidget& w) {
        w.on_run = record("run");
        w.on_stop = record("stop");
        w.on_revert = record("revert");
        w.on_save = record("save");
        w.on_save_as = record("save-as");
        w.on_open = record("open");
    };
    start();
    const std::vector<std::string> order = {"script-run",  "script-stop", "script-revert",
                                            "script-open", "script-save", "script-save-as"};
    // Starts below zero so that a first button at the very left edge would still pass the strict
    // comparison.
    float x = -1;
    for (const auto& id : order) {
        const auto b = h.bounds(SharedString(id));
        ASSERT_TRUE(b) << id;
        EXPECT_GT(b->left(), x) << id << " stands right of the one before";
        x = b->left();
        // Each button is clicked in layout order, so the recorded names must come out in the same
        // order. Two swapped callbacks would show up in the comparison below.
        h.click(h.centre(SharedString(id)));
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"run", "stop", "revert", "open", "save", "save-as"}));
    EXPECT_FLOAT_EQ(h.bounds("script-run")->size.width, 26);
    EXPECT_EQ(test::texts_of(*h.find("script-save")), std::vector<std::string>{"Save"});
    EXPECT_EQ(test::texts_of(*h.find("script-save-as")), std::vector<std::string>{"Save As"});
    // the message box takes the rest of the row
    EXPECT_GT(h.bounds("script-message")->left(), h.bounds("script-save-as")->right() - 1);

    // only the callbacks present get a button
    fill = [this](ScriptEditorWidget& w) { w.on_save_as = record("save-as"); };
    // The builder installed by start() reads fill again, so the five other callbacks are unset on
    // this new widget and their buttons must disappear.
    show();
    for (const auto& id : order) EXPECT_EQ(h.find(SharedString(id)) != nullptr, id == "script-save-as") << id;
}

TEST_F(EditorPanelTest, StateHooksAndEditedBadges) {
    struct Case {
        std::uint8_t state;
        std::uint64_t hooks;
        bool edited;
        std::vector<std::string> badges;
        Hsla state_colour;
    };
    // States 0, 1 and 2 read idle, active and error, each with its own colour. A hook count of 0
    // gives no badge, and a count of 1 still reads "1 hooks". The last case shows that the edited
    // badge does not need a hook badge before it.
    const std::vector<Case> cases = {
        {0, 0, false, {"idle"}, theme.text_muted},
        {1, 1, false, {"active", "1 hooks"}, theme.success},
        {2, 12, true, {"error", "12 hooks", "edited"}, theme.error},
        {1, 0, true, {"active", "edited"}, theme.success},
    };
    for (const Case& c : cases) {
        // Holds a reference to the loop's current case, which stays valid because fill is replaced
        // on each pass before start() builds with it.
        fill = [&](ScriptEditorWidget& w) {
            w.state = c.state;
            w.hook_count = c.hooks;
            w.edited = c.edited;
        };
        start();
        // The state badge is always present, so its parent is a dependable way to reach the group
        // that holds all the badges.
        const Element& badges = *h.find("script-state")->parent();
        EXPECT_EQ(test::texts_of(badges), c.badges) << int(c.state);
        EXPECT_EQ(text_colour("script-state"), c.state_colour) << int(c.state);
        // text_colour dereferences the lookup, so it may only be asked about a badge that this
        // case shows.
        if (c.hooks) {
            EXPECT_EQ(text_colour("script-hooks"), theme.info);
        }
        if (c.edited) {
            EXPECT_EQ(text_colour("script-edited"), theme.warning);
        }
        // the badges sit in the header bar, not in the toolbar
        EXPECT_LT(h.bounds("script-state")->top(), h.bounds("script-message")->top());
    }
}

TEST_F(EditorPanelTest, ErrorTextWinsOverStatus) {
    fill = [](ScriptEditorWidget& w) {
        // The setters are called on a moved-from-able value and return the widget, so the result
        // has to be assigned back to w.
        w = std::move(w).set_status_text(SharedString("frame 12")).set_error_text(SharedString("line 3: boom"));
    };
    start();
    EXPECT_EQ(test::texts_of(*h.find("script-message")), std::vector<std::string>{"line 3: boom"});
    EXPECT_EQ(text_colour("script-message"), theme.error);
    fill = [](ScriptEditorWidget& w) {
        // Sets the two texts in the opposite order and then clears the error. The status must come
        // back, which proves that the error only took precedence and did not overwrite it.
        w = std::move(w).set_error_text(SharedString("gone")).set_status_text(SharedString("frame 12"));
        w = std::move(w).set_error_text(std::nullopt);
    };
    show();
    EXPECT_EQ(test::texts_of(*h.find("script-message")), std::vector<std::string>{"frame 12"});
    EXPECT_EQ(text_colour("script-message"), theme.text_secondary);
}

TEST_F(EditorPanelTest, LongFileNameIsCutAtTheToolbarsEndAndCoversNoText) {
    // Over the editor's top-right corner the name covered the end of a long first line.
    fill = [](ScriptEditorWidget& w) {
        // The name is 124 characters long, far more than the badge's 240 px can hold, so it has to
        // be cut.
        w.file_name = std::string(120, 'n') + ".lua";
        w.status = SharedString("frame 12");
        // Takes up the space below the toolbar as a real editor would, which gives the overlap
        // checks a box to compare with.
        w.editor = div().id("editor-stand-in").flex_1().size_full();
    };
    start();
    const Bounds badge = *h.bounds("script-file-name");
    const Bounds toolbar = h.find("script-file-name")->parent()->bounds();
    const Bounds editor = *h.bounds("editor-stand-in");
    EXPECT_FLOAT_EQ(badge.size.width, 240);
    EXPECT_FLOAT_EQ(badge.right(), toolbar.right());
    // The state badge holds one short word, so an equal height shows that the long name did not
    // wrap onto a second line.
    EXPECT_FLOAT_EQ(badge.size.height, h.bounds("script-state")->size.height) << "one line";
    EXPECT_LE(badge.bottom(), editor.top()) << "above the editor";
    EXPECT_LE(h.bounds("script-message")->right(), badge.left()) << "beside the status text";
    EXPECT_EQ(test::texts_of(*h.find("script-message")), std::vector<std::string>{"frame 12"});
}

TEST_F(EditorPanelTest, ErrorLineReachesTheEditorInThePanel) {
    // The editor is created once, outside fill, and each build only renders it. Its text and error
    // line therefore survive the rebuilds of the widget around it.
    auto editor = CodeEditor::make(h.app(), "a = 1\nb = 2\nc = oops\n");
    CodeEditor::bind_keys(h.app());
    fill = [&](ScriptEditorWidget& w) { w.editor = CodeEditor::render(editor, h.window(), h.app()); };
    start();
    const Hsla marker = theme.error.with_alpha(0.14f);
    // Finds the error marker by its exact tint, the error colour at alpha 0.14 as a solid
    // background. Changing that alpha in the editor means changing it here too.
    const auto marks = [&] {
        std::vector<Bounds> out;
        for (const auto& p : h.window().paint_list().primitives)
            if (auto* q = std::get_if<Quad>(&p))
                if (q->background && q->background->kind == Background::Kind::Solid && q->background->solid == marker)
                    out.push_back(q->bounds);
        return out;
    };
    EXPECT_TRUE(marks().empty());
    // The change goes through update() on the editor itself. The panel is not shown again, and
    // h.run() lets the window draw the result.
    editor.update(h.app(), [](CodeEditor& e, CodeEditor::Cx& cx) { e.set_error_line(3, cx); });
    h.run();
    const auto m = marks();
    ASSERT_EQ(m.size(), 1u);
    const Bounds text = *editor.read().text_bounds;
    EXPECT_FLOAT_EQ(m[0].top(), text.top() + 2 * editor.read().line_height) << "the third line";
    EXPECT_LE(h.bounds("script-message")->bottom(), text.top()) << "the editor sits below the toolbar";
    // Clearing the error must remove the marker in the next frame as well, not just stop new ones.
    editor.update(h.app(), [](CodeEditor& e, CodeEditor::Cx& cx) { e.set_error_line(std::nullopt, cx); });
    h.run();
    EXPECT_TRUE(marks().empty());
}

TEST_F(EditorPanelTest, CollapsedShowsOnlyTheHeaderWithItsBadges) {
    fill = [](ScriptEditorWidget& w) {
        w.header.collapsed = true;
        w.edited = true;
        w.editor = div().id("editor-stand-in").size(px(50));
    };
    start();
    for (const char* id : {"script-message", "script-file-name", "editor-stand-in"})
        EXPECT_EQ(h.find(id), nullptr) << id;
    // The badges live in the header bar, so they stay visible when the panel is collapsed, while
    // the file name and the message go away with the toolbar.
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"SCRIPT", "idle", "edited"}));
}

TEST_F(EditorPanelTest, HeaderIconOnlyOnceSet) {
    // Searches the current tree anew on each call, so it can be used again after every show(). For
    // an icon element the text content is the path of its image.
    const auto icons = [&] {
        std::vector<std::string> out;
        const auto walk = [&](const auto& self, const Element& x) -> void {
            if (x.kind() == Element::Kind::Icon) out.push_back(x.text_content().str());
            for (const Element& c : x.child_elements()) self(self, c);
        };
        walk(walk, *h.find("plain"));
        return out;
    };
    PanelHeader plain = header_of("plain", "Plain");
    // Captures plain by reference, so the header assigned further down is picked up by the next
    // show() without a new builder.
    build = [&] { return plain.frame().into_element(); };
    show();
    EXPECT_EQ(icons().size(), 1u) << "the chevron alone";
    plain = std::move(plain).set_icon(SharedString("icons/lucide/list.svg"));
    show();
    const auto shown = icons();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "icons/lucide/list.svg"), shown.end());
    plain = std::move(plain).set_icon(std::nullopt);
    show();
    EXPECT_EQ(icons().size(), 1u);
}

// ---- console panel ----

ConsoleLines lines_of(std::vector<std::pair<std::string, scripting::ConsoleLevel>> v) {
    // Filled as a mutable vector and then returned as a pointer to a const one, since a list
    // handed to the console is not changed afterwards.
    auto out = std::make_shared<std::vector<ConsoleLine>>();
    for (auto& [t, l] : v) out->push_back({SharedString(std::move(t)), l});
    return out;
}

// The builder reads lines, scroll and with_clear on each build, so a test changes a field and then
// calls start() or show() for it to take effect. With with_clear off, on_clear is left unset.
struct ConsolePanelTest : test::ViewHarness {
    ConsoleLines lines = std::make_shared<const std::vector<ConsoleLine>>();
    UniformListScrollHandle scroll = std::make_shared<UniformListState>();
    bool with_clear = true;
    int cleared = 0;

    void start() {
        build = [this] {
            ScriptConsoleWidget w;
            w.header = header_of("script_console", "Console");
            w.lines = lines;
            w.scroll = scroll;
            if (with_clear) w.on_clear = [this](const ClickEvent&, Window&, App&) { ++cleared; };
            return std::move(w).into_element();
        };
        show();
    }
    // Rows are identified by a common name plus their index in the list. The lookup is not
    // checked, so the row must be part of the current tree.
    const Element& row(std::size_t i) { return *h.find(ElementId("script-console-row", i)); }
};

TEST_F(ConsolePanelTest, EmptyConsoleShowsTheMessageCountAndClearButton) {
    start();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"CONSOLE", "0", "No script output"}));
    // 119 px is seven rows of 17 px. The list in the next test has the same height, so the panel
    // keeps its size when the first line arrives.
    EXPECT_FLOAT_EQ(h.bounds("script-console-empty")->size.height, 119);
    // With no lines the message stands in place of the list, which is not built.
    EXPECT_EQ(h.find("script-console"), nullptr);
    ASSERT_NE(h.find("script-console-clear"), nullptr);
    h.click(h.centre("script-console-clear"));
    EXPECT_EQ(cleared, 1);
    with_clear = false;
    show();
    EXPECT_EQ(h.find("script-console-clear"), nullptr);
}

TEST_F(ConsolePanelTest, RowsStripedAndColouredByLevel) {
    using L = scripting::ConsoleLevel;
    // One line per level, in the order of the expected colours further down. The last one is over
    // 400 characters long, so it cannot fit and has to be cut.
    lines = lines_of({{"hello", L::Log},
                      {"script started", L::Host},
                      {"careful", L::Warning},
                      {"bad " + std::string(400, 'x'), L::Error}});
    start();
    EXPECT_EQ(test::detail_text(*h.find("script_console"), theme), "4");
    EXPECT_FLOAT_EQ(h.bounds("script-console")->size.height, 119);
    const std::vector<Hsla> colours = {theme.text_secondary, theme.text_muted, theme.warning, theme.error};
    const Bounds list = *h.bounds("script-console");
    for (std::size_t i = 0; i < 4; ++i) {
        const Element& r = row(i);
        EXPECT_FLOAT_EQ(r.bounds().size.height, 17) << i;
        EXPECT_FLOAT_EQ(r.bounds().top(), list.top() + 17 * static_cast<float>(i)) << i;
        // Only odd rows get a background, counting from 0, so the first row is plain and
        // neighbouring rows always differ.
        if (i % 2 == 1)
            EXPECT_EQ(r.style_record().background, solid_background(theme.surface_raised)) << i;
        else
            EXPECT_FALSE(r.style_record().background) << i;
        EXPECT_EQ(r.child_elements()[0].style_record().text.colour, colours[i]) << i;
        EXPECT_EQ(r.style_record().text.font_family, std::optional<SharedString>(theme.mono_font));
    }
    // the long line stays on its row, cut at the row's edge
    const Element& cell = row(3).child_elements()[0];
    EXPECT_EQ(cell.style_record().text.text_overflow, std::optional(TextOverflow::Ellipsis));
    EXPECT_EQ(cell.style_record().text.white_space, std::optional(WhiteSpace::NoWrap));
    EXPECT_LE(cell.bounds().right(), row(3).bounds().right());
    // The long line's cell is as tall as a short one's, so its text did not wrap.
    EXPECT_FLOAT_EQ(cell.bounds().size.height, row(2).child_elements()[0].bounds().size.height);
}

TEST(ConsoleLines, AppendKeepsTheNewest2000AndScrollsToTheLast) {
    using L = scripting::ConsoleLevel;
    auto scroll = std::make_shared<UniformListState>();
    std::vector<ConsoleLine> first;
    for (int i = 0; i < 1990; ++i) first.push_back({SharedString(std::to_string(i)), L::Log});
    // A null previous list counts as an empty one, so the first batch needs no special call.
    ConsoleLines lines = script::append_console_lines(nullptr, first, scroll);
    ASSERT_EQ(lines->size(), 1990u);
    // The scroll request is the index of the last line, so it is one less than the size.
    EXPECT_EQ(scroll->pending_item, 1989u);

    std::vector<ConsoleLine> more;
    for (int i = 1990; i < 2015; ++i) more.push_back({SharedString(std::to_string(i)), L::Warning});
    // Kept to compare the character pointers after the append.
    const SharedString shared = more.back().text;
    // A second owner of the old list, standing for a frame that still draws it. Appending must
    // build a new vector and leave this one at 1990 lines.
    const ConsoleLines before = lines;
    lines = script::append_console_lines(lines, more, scroll);
    ASSERT_EQ(lines->size(), 2000u);
    EXPECT_EQ(lines->front().text.str(), "15");
    EXPECT_EQ(lines->back().text.str(), "2014");
    EXPECT_EQ(lines->back().level, L::Warning);
    EXPECT_EQ(lines->back().text.view().data(), shared.view().data()) << "the text is shared, not copied";
    EXPECT_EQ(before->size(), 1990u) << "the list a frame holds is left alone";
    // The index is taken after trimming: 1999 is the last place in the shortened list, whereas
    // 2014 would point past its end.
    EXPECT_EQ(scroll->pending_item, 1999u);

    // a batch larger than the cap keeps only its own newest lines
    std::vector<ConsoleLine> flood;
    // 2500 new lines push out all earlier ones and the first 500 of their own batch, which leaves
    // f500 to f2499.
    for (int i = 0; i < 2500; ++i) flood.push_back({SharedString("f" + std::to_string(i)), L::Log});
    lines = script::append_console_lines(lines, flood, scroll);
    ASSERT_EQ(lines->size(), 2000u);
    EXPECT_EQ(lines->front().text.str(), "f500");
    EXPECT_EQ(lines->back().text.str(), "f2499");
}

// ---- builtins panel ----

struct BuiltinsPanelTest : test::ViewHarness {
    // Read on each build together with with_insert, so after start() a test can change either one
    // and call show(). The inserted texts pile up over the whole test and are not reset by a
    // rebuild.
    std::string filter;
    bool with_insert = true;
    std::vector<std::string> inserted;
    // Passed to the widget but owned here, so a test can see the viewport and the scroll range
    // that layout writes into it.
    ScrollHandle kept = std::make_shared<ScrollState>();

    void start() {
        build = [this] {
            ScriptBuiltinsWidget w =
                ScriptBuiltinsWidget::make(header_of("script_builtins", "Builtins")).set_scroll_handle(kept);
            w.filter = SharedString(filter);
            // Without this the widget has no insert callback, and its rows must cope with a null
            // one.
            if (with_insert)
                w.on_insert = std::make_shared<const std::function<void(SharedString, Window&, App&)>>(
                    [this](SharedString s, Window&, App&) { inserted.push_back(s.str()); });
            return std::move(w).into_element();
        };
        show();
    }
    std::optional<std::string> count() { return test::detail_text(*h.find("script_builtins"), theme); }
};

TEST_F(BuiltinsPanelTest, EmptyFilterListsEveryFunctionByGroup) {
    start();
    const auto ids = row_ids(root());
    ASSERT_EQ(ids.size(), 39u);
    EXPECT_EQ(ids.front(), "builtin-read32");
    // Indexes start at 0, so the memory group fills 0 to 13 and the next group begins at 14.
    EXPECT_EQ(ids[14], "builtin-cpus") << "CPU follows the 14 memory functions";
    EXPECT_EQ(ids.back(), "builtin-dump");
    EXPECT_EQ(count(), "39");
    const auto texts = test::texts_of(*h.find("script-builtins"));
    // Each group heading must appear exactly once, so a group's entries have to stand together in
    // the list.
    for (const char* g : {"Memory", "CPU", "Hooks", "Control"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(g)), 1) << g;
    const Element& row = *h.find("builtin-read32");
    EXPECT_EQ(test::texts_of(row), (std::vector<std::string>{"zelvo.read32(addr [, region])",
                                                             "Inspect a little-endian 32-bit value without bus side "
                                                             "effects."}));
    EXPECT_EQ(row.child_elements()[0].style_record().text.colour, theme.accent);
    EXPECT_EQ(row.child_elements()[1].style_record().text.colour, theme.text_muted);
    EXPECT_GT(kept->viewport.size.height, 0) << "the list scrolls with the debugger's handle";
    EXPECT_GT(kept->max.height, 0) << "39 rows overflow the window: the list scrolls";
    EXPECT_LE(h.bounds("script-builtins")->bottom(), 700);
}

// In a narrow panel a description stays on its one line and ends with "…" where it is cut.
TEST_F(BuiltinsPanelTest, LongDescriptionEndsInAnEllipsis) {
    start();
    // A copy of the current builder. Calling build itself from the new lambda would recurse
    // without end, because by then it is the new lambda.
    auto whole = build;
    // The wrapper limits the width to 240 px to force the cut. A minimum height of 0 lets the flex
    // item shrink below its content, so the list can still scroll inside it.
    build = [whole] { return div().width(px(240)).flex_col().flex_1().min_height(px(0)).child(whole()); };
    show();
    const std::string full = "Inspect a little-endian 32-bit value without bus side effects.";
    const Bounds row = *h.bounds("builtin-read32");
    std::optional<std::string> shown;
    // Reads the painted line because it holds the text as shown, after the cut. The search uses
    // the start of the description, which the cut leaves in place.
    for (const auto& p : h.window().paint_list().primitives)
        if (auto* t = std::get_if<TextPrimitive>(&p); t && t->line->text().starts_with("Inspect a little")) {
            shown = std::string(t->line->text());
            // The small tolerance absorbs rounding in the summed glyph widths.
            EXPECT_LE(t->origin.x + t->line->width(), row.right() + 0.01f);
        }
    ASSERT_TRUE(shown);
    // These three bytes are the UTF-8 form of the ellipsis, which is why the next line drops 3
    // from the size. What remains must be an unchanged beginning of the full description.
    ASSERT_TRUE(shown->ends_with("\xE2\x80\xA6")) << *shown;
    EXPECT_TRUE(full.starts_with(shown->substr(0, shown->size() - 3)));
}

TEST_F(BuiltinsPanelTest, FilterByNameThenDescription) {
    struct Case {
        std::string filter;
        std::vector<std::string> rows;
    };
    // Rows keep the order of the reference list and are not ranked by where they match: on_read,
    // found by its name, still stands after reg. A filter has to occur literally, so "hexadecimal"
    // does not find hex.
    const std::vector<Case> cases = {
        {"READ",
         {"builtin-read32", "builtin-bus_read8", "builtin-bus_read16", "builtin-bus_read32", "builtin-read8",
          "builtin-read16", "builtin-read24", "builtin-read", "builtin-reg", "builtin-on_read", "builtin-dump"}},
        {"hex", {"builtin-hex"}},
        // as typed, with the space: only descriptions hold " read"
        {" read", {"builtin-bus_read8", "builtin-bus_read16", "builtin-bus_read32", "builtin-on_read", "builtin-dump"}},
        // the Kelvin sign lower-cases to "k"
        {"HOO\u212A", {"builtin-remove", "builtin-clear_hooks"}},
        {"hexadecimal", {}},
    };
    for (const Case& c : cases) {
        filter = c.filter;
        start();
        EXPECT_EQ(row_ids(root()), c.rows) << c.filter;
        // The count in the header follows the filter and drops to "0" when nothing matches; only
        // then does the "No builtin matches" line appear.
        EXPECT_EQ(count(), std::to_string(c.rows.size())) << c.filter;
        const auto texts = test::texts_of(root());
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("No builtin matches")), c.rows.empty() ? 1 : 0)
            << c.filter;
    }
    filter = "READ";
    start();
    // Matches from two groups bring both headings, each once, however many rows stand below it.
    const auto texts = test::texts_of(*h.find("script-builtins"));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Memory")), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("Hooks")), 1);
    filter = "hex";
    start();
    const auto hex_texts = test::texts_of(root());
    EXPECT_EQ(std::count(hex_texts.begin(), hex_texts.end(), std::string("Memory")), 0)
        << "a group without matches is left out";
}

TEST_F(BuiltinsPanelTest, ClickInsertsTheCallWithoutOptionalArguments) {
    // each row brought to the top of the list by a filter naming it
    for (const char* name : {"on_exec", "regions", "pc", "log", "on_event"}) {
        filter = name;
        start();
        const std::string id = std::string("builtin-") + name;
        // A click only reaches what lies inside the window, so a row below its edge would make the
        // click miss without any other sign.
        ASSERT_LT(h.centre(SharedString(id)).y, 700) << id;
        h.click(h.centre(SharedString(id)));
    }
    // Optional parts are dropped from the call but required names stay: on_exec loses its
    // bracketed arguments and keeps addr and fn. Functions without arguments keep their empty
    // parentheses.
    EXPECT_EQ(inserted, (std::vector<std::string>{"zelvo.on_exec(addr, fn)", "zelvo.regions()", "zelvo.pc()",
                                                  "zelvo.log(...)", "zelvo.on_event(id, fn)"}));
    with_insert = false;
    filter = "on_exec";
    show();
    h.click(h.centre("builtin-on_exec"));
    // Still the five from the loop: without a callback the click does nothing. The row keeps its
    // hand cursor all the same.
    EXPECT_EQ(inserted.size(), 5u);
    EXPECT_EQ(h.find("builtin-on_exec")->style_record().cursor, CursorStyle::PointingHand);
}

TEST(BuiltinCall, SignaturesToCalls) {
    // Bracketed parts are removed at any depth, then the rest is split at commas, trimmed and
    // stripped of empty pieces. In x([a [, b]], c) the brackets go and leave ", c", whose empty
    // first piece is dropped, giving x(c). Unmatched closing brackets, as in y(a]], b), are
    // ignored and do not hide what follows. Text without parentheses comes back unchanged.
    const std::map<std::string, std::string> cases = {
        {"zelvo.read32(addr [, region])", "zelvo.read32(addr)"},
        {"zelvo.write(addr, bytes [, region])", "zelvo.write(addr, bytes)"},
        {"zelvo.button(name, pressed [, player])", "zelvo.button(name, pressed)"},
        {"zelvo.on_exec(addr [, last], fn [, opts])", "zelvo.on_exec(addr, fn)"},
        {"zelvo.x([a [, b]], c)", "zelvo.x(c)"},
        {"zelvo.y(a]], b)", "zelvo.y(a, b)"},
        {"zelvo.frame", "zelvo.frame"},
        {"zelvo.z(  a ,, b  ))", "zelvo.z(a, b)"},
    };
    for (const auto& [sig, call] : cases) EXPECT_EQ(script::call_text(sig), call) << sig;
}

TEST(BuiltinMatch, FoldsCaseOfAsciiAndOtherText) {
    const scripting::api::ReferenceEntry plain{"bus_read8", "", "Execute an 8-bit bus read."};
    const scripting::api::ReferenceEntry accented{"gr\u00f6\u00dfe", "", "\u00dcbersicht"};
    // The filter is passed already lower-cased, so the caller folds it once and the match only has
    // to fold the entry's own texts.
    EXPECT_TRUE(script::builtin_matches(plain, script::lower("BUS_R")));
    EXPECT_TRUE(script::builtin_matches(plain, script::lower("8-BIT")));
    EXPECT_FALSE(script::builtin_matches(plain, script::lower("write")));
    // Case folding covers letters beyond ASCII, in the description here and in the name below.
    // Accents are kept, so a plain "uber" does not find the same word written with an umlaut.
    EXPECT_TRUE(script::builtin_matches(accented, script::lower("\u00dcBER")));
    EXPECT_TRUE(script::builtin_matches(accented, script::lower("GR\u00d6")));
    EXPECT_FALSE(script::builtin_matches(accented, script::lower("uber")));
}

TEST(BuiltinRowClick, CallsTheCallbackWithTheRowText) {
    HeadlessHarness h{{100, 100}};
    std::vector<std::string> got;
    auto cb = std::make_shared<const std::function<void(SharedString, Window&, App&)>>(
        [&](SharedString s, Window&, App&) { got.push_back(s.str()); });
    // The function returns a listener, which is called directly here with no row or layout
    // involved. The second listener has a null callback and must do nothing, so only one text is
    // recorded.
    script::builtin_row_click("zelvo.pause()", cb)(ClickEvent{}, h.window(), h.app());
    script::builtin_row_click("zelvo.pause()", nullptr)(ClickEvent{}, h.window(), h.app());
    EXPECT_EQ(got, std::vector<std::string>{"zelvo.pause()"});
}

}  // namespace
}  // namespace zelvo::torvel
