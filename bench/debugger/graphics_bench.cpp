// The graphics grids of the "video" workspace on the busy SNES scene: a running tick's graphics refresh when no
// digest changed (the cost paid every frame), a full rebuild of the tileset and tilemap views, and the grid
// panels' values built for one render.

#include <benchmark/benchmark.h>

#include "busy_debugger.hpp"

namespace {

using zelvo::debugger::app::Debugger;

// The busy scene's Debugger on the "video" workspace, live refresh on.
struct Bench : zelvo::bench::BusyDebugger {
    Bench() : BusyDebugger("graphics") {
        if (!entity) return;
        entity->update(h.app(), [](Debugger& d, Debugger::Cx& cx) {
            d.prefs.live_refresh = true;
            d.select_workspace(zelvo::SharedString("video"), cx);
        });
    }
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
    if (!b.entity->read().graphics.views.tileset) state.SkipWithError("tileset view not built");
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
            d.graphics.views.tileset_key = {};
            d.graphics.views.tilemap_key = {};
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
