/*
 * Computes and paints what lies over a zoomed picture: wrapped rectangles, viewport outlines, cell
 * highlights and the detail card beside a point. Rectangles in source pixels are first cut at the
 * map's edges by wrap_pieces, then scaled by s and moved to the origin, and fills and outlines
 * share that split. For the card, preview_window picks the source area and zoom, detail_card
 * builds the content, and anchored_popup places it using popup_place.
 */
#include "zelvo/torvel/widgets/graphics/image_grid.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::widgets {

using namespace ui;

namespace grid {
namespace {

struct Piece {
    std::uint32_t x, y, w, h;
};

// The pieces in source pixels: bands of rows, each split into parts of columns at the map's edges.
std::vector<Piece> wrap_pieces(Rect r, std::uint32_t map_w, std::uint32_t map_h) {
    std::vector<Piece> out;
    // Returns before the modulo in split could divide by zero.
    if (map_w == 0 || map_h == 0) return out;
    // Cuts one axis into one or two spans. Start 250 with length 20 on a size of 256 gives (250,
    // 6) and (0, 14). A length above the size is cut to it, so the spans never overlap.
    auto split = [](std::uint32_t start, std::uint32_t len, std::uint32_t size) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
        const std::uint32_t s0 = start % size, l = std::min(len, size);
        spans.emplace_back(s0, std::min(l, size - s0));
        if (l > size - s0) spans.emplace_back(0, l - (size - s0));
        return spans;
    };
    // Both axes can wrap, so a rectangle yields up to four pieces.
    for (auto [by, bh] : split(r.y, r.h, map_h))
        for (auto [px0, pw] : split(r.x, r.w, map_w)) out.push_back({px0, by, pw, bh});
    return out;
}

}  // namespace

// Kinds of 3 and above share the accent colour.
const Hsla& overlay_colour(const Theme& theme, std::uint64_t kind) {
    switch (std::min<std::uint64_t>(kind, 3)) {
        case 0: return theme.warning;
        case 1: return theme.info;
        case 2: return theme.success;
        default: return theme.accent;
    }
}

std::vector<RectF> wrap_rect(Rect rect, std::uint32_t map_w, std::uint32_t map_h, float s) {
    std::vector<RectF> out;
    for (const Piece& p : wrap_pieces(rect, map_w, map_h))
        out.push_back({float(p.x) * s, float(p.y) * s, float(p.w) * s, float(p.h) * s});
    return out;
}

// An absolute canvas as large as its parent, which reports its bounds without taking space in the
// flow. The returned 0 is placeholder state for the second callback, which paints nothing.
Element bounds_probe(std::function<void(const Bounds&, Window&)> laid_out) {
    return canvas(
               [laid_out = std::move(laid_out)](const Bounds& b, Window& w) {
                   laid_out(b, w);
                   return 0;
               },
               [](const Bounds&, int&, Window&) {})
        .absolute()
        .top(px(0))
        .left(px(0))
        .width(relative(1))
        .height(relative(1));
}

// The cell is shared with the caller and overwritten at each report. It must not be null.
Element record_bounds(std::shared_ptr<Bounds> cell) {
    return bounds_probe([cell = std::move(cell)](const Bounds& b, Window&) { *cell = b; });
}

