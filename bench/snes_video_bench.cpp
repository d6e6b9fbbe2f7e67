// The SNES video inspector on the busy picture: one tile map view of BG1 as a 64 × 64 map of
// 16 × 16 entries (4096 cells), the 128 objects, the 16384-cell mode-7 map and the change keys a
// viewer asks for on every refresh. Each view must stay well under one frame (16 ms). Like a
// viewer, each loop keeps the image it shows until the new one replaces it.

#include <benchmark/benchmark.h>

#include "snes_scenes.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace {

using namespace zelvo;

std::unique_ptr<snes::debug::SnesDebugCore> busy_video_core(std::uint8_t bgmode) {
    auto cart = snes::cartridge::SnesCartridge::load(bench::busy_image());
    auto core = std::make_unique<snes::debug::SnesDebugCore>(std::move(*cart), "busy.sfc");
    auto& m = core->machine();
    bench::fill_busy_scene(*m.ppu, m.ppu_context(), bgmode, 0x1F);
    // BG1's map two screens wide and two tall.
    m.ppu->write(0x2107, (0x18 << 2) | 3, m.ppu_context());
    return core;
}

void BM_TilemapOf4096LargeEntries(benchmark::State& state) {
    auto core = busy_video_core(0x11);  // mode 1, BG1 in 16 × 16 entries
    const SharedString id("snes.map.0");
    std::optional<TilemapView> shown;
    for (auto _ : state) {
        shown = core->video()->tilemap(id);
        benchmark::DoNotOptimize(shown->entries.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_TilemapOf4096LargeEntries)->Unit(benchmark::kMillisecond);

void BM_AllSprites(benchmark::State& state) {
    auto core = busy_video_core(0x11);
    const SharedString id("snes.objects");
    std::optional<std::vector<SpriteCell>> shown;
    for (auto _ : state) {
        shown = core->video()->sprites(id);
        benchmark::DoNotOptimize(shown->data());
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_AllSprites)->Unit(benchmark::kMillisecond);

void BM_ModeSevenMap(benchmark::State& state) {
    auto core = busy_video_core(0x07);
    const SharedString id("snes.map.0");
    std::optional<TilemapView> shown;
    for (auto _ : state) {
        shown = core->video()->tilemap(id);
        benchmark::DoNotOptimize(shown->entries.data());
    }
    state.SetItemsProcessed(state.iterations() * 16384);
}
BENCHMARK(BM_ModeSevenMap)->Unit(benchmark::kMillisecond);

void BM_ChangeKeysOfEveryResource(benchmark::State& state) {
    auto core = busy_video_core(0x11);
    const auto resources = core->video()->resources();
    for (auto _ : state) {
        for (const auto& r : resources) benchmark::DoNotOptimize(core->video()->resource_hash(r.id));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(resources.size()));
}
BENCHMARK(BM_ChangeKeysOfEveryResource)->Unit(benchmark::kMicrosecond);

}  // namespace
