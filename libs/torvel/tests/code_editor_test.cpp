// The code editor's buffer, line table and history, and the composition update.

#include <gtest/gtest.h>

#include "code_editor_fixture.hpp"
#include "zelvo/scripting/highlight.hpp"

namespace zelvo::torvel {
namespace {

using testing::EditorFixture;

TEST(CodeEditorBuffer, ANewEditorIndexesItsTextWithTheCaretAtTheStart) {
    EditorFixture f("a\nb\n");
    EXPECT_EQ(f.ed().line_starts, (std::vector<std::size_t>{0, 2, 4}));  // the trailing line feed opens line 3
    EXPECT_EQ(f.ed().spans, scripting::lua::highlight("a\nb\n"));
    EXPECT_EQ(f.ed().spans.size(), 2u);
    EXPECT_EQ(f.ed().selected_range, (ByteRange{0, 0}));
    EXPECT_TRUE(f.ed().undo_stack.empty());
    EXPECT_FALSE(f.ed().completion);
    EXPECT_EQ(f.ed().placeholder, "-- write Lua here");
    EditorFixture empty;
    EXPECT_EQ(empty.ed().line_starts, (std::vector<std::size_t>{0}));
    // lines end before their line feed; the last one at the text's end
    EXPECT_EQ(f.ed().line_end(0), 1u);
    EXPECT_EQ(f.ed().line_end(2), 4u);
    EXPECT_EQ(f.ed().line_of(3), 1u);
    EXPECT_EQ(f.ed().line_of(4), 2u);
}

TEST(CodeEditorBuffer, TypingReindexesRecordsOneStepPerEditAndEmitsChanged) {
    EditorFixture f;
    f.type("x = 1\ny");
    EXPECT_EQ(f.ed().text, "x = 1\ny");
    EXPECT_EQ(f.ed().selected_range, (ByteRange{7, 7}));
    EXPECT_TRUE(f.ed().scroll_to_cursor);
    EXPECT_EQ(f.ed().line_starts, (std::vector<std::size_t>{0, 6}));
    EXPECT_EQ(f.ed().spans, scripting::lua::highlight("x = 1\ny"));
    // The fixture sends one edit per character and the line feed counts as one, so the seven
    // characters give seven history entries and seven events.
    EXPECT_EQ(f.ed().undo_stack.size(), 7u);
    EXPECT_EQ(f.changed(), 7u);
    // the snapshot is the state before the edit
    EXPECT_EQ(f.ed().undo_stack.back(), (EditSnapshot{"x = 1\n", {6, 6}, false}));
}

TEST(CodeEditorBuffer, ReplacingWithIdenticalTextRecordsNothingButStillMovesTheCaretAndEmits) {
    EditorFixture f;
    // After "ab" and one undo the text is "a", with the empty state left to undo and "ab" left to
    // redo. The replacement below must leave both entries in place.
    f.type("ab");
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    ASSERT_EQ(f.ed().redo_stack.size(), 1u);
    // Counted after the undo, so that only the replacement of "a" by "a" can add to it.
    const std::size_t events = f.changed();
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {0, 1};
        e.replace_text(std::nullopt, "a", cx);
    });
    EXPECT_EQ(f.ed().text, "a");
    EXPECT_EQ(f.ed().undo_stack.size(), 1u);
    EXPECT_EQ(f.ed().redo_stack.size(), 1u);
    EXPECT_EQ(f.ed().selected_range, (ByteRange{1, 1}));
    EXPECT_EQ(f.changed(), events + 1);
}

TEST(CodeEditorHistory, KeepsTheNewest256States) {
    EditorFixture f;
    // The 257 edits push the states of 0 to 256 letters, one more than the history holds.
    for (int i = 0; i < 257; ++i) f.type("a");
    EXPECT_EQ(f.ed().undo_stack.size(), 256u);
    for (int i = 0; i < 300; ++i) f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    // the initial empty state fell off the front: all undos lead back to the state after the first edit
    EXPECT_EQ(f.ed().text, "a");
    // Of the 300 undo calls 256 find an entry and the other 44 change nothing. The 256 that
    // succeed each put the state they leave, from 257 letters down to 2, on the redo stack.
    EXPECT_EQ(f.ed().redo_stack.size(), 256u);
    for (int i = 0; i < 300; ++i) f.with([](CodeEditor& e, auto& cx) { e.redo(cx); });
    EXPECT_EQ(f.ed().text, std::string(257, 'a'));
    EXPECT_EQ(f.ed().selected_range, (ByteRange{257, 257}));
}

