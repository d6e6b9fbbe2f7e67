/*
 * Builds a control flow graph from a flat listing: it cuts the lines into blocks, links them by
 * transfers and fall-through, and computes pixel positions for cards and edges. The stages depend
 * on their order. Block sizes feed the layout, the placed blocks give the bounds of each layer,
 * and those bounds steer the edge routes. The layered layout supplies the block centres, while
 * stacking the components, routing the edges and spreading overlapping runs happen here.
 * Everything is computed from zero, and the outer margin is added last.
 */
#include "zelvo/torvel/widgets/disassembly/graph.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <string_view>

#include "zelvo/torvel/widgets/disassembly/arrows.hpp"
#include "zelvo/torvel/widgets/disassembly/layered_layout.hpp"

namespace zelvo::torvel::disassembly {

using models::debugger::DisasmLine;
using models::debugger::FlowKind;

namespace graph {
namespace {

// Unicode scalar values in UTF-8 text: every byte that is not a continuation byte.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Calls are not included, so a call neither ends a block nor gets an edge to its target.
bool transfers(FlowKind flow) { return flow == FlowKind::Branch || flow == FlowKind::Jump; }

constexpr float row_height = 16;
constexpr float header_height = 20;
constexpr float row_padding = 10;
constexpr float border = 2;
constexpr float lane_step = 22;
constexpr float route_clearance = 10;
constexpr float component_gap = 56;
constexpr float track_step = 8;
constexpr float track_gap = 6;
constexpr float margin = 24;

}  // namespace

// An empty listing gives a graph without blocks. The mnemonic width is stored in the result, so
// rows can be drawn with the same column width that the blocks were sized for.
std::shared_ptr<const DisasmGraph> build_graph(std::span<const DisasmLine> lines, float instruction_advance,
                                               float annotation_advance, float mnemonic_width) {
    auto graph = std::make_shared<DisasmGraph>();
    graph->mnemonic_width = mnemonic_width;
    if (lines.empty()) return graph;
    const auto by_address = arrows::row_index_by_address(lines);
    // Gives the line a transfer goes to, or nothing when its target lies outside the listing. Such
    // a transfer still ends its block but starts none and gets no edge.
    auto target_line = [&](const DisasmLine& line) -> std::optional<std::size_t> {
        if (!transfers(line.flow) || !line.target) return std::nullopt;
        const auto it = by_address.find(*line.target);
        if (it == by_address.end()) return std::nullopt;
        return it->second;
    };

    std::vector<bool> starts(lines.size(), false);
    starts[0] = true;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const FlowKind flow = lines[k].flow;
        if ((transfers(flow) || flow == FlowKind::Return) && k + 1 < lines.size()) starts[k + 1] = true;
        if (const auto t = target_line(lines[k])) starts[*t] = true;
    }
    std::vector<std::size_t> block_of(lines.size());
    auto& blocks = graph->blocks;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (starts[k]) {
            // A new block closes the one before it. Each block starts with its end at the end of
            // the listing, so the last one needs no closing.
            if (!blocks.empty()) blocks.back().end_line = k;
            blocks.push_back({k, lines.size(), 0, 0, 0, 0});
        }
        block_of[k] = blocks.size() - 1;
    }

    for (GraphBlock& b : blocks) {
        std::size_t operand_chars = 0;
        std::size_t annotation_chars = 0;
        for (std::size_t k = b.first_line; k < b.end_line; ++k) {
            const DisasmLine& line = lines[k];
            // Token 0 is left out of the count because its column has the fixed width
            // mnemonic_width.
            if (line.tokens.size() > 1) {
                std::size_t sum = 0;
                for (std::size_t t = 1; t < line.tokens.size(); ++t) sum += scalar_count(line.tokens[t].text.view());
                operand_chars = std::max(operand_chars, sum);
            }
            annotation_chars = std::max(annotation_chars, scalar_count(line.annotation.view()));
        }
        const float annotation = std::max(150.0f, static_cast<float>(annotation_chars) * annotation_advance + 16);
        const float instruction = 20 + mnemonic_width + static_cast<float>(operand_chars) * instruction_advance;
        // The widest operands and the longest annotation may come from different lines, so each
        // line fits. With a mnemonic width of 36, 10 operand characters and 20 annotation
        // characters at 7 pixels each, the instruction part is 126, the annotation 156 and the
        // block 298.
        b.width = std::ceil(std::max(96.0f, annotation + instruction + 16));
        // The end line is exclusive, so a block of three lines is 48 + 20 + 10 + 2 = 80 high.
        b.height = row_height * static_cast<float>(b.end_line - b.first_line) + header_height + row_padding + border;
    }

