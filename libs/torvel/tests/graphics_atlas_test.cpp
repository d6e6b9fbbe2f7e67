/*
 * Checks how sprites, tiles, tilemaps and bitmaps read from a video inspector become single
 * pictures, and when those pictures are decoded again. The tests build cell lists by hand, pass
 * them to the atlas functions and read pixels back through at() to prove where a cell landed.
 * Loading by resource name goes through FakeVideo, whose answers a test sets, or through a real
 * SNES core. ResourceCache sits above the loaders and runs one only when the name or the change
 * key differs from the last refresh.
 */
#include <gtest/gtest.h>

#include "video_fixture.hpp"
#include "zelvo/torvel/widgets/graphics/atlas.hpp"

namespace zelvo::torvel::widgets {
namespace {

using models::debugger::FieldRow;

// The picture's pixel as RGBA, red in the low byte like the cores' pixels.
std::uint32_t at(const ui::Image& image, int x, int y) {
    const QColor c = image.qimage().pixelColor(x, y);
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16 |
           std::uint32_t(c.alpha()) << 24;
}

SpriteCell sprite(std::uint32_t w, std::uint32_t h, std::uint32_t colour, std::size_t details = 0) {
    SpriteCell s;
    s.width = w;
    s.height = h;
    s.pixels = std::vector<std::uint32_t>(std::size_t{w} * h, colour);
    s.details = std::vector<FieldRow>(details, FieldRow::from_strs("a", "b"));
    return s;
}

constexpr std::uint32_t red = 0xff0000ffu, green = 0xff00ff00u;

TEST(SpriteAtlas, CellsOfTheLargestSideCentred) {
    std::vector<SpriteCell> list;
    list.push_back(sprite(8, 8, red, 3));
    for (int i = 1; i < 16; ++i) list.push_back(sprite(8, 8, red));
    list.push_back(sprite(16, 32, green, 5));
    // Seventeen sprites at 16 to a row need two rows, 16 × 32 = 512 wide and 2 × 32 = 64 high. The
    // cell side of 32 comes from the last sprite's height.
    const SpriteAtlas atlas = sprites::atlas_image(std::move(list));
    ASSERT_TRUE(atlas.image);
    EXPECT_EQ(atlas.image->width(), 512u);
    EXPECT_EQ(atlas.image->height(), 64u);
    EXPECT_EQ(atlas.cell_size, 32u);
    EXPECT_EQ(atlas.count, 17u);
    // The longest detail list counts, plus one: 5 + 1 here, and 1 when there are no sprites at
    // all.
    EXPECT_EQ(atlas.inspector_rows, 6u);
    // An 8-pixel sprite in a 32-pixel cell has 24 pixels free, 12 on each side, so it covers 12 to
    // 19 in both directions.
    EXPECT_EQ(at(*atlas.image, 11, 12), 0u);
    EXPECT_EQ(at(*atlas.image, 12, 12), red);
    EXPECT_EQ(at(*atlas.image, 19, 19), red);
    EXPECT_EQ(at(*atlas.image, 20, 19), 0u);
    // Sprite 16 (16 × 32) in cell (0, 1): columns 8 to 23 from y = 32.
    EXPECT_EQ(at(*atlas.image, 8, 32), green);
    EXPECT_EQ(at(*atlas.image, 7, 32), 0u);
    EXPECT_EQ(at(*atlas.image, 23, 63), green);
    EXPECT_TRUE((*atlas.cells)[16].pixels.empty()) << "the atlas keeps the only copy";
}

TEST(SpriteAtlas, OddRemainderGoesRightAndEmptyListHasNoPicture) {
    std::vector<SpriteCell> list{sprite(9, 16, red), sprite(16, 16, green)};
    // The 9-pixel sprite has 7 columns free and 7 / 2 rounds down to 3 on the left. Two sprites
    // still give a full row of 16 cells, 256 pixels wide.
    const SpriteAtlas atlas = sprites::atlas_image(std::move(list));
    EXPECT_EQ(atlas.image->width(), 256u);
    EXPECT_EQ(atlas.image->height(), 16u);
    EXPECT_EQ(at(*atlas.image, 2, 0), 0u);
    EXPECT_EQ(at(*atlas.image, 3, 0), red);
    EXPECT_EQ(at(*atlas.image, 11, 0), red);
    EXPECT_EQ(at(*atlas.image, 12, 0), 0u) << "4 columns free on the right";

    // Without sprites the image is null while cell_size stays at 1, so test the image before using
    // it.
    const SpriteAtlas none = sprites::atlas_image({});
    EXPECT_FALSE(none.image);
    EXPECT_EQ(none.cell_size, 1u);
    EXPECT_EQ(none.inspector_rows, 1u);
    EXPECT_EQ(none.count, 0u);
}

TEST(Blit, ShortSourceStaysTransparentAndRowsPastTheEndAreCut) {
    // The filler 0xee tells bytes that blit left alone from bytes it cleared to 0.
    std::vector<std::uint8_t> dest(4 * 4 * 4, 0xee);
    std::vector<std::uint8_t> scratch;
    const std::vector<std::uint32_t> src{0x44332211u, 0x44332211u, 0x44332211u};
    // A cell 2 wide and 4 high goes to (2, 2) of a picture 4 pixels wide, so its last two rows
    // would land on rows 4 and 5, past the buffer, and are dropped. The word 0x44332211 is stored
    // blue first as 33 22 11 44, hence 0x33 at byte 0 of a pixel and 0x11 at byte 2.
    grid::blit(dest, 4, scratch, 2, 2, src, 2, 4);
    EXPECT_EQ(dest[(2 * 4 + 2) * 4], 0x33);
    EXPECT_EQ(dest[(3 * 4 + 3) * 4 + 3], 0) << "the fourth source pixel is missing";
    EXPECT_EQ(dest[(3 * 4 + 2) * 4 + 2], 0x11);
    EXPECT_EQ(dest[(1 * 4 + 2) * 4], 0xee);
}

// Returns map, bmp and key for whatever name is asked and nothing for the other queries. Tests
// change these members between calls to stand for a changing machine.
struct FakeVideo final : VideoInspector {
    std::optional<TilemapView> map;
    std::optional<PixelSource> bmp;
    std::optional<ResourceKey> key;
    mutable int map_reads = 0;
    std::vector<VideoResource> resources() const override { return {}; }
    std::optional<ResourceKey> resource_hash(const SharedString&) const override { return key; }
    std::optional<PaletteView> palette(const SharedString&) const override { return std::nullopt; }
    std::optional<TileSheet> tiles(const SharedString&, const std::optional<PaletteSelection>&) const override {
        return std::nullopt;
    }
    std::optional<TilemapView> tilemap(const SharedString&) const override {
        ++map_reads;
        return map;
    }
    std::vector<OverlayShape> overlays(const SharedString&) const override { return {}; }
    Viewport viewport(const SharedString&) const override { return std::nullopt; }
    std::optional<std::vector<SpriteCell>> sprites(const SharedString&) const override { return std::nullopt; }
    std::optional<PixelSource> bitmap(const SharedString&) const override { return bmp; }
};

TEST(TilemapCapture, FallsBackToTheBitmapThenToNone) {
    FakeVideo video;
    // With map unset the loader turns to the bitmap. 320 × 200 needs 64000 pixels; one fewer still
    // yields a BitmapSource, but its image is null, so both must be checked.
    for (auto [count, has_image] : {std::pair{64000u, true}, std::pair{63999u, false}}) {
        PixelSource s;
        s.width = 320;
        s.height = 200;
        s.pixels = std::make_shared<const std::vector<std::uint32_t>>(count, red);
        video.bmp = s;
        TilemapCapture c = grid::load_tilemap_image(video, "x");
        auto* b = std::get_if<BitmapSource>(&c.value);
        ASSERT_TRUE(b);
        EXPECT_EQ(bool(b->image), has_image) << count;
    }
    video.bmp.reset();
    TilemapCapture none = grid::load_tilemap_image(video, "x");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.value));
    EXPECT_FALSE(std::move(none).into_image());
}

