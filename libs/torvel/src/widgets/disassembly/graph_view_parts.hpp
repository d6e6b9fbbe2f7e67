#pragma once
// The geometry of the disassembly graph view, apart from its elements: where the view puts the program
// counter's block, which blocks it builds, which edge lies under the pointer and how the edges are painted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zelvo/torvel/widgets/disassembly/graph.hpp"
#include "zelvo/ui/colour.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {
class Window;
}

namespace zelvo::torvel::disassembly::graph_view {

// Blocks this close to the area are still built, so a short pan shows no empty border.
inline constexpr float cull_margin = 64;
// How near the pointer must come to an edge for hover and click.
inline constexpr float edge_hit_distance = 6;
inline constexpr float header_height = 20;
inline constexpr float line_height = 16;

// Before the area's first bounds report its size is 0 and nothing is placed.
bool viewport_ready(ui::Size viewport);

// The block holding a line, if any.
std::optional<std::size_t> block_of_line(const graph::DisasmGraph& g, std::uint64_t line);

// The pan added to the user's pan while following the program counter: its block centred horizontally, its
// top 16 pixels below the area's top, or the program counter's line 16 pixels below the top when the block
// is too tall for that line to stay 28 pixels clear of the bottom. (0, 0) when not following or the line is
// in no block.
ui::Point follow_offset(const graph::DisasmGraph& g, bool follow, std::optional<std::uint64_t> pc_row,
                        ui::Size viewport);

// A block within the margin of the area once panned.
bool block_in_view(const graph::GraphBlock& b, ui::Point pan, ui::Size viewport);

// The nearest edge within the hit distance of a point in graph coordinates; the first found among equals.
std::optional<std::size_t> hit_edge(const graph::DisasmGraph& g, graph::Point p);

// The pan that puts the centre of the edge's target block at the centre of the area.
ui::Point centring_pan(const graph::DisasmGraph& g, std::size_t edge, ui::Size viewport);

struct EdgeColours {
    ui::Hsla taken;
    ui::Hsla not_taken;
    ui::Hsla always;
};

struct EdgeStroke {
    ui::Hsla colour;
    float width = 0;
    float arrow_length = 0;
    float arrow_half_width = 0;
};

EdgeStroke edge_stroke(graph::EdgeKind kind, bool hovered, const EdgeColours& colours);

// The arrow head at the end of a route: the tip and the two corners of its base.
struct ArrowHead {
    graph::Point tip;
    graph::Point left;
    graph::Point right;
};
ArrowHead arrow_head(graph::Point before, graph::Point tip, float length, float half_width);

// Strokes every edge that reaches the visible part of the canvas and fills its arrow head; `pan` is the
// effective pan, `canvas` the canvas bounds in window coordinates.
void paint_edges(const graph::DisasmGraph& g, std::optional<std::uint64_t> hovered, ui::Point pan,
                 const ui::Bounds& canvas, const EdgeColours& colours, ui::Window& window);

}  // namespace zelvo::torvel::disassembly::graph_view
