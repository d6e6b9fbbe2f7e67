// The debugger's run to the frame boundary against the plain frame on the busy scene: with an
// execute breakpoint set that never fires, the run tests the four processors' program counters
// after every main-processor step and must keep at least half the plain frame rate. A write
// watchpoint on a byte the program never touches must keep half of it too; script hooks run
// through the debugger's run loop, one on the hot loop costing only its calls.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "debug_run_loop.hpp"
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
void frames_of(benchmark::State& state, std::unique_ptr<zelvo::snes::debug::SnesDebugCore> core, const char* missing,
               Run run) {
    if (!core) {
        state.SkipWithError(missing);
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

template <class Run>
void frames(benchmark::State& state, Run run) {
    frames_of(state, busy_core(), "the benchmark image did not load", run);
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

void BM_SnesDebugWriteWatchNoHit(benchmark::State& state) {
    // The loop writes $0200 onward in bank 0; the last byte of bank $7F is never written.
    const std::vector<zelvo::Breakpoint> breakpoints{
        {zelvo::SharedString("cpu.65c816"), zelvo::SharedString("bus"), 0x7FFFFF, 0x7FFFFF, zelvo::AccessKind::Write}};
    frames(state, [&](auto& core) { core.run_until_break(breakpoints); });
}

#ifdef ZELVO_DEMO_SNES
// The demo waits in WAI for its NMI most of each frame: the frame plain, with an execute
// breakpoint that never hits, and with the access tracking the debugger's memory panel asks for.
std::unique_ptr<zelvo::snes::debug::SnesDebugCore> demo_core() {
    std::ifstream in(ZELVO_DEMO_SNES, std::ios::binary);
    auto cart =
        zelvo::snes::cartridge::SnesCartridge::load(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!cart) return nullptr;
    auto core = std::make_unique<zelvo::snes::debug::SnesDebugCore>(std::move(*cart), "demo.sfc");
    for (int i = 0; i < 30; ++i) core->run_frame();
    return core;
}

template <class Run>
void demo_frames(benchmark::State& state, Run run) {
    auto core = demo_core();
    if (core) core->set_access_tracking(static_cast<zelvo::TrackingMode>(state.range(0)));
    frames_of(state, std::move(core), "the demo did not load", run);
}

void BM_SnesDebugDemoPlainFrame(benchmark::State& state) {
    demo_frames(state, [](auto& core) { core.run_frame(); });
}

void BM_SnesDebugDemoRunUntilBreak(benchmark::State& state) {
    demo_frames(state, [](auto& core) { benchmark::DoNotOptimize(core.run_until_break({})); });
}

void BM_SnesDebugDemoExecuteNoHit(benchmark::State& state) {
    const std::vector<zelvo::Breakpoint> breakpoints{{zelvo::SharedString("cpu.65c816"), zelvo::SharedString("bus"),
                                                      0x7F0000, 0x7FFFFF, zelvo::AccessKind::Execute}};
    demo_frames(state, [&](auto& core) { benchmark::DoNotOptimize(core.run_until_break(breakpoints)); });
}
#endif

// A script's hooks driven by the debugger's run loop, frame by frame.
void script_frames(benchmark::State& state, const char* script) {
    auto core = busy_core();
    if (!core) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    zelvo::scripting::ScriptHost host(*core);
    host.run_script(script, *core);
    if (host.activity() != zelvo::scripting::HostActivity::Active) {
        state.SkipWithError("the script did not run");
        return;
    }
    std::size_t stops = 0;
    for (auto _ : state) {
        stops += zelvo::bench::debugger_frame(*core, host);
        benchmark::DoNotOptimize(core->machine().ppu->framebuffer.data());
        benchmark::ClobberMemory();
    }
    if (host.activity() != zelvo::scripting::HostActivity::Active) state.SkipWithError("the script failed");
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stops_per_frame"] =
        static_cast<double>(stops) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_SnesDebugScriptWriteHookNoHit(benchmark::State& state) {
    script_frames(state, "zelvo.on_write(0x7FFFFF, function() end) zelvo.on_frame(function() end)");
}

void BM_SnesDebugScriptExecHookHot(benchmark::State& state) {
    // The first instruction of the busy loop: one call per pass.
    script_frames(state, "n = 0 zelvo.on_exec(0x008004, function() n = n + 1 end)");
}

}  // namespace

BENCHMARK(BM_SnesDebugPlainFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugRunUntilBreakNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugWriteWatchNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugScriptWriteHookNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugScriptExecHookHot)->Unit(benchmark::kMicrosecond);
#ifdef ZELVO_DEMO_SNES
BENCHMARK(BM_SnesDebugDemoPlainFrame)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugDemoRunUntilBreak)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnesDebugDemoExecuteNoHit)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
#endif
