// What the editor's keyboard actions and pointer presses do, and the key bindings of its context.

#include <algorithm>

#include "utf8.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/code_editor/complete.hpp"
#include "zelvo/torvel/components/text_offsets.hpp"

namespace zelvo::torvel {

namespace code_editor {

// There is one row more than there are actions because Redo has two chords. Rows name their action
// as plain text, which the compiler does not check against the action types, so a renamed action
// needs its row changed too. The array size has to follow when a row is added.
const std::array<ui::KeymapRow, 27> key_bindings = {{
    {"backspace", "code_editor::Backspace", CodeEditor::key_context},
    {"delete", "code_editor::Delete", CodeEditor::key_context},
    {"left", "code_editor::MoveLeft", CodeEditor::key_context},
    {"right", "code_editor::MoveRight", CodeEditor::key_context},
    {"up", "code_editor::MoveUp", CodeEditor::key_context},
    {"down", "code_editor::MoveDown", CodeEditor::key_context},
    {"shift-left", "code_editor::SelectLeft", CodeEditor::key_context},
    {"shift-right", "code_editor::SelectRight", CodeEditor::key_context},
    {"shift-up", "code_editor::SelectUp", CodeEditor::key_context},
    {"shift-down", "code_editor::SelectDown", CodeEditor::key_context},
    {"cmd-a", "code_editor::SelectAll", CodeEditor::key_context},
    {"cmd-c", "code_editor::Copy", CodeEditor::key_context},
    {"cmd-x", "code_editor::Cut", CodeEditor::key_context},
    {"cmd-v", "code_editor::Paste", CodeEditor::key_context},
    {"cmd-z", "code_editor::Undo", CodeEditor::key_context},
    {"cmd-shift-z", "code_editor::Redo", CodeEditor::key_context},
    {"ctrl-y", "code_editor::Redo", CodeEditor::key_context},
    {"cmd-s", "code_editor::Save", CodeEditor::key_context},
    {"cmd-shift-s", "code_editor::SaveAs", CodeEditor::key_context},
    {"home", "code_editor::MoveHome", CodeEditor::key_context},
    {"end", "code_editor::MoveEnd", CodeEditor::key_context},
    {"shift-home", "code_editor::SelectHome", CodeEditor::key_context},
    {"shift-end", "code_editor::SelectEnd", CodeEditor::key_context},
    {"enter", "code_editor::Newline", CodeEditor::key_context},
    {"tab", "code_editor::Indent", CodeEditor::key_context},
    {"escape", "code_editor::Dismiss", CodeEditor::key_context},
    {"cmd-enter", "code_editor::Run", CodeEditor::key_context},
}};

// Lists the same actions in the same order as the registration in bind_keys; a new action has to
// be added to both.
const std::array<std::string_view, 26> action_names = {
    Backspace::action_name,  Delete::action_name,      MoveLeft::action_name,  MoveRight::action_name,
    MoveUp::action_name,     MoveDown::action_name,    MoveHome::action_name,  MoveEnd::action_name,
    SelectLeft::action_name, SelectRight::action_name, SelectUp::action_name,  SelectDown::action_name,
    SelectHome::action_name, SelectEnd::action_name,   SelectAll::action_name, Newline::action_name,
    Indent::action_name,     Copy::action_name,        Cut::action_name,       Paste::action_name,
    Undo::action_name,       Redo::action_name,        Save::action_name,      SaveAs::action_name,
    Run::action_name,        Dismiss::action_name};

namespace {

// The fold over the comma operator registers the types one after another, from left to right.
template <class... A>
void register_all(ui::ActionRegistry& registry) {
    (registry.register_action<A>(), ...);
}

}  // namespace
}  // namespace code_editor

void CodeEditor::bind_keys(ui::App& app) {
    using namespace code_editor;
    register_all<Backspace, Delete, MoveLeft, MoveRight, MoveUp, MoveDown, MoveHome, MoveEnd, SelectLeft, SelectRight,
                 SelectUp, SelectDown, SelectHome, SelectEnd, SelectAll, Newline, Indent, Copy, Cut, Paste, Undo, Redo,
                 Save, SaveAs, Run, Dismiss>(app.actions());
    app.bind_keymap(key_bindings, "code editor");
}

// --- caret movement ------------------------------------------------------------------------------------------

void CodeEditor::move_left(Cx& cx) {
    // With a selection the caret just drops to its left edge without stepping: {3, 7} goes to 3,
    // and move_right goes to 7.
    move_to(selected_range.empty() ? text_offsets::previous_boundary(text, caret()) : selected_range.start, cx);
}

void CodeEditor::move_right(Cx& cx) {
    move_to(selected_range.empty() ? text_offsets::next_boundary(text, caret()) : selected_range.end, cx);
}

void CodeEditor::move_up(Cx& cx) {
    // While the popup is open, the up and down actions choose an item and leave the caret alone.
    if (completion) {
        const std::size_t n = completion->items.size();
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3
        // items, going up from 0 gives (0 + 3 - 1) % 3 = 2. The check on n avoids a division by
        // zero.
        if (n > 0) completion->selected = (completion->selected + n - 1) % n;
        cx.notify();
        return;
    }
    move_to(vertical_offset(caret(), -1), cx);
}

void CodeEditor::move_down(Cx& cx) {
    if (completion) {
        const std::size_t n = completion->items.size();
        if (n > 0) completion->selected = (completion->selected + 1) % n;
        cx.notify();
        return;
    }
    move_to(vertical_offset(caret(), 1), cx);
}

void CodeEditor::move_home(Cx& cx) { move_to(home_offset(caret()), cx); }
void CodeEditor::move_end(Cx& cx) { move_to(line_end_of(caret()), cx); }
// The selecting variants start from the caret even when a selection exists, so the anchor stays
// put and the range grows or shrinks by one step.
void CodeEditor::select_left(Cx& cx) { select_to(text_offsets::previous_boundary(text, caret()), cx); }
void CodeEditor::select_right(Cx& cx) { select_to(text_offsets::next_boundary(text, caret()), cx); }
void CodeEditor::select_up(Cx& cx) { select_to(vertical_offset(caret(), -1), cx); }
void CodeEditor::select_down(Cx& cx) { select_to(vertical_offset(caret(), 1), cx); }
void CodeEditor::select_home(Cx& cx) { select_to(home_offset(caret()), cx); }
void CodeEditor::select_end(Cx& cx) { select_to(line_end_of(caret()), cx); }

void CodeEditor::select_all(Cx& cx) {
    // Moving to 0 first drops the old selection and its direction, so the anchor is the start of
    // the text and the caret ends up at its end.
    move_to(0, cx);
    select_to(text.size(), cx);
}

// --- edits -----------------------------------------------------------------------------------------------------

void CodeEditor::backspace(Cx& cx) {
    if (selected_range.empty()) {
        const std::size_t c = caret();
        const std::size_t s = line_starts[line_of(c)];
        // Requiring two bytes since the line start keeps the comparison on this line and c - 2
        // from going below zero. In a line of four spaces the caret at 4 goes to 2; in "a  " the
        // caret at 3 fails the white space test below and deletes one character.
        bool unindent = c >= s + 2 && text.compare(c - 2, 2, "  ") == 0;
        // One indentation unit goes only while nothing but white space stands before the caret on its line.
        for (std::size_t p = s; unindent && p < c;) {
            const auto d = code_editor::utf8::decode(text, p);
            unindent = code_editor::utf8::is_white_space(d.code_point);
            p += d.length;
        }
        select_to(unindent ? c - 2 : text_offsets::previous_boundary(text, c), cx);
    }
    replace_text(std::nullopt, "", cx);
}

void CodeEditor::delete_forward(Cx& cx) {
    // With the caret at the end there is nothing to widen over, and replacing nothing with nothing
    // adds no undo step.
    if (selected_range.empty()) select_to(text_offsets::next_boundary(text, caret()), cx);
    replace_text(std::nullopt, "", cx);
}

void CodeEditor::newline(Cx& cx) {
    // An open popup takes the key: its selected item is inserted and no line break is added.
    if (accept_completion(cx)) return;
    // Indentation is copied from the line where the selection starts, as the selected text itself
    // is about to be replaced. After "  foo" the inserted text is a newline and two spaces. The
    // scan stops at the line end, so a blank line does not pick up the indentation of the next
    // one.
    const std::size_t line = line_of(selected_range.start);
    const std::size_t s = line_starts[line], e = line_end(line);
    std::size_t indent_end = s;
    while (indent_end < e && (text[indent_end] == ' ' || text[indent_end] == '\t')) ++indent_end;
    std::string inserted = "\n";
    inserted.append(text, s, indent_end - s);
    replace_text(std::nullopt, inserted, cx);
}

void CodeEditor::indent(Cx& cx) {
    // Two spaces are the unit that backspace takes away again in leading white space. They replace
    // a selection rather than shifting its lines.
    if (accept_completion(cx)) return;
    replace_text(std::nullopt, "  ", cx);
}

void CodeEditor::copy(Cx& cx) const {
    // Without a selection the clipboard keeps what it holds.
    if (selected_range.empty()) return;
    cx.app().write_to_clipboard(
        ui::ClipboardItem::plain(text.substr(selected_range.start, selected_range.end - selected_range.start)));
}

void CodeEditor::cut(Cx& cx) {
    if (selected_range.empty()) return;
    // The copy has to come before the edit, which removes the selected text.
    copy(cx);
    replace_text(std::nullopt, "", cx);
}

void CodeEditor::paste(Cx& cx) {
    const std::optional<ui::ClipboardItem> item = cx.app().read_from_clipboard();
    if (!item) return;
    // A clipboard item that offers no text leaves the buffer and the selection untouched.
    if (std::optional<std::string> t = item->text()) replace_text(std::nullopt, *t, cx);
}

// Saving and running are left to whoever listens for these events; the editor's own state does not
// change.
void CodeEditor::save(Cx& cx) const { cx.emit_event(CodeEditorEvent::Save); }
void CodeEditor::save_as(Cx& cx) const { cx.emit_event(CodeEditorEvent::SaveAs); }
void CodeEditor::run(Cx& cx) const { cx.emit_event(CodeEditorEvent::Run); }

void CodeEditor::dismiss(Cx& cx) {
    if (dismiss_completion()) cx.notify();
}

// --- pointer ---------------------------------------------------------------------------------------------------

void CodeEditor::on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, Cx& cx) {
    focus_handle.focus(window);
    const std::size_t o = offset_for_point(event.position);
    if (event.click_count == 2) {
        const ByteRange word = code_editor::complete::word_range(text, o);
        // The move places the anchor at the word's start and the select extends to its end. Double
        // and triple clicks do not set is_selecting themselves, unlike the single press below.
        move_to(word.start, cx);
        select_to(word.end, cx);
    } else if (event.click_count >= 3) {
        const std::size_t line = line_of(o);
        move_to(line_starts[line], cx);
        // The line's newline stays outside the selection, because line_end stops before it.
        select_to(line_end(line), cx);
    } else {
        is_selecting = true;
        // With shift held the existing anchor is kept and the selection runs to the pressed
        // position; otherwise the press sets a new anchor for the drag.
        if (event.modifiers.shift)
            select_to(o, cx);
        else
            move_to(o, cx);
    }
    cx.notify();
}

