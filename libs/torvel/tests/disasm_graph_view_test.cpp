#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <tuple>

#include <QtGui/QImage>

#include "../src/widgets/disassembly/graph_view_parts.hpp"
#include "disassembly_support.hpp"
#include "views_support.hpp"
#include "zelvo/torvel/widgets/disassembly/graph_view.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/kept_picture.hpp"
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
        // The boundary: 508 is at most 536 - 28, but more than 535 - 28.
        {"30th line, exactly 28 clear", true, 29, {800, 536}, {276, -8}},
        {"30th line, 27 clear", true, 29, {800, 535}, {276, 16 - 516}},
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
        {{0, 0}, true},          {{800 + 63, 0}, true},  // left edge 63 right of the area
        {{800 + 65, 0}, false},                          // 65
        {{-100 - 63, 0}, true},                          // right edge 63 left of it
        {{-100 - 65, 0}, false}, {{0, 600 + 63}, true},  // top 63 below the area
        {{0, 600 + 65}, false},  {{0, -50 - 63}, true},  // bottom 63 above it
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
    EXPECT_EQ(hit_edge(tie, {205, 204}), std::nullopt);                   // sqrt(41)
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
    g.edges.push_back({{{5, 5}}, 0, 0, EdgeKind::Always});                  // one point: nothing to draw
    g.edges.push_back({{{30, 0}, {30, 50}}, 0, 0, EdgeKind::NotTaken});
    const EdgeColours colours{ui::hsla(0.3f, 0.5f, 0.5f, 0.5f), ui::hsla(0.0f, 0.5f, 0.5f, 1),
                              ui::hsla(0.7f, 0.5f, 0.5f, 1)};
    const ui::Point pan{5, -2};

    const auto paths = painted_paths(g, 3, pan, colours);
    ASSERT_EQ(paths.size(), 4u);
    // Window point = graph point + pan + canvas origin (10, 20).
    EXPECT_FLOAT_EQ(paths[0].stroke_width, 1.5f);
    EXPECT_EQ(paths[0].colour, colours.taken);
    EXPECT_EQ(points_of(paths[0].path), (std::vector<ui::Point>{{35, 28}, {35, 58}, {75, 58}, {75, 98}}));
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

// --- the view through the headless window -------------------------------------------------------------

using models::debugger::DisasmLine;
using models::debugger::FlowKind;

// "$8000": the address as the listing shows it.
SharedString address_text(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(address));
    return SharedString(std::string_view(text));
}

DisasmLine hex_line(std::uint32_t address, std::string_view mnemonic, std::string_view operand = {},
                    FlowKind flow = FlowKind::None, std::optional<std::uint32_t> target = std::nullopt,
                    bool conditional = false, std::string_view annotation = {}) {
    DisasmLine l = test::line(address, mnemonic, operand, flow, target, conditional);
    l.address_text = address_text(address);
    l.annotation = SharedString(annotation);
    return l;
}

SharedListing listing_of(std::vector<DisasmLine> lines) {
    auto l = std::make_shared<DisasmListing>();
    l->lines = std::move(lines);
    return l;
}

// Three blocks: a conditional branch over an increment. Block 0 is lines 0-1, block 1 lines 2-3, block 2 line
// 4; edges: 0 taken to block 2 (through the lane right of the graph), 1 not taken to block 1, 2 block 1 to 2.
SharedListing small_listing() {
    return listing_of({hex_line(0x8000, "lda", "#$12", FlowKind::None, std::nullopt, false, "a = 0"),
                       hex_line(0x8002, "beq", "$8006", FlowKind::Branch, 0x8006, true), hex_line(0x8004, "inc"),
                       hex_line(0x8005, "nop"), hex_line(0x8006, "rts", {}, FlowKind::Return)});
}

