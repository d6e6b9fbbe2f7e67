// A processor view's 200-line window on the demo programs' cores: the GBA rebuild every refresh (its core has no
// code hash), the search for an aligned start when the program counter has left the window, and the SNES
// revalidation by hash.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "disasm/cpu_view.hpp"
#include "zelvo/core-factory/debug_factory.hpp"

namespace {

using zelvo::debugger::disasm::CpuView;
namespace disasm = zelvo::debugger::disasm;

std::unique_ptr<zelvo::DebugCore> demo(zelvo::System system, const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    auto core = zelvo::core_factory::core_for_rom(system, std::move(rom), "demo");
    return core ? std::move(*core) : nullptr;
}

CpuView view_for(const zelvo::DebugCore& core) { return CpuView::for_processor(core.processors().front()); }

void BM_GbaRefreshWithoutHash(benchmark::State& state) {
    auto core = demo(zelvo::System::Gba, ZELVO_DEMO_GBA);
    if (!core) return state.SkipWithError("no GBA demo");
    CpuView view = view_for(*core);
    disasm::refresh_disassembly(view, *core, false);
    for (auto _ : state) disasm::refresh_disassembly(view, *core, false);
    state.counters["lines"] = static_cast<double>(view.listing->lines.size());
}
BENCHMARK(BM_GbaRefreshWithoutHash)->Unit(benchmark::kMicrosecond);

// The program counter jumps between two far addresses, so every refresh searches again.
void BM_SnesSearchAfterTheWindowMoves(benchmark::State& state) {
    auto core = demo(zelvo::System::Snes, ZELVO_DEMO_SNES);
    if (!core) return state.SkipWithError("no SNES demo");
    CpuView view = view_for(*core);
    const std::uint32_t a = core->pc(view.cpu_id.view());
    const std::uint32_t b = a + 0x400;
    bool flip = false;
    for (auto _ : state) {
        core->set_pc(view.cpu_id.view(), flip ? a : b);
        flip = !flip;
        disasm::refresh_disassembly(view, *core, false);
    }
}
BENCHMARK(BM_SnesSearchAfterTheWindowMoves)->Unit(benchmark::kMicrosecond);

void BM_SnesRevalidationByHash(benchmark::State& state) {
    auto core = demo(zelvo::System::Snes, ZELVO_DEMO_SNES);
    if (!core) return state.SkipWithError("no SNES demo");
    CpuView view = view_for(*core);
    disasm::refresh_disassembly(view, *core, false);
    for (auto _ : state) disasm::refresh_disassembly(view, *core, false);
}
BENCHMARK(BM_SnesRevalidationByHash)->Unit(benchmark::kMicrosecond);

}  // namespace
