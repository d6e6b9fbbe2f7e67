/*
 * Adapts a code editor entity to the platform's input method. Queries read the entity and turn its
 * byte offsets into UTF-16 ranges, while edits go through an entity update and hand the UTF-16
 * ranges to the editor unconverted. The handler keeps no text or selection of its own, so each
 * call sees the editor's current state. The text element creates one in its paint step while the
 * editor has focus.
 */
#pragma once
// The editor's side of the platform's text-input interface: every position crossing it counts UTF-16 code
// units, the editor's own are UTF-8 byte offsets.

#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/ui/input_method.hpp"

namespace zelvo::torvel::code_editor {

class EditorInputHandler final : public ui::InputHandler {
public:
    EditorInputHandler(ui::Entity<CodeEditor> editor, ui::Bounds element_bounds)
        : editor_(std::move(editor)), element_bounds_(element_bounds) {}

    std::optional<ui::SelectedRange> selected_text_range(bool ignore_disabled_input, ui::Window&, ui::App&) override;
    std::optional<ui::Utf16Range> marked_text_range(ui::Window&, ui::App&) override;
    std::optional<std::string> text_for_range(ui::Utf16Range range, std::optional<ui::Utf16Range>& adjusted,
                                              ui::Window&, ui::App&) override;
    void replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window&,
                               ui::App& app) override;
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                        std::optional<ui::Utf16Range> new_selected_range, ui::Window&,
                                        ui::App& app) override;
    void unmark_text(ui::Window&, ui::App& app) override;
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range range, ui::Window&, ui::App&) override;
    std::optional<std::size_t> character_index_for_point(ui::Point point, ui::Window&, ui::App&) override;

private:
    ui::Entity<CodeEditor> editor_;
    // Copied at construction and not updated later, so a handler kept across a move or scroll of
    // the element would place ranges by the old origin.
    ui::Bounds element_bounds_;
};

}  // namespace zelvo::torvel::code_editor
