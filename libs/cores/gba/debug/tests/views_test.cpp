#include <gtest/gtest.h>

#include <span>

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::gba::debug::testing;
namespace video = zelvo::gba::debug::video;

using Views = VideoFixture;

std::string details_text(std::span<const FieldRow> rows) {
    std::string out;
    for (const auto& r : rows) out += r.label.str() + "=" + r.value.str() + ";";
    return out;
}

TEST_F(Views, ViewportOfTextLayersOnly) {
    reg(0x04000018, 0x0123);  // BG2HOFS
    reg(0x0400001A, 0x0045);
    EXPECT_EQ(video::viewport(m, "gba.bg2"), (ViewportRect{0x123, 0x45, 240, 160}));
    m.ppu.hofs[2] = 0x3FF;
    EXPECT_EQ(video::viewport(m, "gba.bg2")->x, 511u);
    reg(0x04000000, 1);
    EXPECT_EQ(video::viewport(m, "gba.bg2"), std::nullopt);
    EXPECT_TRUE(video::viewport(m, "gba.bg1"));
    reg(0x04000000, 2);
    EXPECT_EQ(video::viewport(m, "gba.bg2"), std::nullopt);
    EXPECT_EQ(video::viewport(m, "gba.tiles.0"), std::nullopt);
}

// A 512x512 map with its base at 4 KiB: entry (40, 40) lies in screen block 3 at
// 0x1000 + 3 x 0x800 + (8 x 32 + 8) x 2 = 0x2A10.
TEST_F(Views, TextMapEntriesAcrossScreenBlocks) {
    reg(0x04000008, 0xC200);
    patch16(0x06002A10, 0xF805);  // tile 5, vertical flip, bank 15
    patch(0x060000A0, {0x01});    // tile 5, pixel (0, 0) = 1
    colour(0xF1, 0x001F);
    const auto map = video::tilemap(m, "gba.bg0");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 64u);
    EXPECT_EQ(map->height, 64u);
    EXPECT_EQ(map->tile_size, 8);
    EXPECT_EQ(map->viewport, (ViewportRect{0, 0, 240, 160}));
    ASSERT_EQ(map->entries.size(), 4096u);
    const TileCell& e = map->entries[40 * 64 + 40];
    EXPECT_EQ(e.source, (MemoryLocation{SharedString("gba.vram"), 0x06002A10}));
    EXPECT_EQ(details_text(e.details), "Tile=005;Tile address=060000A0;Raw=F805;Flip=H=false V=true;Palette=15;");
    std::vector<std::uint32_t> expected(64, clear);
    expected[7 * 8] = red;  // the flip moves row 0 to row 7
    EXPECT_EQ(e.pixels, expected);
    // Entry (0, 0) in the first block, entry (32, 0) in the second.
    EXPECT_EQ(map->entries[0].source.address, 0x06001000u);
    EXPECT_EQ(map->entries[32].source.address, 0x06001800u);
    EXPECT_EQ(map->entries[32 * 64].source.address, 0x06002000u);

    reg(0x04000008, 0xC280);  // 8 bits per pixel: no palette row
    const auto wide = video::tilemap(m, "gba.bg0");
    EXPECT_EQ(details_text(wide->entries[40 * 64 + 40].details),
              "Tile=005;Tile address=06000140;Raw=F805;Flip=H=false V=true;");
}

TEST_F(Views, HorizontalFlipAndSmallMaps) {
    reg(0x04000008, 0x4000);      // 512 x 256: 64 x 32 entries
    patch16(0x06000000, 0x0401);  // tile 1, horizontal flip
    patch(0x06000020, {0x21});    // pixels 1, 2 on row 0
    colour(1, 0x001F);
    colour(2, 0x03E0);
    const auto map = video::tilemap(m, "gba.bg0");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 64u);
    EXPECT_EQ(map->height, 32u);
    std::vector<std::uint32_t> expected(64, clear);
    expected[7] = red;
    expected[6] = green;
    EXPECT_EQ(map->entries[0].pixels, expected);
    EXPECT_EQ(video::tilemap(m, "gba.tiles.0"), std::nullopt);
    reg(0x04000000, 2);
    EXPECT_EQ(video::tilemap(m, "gba.bg0"), std::nullopt);
    reg(0x04000000, 3);
    for (const auto id : video::map_ids) EXPECT_EQ(video::tilemap(m, id), std::nullopt);
}