// Strokes the viewport as one path without wrapping it at the map's edges, so a rotated or sheared
// shape stays in one piece.
void paint_transformed_viewport(Window& window, Point origin, const TransformedViewport& v, float s, Hsla colour) {
    const float x = float(v.rect.x), y = float(v.rect.y), w = float(v.rect.w), h = float(v.rect.h);
    // The first corner is repeated as the fifth to close the outline.
    const std::array<Point, 5> corners{Point{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    Path path;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        Point p = corners[i];
        if (v.matrix) {
            // Two rows of three, with the offset last: {1, 0, 10, 0, 1, 20} moves (5, 5) to (15,
            // 25). This happens in source pixels, before the scale and origin are applied.
            const auto& m = *v.matrix;
            p = {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
        }
        const Point screen{origin.x + s * p.x, origin.y + s * p.y};
        if (i == 0)
            path.move_to(screen);
        else
            path.line_to(screen);
    }
    window.stroke_path(std::move(path), colour, 1);
}

// Paints in two passes so that outlines lie above every fill. The outlines go in reverse order,
// which leaves the first shape's lines on top where they cross.
void paint_overlays(Window& window, Point origin, const std::vector<OverlayShape>& shapes, const Theme& theme,
                    std::uint32_t map_w, std::uint32_t map_h, float s) {
    auto quad = [&](float x, float y, float w, float h, Hsla c) {
        Quad q;
        q.bounds = {{origin.x + x, origin.y + y}, {w, h}};
        Background fill;
        fill.solid = c;
        q.background = fill;
        window.paint_quad(std::move(q));
    };
    for (const OverlayShape& shape : shapes) {
        const Hsla c = overlay_colour(theme, shape.kind);
        // Keeps the hue and saturation but drops the lightness to 0.04, giving a dark tint at 80%
        // opacity.
        const Hsla tint{c.h, c.s, 0.04f, 0.8f};
        for (const Rect& r : shape.fills)
            for (const RectF& p : wrap_rect(r, map_w, map_h, s)) quad(p.x, p.y, p.w, p.h, tint);
    }
    // The last position where a one-pixel line still fits inside the map: 511 for a width of 256
    // at scale 2.
    const float max_x = std::max(float(map_w) * s - 1, 0.0f), max_y = std::max(float(map_h) * s - 1, 0.0f);
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        const Hsla c = overlay_colour(theme, it->kind).with_alpha(0.9f);
        // Per line (vertical lines keyed by x, horizontal by y): the weight changes along it.
        std::map<std::uint32_t, std::map<std::uint32_t, int>> vertical, horizontal;
        // Records a weighted stretch as a change at each end. Opposite edges on the same line
        // cancel, so pieces covering x 0 to 8 and 8 to 16 over the same rows leave no line at x =
        // 8. A piece of zero width cancels itself the same way.
        auto edge = [](auto& lines, std::uint32_t at, std::uint32_t a, std::uint32_t b, int weight) {
            if (a == b) return;
            lines[at][a] += weight;
            lines[at][b] -= weight;
        };
        for (const Rect& r : it->outlines)
            for (const Piece& p : wrap_pieces(r, map_w, map_h)) {
                edge(vertical, p.x, p.y, p.y + p.h, +1);
                edge(vertical, p.x + p.w, p.y, p.y + p.h, -1);
                edge(horizontal, p.y, p.x, p.x + p.w, +1);
                edge(horizontal, p.y + p.h, p.x, p.x + p.w, -1);
            }
        auto draw = [&](const auto& lines, bool is_vertical) {
            for (const auto& [at, changes] : lines) {
                int sum = 0;
                std::uint32_t start = 0;
                // The map is sorted by position, so a running sum gives the weight after each
                // change. A line is drawn for each stretch where it is not zero: +1 at 0 and -1 at
                // 8 draw 0 to 8.
                for (const auto& [pos, delta] : changes) {
                    const int before = sum;
                    sum += delta;
                    if (before == 0 && sum != 0) start = pos;
                    if (before != 0 && sum == 0) {
                        // Both ends are rounded before subtracting, so neighbouring stretches meet
                        // exactly. At scale 1.5, 1 to 3 becomes 2 to 5, a length of 3.
                        const float a = std::round(float(start) * s), len = std::round(float(pos) * s) - a;
                        const float fixed = std::min(std::round(float(at) * s), is_vertical ? max_x : max_y);
                        if (is_vertical)
                            quad(fixed, a, 1, len, c);
                        else
                            quad(a, fixed, len, 1, c);
                    }
                }
            }
        };
        draw(vertical, true);
        draw(horizontal, false);
    }
}

}  // namespace grid

