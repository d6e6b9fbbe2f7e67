#pragma once
// A disassembly listing as a control-flow graph: basic blocks sized from their text, placed by
// the layered layout, with an orthogonal route for every edge.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "zelvo/models/debugger/disasm.hpp"

namespace zelvo::torvel::disassembly {

namespace graph {

struct GraphBlock {
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

enum class EdgeKind : std::uint8_t { Taken = 0, NotTaken = 1, Always = 2 };

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct GraphEdge {
    std::vector<Point> points;
    std::uint64_t source_block = 0;
    std::uint64_t target_block = 0;
    EdgeKind kind = EdgeKind::Always;
};

struct DisasmGraph {
    std::vector<GraphBlock> blocks;
    std::vector<GraphEdge> edges;
    float mnemonic_width = 0;
};

std::shared_ptr<const DisasmGraph> build_graph(std::span<const models::debugger::DisasmLine> lines,
                                               float instruction_advance, float annotation_advance,
                                               float mnemonic_width);

}  // namespace graph
}  // namespace zelvo::torvel::disassembly
