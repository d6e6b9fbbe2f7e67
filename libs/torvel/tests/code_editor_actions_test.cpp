// The code editor's actions and their thirty-six key bindings.

#include <algorithm>
#include <cctype>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "code_editor_fixture.hpp"

namespace zelvo::torvel {
namespace {

using testing::EditorFixture;
using Op = std::function<void(CodeEditor&, CodeEditor::Cx&)>;

// One row of the table: the editor's state before a single operation and the text and selection it
// must leave. Ranges are byte offsets with the end excluded, so the caret after "a\xC3\xA9" is at
// 3.
struct ActionCase {
    // Also becomes the test's name, with each character that is not a letter or digit turned into
    // an underscore, so two rows must still differ after that.
    const char* name;
    std::string_view text;
    ByteRange selection;
    // When true, the caret is at the start of the selection and the anchor at its end.
    bool reversed;
    // Takes the editor as an argument because the table is built before any editor exists.
    Op op;
    std::string_view expected_text;
    // Offsets count in the expected text. A newline at 5 in "  x = 1" inserts a line feed and the
    // two copied spaces, so the caret ends at 5 + 3 = 8. Moving down from column 2 of "abc\n" onto
    // a three-byte character aims at byte 6, inside the character's bytes 4 to 7, and so falls
    // back to 4.
    ByteRange expected_selection;
};

// "é" is 2 bytes, "€" 3.
const ActionCase action_cases[] = {
    {"left at the start stays", "ab", {0, 0}, false, [](auto& e, auto& cx) { e.move_left(cx); }, "ab", {0, 0}},
    {"right at the end stays", "ab", {2, 2}, false, [](auto& e, auto& cx) { e.move_right(cx); }, "ab", {2, 2}},
    {"left steps over a whole character",
     "a\xC3\xA9",
     {3, 3},
     false,
     [](auto& e, auto& cx) { e.move_left(cx); },
     "a\xC3\xA9",
     {1, 1}},
    {"left collapses a reversed selection to its start",
     "abcd",
     {1, 3},
     true,
     [](auto& e, auto& cx) { e.move_left(cx); },
     "abcd",
     {1, 1}},
    {"right collapses a reversed selection to its end",
     "abcd",
     {1, 3},
     true,
     [](auto& e, auto& cx) { e.move_right(cx); },
     "abcd",
     {3, 3}},
    {"up on the first line stays", "abc\nd", {2, 2}, false, [](auto& e, auto& cx) { e.move_up(cx); }, "abc\nd", {2, 2}},
    {"down on the last line stays",
     "abc\nd",
     {5, 5},
     false,
     [](auto& e, auto& cx) { e.move_down(cx); },
     "abc\nd",
     {5, 5}},
    {"down from column 10 to a short line ends it",
     "0123456789ab\nxyz\n",
     {10, 10},
     false,
     [](auto& e, auto& cx) { e.move_down(cx); },
     "0123456789ab\nxyz\n",
     {16, 16}},
    {"a column inside a character moves back to its start",
     "abc\n\xE2\x82\xAC"
     "d",
     {2, 2},
     false,
     [](auto& e, auto& cx) { e.move_down(cx); },
     "abc\n\xE2\x82\xAC"
     "d",
     {4, 4}},
    {"home goes to the first non-blank",
     "    x = 1",
     {9, 9},
     false,
     [](auto& e, auto& cx) { e.move_home(cx); },
     "    x = 1",
     {4, 4}},
    {"home again goes to the line start",
     "    x = 1",
     {4, 4},
     false,
     [](auto& e, auto& cx) { e.move_home(cx); },
     "    x = 1",
     {0, 0}},
    {"home on a blank line goes to its end first",
     "a\n   \nb",
     {3, 3},
     false,
     [](auto& e, auto& cx) { e.move_home(cx); },
     "a\n   \nb",
     {5, 5}},
    {"end stops before the line feed",
     "ab\ncd",
     {0, 0},
     false,
     [](auto& e, auto& cx) { e.move_end(cx); },
     "ab\ncd",
     {2, 2}},
    {"shift-left past the anchor flips the selection",
     "abcd",
     {2, 3},
     false,
     [](auto& e, auto& cx) {
         // The anchor is 2 and the caret 3. The first step empties the selection at {2, 2}; the
         // second takes the caret to 1, in front of the anchor, which gives {1, 2}.
         e.select_left(cx);
         e.select_left(cx);
     },
     "abcd",
     {1, 2}},
    {"shift-end and shift-home",
     "  ab\ncd",
     {3, 3},
     false,
     [](auto& e, auto& cx) {
         // The anchor stays at 3 throughout: select_end gives {3, 4}, then select_home moves the
         // caret to the first non-blank at 2, which gives {2, 3}.
         e.select_end(cx);
         e.select_home(cx);
     },
     "  ab\ncd",
     {2, 3}},
    {"shift-down keeps the column",
     "abc\ndef",
     {1, 1},
     false,
     [](auto& e, auto& cx) { e.select_down(cx); },
     "abc\ndef",
     {1, 5}},
    {"backspace after four leading spaces removes two",
     "    ",
     {4, 4},
     false,
     [](auto& e, auto& cx) { e.backspace(cx); },
     "  ",
     {2, 2}},
    {"backspace after a letter and two spaces removes one",
     "a  ",
     {3, 3},
     false,
     [](auto& e, auto& cx) { e.backspace(cx); },
     "a ",
     {2, 2}},
    {"backspace removes a whole character",
     "x\xE2\x82\xAC",
     {4, 4},
     false,
     [](auto& e, auto& cx) { e.backspace(cx); },
     "x",
     {1, 1}},
    {"backspace at the start changes nothing",
     "ab",
     {0, 0},
     false,
     [](auto& e, auto& cx) { e.backspace(cx); },
     "ab",
     {0, 0}},
    {"backspace deletes a selection", "abcd", {1, 3}, false, [](auto& e, auto& cx) { e.backspace(cx); }, "ad", {1, 1}},
    {"delete at the end changes nothing",
     "ab",
     {2, 2},
     false,
     [](auto& e, auto& cx) { e.delete_forward(cx); },
     "ab",
     {2, 2}},
    {"delete removes the next character",
     "\xC3\xA9z",
     {0, 0},
     false,
     [](auto& e, auto& cx) { e.delete_forward(cx); },
     "z",
     {0, 0}},
    {"newline copies two leading spaces",
     "  x = 1",
     {5, 5},
     false,
     [](auto& e, auto& cx) { e.newline(cx); },
     "  x =\n   1",
     {8, 8}},
    {"newline copies a tab",
     "\tif x then",
     {10, 10},
     false,
     [](auto& e, auto& cx) { e.newline(cx); },
     "\tif x then\n\t",
     {12, 12}},
    {"newline takes the indentation of the selection's start line",
     "  a\nb",
     {2, 5},
     true,
     [](auto& e, auto& cx) { e.newline(cx); },
     "  \n  ",
     {5, 5}},
    {"tab replaces a selection with two spaces",
     "abcd",
     {1, 3},
     false,
     [](auto& e, auto& cx) { e.indent(cx); },
     "a  d",
     {3, 3}},
    {"select all", "ab\ncd", {1, 1}, false, [](auto& e, auto& cx) { e.select_all(cx); }, "ab\ncd", {0, 5}},
};

class CodeEditorActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CodeEditorActions, ChangeTextAndSelectionAsExpected) {
    const ActionCase& c = GetParam();
    EditorFixture f(c.text);
    f.with([&](CodeEditor& e, auto& cx) {
        // The selection is written straight into the fields, so the operation under test is the
        // only action that runs.
        e.selected_range = c.selection;
        e.selection_reversed = c.reversed;
        c.op(e, cx);
    });
    EXPECT_EQ(f.ed().text, c.expected_text);
    EXPECT_EQ(f.ed().selected_range, c.expected_selection);
    // The editor keeps one line start per line, which is one more than the number of line feeds.
    // This catches an edit that changes the text but leaves the index behind: "  x =\n   1" has
    // one line feed and needs two entries.
    EXPECT_EQ(f.ed().line_starts.size(),
              static_cast<std::size_t>(std::count(c.expected_text.begin(), c.expected_text.end(), '\n') + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, CodeEditorActions, ::testing::ValuesIn(action_cases), [](const auto& param_info) {
    std::string n;
    // GoogleTest accepts only letters, digits and underscores in these names. The cast matters
    // because std::isalnum is undefined for negative char values.
    for (const char* p = param_info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST(CodeEditorActionEffects, EditsWithoutChangeStillEmitAndMovesCloseThePopup) {
    EditorFixture f("ab");
    f.with([](CodeEditor& e, auto& cx) { e.backspace(cx); });  // at offset 0
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {2, 2};
        e.delete_forward(cx);
    });
    // Both edits had nothing to remove, yet each reported a change; neither left an undo entry.
    EXPECT_EQ(f.changed(), 2u);
    EXPECT_TRUE(f.ed().undo_stack.empty());
    // Puts a popup up directly, without typing: one item, the byte range it would replace, and the
    // index of the selected item.
    auto open = [](CodeEditor& e) { e.completion = CompletionState{{{"abc", "", "", "abc"}}, {0, 2}, 0}; };
    f.with([&](CodeEditor& e, auto& cx) {
        open(e);
        e.move_right(cx);  // at the end: stays, still closes
    });
    EXPECT_FALSE(f.ed().completion);
    f.with([&](CodeEditor& e, auto& cx) {
        // The move above closed the popup, so it has to be opened again for this half.
        open(e);
        e.select_left(cx);
    });
    EXPECT_TRUE(f.ed().completion);  // extending the selection keeps it
}

TEST(CodeEditorActionEffects, UpAndDownWrapThroughAnOpenPopupWithoutMovingTheCaret) {
    EditorFixture f("ab\ncd");
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {4, 4};
        // The range {3, 4} covers the "c" in front of the caret, the text that an accepted item
        // replaces.
        e.completion = CompletionState{{{"a", "", "", "a"}, {"b", "", "", "b"}, {"c", "", "", "c"}}, {3, 4}, 0};
        e.move_up(cx);
    });
    // Up from the first of three items wraps to the last, index 2; down from there wraps back to
    // 0.
    EXPECT_EQ(f.ed().completion->selected, 2u);
    f.with([](CodeEditor& e, auto& cx) { e.move_down(cx); });
    EXPECT_EQ(f.ed().completion->selected, 0u);
    EXPECT_EQ(f.ed().selected_range, (ByteRange{4, 4}));
    f.with([](CodeEditor& e, auto& cx) {
        // Item 1 is "b", so bytes 3 to 4 of "ab\ncd" change from "c" to "b".
        e.completion->selected = 1;
        e.newline(cx);  // accepts instead of breaking the line
    });
    EXPECT_EQ(f.ed().text, "ab\nbd");
    // Accepting has closed the popup, so the same action now breaks the line at the caret, right
    // after the "b".
    f.with([](CodeEditor& e, auto& cx) { e.newline(cx); });
    EXPECT_EQ(f.ed().text, "ab\nb\nd");
}

TEST(CodeEditorActionEffects, ClipboardPaths) {
    EditorFixture f("one\r\ntwo");
    f.with([](CodeEditor& e, auto& cx) {
        e.copy(cx);  // nothing selected: nothing copied
    });
    // The clipboard holds no item at all, so a copy without a selection does not even store an
    // empty one.
    EXPECT_FALSE(f.h.platform().clipboard);
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {0, 3};
        e.copy(cx);
    });
    EXPECT_EQ(f.h.platform().clipboard->text(), "one");
    EXPECT_EQ(f.ed().text, "one\r\ntwo");
    f.with([](CodeEditor& e, auto& cx) {
        e.select_all(cx);
        e.cut(cx);
    });
    EXPECT_EQ(f.ed().text, "");
    EXPECT_EQ(f.h.platform().clipboard->text(), "one\r\ntwo");
    f.with([](CodeEditor& e, auto& cx) { e.paste(cx); });
    EXPECT_EQ(f.ed().text, "one\r\ntwo");  // line endings as they were
    // An item without content is a different case from no item: paste finds something on the
    // clipboard but has no text to insert.
    f.h.platform().clipboard = ui::ClipboardItem{};
    f.with([](CodeEditor& e, auto& cx) { e.paste(cx); });
    EXPECT_EQ(f.ed().text, "one\r\ntwo");
}

