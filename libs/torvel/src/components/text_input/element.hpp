#pragma once
// The custom element that lays out, shapes and paints the field's line, and the text-input handler it
// registers while the field has focus.

#include <memory>
#include <optional>
#include <vector>

#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/input_method.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {

// What prepaint hands to paint within one frame.
struct TextInputPrepaint {
    std::vector<ui::Quad> selection_quads;
    std::shared_ptr<const ui::ShapedLine> shaped_line;
    std::optional<ui::Quad> cursor_quad;
};

class TextInputElement final : public ui::CustomElement<char, TextInputPrepaint> {
public:
    explicit TextInputElement(ui::Entity<TextInput> view) : view_(std::move(view)) {}
    char request_layout(ui::Style& style, ui::Window& window) override;
    TextInputPrepaint prepaint(const ui::Bounds& bounds, char& layout, ui::Window& window) override;
    void paint(const ui::Bounds& bounds, char& layout, TextInputPrepaint& prepaint, ui::Window& window) override;

private:
    ui::Entity<TextInput> view_;
};

// Answers the platform's requests for one painted frame of the field, with the element's bounds of that paint.
std::unique_ptr<ui::InputHandler> make_text_input_handler(ui::Entity<TextInput> view, ui::Bounds element_bounds);

}  // namespace zelvo::torvel
