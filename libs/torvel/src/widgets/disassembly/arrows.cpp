/*
 * Turns the branch targets of a disassembly listing into line segments for a gutter, and paints
 * them row by row. The builder resolves target addresses to rows, gives arrows a lane, shortest
 * first, and stores the pieces of each placed arrow under the rows it touches. The painter then
 * needs only one row's segments and that row's origin. Both halves rely on the same row geometry:
 * an arrow bends at height 10 within its end rows, and its vertical parts run to the row edges so
 * that they join up with the neighbouring rows.
 */
#include "zelvo/torvel/widgets/disassembly/arrows.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::disassembly::arrows {

using models::debugger::DisasmLine;

// The values are positions in the given span, so the map is valid only for that listing. The graph
// builder uses it too, which makes both views resolve a target to the same line.
std::unordered_map<std::uint32_t, std::size_t> row_index_by_address(std::span<const DisasmLine> lines) {
    std::unordered_map<std::uint32_t, std::size_t> index;
    index.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        index.emplace(lines[i].address, i);  // a later line with the same address keeps the first
    return index;
}

namespace {

// Where the arrow head starts. The target elbow ends here and the head extends 8 further, to 79.
constexpr float head_x = 71;
// Stepping the hue by this fraction of the colour circle keeps neighbouring sequence numbers
// apart: 0, 0.618, 0.236, 0.854.
constexpr double golden_ratio_step = 0.618034;

// Higher ranks are painted later and so lie on top. The end of an elbow tells its role: source
// elbows run to gutter_width and go below the target elbows, which stop at head_x.
int paint_rank(const ArrowSegment& s) {
    switch (s.kind) {
        case SegmentKind::Pass: return 0;
        case SegmentKind::Elbow: return s.x_end >= gutter_width ? 1 : 2;
        case SegmentKind::Head: return 3;
    }
    return 3;
}

}  // namespace

std::shared_ptr<const ArrowRows> build_arrow_rows(std::span<const DisasmLine> lines,
                                                  std::optional<std::uint64_t> selected_row) {
    auto out = std::make_shared<ArrowRows>();
    out->rows.resize(lines.size());
    const auto index = row_index_by_address(lines);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (std::size_t s = 0; s < lines.size(); ++s) {
        if (!lines[s].target) continue;
        const auto it = index.find(*lines[s].target);
        // Targets outside the listing and lines that branch to themselves get no arrow.
        if (it != index.end() && it->second != s) pairs.emplace_back(s, it->second);
    }
    // The rows are unsigned, so the smaller is taken from the larger to avoid wrapping.
    auto span = [](const auto& p) { return p.first > p.second ? p.first - p.second : p.second - p.first; };
    // Short arrows choose first and get the lowest lanes, so long ones go around them. Equal
    // lengths keep listing order.
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& l, const auto& r) { return span(l) < span(r); });

    // The intervals of one lane never overlap, so ordered by their first row they are ordered by their last
    // too: the only one that can meet [lo, hi] is the last one starting at or before hi. That keeps a lane
    // check logarithmic on long listings with thousands of branches.
    std::vector<std::map<std::uint64_t, std::uint64_t>> lanes;
    auto& arrows = out->arrows;
    for (const auto& [s, d] : pairs) {
        const std::uint64_t lo = std::min(s, d);
        const std::uint64_t hi = std::max(s, d);
        // An arrow that finds no free lane among lane_count is left out of the result.
        for (std::size_t lane = 0; lane < lane_count; ++lane) {
            // Lanes are opened one at a time as they are reached, so lane is at most lanes.size()
            // here.
            if (lane == lanes.size()) lanes.emplace_back();
            auto& taken = lanes[lane];
            // With 2 to 5 and 8 to 12 taken, a new 5 to 7 is checked against 2 to 5 and refused,
            // since sharing an end row counts as overlap. 6 to 7 would fit.
            auto after = taken.upper_bound(hi);
            if (after != taken.begin() && std::prev(after)->second >= lo) continue;
            taken.emplace_hint(after, lo, hi);
            // The sequence number is fixed before the reordering below, so selecting a row does
            // not change an arrow's hue.
            arrows.push_back({s, d, static_cast<std::uint8_t>(lane), arrows.size()});
            break;
        }
    }
    auto touching = [&](const BranchArrow& a) {
        return selected_row && (a.source == *selected_row || a.target == *selected_row);
    };
    // Arrows touching the selected row move to the end. Their segments are then added last, and
    // the stable sort of each row keeps them above others of the same rank.
    if (selected_row)
        std::stable_partition(arrows.begin(), arrows.end(), [&](const BranchArrow& a) { return !touching(a); });

    for (const BranchArrow& a : arrows) {
        const bool touch = touching(a);
        double whole = 0;
        const auto hue = static_cast<float>(std::modf(static_cast<double>(a.sequence) * golden_ratio_step, &whole));
        const float alpha = selected_row && !touch ? 0.25f : 1.0f;
        const ui::Hsla colour{hue, 0.62f, 0.62f, alpha};
        const float width = touch ? 2.5f : 1.5f;
        // Lane 0 lies at x 60, and each further lane is 8 pixels more to the left.
        const float x = 8.0f * static_cast<float>(7 - a.lane) + 4;
        const bool down = a.source < a.target;
        const std::uint64_t lo = std::min(a.source, a.target);
        const std::uint64_t hi = std::max(a.source, a.target);
        // Only the rows strictly between the ends get a straight piece, so an arrow between
        // neighbouring rows has none.
        for (std::uint64_t r = lo + 1; r < hi; ++r) out->rows[r].push_back({SegmentKind::Pass, x, 0, 0, width, colour});
        // The fourth value is the row edge that the vertical part runs to. A downward branch
        // leaves its source through the bottom and enters its target from the top, and an upward
        // one does the reverse.
        out->rows[a.source].push_back({SegmentKind::Elbow, x, down ? row_height : 0, gutter_width, width, colour});
        out->rows[a.target].push_back({SegmentKind::Elbow, x, down ? 0 : row_height, head_x, width, colour});
        out->rows[a.target].push_back({SegmentKind::Head, head_x, 0, 0, 0, colour});
    }
    for (auto& row : out->rows)
        std::stable_sort(row.begin(), row.end(),
                         [](const ArrowSegment& l, const ArrowSegment& r) { return paint_rank(l) < paint_rank(r); });
    return out;
}

