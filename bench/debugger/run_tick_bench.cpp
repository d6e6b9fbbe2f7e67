// The debugger's running tick on the busy SNES scene against the bare frame it runs: the tick adds the pacing,
// access tracking, audio hand-off, the live refresh of the default workspace (live refresh on), the status
// line and the statistics; the refresh pass of the tick alone. And one full paint of the 1600x960 window with the
// screen panel, software painter.

#include <benchmark/benchmark.h>

#include "busy_debugger.hpp"

namespace {

using zelvo::bench::busy_core;
using zelvo::debugger::app::Debugger;

// The busy scene's Debugger on the default workspace, live refresh on, with its panels refreshed once.
struct Bench : zelvo::bench::BusyDebugger {
    Bench() : BusyDebugger("tick", true) {
        if (!entity) return;
        entity->update(h.app(), [](Debugger& d, Debugger::Cx& cx) {
            d.run.audio.open_failed = true;  // no device in a benchmark; the samples are still drained
            d.prefs.live_refresh = true;
            d.refresh_panels(true, false, cx);
        });
    }
};

// The frame as the tick runs it: with the access tracking a shown memory panel asks for (the default workspace
// shows one), or none.
void BM_DebuggerBareFrame(benchmark::State& state) {
    auto core = busy_core();
    core->set_access_tracking(static_cast<zelvo::TrackingMode>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->run_until_break({}));
        benchmark::ClobberMemory();
    }
}

void BM_DebuggerRunningTick(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx& cx) { d.set_running(true, cx); });
    b.h.run();  // the first tick, which runs no frame
    const auto period = b.entity->read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    std::uint64_t frames = 0;
    for (auto _ : state) {
        b.h.advance_clock(period);  // exactly one frame due
        b.h.run();
        ++frames;
    }
    if (!b.entity->read().run.running) state.SkipWithError("the run stopped");
    state.counters["ticks"] = static_cast<double>(frames);
}

// The running tick as the window shows it: the tick, then the frame it asks for (the panels whose snapshots
// changed rendered, the dock laid out and painted) and the raster of the frame's changed areas into the
// picture of the frame before. Compare with BM_DebuggerBareFrame/2, the emulated frame alone.
void BM_DebuggerRunningFrame(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    zelvo::ui::Entity<Debugger> d = *b.entity;
    b.h.set_root([d](zelvo::ui::Window& w, zelvo::ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    b.entity->update(b.h.app(), [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    b.h.run();
    QImage picture;
    b.h.renderer().render_changes(b.h.window(), picture);
    const auto period = b.entity->read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    std::uint64_t frames = 0, rendered = 0, kept = 0;
    for (auto _ : state) {
        b.h.advance_clock(period);
        b.h.run();
        b.h.renderer().render_changes(b.h.window(), picture);
        benchmark::DoNotOptimize(picture.constBits());
        rendered += b.h.window().last_frame_views().rendered;
        kept += b.h.window().last_frame_views().kept;
        ++frames;
    }
    if (!b.entity->read().run.running) state.SkipWithError("the run stopped");
    state.counters["panels_rendered"] =
        static_cast<double>(rendered) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["panels_kept"] = static_cast<double>(kept) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
}

// The refresh pass of the running tick alone, after each frame of the busy scene (the frame left out of the
// timing): the panels of the default workspace ask the core for what they show and keep their snapshots.
void BM_DebuggerRefreshPass(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx&) { d.update_access_tracking(); });
    for (auto _ : state) {
        state.PauseTiming();
        b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx&) { (void)d.core->run_until_break({}); });
        state.ResumeTiming();
        b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx& cx) { d.refresh_panels(false, true, cx); });
    }
}

void BM_DebuggerFullPaint(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    zelvo::ui::Entity<Debugger> d = *b.entity;
    b.h.set_root([d](zelvo::ui::Window& w, zelvo::ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    b.h.run();
    for (auto _ : state) {
        QImage image = b.h.render();
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace

BENCHMARK(BM_DebuggerBareFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerRunningTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerRunningFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerRefreshPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerFullPaint)->Unit(benchmark::kMillisecond);
