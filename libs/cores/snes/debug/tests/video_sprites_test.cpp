// The SNES sprite view: the OAM decode, object images, flips and detail rows.

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

TEST_F(VideoTest, SpritesDecodeEveryObjectWithItsSizeAndPosition) {
    EXPECT_FALSE(video->sprites(SharedString("snes.objects ")).has_value());
    EXPECT_FALSE(video->sprites(SharedString("snes.palette")).has_value());
    reg(0x2101, 0xC0);  // size selection 6: 16 × 32 small, 32 × 64 large
    auto& oam = ppu().oam;
    oam[0] = 0xF0;
    oam[1] = 0x20;
    oam[512] = 0x01 | 0x08;  // object 0: x sign bit; object 1: large
    oam[4 + 0] = 0x10;
    const auto cells = video->sprites(SharedString("snes.objects"));
    ASSERT_TRUE(cells.has_value());
    ASSERT_EQ(cells->size(), 128u);
    EXPECT_EQ((*cells)[0].x, -16);
    EXPECT_EQ((*cells)[0].y, 0x20u);
    EXPECT_EQ((*cells)[0].width, 16u);
    EXPECT_EQ((*cells)[0].height, 32u);
    EXPECT_EQ((*cells)[0].pixels.size(), 16u * 32u);
    EXPECT_EQ((*cells)[1].x, 0x10);
    EXPECT_EQ((*cells)[1].width, 32u);
    EXPECT_EQ((*cells)[1].height, 64u);
    EXPECT_EQ((*cells)[1].pixels.size(), 32u * 64u);
}

TEST_F(VideoTest, SpriteCharactersWrapWithinTheirRowAndTheSecondTableUsesTheGap) {
    reg(0x2101, 0x00);  // 8 × 8 and 16 × 16, name base 0
    for (unsigned i = 0; i < 16; ++i) ppu().cgram[128 + 16 + i] = static_cast<std::uint16_t>(i);
    ppu().cgram[128 + 16] = 0x7FFF;  // entry 0 of palette 1 is white, yet index 0 stays transparent
    // Characters $0F, $00, $1F and $10 with indices 1, 2, 4 and 8.
    const std::array<std::pair<unsigned, std::uint16_t>, 4> fills = {
        {{0x0F, 0x00FF}, {0x00, 0xFF00}, {0x1F, 0x00FF}, {0x10, 0xFF00}}};
    for (unsigned q = 0; q < 4; ++q) {
        const unsigned word = fills[q].first * 16 + (q >= 2 ? 8 : 0);
        for (unsigned row = 0; row < 8; ++row) ppu().vram[word + row] = fills[q].second;
    }
    ppu().vram[0x0F * 16] = 0x007F;  // pixel (0, 0) of character $0F: index 0
    auto& oam = ppu().oam;
    oam[2] = 0x0F;
    oam[3] = 0x02;  // palette 1
    oam[512] = 0x02 | 0x08;
    oam[4 + 2] = 0x0F;
    oam[4 + 3] = 0xC2;  // both flips
    auto index_of = [](std::uint32_t pixel) { return (pixel & 0xFF) >> 3; };
    const auto cells = video->sprites(SharedString("snes.objects"));
    ASSERT_TRUE(cells.has_value());
    const auto& p = (*cells)[0].pixels;
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(p[0], rgba(255, 255, 255, 0));
    EXPECT_EQ(p[1], 0xFF000000u | (1u << 3));
    EXPECT_EQ(index_of(p[8]), 2u);
    EXPECT_EQ(index_of(p[8 * 16]), 4u);
    EXPECT_EQ(index_of(p[8 * 16 + 8]), 8u);
    EXPECT_EQ(row_text((*cells)[0].details), "Tile=$00F;VRAM=$00F0;Palette=1;Priority=0;Flip=H=false V=false;");
    const auto& f = (*cells)[1].pixels;
    EXPECT_EQ(index_of(f[0]), 8u);
    EXPECT_EQ(f[255] >> 24, 0u);  // the transparent pixel (0, 0) lands bottom right
    EXPECT_EQ(index_of(f[254]), 1u);
    EXPECT_EQ(row_text((*cells)[1].details), "Tile=$00F;VRAM=$00F0;Palette=1;Priority=0;Flip=H=true V=true;");

    // Tile $FF wraps both ways: characters $FF, $F0 (the column), $0F (the row) and $00.
    for (unsigned row = 0; row < 8; ++row) {
        ppu().vram[0xFF * 16 + 8 + row] = 0x00FF;  // index 4
        ppu().vram[0xF0 * 16 + 8 + row] = 0xFF00;  // index 8
    }
    oam[12 + 2] = 0xFF;
    oam[12 + 3] = 0x02;
    oam[512] |= 0x80;
    const auto wrapped = video->sprites(SharedString("snes.objects"));
    const auto& w = (*wrapped)[3].pixels;
    ASSERT_EQ(w.size(), 256u);
    EXPECT_EQ(index_of(w[0]), 4u);
    EXPECT_EQ(index_of(w[8]), 8u);
    EXPECT_EQ(index_of(w[8 * 16 + 1]), 1u);
    EXPECT_EQ(index_of(w[8 * 16 + 8]), 2u);

    // Tile $1FF with name base $6000 and gap $1000: ($FF × 16 + $6000 + $1000 + $1000) & $7FFF.
    reg(0x2101, 0x0B);
    oam[8 + 2] = 0xFF;
    oam[8 + 3] = 0x31;  // tile bit 8, priority 3
    ppu().vram[0x0FF0] = 0x0080;
    const auto high = video->sprites(SharedString("snes.objects"));
    EXPECT_EQ(row_text((*high)[2].details), "Tile=$1FF;VRAM=$0FF0;Palette=0;Priority=3;Flip=H=false V=false;");
    EXPECT_EQ((*high)[2].pixels[0] >> 24, 0xFFu);
}

}  // namespace
