// Building the control-flow graph of a 300-block listing: blocks, edges, the layered layout and
// the edge routes, as the graph view does once per listing.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "zelvo/torvel/widgets/disassembly/graph.hpp"

namespace {

using zelvo::SharedString;
using zelvo::models::debugger::DisasmLine;
using zelvo::models::debugger::FlowKind;
using zelvo::models::debugger::Token;
using zelvo::models::debugger::TokenKind;

// Blocks of 1 to 6 lines ending in a conditional branch (mostly forward, some loops back), a
// jump or a conditional return, so that every block ends where the next begins: 300 in all.
std::vector<DisasmLine> listing(std::size_t blocks) {
    std::mt19937 rng(36);
    std::vector<std::size_t> sizes(blocks);
    std::vector<std::uint32_t> starts(blocks);
    std::uint32_t address = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        sizes[b] = 1 + rng() % 6;
        starts[b] = address;
        address += static_cast<std::uint32_t>(sizes[b]);
    }
    std::vector<DisasmLine> lines;
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t i = 0; i < sizes[b]; ++i) {
            const std::uint32_t a = starts[b] + static_cast<std::uint32_t>(i);
            const bool last = i + 1 == sizes[b];
            std::vector<Token> tokens{{SharedString("lda"), TokenKind::MnemonicData},
                                      {SharedString("$" + std::to_string(a)), TokenKind::Digits}};
            DisasmLine l = DisasmLine::make(a, 2, std::to_string(a), "A5 00", "lda", std::move(tokens));
            if (last && b + 1 < blocks) {
                const unsigned pick = rng() % 10;
                const std::size_t forward = std::min(blocks - 1, b + 1 + rng() % 8);
                const std::size_t back = b - std::min<std::size_t>(b, rng() % 5);
                if (pick < 5) {
                    l.flow = FlowKind::Branch;
                    l.conditional = true;
                    l.target = starts[pick == 0 ? back : forward];
                } else if (pick < 8) {
                    l.flow = FlowKind::Jump;
                    l.target = starts[forward];
                } else {
                    l.flow = FlowKind::Return;  // a conditional return falls through
                    l.conditional = true;
                }
            }
            if (last && b + 1 == blocks) l.flow = FlowKind::Return;
            lines.push_back(std::move(l));
        }
    return lines;
}

void BM_BuildGraph300Blocks(benchmark::State& state) {
    const auto lines = listing(300);
    std::size_t blocks = 0;
    for (auto _ : state) {
        const auto graph = zelvo::torvel::disassembly::graph::build_graph(lines, 8.4f, 7.2f, 60);
        blocks = graph->blocks.size();
        benchmark::DoNotOptimize(graph);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_BuildGraph300Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
