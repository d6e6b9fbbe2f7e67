// The debugger's run to the frame boundary against the plain frame on the busy scene: with an
// execute breakpoint set that never fires, the run tests the four processors' program counters
// after every main-processor step and must keep at least half the plain frame rate.

#include <benchmark/benchmark.h>

#include <vector>

#include "snes_scenes.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace {

std::unique_ptr<zelvo::snes::debug::SnesDebugCore> busy_core() {
    auto cart = zelvo::snes::cartridge::SnesCartridge::load(zelvo::bench::busy_image());
    if (!cart) return nullptr;
    auto core = std::make_unique<zelvo::snes::debug::SnesDebugCore>(std::move(*cart), "busy.sfc");
    auto& m = core->machine();
    zelvo::bench::fill_busy_scene(*m.ppu, m.ppu_context(), 0x01, 0x17);
    return core;
}

template <class Run>
void frames(benchmark::State& state, Run run) {
    auto core = busy_core();
    if (!core) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    for (auto _ : state) {
        run(*core);
        benchmark::DoNotOptimize(core->machine().ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SnesDebugPlainFrame(benchmark::State& state) {
    frames(state, [](auto& core) { core.run_frame(); });
}

void BM_SnesDebugRunUntilBreakNoHit(benchmark::State& state) {
    // Work RAM never holds code in the busy loop.
    const std::vector<zelvo::Breakpoint> breakpoints{{zelvo::SharedString("cpu.65c816"), zelvo::SharedString("bus"),
                                                      0x7F0000, 0x7FFFFF, zelvo::AccessKind::Execute}};
    frames(state, [&](auto& core) { core.run_until_break(breakpoints); });
}

}  // namespace

BENCHMARK(BM_SnesDebugPlainFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugRunUntilBreakNoHit)->Unit(benchmark::kMicrosecond);