// What the debugger keeps for the view and feeds back on the next frame, with a log of every callback.
struct GraphViewTest : ::zelvo::torvel::test::ViewHarness {
    SharedListing listing = small_listing();
    SharedViewCache cache = std::make_shared<DisasmViewCache>();
    RowState rows;
    ui::Point pan;
    ui::Size viewport;
    std::uint8_t follow = 0;
    std::optional<std::uint64_t> hovered;
    bool with_callbacks = true;

    std::vector<ui::Bounds> bounds_reports;
    std::vector<std::pair<bool, std::uint64_t>> hovers;
    std::vector<ui::Point> pan_starts, pan_moves, edge_clicks;
    std::vector<std::uint64_t> selects;
    std::vector<std::tuple<std::uint64_t, float, float>> menus;

    template <class F>
    static std::shared_ptr<const std::function<F>> fn(std::function<F> f) {
        return std::make_shared<const std::function<F>>(std::move(f));
    }

    GraphViewInputs inputs() {
        GraphViewInputs in;
        in.listing = listing;
        in.id = "cpu.disasm";
        in.rows = rows;
        in.cache = cache;
        in.graph_pan = pan;
        in.graph_viewport = viewport;
        in.follow_pc = follow;
        in.hovered_edge = hovered;
        if (!with_callbacks) return in;
        in.on_graph_bounds = fn<void(const ui::Bounds&, ui::Window&, ui::App&)>(
            [this](const ui::Bounds& b, ui::Window&, ui::App&) { bounds_reports.push_back(b); });
        in.on_edge_hover = fn<void(bool, std::uint64_t, ui::Window&, ui::App&)>(
            [this](bool found, std::uint64_t e, ui::Window&, ui::App&) { hovers.emplace_back(found, e); });
        in.on_pan_start =
            fn<void(float, float, ui::Window&, ui::App&)>([this](float x, float y, ui::Window&, ui::App&) {
                pan_starts.push_back({x, y});
            });
        in.on_pan_move = fn<void(float, float, ui::Window&, ui::App&)>([this](float x, float y, ui::Window&, ui::App&) {
            pan_moves.push_back({x, y});
        });
        in.on_edge_click =
            fn<void(float, float, ui::Window&, ui::App&)>([this](float x, float y, ui::Window&, ui::App&) {
                edge_clicks.push_back({x, y});
            });
        in.on_select = fn<void(std::uint64_t, ui::Window&, ui::App&)>(
            [this](std::uint64_t line, ui::Window&, ui::App&) { selects.push_back(line); });
        in.on_context_menu = fn<void(std::uint64_t, float, float, ui::Window&, ui::App&)>(
            [this](std::uint64_t line, float x, float y, ui::Window&, ui::App&) { menus.emplace_back(line, x, y); });
        return in;
    }

    void SetUp() override {
        ViewHarness::SetUp();
        build = [this] { return render_graph(theme, inputs()); };
    }
    // Two frames, the second with the size the first reported, as the debugger does.
    void show_sized() {
        show();
        ASSERT_FALSE(bounds_reports.empty());
        viewport = bounds_reports.back().size;
        show();
    }
    const DisasmGraph& graph() const { return *cache->graph_cache->graph; }
    const ui::Element* card(std::size_t block) { return h.find(ui::ElementId("graph-block", block)); }
    const ui::Element* line_row(std::uint64_t line) { return h.find(ui::ElementId("graph-line", line)); }
    std::vector<ui::PathPrimitive> paths() {
        std::vector<ui::PathPrimitive> out;
        for (const auto& p : h.window().paint_list().primitives)
            if (const auto* path = std::get_if<ui::PathPrimitive>(&p)) out.push_back(*path);
        return out;
    }
    // A graph point in window coordinates this frame (the area, and so the canvas, sits at the window's origin).
    ui::Point on_screen(graph::Point p, ui::Point effective_pan) const {
        return {p.x + effective_pan.x, p.y + effective_pan.y};
    }
};

