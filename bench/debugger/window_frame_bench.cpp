// The debugger's running frame as the window shows it, against the player's bare frame of the same scene, both in
// one run: the running tick (one frame due, live refresh on), the window's frame it asks for (the panels whose keys
// changed rendered, the dock laid out and painted, the damage found) and the raster of the changed areas into the
// picture of the frame before, with the toolkit's fonts, on the 1600x960 window. The scenes are the SNES demo and
// the GBA demo in each of their workspaces, and our SuperFX scene whose picture changes every frame
// (bench/roms/superfx_show.s), in the default and in the "Super FX" workspace. The ratio of BM_DebuggerWindowFrame to
// BM_PlainFrame of a scene is the debugger's cost per emulated frame in units of the bare frame, without the present to
// the screen. BM_RasterChangedAreas times the raster alone: the paint lists and changed areas of a run of frames
// recorded first, then the frame's copies made and its areas rastered one by one into the window's picture as the
// window does it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

#include <QtGui/QImage>

#include "bench_debugger.hpp"
#include "plain_frame.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/ui/painter.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

struct Scene {
    const char* label;
    const char* rom;
    const char* workspace;  // none: the default
};
constexpr Scene scenes[] = {
    {"demo", ZELVO_DEMO_SNES, nullptr},
    {"superfx_show", ZELVO_BENCH_SUPERFX_SHOW_ROM, nullptr},
    {"superfx_show/superfx_workspace", ZELVO_BENCH_SUPERFX_SHOW_ROM, "superfx"},
    {"demo/video_workspace", ZELVO_DEMO_SNES, "video"},
    {"demo/sound_workspace", ZELVO_DEMO_SNES, "sound"},
    {"demo/script_workspace", ZELVO_DEMO_SNES, "script"},
    {"gba_demo", ZELVO_DEMO_GBA, nullptr},
    {"gba_demo/video_workspace", ZELVO_DEMO_GBA, "video"},
    {"gba_demo/script_workspace", ZELVO_DEMO_GBA, "script"},
};
constexpr int last_scene = static_cast<int>(std::size(scenes)) - 1;

// The frames before the timing: every scene has started its per-frame work by then.
constexpr int warm_frames = 30;

void BM_PlainFrame(benchmark::State& state) {
    const Scene& scene = scenes[state.range(0)];
    state.SetLabel(scene.label);
    bench::run_plain_frames(state, scene.rom, warm_frames);
}

// Starts the scene's game running in a debugger drawn in the harness's window, past its first frames, with its
// changed areas rastered into `picture`; none (the benchmark skipped) when the game does not load.
std::optional<ui::Entity<Debugger>> start(const Scene& scene, bench::BenchDebugger& s, QImage& picture,
                                          benchmark::State& state) {
    auto rom = core_factory::read_rom_limited(scene.rom);
    if (!rom) {
        state.SkipWithError(rom.error().c_str());
        return std::nullopt;
    }
    // The console is told from the file name's extension.
    auto game = debugger::load_rom(std::move(*rom), std::filesystem::path(scene.rom).filename().string());
    if (!game) {
        state.SkipWithError(game.error().c_str());
        return std::nullopt;
    }
    ui::Entity<Debugger> d = s.make(std::move(game->core), std::move(game->game_key));
    s.h.set_root([d](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
        self.run.audio.open_failed = true;  // no device in a benchmark; the samples are still drained
        self.prefs.live_refresh = true;
        if (scene.workspace) self.select_workspace(SharedString(scene.workspace), cx);
        self.set_running(true, cx);
    });
    s.h.run();  // the first tick, which runs no frame
    s.h.renderer().render_changes(s.h.window(), picture);
    const auto period = d.read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    for (int i = 0; i < warm_frames; ++i) {
        s.h.advance_clock(period);
        s.h.run();
        s.h.renderer().render_changes(s.h.window(), picture);
    }
    return d;
}

void BM_DebuggerWindowFrame(benchmark::State& state) {
    const Scene& scene = scenes[state.range(0)];
    state.SetLabel(scene.label);
    bench::BenchDebugger s("window-frame", true);
    QImage picture;
    const std::optional<ui::Entity<Debugger>> started = start(scene, s, picture, state);
    if (!started) return;
    const ui::Entity<Debugger>& d = *started;
    const auto period = d.read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    std::uint64_t frames = 0, rendered = 0, inner = 0, kept = 0;
    const std::uint64_t computes0 = s.h.window().layout_engine().compute_calls();
    for (auto _ : state) {
        s.h.advance_clock(period);  // exactly one frame due
        s.h.run();
        s.h.renderer().render_changes(s.h.window(), picture);
        benchmark::DoNotOptimize(picture.constBits());
        rendered += s.h.window().last_frame_views().rendered;
        inner += s.h.window().last_frame_views().inner_rendered;
        kept += s.h.window().last_frame_views().kept + s.h.window().last_frame_views().inner_kept;
        ++frames;
    }
    if (!d.read().run.running) state.SkipWithError("the run stopped");
    const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["panels_rendered"] = static_cast<double>(rendered) / n;
    state.counters["inner_rendered"] = static_cast<double>(inner) / n;
    state.counters["views_kept"] = static_cast<double>(kept) / n;
    state.counters["layout_computes"] =
        static_cast<double>(s.h.window().layout_engine().compute_calls() - computes0) / n;
}