TEST(TilemapCapture, SnesMapOfTheRealCoreWithItsViewport) {
    auto core = snes::debug::test::make_core();
    const VideoInspector* video = core->video();
    ASSERT_TRUE(video);
    auto view = video->tilemap("snes.map.0");
    ASSERT_TRUE(view);
    // Entry 33 of a map of 8-pixel entries marked by hand: it must land at (8, 8) when 32 columns wide.
    ASSERT_EQ(view->width, 32u);
    ASSERT_EQ(view->tile_size, 8u);
    // Entry 33 is column 33 % 32 = 1 of row 33 / 32 = 1, and 64 pixels fill its 8 × 8 cell up to
    // (15, 15). Pixel (16, 8) already belongs to entry 34.
    view->entries[33].pixels.assign(64, green);
    FakeVideo fake;
    // The mark exists only in the view edited here, not in the core, so the fake must serve it.
    fake.map = *view;
    TilemapCapture c = grid::load_tilemap_image(fake, "snes.map.0");
    auto* map = std::get_if<TilemapMap>(&c.value);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->image->width(), 32u * 8);
    EXPECT_EQ(map->image->height(), view->height * 8);
    EXPECT_EQ(at(*map->image, 8, 8), green);
    EXPECT_EQ(at(*map->image, 15, 15), green);
    EXPECT_NE(at(*map->image, 16, 8), green);
    EXPECT_EQ(map->viewport.has_value(), view->viewport.has_value());
    EXPECT_TRUE(map->overlays && map->overlays->empty());
    EXPECT_TRUE((*map->entries)[33].pixels.empty());
    // The real core's own map loads the same way.
    TilemapCapture real = grid::load_tilemap_image(*video, "snes.map.0");
    ASSERT_TRUE(std::holds_alternative<TilemapMap>(real.value));
    auto image = std::move(real).into_image();
    EXPECT_TRUE(image);
    // into_image moves the picture out and leaves the capture empty, so it can be taken only once.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(real.value));
}

