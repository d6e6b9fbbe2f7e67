#pragma once
// Torvel's single-line text field: a view that keeps its text, selection and input-method composition on
// character boundaries, filters what is typed or pasted (hexadecimal digits, printable ASCII, a length limit),
// can mask its text, and tells its owner about edits and Enter. Its keyboard commands are the `input::`
// actions bound in the "TextInput" key context; its render draws the field and answers the platform's
// text-input interface while it has focus.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/text_offsets.hpp"
#include "zelvo/ui/action.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/focus.hpp"
#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/input_method.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

namespace input {

#define ZELVO_TORVEL_INPUT_ACTION(Name)                                  \
    struct Name : ui::SimpleAction<Name> {                               \
        static constexpr std::string_view action_name = "input::" #Name; \
    }
ZELVO_TORVEL_INPUT_ACTION(Backspace);
ZELVO_TORVEL_INPUT_ACTION(Delete);
ZELVO_TORVEL_INPUT_ACTION(MoveLeft);
ZELVO_TORVEL_INPUT_ACTION(MoveRight);
ZELVO_TORVEL_INPUT_ACTION(SelectLeft);
ZELVO_TORVEL_INPUT_ACTION(SelectRight);
ZELVO_TORVEL_INPUT_ACTION(SelectAll);
ZELVO_TORVEL_INPUT_ACTION(MoveHome);
ZELVO_TORVEL_INPUT_ACTION(MoveEnd);
ZELVO_TORVEL_INPUT_ACTION(Copy);
ZELVO_TORVEL_INPUT_ACTION(Cut);
ZELVO_TORVEL_INPUT_ACTION(Paste);
ZELVO_TORVEL_INPUT_ACTION(Submit);
#undef ZELVO_TORVEL_INPUT_ACTION

// Registers the thirteen actions under their names (building one from its name ignores the argument).
void register_actions(ui::ActionRegistry& registry);

}  // namespace input

inline constexpr std::string_view text_input_key_context = "TextInput";

namespace input {
// The keys of the "TextInput" context, in binding order.
extern const std::array<ui::KeymapRow, 13> key_bindings;
}  // namespace input

enum class TextInputEvent : std::uint8_t { Submit = 0, Changed = 1 };

class TextInput {
public:
    using ByteRange = text_offsets::ByteRange;
    using Cx = ui::Context<TextInput>;

    // A field with the placeholder and no options; it asks for its own focus handle.
    static TextInput make(ui::App& app, SharedString placeholder);
    TextInput with_max_chars(std::uint64_t count) &&;
    TextInput with_hex_only() &&;
    TextInput with_printable_ascii_only() &&;
    // One "*" per byte is drawn: meant for printable-ASCII fields, where a byte is a character.
    TextInput with_masked() &&;

    // Binds the keys of the "TextInput" context (and registers the actions): once, at start.
    static void bind_keys(ui::App& app);

    // The field's container for this frame: key context, focus, action and mouse listeners, look, and the
    // element that draws the line.
    static ui::Element render(const ui::Entity<TextInput>& view, ui::Window& window, ui::App& app);

    // For owners.
    const SharedString& text() const { return text_; }
    void set_text(std::string_view text, Cx& cx);
    void clear(Cx& cx);
    void set_masked(bool masked, Cx& cx);

    // State.
    const SharedString& placeholder() const { return placeholder_; }
    ByteRange selection() const { return selection_; }
    bool cursor_at_start() const { return cursor_at_start_; }
    std::optional<ByteRange> composition() const { return composition_; }
    std::optional<std::uint64_t> max_chars() const { return max_chars_; }
    bool hex_only() const { return hex_only_; }
    bool printable_ascii_only() const { return printable_ascii_only_; }
    bool masked() const { return masked_; }
    const ui::FocusHandle& focus_handle() const { return focus_handle_; }
    bool drag_selecting() const { return drag_selecting_; }
    const std::shared_ptr<const ui::ShapedLine>& laid_out_line() const { return laid_out_line_; }
    std::optional<ui::Bounds> laid_out_bounds() const { return laid_out_bounds_; }

