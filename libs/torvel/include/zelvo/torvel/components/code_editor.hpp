#pragma once
// The multi-line Lua editor of the script workspace: a view holding the script text with its syntax spans and
// line table, the selection and the input-method composition, a bounded undo and redo history, completion and
// hover documentation, and the geometry its text element stored at the last paint for hit-testing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/scripting/highlight.hpp"
#include "zelvo/torvel/components/text_offsets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/action.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/input_method.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

using HighlightSpan = scripting::lua::HighlightSpan;

// A byte range of the script, start <= end, both on character boundaries.
using ByteRange = text_offsets::ByteRange;

// One completion entry; copies share the four strings.
struct CompletionItem {
    SharedString label;
    SharedString detail;
    SharedString documentation;
    SharedString insert_text;
    friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// The open completion popup: 1 to 8 items, the bytes accepting replaces (word start to caret when computed)
// and the highlighted row.
struct CompletionState {
    std::vector<CompletionItem> items;
    ByteRange range;
    std::size_t selected = 0;
};

// The documentation card of a scripting function under the pointer; `offset` is relative to the text block.
struct HoverDoc {
    ui::Point offset;
    CompletionItem item;
};

// One undo or redo entry: a full copy of the buffer with its selection.
struct EditSnapshot {
    std::string text;
    ByteRange selected_range;
    bool selection_reversed = false;
    friend bool operator==(const EditSnapshot&, const EditSnapshot&) = default;
};

enum class CodeEditorEvent : std::uint8_t { Changed = 0, Save = 1, SaveAs = 2, Run = 3 };

class CodeEditor {
public:
    using Cx = ui::Context<CodeEditor>;
    static constexpr std::size_t history_limit = 256;
    static constexpr std::string_view key_context = "CodeEditor";
    static constexpr std::string_view placeholder_text = "-- write Lua here";

    explicit CodeEditor(std::string_view initial_text);
    static ui::Entity<CodeEditor> make(ui::App& app, std::string_view initial_text);

    // The model (fields as the text element, the input handler and the render read and write them).
    std::optional<ByteRange> marked_range;
    std::optional<std::uint64_t> error_line;  // 1-based
    std::string text;
    std::vector<HighlightSpan> spans;
    std::vector<std::size_t> line_starts;
    std::vector<CompletionItem> api_items;
    std::deque<EditSnapshot> undo_stack;
    std::deque<EditSnapshot> redo_stack;
    std::optional<CompletionState> completion;
    std::map<std::uint64_t, std::shared_ptr<const ui::ShapedLine>> line_layouts;
    // Paint metrics: the caret's top-left corner relative to the text element, the line height, and where line
    // text begins (right of the line-number gutter).
    ui::Point cursor_origin;
    float line_height = 0;
    float text_left = 0;
    std::optional<ui::Bounds> text_bounds;
    ui::FocusHandle focus_handle;
    SharedString placeholder;
    std::optional<HoverDoc> hover;
    ui::ScrollHandle scroll_handle;
    ByteRange selected_range;
    bool selection_reversed = false;
    bool is_selecting = false;
    bool scroll_to_cursor = false;

    // Whole-text operations of the owner.
    void replace_all(std::string new_text, Cx& cx);
    // One edit over the whole text, so that undo brings back what the editor held before.
    void replace_all_as_edit(std::string_view new_text, Cx& cx);
    void insert_text(std::string_view inserted, ui::Window& window, Cx& cx);
    void clear_history();
    void reindex();
    void set_api_items(std::vector<CompletionItem> items) { api_items = std::move(items); }
    // Redraws only when the line changes.
    void set_error_line(std::optional<std::uint64_t> line, Cx& cx);

    // Edit primitives.
    void replace_range_with_history(ByteRange range, std::string_view new_text);
    static void push_snapshot(std::deque<EditSnapshot>& stack, EditSnapshot snapshot);
    void step_history(std::deque<EditSnapshot>& from, std::deque<EditSnapshot>& to, Cx& cx);
    EditSnapshot snapshot() const { return {text, selected_range, selection_reversed}; }
    // The central edit: typing, pasting, deleting and the platform's replacements.
    void replace_text(std::optional<ui::Utf16Range> range, std::string_view new_text, Cx& cx);
    // The platform's composition update; `selection` is in UTF-16 units of `new_text`.
    void replace_and_mark_text(std::optional<ui::Utf16Range> range, std::string_view new_text,
                               std::optional<ui::Utf16Range> selection, Cx& cx);
    void undo(Cx& cx);
    void redo(Cx& cx);

    // Completion.
    void refresh_completion();
    bool accept_completion(Cx& cx);
    bool dismiss_completion();

    // Input-method queries.
    std::pair<std::string, ui::Utf16Range> text_for_utf16_range(ui::Utf16Range range) const;
    std::optional<ui::Bounds> bounds_for_utf16_range(ui::Utf16Range range, ui::Point element_origin) const;
    std::size_t offset_for_point(ui::Point point) const;