TEST_F(GraphViewTest, EmptyListingShowsAnEmptyArea) {
    listing = listing_of({});
    show_sized();
    const ui::Element* area = h.find("cpu.disasm-graph");
    ASSERT_NE(area, nullptr);
    EXPECT_FLOAT_EQ(area->bounds().size.width, 900);
    EXPECT_FLOAT_EQ(area->bounds().size.height, 700);
    EXPECT_TRUE(::zelvo::torvel::test::texts_of(*area).empty());
    ASSERT_EQ(area->child_elements().size(), 1u);  // the canvas alone
    EXPECT_TRUE(paths().empty());
    EXPECT_TRUE(graph().blocks.empty());
}

TEST_F(GraphViewTest, CardsAndEdgesWaitForTheFirstBoundsReport) {
    show();
    ASSERT_EQ(bounds_reports.size(), 1u);
    EXPECT_EQ(bounds_reports[0], ui::bounds(0, 0, 900, 700));
    EXPECT_EQ(card(0), nullptr);
    EXPECT_TRUE(paths().empty());

    viewport = bounds_reports.back().size;
    show();
    EXPECT_EQ(bounds_reports.size(), 2u);  // every prepaint reports
    for (std::size_t b = 0; b < 3; ++b) ASSERT_NE(card(b), nullptr) << b;
    EXPECT_EQ(paths().size(), 6u);  // three routes, each with its head
    // Block 0: the header carries the first address; rows show instruction and annotation, no address.
    EXPECT_EQ(::zelvo::torvel::test::texts_of(*card(0)),
              (std::vector<std::string>{"$8000", "lda", "#$12", "a = 0", "beq", "$8006"}));
    const DisasmGraph& g = graph();
    const ui::Bounds b0 = card(0)->bounds();
    EXPECT_EQ(b0, ui::bounds(g.blocks[0].x, g.blocks[0].y, g.blocks[0].width, g.blocks[0].height));
    EXPECT_FLOAT_EQ(line_row(0)->bounds().size.height, 16);
    EXPECT_FLOAT_EQ(line_row(1)->bounds().top(), line_row(0)->bounds().bottom());
}

TEST_F(GraphViewTest, FollowingThePcCentresItsBlock) {
    follow = 1;
    rows.pc_row = 3;  // block 1
    show_sized();
    const ui::Bounds b1 = card(1)->bounds();
    EXPECT_NEAR(b1.left() + b1.size.width / 2, 450, 0.01);
    EXPECT_NEAR(b1.top(), 16, 0.01);
    EXPECT_EQ(card(1)->style_record().border_colour, std::optional<ui::Hsla>(theme.accent));
    EXPECT_EQ(card(0)->style_record().border_colour, std::optional<ui::Hsla>(theme.border_strong));

    // With the pc in no block (or absent) only the user's pan applies.
    for (std::optional<std::uint64_t> pc : {std::optional<std::uint64_t>(5), std::optional<std::uint64_t>()}) {
        rows.pc_row = pc;
        pan = {7, 9};
        show();
        EXPECT_NEAR(card(1)->bounds().left(), graph().blocks[1].x + 7, 0.01);
        EXPECT_NEAR(card(1)->bounds().top(), graph().blocks[1].y + 9, 0.01);
    }
}

TEST_F(GraphViewTest, FollowingThePcInATallBlockKeepsItsLineInView) {
    std::vector<DisasmLine> lines;
    for (std::uint32_t i = 0; i < 40; ++i) lines.push_back(hex_line(0x9000 + i, "nop"));
    listing = listing_of(std::move(lines));
    h.window().set_size({900, 500});
    follow = 1;
    rows.pc_row = 29;
    show_sized();
    // The block top 16 below the area's top would put line 29's middle (20 + 29 * 16 + 8 = 492 below the block
    // top) at 508, less than 28 from the bottom of 500: the line's reference height goes to 16 instead.
    EXPECT_NEAR(card(0)->bounds().top(), 16 - 492, 0.01);
    EXPECT_NEAR(card(0)->bounds().left() + card(0)->bounds().size.width / 2, 450, 0.01);
    // Only the card's border and the free space above the rows lie between: 1 + 5.
    const ui::Bounds row = line_row(29)->bounds();
    EXPECT_NEAR(row.top() + 8, 16 + 6, 0.01);

    // In a taller area the block top sits 16 below the area's top.
    h.window().set_size({900, 700});
    show_sized();
    EXPECT_NEAR(card(0)->bounds().top(), 16, 0.01);
}

