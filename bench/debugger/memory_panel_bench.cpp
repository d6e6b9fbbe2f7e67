// The memory and log panels of the Debugger for the SNES demo: scrolling the 16 MiB bus by one page (the page
// read from the core and the list's rows copied from the cache), the refresh after a frame (all panels, and the
// memory panel's shown pages), the memory panel's render with the rows the list shows, the log panel's render with 2000
// entries listed, and a running frame of the window with that log shown.

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "demo_debugger.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;
using debugger::app::MemoryView;

bench::DemoDebugger& setup() {
    static bench::DemoDebugger s("memory");
    return s;
}

// A Debugger for the demo with the bus in its memory panel.
ui::Entity<Debugger> make_on_bus(bench::DemoDebugger& s) {
    auto d = s.make();
    d.update(s.h.app(), [](Debugger& self, Debugger::Cx& cx) { self.select_memory_region(SharedString("bus"), cx); });
    return d;
}

void BM_ScrollBusOnePage(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = make_on_bus(s);
    std::uint64_t page = 0;
    for (auto _ : state) {
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx&) {
            MemoryView& m = self.memory.view;
            page = (page + MemoryView::page_rows) % m.row_count();
            m.load_page(page, *self.core);
            bool missing = false;
            std::vector<torvel::MemoryRow> rows = m.rows(page, page + MemoryView::page_rows, missing);
            benchmark::DoNotOptimize(rows.data());
        });
    }
}
BENCHMARK(BM_ScrollBusOnePage)->Unit(benchmark::kMillisecond);

// The refresh of the demo's Debugger after each frame, live refresh on, the frame itself left out of the timing:
// the whole pass over the default workspace's panels (Arg 0), and the memory panel's reload of its shown pages
// alone, on work RAM (Arg 1) and on the bus (Arg 2). The memory panel shows its first page, as on opening.
void BM_RefreshAfterAFrame(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = s.make();
    const int what = static_cast<int>(state.range(0));
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
        self.run.audio.open_failed = true;  // no device in a benchmark
        self.prefs.live_refresh = true;
        if (what == 2) self.select_memory_region(SharedString("bus"), cx);
        self.update_access_tracking();  // the marks the shown memory panel asks for
        self.refresh_panels(true, false, cx);
    });
    for (auto _ : state) {
        state.PauseTiming();
        d.update(s.h.app(), [](Debugger& self, Debugger::Cx&) { (void)self.core->run_until_break({}); });
        state.ResumeTiming();
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            if (what == 0)
                self.refresh_panels(false, true, cx);
            else
                self.reload_memory_pages();
        });
    }
}
BENCHMARK(BM_RefreshAfterAFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The memory panel's render (no pop-ups) and the 48 rows a full-height list builds.
void BM_MemoryPanelVisibleRows(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = make_on_bus(s);
    const SharedString id(debugger::app::builtin::memory.id);
    for (auto _ : state) {
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            ui::Element panel = self.render_panel(id, s.h.window(), cx);
            torvel::memory::RowInputs in;
            in.fetch_rows = std::make_shared<
                const std::function<std::vector<torvel::MemoryRow>(std::uint64_t, std::uint64_t, ui::App&)>>(
                [&self](std::uint64_t a, std::uint64_t b, ui::App&) {
                    bool missing = false;
                    return self.memory.view.rows(a, b, missing);
                });
            in.marks = std::make_shared<const std::vector<torvel::BreakpointMark>>();
            std::vector<ui::Element> rows = torvel::MemoryWidget::render_rows(in, 0, 48, cx.app());
            benchmark::DoNotOptimize(rows.data());
            benchmark::DoNotOptimize(&panel);
        });
    }
}
BENCHMARK(BM_MemoryPanelVisibleRows)->Unit(benchmark::kMicrosecond);

void BM_LogPanel2000(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = make_on_bus(s);
    for (int i = 0; i < 2000; ++i)
        s.buffer->record(i % 2 ? "snes::ppu" : "gba::bus", SharedString(fmt::format("record number {}", i)),
                         debugger::logging::level_warn, false);
    torvel::PanelIdSet requested;
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx&) {
        self.prefs.show_log = true;
        self.panels.hidden_panels.erase("log");
        self.log.view.target_filter = debugger::logging::LogTargetFilter::all();
        self.refresh_log();
        requested = self.requested_panel_ids();
    });
    if (d.read().log.view.entries.size() != 2000 || !requested.contains(std::string_view("log"))) {
        state.SkipWithError("the log panel is not shown with 2000 entries");
        return;
    }
    const SharedString id(debugger::app::builtin::log.id);
    for (auto _ : state) {
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            ui::Element panel = self.render_panel(id, s.h.window(), cx);
            benchmark::DoNotOptimize(&panel);
        });
    }
}
BENCHMARK(BM_LogPanel2000)->Unit(benchmark::kMicrosecond);

// A running frame of the window with the log panel shown over 2000 entries: with no line logged between frames
// (Arg 0) the log panel is kept; with one line each frame (Arg 1) it is drawn again from its entries. Their ratio
// is what a frame saves by keying the panel by its entries rather than by the run's frames.
void BM_RunningFrameWithTheLog(benchmark::State& state) {
    bench::DemoDebugger s("memory-frame");
    ui::Entity<Debugger> d = s.make();
    for (int i = 0; i < 2000; ++i)
        s.buffer->record("snes::ppu", SharedString(fmt::format("record number {}", i)), debugger::logging::level_warn,
                         false);
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
        self.run.audio.open_failed = true;  // no device in a benchmark
        self.prefs.live_refresh = true;     // the log is refreshed with every frame
        self.prefs.show_log = true;
        self.panels.hidden_panels.erase("log");
        self.log.view.target_filter = debugger::logging::LogTargetFilter::all();
        self.refresh_log();
        self.set_running(true, cx);
    });
    s.h.set_root([d](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    s.h.run();
    if (d.read().log.view.entries.size() != 2000) {
        state.SkipWithError("the log panel is not shown with 2000 entries");
        return;
    }
    const auto period = d.read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    const bool logs = state.range(0) != 0;
    std::uint64_t frames = 0, rendered = 0;
    const std::uint64_t revision = d.read().log.revision;
    for (auto _ : state) {
        if (logs)
            s.buffer->record("snes::ppu", SharedString(fmt::format("frame {}", frames)), debugger::logging::level_warn,
                             false);
        s.h.advance_clock(period);
        s.h.run();
        rendered += s.h.window().last_frame_views().rendered;
        ++frames;
    }
    if (!d.read().run.running) state.SkipWithError("the run stopped");
    const auto per_frame = [&](std::uint64_t n) {
        return static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    };
    state.counters["panels_rendered"] = per_frame(rendered);
    state.counters["log_changes"] = per_frame(d.read().log.revision - revision);
    d.update(s.h.app(), [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
}
BENCHMARK(BM_RunningFrameWithTheLog)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
