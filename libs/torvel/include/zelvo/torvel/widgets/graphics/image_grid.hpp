#pragma once
// What is painted over a grid picture: cell outlines, the magnified detail card and where it pops up, a map's
// viewport wrapped at the map's edges, a rotated viewport's outline and the core's overlay shapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/image.hpp"

namespace zelvo::torvel::widgets::grid {

struct Rect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct RectF {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const RectF&, const RectF&) = default;
};

// The visible area of a rotated or scaled layer: the rectangle mapped through (a b c; d e f).
struct TransformedViewport {
    Rect rect;
    std::optional<std::array<float, 6>> matrix;
};

struct OverlayShape {
    std::vector<Rect> outlines;  // map pixels
    std::vector<Rect> fills;
    SharedString label;
    std::uint64_t kind = 0;  // colour class
    std::optional<Rect> label_anchor;
};

// The item's rows for the inspector area and the cards; none when the index names no item.
using Inspector = std::function<std::optional<ui::Element>(const Theme&, std::size_t)>;

struct ImageGrid {
    std::vector<OverlayShape> overlays;
    const char* empty_text = "";
    std::shared_ptr<const ui::Image> image;  // cell (c, r) at (c × cell_size, r × cell_size)
    std::uint64_t columns = 0, rows = 0, count = 0;
    std::optional<Rect> viewport;
    std::optional<TransformedViewport> transformed_viewport;
    std::uint32_t cell_size = 1;
};

// Colour of an overlay kind; kinds past 3 share the accent.
const ui::Hsla& overlay_colour(const Theme& theme, std::uint64_t kind);

// Up to four pieces of a rectangle on a map that repeats at its edges, in screen pixels at scale `s`.
std::vector<RectF> wrap_rect(Rect rect, std::uint32_t map_w, std::uint32_t map_h, float s);

// An invisible element filling its parent that hands where it was laid out (window coordinates) to `laid_out`
// on every frame.
ui::Element bounds_probe(std::function<void(const ui::Bounds&, ui::Window&)> laid_out);
// One that stores them in `cell`.
ui::Element record_bounds(std::shared_ptr<ui::Bounds> cell);

// The rectangle's four corners through the matrix (when there is one), scaled by `s` from `origin`, stroked.
void paint_transformed_viewport(ui::Window& window, ui::Point origin, const TransformedViewport& viewport, float s,
                                ui::Hsla colour);

// Fills in a near-black tint of each shape's colour, then each shape's outer border (edges shared by touching
// rectangles cancel), last shape first, all wrapped at the map's edges.
void paint_overlays(ui::Window& window, ui::Point origin, const std::vector<OverlayShape>& shapes, const Theme& theme,
                    std::uint32_t map_w, std::uint32_t map_h, float s);

}  // namespace zelvo::torvel::widgets::grid

namespace zelvo::torvel::widgets::image_grid {

// The 1 px box around a cell at pitch `pitch`; none without columns.
std::optional<ui::Element> cell_outline(std::uint64_t columns, float pitch, std::size_t index, ui::Hsla colour);

struct CardInputs {
    std::shared_ptr<const ui::Image> image;
    std::uint64_t columns = 0, rows = 0;
    std::uint32_t cell_size = 1;
    float pitch = 0;
    const grid::Inspector* inspector = nullptr;  // only when the card shows the item's rows
};

// Where the magnified preview reads the picture and how much it is zoomed.
struct PreviewWindow {
    std::uint64_t x0 = 0, y0 = 0, n = 0, zoom = 1;
    std::uint64_t side() const { return n * zoom; }
};
std::optional<PreviewWindow> preview_window(const CardInputs& in, std::size_t index);

std::optional<ui::Element> detail_card(const Theme& theme, const CardInputs& in, std::size_t index);

struct PopupPlace {
    ui::AnchorCorner corner;
    ui::Point point;
};
PopupPlace popup_place(ui::Size window, ui::Point anchor);
ui::Element anchored_popup(ui::Size window, ui::Element card, ui::Point anchor, int priority);

}  // namespace zelvo::torvel::widgets::image_grid
