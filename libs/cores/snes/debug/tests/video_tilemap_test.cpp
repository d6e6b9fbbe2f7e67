// The SNES tile map view: map geometry, entry images with their flips, detail rows, mode 7.

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

TEST_F(VideoTest, MapGeometryScreensAndDetailRows) {
    reg(0x2105, 0x01);
    EXPECT_FALSE(video->tilemap(SharedString("snes.map.3")).has_value());
    EXPECT_FALSE(video->viewport(SharedString("snes.map.3")).has_value());
    // BG3's map register is left unwritten, which gives the smallest map: one screen of 32 × 32
    // entries.
    const auto bg3 = video->tilemap(SharedString("snes.map.2"));
    ASSERT_TRUE(bg3.has_value());
    EXPECT_EQ(bg3->entries.size(), 32u * 32u);
    EXPECT_EQ(bg3->tile_size, 8);

    reg(0x2107, 0x07);  // BG1 map at word $0400, 64 × 64
    // $E005 sets bits 15 and 14 (both flips) and bit 13 (priority), has palette 0 in bits 10 to 12
    // and tile $005 in the low ten bits.
    ppu().vram[0x0400] = 0xE005;
    ppu().vram[0x0400 + 1024] = 0x0C00;       // (32, 0): the second screen, palette 3
    // Screens take 1024 words each and the third one starts at map row 32, so (1, 33) lies at 2 ×
    // 1024 + 1 × 32 + 1 = 2048 + 33.
    ppu().vram[0x0400 + 2048 + 33] = 0x1001;  // (1, 33): the third screen, row 1
    ppu().bg[0].hofs = 0x5FF;
    ppu().bg[0].vofs = 0x010;
    const auto map = video->tilemap(SharedString("snes.map.0"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->width, 64u);
    EXPECT_EQ(map->height, 64u);
    ASSERT_EQ(map->entries.size(), 4096u);
    // The scroll loses its bit 10, $5FF becoming $1FF, while the size is that of the visible
    // picture.
    EXPECT_EQ(map->viewport, (ViewportRect{0x1FF, 0x010, 256, 224}));
    EXPECT_EQ(video->viewport(SharedString("snes.map.0")), map->viewport);
    EXPECT_EQ(row_text(map->entries[0].details), "Tile=$005;Raw=$E005;Palette=0;Priority=High;Flip=H=true V=true;");
    // Sources are byte addresses, twice the word address: $0400 × 2 = $0800.
    EXPECT_EQ(map->entries[0].source, (MemoryLocation{"vram", 0x0800}));
    EXPECT_EQ(row_text(map->entries[32].details),
              "Tile=$000;Raw=$0C00;Palette=3;Priority=Normal;Flip=H=false V=false;");
    EXPECT_EQ(map->entries[32].source.address, 0x1000u);
    // Entries run row by row across the full 64 columns, whereas VRAM runs screen by screen: entry
    // 33 × 64 + 1 = 2113 comes from map word 2081.
    EXPECT_EQ(map->entries[33 * 64 + 1].source.address, (0x0400u + 2048 + 33) * 2);
    EXPECT_EQ(map->entries[33 * 64 + 1].details[1].value, "$1001");
}

TEST_F(VideoTest, MapEntriesAreColouredFromTheirPaletteAndFlippedWhole) {
    reg(0x2105, 0x01);
    reg(0x2107, 0x04);  // map at word $0400, 32 × 32; characters at word 0, 4 bits
    // With each colour equal to its own index, a pixel tells which CGRAM entry it came from: index
    // 33 has red 1 and green 1, both expanded to 8.
    for (unsigned i = 0; i < 256; ++i) ppu().cgram[i] = static_cast<std::uint16_t>(i);
    auto rgb = [](unsigned i) {
        const unsigned r = i & 31, g = i >> 5;
        return (r << 3 | r >> 2) | (g << 3 | g >> 2) << 8 | 0xFF000000u;
    };
    // Character 2, row 0: pixel 0 has index 1, pixel 1 index 2; row 7 pixel 7 index 3.
    ppu().vram[2 * 16 + 0] = 0x4080;
    ppu().vram[2 * 16 + 7] = 0x0101;
    // Bits 10 to 12 of $0802 hold 2, and a 4-bit palette has 16 colours, so the pixels use CGRAM
    // entries from 32 on.
    ppu().vram[0x0400] = 0x0802;  // palette 2
    ppu().vram[0x0401] = 0x4802;  // mirrored left to right
    ppu().vram[0x0402] = 0x8802;  // mirrored top to bottom
    const auto map = video->tilemap(SharedString("snes.map.0"));
    ASSERT_TRUE(map.has_value());
    const auto& plain = map->entries[0].pixels;
    ASSERT_EQ(plain.size(), 64u);
    EXPECT_EQ(plain[0], rgb(32 + 1));
    EXPECT_EQ(plain[1], rgb(32 + 2));
    EXPECT_EQ(plain[63], rgb(32 + 3));
    // Index 0 keeps the colour of its palette's first entry but gets alpha 0.
    EXPECT_EQ(plain[2], rgb(32) & 0x00FFFFFFu);
    const auto& h = map->entries[1].pixels;
    // Mirroring moves (x, y) to (7 − x, y): pixel 0 goes to 7 and pixel 63, at (7, 7), to (0, 7),
    // which is 56.
    EXPECT_EQ(h[7], rgb(32 + 1));
    EXPECT_EQ(h[6], rgb(32 + 2));
    EXPECT_EQ(h[56], rgb(32 + 3));
    const auto& v = map->entries[2].pixels;
    EXPECT_EQ(v[56], rgb(32 + 1));
    EXPECT_EQ(v[7], rgb(32 + 3));
}

// The four characters are n, n + 1, n + 16 and n + 17, reduced to ten bits. From $3FF that gives
// $3FF, $400 → $000, $40F → $00F and $410 → $010.
TEST_F(VideoTest, SixteenPixelEntriesTakeFourCharactersWithinTenBits) {
    reg(0x2105, 0x11);  // mode 1, BG1 16 × 16
    reg(0x2107, 0x04);
    for (unsigned i = 0; i < 16; ++i) ppu().cgram[i] = static_cast<std::uint16_t>(i);
    // Characters $3FF, $000, $00F and $010 filled with indices 1, 2, 4 and 8 (one plane each).
    const std::array<std::pair<unsigned, std::uint16_t>, 4> fills = {
        {{0x3FF, 0x00FF}, {0x000, 0xFF00}, {0x00F, 0x00FF}, {0x010, 0xFF00}}};
    for (unsigned q = 0; q < 4; ++q) {
        // Planes 0 and 1 share the first eight words of a character and planes 2 and 3 the next
        // eight, so the last two fills go 8 words further on to give indices 4 and 8.
        const unsigned word = fills[q].first * 16 + (q >= 2 ? 8 : 0);
        for (unsigned row = 0; row < 8; ++row) ppu().vram[word + row] = fills[q].second;
    }
    ppu().vram[0x0400] = 0x03FF;
    ppu().vram[0x0401] = 0xC3FF;  // both flips
    const auto map = video->tilemap(SharedString("snes.map.0"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->tile_size, 16);
    const auto& e = map->entries[0].pixels;
    ASSERT_EQ(e.size(), 256u);
    auto index_of = [](std::uint32_t pixel) { return (pixel & 0xFF) >> 3; };  // CGRAM i holds red i
    EXPECT_EQ(index_of(e[0]), 1u);
    EXPECT_EQ(index_of(e[8]), 2u);
    EXPECT_EQ(index_of(e[8 * 16]), 4u);
    EXPECT_EQ(index_of(e[8 * 16 + 8]), 8u);
    const auto& f = map->entries[1].pixels;
    // The flips act on the whole 16 × 16 image, so the characters swap places too: the bottom
    // right one now comes first.
    EXPECT_EQ(index_of(f[0]), 8u);
    EXPECT_EQ(index_of(f[8]), 4u);
    EXPECT_EQ(index_of(f[8 * 16]), 2u);
    EXPECT_EQ(index_of(f[255]), 1u);
}

TEST_F(VideoTest, ModeSevenMapIsTheLowBytesOfTheFirstWords) {
    reg(0x2105, 0x07);
    reg(0x2130, 0x01);
    // Mode 7 interleaves its data: the low byte of a word is a map entry, the high byte a
    // character pixel. Character 5 starts at word 5 × 64.
    ppu().vram[1] = 0x0005;       // entry (1, 0) names character 5
    ppu().vram[5 * 64] = 0x3F00;  // whose pixel (0, 0) has index $3F
    ppu().vram[128 * 3 + 2] = 0x00FF;
    const auto map = video->tilemap(SharedString("snes.map.0"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->width, 128u);
    EXPECT_EQ(map->height, 128u);
    EXPECT_EQ(map->tile_size, 8);
    EXPECT_FALSE(map->viewport.has_value());
    ASSERT_EQ(map->entries.size(), 16384u);
    EXPECT_EQ(row_text(map->entries[1].details), "Tile=$05;");
    EXPECT_EQ(map->entries[1].source, (MemoryLocation{"vram", 2}));
    // Direct colour reads $3F as blue 0, green 7, red 7; 7 becomes the 5-bit value 28, which
    // expands to 224 + 7 = 231.
    EXPECT_EQ(map->entries[1].pixels[0], rgba(231, 231, 0));
    EXPECT_EQ(row_text(map->entries[128 * 3 + 2].details), "Tile=$FF;");
    EXPECT_EQ(map->entries[128 * 3 + 2].source.address, (128u * 3 + 2) * 2);
    // An assertion, so that a wrong cell ends the test at once instead of reporting up to 16384
    // failures.
    for (const auto& cell : map->entries) ASSERT_EQ(cell.details.size(), 1u);
    EXPECT_FALSE(video->tilemap(SharedString("snes.map.1")).has_value());
    EXPECT_FALSE(video->viewport(SharedString("snes.map.0")).has_value());
}

}  // namespace
