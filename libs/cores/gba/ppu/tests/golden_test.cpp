// Whole frames rendered from registers and video memory that each test fills directly, driven
// through the video events of one frame. Each expected frame is built from the scene's own
// description, compared byte for byte, and the rendered frame is kept as a PNG in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ppu_fixture.hpp"
#include "video_scene.hpp"
#include "zelvo/common/png.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/renderer.hpp"

namespace zelvo::gba::ppu {
namespace {

using testing::Machine;
using testing::put16;
using testing::Scene;

using Expected = std::function<std::uint16_t(unsigned x, unsigned y)>;

// The span borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile.
std::span<const std::uint8_t> as_bytes(const std::vector<std::uint32_t>& pixels) {
    return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4};
}

// Writes the rendered PNG before comparing, so the picture exists even when the test fails. The
// expected picture is added only on a mismatch.
void check_frame(const std::string& name, const GbaPpu& ppu, const Expected& expected) {
    const std::filesystem::path folder = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "gba_ppu_golden";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(png::write_rgba(folder / (name + ".png"), ppu.frame_bytes(), screen_width, screen_height));

    std::vector<std::uint32_t> want(frame_pixels);
    for (unsigned y = 0; y < screen_height; ++y)
        for (unsigned x = 0; x < screen_width; ++x) want[y * screen_width + x] = rgba_pixel(expected(x, y));
    const auto got_bytes = ppu.frame_bytes();
    const auto want_bytes = as_bytes(want);
    std::size_t mismatches = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < want_bytes.size(); ++i) {
        // The counter is bumped only for differing bytes, so `first` is set once. Four bytes make
        // a pixel: byte 964 is pixel 241, reported as (1, 1).
        if (got_bytes[i] != want_bytes[i] && mismatches++ == 0) first = i / 4;
    }
    if (mismatches != 0) {
        png::write_rgba(folder / (name + ".expected.png"), want_bytes, screen_width, screen_height);
        ADD_FAILURE() << name << ": " << mismatches << " bytes differ, first at pixel (" << first % screen_width << ", "
                      << first / screen_width << ")";
    }
}

// Fills screen block `block` (32x32 entries) with one map entry.
void fill_map(GbaPpu& ppu, unsigned block, std::uint16_t entry) {
    // 1024 two-byte entries fill exactly 0x800 bytes, so block 28 starts at 0xE000 and the fill
    // stops where block 29 begins.
    for (unsigned i = 0; i < 1024; ++i) put16(ppu.vram, block * 0x800 + i * 2, entry);
}

TEST(GoldenFrame, Mode0TwoTextLayersAtEqualPriorityAndASprite) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    Scene scene{ppu};
    scene.hide_all_objects();
    scene.colour(0, 0x0000);
    scene.colour(1, 0x021F);        // orange
    scene.colour(16 + 1, 0x5000);   // dark blue
    scene.colour(16 + 2, 0x7E80);   // light blue
    scene.colour(256 + 1, 0x03FF);  // yellow
    // BG0, tile 1: diagonal stripes with transparent gaps.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) scene.pixel_4bpp(32, x, y, ((x + y) / 2) % 2 == 1 ? 1 : 0);
    // BG1, tile 2: two bands in palette bank 1.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) scene.pixel_4bpp(64, x, y, y < 4 ? 1 : 2);
    fill_map(ppu, 28, 1);
    // The low bits select tile 2 and bits 12-15 select palette bank 1, so pixel values 1 and 2
    // read colours 17 and 18.
    fill_map(ppu, 30, 2 | (1 << 12));
    // Bits 0-1 hold the priority and bits 8-12 the screen block. Both layers get priority 1, which
    // leaves the layer number to decide: BG0 covers BG1.
    ppu.bgcnt[0] = 1 | (28 << 8);
    ppu.bgcnt[1] = 1 | (30 << 8);
    ppu.hofs[0] = 4;
    ppu.vofs[1] = 5;
    // A 16x16 disc, priority 1 like both layers, 1D mapping.
    auto in_disc = [](int x, int y) { return (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) < 196; };
    // With 1D mapping the four 8x8 tiles follow each other in memory. Pixel (9, 10) falls in tile
    // 1 + 1 * 2 = 3, at (1, 2) inside it. Pixels outside the disc stay 0 and are transparent.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            if (in_disc(static_cast<int>(x), static_cast<int>(y)))
                scene.pixel_4bpp(object_tile_base + ((x / 8) + (y / 8) * 2) * 32, x % 8, y % 8, 1);
    // 0x4000 selects the 16x16 size at X 100, and 0x0400 is priority 1. An object wins over a
    // background of equal priority.
    scene.object(0, 60, 0x4000 | 100, 0x0400);
    ppu.dispctl = dispctl::bg0_enabled | dispctl::bg1_enabled | dispctl::enable_obj | dispctl::sprite_mapping;
    m.run_frame();

    // Tests run from the front layer to the back: disc, BG0 stripe, BG1 band. At (0, 0) the scroll
    // gives fx = 4, and 4 / 2 is even, so BG0 is transparent; BG1 row 5 then gives light blue.
    check_frame("mode0_layers_sprite", ppu, [&](unsigned x, unsigned y) -> std::uint16_t {
        if (x >= 100 && x < 116 && y >= 60 && y < 76 && in_disc(static_cast<int>(x - 100), static_cast<int>(y - 60)))
            return 0x03FF;
        const unsigned fx = (x + 4) % 8;
        const unsigned fy = y % 8;
        if (((fx + fy) / 2) % 2 == 1) return 0x021F;
        return (y + 5) % 8 < 4 ? 0x5000 : 0x7E80;
    });
}