TEST_F(GraphViewTest, HoveredEdgeIsEmphasisedAndTheCursorFollowsItsPresence) {
    hovered = 1;
    show_sized();
    const auto p = paths();
    ASSERT_EQ(p.size(), 6u);
    // Edge order: 0 taken, 1 not taken (hovered), 2 always; each stroke followed by its head.
    EXPECT_FLOAT_EQ(p[0].stroke_width, 1.5f);
    EXPECT_EQ(p[0].colour, theme.success);
    EXPECT_FLOAT_EQ(p[2].stroke_width, 2.75f);
    ui::Hsla brighter = theme.error;
    brighter.a = std::min(brighter.a + 0.18f, 1.0f);
    EXPECT_EQ(p[2].colour, brighter);
    EXPECT_EQ(p[3].colour, brighter);
    EXPECT_EQ(p[4].colour, theme.accent);
    EXPECT_EQ(h.style("cpu.disasm-graph")->cursor, std::optional<ui::CursorStyle>(ui::CursorStyle::PointingHand));
    // The arrow head of the hovered edge is 10 long: its base lies 10 above its tip.
    const auto& head = p[3].path.commands();
    EXPECT_NEAR(head[0].p.y - head[1].p.y, 10, 0.01);
    EXPECT_NEAR(std::fabs(head[1].p.x - head[2].p.x), 10, 0.01);

    // An index that names no edge highlights nothing; the cursor still shows the hover.
    hovered = 99;
    show();
    for (const auto& path : paths()) EXPECT_NE(path.stroke_width, 2.75f);
    EXPECT_EQ(h.style("cpu.disasm-graph")->cursor, std::optional<ui::CursorStyle>(ui::CursorStyle::PointingHand));
    hovered.reset();
    show();
    EXPECT_EQ(h.style("cpu.disasm-graph")->cursor, std::nullopt);
}

TEST_F(GraphViewTest, EdgeHoverAndClickWithinSixPixels) {
    pan = {10, 5};
    show_sized();
    const DisasmGraph& g = graph();
    // Edge 0 goes through the lane right of the graph: points 2 and 3 are its vertical run there.
    const auto& pts = g.edges[0].points;
    ASSERT_EQ(pts.size(), 6u);
    ASSERT_FLOAT_EQ(pts[2].x, pts[3].x);
    const graph::Point mid{pts[2].x, (pts[2].y + pts[3].y) / 2};
    const ui::Point near = on_screen({mid.x + 6, mid.y}, pan);
    const ui::Point far = on_screen({mid.x + 7, mid.y}, pan);

    h.mouse_move(near);
    h.mouse_move(far);
    ASSERT_EQ(hovers.size(), 2u);
    EXPECT_EQ(hovers[0], (std::pair<bool, std::uint64_t>(true, 0)));
    EXPECT_FALSE(hovers[1].first);

    h.click(far);
    EXPECT_TRUE(edge_clicks.empty());
    h.click(near);
    ASSERT_EQ(edge_clicks.size(), 1u);
    // Block 2's centre to the middle of the 900 x 700 area.
    const GraphBlock& target = g.blocks[2];
    EXPECT_FLOAT_EQ(edge_clicks[0].x, 450 - (target.x + target.width / 2));
    EXPECT_FLOAT_EQ(edge_clicks[0].y, 350 - (target.y + target.height / 2));
}

