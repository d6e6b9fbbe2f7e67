/*
 * Checks the layered graph layout by properties rather than fixed coordinates: generated graphs go
 * through check_invariants, which rebuilds the layers from the placed vertices and tests spacing
 * and edge direction. Smaller graphs with known answers cover layer choice, components and ignored
 * edges. The last tests call the crossing counter and the crossing reduction directly on
 * hand-filled LayeredGraph values, without a full layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "zelvo/torvel/widgets/disassembly/layered_layout.hpp"

namespace zelvo::torvel::disassembly::layout {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Edges name vertices by id. The acyclic flag tells check_invariants whether it may demand that
// every edge goes down.
struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    Edges edges;
    bool acyclic;
};

// Widths run from 60 to 259 and heights from 30 to 149. Plain remainders of mt19937 give the same
// sizes with every standard library, which the standard distributions don't promise.
std::vector<Vertex> sized(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Vertex> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back({static_cast<std::uint32_t>(i), 60.0 + static_cast<double>(rng() % 200),
                     30.0 + static_cast<double>(rng() % 120)});
    return v;
}

// Writing i + 1 < n instead of i < n - 1 keeps the unsigned bound from wrapping when n is 0.
Case chain(std::size_t n) {
    Edges e;
    for (std::uint32_t i = 0; i + 1 < n; ++i) e.emplace_back(i, i + 1);
    return {"chain", sized(n, 1), e, true};
}

// The bottom of one diamond is the top of the next: d = 0 ends at vertex 3, where d = 1 starts.
// Five diamonds thus need 5 x 3 + 1 = 16 vertices.
Case diamonds(std::size_t count) {
    Edges e;
    for (std::uint32_t d = 0; d < count; ++d) {
        const std::uint32_t top = d * 3;
        e.insert(e.end(), {{top, top + 1}, {top, top + 2}, {top + 1, top + 3}, {top + 2, top + 3}});
    }
    return {"diamonds", sized(count * 3 + 1, 2), e, true};
}

// A loop nest as a compiler emits it, made acyclic the way a caller would: back edges reversed.
Case loops() {
    // The path from 0 to 6 forces seven layers, so 1->6, 2->5 and 4->6 have to pass over layers in
    // between.
    Edges e{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {1, 6}, {2, 5}, {4, 6}};
    return {"loops", sized(7, 3), e, true};
}

// Holds a cycle of two, a longer one through 0 and a self-loop at 4, so only the placement checks
// apply.
Case cyclic() {
    Edges e{{0, 1}, {1, 2}, {2, 1}, {2, 3}, {3, 0}, {3, 4}, {4, 4}};
    return {"cyclic", sized(5, 4), e, false};
}

Case random_dag(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Edges e;
    // Starting at 1 avoids a remainder by zero, and a source below v rules out cycles. The extra
    // edge may repeat the first, so doubled edges get tested as well.
    for (std::uint32_t v = 1; v < n; ++v) {
        // Every vertex hangs off an earlier one (connected), plus a few more forward edges.
        e.emplace_back(static_cast<std::uint32_t>(rng() % v), v);
        if (rng() % 3 == 0) e.emplace_back(static_cast<std::uint32_t>(rng() % v), v);
    }
    return {"random_dag", sized(n, seed), e, true};
}

// Returns void, as the ASSERT macros require; a fatal failure leaves only this function, and the
// caller goes on with its next graph.
void check_invariants(const Case& c, const Options& options) {
    SCOPED_TRACE(c.name);
    const auto components = layout(c.vertices, c.edges, options);
    std::map<std::uint32_t, PlacedVertex> placed;
    // The map refuses a second entry for an id, so a doubled vertex can't hide a lost one in the
    // size check.
    for (const auto& comp : components)
        for (const auto& v : comp.vertices)
            ASSERT_TRUE(placed.emplace(v.id, v).second) << "vertex placed twice: " << v.id;
    ASSERT_EQ(placed.size(), c.vertices.size());
    std::map<std::uint32_t, Vertex> size;
    for (const auto& v : c.vertices) size[v.id] = v;

    for (const auto& comp : components) {
        // Layers: vertices whose centres share one y to within 0.5.
        std::vector<PlacedVertex> vs = comp.vertices;
        std::sort(vs.begin(), vs.end(), [](const auto& l, const auto& r) { return l.y < r.y; });
        std::vector<std::vector<PlacedVertex>> layers;
        // Sorted by y, a vertex is compared with the first of its layer, not with its neighbour,
        // so small steps can't add up and merge two layers.
        for (const auto& v : vs) {
            if (layers.empty() || v.y - layers.back().front().y >= 0.5)
                layers.emplace_back();
            else
                ASSERT_LT(std::fabs(v.y - layers.back().front().y), 0.5);
            layers.back().push_back(v);
        }
        double previous_bottom = -1e300;
        for (auto& layer : layers) {
            // After sorting by x, checking neighbours is enough to prove that no two vertices of
            // the layer overlap.
            std::sort(layer.begin(), layer.end(), [](const auto& l, const auto& r) { return l.x < r.x; });
            double top = 1e300, bottom = -1e300;
            for (std::size_t i = 0; i < layer.size(); ++i) {
                const Vertex& s = size[layer[i].id];
                top = std::min(top, layer[i].y - s.height / 2);
                bottom = std::max(bottom, layer[i].y + s.height / 2);
                if (i > 0) {
                    const Vertex& p = size[layer[i - 1].id];
                    EXPECT_GE(layer[i].x - s.width / 2, layer[i - 1].x + p.width / 2 + options.vertex_spacing - 1e-6)
                        << "overlap in a layer: " << layer[i - 1].id << " and " << layer[i].id;
                }
                // Coordinates are centres, so half the width comes off; the left edge may not go
                // below 0 except by rounding.
                EXPECT_GE(layer[i].x - s.width / 2, -1e-6);
            }
            // Tall and short vertices share a centre line, so the whole extent of the layer has to
            // clear the one above.
            EXPECT_GT(top, previous_bottom) << "layers overlap vertically";
            previous_bottom = bottom;
        }
    }
    // In a cycle at least one edge must go up or stay level, so the last check would fail there.
    if (!c.acyclic) return;
    for (const auto& [s, t] : c.edges)
        EXPECT_GT(placed[t].y, placed[s].y + 0.5) << "edge " << s << "->" << t << " does not go down";
}

TEST(LayeredLayout, InvariantsHoldOnGeneratedGraphs) {
    const Options options;
    for (const Case& c : {chain(12), diamonds(5), loops(), cyclic(), random_dag(200, 7), random_dag(200, 99)})
        check_invariants(c, options);
}

TEST(LayeredLayout, NetworkSimplexShortensEdgesThatLongestPathStretches) {
    // 0 -> 1 -> 2 -> 3 and 4 -> 3. Layering from the sources puts 4 on top (edge of length 3);
    // the shortest total edge length puts it right above 3.
    std::vector<Vertex> v{{0, 50, 20}, {1, 50, 20}, {2, 50, 20}, {3, 50, 20}, {4, 50, 20}};
    const Edges e{{0, 1}, {1, 2}, {2, 3}, {4, 3}};
    const auto comps = layout(v, e);
    ASSERT_EQ(comps.size(), 1u);
    std::map<std::uint32_t, double> y;
    // Total edge length is 1 + 1 + 1 + 3 = 6 with vertex 4 on top and 4 with it beside vertex 2,
    // which the next check expects.
    for (const auto& p : comps[0].vertices) y[p.id] = p.y;
    EXPECT_NEAR(y[4], y[2], 0.5);
    EXPECT_LT(y[0], y[1]);
    EXPECT_LT(y[2], y[3]);
}

TEST(LayeredLayout, SplitsUnconnectedPiecesIntoComponentsAndIgnoresBadEdges) {
    std::vector<Vertex> v{{10, 40, 20}, {11, 40, 20}, {20, 40, 20}, {21, 40, 20}, {30, 40, 20}};
    // The self-loop and the edge to the unknown id 99 must leave no trace: vertex 30 stays alone
    // in a component exactly as wide as itself.
    const Edges e{{10, 11}, {20, 21}, {30, 30}, {30, 99}};
    const auto comps = layout(v, e);
    ASSERT_EQ(comps.size(), 3u);
    EXPECT_EQ(comps[0].vertices.size(), 2u);
    EXPECT_EQ(comps[1].vertices.size(), 2u);
    EXPECT_EQ(comps[2].vertices.size(), 1u);
    EXPECT_DOUBLE_EQ(comps[2].width, 40);
    EXPECT_TRUE(layout({}, {}).empty());
}

// Vertices are numbered layer by layer, so vertex i of layer r is r x 9 + i. The shuffle changes
// only the order within a layer and leaves rank valid.
LayeredGraph random_layered(std::uint32_t seed) {
    std::mt19937 rng(seed);
    LayeredGraph g;
    const std::size_t layers = 6, width = 9;
    std::size_t next = 0;
    for (std::size_t r = 0; r < layers; ++r) {
        g.order.emplace_back();
        for (std::size_t i = 0; i < width; ++i) {
            g.order.back().push_back(next++);
            g.rank.push_back(static_cast<int>(r));
        }
        std::shuffle(g.order.back().begin(), g.order.back().end(), rng);
    }
    // The set drops repeated draws, so each gap between layers gets at most 14 edges, all between
    // neighbouring layers.
    std::set<std::pair<std::size_t, std::size_t>> edges;
    for (std::size_t r = 0; r + 1 < layers; ++r)
        for (int k = 0; k < 14; ++k) edges.emplace(r * width + rng() % width, (r + 1) * width + rng() % width);
    g.edges.assign(edges.begin(), edges.end());
    return g;
}

TEST(LayeredLayout, SweepsNeverEndAboveTheInitialCrossings) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        LayeredGraph g = random_layered(seed);
        // Counted first because reduce_crossings reorders g in place. Its return value is then
        // checked against a fresh count of the new order.
        const std::size_t before = crossings(g);
        const std::size_t after = reduce_crossings(g);
        EXPECT_LE(after, before) << "seed " << seed;
        EXPECT_EQ(after, crossings(g)) << "seed " << seed;
    }
}

TEST(LayeredLayout, CountsAndRemovesCrossingsOfSmallCases) {
    // a b / c d with a-d and b-c: one crossing, gone after one sweep.
    LayeredGraph twisted{{{0, 1}, {2, 3}}, {{0, 3}, {1, 2}}, {0, 0, 1, 1}};
    EXPECT_EQ(crossings(twisted), 1u);
    EXPECT_EQ(reduce_crossings(twisted), 0u);
    // Complete bipartite K(3,3): every pair of edges without a shared end crosses once: 9 pairs.
    LayeredGraph k33{{{0, 1, 2}, {3, 4, 5}}, {}, {0, 0, 0, 1, 1, 1}};
    for (std::size_t u = 0; u < 3; ++u)
        for (std::size_t v = 3; v < 6; ++v) k33.edges.emplace_back(u, v);
    EXPECT_EQ(crossings(k33), 9u);
    // Two of three upper and two of three lower vertices give 3 x 3 = 9 crossings in whatever
    // order they stand, so there is nothing to gain.
    EXPECT_EQ(reduce_crossings(k33), 9u);
}

}  // namespace
}  // namespace zelvo::torvel::disassembly::layout