void affine_scene(Machine& m, bool wrap) {
    GbaPpu& ppu = m.ppu;
    Scene scene{ppu};
    scene.hide_all_objects();
    scene.colour(0, 0x2108);  // grey backdrop
    scene.colour(10, 0x001F);
    scene.colour(20, 0x03E0);
    scene.colour(30, 0x7C00);
    scene.colour(31, 0x7FFF);
    for (unsigned t = 1; t <= 3; ++t) {
        // Affine tiles take 64 bytes, one per pixel. Tiles 1 to 3 start after the unused tile 0 of
        // the character block at 0x4000 and use colours 10, 20 and 30.
        scene.fill_8bpp(0x4000 + t * 64, t * 10);
        scene.pixel_8bpp(0x4000 + t * 64, 0, 0, 31);  // a white corner per tile
    }
    // An affine map has one byte per tile, here 16 by 16 tiles, which makes the layer 128 pixels
    // square.
    for (unsigned my = 0; my < 16; ++my)
        for (unsigned mx = 0; mx < 16; ++mx)
            ppu.vram[0x800 * 20 + my * 16 + mx] = static_cast<std::uint8_t>((mx + my) % 3 + 1);
    ppu.bgcnt[2] = static_cast<std::uint16_t>((1 << 2) | (20 << 8) | (wrap ? bgcnt::wraparound : 0));
    // In 8.8 fixed point, each pixel to the right moves 0.75 texels in X, and each line down moves
    // 0.125 in X and 0.75 in Y, giving a magnified and slanted picture.
    ppu.bg2_params = {0x00C0, 0x0020, 0x0000, 0x00C0};
    // The start is 20 texels left of the map, -5120 in 8.8, stored in 28 bits as 0x0FFFEC00. It
    // has to be set before the frame runs, since drawing starts from the running value.
    ppu.write_bg_ref(0, static_cast<std::uint32_t>(-20 * 256) & 0x0FFFFFFF, 0x0FFFFFFF);
    ppu.write_bg_ref(1, static_cast<std::uint32_t>(-12 * 256) & 0x0FFFFFFF, 0x0FFFFFFF);
    ppu.dispctl = 1 | dispctl::bg2_enabled;
    m.run_frame();
}

