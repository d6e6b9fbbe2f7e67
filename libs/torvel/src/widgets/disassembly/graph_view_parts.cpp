// The disassembly graph view's geometry: following the program counter, culling, edge hit testing and the
// painting of routes with their arrow heads.

#include "widgets/disassembly/graph_view_parts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::disassembly::graph_view {

using graph::DisasmGraph;
using graph::GraphBlock;

bool viewport_ready(ui::Size viewport) { return viewport.width > 0 && viewport.height > 0; }

std::optional<std::size_t> block_of_line(const DisasmGraph& g, std::uint64_t line) {
    // Blocks cover the listing in order, so the first block ending after the line holds it.
    auto it = std::upper_bound(g.blocks.begin(), g.blocks.end(), line,
                               [](std::uint64_t l, const GraphBlock& b) { return l < b.end_line; });
    // Past the last block the search gives end(). For a line in a gap it gives the block after the
    // gap, which the second test rejects. follow_offset relies on this: its unsigned subtraction
    // of first_line can't wrap.
    if (it == g.blocks.end() || line < it->first_line) return std::nullopt;
    return static_cast<std::size_t>(it - g.blocks.begin());
}

ui::Point follow_offset(const DisasmGraph& g, bool follow, std::optional<std::uint64_t> pc_row, ui::Size viewport) {
    if (!follow || !pc_row) return {};
    const auto index = block_of_line(g, *pc_row);
    if (!index) return {};
    const GraphBlock& b = g.blocks[*index];
    const float x = viewport.width / 2 - (b.x + b.width / 2);
    // The line's middle, counting the header and the whole rows above it (not the border or free space).
    const float c = b.y + header_height + static_cast<float>(*pc_row - b.first_line) * line_height + line_height / 2;
    // Row 3 of a block at y 100 has c = 100 + 20 + 48 + 8 = 176. With y = 16 - 100 = -84 that line
    // shows at 92, so in an area less than 120 high y becomes 16 - 176 = -160 and the line moves
    // to 16.
    float y = 16 - b.y;
    if (c + 16 - b.y > viewport.height - 28) y = 16 - c;
    return {x, y};
}

bool block_in_view(const GraphBlock& b, ui::Point pan, ui::Size viewport) {
    return b.x + pan.x <= viewport.width + cull_margin && b.x + b.width + pan.x >= -cull_margin &&
           b.y + pan.y <= viewport.height + cull_margin && b.y + b.height + pan.y >= -cull_margin;
}

namespace {

// Projects p onto the line through a and b, then clamps the position to the segment so that points
// beyond an end measure to that end. The result stays squared, which spares a root; callers must
// compare it with a squared limit.
float squared_distance(graph::Point p, graph::Point a, graph::Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = 0;
    // A segment of (almost) no length counts as its first point.
    if (len2 > std::numeric_limits<float>::epsilon())
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
    const float qx = a.x + t * dx - p.x;
    const float qy = a.y + t * dy - p.y;
    return qx * qx + qy * qy;
}

}  // namespace

std::optional<std::size_t> hit_edge(const DisasmGraph& g, graph::Point p) {
    std::optional<std::size_t> best;
    float best_d2 = edge_hit_distance * edge_hit_distance;
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const auto& pts = g.edges[e].points;
        // Writing the bound as i + 1 keeps a route without points from wrapping size() - 1 to a
        // huge count.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const float d2 = squared_distance(p, pts[i], pts[i + 1]);
            // The second half lets a first hit at exactly the limit count (6 pixels, 36 squared).
            // After that only a strictly nearer segment wins, which keeps the first among equals.
            // A NaN distance fails both comparisons and is never a hit.
            if (d2 < best_d2 || (!best && d2 <= best_d2)) {
                best = e;
                best_d2 = d2;
            }
        }
    }
    return best;
}

ui::Point centring_pan(const DisasmGraph& g, std::size_t edge, ui::Size viewport) {
    // at() checks both indices, so an edge number beyond the graph's edges throws instead of
    // reading past them.
    const GraphBlock& b = g.blocks.at(g.edges.at(edge).target_block);
    return {viewport.width / 2 - (b.x + b.width / 2), viewport.height / 2 - (b.y + b.height / 2)};
}