    // Selection and editing; offsets must be boundaries of the current text.
    std::size_t cursor() const { return cursor_at_start_ ? selection_.start : selection_.end; }
    void collapse_to(std::size_t offset, Cx& cx);
    void extend_selection_to(std::size_t offset, Cx& cx);
    // The boundary under a window position on the last painted line (clamped to the current text).
    std::size_t offset_at_position(ui::Point position) const;
    // What of `inserted` may go between `before` and `after` under the filters and the length limit.
    std::string filter_insert(std::string_view before, std::string_view after, std::string_view inserted) const;
    void replace_range(std::optional<ui::Utf16Range> range, std::string_view new_text, Cx& cx);
    void replace_and_mark_range(std::optional<ui::Utf16Range> range, std::string_view new_text,
                                std::optional<ui::Utf16Range> selected, Cx& cx);

    // Action handlers.
    void backspace(Cx& cx);
    void delete_forward(Cx& cx);
    void move_left(Cx& cx);
    void move_right(Cx& cx);
    void select_left(Cx& cx);
    void select_right(Cx& cx);
    void select_all(Cx& cx);
    void move_home(Cx& cx);
    void move_end(Cx& cx);
    void copy(Cx& cx);
    void cut(Cx& cx);
    void paste(Cx& cx);
    void submit(Cx& cx);

    // Mouse selection: a primary press in the field, a move over it, a primary release anywhere.
    void mouse_press(ui::Point position, bool shift, ui::Window& window, Cx& cx);
    void mouse_drag(ui::Point position, Cx& cx);
    void mouse_release() { drag_selecting_ = false; }

    // Platform text-input answers (UTF-16 at the interface).
    std::string text_for_utf16_range(ui::Utf16Range range, std::optional<ui::Utf16Range>& adjusted) const;
    ui::SelectedRange selected_utf16_range() const;
    std::optional<ui::Utf16Range> marked_utf16_range() const;
    void unmark() { composition_.reset(); }
    // Relative to the last painted line's origin, which the caller moves to its element's origin.
    std::optional<ui::Bounds> bounds_for_utf16_range(ui::Utf16Range range, float line_height) const;
    std::optional<std::size_t> utf16_index_for_point(ui::Point point) const;

    // Written by the element's paint.
    void set_laid_out(std::shared_ptr<const ui::ShapedLine> line, ui::Bounds bounds) {
        laid_out_line_ = std::move(line);
        laid_out_bounds_ = bounds;
    }

private:
    explicit TextInput(SharedString placeholder) : placeholder_(std::move(placeholder)) {}
    // The range a replacement without a UTF-16 range acts on: the composition, else the selection.
    ByteRange target_range(std::optional<ui::Utf16Range> range) const;
    // Builds the new text around the range; returns the inserted bytes' length.
    std::size_t splice(ByteRange range, std::string_view new_text);
    // The offset a laid-out line reported, made valid for the current text.
    std::size_t snap(std::size_t offset) const { return text_offsets::snap_to_boundary(text_, offset); }
    bool selection_empty() const { return selection_.start >= selection_.end; }

    SharedString text_;
    SharedString placeholder_;
    ByteRange selection_;
    bool cursor_at_start_ = false;
    std::optional<ByteRange> composition_;
    std::optional<std::uint64_t> max_chars_;
    bool hex_only_ = false;
    bool printable_ascii_only_ = false;
    bool masked_ = false;
    ui::FocusHandle focus_handle_;
    bool drag_selecting_ = false;
    std::shared_ptr<const ui::ShapedLine> laid_out_line_;
    std::optional<ui::Bounds> laid_out_bounds_;
};

}  // namespace zelvo::torvel