TEST_F(GraphViewTest, DraggingPansWithoutHoverResults) {
    show_sized();
    const ui::Point start{800, 600};  // empty part of the area
    h.mouse_down(start);
    h.mouse_move({780, 590}, ui::MouseButton::Left);
    h.mouse_move({760, 580}, ui::MouseButton::Left);
    EXPECT_EQ(pan_starts, (std::vector<ui::Point>{start}));
    EXPECT_EQ(pan_moves, (std::vector<ui::Point>{{780, 590}, {760, 580}}));
    EXPECT_TRUE(hovers.empty());
    h.mouse_up({760, 580});
    h.mouse_move({750, 570});
    EXPECT_EQ(hovers.size(), 1u);
    EXPECT_EQ(pan_moves.size(), 2u);
}

TEST_F(GraphViewTest, BlocksJustOutsideTheMarginAreBuiltOrNot) {
    show_sized();
    const GraphBlock b = graph().blocks[0];
    pan = {900 + 63 - b.x, 0};
    show();
    EXPECT_NE(card(0), nullptr);
    pan = {900 + 65 - b.x, 0};
    show();
    EXPECT_EQ(card(0), nullptr);
    pan = {0, -(b.y + b.height) - 63};
    show();
    EXPECT_NE(card(0), nullptr);
    pan = {0, -(b.y + b.height) - 65};
    show();
    EXPECT_EQ(card(0), nullptr);
}

TEST_F(GraphViewTest, RowMarksAndBackgrounds) {
    auto marks = std::make_shared<BreakpointMarks>();
    (*marks)[0] = 0;  // also the pc line
    (*marks)[4] = 1;
    rows.breakpoint_marks = marks;
    rows.pc_row = 0;
    rows.fetch_row = 2;
    rows.selected_row = 3;
    show_sized();
    auto marker_child = [&](std::uint64_t line) -> const ui::Element* {
        const auto cells = line_row(line)->child_elements();
        if (cells[0].child_elements().empty()) return nullptr;
        return &cells[0].child_elements()[0];
    };
    auto background = [&](std::uint64_t line) { return line_row(line)->style_record().background; };
    ui::Hsla info_faint = theme.info;
    info_faint.a *= 0.16f;
    ui::Hsla read_faint = theme.blue_mid;  // info_border
    read_faint.a *= 0.2f;

    // The pc line with a breakpoint: the dot in the gutter, the pc background.
    const ui::Element* dot = marker_child(0);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->kind(), ui::Element::Kind::Div);
    EXPECT_EQ(dot->style_record().width, ui::px(7));
    EXPECT_EQ(dot->style_record().background, std::optional(ui::solid_background(theme.error)));
    EXPECT_EQ(background(0), std::optional(ui::solid_background(theme.accent_selection)));
    // The fetch line: the chevron in `info` on the faint info background.
    const ui::Element* chevron = marker_child(2);
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->kind(), ui::Element::Kind::Icon);
    EXPECT_EQ(chevron->style_record().text.colour, std::optional<ui::Hsla>(theme.info));
    EXPECT_EQ(background(2), std::optional(ui::solid_background(info_faint)));
    EXPECT_EQ(background(3), std::optional(ui::solid_background(theme.surface_raised)));
    EXPECT_EQ(background(4), std::optional(ui::solid_background(read_faint)));
    EXPECT_EQ(marker_child(3), nullptr);
    EXPECT_EQ(background(1), std::nullopt);

    // A pc line without a breakpoint shows the chevron in the accent colour.
    rows.pc_row = 1;
    show();
    ASSERT_NE(marker_child(1), nullptr);
    EXPECT_EQ(marker_child(1)->style_record().text.colour, std::optional<ui::Hsla>(theme.accent));
}

TEST_F(GraphViewTest, PcAnnotationReplacesThePcLinesOwn) {
    rows.pc_row = 0;
    show_sized();
    EXPECT_EQ(::zelvo::torvel::test::texts_of(*line_row(0)), (std::vector<std::string>{"lda", "#$12", "a = 0"}));
    EXPECT_EQ(line_row(1)->child_elements().size(), 2u);  // no annotation: marker and instruction only

    rows.pc_annotation = SharedString("A=$0042 (live)");
    show();
    EXPECT_EQ(::zelvo::torvel::test::texts_of(*line_row(0)),
              (std::vector<std::string>{"lda", "#$12", "A=$0042 (live)"}));
    // An empty pc annotation adds no annotation element, and the other lines keep their own.
    rows.pc_annotation = SharedString();
    rows.pc_row = 1;
    show();
    EXPECT_EQ(line_row(1)->child_elements().size(), 2u);
    EXPECT_EQ(::zelvo::torvel::test::texts_of(*line_row(0)).back(), "a = 0");
}

