// The Debugger for the SNES demo: building it (every query of the core, the views, the script host), and one
// render of its default workspace (panel ids, dock composition and the element tree, without layout or paint).

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "app/debugger.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

struct Setup {
    Setup() : h({1600, 960}) {
        auto dir = std::filesystem::temp_directory_path() / "zelvo-debugger-bench";
        std::filesystem::create_directories(dir);
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        (void)settings::load_settings_from(dir / "settings.toml");
        torvel::theme::install(h.app(), torvel::Theme::for_mode(false));
        rom = core_factory::read_rom_limited(ZELVO_DEMO_SNES).value();
    }
    ui::Entity<Debugger> make() {
        auto game = debugger::load_rom(rom, "zelvo-demo.sfc").value();
        return h.app().make<Debugger>(
            [&](Debugger::Cx& cx) { return Debugger::make(std::move(game.core), game.game_key, buffer, dedup, cx); });
    }
    ui::HeadlessHarness h;
    std::vector<std::uint8_t> rom;
    std::shared_ptr<debugger::logging::LogBuffer> buffer = std::make_shared<debugger::logging::LogBuffer>();
    debugger::logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
};

Setup& setup() {
    static Setup s;
    return s;
}

// The core is built outside the timed part: only the Debugger's construction is measured.
void BM_DebuggerNew(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        auto game = debugger::load_rom(s.rom, "zelvo-demo.sfc").value();
        state.ResumeTiming();
        auto d = s.h.app().make<Debugger>([&](Debugger::Cx& cx) {
            return Debugger::make(std::move(game.core), game.game_key, s.buffer, s.dedup, cx);
        });
        benchmark::DoNotOptimize(d.read().cpu_views.size());
        state.PauseTiming();
        d = s.make();  // the old one's teardown is not timed either
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DebuggerNew)->Unit(benchmark::kMillisecond);

void BM_RenderDefaultWorkspace(benchmark::State& state) {
    Setup& s = setup();
    ui::Entity<Debugger> d = s.make();
    for (auto _ : state) {
        ui::Element root =
            d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) { return self.render(s.h.window(), cx); });
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_RenderDefaultWorkspace)->Unit(benchmark::kMicrosecond);

}  // namespace