TEST(ResourceCache, DecodesAgainOnlyWhenTheKeyOrResourceChanges) {
    FakeVideo video;
    video.map = TilemapView{std::vector<TileCell>(4), 2, 2, std::nullopt, 8};
    video.key = ResourceKey{1, 2, 3};
    grid::ResourceCache<TilemapCapture> cache;
    auto load = [](const VideoInspector& v, const SharedString& id) { return grid::load_tilemap_image(v, id); };
    cache.refresh(video, "m", load);
    cache.refresh(video, "m", load);
    EXPECT_EQ(video.map_reads, 1);
    video.key->overlay = 4;
    cache.refresh(video, "m", load);
    EXPECT_EQ(video.map_reads, 2);
    // The key is unchanged here, yet another name must load again, or "n" would show the picture
    // of "m".
    cache.refresh(video, "n", load);
    EXPECT_EQ(video.map_reads, 3);
    EXPECT_EQ(cache.loads, 3u);

    // The real core's change key holds still while nothing is written.
    auto core = snes::debug::test::make_core();
    grid::ResourceCache<TileAtlas> tiles;
    auto load_tiles = [](const VideoInspector& v, const SharedString& id) {
        return tileset::atlas_image(v.tiles(id, std::nullopt).value_or(TileSheet{}));
    };
    tiles.refresh(*core->video(), "snes.tiles.0", load_tiles);
    const TileAtlas& again = tiles.refresh(*core->video(), "snes.tiles.0", load_tiles);
    EXPECT_EQ(tiles.loads, 1u);
    EXPECT_TRUE(again.image);

    // The real core's map: its key counts writes to video memory, so one word written through the data port
    // (in forced blank, address $0010) decodes the map once more.
    grid::ResourceCache<TilemapCapture> map;
    auto load_map = [](const VideoInspector& v, const SharedString& id) { return grid::load_tilemap_image(v, id); };
    map.refresh(*core->video(), "snes.map.0", load_map);
    map.refresh(*core->video(), "snes.map.0", load_map);
    EXPECT_EQ(map.loads, 1u);
    auto& ppu = *core->machine().ppu;
    // The order matters: 0x2100 blanks the screen so that video memory can be written, 0x2115
    // makes the address advance after the high byte, 0x2116 and 0x2117 set the address, then
    // 0x2118 and 0x2119 take the low and high data bytes. No refresh runs in between, so all six
    // writes cost one decode.
    for (auto [address, value] : {std::pair<std::uint16_t, std::uint8_t>{0x2100, 0x80},
                                  {0x2115, 0x80},
                                  {0x2116, 0x10},
                                  {0x2117, 0x00},
                                  {0x2118, 0x01},
                                  {0x2119, 0x00}})
        ASSERT_TRUE(ppu.write(address, value, core->machine().ppu_context()));
    map.refresh(*core->video(), "snes.map.0", load_map);
    map.refresh(*core->video(), "snes.map.0", load_map);
    EXPECT_EQ(map.loads, 2u);
}