TEST(CodeEditorHistory, UndoAndRedoRestoreTextAndSelectionAndClosePopups) {
    EditorFixture f("local x");
    f.with([](CodeEditor& e, auto& cx) {
        // A reversed selection with some width shows that a snapshot keeps the range and its
        // direction, not just a caret position. "value" replaces the "x" at byte 6, which puts the
        // caret at 6 + 5 = 11.
        e.selected_range = {6, 7};
        e.selection_reversed = true;
        e.replace_text(std::nullopt, "value", cx);
    });
    EXPECT_EQ(f.ed().text, "local value");
    f.type("Zq");
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    f.with([](CodeEditor& e, auto& cx) {
        // The popup and the composition range are set by hand just before the third undo. Both
        // hold offsets into the text that this undo replaces, so it has to drop them.
        e.completion = CompletionState{{{"a", "b", "", "a"}}, {0, 0}, 0};
        e.marked_range = ByteRange{0, 1};
        e.undo(cx);
    });
    EXPECT_EQ(f.ed().text, "local x");
    EXPECT_EQ(f.ed().selected_range, (ByteRange{6, 7}));
    EXPECT_TRUE(f.ed().selection_reversed);
    EXPECT_FALSE(f.ed().completion);
    EXPECT_FALSE(f.ed().marked_range);
    f.with([](CodeEditor& e, auto& cx) { e.redo(cx); });
    EXPECT_EQ(f.ed().text, "local value");
    // Redo brings back the state that the undo left, with the caret at 11 behind "value", and not
    // the selection that was there before the edit.
    EXPECT_EQ(f.ed().selected_range, (ByteRange{11, 11}));
    EXPECT_FALSE(f.ed().selection_reversed);
}

TEST(CodeEditorHistory, NothingToUndoAfterReplaceAllAndNothingToRedoAfterAnEdit) {
    EditorFixture f("x");
    f.type("y");
    // The typed "y" left an entry in the history. replace_all has to discard it, or the undo below
    // would bring back "x" in place of the new text.
    f.with([](CodeEditor& e, auto& cx) { e.replace_all("print(1)", cx); });
    EXPECT_EQ(f.ed().selected_range, (ByteRange{0, 0}));
    EXPECT_EQ(f.ed().line_starts, (std::vector<std::size_t>{0}));
    const auto events = f.events.size();
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    EXPECT_EQ(f.ed().text, "print(1)");
    EXPECT_EQ(f.events.size(), events);  // no event when there is nothing to undo
    f.type("z");
    f.with([](CodeEditor& e, auto& cx) { e.undo(cx); });
    // The undo made "zprint(1)" available to redo and put the caret back at 0. Typing "w" there
    // starts a new branch and clears the redo stack; otherwise the redo below would bring the "z"
    // back.
    f.type("w");
    f.with([](CodeEditor& e, auto& cx) { e.redo(cx); });
    EXPECT_EQ(f.ed().text, "wprint(1)");
}

TEST(CodeEditorHistory, PushDropsADuplicateOfTheNewestEntry) {
    // push_snapshot works on the stack it is given, so the rule can be checked without an editor.
    // Text, range and direction all count in the comparison, and only the second push matches the
    // newest entry.
    std::deque<EditSnapshot> stack;
    CodeEditor::push_snapshot(stack, {"a", {0, 0}, false});
    CodeEditor::push_snapshot(stack, {"a", {0, 0}, false});
    EXPECT_EQ(stack.size(), 1u);
    CodeEditor::push_snapshot(stack, {"a", {0, 0}, true});  // differs in the direction only
    CodeEditor::push_snapshot(stack, {"a", {0, 1}, true});
    EXPECT_EQ(stack.size(), 3u);
}

