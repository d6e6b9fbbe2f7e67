// The SNES palette view and tile sheets, against hand-made characters and colours.

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

TEST_F(VideoTest, PaletteGivesSixteenRowsOfExpandedColoursAndTheCgaddCaption) {
    ppu().cgram[0] = 0x7FFF;
    ppu().cgram[1] = 0x0001;
    ppu().cgram[255] = bgr(16, 1, 30);
    reg(0x2121, 0x1F);
    const auto view = video->palette(SharedString("snes.palette"));
    ASSERT_TRUE(view.has_value());
    ASSERT_EQ(view->rows.size(), 16u);
    for (const auto& row : view->rows) EXPECT_EQ(row.size(), 16u);
    EXPECT_EQ(view->rows[0][0], (PaletteColor{0x7FFF, 255, 255, 255}));
    EXPECT_EQ(view->rows[0][1], (PaletteColor{0x0001, 8, 0, 0}));
    // 16 → 128 | 4, 1 → 8 | 0, 30 → 240 | 7.
    EXPECT_EQ(view->rows[15][15], (PaletteColor{bgr(16, 1, 30), 132, 8, 247}));
    EXPECT_EQ(view->caption, "CGADD $1F");
    for (const char* id : {"snes.palette ", "snes.palettes", "snes.tiles.0", ""}) {
        EXPECT_FALSE(video->palette(SharedString(id)).has_value()) << id;
    }
}

TEST_F(VideoTest, TwoBitTilesOfModeZeroTakeTheLayersBlockAndTheSelectedRow) {
    reg(0x2105, 0x00);
    reg(0x210C, 0x01);  // BG3 characters at word $1000
    // Character 1, row 0: plane 0 = 1010 0000, plane 1 = 1100 0000 → indices 3, 2, 1, 0, ...
    ppu().vram[0x1000 + 8] = 0xC0A0;
    for (unsigned i = 0; i < 256; ++i) ppu().cgram[i] = bgr(i & 31, (i >> 5) & 31, 1);
    // Index 70 on layer 2: 70 − 64 = 6, row 1, colours 64 + 4 to 64 + 7.
    const auto sheet = video->tiles(SharedString("snes.tiles.2"), PaletteSelection{"snes.palette", 70});
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->tiles.size(), 256u);
    EXPECT_EQ(sheet->depth, 2);
    EXPECT_EQ(sheet->bytes_per_tile, 16u);
    EXPECT_EQ(sheet->tile_width, 8u);
    EXPECT_EQ(sheet->tile_height, 8u);
    const TileCell& tile = sheet->tiles[1];
    EXPECT_EQ(tile.source, (MemoryLocation{"vram", 0x2010}));
    EXPECT_TRUE(tile.details.empty());
    ASSERT_EQ(tile.pixels.size(), 64u);
    auto colour = [](unsigned i) {
        return ((i & 31) * 8 + (i & 31) / 4) | ((i >> 5) * 8 + (i >> 5) / 4) << 8 | 8u << 16;
    };
    EXPECT_EQ(tile.pixels[0], colour(71) | 0xFF000000u);
    EXPECT_EQ(tile.pixels[1], colour(70) | 0xFF000000u);
    EXPECT_EQ(tile.pixels[2], colour(69) | 0xFF000000u);
    EXPECT_EQ(tile.pixels[3], colour(68));  // index 0: its colour, transparent
    EXPECT_EQ(tile.pixels[8], colour(68));  // row 1 is empty

    // A selection below the layer's block takes its first row; one in another resource, row 0.
    const auto low = video->tiles(SharedString("snes.tiles.2"), PaletteSelection{"snes.palette", 10});
    EXPECT_EQ(low->tiles[1].pixels[0], colour(67) | 0xFF000000u);
    const auto other = video->tiles(SharedString("snes.tiles.2"), PaletteSelection{"snes.objects", 70});
    EXPECT_EQ(other->tiles[1].pixels[0], colour(67) | 0xFF000000u);
    // Layer 0 of mode 0 uses colours 0-31.
    reg(0x210B, 0x01);
    ppu().vram[0x1000 + 8] = 0xC0A0;
    const auto bg1 = video->tiles(SharedString("snes.tiles.0"), PaletteSelection{"snes.palette", 6});
    EXPECT_EQ(bg1->tiles[1].pixels[0], colour(7) | 0xFF000000u);
}

