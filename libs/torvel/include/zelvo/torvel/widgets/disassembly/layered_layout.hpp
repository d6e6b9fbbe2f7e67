#pragma once
// Layered drawing of a directed graph: layers by network simplex, dummy vertices on long edges,
// crossing reduction by barycenter sweeps with transpose, then x placement within each layer.
// Cycles are broken internally by reversing the edges a depth-first walk finds going back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zelvo::torvel::disassembly::layout {

struct Vertex {
    std::uint32_t id = 0;
    double width = 0;
    double height = 0;
};

struct Options {
    double vertex_spacing = 38.0;
    int minimum_edge_length = 1;
    double dummy_vertex_size = 1.0;
    bool transpose = true;
    int sweep_iterations = 24;
};

struct PlacedVertex {
    std::uint32_t id = 0;
    double x = 0;  // centre
    double y = 0;  // centre
};

struct Component {
    std::vector<PlacedVertex> vertices;
    double width = 0;
    double height = 0;
};

// Edges name vertex ids; an edge naming an unknown id or leading to its own source is ignored.
std::vector<Component> layout(std::span<const Vertex> vertices,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> edges,
                              const Options& options = {});

// Exposed for tests and the benchmark: the ordering stage on a proper layered graph (every edge
// joins layer r to layer r + 1). `order[r]` lists vertex indices left to right and is improved in
// place; the result is the crossing count of the order it leaves.
struct LayeredGraph {
    std::vector<std::vector<std::size_t>> order;
    std::vector<std::pair<std::size_t, std::size_t>> edges;  // (upper vertex, lower vertex)
    std::vector<int> rank;                                   // per vertex
};
std::size_t crossings(const LayeredGraph& graph);
std::size_t reduce_crossings(LayeredGraph& graph, const Options& options = {});

}  // namespace zelvo::torvel::disassembly::layout
