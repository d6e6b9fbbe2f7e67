// Planar character decoding and the debugger's tile and tile map views.

#include <gtest/gtest.h>

#include <memory>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {
namespace {

std::uint8_t index_at(std::uint64_t row, unsigned pixel) { return static_cast<std::uint8_t>(row >> (8 * pixel)); }

TEST(ReadTileRow, CombinesPlanePairsLeftmostPixelInLowestByte) {
    auto ppu = std::make_unique<SnesPpu>();
    // Row 3 of a 4 bpp character at word 0x100: planes 0/1 at word 0x103, planes 2/3 at 0x10B.
    ppu->vram[0x103] = 0x4080;  // plane 0 bit 7 (pixel 0), plane 1 bit 6 (pixel 1)
    ppu->vram[0x10B] = 0x0120;  // plane 2 bit 5 (pixel 2), plane 3 bit 0 (pixel 7)
    const std::uint64_t row = read_tile_row(ppu->vram, 0x200, 3, 4);
    EXPECT_EQ(index_at(row, 0), 1);
    EXPECT_EQ(index_at(row, 1), 2);
    EXPECT_EQ(index_at(row, 2), 4);
    EXPECT_EQ(index_at(row, 7), 8);
    EXPECT_EQ(index_at(row, 3), 0);
    EXPECT_EQ(read_tile_row(ppu->vram, 0x200, 3, 2), 0x0000000000000201u);
    EXPECT_EQ(read_tile_row(ppu->vram, 0x200, 3, 1), 0u);
    EXPECT_EQ(read_tile_row(ppu->vram, 0x200, 3, 0), 0u);
}

TEST(ReadTileRow, EightBitsPerPixelAndVramWrap) {
    auto ppu = std::make_unique<SnesPpu>();
    for (unsigned k = 0; k < 4; ++k) ppu->vram[(0x7FFF + 8 * k) & 0x7FFF] = 0xFFFF;
    EXPECT_EQ(read_tile_row(ppu->vram, 0xFFFE, 0, 8), 0xFFFFFFFFFFFFFFFFu);
}

TEST(DecodeTileRow, MatchesTheVramDecode) {
    auto ppu = std::make_unique<SnesPpu>();
    ppu->write(0x2105, 0x03, {});  // mode 3: BG1 8 bpp
    ppu->write(0x210B, 0x01, {});  // BG1 characters at word 0x1000
    for (unsigned i = 0; i < 32; ++i) ppu->vram[0x1000 + 32 + i] = static_cast<std::uint16_t>(0x1357 * (i + 1));
    const auto record = ppu->tile_bytes(0, 1);
    ASSERT_TRUE(record.has_value());
    for (unsigned row = 0; row < 8; ++row) {
        EXPECT_EQ(decode_tile_row(*record, row, 8), read_tile_row(ppu->vram, 0x2040, row, 8)) << row;
    }
    EXPECT_EQ((*record)[0], 0x57);
    EXPECT_EQ((*record)[1], 0x13);
    EXPECT_EQ(decode_tile_row(*record, 0, 1), 0u);
}

TEST(TileBytes, NoneForALayerTheModeLacksAndZeroTail) {
    auto ppu = std::make_unique<SnesPpu>();
    ppu->write(0x2105, 0x01, {});  // mode 1: BG4 does not exist
    EXPECT_FALSE(ppu->tile_bytes(3, 0).has_value());
    EXPECT_FALSE(ppu->layer_tiles(3).has_value());
    EXPECT_FALSE(ppu->layer_tilemap(3).has_value());
    ppu->vram.fill(0xFFFF);
    const auto record = ppu->tile_bytes(2, 5);  // BG3: 2 bpp, 16 bytes
    ASSERT_TRUE(record.has_value());
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ((*record)[i], i < 16 ? 0xFF : 0x00) << i;
    const auto tiles = ppu->layer_tiles(0);
    ASSERT_TRUE(tiles.has_value());
    EXPECT_EQ(tiles->tiles.size(), 256u);
    EXPECT_EQ(tiles->depth, 4u);
}

TEST(TileBytes, WrapsAtTheEndOfVram) {
    auto ppu = std::make_unique<SnesPpu>();
    ppu->write(0x2105, 0x00, {});
    ppu->write(0x210B, 0x0F, {});  // BG1 characters at word 0xF000: byte 0x1E000, wraps to 0xE000
    ppu->vram[0x7000] = 0xABCD;
    const auto record = ppu->tile_bytes(0, 0);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)[0], 0xCD);
    EXPECT_EQ((*record)[1], 0xAB);
}

TEST(LayerTilemap, DecodesEntriesOfAWideTallMap) {
    auto ppu = std::make_unique<SnesPpu>();
    ppu->write(0x2105, 0x11, {});             // mode 1, BG1 16×16 tiles
    ppu->write(0x2107, (0x08 << 2) | 3, {});  // map at word 0x2000, 64×64
    ppu->bg[0].hofs = 0x7FF;
    ppu->bg[0].vofs = 0x412;
    // Entry (row 33, column 40): quarter 3 (0x2000 + 3 × 1024), row 1, column 8.
    ppu->vram[0x2000 + 3 * 1024 + 1 * 32 + 8] = 0xF5AB;
    const auto map = ppu->layer_tilemap(0);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->width, 64u);
    EXPECT_EQ(map->height, 64u);
    EXPECT_EQ(map->tile_size, 16u);
    EXPECT_EQ(map->map_base, 0x2000u);
    EXPECT_EQ(map->hofs, 0x3FF);
    EXPECT_EQ(map->vofs, 0x012);
    ASSERT_EQ(map->entries.size(), 64u * 64u);
    const TilemapEntry& e = map->entries[33 * 64 + 40];
    EXPECT_EQ(e.raw, 0xF5AB);
    EXPECT_EQ(e.tile, 0x1AB);
    EXPECT_EQ(e.palette, 5);
    EXPECT_TRUE(e.priority);
    EXPECT_TRUE(e.hflip);
    EXPECT_TRUE(e.vflip);
}

}  // namespace
}  // namespace zelvo::snes::ppu