TEST(CodeEditorActionEffects, SaveSaveAsAndRunOnlyEmit) {
    EditorFixture f("x");
    // An edit comes first so that the comparison with the copy taken next is not made on an
    // untouched editor.
    f.type("y");
    const CodeEditor before = f.ed();
    f.with([](CodeEditor& e, auto& cx) {
        e.completion = CompletionState{{{"xy1", "", "", "xy1"}}, {0, 2}, 0};
        e.save(cx);
        e.save_as(cx);
        e.run(cx);
    });
    // Only the last three events are compared, because typing may have added earlier ones.
    EXPECT_EQ(std::vector(f.events.end() - 3, f.events.end()),
              (std::vector{CodeEditorEvent::Save, CodeEditorEvent::SaveAs, CodeEditorEvent::Run}));
    EXPECT_EQ(f.ed().text, before.text);
    EXPECT_EQ(f.ed().undo_stack, before.undo_stack);
    // The popup outlives these three actions, whereas moving the caret closes it.
    EXPECT_TRUE(f.ed().completion);
}

// Every keystroke of the context, pressed in an element that declares it, reaches its action; a "cmd-" row is
// bound once and its "ctrl-" spelling is the same key.
TEST(CodeEditorKeys, EachBindingDispatchesItsAction) {
    ui::HeadlessHarness h({200, 100});
    CodeEditor::bind_keys(h.app());
    // The root below handles 26 actions, so with 27 rows at least one action has more than one
    // keystroke. A changed table stops the test here.
    ASSERT_EQ(code_editor::key_bindings.size(), 27u);
    std::vector<std::string> reached;
    ui::FocusHandle focus;
    // The tag's value is not used; it only passes the action's type, for which a handler is added
    // that notes the name of what arrived.
    auto record = [&](ui::Element& e, auto tag) {
        using A = decltype(tag);
        e.on_action<A>([&](const A& a, ui::Window&, ui::App&) { reached.emplace_back(a.name()); });
    };
    h.set_root([&](ui::Window&, ui::App&) {
        // Both parts are needed: the key context is what the bindings are tied to, and the tracked
        // focus puts this element in the path of the keys.
        ui::Element e = ui::div().id("ctx").size_full().key_context("CodeEditor").track_focus(focus);
        using namespace code_editor;
        record(e, Backspace{}), record(e, Delete{}), record(e, MoveLeft{}), record(e, MoveRight{}), record(e, MoveUp{});
        record(e, MoveDown{}), record(e, MoveHome{}), record(e, MoveEnd{}), record(e, SelectLeft{});
        record(e, SelectRight{}), record(e, SelectUp{}), record(e, SelectDown{}), record(e, SelectHome{});
        record(e, SelectEnd{}), record(e, SelectAll{}), record(e, Newline{}), record(e, Indent{}), record(e, Copy{});
        record(e, Cut{}), record(e, Paste{}), record(e, Undo{}), record(e, Redo{}), record(e, Save{});
        record(e, SaveAs{}), record(e, code_editor::Run{}), record(e, Dismiss{});
        return e;
    });
    // Focus is set and the harness run before the first key press, so the keys meet a built tree
    // with this element focused.
    focus.focus(h.window());
    h.run();
    for (const auto& row : code_editor::key_bindings) {
        // Starting from an empty list lets the comparison prove that exactly one action arrived,
        // not merely that the right one was among them.
        reached.clear();
        EXPECT_TRUE(h.key_down(row.keystroke)) << row.keystroke;
        EXPECT_EQ(reached, (std::vector<std::string>{std::string(row.action)})) << row.keystroke;
        if (!row.keystroke.starts_with("cmd-")) continue;
        // Dropping the four characters of "cmd-" leaves the rest of the keystroke: "cmd-z" is
        // pressed a second time as "ctrl-z".
        const std::string ctrl = "ctrl-" + std::string(row.keystroke.substr(4));
        reached.clear();
        EXPECT_TRUE(h.key_down(ctrl)) << ctrl;
        EXPECT_EQ(reached, (std::vector<std::string>{std::string(row.action)})) << ctrl;
    }
    // the actions are registered by name and build as themselves
    for (std::string_view name : code_editor::action_names) {
        // Building by name goes through the app's registry, not through the key bindings, and the
        // result must report the name it was asked for.
        auto a = h.app().actions().build(name, nlohmann::json::array());
        ASSERT_TRUE(a) << name;
        EXPECT_EQ((*a)->name(), name);
    }
    // Equality goes by the action's type: separate Copy objects are equal, while a Copy and a Cut
    // are not.
    EXPECT_FALSE(code_editor::Copy().equals(code_editor::Cut()));
    EXPECT_TRUE(code_editor::Copy().equals(code_editor::Copy()));
}

TEST(CodeEditorKeys, OutsideTheContextTheKeysReachNothing) {
    ui::HeadlessHarness h({200, 100});
    CodeEditor::bind_keys(h.app());
    ui::FocusHandle focus;
    int reached = 0;
    h.set_root([&](ui::Window&, ui::App&) {
        // The element has the focus and a handler for Undo, so the differing key context is what
        // keeps the binding from firing. key_down returning false shows that the key was not
        // handled at all.
        return ui::div()
            .size_full()
            .key_context("TextInput")
            .track_focus(focus)
            .on_action<code_editor::Undo>([&](const auto&, ui::Window&, ui::App&) { ++reached; });
    });
    focus.focus(h.window());
    h.run();
    EXPECT_FALSE(h.key_down("ctrl-z"));
    EXPECT_EQ(reached, 0);
}

}  // namespace
}  // namespace zelvo::torvel
