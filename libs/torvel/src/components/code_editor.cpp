// The code editor's model: buffer, line table and syntax spans rebuilt after every change, the bounded undo
// and redo history, the central edit and the composition update, hit-testing against the last painted lines.

#include "zelvo/torvel/components/code_editor.hpp"

#include <algorithm>
#include <cmath>

#include "code_editor/utf8.hpp"
#include "zelvo/torvel/components/code_editor/complete.hpp"

namespace zelvo::torvel {

namespace {

// Converts a platform range counted in UTF-16 units into byte offsets of the given string. The
// units must be counted against that same string: the whole buffer in most callers, the inserted
// text alone for a composition's selection.
ByteRange from_utf16(std::string_view text, ui::Utf16Range range) {
    ByteRange r = text_offsets::range_from_utf16(text, range);
    // A platform range given end first would otherwise cut the buffer backwards.
    if (r.end < r.start) std::swap(r.start, r.end);
    return r;
}

}  // namespace

// The index is built here because line_of and line_end rely on line_starts holding at least the 0
// of the first line.
CodeEditor::CodeEditor(std::string_view initial_text)
    : text(initial_text), placeholder(placeholder_text), scroll_handle(std::make_shared<ui::ScrollState>()) {
    reindex();
}

ui::Entity<CodeEditor> CodeEditor::make(ui::App& app, std::string_view initial_text) {
    return app.make<CodeEditor>([&](Cx&) { return CodeEditor(initial_text); });
}

// Line starts are 0 and the byte after each newline, so "a\nbc\n" gives {0, 2, 5}, the last being
// an empty line. Spans and line starts are byte offsets, so this has to run after a change of text
// and before anything looks up a line.
void CodeEditor::reindex() {
    spans = scripting::lua::highlight(text);
    line_starts.clear();
    line_starts.push_back(0);
    for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
        line_starts.push_back(p + 1);
}

void CodeEditor::clear_history() {
    undo_stack.clear();
    redo_stack.clear();
}

// Caret moves call notify without the event, so Changed marks the editing paths. It also goes out
// when an edit put back the same bytes and no history was recorded.
void CodeEditor::emit_changed(Cx& cx) {
    cx.emit_event(CodeEditorEvent::Changed);
    cx.notify();
}

void CodeEditor::collapse_after_edit(std::size_t at) {
    selected_range = {at, at};
    selection_reversed = false;
    marked_range.reset();
    scroll_to_cursor = true;
}

// Loads a new text with no way back: both history stacks are emptied and the caret goes to the
// start. replace_all_as_edit is the variant that undo can reverse.
void CodeEditor::replace_all(std::string new_text, Cx& cx) {
    text = std::move(new_text);
    marked_range.reset();
    selected_range = {};
    selection_reversed = false;
    completion.reset();
    clear_history();
    reindex();
    emit_changed(cx);
}

void CodeEditor::replace_all_as_edit(std::string_view new_text, Cx& cx) {
    // The composition range has to go first, because replace_text prefers it to the selection and
    // would then replace just the composed part instead of the whole buffer.
    marked_range.reset();
    selected_range = {0, text.size()};
    selection_reversed = false;
    replace_text(std::nullopt, new_text, cx);
    // replace_text left the caret behind the new text and may have opened the popup; both are
    // reset here.
    selected_range = {};
    completion.reset();
    set_error_line(std::nullopt, cx);
}

void CodeEditor::insert_text(std::string_view inserted, ui::Window& window, Cx& cx) {
    focus_handle.focus(window);
    replace_text(std::nullopt, inserted, cx);
    // replace_text has just recomputed the popup for the inserted text, so closing it has to come
    // after the edit.
    dismiss_completion();
}

void CodeEditor::set_error_line(std::optional<std::uint64_t> line, Cx& cx) {
    if (line == error_line) return;
    error_line = line;
    cx.notify();
}

// A state equal to the newest one is dropped before the size check, so a repeat does not push out
// the oldest entry of a full stack.
void CodeEditor::push_snapshot(std::deque<EditSnapshot>& stack, EditSnapshot snapshot) {
    if (!stack.empty() && stack.back() == snapshot) return;
    if (stack.size() >= history_limit) stack.pop_front();
    stack.push_back(std::move(snapshot));
}

// The snapshot is taken before the buffer changes, and a new edit discards the redo branch.
// Replacing text with identical text touches neither stack, so undo has no empty steps. The caller
// must reindex afterwards.
void CodeEditor::replace_range_with_history(ByteRange range, std::string_view new_text) {
    if (range.end > text.size() || range.start > range.end) fatal("code editor: edit range outside the text");
    if (std::string_view(text).substr(range.start, range.end - range.start) == new_text) return;
    push_snapshot(undo_stack, snapshot());
    redo_stack.clear();
    text.replace(range.start, range.end - range.start, new_text);
}

// An explicit range wins, then a running composition, then the selection. With the caret at 4,
// inserting "ab" leaves it at 6. The caret and the index are updated before the popup is
// refreshed, since completion reads both.
void CodeEditor::replace_text(std::optional<ui::Utf16Range> range, std::string_view new_text, Cx& cx) {
    const ByteRange target = range ? from_utf16(text, *range) : marked_range.value_or(selected_range);
    replace_range_with_history(target, new_text);
    collapse_after_edit(target.start + new_text.size());
    reindex();
    refresh_completion();
    emit_changed(cx);
}

void CodeEditor::replace_and_mark_text(std::optional<ui::Utf16Range> range, std::string_view new_text,
                                       std::optional<ui::Utf16Range> selection, Cx& cx) {
    const ByteRange target = range ? from_utf16(text, *range) : marked_range.value_or(selected_range);
    replace_range_with_history(target, new_text);
    const std::size_t end = target.start + new_text.size();
    // The mark covers what was just inserted, so the next update without a range replaces it: "k"
    // at 10 marks {10, 11}, then "ka" marks {10, 12}. Empty text ends the composition.
    marked_range = new_text.empty() ? std::nullopt : std::optional<ByteRange>(ByteRange{target.start, end});
    if (selection) {
        // The selection counts UTF-16 units of the inserted text alone, so it is converted against that text
        // and then placed at the replaced range's start.
        const ByteRange inner = from_utf16(new_text, *selection);
        // For "éa" inserted at 10, units {1, 2} are bytes {2, 3} because é takes two bytes, and
        // the selection becomes {12, 13}.
        selected_range = {target.start + inner.start, target.start + inner.end};
    } else {
        selected_range = {end, end};
    }
    reindex();
    emit_changed(cx);
}

// Undo and redo move the newest snapshot of one stack into the buffer and the current state onto the other.
void CodeEditor::step_history(std::deque<EditSnapshot>& from, std::deque<EditSnapshot>& to, Cx& cx) {
    if (from.empty()) return;
    EditSnapshot restored = std::move(from.back());
    from.pop_back();
    // The current state is saved before text is overwritten. This path goes around
    // replace_range_with_history, which would clear the redo stack.
    push_snapshot(to, snapshot());
    text = std::move(restored.text);
    selected_range = restored.selected_range;
    selection_reversed = restored.selection_reversed;
    marked_range.reset();
    scroll_to_cursor = true;
    dismiss_completion();
    reindex();
    emit_changed(cx);
}

void CodeEditor::undo(Cx& cx) { step_history(undo_stack, redo_stack, cx); }

void CodeEditor::redo(Cx& cx) { step_history(redo_stack, undo_stack, cx); }

// --- completion -------------------------------------------------------------------------------------------

void CodeEditor::refresh_completion() {
    completion = code_editor::complete::compute(text, spans, selected_range, caret(), api_items, completion);
}

// Returns whether a popup was open, which lets dismiss skip a needless notify.
bool CodeEditor::dismiss_completion() { return std::exchange(completion, std::nullopt).has_value(); }

// The state is taken out first, so the popup closes even when nothing can be inserted. False tells
// newline and indent to carry on with their own edit.
bool CodeEditor::accept_completion(Cx& cx) {
    std::optional<CompletionState> state = std::exchange(completion, std::nullopt);
    if (!state || state->selected >= state->items.size()) return false;
    // A composition update does not refresh the popup, so its range may have gone stale: keep it inside the text
    // and on character boundaries.
    ByteRange range = state->range;
    // The end is settled first and then caps the start, keeping the range in order for the check
    // in replace_range_with_history.
    range.end = text_offsets::snap_to_boundary(text, range.end);
    range.start = text_offsets::snap_to_boundary(text, std::min(range.start, range.end));
    const SharedString& inserted = state->items[state->selected].insert_text;
    replace_range_with_history(range, inserted.view());
    // The inserted text replaced the bytes a composition covered: a stale composition range would let the next
    // input-method update overwrite the wrong part of the script.
    collapse_after_edit(range.start + inserted.size());
    reindex();
    emit_changed(cx);
    return true;
}

// --- input-method queries and hit-testing ------------------------------------------------------------------

std::pair<std::string, ui::Utf16Range> CodeEditor::text_for_utf16_range(ui::Utf16Range range) const {
    // The range handed back is converted from the bytes really used, so it can differ from the one
    // asked for, for instance when that came end first.
    const ByteRange r = from_utf16(text, range);
    return {text.substr(r.start, r.end - r.start), text_offsets::range_to_utf16(text, r)};
}

// Covers the part of the range on its first line; the end is cut at that line's layout. A line
// without a layout from the last paint gives nothing.
std::optional<ui::Bounds> CodeEditor::bounds_for_utf16_range(ui::Utf16Range range, ui::Point element_origin) const {
    const ByteRange r = from_utf16(text, range);
    const std::size_t line = line_of(r.start);
    const std::size_t s = line_starts[line];
    auto it = line_layouts.find(line);
    if (it == line_layouts.end()) return std::nullopt;
    const ui::ShapedLine& layout = *it->second;
    // The layout is from the last paint: positions are kept inside it and on its own boundaries.
    const std::size_t a = text_offsets::snap_to_boundary(layout.text(), r.start - s);
    const std::size_t b = std::max(a, text_offsets::snap_to_boundary(layout.text(), std::min(layout.len(), r.end - s)));
    std::optional<ui::Bounds> box = text_layout::range_bounds(layout, {a, b}, line_height);
    if (!box) return std::nullopt;
    box->origin = box->origin + element_origin + ui::Point{text_left, static_cast<float>(line) * line_height};
    return box;
}

std::size_t CodeEditor::offset_for_point(ui::Point point) const {
    if (!text_bounds) return caret();
    const float lh = std::max(line_height, 1.0f);
    const float row = std::floor((point.y - text_bounds->top()) / lh);
    const std::size_t last = line_starts.size() - 1;
    const std::size_t line = !(row > 0) ? 0 : std::min(last, static_cast<std::size_t>(std::min(row, 1e12f)));
    const std::size_t s = line_starts[line], e = line_end(line);
    auto it = line_layouts.find(line);
    if (it == line_layouts.end()) return s;
    const std::size_t index = it->second->closest_index_for_x(point.x - text_bounds->left() - text_left);
    // The painted line may be older than the text: snap into the current line's characters.
    return text_offsets::snap_to_boundary(text, s + std::min(index, e - s));
}

// --- lines ---------------------------------------------------------------------------------------------------

std::size_t CodeEditor::line_of(std::size_t offset) const {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    return static_cast<std::size_t>(it - line_starts.begin()) - 1;
}

std::size_t CodeEditor::line_end(std::size_t line) const {
    const std::size_t s = line_starts[line];
    const std::size_t e = line + 1 < line_starts.size() ? line_starts[line + 1] - 1 : text.size();
    return std::max(s, e);
}

// The column is counted in bytes and taken afresh from the given offset, so passing through a
// short line loses a wider column. Moving beyond the first or last line stays on that line. The
// final snap is needed because the same byte column can fall inside a multi-byte character.
std::size_t CodeEditor::vertical_offset(std::size_t offset, std::int64_t delta) const {
    const std::size_t line = line_of(offset);
    const std::size_t column = offset - line_starts[line];
    const auto last = static_cast<std::int64_t>(line_starts.size()) - 1;
    const auto target =
        static_cast<std::size_t>(std::clamp(static_cast<std::int64_t>(line) + delta, std::int64_t{0}, last));
    const std::size_t s = line_starts[target];
    const std::size_t r = std::min(s + column, line_end(target));
    return std::max(s, text_offsets::snap_to_boundary(text, r));
}

// Toggles between the first non-blank character and the line start: in "  foo", offset 5 goes to
// 2, 2 goes to 0, and 0 goes back to 2.
std::size_t CodeEditor::home_offset(std::size_t offset) const {
    const std::size_t line = line_of(offset);
    const std::size_t s = line_starts[line], e = line_end(line);
    std::size_t h = s;
    while (h < e) {
        const auto d = code_editor::utf8::decode(text, h);
        if (!code_editor::utf8::is_white_space(d.code_point)) break;
        h += d.length;
    }
    h = std::min(h, e);
    return offset == h ? s : h;
}

void CodeEditor::move_to(std::size_t offset, Cx& cx) {
    selected_range = {offset, offset};
    selection_reversed = false;
    scroll_to_cursor = true;
    dismiss_completion();
    cx.notify();
}

// Moves one end and keeps the other as anchor; selection_reversed says that the moving end is the
// start. From {5, 8}, going to 2 gives {5, 2}, which is swapped to {2, 5} and marked reversed, so
// 5 remains the anchor.
void CodeEditor::select_to(std::size_t offset, Cx& cx) {
    if (selection_reversed)
        selected_range.start = offset;
    else
        selected_range.end = offset;
    if (selected_range.end < selected_range.start) {
        std::swap(selected_range.start, selected_range.end);
        selection_reversed = !selection_reversed;
    }
    scroll_to_cursor = true;
    cx.notify();
}

}  // namespace zelvo::torvel