EdgeStroke edge_stroke(graph::EdgeKind kind, bool hovered, const EdgeColours& colours) {
    ui::Hsla c = kind == graph::EdgeKind::Taken      ? colours.taken
                 : kind == graph::EdgeKind::NotTaken ? colours.not_taken
                                                     : colours.always;
    if (!hovered) return {c, 1.5f, 8, 4};
    // The cap keeps alpha in range: 0.5 becomes 0.68, but 0.9 stops at 1.
    c.a = std::min(c.a + 0.18f, 1.0f);
    return {c, 2.75f, 10, 5};
}

ArrowHead arrow_head(graph::Point before, graph::Point tip, float length, float half_width) {
    float dx = tip.x - before.x;
    float dy = tip.y - before.y;
    // The floor prevents a division by zero. If both points coincide, the direction stays (0, 0)
    // and all three corners fall on the tip.
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    dx /= len;
    dy /= len;
    // With before (0, 0), tip (0, 20), length 8 and half width 4, the base centre is (0, 12) and
    // the corners are (-4, 12) and (4, 12).
    const graph::Point base{tip.x - length * dx, tip.y - length * dy};
    // The direction turned by a right angle spreads the base.
    const float px = -dy;
    const float py = dx;
    return {tip,
            {base.x + half_width * px, base.y + half_width * py},
            {base.x - half_width * px, base.y - half_width * py}};
}

void paint_edges(const DisasmGraph& g, std::optional<std::uint64_t> hovered, ui::Point pan, const ui::Bounds& canvas,
                 const EdgeColours& colours, ui::Window& window) {
    // The visible rectangle in graph coordinates.
    const float left = -pan.x;
    const float right = canvas.size.width - pan.x;
    const float top = -pan.y;
    const float bottom = canvas.size.height - pan.y;
    const float ox = canvas.origin.x + pan.x;
    const float oy = canvas.origin.y + pan.y;
    auto finite = [](graph::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    for (std::size_t e = 0; e < g.edges.size(); ++e) {
        const graph::GraphEdge& edge = g.edges[e];
        const auto& pts = edge.points;
        // The arrow head needs a last segment, and pts.size() - 2 below would wrap for a shorter
        // route.
        if (pts.size() < 2) continue;
        float lo_x = pts[0].x, hi_x = pts[0].x, lo_y = pts[0].y, hi_y = pts[0].y;
        for (const auto& p : pts) {
            lo_x = std::min(lo_x, p.x);
            hi_x = std::max(hi_x, p.x);
            lo_y = std::min(lo_y, p.y);
            hi_y = std::max(hi_y, p.y);
        }
        // This compares bounding boxes, so a bent route may pass without a visible segment. A NaN
        // bound makes every comparison false and also gets through, which is why the finite test
        // follows.
        if (hi_x < left || lo_x > right || hi_y < top || lo_y > bottom) continue;
        // A route with a point that is not a number gives no path to draw.
        if (!std::all_of(pts.begin(), pts.end(), finite)) continue;
        // Edges are painted in index order, so a later edge covers the hovered one where they
        // cross.
        const EdgeStroke s = edge_stroke(edge.kind, hovered && *hovered == e, colours);
        ui::Path line;
        line.move_to({pts[0].x + ox, pts[0].y + oy});
        for (std::size_t i = 1; i < pts.size(); ++i) line.line_to({pts[i].x + ox, pts[i].y + oy});
        window.stroke_path(std::move(line), s.colour, s.width);
        const ArrowHead a = arrow_head(pts[pts.size() - 2], pts.back(), s.arrow_length, s.arrow_half_width);
        ui::Path head;
        head.move_to({a.tip.x + ox, a.tip.y + oy})
            .line_to({a.left.x + ox, a.left.y + oy})
            .line_to({a.right.x + ox, a.right.y + oy})
            .close();
        window.paint_path(std::move(head), s.colour);
    }
}

}  // namespace zelvo::torvel::disassembly::graph_view