void CodeEditor::on_pointer_move(ui::Point position, Cx& cx) {
    // A drag is handled before the bounds check, so the selection also follows a pointer outside
    // the text. Before the first paint offset_for_point gives the caret, and the selection stays
    // as it is.
    if (is_selecting) {
        select_to(offset_for_point(position), cx);
        return;
    }
    if (!text_bounds) return;
    if (text_bounds->contains(position)) {
        // Dots count as word characters, so a dotted name is looked up whole and has to equal an
        // item's label exactly, case included.
        const ByteRange word = code_editor::complete::word_range(text, offset_for_point(position));
        const std::string_view w = std::string_view(text).substr(word.start, word.end - word.start);
        if (!w.empty()) {
            auto it = std::find_if(api_items.begin(), api_items.end(), [&](const CompletionItem& item) {
                return item.label == w && !item.documentation.empty();
            });
            if (it != api_items.end()) {
                // While the pointer stays on the same name, the documentation keeps the position
                // where it first appeared and nothing is redrawn.
                if (!hover || hover->item.label != it->label) {
                    hover = HoverDoc{position - text_bounds->origin, *it};
                    cx.notify();
                }
                return;
            }
        }
    }
    // Reached when the pointer is outside the text or over a word without documentation; a match
    // has already returned above.
    if (hover) {
        hover.reset();
        cx.notify();
    }
}

}  // namespace zelvo::torvel
