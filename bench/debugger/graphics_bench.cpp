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
    // The shown grids of the workspace, as a running tick's pass names them.
    zelvo::debugger::app::GraphicsPass pass;
    pass.live_only = true;
    pass.palette = pass.tileset = pass.tilemap = pass.sprites = true;
    for (auto _ : state) {
        b.entity->update(b.h.app(), [&](Debugger& d, Debugger::Cx&) { d.graphics_refresh().all(pass); });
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
            zelvo::debugger::app::GraphicsRefresh refresh = d.graphics_refresh();
            refresh.tileset();
            refresh.tilemap();
        });
    }
}
BENCHMARK(BM_TilesetAndTilemapFullRebuild)->Unit(benchmark::kMicrosecond);

// What a render of the workspace pays for the grids before layout: each requested grid's value and element, as
// its panel's home draws it.
void BM_GraphicsPanelValuesForOneRender(benchmark::State& state) {
    Bench b;
    if (!b.entity) {
        state.SkipWithError("no busy scene");
        return;
    }
    const zelvo::torvel::PanelIdSet requested = b.entity->read().requested_panel_ids();
    std::vector<zelvo::SharedString> grids;
    for (const zelvo::models::workspace::PanelDecl& decl : b.entity->read().panels.registry->layout().panels) {
        using Id = zelvo::models::workspace::PanelKind::Id;
        const Id kind = decl.kind.id;
        const bool grid = kind == Id::Palette || kind == Id::Tileset || kind == Id::Tilemap || kind == Id::Sprites ||
                          kind == Id::Bitmap;
        if (grid && requested.contains(decl.id.view())) grids.push_back(decl.id);
    }
    for (auto _ : state) {
        b.entity->update(b.h.app(), [&](Debugger& d, Debugger::Cx& cx) {
            for (const zelvo::SharedString& id : grids) {
                zelvo::ui::Element element = d.render_panel(id, b.h.window(), cx);
                benchmark::DoNotOptimize(element);
            }
        });
    }
    if (!requested.contains(std::string_view("tileset"))) state.SkipWithError("no grid panel requested");
}
BENCHMARK(BM_GraphicsPanelValuesForOneRender)->Unit(benchmark::kMicrosecond);

}  // namespace