TEST_F(Views, AffineMapHasByteEntriesAndNoViewport) {
    reg(0x04000000, 2);
    reg(0x0400000C, 0xC000 | 0x0100);  // size 3 (1024 px), map base 2 KiB
    patch(0x06000800 + 129, {0x03});   // entry (1, 1): tile 3
    patch(0x060000C0, {0x05});         // tile 3, pixel (0, 0) = 5
    colour(5, 0x7C00);
    const auto map = video::tilemap(m, "gba.bg2");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width, 128u);
    EXPECT_EQ(map->height, 128u);
    ASSERT_EQ(map->entries.size(), 16384u);
    EXPECT_EQ(map->viewport, std::nullopt);
    const TileCell& e = map->entries[129];
    EXPECT_EQ(details_text(e.details), "Tile=003;Tile address=060000C0;");
    EXPECT_EQ(e.source.address, 0x06000881u);
    EXPECT_EQ(e.pixels[0], blue);
    for (const auto& cell : map->entries) ASSERT_EQ(cell.details.size(), 2u);
}

TEST_F(Views, TileDataPastVramStaysClear) {
    reg(0x04000008, 0x008C);  // character base 3, 8 bits per pixel
    patch16(0x06000000, 0x03FF);
    const auto map = video::tilemap(m, "gba.bg0");
    ASSERT_TRUE(map);
    // 0xC000 + 1023 x 64 = 0x1BFC0, past the 0x18000 bytes of VRAM.
    EXPECT_EQ(details_text(map->entries[0].details), "Tile=3FF;Tile address=0601BFC0;Raw=03FF;Flip=H=false V=false;");
    EXPECT_EQ(map->entries[0].pixels, std::vector<std::uint32_t>(64, clear));
}

void object(VideoFixture& f, unsigned n, std::uint16_t a0, std::uint16_t a1, std::uint16_t a2) {
    f.patch16(0x07000000 + 8 * n, a0);
    f.patch16(0x07000002 + 8 * n, a1);
    f.patch16(0x07000004 + 8 * n, a2);
}

// Tiles 2, 3, 4, 5, 34 and 35 each hold one pixel (0, 0) of value 1 to 6.
void mark_object_tiles(VideoFixture& f) {
    const std::pair<unsigned, std::uint8_t> marks[] = {{2, 1}, {3, 2}, {34, 3}, {35, 4}, {4, 5}, {5, 6}};
    for (const auto& [tile, value] : marks) f.patch(0x06010000 + tile * 32, {value});
    const std::uint16_t colours[] = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0001, 0x0020};
    for (unsigned i = 0; i < 6; ++i) f.colour(256 + 1 + i, colours[i]);
}

