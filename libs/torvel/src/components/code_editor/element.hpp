#pragma once
// The custom element that draws the editor's body: a line-number gutter, the visible lines in syntax colours,
// the error-line and current-line highlights, the selection and the caret. It keeps nothing between frames and
// stores the painted lines and metrics back into the editor for hit-testing and the input method.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel::code_editor {

// Lines shaped beyond the viewport's edges, and the cap while the viewport has no height.
inline constexpr std::size_t unsized_line_cap = 120;

struct FrameLayout {
    struct Line {
        std::uint64_t index;
        std::shared_ptr<const ui::ShapedLine> text;
        std::shared_ptr<const ui::ShapedLine> number;
    };
    struct Rect {
        ui::Bounds bounds;
        ui::Hsla colour;
    };
    std::vector<Line> lines;
    std::vector<Rect> rects;
    ui::Point cursor_origin;
    std::optional<Rect> cursor;
    float gutter_width = 0;
    float line_height = 0;
    bool focused = false;
};

// The gutter holds at least two digits: digits × 0.62 × font size + 20 px.
float gutter_width(std::size_t line_count, float font_size);

class CodeEditorElement final : public ui::CustomElement<char, FrameLayout> {
public:
    explicit CodeEditorElement(ui::Entity<CodeEditor> editor) : editor_(std::move(editor)) {}
    char request_layout(ui::Style& style, ui::Window& window) override;
    FrameLayout prepaint(const ui::Bounds& bounds, char&, ui::Window& window) override;
    void paint(const ui::Bounds& bounds, char&, FrameLayout& frame, ui::Window& window) override;

private:
    ui::Entity<CodeEditor> editor_;
};

}  // namespace zelvo::torvel::code_editor
