// Speed of the debugger's graphics grids over the cores' video inspectors, video memory filled with noise so
// every tile and map entry has real pixels: the 1,024 tiles of a GBA text background (the SNES sheets hold 256
// characters) and the 64 × 64 map of SNES BG1 are read, converted to one picture each and painted in a panel of
// a headless window (layout, paint list and the QPainter picture). The cached case refreshes both through the
// resource cache with nothing written between frames: its "decodes" counter is the loads per frame, 0 once warm.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "image.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"
#include "zelvo/ui/harness.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::torvel;
using namespace zelvo::torvel::widgets;

std::uint32_t noise() {
    static std::uint32_t x = 0x12345678u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct Scene {
    std::unique_ptr<snes::debug::SnesDebugCore> core = snes::debug::test::make_core();
    std::unique_ptr<gba::debug::GbaDebugCore> gba =
        std::make_unique<gba::debug::GbaDebugCore>(std::vector<std::uint8_t>(0x400, 0), SharedString("bench.gba"));
    ui::HeadlessHarness h{{900, 700}};

    Scene() {
        if (!core) return;
        auto& ppu = *core->machine().ppu;
        // Mode 1, BG1 map at word $7800 and 64 × 64 entries, characters at word 0.
        for (auto [address, value] :
             {std::pair<std::uint16_t, std::uint8_t>{0x2105, 0x01}, {0x2107, 0x7B}, {0x210B, 0x00}})
            (void)ppu.write(address, value, core->machine().ppu_context());
        for (auto& word : ppu.vram) word = static_cast<std::uint16_t>(noise());
        for (auto& c : ppu.cgram) c = static_cast<std::uint16_t>(noise() & 0x7FFF);
        // GBA mode 0 with BG0's 4-bit characters from the start of video memory: 1,024 of them.
        gba->machine().bus.write16(0x04000000, 0x0100);
        gba->machine().bus.write16(0x04000008, 0x1F00);
        std::vector<std::uint8_t> bytes(0x10000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(noise());
        (void)gba->patch_memory("gba.bus", 0x06000000, bytes);
        bytes.resize(0x200);
        (void)gba->patch_memory("gba.bus", 0x05000000, bytes);
        (void)assets::register_fonts(h.text_system());
        h.set_asset_source(std::make_shared<Assets>());
        theme::install(h.app(), Theme::dark());
    }
    const VideoInspector& video() const { return *core->video(); }
    const VideoInspector& gba_video() const { return *gba->video(); }
    void paint(GridPanel panel) {
        panel.viewport_size = {880, 640};
        h.draw(ui::div().flex_col().size_full().child(std::move(panel).into_element()));
        benchmark::DoNotOptimize(h.render(ui::black()));
    }
};

const SharedString tiles_id("gba.tiles.0"), map_id("snes.map.0");

TileAtlas load_tiles(const VideoInspector& v, const SharedString& id) {
    return tileset::atlas_image(v.tiles(id, std::nullopt).value_or(TileSheet{}));
}

void BM_TileGrid1024(benchmark::State& state) {
    Scene s;
    if (!s.core) return state.SkipWithError("the test image did not load");
    const auto sheet = s.gba_video().tiles(tiles_id, std::nullopt);
    if (!sheet || sheet->tiles.size() != 1024) return state.SkipWithError("BG0 does not give 1,024 tiles");
    for (auto _ : state) s.paint(tileset::grid(load_tiles(s.gba_video(), tiles_id)));
}
BENCHMARK(BM_TileGrid1024)->Unit(benchmark::kMillisecond);

void BM_Tilemap64x64(benchmark::State& state) {
    Scene s;
    if (!s.core) return state.SkipWithError("the test image did not load");
    const auto view = s.video().tilemap(map_id);
    if (!view || view->width != 64 || view->height != 64) return state.SkipWithError("BG1's map is not 64 × 64");
    for (auto _ : state) s.paint(tilemap::grid(grid::load_tilemap_image(s.video(), map_id)));
}
BENCHMARK(BM_Tilemap64x64)->Unit(benchmark::kMillisecond);

// The debugger's frame when nothing was written: the cache hands back the last pictures.
void BM_CachedGridsUnchanged(benchmark::State& state) {
    Scene s;
    if (!s.core) return state.SkipWithError("the test image did not load");
    grid::ResourceCache<TileAtlas> tiles;
    grid::ResourceCache<TilemapCapture> map;
    auto load_map = [](const VideoInspector& v, const SharedString& id) { return grid::load_tilemap_image(v, id); };
    tiles.refresh(s.gba_video(), tiles_id, load_tiles);
    map.refresh(s.video(), map_id, load_map);
    const std::uint64_t before = tiles.loads + map.loads;
    for (auto _ : state) {
        s.paint(tileset::grid(tiles.refresh(s.gba_video(), tiles_id, load_tiles)));
        s.paint(tilemap::grid(map.refresh(s.video(), map_id, load_map)));
    }
    state.counters["decodes"] =
        benchmark::Counter(double(tiles.loads + map.loads - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CachedGridsUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