TEST_F(Views, SpriteTilesInBothMappings) {
    mark_object_tiles(*this);
    object(*this, 0, 0x0000, 0x4000, 0x0002);  // 16 x 16, 4-bit, tile 2
    auto at = [](const SpriteCell& c, unsigned x, unsigned y) { return c.pixels[y * c.width + x]; };
    const auto two_d = video::sprites(m, "gba.objects");
    ASSERT_TRUE(two_d);
    ASSERT_EQ(two_d->size(), 128u);
    const SpriteCell& s = (*two_d)[0];
    ASSERT_EQ(s.width, 16u);
    ASSERT_EQ(s.height, 16u);
    // Tiles 2, 3, 34, 35.
    EXPECT_EQ(at(s, 0, 0), red);
    EXPECT_EQ(at(s, 8, 0), green);
    EXPECT_EQ(at(s, 0, 8), blue);
    EXPECT_EQ(at(s, 8, 8), white);
    reg(0x04000000, 0x0040);
    const auto one_d = video::sprites(m, "gba.objects");
    const SpriteCell& d = (*one_d)[0];
    // Tiles 2, 3, 4, 5: object colours 5 and 6 are 0x0001 (8, 0, 0) and 0x0020 (0, 8, 0).
    EXPECT_EQ(at(d, 0, 0), red);
    EXPECT_EQ(at(d, 8, 0), green);
    EXPECT_EQ(at(d, 0, 8), 0xFF000008u);
    EXPECT_EQ(at(d, 8, 8), 0xFF000800u);
    EXPECT_EQ(video::sprites(m, "gba.objects.0"), std::nullopt);
}