// The running tick's refresh pass alone, after each emulated frame: the panels of the scene's workspace asking the
// core for what they show (live refresh on) and the memory panel following the accesses, timed apart from the frame
// before it and from the window's frame after it, which are run as the tick would run them.
void BM_DebuggerTickRefresh(benchmark::State& state) {
    const Scene& scene = scenes[state.range(0)];
    state.SetLabel(scene.label);
    bench::BenchDebugger s("tick-refresh", true);
    QImage picture;
    const std::optional<ui::Entity<Debugger>> started = start(scene, s, picture, state);
    if (!started) return;
    const ui::Entity<Debugger>& d = *started;
    std::vector<std::int16_t> audio;
    for (auto _ : state) {
        std::chrono::steady_clock::duration spent{};
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            benchmark::DoNotOptimize(self.core->run_until_break({}));
            audio.clear();
            self.core->drain_audio(audio);
            const auto t0 = std::chrono::steady_clock::now();
            self.refresh_panels(false, true, cx);
            self.follow_memory_access();
            spent = std::chrono::steady_clock::now() - t0;
            cx.notify();
        });
        s.h.run();
        s.h.renderer().render_changes(s.h.window(), picture);
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
}

// The frames recorded for the raster alone: a few seconds of the run, so that every kind of change shows.
constexpr int recorded_frames = 120;

struct RecordedFrame {
    ui::PaintList list;
    std::vector<ui::Bounds> areas;
    std::vector<QRect> pixels;
    std::vector<ui::Window::CopiedArea> copies;
};

// One recorded frame's copies made and its areas rastered, as the window does it (apart, so that a profiler can
// count it alone: callgrind --toggle-collect='*raster_recorded_frame*').
[[gnu::noinline]] void raster_recorded_frame(ui::Renderer& renderer, QImage& picture, const RecordedFrame& f) {
    ui::Renderer::copy_areas(picture, f.copies, 1, f.pixels);
    QPainter p(&picture);
    {
        const ui::Renderer::AreaPass pass(renderer, f.list);
        for (const ui::Bounds& area : f.areas) renderer.render(f.list, p, 1, area);
    }
    p.end();
}

void BM_RasterChangedAreas(benchmark::State& state) {
    const Scene& scene = scenes[state.range(0)];
    state.SetLabel(scene.label);
    bench::BenchDebugger s("raster-areas", true);
    QImage picture;
    const std::optional<ui::Entity<Debugger>> started = start(scene, s, picture, state);
    if (!started) return;
    const ui::Entity<Debugger>& d = *started;
    const auto period = d.read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    std::vector<RecordedFrame> frames;
    std::uint64_t pixels = 0, areas = 0, copied = 0;
    for (int i = 0; i < recorded_frames; ++i) {
        s.h.advance_clock(period);
        s.h.run();
        RecordedFrame f{s.h.window().paint_list(), {}, {}, s.h.window().last_frame_copies()};
        // On whole pixels, as the window rasters them.
        for (const ui::Bounds& b : s.h.window().last_frame_damage()) {
            const float x0 = std::floor(b.left()), y0 = std::floor(b.top());
            const float x1 = std::ceil(b.right()), y1 = std::ceil(b.bottom());
            f.areas.push_back({{x0, y0}, {x1 - x0, y1 - y0}});
            f.pixels.emplace_back(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                  static_cast<int>(y1 - y0));
            pixels += static_cast<std::uint64_t>((x1 - x0) * (y1 - y0));
        }
        areas += f.areas.size();
        for (const ui::Window::CopiedArea& c : f.copies)
            copied += static_cast<std::uint64_t>(c.from.size.width * c.from.size.height);
        frames.push_back(std::move(f));
    }
    if (!ui::Renderer::covers_window(frames.back().list, s.h.window().size(), 1)) {
        state.SkipWithError("the window is not covered by an opaque box");
        return;
    }
    ui::Renderer& renderer = s.h.renderer();
    std::size_t next = 0;
    for (auto _ : state) {
        const RecordedFrame& f = frames[next];
        next = (next + 1) % frames.size();
        raster_recorded_frame(renderer, picture, f);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["pixels_per_frame"] = static_cast<double>(pixels) / recorded_frames;
    state.counters["areas_per_frame"] = static_cast<double>(areas) / recorded_frames;
    state.counters["copied_per_frame"] = static_cast<double>(copied) / recorded_frames;
}

}  // namespace

BENCHMARK(BM_RasterChangedAreas)->DenseRange(0, last_scene)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
// Once over the recorded frames, for a profiler.
BENCHMARK(BM_RasterChangedAreas)
    ->Name("BM_RasterChangedAreasFixed")
    ->DenseRange(0, last_scene)
    ->Iterations(recorded_frames)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFrame)->DenseRange(0, last_scene)->Unit(benchmark::kMicrosecond);
// The process CPU time: the raster engine may hand work to its thread pool.
BENCHMARK(BM_DebuggerWindowFrame)->DenseRange(0, last_scene)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
// The same over a fixed count of frames, for a profiler: the timed runs choose their count by the clock, so under
// callgrind the frames right after the start weigh more or less from one run to the next.
BENCHMARK(BM_DebuggerTickRefresh)->DenseRange(0, last_scene)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DebuggerWindowFrame)
    ->Name("BM_DebuggerWindowFrameFixed")
    ->DenseRange(0, last_scene)
    ->Iterations(60)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