TEST(TileAtlas, ThousandTilesOfEightPixels) {
    TileSheet sheet;
    sheet.tile_width = sheet.tile_height = 8;
    sheet.depth = 4;
    sheet.bytes_per_tile = 32;
    sheet.tiles.resize(1024);
    for (auto& t : sheet.tiles) t.pixels.assign(64, red);
    sheet.tiles[17].pixels.assign(64, green);
    // At 16 tiles to a row, 1024 tiles make 64 rows, so 128 × 512 pixels. Tile 17 is column 1 of
    // row 1 with its corner at (8, 8); (16, 8) is in tile 18.
    const TileAtlas atlas = tileset::atlas_image(std::move(sheet));
    EXPECT_EQ(atlas.image->width(), 128u);
    EXPECT_EQ(atlas.image->height(), 512u);
    EXPECT_EQ(at(*atlas.image, 8, 8), green);
    EXPECT_EQ(at(*atlas.image, 16, 8), red);
    EXPECT_EQ(atlas.bits_per_pixel, 4);
    EXPECT_EQ(atlas.cell_size, 8u);
}

TEST(VideoOverlays, MaskingSpansAreActive) {
    std::vector<models::debugger::OverlayShape> records(1);
    records[0].rects = {{1, 2, 3, 4, true, true}, {5, 6, 7, 8, false, false}};
    records[0].alt_rects = std::vector<OverlayRect>{{0, 0, 9, 9, false, false}};
    records[0].label = "W1";
    records[0].index = 2;
    const auto o = grid::video_overlays(records);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_TRUE(o[0].regions[0].active);
    EXPECT_TRUE(o[0].regions[0].inverted);
    EXPECT_FALSE(o[0].regions[1].active);
    EXPECT_EQ(o[0].regions[1].h, 8u);
    ASSERT_TRUE(o[0].outline_regions);
    EXPECT_EQ((*o[0].outline_regions)[0].w, 9u);
    EXPECT_EQ(o[0].kind, 2u);
    grid::OverlayList slot = std::make_shared<const std::vector<grid::VideoOverlay>>();
    const grid::OverlayList before = slot;
    // The slot receives a new list and the old one is not altered, so a holder of the earlier
    // pointer goes on reading its empty list.
    grid::store_overlays(slot, o);
    EXPECT_EQ(slot->size(), 1u);
    EXPECT_TRUE(before->empty());
}

}  // namespace
}  // namespace zelvo::torvel::widgets
