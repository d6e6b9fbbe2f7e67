// The memory and log panels of the Debugger for the SNES demo: scrolling the 16 MiB bus by one page (the page
// read from the core and the list's rows copied from the cache), the memory panel's render with the rows the list
// shows, and the log panel's render with 2000 entries listed.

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

}  // namespace