// Recomputes the texel directly from the pixel position instead of stepping line by line. At (27,
// 16), cx is 576 and cy is 0, so the texel is (2, 0) in tile 1, which is 0x001F.
std::uint16_t affine_expected(unsigned x, unsigned y, bool wrap) {
    const std::int32_t cx = -20 * 256 + static_cast<std::int32_t>(y) * 0x20 + static_cast<std::int32_t>(x) * 0xC0;
    const std::int32_t cy = -12 * 256 + static_cast<std::int32_t>(y) * 0xC0;
    // The shift rounds down, so -1 / 256 of a texel lands on -1, outside the map. Division would
    // give 0 and draw an extra edge.
    std::int32_t ix = cx >> 8;
    std::int32_t iy = cy >> 8;
    if (wrap) {
        // Masking with 127 wraps negative values too: the top left pixel's texel (-20, -12)
        // becomes (108, 116).
        ix &= 127;
        iy &= 127;
    } else if (ix < 0 || iy < 0 || ix >= 128 || iy >= 128) {
        return 0x2108;
    }
    if (ix % 8 == 0 && iy % 8 == 0) return 0x7FFF;
    const unsigned t = static_cast<unsigned>((ix / 8 + iy / 8) % 3 + 1);
    return t == 1 ? 0x001F : t == 2 ? 0x03E0 : 0x7C00;
}

TEST(GoldenFrame, Mode1AffineWithoutWrap) {
    Machine m;
    affine_scene(m, false);
    check_frame("mode1_affine_clip", m.ppu, [](unsigned x, unsigned y) { return affine_expected(x, y, false); });
}

TEST(GoldenFrame, Mode1AffineWithWrap) {
    Machine m;
    affine_scene(m, true);
    check_frame("mode1_affine_wrap", m.ppu, [](unsigned x, unsigned y) { return affine_expected(x, y, true); });
}

std::uint16_t mode3_colour(unsigned x, unsigned y) {
    // Red and green span 0 to 31 across the full width and height, while blue repeats every 32
    // pixels along x + y. Pixel (239, 159) gives 31, 31 and 14, or 0x3BFF.
    return static_cast<std::uint16_t>((x * 31 / 239) | ((y * 31 / 159) << 5) | (((x + y) % 32) << 10));
}

TEST(GoldenFrame, Mode3DirectColour) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    put16(ppu.palette, 0, 0x7FFF);  // never shows: every bitmap pixel is opaque, black included
    for (unsigned y = 0; y < 160; ++y)
        for (unsigned x = 0; x < 240; ++x) put16(ppu.vram, (y * 240 + x) * 2, mode3_colour(x, y));
    ppu.dispctl = 3 | dispctl::bg2_enabled;
    m.run_frame();
    check_frame("mode3", ppu, mode3_colour);
}

// Multiplying before halving gives even indices a pure grey: 20 becomes level 10, 0x294A. An odd
// index carries the half step into the lower channel, so 15 gives 0x1EF7.
std::uint16_t mode4_palette(unsigned i) { return static_cast<std::uint16_t>(i * 0x0421 / 2); }

TEST(GoldenFrame, Mode4PageFlip) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    for (unsigned i = 0; i < 64; ++i) put16(ppu.palette, i * 2, mode4_palette(i));
    put16(ppu.palette, 0, 0x001F);  // red backdrop behind index 0
    for (unsigned y = 0; y < 160; ++y) {
        for (unsigned x = 0; x < 240; ++x) {
            ppu.vram[y * 240 + x] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) != 0 ? 60 : 20);
            // The second page starts at 0xA000 and holds 20-pixel stripes of indices 0, 15, 30 and
            // 45, so it also covers the transparent index.
            ppu.vram[0xA000 + y * 240 + x] = static_cast<std::uint8_t>((x / 20) % 4 * 15);
        }
    }
    ppu.dispctl = 4 | dispctl::bg2_enabled;
    m.run_frame();
    check_frame("mode4_page0", ppu,
                [](unsigned x, unsigned y) { return mode4_palette(((x / 16 + y / 16) % 2) != 0 ? 60 : 20); });
    // Memory stays as it was; only the page bit changes, so any difference from the first picture
    // comes from page selection.
    ppu.dispctl |= dispctl::frame_select;
    m.run_frame();
    check_frame("mode4_page1", ppu, [](unsigned x, unsigned) -> std::uint16_t {
        const unsigned i = (x / 20) % 4 * 15;
        return i == 0 ? 0x001F : mode4_palette(i);
    });
}

