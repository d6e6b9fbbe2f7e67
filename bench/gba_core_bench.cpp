// The whole GBA core on a busy program: an ARM loop of loads, stores, ALU and multiply
// instructions while the picture unit draws four text backgrounds and 128 objects with alpha
// blending every line. One iteration is one `run_frame`; items per second are frames per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gba_scenes.hpp"

namespace {

using zelvo::bench::busy_core;
using zelvo::gba::core::GbaCore;

void BM_BusyFrame(benchmark::State& state) {
    auto core = busy_core();
    core->run_frame();
    for (auto _ : state) {
        core->run_frame();
        benchmark::DoNotOptimize(core->frame().pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

// The same program with the display in forced blank: the processor loop and the event clock alone.
void BM_BusyFrameDisplayOff(benchmark::State& state) {
    auto core = busy_core();
    core->bus.write16(0x04000000, 0x0080);
    core->run_frame();
    for (auto _ : state) {
        core->run_frame();
        benchmark::DoNotOptimize(core->frame().pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrameDisplayOff)->Unit(benchmark::kMicrosecond);

void BM_SaveState(benchmark::State& state) {
    auto core = busy_core();
    core->run_frame();
    for (auto _ : state) {
        auto bytes = core->save_state();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

}  // namespace