// Asked again after each change, the cells a cache keeps are the cells drawn afresh: an object moved or retiled,
// its tile's pixels, its colours and the mapping mode each reach the answer; an unchanged machine answers the same.
TEST_F(Views, KeptSpriteCellsFollowEveryChange) {
    mark_object_tiles(*this);
    object(*this, 0, 0x0000, 0x4000, 0x0002);  // 16 x 16, 4-bit, tile 2
    object(*this, 1, 0x0010, 0x0020, 0x0004);  // 8 x 8 at (32, 16), tile 4
    video::SpriteCache cache;
    struct Change {
        const char* what;
        void (*apply)(VideoFixture&);
    };
    const Change changes[] = {
        {"nothing", [](VideoFixture&) {}},
        {"nothing again", [](VideoFixture&) {}},
        {"an object moved", [](VideoFixture& f) { f.m.bus.write16(0x07000002, 0x4001); }},
        {"an object's tile", [](VideoFixture& f) { f.m.bus.write16(0x0700000C, 0x0005); }},
        {"a tile's pixels", [](VideoFixture& f) { f.m.bus.write16(0x060100A0, 0x0011); }},
        {"an object colour", [](VideoFixture& f) { f.m.bus.write16(0x05000200 + 2 * 6, 0x7C1F); }},
        {"the mapping mode", [](VideoFixture& f) { f.reg(0x04000000, 0x0040); }},
        {"a patched tile", [](VideoFixture& f) { f.patch(0x06010040, {0x03}); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(*this);
        const auto kept = video::sprites(m, "gba.objects", &cache);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, *video::sprites(m, "gba.objects"));
    }
    // An object kept hands out the pixels it was drawn with, not a copy; one drawn again has its own.
    const auto before = video::sprites(m, "gba.objects", &cache);
    m.bus.write16(0x07000002, 0x4002);  // object 0 moved
    const auto after = video::sprites(m, "gba.objects", &cache);
    ASSERT_TRUE(before && after);
    EXPECT_NE((*after)[0].pixels.span().data(), (*before)[0].pixels.span().data());
    for (std::size_t n = 1; n < after->size(); ++n)
        EXPECT_EQ((*after)[n].pixels.span().data(), (*before)[n].pixels.span().data()) << "object " << n;
}

TEST_F(Views, SpriteRowsPositionsAndFlips) {
    mark_object_tiles(*this);
    object(*this, 0, 0x00F0 | 0x0200, 0x11F0, 0x5C02);           // disabled, hflip, x 0x1F0, priority 3, bank 5
    object(*this, 1, 0xC000, 0x0000, 0x0000);                    // shape 3
    object(*this, 2, 0x2000 | 0x0300 | 0x0400, 0x0600, 0x0002);  // 8-bit, affine group 3, double size
    object(*this, 3, 0x1800, 0x2000, 0x0000);                    // OBJ window, mosaic, vflip
    colour(256 + 5 * 16 + 1, 0x001F);
    const auto cells = video::sprites(m, "gba.objects");
    ASSERT_TRUE(cells);
    const SpriteCell& a = (*cells)[0];
    EXPECT_EQ(a.x, -16);
    EXPECT_EQ(a.y, static_cast<std::uint32_t>(-16));
    EXPECT_EQ(details_text(a.details),
              "Tile=002;Tile address=06010040;Depth=4bpp;Palette=5;Priority=3;Mode=Normal;Flip=H=1, V=0;"
              "Mosaic=false;Disabled=true;");
    // Still drawn, mirrored: source pixel (0, 0) of bank 5 at column 7.
    EXPECT_EQ(a.pixels[7], red);
    const SpriteCell& b = (*cells)[1];
    EXPECT_EQ(b.width, 0u);
    EXPECT_EQ(b.height, 0u);
    EXPECT_TRUE(b.pixels.empty());
    EXPECT_EQ(b.details.size(), 9u);
    const SpriteCell& c = (*cells)[2];
    EXPECT_EQ(details_text(c.details),
              "Tile=002;Tile address=06010040;Depth=8bpp;Palette=0;Priority=0;Mode=Semi-transparent;"
              "Transform=Affine #3 (2x);Mosaic=false;Disabled=false;");
    EXPECT_EQ(c.width, 8u);  // base size, undoubled
    EXPECT_EQ(details_text((*cells)[3].details),
              "Tile=000;Tile address=06010000;Depth=4bpp;Palette=0;Priority=0;Mode=OBJ window;Flip=H=0, V=1;"
              "Mosaic=true;Disabled=false;");
}

TEST_F(Views, BitmapFramesAndPlanes) {
    reg(0x04000000, 0x0414);  // mode 4, frame 1, BG2 on
    patch(0x0600A000, {0x00, 0x02});
    colour(0, 0x7FFF);
    colour(2, 0x03E0);
    const auto four = video::bitmap(m, "gba.bg2");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->width, 240u);
    EXPECT_EQ(four->height, 160u);
    ASSERT_EQ(four->pixels->size(), 240u * 160u);
    EXPECT_EQ((*four->pixels)[0], white);  // index 0 shows colour 0
    EXPECT_EQ((*four->pixels)[1], green);
    ASSERT_TRUE(four->indices);
    EXPECT_EQ((*four->indices)[1], 2);
    EXPECT_EQ(four->backing, (PixelBacking{SharedString("gba.vram"), 0x0600A000, 1}));
    EXPECT_EQ(details_text(four->details), "Mode=Mode 4;Enabled=true;Frame=Frame 1;");

    reg(0x04000000, 0x0013);  // mode 3, frame bit set
    patch16(0x06000002, 0x001F);
    const auto three = video::bitmap(m, "gba.bg2");
    ASSERT_TRUE(three);
    EXPECT_EQ((*three->pixels)[1], red);
    EXPECT_FALSE(three->indices);
    EXPECT_EQ(three->backing, (PixelBacking{SharedString("gba.vram"), 0x06000000, 2}));
    EXPECT_EQ(details_text(three->details), "Mode=Mode 3;Enabled=false;Frame=Frame 0;");

    reg(0x04000000, 0x0005);
    const auto five = video::bitmap(m, "gba.bg2");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->width, 160u);
    EXPECT_EQ(five->height, 128u);
    EXPECT_EQ(five->pixels->size(), 20480u);
    EXPECT_EQ(five->address_of(1), (std::pair{SharedString("gba.vram"), std::uint32_t{0x06000002}}));
    EXPECT_EQ(video::bitmap(m, "gba.bg3"), std::nullopt);
    for (std::uint16_t mode = 0; mode < 3; ++mode) {
        reg(0x04000000, mode);
        EXPECT_EQ(video::bitmap(m, "gba.bg2"), std::nullopt);
    }
}

}  // namespace
