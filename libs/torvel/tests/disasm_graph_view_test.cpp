#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "../src/widgets/disassembly/graph_view_parts.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel::disassembly::graph_view {
namespace {

using graph::DisasmGraph;
using graph::EdgeKind;
using graph::GraphBlock;
using graph::GraphEdge;

// Two blocks placed by hand: a tall one of 40 lines and a short one of 5 below and to the right.
DisasmGraph two_blocks() {
    DisasmGraph g;
    g.blocks.push_back({0, 40, 24, 24, 200, 16 * 40 + 32});
    g.blocks.push_back({40, 45, 300, 720, 180, 16 * 5 + 32});
    return g;
}

TEST(GraphViewGeometry, FollowOffsetCentresThePcBlock) {
    const DisasmGraph g = two_blocks();
    struct Case {
        const char* what;
        bool follow;
        std::optional<std::uint64_t> pc;
        ui::Size viewport;
        ui::Point expected;
    };
    const Case cases[] = {
        // x: 400 - (24 + 100); the block top 16 below the area's top: 16 - 24.
        {"near the top of the tall block", true, 2, {800, 600}, {276, -8}},
        // Line 29's middle: 24 + 20 + 29 * 16 + 8 = 516, 508 below the area's top with the block at 16: that
        // still clears the bottom of a 600 high area by 28, but not of a 500 high one.
        {"30th line, tall area", true, 29, {800, 600}, {276, -8}},
        {"30th line, short area", true, 29, {800, 500}, {276, 16 - 516}},
        // Second block: 400 - (300 + 90), 16 - 720.
        {"second block", true, 42, {800, 600}, {10, -704}},
        {"not following", false, 2, {800, 600}, {0, 0}},
        {"no pc line", true, std::nullopt, {800, 600}, {0, 0}},
        {"pc line in no block", true, 45, {800, 600}, {0, 0}},
    };
    for (const Case& c : cases) {
        const ui::Point p = follow_offset(g, c.follow, c.pc, c.viewport);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.what;
    }
}

TEST(GraphViewGeometry, BlocksWithinSixtyFourPixelsAreBuilt) {
    const ui::Size viewport{800, 600};
    const GraphBlock b{0, 1, 0, 0, 100, 50};
    struct Case {
        ui::Point pan;
        bool built;
    };
    const Case cases[] = {
        {{0, 0}, true},
        {{800 + 63, 0}, true},    // left edge 63 right of the area
        {{800 + 65, 0}, false},   // 65
        {{-100 - 63, 0}, true},   // right edge 63 left of it
        {{-100 - 65, 0}, false},
        {{0, 600 + 63}, true},    // top 63 below the area
        {{0, 600 + 65}, false},
        {{0, -50 - 63}, true},    // bottom 63 above it
        {{0, -50 - 65}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(block_in_view(b, c.pan, viewport), c.built) << "pan " << c.pan.x << ", " << c.pan.y;
    EXPECT_FALSE(viewport_ready({0, 600}));
    EXPECT_FALSE(viewport_ready({800, 0}));
    EXPECT_TRUE(viewport_ready({1, 1}));
}

DisasmGraph two_edges() {
    DisasmGraph g;
    g.blocks.push_back({0, 1, 0, 0, 100, 48});
    g.blocks.push_back({1, 2, 100, 50, 200, 100});
    g.edges.push_back({{{0, 0}, {100, 0}, {100, 100}}, 0, 1, EdgeKind::Taken});
    g.edges.push_back({{{0, 20}, {100, 20}}, 0, 0, EdgeKind::NotTaken});
    return g;
}

TEST(GraphViewGeometry, EdgeHitWithinSixPixelsNearestFirst) {
    const DisasmGraph g = two_edges();
    struct Case {
        graph::Point p;
        std::optional<std::size_t> edge;
    };
    const Case cases[] = {
        {{50, 6}, 0},              // 6 below edge 0's first segment, 14 above edge 1
        {{50, -7}, std::nullopt},  // 7 from edge 0
        {{50, 15}, 1},             // 5 from edge 1, 15 from edge 0
        {{50, 10}, std::nullopt},  // 10 from both
        {{94, 17}, 1},             // both within 6 (6 and 3): the nearer wins
        {{106, 50}, 0},            // beside the vertical segment
        {{-4, 0}, 0},              // before the segment's start: the distance to that end
        {{-5, -5}, std::nullopt},  // sqrt(50) from that end
    };
    for (const Case& c : cases) EXPECT_EQ(hit_edge(g, c.p), c.edge) << c.p.x << ", " << c.p.y;

    // Equal distances go to the edge found first; a point-like segment counts as its first point.
    DisasmGraph tie;
    tie.blocks = g.blocks;
    tie.edges.push_back({{{0, 0}, {100, 0}}, 0, 1, EdgeKind::Always});
    tie.edges.push_back({{{0, 8}, {100, 8}}, 0, 1, EdgeKind::Always});
    tie.edges.push_back({{{200, 200}, {200, 200}}, 0, 1, EdgeKind::Always});
    EXPECT_EQ(hit_edge(tie, {50, 4}), std::optional<std::size_t>(0));
    EXPECT_EQ(hit_edge(tie, {50, 5}), std::optional<std::size_t>(1));
    EXPECT_EQ(hit_edge(tie, {203, 204}), std::optional<std::size_t>(2));  // 5 from the point
    EXPECT_EQ(hit_edge(tie, {205, 204}), std::nullopt);                    // sqrt(41)
}

TEST(GraphViewGeometry, CentringPanPutsTheTargetBlockInTheMiddle) {
    const DisasmGraph g = two_edges();
    // Target block 1: centre (200, 100) in an 800 x 600 area.
    const ui::Point p = centring_pan(g, 0, {800, 600});
    EXPECT_FLOAT_EQ(p.x, 200);
    EXPECT_FLOAT_EQ(p.y, 200);
    // Edge 1 leads back to block 0, centre (50, 24).
    const ui::Point q = centring_pan(g, 1, {800, 600});
    EXPECT_FLOAT_EQ(q.x, 350);
    EXPECT_FLOAT_EQ(q.y, 276);
}

TEST(GraphViewGeometry, StrokeAndArrowHead) {
    const EdgeColours colours{{0.3f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f, 0.9f}, {0.7f, 0.5f, 0.5f, 1.0f}};
    const EdgeStroke plain = edge_stroke(EdgeKind::Taken, false, colours);
    EXPECT_EQ(plain.colour, colours.taken);
    EXPECT_FLOAT_EQ(plain.width, 1.5f);
    EXPECT_FLOAT_EQ(plain.arrow_length, 8);
    EXPECT_FLOAT_EQ(plain.arrow_half_width, 4);
    const EdgeStroke hot = edge_stroke(EdgeKind::Taken, true, colours);
    EXPECT_FLOAT_EQ(hot.colour.a, 0.68f);
    EXPECT_FLOAT_EQ(hot.colour.h, 0.3f);
    EXPECT_FLOAT_EQ(hot.width, 2.75f);
    EXPECT_FLOAT_EQ(hot.arrow_length, 10);
    EXPECT_FLOAT_EQ(hot.arrow_half_width, 5);
    EXPECT_FLOAT_EQ(edge_stroke(EdgeKind::NotTaken, true, colours).colour.a, 1.0f);  // 0.9 + 0.18, at most 1
    EXPECT_EQ(edge_stroke(EdgeKind::Always, false, colours).colour, colours.always);

    // Pointing down: the base 8 above the tip, 4 to either side.
    const ArrowHead down = arrow_head({10, 0}, {10, 100}, 8, 4);
    EXPECT_EQ(down.tip, (graph::Point{10, 100}));
    EXPECT_EQ(down.left, (graph::Point{6, 92}));
    EXPECT_EQ(down.right, (graph::Point{14, 92}));
    // Pointing right along a diagonal-free segment of length 50.
    const ArrowHead right = arrow_head({0, 5}, {50, 5}, 10, 5);
    EXPECT_EQ(right.left, (graph::Point{40, 10}));
    EXPECT_EQ(right.right, (graph::Point{40, 0}));
    // A last segment of no length gives a head collapsed onto the tip, not a division by zero.
    const ArrowHead none = arrow_head({3, 3}, {3, 3}, 8, 4);
    EXPECT_EQ(none.left, (graph::Point{3, 3}));
    EXPECT_EQ(none.right, (graph::Point{3, 3}));
}

// The paths one canvas paints, in order.
std::vector<ui::PathPrimitive> painted_paths(const DisasmGraph& g, std::optional<std::uint64_t> hovered, ui::Point pan,
                                             const EdgeColours& colours) {
    ui::HeadlessHarness h({400, 300});
    h.draw(ui::div().size_full().child(
        ui::canvas([](const ui::Bounds&, ui::Window&) { return 0; },
                   [&](const ui::Bounds& b, int&, ui::Window& w) { paint_edges(g, hovered, pan, b, colours, w); })
            .absolute()
            .left(ui::px(10))
            .top(ui::px(20))
            .width(ui::px(300))
            .height(ui::px(200))));
    std::vector<ui::PathPrimitive> out;
    for (const auto& p : h.window().paint_list().primitives)
        if (const auto* path = std::get_if<ui::PathPrimitive>(&p)) out.push_back(*path);
    return out;
}

std::vector<ui::Point> points_of(const ui::Path& path) {
    std::vector<ui::Point> out;
    for (const auto& c : path.commands())
        if (c.kind != ui::Path::Command::Kind::Close) out.push_back(c.p);
    return out;
}

TEST(GraphViewPaint, EdgesInViewAreStrokedWithTheirHeads) {
    DisasmGraph g;
    g.blocks.push_back({0, 1, 0, 0, 100, 48});
    g.edges.push_back({{{20, 10}, {20, 40}, {60, 40}, {60, 80}}, 0, 0, EdgeKind::Taken});
    g.edges.push_back({{{1000, 10}, {1000, 50}}, 0, 0, EdgeKind::Always});  // right of the canvas: skipped
    g.edges.push_back({{{5, 5}}, 0, 0, EdgeKind::Always});                   // one point: nothing to draw
    g.edges.push_back({{{30, 0}, {30, 50}}, 0, 0, EdgeKind::NotTaken});
    const EdgeColours colours{ui::hsla(0.3f, 0.5f, 0.5f, 0.5f), ui::hsla(0.0f, 0.5f, 0.5f, 1), ui::hsla(0.7f, 0.5f, 0.5f, 1)};
    const ui::Point pan{5, -2};

    const auto paths = painted_paths(g, 3, pan, colours);
    ASSERT_EQ(paths.size(), 4u);
    // Window point = graph point + pan + canvas origin (10, 20).
    EXPECT_FLOAT_EQ(paths[0].stroke_width, 1.5f);
    EXPECT_EQ(paths[0].colour, colours.taken);
    EXPECT_EQ(points_of(paths[0].path),
              (std::vector<ui::Point>{{35, 28}, {35, 58}, {75, 58}, {75, 98}}));
    EXPECT_FLOAT_EQ(paths[1].stroke_width, 0);  // filled head, 8 long, 4 wide each side
    EXPECT_EQ(paths[1].colour, colours.taken);
    EXPECT_EQ(points_of(paths[1].path), (std::vector<ui::Point>{{75, 98}, {71, 90}, {79, 90}}));
    // The hovered edge: wider, brighter, a larger head.
    EXPECT_FLOAT_EQ(paths[2].stroke_width, 2.75f);
    EXPECT_EQ(paths[2].colour, colours.not_taken);  // alpha 1 stays 1
    EXPECT_EQ(points_of(paths[3].path), (std::vector<ui::Point>{{45, 68}, {40, 58}, {50, 58}}));

    // Panned so far that the first edge's box lies above the canvas: only the other is painted.
    const auto up = painted_paths(g, std::nullopt, {0, -90}, colours);
    ASSERT_EQ(up.size(), 0u);
    const auto partly = painted_paths(g, std::nullopt, {0, -60}, colours);
    ASSERT_EQ(partly.size(), 2u);  // the first edge reaches down to 80 - 60 = 20; the last ends at -10
    EXPECT_EQ(partly[0].colour, colours.taken);
}

}  // namespace
}  // namespace zelvo::torvel::disassembly::graph_view