    auto& edges = graph->edges;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Looking at the last line is enough, because every transfer ends its block.
        const DisasmLine& last = lines[blocks[i].end_line - 1];
        if (const auto t = target_line(last))
            edges.push_back({{}, i, block_of[*t], last.conditional ? EdgeKind::Taken : EdgeKind::Always});
        // Control runs on into the next block after a conditional line, a call, or a plain line
        // that was cut off because its successor is a branch target. Unconditional jumps and
        // returns get no such edge.
        if ((last.conditional || last.flow == FlowKind::Call || last.flow == FlowKind::None) && i + 1 < blocks.size())
            edges.push_back({{}, i, i + 1, last.conditional ? EdgeKind::NotTaken : EdgeKind::Always});
    }

    std::vector<layout::Vertex> vertices;
    vertices.reserve(blocks.size());
    // The vertex id is the block index, which is how the results are matched to blocks again.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        vertices.push_back({static_cast<std::uint32_t>(i), blocks[i].width, blocks[i].height});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Edges from a block to itself stay out of the layout and are routed as loops further down.
    for (const GraphEdge& e : edges)
        if (e.source_block != e.target_block)
            pairs.emplace_back(static_cast<std::uint32_t>(e.source_block), static_cast<std::uint32_t>(e.target_block));
    auto components = layout::layout(vertices, pairs);
    for (auto& c : components) {
        std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
        for (const auto& v : c.vertices) smallest = std::min(smallest, v.id);
        c.width = smallest;  // sort key only; the layout's own extent is not used
    }
    // The component holding the earliest block goes on top, so the stack follows the listing.
    std::sort(components.begin(), components.end(), [](const auto& l, const auto& r) { return l.width < r.width; });

    // Stack the components top to bottom, each starting at x = 0, and number the layers.
    std::vector<std::size_t> layer_of(blocks.size(), 0);
    std::size_t layer_base = 0;
    float offset = 0;
    float widest = 0;
    for (const auto& c : components) {
        std::vector<float> ys;
        ys.reserve(c.vertices.size());
        for (const auto& v : c.vertices) ys.push_back(static_cast<float>(v.y));
        // strong_order is a total order over all float values, NaN included, which std::sort needs
        // from its comparison.
        std::sort(ys.begin(), ys.end(), [](float l, float r) { return std::strong_order(l, r) < 0; });
        // Centres less than half a pixel apart count as one layer: 40, 40.2 and 130 give the
        // layers 40 and 130.
        std::vector<float> layers;
        for (float y : ys)
            if (layers.empty() || std::fabs(y - layers.back()) >= 0.5f) layers.push_back(y);
        // lowest() is the most negative float, whereas min() would be the smallest positive one
        // and a wrong start for a maximum.
        float min_x = std::numeric_limits<float>::max(), max_x = std::numeric_limits<float>::lowest();
        float min_y = min_x, max_y = max_x;
        for (const auto& v : c.vertices) {
            const GraphBlock& b = blocks[v.id];
            const auto cx = static_cast<float>(v.x);
            const auto cy = static_cast<float>(v.y);
            min_x = std::min(min_x, cx - b.width / 2);
            max_x = std::max(max_x, cx + b.width / 2);
            min_y = std::min(min_y, cy - b.height / 2);
            max_y = std::max(max_y, cy + b.height / 2);
        }
        for (const auto& v : c.vertices) {
            GraphBlock& b = blocks[v.id];
            const auto cy = static_cast<float>(v.y);
            std::size_t layer = 0;
            for (std::size_t l = 0; l < layers.size(); ++l)
                if (std::fabs(layers[l] - cy) < 0.5f) {
                    layer = l;
                    break;
                }
            // Layer numbers run on from one component to the next, so layers of different
            // components never share bounds below.
            layer_of[v.id] = layer_base + layer;
            // The layout gives centres and a block stores its top left corner. Subtracting the
            // component's minimum moves its leftmost block to x = 0.
            b.x = static_cast<float>(v.x) - b.width / 2 - min_x;
            b.y = cy - b.height / 2 - min_y + offset;
        }
        layer_base += layers.size();
        widest = std::max(widest, max_x - min_x);
        offset += (max_y - min_y) + component_gap;
    }

    // The inverted start values let the first block of each layer set both bounds.
    std::vector<float> layer_top(layer_base, std::numeric_limits<float>::max());
    std::vector<float> layer_bottom(layer_base, std::numeric_limits<float>::lowest());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        layer_top[layer_of[i]] = std::min(layer_top[layer_of[i]], blocks[i].y);
        layer_bottom[layer_of[i]] = std::max(layer_bottom[layer_of[i]], blocks[i].y + blocks[i].height);
    }

    // The totals must be known before routing, because each edge's place along a block depends on
    // how many share that side.
    std::vector<std::size_t> out_count(blocks.size(), 0), in_count(blocks.size(), 0);
    for (const GraphEdge& e : edges) {
        ++out_count[e.source_block];
        ++in_count[e.target_block];
    }
    std::vector<std::size_t> out_next(blocks.size(), 0), in_next(blocks.size(), 0);
    std::size_t lane = 0;
    for (GraphEdge& e : edges) {
        const GraphBlock& s = blocks[e.source_block];
        const GraphBlock& t = blocks[e.target_block];
        // Edges are spread evenly along the bottom of the source, away from its corners: two edges
        // on a block 120 wide leave at 40 and 80. The arrivals at the top of the target are spread
        // the same way.
        const float x0 = s.x + s.width * static_cast<float>(++out_next[e.source_block]) /
                                   static_cast<float>(out_count[e.source_block] + 1);
        const float y0 = s.y + s.height;
        const float x1 = t.x + t.width * static_cast<float>(++in_next[e.target_block]) /
                                   static_cast<float>(in_count[e.target_block] + 1);
        const float y1 = t.y;
        const std::size_t sl = layer_of[e.source_block];
        const std::size_t tl = layer_of[e.target_block];
        if (e.source_block == e.target_block) {
            // A self loop leaves at the bottom, climbs 22 pixels to the right of the block and
            // comes back in from above.
            const float right = s.x + s.width + lane_step;
            e.points = {{x0, y0},
                        {x0, y0 + route_clearance},
                        {right, y0 + route_clearance},
                        {right, s.y - route_clearance},
                        {x1, s.y - route_clearance},
                        {x1, y1}};
        } else if (tl == sl + 1) {
            // All edges between the same two neighbouring layers turn at this one height, so their
            // horizontal runs can coincide until the track step parts them.
            const float m = (layer_bottom[sl] + layer_top[tl]) / 2;
            e.points = {{x0, y0}, {x0, m}, {x1, m}, {x1, y1}};
        } else {
            // Edges that go back, stay in a layer or skip one run outside the widest component,
            // each in a lane of its own. With a widest component of 400, the first two lanes are
            // at 422 and 444.
            const float lx = widest + lane_step * static_cast<float>(++lane);
            const float below = layer_bottom[sl] + route_clearance;
            const float above = layer_top[tl] - route_clearance;
            e.points = {{x0, y0}, {x0, below}, {lx, below}, {lx, above}, {x1, above}, {x1, y1}};
        }
    }

    // Horizontal segments at nearly one height are spread over tracks 8 pixels apart, so that
    // overlapping routes stay apart.
    struct Segment {
        // edge and index name the point where the segment starts, and the point after it is its
        // end. The final height is written back through them.
        std::size_t edge;
        std::size_t index;
        float y;
        float lo;
        float hi;
    };
    std::vector<Segment> segments;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto& p = edges[e].points;
        for (std::size_t i = 0; i + 1 < p.size(); ++i)
            if (std::fabs(p[i].y - p[i + 1].y) < 0.5f && std::fabs(p[i].x - p[i + 1].x) > 0.5f)
                segments.push_back({e, i, p[i].y, std::min(p[i].x, p[i + 1].x), std::max(p[i].x, p[i + 1].x)});
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& l, const Segment& r) { return std::strong_order(l.y, r.y) < 0; });
    std::vector<float> track_end;
    std::vector<std::size_t> track_of;
    for (std::size_t begin = 0; begin < segments.size();) {
        // A group grows while each segment lies less than 8 below the one before it, so it can
        // span more than 8 in total: 100, 106 and 112 form one group.
        std::size_t end = begin + 1;
        while (end < segments.size() && segments[end].y - segments[end - 1].y < track_step) ++end;
        // A segment on its own keeps the height it was routed at.
        if (end - begin > 1) {
            double sum = 0;
            for (std::size_t i = begin; i < end; ++i) sum += segments[i].y;
            const auto mean = static_cast<float>(sum / static_cast<double>(end - begin));
            // The track choice below needs the segments by left end. Only this group is reordered,
            // so the groups after it remain sorted by height.
            std::stable_sort(segments.begin() + static_cast<std::ptrdiff_t>(begin),
                             segments.begin() + static_cast<std::ptrdiff_t>(end),
                             [](const Segment& l, const Segment& r) { return l.lo < r.lo; });
            track_end.clear();
            track_of.clear();
            for (std::size_t i = begin; i < end; ++i) {
                // Takes the first track whose last segment ends at least 6 pixels before this one
                // starts. For 0 to 50, 40 to 90 and 60 to 100, the tracks are 0, 1 and 0.
                std::size_t track = 0;
                while (track < track_end.size() && track_end[track] > segments[i].lo - track_gap) ++track;
                if (track == track_end.size())
                    track_end.push_back(segments[i].hi);
                else
                    track_end[track] = segments[i].hi;
                track_of.push_back(track);
            }
            const auto tracks = static_cast<float>(track_end.size());
            for (std::size_t i = begin; i < end; ++i) {
                // The tracks are centred on the group's mean height: two lie 4 above and 4 below
                // it, three lie at -8, 0 and +8.
                const float y = (static_cast<float>(track_of[i - begin]) - (tracks - 1) / 2) * track_step + mean;
                // Both ends move together, so the run stays level. The vertical runs beside it
                // share these points and stretch along, which keeps the route connected.
                auto& p = edges[segments[i].edge].points;
                p[segments[i].index].y = y;
                p[segments[i].index + 1].y = y;
            }
        }
        begin = end;
    }

    // Blocks and edge points must move by the same amount, or the edges would no longer meet their
    // blocks.
    for (GraphBlock& b : blocks) {
        b.x += margin;
        b.y += margin;
    }
    for (GraphEdge& e : edges)
        for (Point& p : e.points) {
            p.x += margin;
            p.y += margin;
        }
    return graph;
}

}  // namespace graph
}  // namespace zelvo::torvel::disassembly
