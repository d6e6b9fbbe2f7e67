// The text field's model: every edit goes through one splice that applies the filters and the length limit,
// moves the caret after the inserted text and ends any composition; the actions, the mouse selection and the
// key bindings act through it.

#include "zelvo/torvel/components/text_input.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zelvo::torvel {

using namespace ui;

namespace input {

// Holds one line of UTF-8 text with a selection and an optional composition, both as byte ranges
// into it. Key actions, paste and the platform's input method pick a target range and pass it to
// replace_range or replace_and_mark_range, which announce the edit with a Changed event; set_text
// and clear, meant for the owner, only ask for a redraw. The platform counts in UTF-16 units, so
// its ranges are converted on the way in and out. Pointer queries rely on the line and bounds of
// the last paint and have plain fallbacks until there is one.
void register_actions(ActionRegistry& registry) {
    registry.register_action<Backspace>();
    registry.register_action<Delete>();
    registry.register_action<MoveLeft>();
    registry.register_action<MoveRight>();
    registry.register_action<SelectLeft>();
    registry.register_action<SelectRight>();
    registry.register_action<SelectAll>();
    registry.register_action<MoveHome>();
    registry.register_action<MoveEnd>();
    registry.register_action<Copy>();
    registry.register_action<Cut>();
    registry.register_action<Paste>();
    registry.register_action<Submit>();
}

}  // namespace input

