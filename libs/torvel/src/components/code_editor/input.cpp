// The platform's text-input requests answered by the code editor, converted between UTF-16 units and bytes.

#include "input.hpp"

namespace zelvo::torvel::code_editor {

// Units differ from bytes outside ASCII: after "é" the byte offset is 2 but the UTF-16 offset is
// 1. The direction travels as a separate flag beside the range.
std::optional<ui::SelectedRange> EditorInputHandler::selected_text_range(bool, ui::Window&, ui::App&) {
    const CodeEditor& e = editor_.read();
    return ui::SelectedRange{text_offsets::range_to_utf16(e.text, e.selected_range), e.selection_reversed};
}

// An empty result tells the platform that no composition is in progress.
std::optional<ui::Utf16Range> EditorInputHandler::marked_text_range(ui::Window&, ui::App&) {
    const CodeEditor& e = editor_.read();
    if (!e.marked_range) return std::nullopt;
    return text_offsets::range_to_utf16(e.text, *e.marked_range);
}

// The editor reports the range it really used along with the text, and that goes back through
// adjusted because it can differ from the one asked for.
std::optional<std::string> EditorInputHandler::text_for_range(ui::Utf16Range range,
                                                              std::optional<ui::Utf16Range>& adjusted, ui::Window&,
                                                              ui::App&) {
    auto [text, used] = editor_.read().text_for_utf16_range(range);
    adjusted = used;
    return text;
}

// The range stays in UTF-16 units here, and a missing one is passed on as it is, so the editor
// does both the conversion and the choice of what to replace.
void EditorInputHandler::replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window&,
                                               ui::App& app) {
    editor_.update(app, [&](CodeEditor& e, CodeEditor::Cx& cx) { e.replace_text(range, text, cx); });
}

void EditorInputHandler::replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                                        std::optional<ui::Utf16Range> new_selected_range, ui::Window&,
                                                        ui::App& app) {
    editor_.update(
        app, [&](CodeEditor& e, CodeEditor::Cx& cx) { e.replace_and_mark_text(range, text, new_selected_range, cx); });
}

// Only the mark is dropped. The composed text stays in the buffer.
void EditorInputHandler::unmark_text(ui::Window&, ui::App& app) {
    editor_.update(app, [](CodeEditor& e, CodeEditor::Cx&) { e.marked_range.reset(); });
}

// The origin is the one given at construction, when the element was painted, so the answer belongs
// to that frame.
std::optional<ui::Bounds> EditorInputHandler::bounds_for_range(ui::Utf16Range range, ui::Window&, ui::App&) {
    return editor_.read().bounds_for_utf16_range(range, element_bounds_.origin);
}

// The hit test yields a byte offset, which is converted before it leaves the editor.
std::optional<std::size_t> EditorInputHandler::character_index_for_point(ui::Point point, ui::Window&, ui::App&) {
    const CodeEditor& e = editor_.read();
    return text_offsets::offset_to_utf16(e.text, e.offset_for_point(point));
}

}  // namespace zelvo::torvel::code_editor