void paint_row_segments(std::span<const ArrowSegment> segments, ui::Point origin, ui::Window& window) {
    // A quarter circle of radius 4 as one cubic: the control points sit 4 x 0.5522848 from the ends.
    constexpr float kappa = 0.5522848f;
    constexpr float radius = 4;
    const float ox = origin.x;
    const float oy = origin.y;
    for (const ArrowSegment& s : segments) {
        switch (s.kind) {
            case SegmentKind::Pass: {
                ui::Path path;
                path.move_to({ox + s.x, oy}).line_to({ox + s.x, oy + row_height});
                window.stroke_path(std::move(path), s.colour, s.width);
                break;
            }
            case SegmentKind::Elbow: {
                // The straight part stops 4 pixels short of the bend at height 10: at 6 when it
                // comes from the top edge, at 14 when it comes from the bottom. The signed term
                // (10 - c) lets one formula curve both ways.
                const float c = s.y_end < 10 ? 6 : 14;
                ui::Path path;
                path.move_to({ox + s.x, oy + s.y_end})
                    .line_to({ox + s.x, oy + c})
                    .cubic_to({ox + s.x, oy + c + (10 - c) * kappa}, {ox + s.x + radius - radius * kappa, oy + 10},
                              {ox + s.x + radius, oy + 10})
                    .line_to({ox + s.x_end, oy + 10});
                window.stroke_path(std::move(path), s.colour, s.width);
                break;
            }
            case SegmentKind::Head: {
                ui::Path path;
                // A triangle 8 wide and 8 high with its tip at height 10, level with the end of
                // the elbow.
                path.move_to({ox + s.x, oy + 6}).line_to({ox + s.x + 8, oy + 10}).line_to({ox + s.x, oy + 14}).close();
                window.paint_path(std::move(path), s.colour);
                break;
            }
        }
    }
}

}  // namespace zelvo::torvel::disassembly::arrows