namespace {

// Takes both letter cases; the text keeps the case it was typed in.
bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of the well-formed character at i, or 0 when the bytes there do not form one.
std::size_t well_formed_length(std::string_view s, std::size_t i) {
    // Plain char may be signed, in which case lead bytes would compare as negative numbers.
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length. 0xC0 and 0xC1 could only start overlong forms, and bytes
    // above 0xF4 would lie beyond the last code point, so they give 0, as does a continuation byte
    // on its own.
    std::size_t len = c < 0x80                 ? 1
                      : c >= 0xC2 && c <= 0xDF ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
    // The input ends before the character does.
    if (len == 0 || i + len > s.size()) return 0;
    // Each following byte must have the form 10xxxxxx. For C3 A9 the lead gives 2 and A9 & C0 is
    // 80, so the result is 2.
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return len;
}

// Three bytes long, so the one-byte tests of the ASCII and hex filters drop it; elsewhere it uses
// up one character of the limit.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

TextInput TextInput::make(App&, SharedString placeholder) { return TextInput(std::move(placeholder)); }

// Counted in characters, not bytes, and applied when text is inserted.
TextInput TextInput::with_max_chars(std::uint64_t count) && {
    max_chars_ = count;
    return std::move(*this);
}
TextInput TextInput::with_hex_only() && {
    hex_only_ = true;
    return std::move(*this);
}
TextInput TextInput::with_printable_ascii_only() && {
    printable_ascii_only_ = true;
    return std::move(*this);
}
TextInput TextInput::with_masked() && {
    masked_ = true;
    return std::move(*this);
}

namespace input {
// The context limits these keys to elements that carry it, which the field's root element does.
// The array size is part of the type, so it has to grow with a new row, and a new action also
// needs registering in register_actions.
const std::array<KeymapRow, 13> key_bindings = {{
    {"backspace", Backspace::action_name, text_input_key_context},
    {"delete", Delete::action_name, text_input_key_context},
    {"left", MoveLeft::action_name, text_input_key_context},
    {"right", MoveRight::action_name, text_input_key_context},
    {"shift-left", SelectLeft::action_name, text_input_key_context},
    {"shift-right", SelectRight::action_name, text_input_key_context},
    {"cmd-a", SelectAll::action_name, text_input_key_context},
    {"cmd-c", Copy::action_name, text_input_key_context},
    {"cmd-x", Cut::action_name, text_input_key_context},
    {"cmd-v", Paste::action_name, text_input_key_context},
    {"home", MoveHome::action_name, text_input_key_context},
    {"end", MoveEnd::action_name, text_input_key_context},
    {"enter", Submit::action_name, text_input_key_context},
}};
}  // namespace input

// Registers the actions first, then binds the keys that refer to them by name.
void TextInput::bind_keys(App& app) {
    input::register_actions(app.actions());
    app.bind_keymap(input::key_bindings, "text input");
}

// --- owners ---------------------------------------------------------------------------------------------

void TextInput::set_text(std::string_view text, Cx& cx) {
    // With nothing before or after it, the new text has the whole limit to itself and passes the
    // same filters as typed text.
    std::string inserted = filter_insert({}, {}, text);
    const std::size_t len = inserted.size();
    text_ = SharedString(std::move(inserted));
    // The caret goes to the end of what the filters let through, which may be shorter than the
    // text passed in.
    selection_ = {len, len};
    composition_.reset();
    cx.notify();
}

void TextInput::clear(Cx& cx) {
    text_ = SharedString();
    selection_ = {};
    cursor_at_start_ = false;
    composition_.reset();
    cx.notify();
}

// Only the display changes. The text and selection stay valid because the mask has one star for
// each byte.
void TextInput::set_masked(bool masked, Cx& cx) {
    masked_ = masked;
    cx.notify();
}

// --- selection ------------------------------------------------------------------------------------------

void TextInput::collapse_to(std::size_t offset, Cx& cx) {
    // An offset inside a multi-byte character would split it at the next edit.
    text_offsets::require_boundary(text_, offset);
    selection_ = {offset, offset};
    cx.notify();
}

// Moves the caret's end of the selection and leaves the other end fixed. With 2 to 5 selected and
// the caret at 5, extending to 1 gives start 2 and end 1; the swap makes that 1 to 2 and the flag
// now puts the caret at the start. The start thus never ends up beyond the end, which splice
// needs.
void TextInput::extend_selection_to(std::size_t offset, Cx& cx) {
    text_offsets::require_boundary(text_, offset);
    (cursor_at_start_ ? selection_.start : selection_.end) = offset;
    if (selection_.end < selection_.start) {
        std::swap(selection_.start, selection_.end);
        cursor_at_start_ = !cursor_at_start_;
    }
    cx.notify();
}

// Above the line means the start of the text and below it the end, so a drag that leaves the box
// vertically selects to that side. Without a painted line the answer is 0.
std::size_t TextInput::offset_at_position(Point p) const {
    if (text_.empty() || !laid_out_bounds_ || !laid_out_line_) return 0;
    const Bounds& b = *laid_out_bounds_;
    if (p.y < b.top()) return 0;
    if (p.y > b.top() + b.size.height) return text_.size();
    // The pointer is made relative to the line's origin. A miss also carries an offset, and it is
    // used in the same way.
    auto hit = laid_out_line_->index_for_position({p.x - b.left(), p.y - b.top()}, b.size.height);
    // The line is the one last painted, possibly of an older text or of the mask's stars.
    return snap(hit ? *hit : hit.error());
}

// --- editing --------------------------------------------------------------------------------------------

std::string TextInput::filter_insert(std::string_view before, std::string_view after, std::string_view inserted) const {
    // Without a limit, the budget is too large to run out.
    std::uint64_t budget = UINT64_MAX;
    if (max_chars_) {
        // Only the text that stays counts, so replacing a selection frees its room. With a limit
        // of 8, 3 characters before and 2 after, 3 may be inserted, and "abcdef" is cut to "abc".
        const std::uint64_t kept = text_offsets::char_count(before) + text_offsets::char_count(after);
        if (kept >= *max_chars_) return {};
        budget = *max_chars_ - kept;
    }
    std::string out;
    out.reserve(inserted.size());
    for (std::size_t i = 0; i < inserted.size() && budget > 0;) {
        const std::size_t len = well_formed_length(inserted, i);
        // A byte that starts no character stands for one replacement character, so the text stays UTF-8 and
        // every offset into it keeps landing on a boundary.
        const std::string_view ch = len ? inserted.substr(i, len) : replacement_character;
        // After a bad byte the scan moves on by one, so a good character right behind it is still
        // found.
        i += len ? len : 1;
        const auto lead = static_cast<unsigned char>(ch[0]);
        // Rejected characters are skipped before the budget is charged, so they do not use up the
        // limit.
        if (printable_ascii_only_ && (ch.size() != 1 || lead < 0x20 || lead == 0x7F)) continue;
        if (hex_only_ && (ch.size() != 1 || !is_hex_digit(lead))) continue;
        out.append(ch);
        --budget;
    }
    return out;
}

// An explicit range wins, then the composition, then the selection. Text that arrives without a
// range during a composition therefore replaces the composed text.
TextInput::ByteRange TextInput::target_range(std::optional<Utf16Range> range) const {
    if (range) return text_offsets::range_from_utf16(text_, *range);
    if (composition_) return *composition_;
    return selection_;
}

// Returns the number of bytes actually inserted, which may be fewer than given; callers must place
// the caret by it. The range has to be ordered and within the text.
std::size_t TextInput::splice(ByteRange range, std::string_view new_text) {
    const std::string_view all = text_;
    const std::string_view before = all.substr(0, range.start), after = all.substr(range.end);
    const std::string inserted = filter_insert(before, after, new_text);
    // The new text is built completely before it is assigned, because before and after are views
    // into the old one.
    std::string next;
    next.reserve(before.size() + inserted.size() + after.size());
    next.append(before).append(inserted).append(after);
    text_ = SharedString(std::move(next));
    return inserted.size();
}

void TextInput::replace_range(std::optional<Utf16Range> range, std::string_view new_text, Cx& cx) {
    // A reversed range from the platform names no text: the edit is refused.
    if (range && range->end < range->start) return;
    // Resolved before the splice, while the offsets still refer to the old text.
    const ByteRange r = target_range(range);
    const std::size_t p = r.start + splice(r, new_text);
    selection_ = {p, p};
    composition_.reset();
    // Sent for each edit that is not refused, even if the filters let nothing through.
    cx.emit_event(TextInputEvent::Changed);
    cx.notify();
}

// Inserts text that the input method is still composing and marks it as the composition, so that
// the next call without a range replaces it. With "ab", the caret at 2, "xyz" inserted and units 1
// to 2 selected, the composition is 2 to 5 and the selection 3 to 4.
void TextInput::replace_and_mark_range(std::optional<Utf16Range> range, std::string_view new_text,
                                       std::optional<Utf16Range> selected, Cx& cx) {
    if (range && range->end < range->start) return;
    const ByteRange r = target_range(range);
    const std::size_t len = splice(r, new_text);
    // An empty insertion, or one filtered away entirely, ends the composition instead of leaving
    // an empty one.
    if (len > 0) {
        composition_ = ByteRange{r.start, r.start + len};
    } else {
        composition_.reset();
    }
    if (selected) {
        // The selection is counted within the inserted text only, then placed where that text starts.
        const std::string_view inserted = std::string_view(text_).substr(r.start, len);
        ByteRange s = text_offsets::range_from_utf16(
            inserted, {std::min(selected->start, selected->end), std::max(selected->start, selected->end)});
        selection_ = {r.start + s.start, r.start + s.end};
    } else {
        selection_ = {r.start + len, r.start + len};
    }
    cx.emit_event(TextInputEvent::Changed);
    cx.notify();
}

// --- actions --------------------------------------------------------------------------------------------

void TextInput::backspace(Cx& cx) {
    // With nothing selected, the character before the caret is selected first, so both cases end
    // in the same deletion.
    if (selection_empty()) extend_selection_to(text_offsets::previous_boundary(text_, cursor()), cx);
    replace_range(std::nullopt, "", cx);
}

void TextInput::delete_forward(Cx& cx) {
    if (selection_empty()) extend_selection_to(text_offsets::next_boundary(text_, cursor()), cx);
    replace_range(std::nullopt, "", cx);
}

void TextInput::move_left(Cx& cx) {
    // With a selection, the first press only drops it and leaves the caret at its left end.
    collapse_to(selection_empty() ? text_offsets::previous_boundary(text_, cursor()) : selection_.start, cx);
}

void TextInput::move_right(Cx& cx) {
    collapse_to(selection_empty() ? text_offsets::next_boundary(text_, selection_.end) : selection_.end, cx);
}

void TextInput::select_left(Cx& cx) { extend_selection_to(text_offsets::previous_boundary(text_, cursor()), cx); }

void TextInput::select_right(Cx& cx) { extend_selection_to(text_offsets::next_boundary(text_, cursor()), cx); }

void TextInput::select_all(Cx& cx) {
    // Collapsing first puts the fixed end at 0, so the extension covers everything and leaves the
    // caret at the end, whichever end it was on before.
    collapse_to(0, cx);
    extend_selection_to(text_.size(), cx);
}

void TextInput::move_home(Cx& cx) { collapse_to(0, cx); }

void TextInput::move_end(Cx& cx) { collapse_to(text_.size(), cx); }

// A masked field keeps its text off the clipboard: the stars on screen are all that a copy may reveal, and a
// cut that could not copy would only lose the text.
void TextInput::copy(Cx& cx) {
    if (selection_empty() || masked_) return;
    cx.app().write_to_clipboard(ClipboardItem::plain(
        std::string(std::string_view(text_).substr(selection_.start, selection_.end - selection_.start))));
}

void TextInput::cut(Cx& cx) {
    // The check is repeated here because copy returns silently in these cases and the deletion
    // below would still run.
    if (selection_empty() || masked_) return;
    copy(cx);
    replace_range(std::nullopt, "", cx);
}

void TextInput::paste(Cx& cx) {
    auto item = cx.app().read_from_clipboard();
    if (!item) return;
    auto pasted = item->text();
    // The clipboard may hold an item without text; the field is then left as it is.
    if (!pasted) return;
    // One line only: line feeds become spaces; carriage returns stay as they are.
    std::replace(pasted->begin(), pasted->end(), '\n', ' ');
    replace_range(std::nullopt, *pasted, cx);
}

// Only announces the request; the text stays in place for the owner to read or clear.
void TextInput::submit(Cx& cx) { cx.emit_event(TextInputEvent::Submit); }

// --- mouse ----------------------------------------------------------------------------------------------

// The click count is not used: double and triple presses place the caret as a single press does.
void TextInput::mouse_press(Point position, bool shift, Window& window, Cx& cx) {
    window.focus(focus_handle_);
    // Stays set until the release, so that later moves extend the selection.
    drag_selecting_ = true;
    const std::size_t o = offset_at_position(position);
    if (shift) {
        extend_selection_to(o, cx);
    } else {
        collapse_to(o, cx);
    }
}

void TextInput::mouse_drag(Point position, Cx& cx) {
    // Moves without a press that began in this field are ignored.
    if (drag_selecting_) extend_selection_to(offset_at_position(position), cx);
}

// --- platform text input --------------------------------------------------------------------------------

std::string TextInput::text_for_utf16_range(Utf16Range range, std::optional<Utf16Range>& adjusted) const {
    ByteRange r = text_offsets::range_from_utf16(text_, range);
    // A reversed range is treated as empty at its start.
    if (r.end < r.start) r.end = r.start;
    // Tells the caller which range was really used, counted in UTF-16 units.
    adjusted = text_offsets::range_to_utf16(text_, r);
    // While masked the input method sees the stars on screen, not the hidden text.
    if (masked_) return std::string(r.end - r.start, '*');
    return std::string(std::string_view(text_).substr(r.start, r.end - r.start));
}

// The flag tells the platform which end of the range holds the caret.
SelectedRange TextInput::selected_utf16_range() const {
    return {text_offsets::range_to_utf16(text_, selection_), cursor_at_start_};
}

std::optional<Utf16Range> TextInput::marked_utf16_range() const {
    if (!composition_) return std::nullopt;
    return text_offsets::range_to_utf16(text_, *composition_);
}

std::optional<Bounds> TextInput::bounds_for_utf16_range(Utf16Range range, float line_height) const {
    // Before the first paint there is no line to measure.
    if (!laid_out_line_) return std::nullopt;
    return text_layout::range_bounds(*laid_out_line_, text_offsets::range_from_utf16(text_, range), line_height);
}

// Unlike offset_at_position, this gives no answer for a point outside the box or off the line,
// rather than falling back to a nearby offset.
std::optional<std::size_t> TextInput::utf16_index_for_point(Point p) const {
    if (!laid_out_bounds_ || !laid_out_bounds_->contains(p) || !laid_out_line_) return std::nullopt;
    const Bounds& b = *laid_out_bounds_;
    auto hit = laid_out_line_->index_for_position({p.x - b.left(), p.y - b.top()}, b.size.height);
    if (!hit) return std::nullopt;
    return text_offsets::offset_to_utf16(text_, *hit);
}

}  // namespace zelvo::torvel