TEST(CodeEditorComposition, TheSelectionCountsUnitsOfTheInsertedTextAfterNonAsciiText) {
    EditorFixture f("\xC3\xA9");  // é: two bytes, one UTF-16 unit
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {2, 2};
        e.replace_and_mark_text(std::nullopt, "\xE3\x81\x8B\xE3\x81\xAA", ui::Utf16Range{1, 1}, cx);  // かな
    });
    EXPECT_EQ(f.ed().marked_range, (ByteRange{2, 8}));
    // one unit into かな is 3 bytes after the replaced range's start at byte 2 (not unit 1 of the whole text)
    EXPECT_EQ(f.ed().selected_range, (ByteRange{5, 5}));
    // A composition update emits Changed just as a plain edit does.
    EXPECT_EQ(f.changed(), 1u);
    // the next update replaces the composition; an empty one removes it and ends the composition
    f.with([](CodeEditor& e, auto& cx) { e.replace_and_mark_text(std::nullopt, "\xE6\xBC\xA2", std::nullopt, cx); });
    EXPECT_EQ(f.ed().text, "\xC3\xA9\xE6\xBC\xA2");
    // Without a selection in the request the caret goes to the end of the inserted text: 漢 takes
    // three bytes from byte 2, which gives 5.
    EXPECT_EQ(f.ed().selected_range, (ByteRange{5, 5}));
    f.with([](CodeEditor& e, auto& cx) { e.replace_and_mark_text(std::nullopt, "", std::nullopt, cx); });
    EXPECT_EQ(f.ed().text, "\xC3\xA9");
    EXPECT_FALSE(f.ed().marked_range);
}

TEST(CodeEditorComposition, CommittingReplacesTheCompositionAndEndsIt) {
    EditorFixture f("ab");
    f.with([](CodeEditor& e, auto& cx) {
        e.selected_range = {1, 1};
        // This marks bytes 1 to 2 of "axb". The commit that follows names no range, so it replaces
        // the marked bytes and not the empty selection behind them; otherwise the "x" would stay
        // in the text.
        e.replace_and_mark_text(std::nullopt, "x", std::nullopt, cx);
        e.replace_text(std::nullopt, "y", cx);
    });
    EXPECT_EQ(f.ed().text, "ayb");
    EXPECT_EQ(f.ed().selected_range, (ByteRange{2, 2}));
    EXPECT_FALSE(f.ed().marked_range);
    // a range from the platform ends first is still a range, not a backwards cut
    f.with([](CodeEditor& e, auto& cx) { e.replace_text(ui::Utf16Range{3, 1}, "Q", cx); });
    // The range 3 to 1 is put in order as 1 to 3. The text is ASCII, so units equal bytes, and
    // "yb" gives way to "Q".
    EXPECT_EQ(f.ed().text, "aQ");
}

// Unlike typed text, which may leave the popup open, insert_text closes it after the edit. It
// takes the window because it also moves the focus to the editor.
TEST(CodeEditorInsert, InsertTextFocusesReplacesTheSelectionAndLeavesThePopupClosed) {
    EditorFixture f("lo");
    f.with([&](CodeEditor& e, auto& cx) {
        e.selected_range = {2, 2};
        e.insert_text("c", f.h.window(), cx);  // the refresh offers "local" for "loc"
    });
    EXPECT_EQ(f.ed().text, "loc");
    EXPECT_FALSE(f.ed().completion);
    EXPECT_TRUE(f.ed().focus_handle.is_focused(f.h.window()));
}

// The fixture sets no root view and draws no frame, so there are no painted lines to measure
// against. Points then fall back to the caret's offset, here 5, and a range has no bounds at all
// rather than an empty box.
TEST(CodeEditorHitTest, BeforeTheFirstPaintEveryPointMapsToTheCaret) {
    EditorFixture f("one\ntwo");
    f.with([](CodeEditor& e, auto&) { e.selected_range = {5, 5}; });
    EXPECT_EQ(f.ed().offset_for_point({0, 0}), 5u);
    EXPECT_EQ(f.ed().offset_for_point({500, 500}), 5u);
    EXPECT_FALSE(f.ed().bounds_for_utf16_range({0, 1}, {0, 0}));
}

}  // namespace
}  // namespace zelvo::torvel