TEST_F(VideoTest, FourAndEightBitTilesDecodeEveryPlane) {
    for (unsigned i = 0; i < 256; ++i) ppu().cgram[i] = static_cast<std::uint16_t>(i);
    auto rgb = [](unsigned i) {
        const unsigned r = i & 31, g = i >> 5;
        return (r << 3 | r >> 2) | (g << 3 | g >> 2) << 8 | 0xFF000000u;
    };
    // Mode 1, BG1 at word 0, character 0, row 7: planes 0-2 have the leftmost pixel, plane 3 the
    // rightmost: pixel 0 = 0111 = 7, pixel 7 = 1000 = 8.
    reg(0x2105, 0x01);
    ppu().vram[7] = 0x8080;
    ppu().vram[15] = 0x0180;
    const auto four = video->tiles(SharedString("snes.tiles.0"), PaletteSelection{"snes.palette", 0x25});
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->depth, 4);
    EXPECT_EQ(four->bytes_per_tile, 32u);
    EXPECT_EQ(four->tiles[0].pixels[56], rgb(32 + 7));  // row 2 of the selection: colours 32-47
    EXPECT_EQ(four->tiles[0].pixels[63], rgb(32 + 8));
    EXPECT_EQ(four->tiles[1].source.address, 32u);

    // Mode 3, BG1 at word $7000: planes 0 and 7 on pixel 2 of row 0 give index $81, from all 256
    // colours whatever the selection. Character 128 sits past the end of VRAM and wraps to word 0.
    reg(0x2105, 0x03);
    reg(0x210B, 0x07);
    ppu().vram[0x7000] = 0x0020;
    ppu().vram[0x7000 + 24] = 0x2000;
    ppu().vram[0] = 0x0001;  // character 128, row 0, pixel 7: index 1
    const auto eight = video->tiles(SharedString("snes.tiles.0"), PaletteSelection{"snes.palette", 0x25});
    ASSERT_TRUE(eight.has_value());
    EXPECT_EQ(eight->depth, 8);
    EXPECT_EQ(eight->bytes_per_tile, 64u);
    EXPECT_EQ(eight->tiles[0].pixels[2], rgb(0x81));
    EXPECT_EQ(eight->tiles[128].source.address, 0u);
    EXPECT_EQ(eight->tiles[128].pixels[7], rgb(1));
    EXPECT_EQ(eight->tiles[127].source.address, 0xFFC0u);

    reg(0x2105, 0x01);
    EXPECT_FALSE(video->tiles(SharedString("snes.tiles.3"), std::nullopt).has_value());
    const auto bg3 = video->tiles(SharedString("snes.tiles.2"), std::nullopt);
    ASSERT_TRUE(bg3.has_value());
    EXPECT_EQ(bg3->depth, 2);
    EXPECT_EQ(bg3->bytes_per_tile, 16u);
}

TEST_F(VideoTest, ModeSevenSheetReadsTheHighBytesWithDirectColour) {
    reg(0x2105, 0x07);
    reg(0x210B, 0x05);             // BG1's character base plays no part
    reg(0x2130, 0x01);             // direct colour
    ppu().vram[64] = 0x3F00;       // character 1, pixel (0, 0): index $3F
    ppu().vram[64 + 63] = 0xFF00;  // pixel (7, 7): index $FF
    ppu().vram[65] = 0x00FF;       // a low (map) byte only: index 0
    const auto sheet = video->tiles(SharedString("snes.tiles.0"), PaletteSelection{"snes.palette", 40});
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->bytes_per_tile, 64u);
    EXPECT_EQ(sheet->depth, 8);
    ASSERT_EQ(sheet->tiles.size(), 256u);
    const TileCell& c = sheet->tiles[1];
    EXPECT_EQ(c.pixels[0], rgba(231, 231, 0));
    EXPECT_EQ(c.pixels[63], rgba(231, 231, 198));
    EXPECT_EQ(c.pixels[1], rgba(0, 0, 0, 0));
    EXPECT_EQ(c.source, (MemoryLocation{"vram", 129}));
    EXPECT_EQ(row_text(c.details), "Storage=Interleaved VRAM high bytes;");
    EXPECT_FALSE(video->tiles(SharedString("snes.tiles.1"), std::nullopt).has_value());

    // Without direct colour the indices name CGRAM entries; in mode 1 a logged mode-7 row still
    // gives the mode-7 sheet.
    reg(0x2130, 0x00);
    ppu().cgram[0x3F] = 0x7FFF;
    draw_row(0);
    reg(0x2105, 0x01);
    const auto logged = video->tiles(SharedString("snes.tiles.0"), std::nullopt);
    EXPECT_EQ(logged->bytes_per_tile, 64u);
    EXPECT_EQ(logged->tiles[1].pixels[0], rgba(255, 255, 255));
}

}  // namespace