namespace image_grid {

// Cells are numbered row by row: index 10 with 8 columns is column 2, row 1.
std::optional<Element> cell_outline(std::uint64_t columns, float pitch, std::size_t index, Hsla colour) {
    if (columns == 0) return std::nullopt;
    const float column = float(index % columns), row = float(index / columns);
    return div()
        .absolute()
        .left(px(column * pitch))
        .top(px(row * pitch))
        .width(px(pitch))
        .height(px(pitch))
        .border(1)
        .border_colour(colour);
}

std::optional<PreviewWindow> preview_window(const CardInputs& in, std::size_t index) {
    if (in.columns == 0) return std::nullopt;
    const std::uint64_t column = index % in.columns, row = index / in.columns;
    const std::uint64_t w = std::uint64_t{in.cell_size} * in.columns, h = std::uint64_t{in.cell_size} * in.rows;
    PreviewWindow win;
    if (in.cell_size == 1) {
        // Single-pixel cells show a neighbourhood of up to 16 × 16, centred on the pixel and
        // pushed inside the picture. With a width of 240, column 100 starts at 92, column 3 at 0
        // and column 238 at 224. Since n is at most w and h, the subtractions cannot wrap.
        win.n = std::min<std::uint64_t>({w, h, 16});
        win.x0 = std::min(column > win.n / 2 ? column - win.n / 2 : 0, w - win.n);
        win.y0 = std::min(row > win.n / 2 ? row - win.n / 2 : 0, h - win.n);
    } else {
        win.n = in.cell_size;
        win.x0 = column * in.cell_size;
        win.y0 = row * in.cell_size;
    }
    // Guards the division below when a side or the cell size is zero.
    if (win.n == 0) return std::nullopt;
    // Whole zoom steps towards 192 pixels: 24 for an 8-pixel cell, 12 for a 16-pixel window, and 1
    // for anything larger than 192.
    win.zoom = std::max<std::uint64_t>(192 / win.n, 1);
    // No preview unless it would be larger than the pitch already on screen. Written as a
    // negation, the test also rejects a NaN pitch.
    if (!(in.pitch < float(win.side()))) return std::nullopt;
    return win;
}

std::optional<Element> detail_card(const Theme& theme, const CardInputs& in, std::size_t index) {
    if (in.columns == 0) return std::nullopt;
    std::optional<Element> preview;
    if (auto win = preview_window(in, index); win && in.image) {
        const float z = float(win->zoom), side = float(win->side());
        const std::uint64_t w = std::uint64_t{in.cell_size} * in.columns, h = std::uint64_t{in.cell_size} * in.rows;
        Element box =
            div().id("grid-card-preview").relative_position().width(px(side)).height(px(side)).overflow_hidden();
        // The whole picture is drawn enlarged and shifted so the window's origin meets the box's
        // corner, and the box clips the rest. For x0 = 24 at zoom 24 the left offset is -576.
        box.child(img(in.image)
                      .object_fit(ObjectFit::Fill)
                      .sampling(Sampling::Nearest)
                      .absolute()
                      .left(px(-float(win->x0) * z))
                      .top(px(-float(win->y0) * z))
                      .width(px(float(w) * z))
                      .height(px(float(h) * z)));
        // The window holds many cells here, so the chosen one is framed: column 100 with x0 92 at
        // zoom 12 lies 96 pixels in.
        if (in.cell_size == 1) {
            const std::uint64_t column = index % in.columns, row = index / in.columns;
            box.child(div()
                          .id("grid-card-marker")
                          .absolute()
                          .left(px(float(column - win->x0) * z))
                          .top(px(float(row - win->y0) * z))
                          .width(px(z))
                          .height(px(z))
                          .border(1)
                          .border_colour(theme.text_faint));
        }
        preview.emplace(std::move(box));
    }
    std::optional<Element> details;
    // Details are optional at three levels: no inspector pointer, an empty function, or an
    // inspector with nothing for this index.
    if (in.inspector && *in.inspector)
        if (auto e = (*in.inspector)(theme, index)) details.emplace(div().width(px(224)).child(std::move(*e)));
    if (!preview && !details) return std::nullopt;
    Element card =
        div()
            .id("grid-card")
            .flex_col()
            .items_center()
            .gap(rems(0.25f))
            .padding(px(4))
            .bg(theme.background)
            .border(1)
            .border_colour(theme.border)
            .rounded(rems(0.375f))
            .shadow({BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 10}, 15, -3}, BoxShadow{Hsla{0, 0, 0, 0.1f}, {0, 4}, 6, -4}});
    if (preview) card.child(std::move(*preview));
    if (details) card.child(std::move(*details));
    return card;
}

PopupPlace popup_place(Size window, Point p) {
    constexpr float offset = 12, estimate = 202, margin = 6;
    // The estimate stands in for the card's size, not known here. In a window 800 wide, x = 600
    // gives 814, above 794, so the card flips and its right corner is pinned at 588.
    const bool flip_x = p.x + offset + estimate > window.width - margin;
    const bool flip_y = p.y + offset + estimate > window.height - margin;
    const AnchorCorner corner = flip_x ? (flip_y ? AnchorCorner::BottomRight : AnchorCorner::TopRight)
                                       : (flip_y ? AnchorCorner::BottomLeft : AnchorCorner::TopLeft);
    return {corner, {flip_x ? p.x - offset : p.x + offset, flip_y ? p.y - offset : p.y + offset}};
}

// As placement relies on an estimated size, the card is also snapped to the window with the same
// margin of 6.
Element anchored_popup(Size window, Element card, Point anchor, int priority) {
    const PopupPlace place = popup_place(window, anchor);
    return anchored()
        .anchor(place.corner)
        .position(place.point)
        .snap_to_window(6)
        .deferred(priority)
        .child(std::move(card));
}

}  // namespace image_grid

}  // namespace zelvo::torvel::widgets
