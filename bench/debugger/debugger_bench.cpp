// The Debugger for the SNES demo: building it (every query of the core, the views, the script host), and one
// render of its default workspace (panel ids, dock composition and the element tree, without layout or paint).

#include <benchmark/benchmark.h>

#include "demo_debugger.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

bench::DemoDebugger& setup() {
    static bench::DemoDebugger s("debugger");
    return s;
}

// The core is built outside the timed part: only the Debugger's construction is measured.
void BM_DebuggerNew(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto game = s.load();
        state.ResumeTiming();
        auto d = s.make(std::move(game));
        benchmark::DoNotOptimize(d.read().processors.views.size());
        state.PauseTiming();
        d = s.make();  // the old one's teardown is not timed either
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DebuggerNew)->Unit(benchmark::kMillisecond);

void BM_RenderDefaultWorkspace(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = s.make();
    for (auto _ : state) {
        ui::Element root =
            d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) { return self.render(s.h.window(), cx); });
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_RenderDefaultWorkspace)->Unit(benchmark::kMicrosecond);

}  // namespace
