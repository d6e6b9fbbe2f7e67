// SuperFX bitmap layouts in the whole machine: our screens program plots colour x + 3y into every
// pixel of a 128-, 160- and 192-line screen and of the OBJ layout (chosen by SCMR's height bits or
// by POR bit 4) at 2, 4 and 8 bits per pixel, with colour 0 plotted or transparent and with
// dither. The expected Game Pak RAM bytes come from the
// hardware's published layout: characters numbered down each column (16, 20 or 24 per column),
// or the OBJ layout's four 128 x 128 quarters of 16 x 16 characters; each character row's plane
// pairs at +0, +16, +32, +48; the screen base at SCBR x 1 KiB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {
namespace {

struct Screen {
    const char* name;
    std::uint8_t scmr;
    std::uint8_t por;
    std::uint8_t scbr;
    unsigned depth;
    unsigned rows;  // characters per column; 0 for the OBJ layout
    unsigned height;
};

constexpr std::uint8_t ram_fill = 0x5A;

// The colour PLOT stores at (x, y) for COLR = x + 3y, or -1 when the pixel is transparent: dither
// (POR bit 1, 2 and 4 bits per pixel) picks COLR's high nibble where x XOR y is odd, and
// transparency (unless POR bit 0) tests the dithered colour's low 2, 4 or 8 bits, so a dithered
// colour may plot half of its pixels.
int plotted_colour(const Screen& s, unsigned x, unsigned y) {
    unsigned c = (x + 3 * y) & 0xFF;
    if ((s.por & 0x02) && s.depth != 8) c = ((x ^ y) & 1) ? c >> 4 : c & 0x0F;
    c &= (1u << s.depth) - 1;
    if ((s.por & 0x01) == 0 && c == 0) return -1;
    return static_cast<int>(c);
}

unsigned character_of(const Screen& s, unsigned x, unsigned y) {
    if (s.rows == 0) return (y / 128) * 512 + (x / 128) * 256 + ((y / 8) % 16) * 16 + (x / 8) % 16;
    return (x / 8) * s.rows + y / 8;
}

// Byte of plane k of pixel (x, y), from the screen base; the pixel is bit 7 - (x mod 8).
unsigned plane_byte(const Screen& s, unsigned x, unsigned y, unsigned k) {
    return character_of(s, x, y) * s.depth * 8 + (y % 8) * 2 + (k / 2) * 16 + (k % 2);
}

// The bitmap the hardware would leave over RAM filled with `ram_fill`, as bytes from the base.
std::vector<std::uint8_t> expected_bitmap(const Screen& s) {
    std::vector<std::uint8_t> bytes(256 * s.height * s.depth / 8, ram_fill);
    for (unsigned y = 0; y < s.height; ++y) {
        for (unsigned x = 0; x < 256; ++x) {
            const int c = plotted_colour(s, x, y);
            if (c < 0) continue;
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            for (unsigned k = 0; k < s.depth; ++k) {
                std::uint8_t& b = bytes[plane_byte(s, x, y, k)];
                b = static_cast<std::uint8_t>(((c >> k) & 1) ? (b | bit) : (b & ~bit));
            }
        }
    }
    return bytes;
}

unsigned colour_in(const Screen& s, const std::vector<std::uint8_t>& bitmap, unsigned x, unsigned y) {
    unsigned c = 0;
    for (unsigned k = 0; k < s.depth; ++k) c |= ((bitmap[plane_byte(s, x, y, k)] >> (7 - x % 8)) & 1u) << k;
    return c;
}

class SuperFxScreens : public testing::TestWithParam<Screen> {};

TEST_P(SuperFxScreens, PlotsTheLayoutIntoRamVramAndTheFrame) {
    const Screen& s = GetParam();
    std::ifstream in(std::string(ZELVO_SUPERFX_ROM_DIR) + "/superfx-screens.sfc", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = cartridge::SnesCartridge::load(std::move(image));
    ASSERT_TRUE(cart);
    auto core = SnesMachine::create(std::move(*cart));
    ASSERT_EQ(core->bus.cartridge.sram.size(), 0x10000u);
    std::fill(core->bus.cartridge.sram.begin(), core->bus.cartridge.sram.end(), ram_fill);

    const std::uint32_t base = s.scbr * 1024u;
    const std::vector<std::uint8_t> bitmap = expected_bitmap(s);
    const auto copied = static_cast<std::uint32_t>(std::min<std::size_t>(bitmap.size(), 0xC000));
    const std::uint8_t bgmode = s.depth == 2 ? 0 : s.depth == 4 ? 1 : 3;
    auto& w = core->bus.wram;
    w[0x10] = s.scmr;
    w[0x11] = s.por;
    w[0x12] = s.scbr;
    w[0x13] = bgmode;
    const auto word = [&w](unsigned at, unsigned v) {
        w[at] = static_cast<std::uint8_t>(v);
        w[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    word(0x14, base);
    word(0x16, copied);
    word(0x18, s.rows);
    word(0x1A, s.height);

    for (int frame = 0; frame < 60 && w[0x301] == 0; ++frame) core->run_frame();
    ASSERT_EQ(w[0x301], 1) << "the program did not finish";
    core->run_frame();
    core->run_frame();

    const auto& sram = core->bus.cartridge.sram;
    for (std::uint32_t i = 0; i < bitmap.size(); ++i) {
        ASSERT_EQ(sram[base + i], bitmap[i]) << "Game Pak RAM byte " << std::hex << base + i;
    }
    if (base + bitmap.size() < sram.size()) {
        EXPECT_EQ(sram[base + bitmap.size()], ram_fill) << "byte after the bitmap";
    }
    if (base > 0) {
        EXPECT_EQ(sram[base - 1], ram_fill) << "byte before the screen base";
    }

    const auto& vram = core->ppu->vram;
    for (std::uint32_t i = 0; i < copied / 2; ++i) {
        ASSERT_EQ(vram[i], bitmap[2 * i] | (bitmap[2 * i + 1] << 8)) << "VRAM word " << std::hex << i;
    }

    const auto& frame = core->ppu->framebuffer;
    const unsigned character_bytes = s.depth * 8;
    unsigned compared = 0;
    for (unsigned y = 0; y < std::min(s.height, 224u); ++y) {
        for (unsigned x = 0; x < 256; ++x) {
            if ((character_of(s, x, y) + 1) * character_bytes > copied) continue;  // not in VRAM
            const unsigned k = colour_in(s, bitmap, x, y);
            const std::uint32_t rgb = ppu::expand_colour(static_cast<std::uint16_t>(k | ((k & 0x7F) << 8)));
            ASSERT_EQ(frame[y * ppu::frame_width + x] & 0x00FFFFFFu, rgb) << "pixel " << x << ", " << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 256u * 100);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SuperFxScreens,
    testing::Values(
        Screen{"h128_2bpp", 0x18, 0x01, 0x08, 2, 16, 128}, Screen{"h160_2bpp", 0x1C, 0x01, 0x08, 2, 20, 160},
        Screen{"h192_2bpp", 0x38, 0x01, 0x08, 2, 24, 192}, Screen{"obj_by_height_2bpp", 0x3C, 0x01, 0x08, 2, 0, 256},
        Screen{"h128_4bpp", 0x19, 0x01, 0x10, 4, 16, 128}, Screen{"h160_4bpp", 0x1D, 0x01, 0x10, 4, 20, 160},
        Screen{"h192_4bpp", 0x39, 0x01, 0x10, 4, 24, 192}, Screen{"obj_by_por_4bpp", 0x19, 0x11, 0x10, 4, 0, 256},
        Screen{"h128_8bpp", 0x1B, 0x01, 0x20, 8, 16, 128}, Screen{"h160_8bpp", 0x1F, 0x01, 0x00, 8, 20, 160},
        Screen{"h192_8bpp", 0x3B, 0x01, 0x00, 8, 24, 192}, Screen{"obj_by_height_8bpp", 0x3F, 0x01, 0x00, 8, 0, 256},
        Screen{"h192_2bpp_transparent", 0x38, 0x00, 0x04, 2, 24, 192},
        Screen{"h160_4bpp_dither_transparent", 0x1D, 0x02, 0x00, 4, 20, 160},
        Screen{"h128_2bpp_dither_opaque", 0x18, 0x03, 0x01, 2, 16, 128},
        Screen{"h128_8bpp_transparent", 0x1B, 0x00, 0x02, 8, 16, 128}),
    [](const testing::TestParamInfo<Screen>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zelvo::snes