TEST_F(GraphViewTest, RowClicksSelectAndRightPressesOpenTheMenu) {
    show_sized();
    const ui::Point p = h.centre(ui::ElementId("graph-line", 2));
    h.click(p);
    EXPECT_EQ(selects, (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(edge_clicks.empty());
    h.mouse_down(p, ui::MouseButton::Right);
    h.mouse_up(p, ui::MouseButton::Right);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], std::make_tuple(std::uint64_t{2}, p.x, p.y));
    EXPECT_EQ(selects.size(), 1u);

    // Without callbacks nothing is called and the rows still draw.
    with_callbacks = false;
    show();
    h.click(p);
    EXPECT_EQ(selects.size(), 1u);
    EXPECT_NE(line_row(2), nullptr);
}

TEST_F(GraphViewTest, GraphIsBuiltOncePerListingObject) {
    cache->set_advances(8, 6);
    show_sized();
    const auto first = cache->graph_cache->graph;
    // "lda" and friends: 3 characters x 8 + 24.
    EXPECT_FLOAT_EQ(first->mnemonic_width, 48);
    show();
    EXPECT_EQ(cache->graph_cache->graph, first);
    EXPECT_FALSE(cache->is_taken());

    listing = small_listing();  // same lines, new object
    show();
    EXPECT_NE(cache->graph_cache->graph, first);
    EXPECT_EQ(cache->graph_cache->listing, listing);

    // Narrow advances: 3 x 2 + 24 = 30 is raised to 36.
    cache->set_advances(2, 2);
    show();
    EXPECT_FLOAT_EQ(graph().mnemonic_width, 36);
}

TEST_F(GraphViewTest, ACacheTakenAlreadyStopsTheProgram) {
    auto held = cache->take();
    EXPECT_DEATH(render_graph(theme, inputs()), "taken already");
}

// A function of 20 blocks through the view, with its text in the embedded fonts.
TEST_F(GraphViewTest, TwentyBlockFunctionMatchesItsKeptPicture) {
    std::vector<DisasmLine> lines = test::twenty_block_function();
    for (DisasmLine& l : lines) l.address_text = address_text(l.address);
    lines[1].annotation = SharedString("mode");
    lines[8].annotation = SharedString("loop");
    listing = listing_of(std::move(lines));
    cache->set_advances(8.4f, 7.2f);
    rows.pc_row = 9;
    rows.selected_row = 13;
    auto marks = std::make_shared<BreakpointMarks>();
    (*marks)[20] = 0;
    rows.breakpoint_marks = marks;
    hovered = 3;
    show_sized();
    const DisasmGraph& g = graph();
    ASSERT_EQ(g.blocks.size(), 20u);
    float w = 0, ht = 0;
    for (const auto& b : g.blocks) w = std::max(w, b.x + b.width), ht = std::max(ht, b.y + b.height);
    for (const auto& e : g.edges)
        for (const auto& p : e.points) w = std::max(w, p.x), ht = std::max(ht, p.y);
    h.window().set_size({std::ceil(w + 24), std::ceil(ht + 24)});
    show_sized();
    for (std::size_t b = 0; b < g.blocks.size(); ++b) ASSERT_NE(card(b), nullptr) << b;

    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel";
    EXPECT_TRUE(ui::test::matches_kept_picture(h.render(theme.background),
                                               ZELVO_TEST_SOURCE_DIR "/tests/data/disasm_graph_view_20_blocks.png",
                                               out / "disasm_graph_view_20_blocks.png"));
}

}  // namespace
}  // namespace zelvo::torvel::disassembly::graph_view
