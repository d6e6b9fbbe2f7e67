// The GBA debugger's runs against the plain frame on the busy scene: a write watchpoint and a
// read watchpoint on bytes next to the ones the loop works on (same memory, never touched) must
// keep at least half the plain frame rate, and so must a script's write hook there; a script's
// execute hook on the hot loop costs its calls and nothing more.

#include <benchmark/benchmark.h>

#include "debug_run_loop.hpp"
#include "gba_scenes.hpp"
#include "zelvo/gba/debug/core.hpp"

namespace {

using namespace zelvo;

std::unique_ptr<gba::debug::GbaDebugCore> busy_debug_core() {
    auto core = std::make_unique<gba::debug::GbaDebugCore>(bench::busy_core());
    core->run_frame();
    return core;
}

void count_frames(benchmark::State& state) {
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GbaDebugPlainFrame(benchmark::State& state) {
    auto core = busy_debug_core();
    for (auto _ : state) core->run_frame();
    count_frames(state);
}

void watched_frames(benchmark::State& state, AccessKind kind) {
    auto core = busy_debug_core();
    // The loop works on the first eight bytes of IWRAM.
    const Breakpoint never[] = {{"gba.arm7tdmi", "gba.bus", 0x03001000, 0x03001003, kind}};
    for (auto _ : state) benchmark::DoNotOptimize(core->run_until_break(never));
    count_frames(state);
}

void BM_GbaDebugWriteWatchNoHit(benchmark::State& state) { watched_frames(state, AccessKind::Write); }
void BM_GbaDebugReadWatchNoHit(benchmark::State& state) { watched_frames(state, AccessKind::Read); }

void script_frames(benchmark::State& state, const char* script) {
    auto core = busy_debug_core();
    scripting::ScriptHost host(*core);
    host.run_script(script, *core);
    if (host.activity() != scripting::HostActivity::Active) {
        state.SkipWithError("the script did not run");
        return;
    }
    std::size_t stops = 0;
    for (auto _ : state) stops += bench::debugger_frame(*core, host);
    if (host.activity() != scripting::HostActivity::Active) state.SkipWithError("the script failed");
    count_frames(state);
    state.counters["stops_per_frame"] =
        static_cast<double>(stops) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_GbaDebugScriptWriteHookNoHit(benchmark::State& state) {
    script_frames(state, "zelvo.on_write(0x03001000, function() end) zelvo.on_frame(function() end)");
}

void BM_GbaDebugScriptExecHookHot(benchmark::State& state) {
    // The loop's first load: one call per pass.
    script_frames(state, "n = 0 zelvo.on_exec(0x08000004, function() n = n + 1 end)");
}

}  // namespace

BENCHMARK(BM_GbaDebugPlainFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GbaDebugWriteWatchNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GbaDebugReadWatchNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GbaDebugScriptWriteHookNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GbaDebugScriptExecHookHot)->Unit(benchmark::kMicrosecond);