TEST(GoldenFrame, Mode5SmallBitmapWithBorders) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    put16(ppu.palette, 0, 0x4210);
    auto colour = [](unsigned x, unsigned y, unsigned page) {
        return static_cast<std::uint16_t>(((x / 5) & 0x1F) | (((y / 4) & 0x1F) << 5) | ((page * 31) << 10));
    };
    // A page of 160 * 128 two-byte pixels is exactly 0xA000 bytes, so the two pages touch without
    // overlapping. Blue is 0 on page 0 and 31 on page 1, which exposes a wrong page choice.
    for (unsigned page = 0; page < 2; ++page)
        for (unsigned y = 0; y < 128; ++y)
            for (unsigned x = 0; x < 160; ++x) put16(ppu.vram, page * 0xA000 + (y * 160 + x) * 2, colour(x, y, page));
    ppu.dispctl = 5 | dispctl::bg2_enabled | dispctl::frame_select;
    m.run_frame();
    check_frame("mode5_borders", ppu,
                [&](unsigned x, unsigned y) -> std::uint16_t { return x < 160 && y < 128 ? colour(x, y, 1) : 0x4210; });
}

TEST(GoldenFrame, Window0WithWrappingEdge) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    Scene scene{ppu};
    scene.hide_all_objects();
    scene.colour(1, 0x001F);
    scene.colour(2, 0x7C00);
    scene.fill_4bpp(32, 1);
    scene.fill_4bpp(64, 2);
    fill_map(ppu, 28, 1);
    fill_map(ppu, 30, 2);
    ppu.bgcnt[0] = 0 | (28 << 8);
    ppu.bgcnt[1] = 1 | (30 << 8);
    // The left edge, 200, is greater than the right edge, 40, so the window covers columns 200-239
    // and 0-39. The right and bottom edges are exclusive.
    ppu.winh[0] = (200 << 8) | 40;
    ppu.winv[0] = (30 << 8) | 130;
    // Inside, both layers are allowed and BG0 wins by priority. Outside, only BG1 is allowed, so
    // the window border shows as a change from red to blue.
    ppu.winin = 0x0003;
    ppu.winout = 0x0002;
    ppu.dispctl = dispctl::bg0_enabled | dispctl::bg1_enabled | dispctl::enable_window0;
    m.run_frame();
    check_frame("win0_wrap", ppu, [](unsigned x, unsigned y) -> std::uint16_t {
        const bool inside = (x >= 200 || x < 40) && y >= 30 && y < 130;
        return inside ? 0x001F : 0x7C00;
    });
    ASSERT_EQ(ppu.window_trace_prev.size(), 160u);
    EXPECT_EQ(ppu.window_trace_prev[100]->winh[0], (200 << 8) | 40);
}

TEST(GoldenFrame, AlphaBlendOfWhiteOverWhiteAtFullCoefficients) {
    Machine m;
    GbaPpu& ppu = m.ppu;
    Scene scene{ppu};
    scene.hide_all_objects();
    scene.colour(0, 0x0000);
    scene.colour(1, 0x7FFF);
    scene.fill_4bpp(32, 1);
    fill_map(ppu, 28, 1);
    fill_map(ppu, 30, 1);
    ppu.bgcnt[0] = 0 | (28 << 8);
    ppu.bgcnt[1] = 1 | (30 << 8);
    ppu.hofs[0] = 0;
    // BG0 is the first blend target, BG1 the second, and bit 6 selects alpha blending.
    ppu.bldcnt = 0x0001 | (1 << 6) | 0x0200;
    // Both coefficients are 16 sixteenths, so each channel sums to 31 + 31 = 62 and must be
    // clamped to 31. Without the clamp the excess would spill into the neighbouring channel.
    ppu.bldalpha = 0x1010;
    ppu.dispctl = dispctl::bg0_enabled | dispctl::bg1_enabled;
    m.run_frame();
    check_frame("alpha_white_over_white", ppu, [](unsigned, unsigned) -> std::uint16_t { return 0x7FFF; });
}

}  // namespace
}  // namespace zelvo::gba::ppu
