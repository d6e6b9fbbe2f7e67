// The debugger's core time against the plain core's, both in one run: for each scene a Debugger on its default
// workspace with no breakpoint runs the frame as its running tick times it (the access tracking its shown panels ask
// for, then the frame's core run), the same debug core runs its bare frame, and the player's core runs the same ROM's
// frame. The scenes are the SNES demo, an SA-1 cartridge with both processors busy, a SuperFX cartridge that plots
// lines every frame, and the GBA demo (its default workspace tracks accesses into the address map).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/runtime/run_steps.hpp"
#include "bench_debugger.hpp"
#include "plain_frame.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

enum Scene : int { demo = 0, sa1 = 1, superfx = 2, gba = 3 };

const char* rom_path(int scene) {
    switch (scene) {
        case sa1: return ZELVO_BENCH_SA1_ROM;
        case superfx: return ZELVO_BENCH_SUPERFX_ROM;
        case gba: return ZELVO_DEMO_GBA;
        default: return ZELVO_DEMO_SNES;
    }
}

void name_scene(benchmark::State& state) {
    constexpr const char* names[] = {"demo", "sa1", "superfx", "gba"};
    state.SetLabel(names[state.range(0)]);
}

// The frames before the timing: every scene has started its per-frame work by then.
constexpr int warm_frames = 30;

void BM_PlainCoreFrame(benchmark::State& state) {
    name_scene(state);
    bench::run_plain_frames(state, rom_path(static_cast<int>(state.range(0))), warm_frames);
}

// `debugged`: the running tick's frame as above; otherwise the same debug core's bare frame, so that the two differ
// only by what the debugger asks of the run, on the same frames.
void debugger_frames(benchmark::State& state, bool debugged) {
    name_scene(state);
    const int scene = static_cast<int>(state.range(0));
    auto rom = core_factory::read_rom_limited(rom_path(scene));
    if (!rom) {
        state.SkipWithError(rom.error().c_str());
        return;
    }
    auto game = debugger::load_rom(std::move(*rom), scene == gba ? "scene.gba" : "scene.sfc");
    if (!game) {
        state.SkipWithError(game.error().c_str());
        return;
    }
    bench::BenchDebugger s("core-frame");
    ui::Entity<Debugger> d = s.make(std::move(game->core), std::move(game->game_key));
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx&) {
        DebugCore& core = *self.core;
        const TrackingMode tracking =
            debugger::app::runtime::tracking_mode(self.panels.registry->layout(), self.panels.active_workspace.view(),
                                                  self.panels.hidden_panels, self.memory.view.follow_access);
        state.counters["tracking"] = static_cast<double>(tracking);
        std::vector<Breakpoint> combined;
        std::vector<scripting::ConsoleLine> console;
        std::vector<std::int16_t> audio;
        for (int i = 0; i < warm_frames; ++i) core.run_frame();
        for (auto _ : state) {
            if (!debugged) {
                core.run_frame();
                audio.clear();
                core.drain_audio(audio);
                benchmark::ClobberMemory();
                continue;
            }
            core.set_access_tracking(tracking);
            console.clear();
            const StopReason stop =
                debugger::app::runtime::run_frame_core(core, nullptr, self.breakpoints.active, combined, console);
            if (stop != StopReason::Completed) {
                state.SkipWithError("the frame stopped");
                break;
            }
            audio.clear();
            core.drain_audio(audio);
            benchmark::ClobberMemory();
        }
    });
}

void BM_DebuggerCoreFrame(benchmark::State& state) { debugger_frames(state, true); }
void BM_DebugCorePlainFrame(benchmark::State& state) { debugger_frames(state, false); }

}  // namespace

// The scenes' frames differ in cost as they go on: every run times the same frames, so the three compare like with
// like (and callgrind counts the same work in each).
constexpr int timed_frames = 600;

BENCHMARK(BM_PlainCoreFrame)->DenseRange(demo, gba)->Iterations(timed_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerCoreFrame)->DenseRange(demo, gba)->Iterations(timed_frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebugCorePlainFrame)->DenseRange(demo, gba)->Iterations(timed_frames)->Unit(benchmark::kMicrosecond);
