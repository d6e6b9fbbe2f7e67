// Frames per second of the whole SNES machine on a busy scene: the S-CPU runs a loop of work-RAM
// stores, ROM loads and a register read while the picture unit shows all four backgrounds of
// mode 0 (or three of mode 1) over random characters, 128 objects and colour math against a sub
// screen. Sound, the scheduler and the events run as in play.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "snes_scenes.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace {

using zelvo::bench::busy_image;

void busy_scene(zelvo::snes::SnesMachine& core, std::uint8_t bgmode) {
    zelvo::bench::fill_busy_scene(*core.ppu, core.ppu_context(), bgmode, bgmode == 0 ? 0x1F : 0x17);
}

void run_frames(benchmark::State& state, std::uint8_t bgmode) {
    auto cart = zelvo::snes::cartridge::SnesCartridge::load(busy_image());
    if (!cart) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    const auto core = zelvo::snes::SnesMachine::create(std::move(*cart));
    busy_scene(*core, bgmode);
    for (auto _ : state) {
        core->run_frame();
        benchmark::DoNotOptimize(core->ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SnesBusyFrameMode1(benchmark::State& state) { run_frames(state, 0x01); }
void BM_SnesBusyFrameMode0(benchmark::State& state) { run_frames(state, 0x00); }

}  // namespace

BENCHMARK(BM_SnesBusyFrameMode1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesBusyFrameMode0)->Unit(benchmark::kMicrosecond);
