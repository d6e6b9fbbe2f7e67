// The graphics grids of the "video" workspace on the busy SNES scene: a running tick's graphics refresh when no
// digest changed (the cost paid every frame), a full rebuild of the tileset and tilemap views, and the grid
// panels' values built for one render.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "../snes_scenes.hpp"
#include "app/debugger.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace {

using zelvo::debugger::app::Debugger;

struct Bench {
    Bench() : h({1600, 960}) {
        dir = std::filesystem::temp_directory_path() / fmt::format("zelvo-graphics-bench-{}", ::getpid());
        std::filesystem::create_directories(dir);
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        zelvo::torvel::theme::install(h.app(), zelvo::torvel::Theme::for_mode(false));
        auto cart = zelvo::snes::cartridge::SnesCartridge::load(zelvo::bench::busy_image());
        if (!cart) return;
        auto core = std::make_unique<zelvo::snes::debug::SnesDebugCore>(std::move(*cart), "busy.sfc");
        auto& m = core->machine();
        zelvo::bench::fill_busy_scene(*m.ppu, m.ppu_context(), 0x01, 0x17);
        std::unique_ptr<zelvo::DebugCore> debug_core = std::move(core);
        entity = h.app().make<Debugger>([&](Debugger::Cx& cx) {
            return Debugger::make(std::move(debug_core), zelvo::GameKey{std::string(40, 'g'), zelvo::System::Snes},
                                  std::make_shared<zelvo::debugger::logging::LogBuffer>(),
                                  std::make_shared<std::atomic<bool>>(false), cx);
        });
        entity->update(h.app(), [](Debugger& d, Debugger::Cx& cx) {
            d.prefs.live_refresh = true;
            d.select_workspace(zelvo::SharedString("video"), cx);
        });
    }
    ~Bench() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    zelvo::ui::HeadlessHarness h;
    std::optional<zelvo::ui::Entity<Debugger>> entity;
};

void BM_GraphicsRefreshAllKeysEqual(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("no busy scene");
        return;
    }
    for (auto _ : state) {
        b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx&) { d.refresh_graphics_panels(true); });
    }
    if (!b.entity->read().graphics.tileset) state.SkipWithError("tileset view not built");
}
BENCHMARK(BM_GraphicsRefreshAllKeysEqual)->Unit(benchmark::kMicrosecond);

void BM_TilesetAndTilemapFullRebuild(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("no busy scene");
        return;
    }
    for (auto _ : state) {
        b.entity->update(b.h.app(), [](Debugger& d, Debugger::Cx&) {
            d.graphics.tileset_key = {};
            d.graphics.tilemap_key = {};
            d.refresh_tileset_view();
            d.refresh_tilemap_view();
        });
    }
}
BENCHMARK(BM_TilesetAndTilemapFullRebuild)->Unit(benchmark::kMicrosecond);

// What a render of the workspace pays for the grids before layout: the five values and their elements.
void BM_GraphicsPanelValuesForOneRender(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("no busy scene");
        return;
    }
    const zelvo::torvel::PanelIdSet requested = b.entity->read().requested_panel_ids();
    for (auto _ : state) {
        b.entity->update(b.h.app(), [&](Debugger& d, Debugger::Cx& cx) {
            std::unordered_map<std::string, zelvo::ui::Element> map;
            d.render_graphics_panels(requested, cx, map);
            benchmark::DoNotOptimize(map);
        });
    }
    if (!requested.contains(std::string_view("tileset"))) state.SkipWithError("no grid panel requested");
}
BENCHMARK(BM_GraphicsPanelValuesForOneRender)->Unit(benchmark::kMicrosecond);

}  // namespace
