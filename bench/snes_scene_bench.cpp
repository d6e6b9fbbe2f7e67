// Frames of the three SNES scenes whose time is in the picture unit and the coprocessors: a mode 7
// perspective with per-line matrices, objects and windowed colour math; a SuperFX fill with its
// bitmap copied into VRAM; and SA-1 arithmetic without end. Each runs past its set-up first.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"

// Without the ROM tools the scenes are not assembled, and every benchmark here says so.
#ifndef ZELVO_SCENE_DIR
#define ZELVO_SCENE_DIR ""
#endif

namespace {

std::unique_ptr<zelvo::snes::SnesMachine> scene(const char* file) {
    std::ifstream in(std::string(ZELVO_SCENE_DIR) + "/" + file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = zelvo::snes::cartridge::SnesCartridge::load(std::move(bytes));
    if (!cart) return nullptr;
    auto core = zelvo::snes::SnesMachine::create(std::move(*cart));
    for (int i = 0; i < 10; ++i) core->run_frame();
    return core;
}

void run_scene(benchmark::State& state, const char* file) {
    auto core = scene(file);
    if (!core) {
        state.SkipWithError("the scene image did not load");
        return;
    }
    for (auto _ : state) {
        core->run_frame();
        benchmark::DoNotOptimize(core->ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SnesSceneMode7(benchmark::State& state) { run_scene(state, "scene-mode7.sfc"); }
void BM_SnesSceneSuperFxFill(benchmark::State& state) { run_scene(state, "scene-superfx-fill.sfc"); }
void BM_SnesSceneSa1Arith(benchmark::State& state) { run_scene(state, "scene-sa1-arith.sfc"); }

}  // namespace

BENCHMARK(BM_SnesSceneMode7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesSceneSuperFxFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesSceneSa1Arith)->Unit(benchmark::kMicrosecond);
