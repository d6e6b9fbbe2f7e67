/*
 * Draws lines with GbaPpu::draw_line and compares the finished frame pixels, from colour expansion
 * and layer order to windows, blending, scrolling and mosaic. A test writes registers and video
 * memory straight into a GbaPpu, draws a line and reads it back with pixel() or bytes_of(). Most
 * expected values pass through rgba_pixel, while ColourOutput checks the raw bytes. Registers and
 * memory persist between draws, so a test can change one setting and draw the same line again. The
 * ApplyMosaic tests at the end call GbaPpu::apply_mosaic by itself on an output line they have
 * filled beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "video_scene.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/renderer.hpp"

namespace zelvo::gba::ppu {
namespace {

using testing::put16;
using testing::Scene;

// The frame is stored row by row without gaps, one 32-bit value per pixel.
std::uint32_t pixel(const GbaPpu& ppu, unsigned x, unsigned y) { return ppu.frame[y * screen_width + x]; }

// Gives the bytes in memory order, red first and alpha last, so the check does not depend on how a
// 32-bit value is laid out. Pixel (239, 0) starts at byte 956.
std::array<std::uint8_t, 4> bytes_of(const GbaPpu& ppu, unsigned x, unsigned y) {
    const auto b = ppu.frame_bytes();
    const std::size_t o = (y * screen_width + x) * 4;
    return {b[o], b[o + 1], b[o + 2], b[o + 3]};
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { scene.hide_all_objects(); }

    // BG k: a text layer of 16 colours over screen block `block`, every map entry tile `tile`.
    void text_layer(unsigned k, unsigned block, unsigned tile, unsigned priority) {
        // Assigns the whole register, so the tileset, mosaic and depth bits become 0. A test that
        // needs them must set them after this call.
        ppu.bgcnt[k] = static_cast<std::uint16_t>(priority | (block << 8));
        // 1024 entries of 2 bytes fill one 0x800-byte screen block, that is 32x32 tiles. The value
        // is stored as a complete map entry, so `tile` may also carry flip or palette bank bits.
        for (unsigned i = 0; i < 1024; ++i) put16(ppu.vram, block * 0x800 + i * 2, static_cast<std::uint16_t>(tile));
    }

    GbaPpu ppu;
    Scene scene{ppu};
};

struct ColourCase {
    const char* name;
    std::uint16_t colour;
    std::array<std::uint8_t, 4> rgba;
};

class ColourOutput : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourOutput, ExpandsFiveBitComponents) {
    GbaPpu ppu;
    // Palette entry 0 is the backdrop, and no layer is switched on here, so it fills the line from
    // column 0 to column 239.
    put16(ppu.palette, 0, GetParam().colour);
    ppu.draw_line(0);
    EXPECT_EQ(bytes_of(ppu, 0, 0), GetParam().rgba);
    EXPECT_EQ(bytes_of(ppu, 239, 0), GetParam().rgba);
}

// A 5-bit component v becomes (v << 3) | (v >> 2): 31 gives 0xFF, 1 gives 0x08 and 16 gives 128 +
// 4 = 0x84. Red sits in the low bits, and bit 15 has no effect on the result.
INSTANTIATE_TEST_SUITE_P(Cases, ColourOutput,
                         ::testing::Values(ColourCase{"White", 0x7FFF, {0xFF, 0xFF, 0xFF, 0xFF}},
                                           ColourCase{"Red", 0x001F, {0xFF, 0x00, 0x00, 0xFF}},
                                           ColourCase{"RedOne", 0x0001, {0x08, 0x00, 0x00, 0xFF}},
                                           ColourCase{"Bit15Ignored", 0x8000 | 0x03E0, {0x00, 0xFF, 0x00, 0xFF}},
                                           ColourCase{"BlueSixteen", 16 << 10, {0x00, 0x00, 0x84, 0xFF}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(RendererTest, TransparentTextPixelShowsTheLayerBelowButBitmapZeroIsBlack) {
    scene.colour(1, 0x001F);
    scene.colour(2, 0x7C00);
    scene.fill_4bpp(0x4000 + 32, 2);         // tile 1 of tileset 1 (BG1): blue
    scene.pixel_4bpp(0x4000 + 64, 1, 0, 1);  // tile 2: one red pixel in column 1
    text_layer(0, 28, 2, 0);
    // Selects tileset 1 at 0x4000, where the two tiles were written. It has to follow text_layer,
    // which overwrites the register.
    ppu.bgcnt[0] |= 1 << 2;
    text_layer(1, 30, 1, 1);
    ppu.bgcnt[1] |= 1 << 2;
    ppu.dispctl = dispctl::bg0_enabled | dispctl::bg1_enabled;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x7C00));
    EXPECT_EQ(pixel(ppu, 1, 0), rgba_pixel(0x001F));

    GbaPpu bitmap;
    // The backdrop is white, so a bitmap pixel wrongly treated as transparent would show white. In
    // mode 3 the pixel value is the colour itself, and 0 is opaque black.
    put16(bitmap.palette, 0, 0x7FFF);
    bitmap.dispctl = 3 | dispctl::bg2_enabled;
    bitmap.draw_line(0);
    EXPECT_EQ(pixel(bitmap, 0, 0), rgba_pixel(0x0000));
}

// drawn[k] tells whether BG k may appear in this mode when its enable bit is set.
struct ModeCase {
    const char* name;
    unsigned mode;
    std::array<bool, 4> drawn;
};

class ModeLayers : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeLayers, DrawOnlyTheLayersTheModeHas) {
    const ModeCase& c = GetParam();
    for (unsigned k = 0; k < 4; ++k) {
        // A fresh unit for each layer keeps the registers of the previous round from leaking into
        // this one.
        GbaPpu ppu;
        Scene scene{ppu};
        scene.hide_all_objects();
        // Every layer kind sees a non-zero pixel at (0, 0) here: map entries and bitmap bytes point at
        // tile 1 / colour 1, whose pixels are index 1 in both depths.
        for (std::uint32_t o = 0; o < 0x10000; o += 2) put16(ppu.vram, o, 0x0101);
        scene.colour(0, 0x0000);
        scene.colour(1, 0x03E0);
        ppu.bgcnt[k] = 0;
        // With wraparound, an affine layer has a pixel at (0, 0) wherever its reference point
        // lies, so a black result means the mode does not draw the layer.
        ppu.bgcnt[2] |= bgcnt::wraparound;
        ppu.bgcnt[3] |= bgcnt::wraparound;
        // The enable bits of BG0-BG3 are adjacent, so shifting the first by k switches on BG k
        // alone.
        ppu.dispctl = static_cast<std::uint16_t>(c.mode | (dispctl::bg0_enabled << k));
        ppu.draw_line(0);
        // Compares against black rather than green, because mode 3 shows the VRAM value 0x0101
        // directly as a colour instead of looking up palette entry 1.
        const bool green = pixel(ppu, 0, 0) != rgba_pixel(0x0000);
        EXPECT_EQ(green, c.drawn[k]) << "mode " << c.mode << " BG" << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeLayers,
                         ::testing::Values(ModeCase{"Mode0", 0, {true, true, true, true}},
                                           ModeCase{"Mode1", 1, {true, true, true, false}},
                                           ModeCase{"Mode2", 2, {false, false, true, true}},
                                           ModeCase{"Mode3", 3, {false, false, true, false}},
                                           ModeCase{"Mode4", 4, {false, false, true, false}},
                                           ModeCase{"Mode5", 5, {false, false, true, false}},
                                           ModeCase{"Mode6", 6, {false, false, false, false}},
                                           ModeCase{"Mode7", 7, {false, false, false, false}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(RendererTest, Mode7ShowsObjectsOverTheBackdrop) {
    scene.colour(0, 0x0011);
    scene.colour(257, 0x7FFF);
    scene.fill_4bpp(object_tile_base, 1);
    scene.object(0, 0, 8, 0);
    // 0x0F00 enables all four backgrounds, so the backdrop at column 0 shows that mode 7 draws
    // none of them.
    ppu.dispctl = 7 | dispctl::enable_obj | 0x0F00;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 8, 0), rgba_pixel(0x7FFF));
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x0011));
}

TEST_F(RendererTest, EqualPrioritiesPutTheLowerLayerAndThenObjectsInFront) {
    scene.colour(1, 0x0001);
    scene.colour(2, 0x0002);
    scene.colour(257, 0x0003);
    scene.fill_4bpp(32, 1);
    scene.fill_4bpp(64, 2);
    text_layer(1, 28, 1, 2);
    text_layer(2, 30, 2, 2);
    ppu.dispctl = dispctl::bg1_enabled | dispctl::bg2_enabled | dispctl::enable_obj;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 50, 0), rgba_pixel(0x0001)) << "BG1 before BG2 at equal priority";
    scene.fill_4bpp(object_tile_base, 1);
    // The object covers columns 48-55, so column 50 now has BG1, BG2 and the object, all at
    // priority 2.
    scene.object(0, 0, 48, 0x0800);  // priority 2
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 50, 0), rgba_pixel(0x0003));
    scene.object(0, 0, 48, 0x0C00);  // priority 3: behind both
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 50, 0), rgba_pixel(0x0001));
    // Replaces just the two priority bits; the screen block number in the upper byte must stay.
    ppu.bgcnt[2] = (ppu.bgcnt[2] & ~3) | 1;  // BG2 now in front of BG1
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 50, 0), rgba_pixel(0x0002));
}

TEST_F(RendererTest, WindowZeroWithWrappingEdges) {
    scene.colour(0, 0x0000);
    scene.colour(1, 0x7FFF);
    scene.fill_4bpp(32, 1);
    text_layer(0, 28, 1, 0);
    ppu.dispctl = dispctl::bg0_enabled | dispctl::enable_window0;
    // The high byte is the left edge and the low byte the right edge, which is exclusive. Left 200
    // is greater than right 40, so the window covers columns 200-239 and 0-39.
    ppu.winh[0] = (200 << 8) | 40;
    ppu.winv[0] = (0 << 8) | 160;
    ppu.winin = 0x0001;
    ppu.winout = 0x0000;
    ppu.draw_line(5);
    for (unsigned x = 0; x < 240; ++x) {
        const bool inside = x >= 200 || x < 40;
        EXPECT_EQ(pixel(ppu, x, 5), rgba_pixel(inside ? 0x7FFF : 0x0000)) << x;
    }
    ppu.winv[0] = (100 << 8) | 100;  // equal edges: empty
    ppu.draw_line(5);
    EXPECT_EQ(pixel(ppu, 0, 5), rgba_pixel(0x0000));
}

TEST_F(RendererTest, WindowPrecedenceWin0ThenWin1ThenObjectWindowThenOutside) {
    scene.colour(1, 0x0001);
    scene.colour(2, 0x0002);
    scene.colour(3, 0x0003);
    scene.colour(4, 0x0004);
    scene.fill_4bpp(32, 1);
    scene.fill_4bpp(64, 2);
    scene.fill_4bpp(96, 3);
    scene.fill_4bpp(128, 4);
    // BG k gets colour k + 1. The window registers below admit one background per region, so the
    // colour of a pixel names the region that won.
    for (unsigned k = 0; k < 4; ++k) text_layer(k, 24 + 2 * k, k + 1, k);
    scene.fill_4bpp(object_tile_base, 1);
    scene.object(0, 0x0800, 0, 0);   // OBJ window over columns 0-7
    scene.object(1, 0x0800, 60, 0);  // and 60-67
    ppu.dispctl = 0x0F00 | dispctl::enable_obj | dispctl::any_window;
    // Window 0 covers columns 0-19 and window 1 columns 10-29. Column 5 is thus in window 0 and
    // the OBJ window, column 25 in window 1 alone.
    ppu.winh = {(0 << 8) | 20, (10 << 8) | 30};
    ppu.winv = {(0 << 8) | 160, (0 << 8) | 160};
    // The low byte of winin belongs to window 0 (BG0) and the high byte to window 1 (BG1). In
    // winout the low byte is the outside (BG3) and the high byte the OBJ window (BG2).
    ppu.winin = 0x0001 | (0x0002 << 8);
    ppu.winout = 0x0008 | (0x0004 << 8);
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 5, 0), rgba_pixel(0x0001)) << "window 0 wins over the OBJ window";
    EXPECT_EQ(pixel(ppu, 25, 0), rgba_pixel(0x0002));
    EXPECT_EQ(pixel(ppu, 62, 0), rgba_pixel(0x0003));
    EXPECT_EQ(pixel(ppu, 100, 0), rgba_pixel(0x0004));
}

TEST_F(RendererTest, BlendAlphaClampsCoefficientsTo16) {
    scene.colour(1, 0x7FFF);
    scene.fill_4bpp(32, 1);
    text_layer(0, 28, 1, 0);
    text_layer(1, 30, 1, 1);
    ppu.dispctl = dispctl::bg0_enabled | dispctl::bg1_enabled;
    // BG0 is the first target, BG1 the second, and effect 1 is alpha blending. Both layers use
    // tile 1, so they always have the same colour.
    ppu.bldcnt = 0x0001 | (1 << 6) | 0x0200;
    // White over white at 16/16 + 16/16 sums to 62 per component, which is limited to 31 and stays
    // white.
    ppu.bldalpha = 0x1F1F;  // 31 and 31 count as 16
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x7FFF));
    scene.colour(1, 0x0010);  // red 16 over red 16 at 8/16 + 4/16: 12
    ppu.bldalpha = 0x0408;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(12));
}

struct EffectCase {
    const char* name;
    std::uint16_t bldcnt;
    std::uint16_t bldy;
    bool effects_in_window;
    std::uint16_t expected;
};

class ColourEffects : public ::testing::TestWithParam<EffectCase> {};

// BG0 red 10 alone over the backdrop (blue 20).
TEST_P(ColourEffects, FollowBldcnt) {
    const EffectCase& c = GetParam();
    GbaPpu ppu;
    Scene scene{ppu};
    scene.hide_all_objects();
    scene.colour(0, 20 << 10);
    scene.colour(1, 10);
    scene.fill_4bpp(32, 1);
    ppu.bgcnt[0] = 28 << 8;
    for (unsigned i = 0; i < 1024; ++i) put16(ppu.vram, 28 * 0x800 + i * 2, 1);
    ppu.dispctl = dispctl::bg0_enabled | dispctl::enable_window0;
    // Left 0 and right 240, with top 0 and bottom 160 below, make window 0 cover the whole screen,
    // so winin alone decides whether effects apply.
    ppu.winh[0] = 0x00F0;
    ppu.winv[0] = 0x00A0;
    // Bit 5 allows colour effects; the lower five bits keep all layers visible in both cases.
    ppu.winin = c.effects_in_window ? 0x3F : 0x1F;
    ppu.bldcnt = c.bldcnt;
    ppu.bldalpha = 0x0808;
    ppu.bldy = c.bldy;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(c.expected));
}

// Brighten moves each component towards 31 by bldy/16: red 10 + 21 * 8 / 16 = 20, green and blue
// 31 * 8 / 16 = 15, rounded down. Alpha uses 8/16 of each target: red 10 becomes 5 and blue 20
// becomes 10. A bldy of 31 counts as 16, which gives full white.
INSTANTIATE_TEST_SUITE_P(Cases, ColourEffects,
                         ::testing::Values(EffectCase{"Brighten", 0x0081, 8, true, 20 | (15 << 5) | (15 << 10)},
                                           EffectCase{"BrightenClampedEvy", 0x0081, 31, true, 0x7FFF},
                                           EffectCase{"Darken", 0x00C1, 4, true, 10 - (10 * 4) / 16},
                                           EffectCase{"NotFirstTarget", 0x0082, 8, true, 10},
                                           EffectCase{"EffectsOffInWindow", 0x0081, 8, false, 10},
                                           EffectCase{"NoEffect", 0x0001, 8, true, 10},
                                           EffectCase{"AlphaWithBackdropSecond", 0x2041, 0, true, 5 | (10 << 10)},
                                           EffectCase{"AlphaWithoutSecondTarget", 0x0041, 0, true, 10}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(RendererTest, BackdropAloneHasNothingToBlendWith) {
    scene.colour(0, 20 << 10);
    // Nothing lies beneath the backdrop, so alpha has no second colour. Had it blended with itself
    // at 16/16 + 16/16, blue 20 would have risen to 31.
    ppu.bldcnt = 0x0020 | 0x0040 | 0x2000;  // backdrop first and second target, alpha
    ppu.bldalpha = 0x1010;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(20 << 10));
    ppu.bldcnt = 0x0020 | 0x00C0;  // darken applies to the backdrop
    // Darkening needs no second target: 20 - 20 * 8 / 16 = 10.
    ppu.bldy = 8;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(10 << 10));
}

TEST_F(RendererTest, SemiTransparentObjectBlendsEvenWithEffectsOff) {
    scene.colour(1, 16);
    scene.colour(257, 16 << 5);
    scene.fill_4bpp(32, 1);
    scene.fill_4bpp(object_tile_base, 1);
    text_layer(0, 28, 1, 0);
    // Mode 1 in attr0 makes the object semi-transparent. That alone makes it a first target, past
    // both the window's effect bit and the effect chosen in bldcnt.
    scene.object(0, 0x0400, 0, 0);
    ppu.dispctl = dispctl::bg0_enabled | dispctl::enable_obj | dispctl::enable_window0;
    ppu.winh[0] = 0x00F0;
    ppu.winv[0] = 0x00A0;
    ppu.winin = 0x1F;     // colour effects off everywhere
    ppu.bldcnt = 0x0100;  // BG0 second target, effect none, no first targets
    ppu.bldalpha = 0x0808;
    ppu.draw_line(0);
    // Half of the object's green 16 and half of BG0's red 16 give 8 each. Column 8 is just past
    // the object and keeps the plain red.
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(8 | (8 << 5)));
    EXPECT_EQ(pixel(ppu, 8, 0), rgba_pixel(16));
    ppu.bldcnt = 0x0000;  // BG0 not a second target: the object is drawn plainly
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(16 << 5));
}

TEST_F(RendererTest, AffineWithoutWrapIsTransparentUntilTheCoordinateReachesZero) {
    scene.colour(0, 0x0000);
    scene.colour(5, 0x7FFF);
    scene.fill_8bpp(64, 5);                                               // tile 1 of tileset 0
    for (unsigned i = 0; i < 16 * 16; ++i) ppu.vram[0x800 * 16 + i] = 1;  // 128x128 map, all tile 1
    ppu.bgcnt[2] = 16 << 8;
    ppu.dispctl = 1 | dispctl::bg2_enabled;
    // Reference points are in 1/256 pixel. Column 10 falls at x = -0.5, which must round down to
    // -1 and not to 0, so the first visible column is 11 at x = 0.5. Column 138 is at 127.5, the
    // last on the 128-pixel map.
    ppu.bg_ref_current[0] = -10 * 256 - 128;  // x = -10.5
    ppu.bg_ref_current[1] = 0;
    ppu.draw_line(0);
    for (unsigned x = 0; x < 11; ++x) EXPECT_EQ(pixel(ppu, x, 0), rgba_pixel(0)) << x;
    EXPECT_EQ(pixel(ppu, 11, 0), rgba_pixel(0x7FFF));
    EXPECT_EQ(pixel(ppu, 138, 0), rgba_pixel(0x7FFF));
    EXPECT_EQ(pixel(ppu, 139, 0), rgba_pixel(0)) << "x = 128.5 is past the map";
    // With wrapping, column 0 at -10.5 reads map position 117.5 and column 139 reads 0.5.
    ppu.bgcnt[2] |= bgcnt::wraparound;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x7FFF));
    EXPECT_EQ(pixel(ppu, 139, 0), rgba_pixel(0x7FFF));
}

TEST_F(RendererTest, BackgroundMosaicRepeatsTheBlockCorner) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(i, static_cast<std::uint16_t>(i));
    // Tile 1: pixel (x, y) has index y * 2 + x / 4 + 1, so rows and column halves differ.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) scene.pixel_4bpp(32, x, y, y * 2 + x / 4 + 1);
    text_layer(0, 28, 1, 0);
    ppu.bgcnt[0] |= bgcnt::mosaic;
    // The fields hold the block size minus one, so 3 means 4 pixels.
    ppu.mosaic = 0x0033;  // 4x4
    ppu.dispctl = dispctl::bg0_enabled;
    for (unsigned line = 4; line < 8; ++line) {
        ppu.draw_line(line);
        for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(pixel(ppu, x, line), rgba_pixel(4 * 2 + 0 + 1)) << line << "," << x;
        for (unsigned x = 4; x < 8; ++x) EXPECT_EQ(pixel(ppu, x, line), rgba_pixel(4 * 2 + 1 + 1)) << line << "," << x;
    }
}

TEST_F(RendererTest, TextScreenBlocksOfTheLargeMap) {
    for (unsigned b = 0; b < 4; ++b) {
        scene.colour(b + 1, static_cast<std::uint16_t>(b + 1));
        scene.fill_4bpp(32 * (b + 1), b + 1);
        for (unsigned i = 0; i < 1024; ++i)
            put16(ppu.vram, (24 + b) * 0x800 + i * 2, static_cast<std::uint16_t>(b + 1));
    }
    ppu.bgcnt[0] = (24 << 8) | (3 << 14);  // 512x512: blocks 0 1 / 2 3
    ppu.dispctl = dispctl::bg0_enabled;
    struct Probe {
        std::uint16_t hofs, vofs;
        unsigned expected;
    };
    // The probes read screen pixel (1, 1), so scrolling by 511 lands on position 512, which wraps
    // to 0 and therefore to the first block.
    for (const Probe p : {Probe{0, 0, 1}, Probe{256, 0, 2}, Probe{0, 256, 3}, Probe{256, 256, 4}, Probe{511, 511, 1}}) {
        ppu.hofs[0] = p.hofs;
        ppu.vofs[0] = p.vofs;
        ppu.draw_line(1);
        EXPECT_EQ(pixel(ppu, 1, 1), rgba_pixel(static_cast<std::uint16_t>(p.expected))) << p.hofs << "," << p.vofs;
    }
    // This map is 256 pixels wide, so the horizontal offset of 256 wraps to 0 and the vertical one
    // alone selects the second block, colour 2.
    ppu.bgcnt[0] = (24 << 8) | (2 << 14);  // 256x512: blocks 0 / 1
    ppu.hofs[0] = 256;
    ppu.vofs[0] = 256;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(2));
}

TEST_F(RendererTest, TextFlipsAnd256Colours) {
    for (unsigned i = 1; i < 256; ++i) scene.colour(i, static_cast<std::uint16_t>(i));
    scene.pixel_8bpp(64, 0, 0, 200);  // tile 1 of 64 bytes: top-left pixel
    ppu.bgcnt[0] = (28 << 8) | bgcnt::color_depth;
    put16(ppu.vram, 28 * 0x800, 1 | 0x0400);      // column 0: horizontal flip
    put16(ppu.vram, 28 * 0x800 + 2, 1 | 0x0800);  // column 1: vertical flip
    ppu.dispctl = dispctl::bg0_enabled;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 7, 0), rgba_pixel(200));
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0));
    EXPECT_EQ(pixel(ppu, 8, 0), rgba_pixel(0));
    ppu.draw_line(7);
    EXPECT_EQ(pixel(ppu, 8, 7), rgba_pixel(200));
}

TEST_F(RendererTest, PaletteBankSelectsSixteenColours) {
    scene.colour(3 * 16 + 2, 0x1234);
    scene.fill_4bpp(32, 2);
    // Bits 12-15 of the map entry are the palette bank: index 2 in bank 3 is palette entry 3 * 16
    // + 2 = 50.
    text_layer(0, 28, 1 | (3 << 12), 0);
    ppu.dispctl = dispctl::bg0_enabled;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x1234));
}

TEST_F(RendererTest, Text256ColourTilesPastTheEndOfVramShowNothing) {
    scene.colour(0, 0x0000);
    scene.colour(1, 0x7FFF);
    for (std::uint32_t o = 0xC000; o < vram_size; ++o) ppu.vram[o] = 1;
    // Tileset 3 starts at 0xC000, so tile 767 begins at 0xC000 + 767 * 64 = 0x17FC0 and ends with
    // the last byte of VRAM, while tile 768 would start right behind it.
    ppu.bgcnt[0] = (3 << 2) | (0 << 8) | bgcnt::color_depth;
    // Map row 0: tiles 767 (last one inside), 768, 1023.
    put16(ppu.vram, 0, 767);
    put16(ppu.vram, 2, 768);
    put16(ppu.vram, 4, 1023);
    ppu.dispctl = dispctl::bg0_enabled;
    ppu.draw_line(0);
    EXPECT_EQ(pixel(ppu, 0, 0), rgba_pixel(0x7FFF));
    EXPECT_EQ(pixel(ppu, 8, 0), rgba_pixel(0));
    EXPECT_EQ(pixel(ppu, 16, 0), rgba_pixel(0));
}

TEST(ApplyMosaic, WritesOnlyTheBitmapsLinesAndColumns) {
    GbaPpu ppu;
    // Each halfword holds its own index, so an output colour tells which VRAM offset was read.
    for (std::uint32_t o = 0; o < vram_size; o += 2) put16(ppu.vram, o, static_cast<std::uint16_t>(o / 2));
    const BitmapLayout layout = *bitmap_layout(5 | dispctl::frame_select);
    EXPECT_EQ(layout.base, 0xA000u);
    BackgroundLine out;
    // 0xEEEE marks columns that apply_mosaic leaves alone.
    out.fill(LayerPixel{false, 0xEEEE});
    GbaPpu::apply_mosaic(layout, 1, 1, ppu.memory(), 128, out);
    EXPECT_FALSE(out[0].opaque) << "line 128 is below a mode-5 bitmap";
    GbaPpu::apply_mosaic(layout, 3, 2, ppu.memory(), 3, out);
    const std::uint16_t row2 = static_cast<std::uint16_t>((0xA000 + 2 * 160 * 2) / 2);
    EXPECT_EQ(out[0].colour, row2);
    EXPECT_EQ(out[2].colour, row2);
    EXPECT_EQ(out[3].colour, row2 + 3);
    EXPECT_TRUE(out[159].opaque);
    EXPECT_EQ(out[159].colour, row2 + 159);
    EXPECT_EQ(out[160].colour, 0xEEEE);
    EXPECT_FALSE(out[160].opaque);
}

TEST(ApplyMosaic, OddLayoutsNeverReadPastVram) {
    GbaPpu ppu;
    for (auto& b : ppu.vram) b = 1;
    // From 0x17F00 to the end of VRAM there are 256 bytes, enough for 128 pixels of 2 bytes, so
    // column 127 is the last that can be read.
    const BitmapLayout layout{.width = 240, .height = 1000, .bytes_per_pixel = 2, .base = 0x17F00};
    BackgroundLine out;
    out.fill(LayerPixel{false, 0});
    GbaPpu::apply_mosaic(layout, 1, 1, ppu.memory(), 0, out);
    EXPECT_TRUE(out[127].opaque);
    EXPECT_FALSE(out[128].opaque);
    // Row 999 would start 999 * 480 bytes after the base, so the whole row lies beyond VRAM.
    GbaPpu::apply_mosaic(layout, 1, 1, ppu.memory(), 999, out);
}

TEST(ApplyMosaic, Mode4IndexZeroIsTransparent) {
    GbaPpu ppu;
    put16(ppu.palette, 2 * 7, 0x4321);
    // Mode 4 has one byte per pixel and 240 per row, so this is pixel (1, 5) of the second frame.
    // Column 0 keeps index 0, which is transparent here, unlike the zero pixel of mode 3.
    ppu.vram[0xA000 + 240 * 5 + 1] = 7;
    BackgroundLine out;
    out.fill(LayerPixel{false, 0});
    GbaPpu::apply_mosaic(*bitmap_layout(4 | dispctl::frame_select), 1, 1, ppu.memory(), 5, out);
    EXPECT_FALSE(out[0].opaque);
    EXPECT_TRUE(out[1].opaque);
    EXPECT_EQ(out[1].colour, 0x4321);
}

}  // namespace
}  // namespace zelvo::gba::ppu