    // Lines and caret.
    std::size_t caret() const { return selection_reversed ? selected_range.start : selected_range.end; }
    std::size_t line_count() const { return line_starts.size(); }
    std::size_t line_of(std::size_t offset) const;
    std::size_t line_start(std::size_t line) const { return line_starts[line]; }
    std::size_t line_end(std::size_t line) const;
    std::size_t line_end_of(std::size_t offset) const { return line_end(line_of(offset)); }
    std::size_t vertical_offset(std::size_t offset, std::int64_t delta) const;
    std::size_t home_offset(std::size_t offset) const;
    void move_to(std::size_t offset, Cx& cx);
    void select_to(std::size_t offset, Cx& cx);

    // The actions.
    void backspace(Cx& cx);
    void delete_forward(Cx& cx);
    void move_left(Cx& cx);
    void move_right(Cx& cx);
    void move_up(Cx& cx);
    void move_down(Cx& cx);
    void move_home(Cx& cx);
    void move_end(Cx& cx);
    void select_left(Cx& cx);
    void select_right(Cx& cx);
    void select_up(Cx& cx);
    void select_down(Cx& cx);
    void select_home(Cx& cx);
    void select_end(Cx& cx);
    void select_all(Cx& cx);
    void newline(Cx& cx);
    void indent(Cx& cx);
    void copy(Cx& cx) const;
    void cut(Cx& cx);
    void paste(Cx& cx);
    void save(Cx& cx) const;
    void save_as(Cx& cx) const;
    void run(Cx& cx) const;
    void dismiss(Cx& cx);

    // Pointer.
    void on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, Cx& cx);
    void on_mouse_up() { is_selecting = false; }
    void on_pointer_move(ui::Point position, Cx& cx);

    // Registers the editor's actions and binds its table of the "CodeEditor" context.
    static void bind_keys(ui::App& app);
    // The view's element tree.
    static ui::Element render(const ui::Entity<CodeEditor>& editor, ui::Window& window, ui::App& app);

private:
    void emit_changed(Cx& cx);
    void collapse_after_edit(std::size_t at);
};

namespace code_editor {

#define ZELVO_CODE_EDITOR_ACTION(Name)                                         \
    struct Name : ui::SimpleAction<Name> {                                     \
        static constexpr std::string_view action_name = "code_editor::" #Name; \
    };
ZELVO_CODE_EDITOR_ACTION(Backspace)
ZELVO_CODE_EDITOR_ACTION(Delete)
ZELVO_CODE_EDITOR_ACTION(MoveLeft)
ZELVO_CODE_EDITOR_ACTION(MoveRight)
ZELVO_CODE_EDITOR_ACTION(MoveUp)
ZELVO_CODE_EDITOR_ACTION(MoveDown)
ZELVO_CODE_EDITOR_ACTION(MoveHome)
ZELVO_CODE_EDITOR_ACTION(MoveEnd)
ZELVO_CODE_EDITOR_ACTION(SelectLeft)
ZELVO_CODE_EDITOR_ACTION(SelectRight)
ZELVO_CODE_EDITOR_ACTION(SelectUp)
ZELVO_CODE_EDITOR_ACTION(SelectDown)
ZELVO_CODE_EDITOR_ACTION(SelectHome)
ZELVO_CODE_EDITOR_ACTION(SelectEnd)
ZELVO_CODE_EDITOR_ACTION(SelectAll)
ZELVO_CODE_EDITOR_ACTION(Newline)
ZELVO_CODE_EDITOR_ACTION(Indent)
ZELVO_CODE_EDITOR_ACTION(Copy)
ZELVO_CODE_EDITOR_ACTION(Cut)
ZELVO_CODE_EDITOR_ACTION(Paste)
ZELVO_CODE_EDITOR_ACTION(Undo)
ZELVO_CODE_EDITOR_ACTION(Redo)
ZELVO_CODE_EDITOR_ACTION(Save)
ZELVO_CODE_EDITOR_ACTION(SaveAs)
ZELVO_CODE_EDITOR_ACTION(Run)
ZELVO_CODE_EDITOR_ACTION(Dismiss)
#undef ZELVO_CODE_EDITOR_ACTION

// The keystroke table of the "CodeEditor" context, in registration order.
extern const std::array<ui::KeymapRow, 27> key_bindings;
// The twenty-six action names.
extern const std::array<std::string_view, 26> action_names;

// The floating card of the completion popup and the hover documentation, at (x, y) inside the editor.
ui::Element popup_card(const Theme& theme, float x, float y);
ui::Element completion_row(const CompletionItem& item, std::size_t index, std::size_t selected, const Theme& theme);
// Where a popup of height `popup_height` goes for an anchor in text coordinates (the caret's or the pointer's).
ui::Point popup_position(ui::Point anchor, float popup_height, float line_height, const ui::ScrollState& scroll);

}  // namespace code_editor
}  // namespace zelvo::torvel
