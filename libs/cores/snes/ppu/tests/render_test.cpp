// Rendered rows compared pixel by pixel with hand-computed colours. Every scene is set up through
// the register file, as the S-CPU or DMA would, and each case keeps a PNG of its frame in the build
// folder (ppu-render/) for a human look.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "zelvo/common/png.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {
namespace {

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }
constexpr std::uint16_t bgr(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}
constexpr std::uint32_t ex(std::uint16_t color) { return expand_colour(color); }

class Render : public ::testing::Test {
protected:
    std::unique_ptr<SnesPpu> ppu = std::make_unique<SnesPpu>();
    AccessContext context{};

    void reg(std::uint16_t address, std::uint8_t value) { ASSERT_TRUE(ppu->write(address, value, context)); }
    void reg16(std::uint16_t address, std::uint16_t value) {
        reg(address, static_cast<std::uint8_t>(value & 0xFF));
        reg(address, static_cast<std::uint8_t>(value >> 8));
    }

    // A register pair such as VMADDL/VMADDH: low byte, then high byte at the next address.
    void reg_pair(std::uint16_t address, std::uint16_t value) {
        reg(address, static_cast<std::uint8_t>(value & 0xFF));
        reg(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
    }

    void color(unsigned index, std::uint16_t value) {
        reg(0x2121, static_cast<std::uint8_t>(index));
        reg(0x2122, static_cast<std::uint8_t>(value & 0xFF));
        reg(0x2122, static_cast<std::uint8_t>(value >> 8));
    }

    void vram_word(std::uint16_t address, std::uint16_t value) {
        reg(0x2115, 0x80);
        reg(0x2116, static_cast<std::uint8_t>(address & 0xFF));
        reg(0x2117, static_cast<std::uint8_t>(address >> 8));
        reg(0x2118, static_cast<std::uint8_t>(value & 0xFF));
        reg(0x2119, static_cast<std::uint8_t>(value >> 8));
    }

    // A character whose row r, pixel p has colour index pixels(r, p), stored planar at `word`.
    template <typename F>
    void character(std::uint16_t word, unsigned depth, F pixels) {
        for (unsigned r = 0; r < 8; ++r) {
            for (unsigned k = 0; k < depth / 2; ++k) {
                unsigned low = 0;
                unsigned high = 0;
                for (unsigned p = 0; p < 8; ++p) {
                    const unsigned index = pixels(r, p);
                    low |= ((index >> (2 * k)) & 1) << (7 - p);
                    high |= ((index >> (2 * k + 1)) & 1) << (7 - p);
                }
                vram_word(static_cast<std::uint16_t>(word + r + 8 * k), static_cast<std::uint16_t>(high << 8 | low));
            }
        }
    }
    void solid(std::uint16_t char_base, unsigned depth, unsigned tile, unsigned index) {
        character(static_cast<std::uint16_t>(char_base + tile * 4 * depth), depth,
                  [&](unsigned, unsigned) { return index; });
    }
    // Fills a 32×32 map at `map_base` with one entry.
    void fill_map(std::uint16_t map_base, std::uint16_t entry) {
        reg(0x2115, 0x80);
        reg_pair(0x2116, map_base);
        for (unsigned i = 0; i < 1024; ++i) {
            reg(0x2118, static_cast<std::uint8_t>(entry & 0xFF));
            reg(0x2119, static_cast<std::uint8_t>(entry >> 8));
        }
    }

    void object(unsigned n, int x, unsigned y, unsigned tile, unsigned attributes, bool large = false) {
        reg_pair(0x2102, static_cast<std::uint16_t>(n * 2));
        reg(0x2104, static_cast<std::uint8_t>(x & 0xFF));
        reg(0x2104, static_cast<std::uint8_t>(y));
        reg(0x2104, static_cast<std::uint8_t>(tile));
        reg(0x2104, static_cast<std::uint8_t>(attributes));
        const unsigned byte = 0x200 + n / 4;
        const unsigned shift = (n % 4) * 2;
        std::uint8_t high = ppu->oam[byte];
        high = static_cast<std::uint8_t>((high & ~(3u << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
        reg_pair(0x2102, static_cast<std::uint16_t>(0x100 | (n / 4 / 2)));
        if ((n / 4) % 2 == 1) reg(0x2104, ppu->oam[byte - 1]);
        reg(0x2104, high);
    }
    // Parks every object below the picture.
    void hide_objects() {
        for (unsigned n = 0; n < 128; ++n) object(n, 0, 0xF0, 0, 0);
    }

    void render_rows(unsigned count = frame_height) {
        for (unsigned row = 0; row < count; ++row) ppu->render_line(row);
    }
    std::uint32_t pixel(unsigned row, unsigned x) const { return ppu->framebuffer[row * frame_width + x] & 0xFFFFFF; }

    // The picture kept for a human look is the whole frame of the scene as the case left it.
    void TearDown() override {
        render_rows();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        const std::filesystem::path folder = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "ppu-render";
        std::filesystem::create_directories(folder);
        zelvo::png::write_rgba(folder / (name + ".png"), ppu->frame_bytes(), frame_width, frame_height);
    }

    // Mode 1 with BG1 characters at word 0x1000 and its map at word 0x0000, screen on.
    void mode1_bg1(std::uint16_t bg1_colour) {
        reg(0x2105, 0x01);
        reg(0x2107, 0x00);
        reg(0x210B, 0x01);
        solid(0x1000, 4, 1, 1);
        fill_map(0x0000, 0x0001);
        color(1, bg1_colour);
        reg(0x212C, 0x01);
        reg(0x2100, 0x0F);
    }
};

TEST_F(Render, Mode1Bg1ColourThirtyOneGives255) {
    mode1_bg1(0x7FFF);
    color(0, bgr(1, 1, 1));
    render_rows();
    EXPECT_EQ(pixel(0, 0), rgb(255, 255, 255));
    EXPECT_EQ(pixel(223, 255), rgb(255, 255, 255));
    reg(0x212C, 0x00);  // backdrop only: channel 1 expands to 8
    render_rows();
    EXPECT_EQ(pixel(100, 100), rgb(8, 8, 8));
    EXPECT_EQ(ppu->framebuffer[0] >> 24, 0xFFu);
}

TEST_F(Render, ExpansionOfSixteen) {
    mode1_bg1(bgr(16, 0, 31));
    render_rows();
    EXPECT_EQ(pixel(5, 5), rgb(132, 0, 255));
}

TEST_F(Render, ForcedBlankIsBlackAtFullBrightness) {
    mode1_bg1(0x7FFF);
    reg(0x2100, 0x8F);
    render_rows();
    EXPECT_EQ(pixel(0, 0), 0u);
    EXPECT_EQ(pixel(223, 255), 0u);
}

struct BrightnessCase {
    std::uint8_t brightness;
    std::uint32_t channel;
};
class Brightness : public Render, public ::testing::WithParamInterface<BrightnessCase> {};
TEST_P(Brightness, ScalesEveryChannel) {
    mode1_bg1(0x7FFF);
    reg(0x2100, GetParam().brightness);
    render_rows();
    const std::uint32_t c = GetParam().channel;
    EXPECT_EQ(pixel(10, 10), rgb(c, c, c));
}
INSTANTIATE_TEST_SUITE_P(Levels, Brightness,
                         ::testing::Values(BrightnessCase{7, 119}, BrightnessCase{0, 0}, BrightnessCase{15, 255},
                                           BrightnessCase{1, 17}, BrightnessCase{14, 238}));

TEST_F(Render, HorizontalAndVerticalScrollWithFlips) {
    reg(0x2105, 0x01);
    reg(0x2107, 0x00);
    reg(0x210B, 0x01);
    // Tile 1: index 1 at the top-left pixel, 2 elsewhere.
    character(0x1000 + 16, 4, [](unsigned r, unsigned p) { return r == 0 && p == 0 ? 1u : 2u; });
    fill_map(0x0000, 0x0001);
    vram_word(0x0000 + 1, 0x4001);  // column 1: horizontal flip
    vram_word(0x0000 + 2, 0x8001);  // column 2: vertical flip
    color(1, bgr(31, 0, 0));
    color(2, bgr(0, 0, 31));
    reg(0x212C, 0x01);
    reg(0x2100, 0x0F);
    // VOFS 0x3FF: the first output row shows map line 0.
    reg16(0x210E, 0x03FF);
    render_rows(2);
    EXPECT_EQ(pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(pixel(0, 1), rgb(0, 0, 255));
    EXPECT_EQ(pixel(0, 15), rgb(255, 0, 0));
    EXPECT_EQ(pixel(0, 8), rgb(0, 0, 255));
    EXPECT_EQ(pixel(0, 16), rgb(0, 0, 255));
    // HOFS 3: screen x 12 shows map x 15, the flipped column's top-left pixel.
    reg16(0x210D, 0x0003);
    render_rows(1);
    EXPECT_EQ(pixel(0, 12), rgb(255, 0, 0));
    EXPECT_EQ(pixel(0, 253), rgb(255, 0, 0));  // map x 256 wraps to column 0
}

// Priority orders of modes 0-6: for each pair of neighbouring slots of different layers, the upper
// one wins when both have a pixel at x = 0.
struct Slot {
    bool obj;
    unsigned layer;
    unsigned priority;
};
struct PriorityCase {
    const char* name;
    std::uint8_t bgmode;
    std::vector<Slot> slots;
};
constexpr Slot O(unsigned p) { return {true, 0, p}; }
constexpr Slot B(unsigned k, unsigned p) { return {false, k - 1, p}; }

class Priorities : public Render, public ::testing::WithParamInterface<PriorityCase> {
protected:
    std::uint32_t layer_colour(unsigned mode, unsigned n) const {
        const unsigned depth = layer_depth(mode, n);
        if (depth == 8) return ex(ppu->cgram[1]);
        if (depth == 4) return ex(ppu->cgram[(n + 1) * 16 + 1]);
        if (mode == 0) return ex(ppu->cgram[n * 32 + (n + 1) * 4 + 1]);
        return ex(ppu->cgram[(n + 1) * 4 + 1]);
    }
};

TEST_P(Priorities, UpperSlotCoversLower) {
    const PriorityCase& c = GetParam();
    const unsigned mode = c.bgmode & 7;
    for (unsigned i = 0; i < 256; ++i) color(i, static_cast<std::uint16_t>((i * 97) & 0x7FFF));
    reg(0x2105, c.bgmode);
    reg(0x2101, 0x00);  // objects: characters at word 0, 8×8
    solid(0x0000, 4, 1, 1);
    hide_objects();
    reg(0x210B, 0x32);  // BG1 characters at 0x2000, BG2 at 0x3000
    reg(0x210C, 0x54);  // BG3 at 0x4000, BG4 at 0x5000
    for (unsigned n = 0; n < 4; ++n) {
        const unsigned depth = layer_depth(mode, n);
        if (depth == 0) continue;
        reg(static_cast<std::uint16_t>(0x2107 + n),
            static_cast<std::uint8_t>((0x18 + n) << 2));  // map at 0x6000 + n × 0x400
        solid(static_cast<std::uint16_t>(0x2000 + n * 0x1000), depth, 1, 1);
    }
    reg(0x2100, 0x0F);
    for (std::size_t s = 0; s + 1 < c.slots.size(); ++s) {
        const Slot upper = c.slots[s];
        const Slot lower = c.slots[s + 1];
        if (upper.obj == lower.obj && (upper.obj || upper.layer == lower.layer)) continue;
        std::uint8_t tm = 0;
        for (const Slot& slot : {upper, lower}) {
            if (slot.obj) {
                object(0, 0, 0xFF, 1, slot.priority << 4);  // Y = −1: rows 0-6
                tm |= 0x10;
            } else {
                const unsigned n = slot.layer;
                const unsigned palette = layer_depth(mode, n) == 8 ? 0 : n + 1;
                fill_map(static_cast<std::uint16_t>(0x6000 + n * 0x400),
                         static_cast<std::uint16_t>(1 | palette << 10 | slot.priority << 13));
                tm |= static_cast<std::uint8_t>(1u << n);
            }
        }
        reg(0x212C, tm);
        ppu->render_line(0);
        const std::uint32_t expected = upper.obj ? ex(ppu->cgram[129]) : layer_colour(mode, upper.layer);
        EXPECT_EQ(pixel(0, 0), expected) << c.name << " slot " << s;
        object(0, 0, 0xF0, 1, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Priorities,
    ::testing::Values(
        PriorityCase{"mode0",
                     0x00,
                     {O(3), B(1, 1), B(2, 1), O(2), B(1, 0), B(2, 0), O(1), B(3, 1), B(4, 1), O(0), B(3, 0), B(4, 0)}},
        PriorityCase{"mode1", 0x01, {O(3), B(1, 1), B(2, 1), O(2), B(1, 0), B(2, 0), O(1), B(3, 1), O(0), B(3, 0)}},
        PriorityCase{"mode1_bg3", 0x09, {B(3, 1), O(3), B(1, 1), B(2, 1), O(2), B(1, 0), B(2, 0), O(1), O(0), B(3, 0)}},
        PriorityCase{"mode2", 0x02, {O(3), B(1, 1), O(2), B(2, 1), O(1), B(1, 0), O(0), B(2, 0)}},
        PriorityCase{"mode3", 0x03, {O(3), B(1, 1), O(2), B(2, 1), O(1), B(1, 0), O(0), B(2, 0)}},
        PriorityCase{"mode4", 0x04, {O(3), B(1, 1), O(2), B(2, 1), O(1), B(1, 0), O(0), B(2, 0)}},
        PriorityCase{"mode5", 0x05, {O(3), B(1, 1), O(2), B(2, 1), O(1), B(1, 0), O(0), B(2, 0)}},
        PriorityCase{"mode6", 0x06, {O(3), B(1, 1), O(2), O(1), B(1, 0), O(0)}}),
    [](const ::testing::TestParamInfo<PriorityCase>& case_info) { return std::string(case_info.param.name); });

// Objects 0-32 side by side on row 0 (X = 7n, 8×8); object 0 is drawn over object 1.
class Sprites : public Render {
protected:
    void SetUp() override {
        reg(0x2105, 0x01);
        reg(0x2101, 0x00);
        // Character 1: index 1, with a transparent rightmost column; character 2: index 2.
        character(16, 4, [](unsigned, unsigned p) { return p == 7 ? 0u : 1u; });
        for (unsigned t = 2; t < 16; ++t) solid(0x0000, 4, t, 2);
        for (unsigned p = 0; p < 8; ++p) color(128 + p * 16 + 1, static_cast<std::uint16_t>(bgr(31, p * 4, 0)));
        for (unsigned p = 0; p < 8; ++p) color(128 + p * 16 + 2, static_cast<std::uint16_t>(bgr(0, p * 4, 31)));
        color(0, bgr(0, 31, 0));
        hide_objects();
        reg(0x212C, 0x10);
        reg(0x2100, 0x0F);
    }
    std::uint32_t obj_colour(unsigned palette, unsigned index) const {
        return ex(ppu->cgram[128 + palette * 16 + index]);
    }
    std::uint32_t backdrop() const { return ex(ppu->cgram[0]); }
};

TEST_F(Sprites, FirstFoundCoversOthersWhateverThePriority) {
    object(0, 10, 0xFF, 1, 0x00 | (1 << 1));  // priority 0, palette 1
    object(1, 10, 0xFF, 2, 0x30 | (2 << 1));  // priority 3, palette 2
    render_rows(1);
    EXPECT_EQ(pixel(0, 10), obj_colour(1, 1));
    EXPECT_EQ(pixel(0, 16), obj_colour(1, 1));
    EXPECT_EQ(pixel(0, 17), obj_colour(2, 2));  // transparent column of object 0 shows object 1
    EXPECT_EQ(pixel(0, 18), backdrop());
}

TEST_F(Sprites, PriorityRotationChangesWhichIsFirst) {
    object(0, 10, 0xFF, 1, 1 << 1);
    object(1, 10, 0xFF, 2, 2 << 1);
    // OAMADDH bit 7 with OAMADD = 1: the scan starts at object 1.
    reg(0x2102, 0x02);
    reg(0x2103, 0x80);
    render_rows(1);
    EXPECT_EQ(pixel(0, 10), obj_colour(2, 2));
}

TEST_F(Sprites, ThirtyThirdInRangeIsIgnored) {
    for (unsigned n = 0; n < 33; ++n) object(n, static_cast<int>(7 * n), 0xFF, 2, (n % 8) << 1);
    render_rows(1);
    for (unsigned n = 0; n < 32; ++n) EXPECT_EQ(pixel(0, 7 * n + 1), obj_colour(n % 8, 2)) << n;
    EXPECT_EQ(pixel(0, 7 * 32 + 1), backdrop());
    EXPECT_EQ(pixel(0, 7 * 32 + 6), backdrop());
    // The same objects one row lower than their Y range show nothing.
    render_rows(8);
    EXPECT_EQ(pixel(7, 1), backdrop());
}

TEST_F(Sprites, WideObjectFullyLeftOfTheScreenDoesNotCount) {
    reg(0x2101, 0x40);  // sizes 8×8 / 64×64
    object(0, -64, 0xFF, 2, 0, true);
    for (unsigned n = 1; n <= 32; ++n) object(n, static_cast<int>(7 * (n - 1)), 0xFF, 2, (n % 8) << 1);
    render_rows(1);
    EXPECT_EQ(pixel(0, 7 * 31 + 1), obj_colour(0, 2));  // object 32 is the 32nd in range
    object(0, -63, 0xFF, 2, 0, true);
    render_rows(1);
    EXPECT_EQ(pixel(0, 7 * 31 + 1), backdrop());  // now object 0 counts and object 32 is the 33rd
    EXPECT_EQ(pixel(0, 0), obj_colour(0, 2));     // its last column reaches x 0
}

TEST_F(Sprites, ThirtyFourSliversDropTheFirstFound) {
    reg(0x2101, 0x40);  // 64×64 large objects: 8 slivers each, 40 in all
    for (unsigned n = 0; n < 5; ++n) object(n, static_cast<int>(n * 50 - (n == 4 ? 10 : 0)), 0xFF, 2, n << 1, true);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), obj_colour(0, 2));
    EXPECT_EQ(pixel(0, 15), obj_colour(0, 2));
    EXPECT_EQ(pixel(0, 16), backdrop());  // object 0's third to eighth slivers were dropped
    EXPECT_EQ(pixel(0, 49), backdrop());
    EXPECT_EQ(pixel(0, 50), obj_colour(1, 2));
    EXPECT_EQ(pixel(0, 100), obj_colour(1, 2));  // object 1 over object 2 where they overlap
    EXPECT_EQ(pixel(0, 114), obj_colour(2, 2));
    EXPECT_EQ(pixel(0, 253), obj_colour(4, 2));
    EXPECT_EQ(pixel(0, 254), backdrop());
}

TEST_F(Sprites, LargeObjectWithFlipsPicksCharacters) {
    reg(0x2101, 0x00);          // 8×8 / 16×16
    solid(0x0000, 4, 0x11, 3);  // character below-right of 0x00 in a 16×16 object
    color(128 + 3, bgr(31, 31, 31));
    object(0, 0, 0xFF, 0x00, 0xC0, true);  // both flips: the top-left shows character 0x11
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(255, 255, 255));
    EXPECT_EQ(pixel(0, 8), backdrop());
}

TEST_F(Render, WindowLeftTenRightFiveCoversNothingAndEverythingInverted) {
    mode1_bg1(bgr(31, 0, 0));
    color(0, bgr(0, 0, 31));
    reg(0x2126, 10);
    reg(0x2127, 5);
    reg(0x2123, 0x02);  // BG1: window 1 enabled
    reg(0x212E, 0x01);  // masked on the main screen
    render_rows(1);
    for (unsigned x : {0u, 5u, 7u, 10u, 255u}) EXPECT_EQ(pixel(0, x), rgb(255, 0, 0)) << x;
    reg(0x2123, 0x03);  // inverted
    render_rows(1);
    for (unsigned x : {0u, 5u, 7u, 10u, 255u}) EXPECT_EQ(pixel(0, x), rgb(0, 0, 255)) << x;
}

struct WindowLogicCase {
    std::uint8_t logic;
    std::array<bool, 4> masked;  // x = 5 (w1 only), 15 (both), 25 (w2 only), 40 (neither)
};
class WindowLogic : public Render, public ::testing::WithParamInterface<WindowLogicCase> {};
TEST_P(WindowLogic, CombinesTheTwoWindows) {
    mode1_bg1(bgr(31, 0, 0));
    color(0, bgr(0, 0, 31));
    reg(0x2126, 0);
    reg(0x2127, 19);
    reg(0x2128, 10);
    reg(0x2129, 29);
    reg(0x2123, 0x0A);
    reg(0x212A, GetParam().logic);
    reg(0x212E, 0x01);
    render_rows(1);
    const std::array<unsigned, 4> xs{5, 15, 25, 40};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(pixel(0, xs[i]), GetParam().masked[i] ? rgb(0, 0, 255) : rgb(255, 0, 0)) << xs[i];
    }
}
INSTANTIATE_TEST_SUITE_P(Logic, WindowLogic,
                         ::testing::Values(WindowLogicCase{0, {true, true, true, false}},
                                           WindowLogicCase{1, {false, true, false, false}},
                                           WindowLogicCase{2, {true, false, true, false}},
                                           WindowLogicCase{3, {false, true, false, true}}));

// BG1 colour (20, 10, 31) against the fixed colour.
struct MathCase {
    const char* name;
    std::uint8_t cgadsub;
    std::uint16_t fixed;
    std::uint16_t expected;
};
class ColourMath : public Render, public ::testing::WithParamInterface<MathCase> {};
TEST_P(ColourMath, FixedColourOperand) {
    mode1_bg1(bgr(20, 10, 31));
    reg(0x2132, static_cast<std::uint8_t>(0x20 | (GetParam().fixed & 31)));
    reg(0x2132, static_cast<std::uint8_t>(0x40 | ((GetParam().fixed >> 5) & 31)));
    reg(0x2132, static_cast<std::uint8_t>(0x80 | ((GetParam().fixed >> 10) & 31)));
    reg(0x2130, 0x00);
    reg(0x2131, GetParam().cgadsub);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(GetParam().expected)) << GetParam().name;
}
INSTANTIATE_TEST_SUITE_P(Cases, ColourMath,
                         ::testing::Values(MathCase{"add_clamps", 0x01, bgr(20, 5, 3), bgr(31, 15, 31)},
                                           MathCase{"subtract_clamps", 0x81, bgr(25, 5, 3), bgr(0, 5, 28)},
                                           MathCase{"add_half", 0x41, bgr(20, 5, 3), bgr(20, 7, 17)},
                                           MathCase{"add_half_never_above_31", 0x41, bgr(31, 31, 31), bgr(25, 20, 31)},
                                           MathCase{"subtract_clamps_before_half", 0xC1, bgr(25, 5, 3), bgr(0, 2, 14)},
                                           MathCase{"layer_not_selected", 0x02, bgr(31, 31, 31), bgr(20, 10, 31)}),
                         [](const ::testing::TestParamInfo<MathCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

class SubScreen : public Render {
protected:
    void SetUp() override {
        mode1_bg1(bgr(20, 10, 8));
        // BG2: characters at 0x2000, map at 0x0400; tile 1 opaque in columns 0-3 only.
        reg(0x2108, 0x04);
        reg(0x210B, 0x21);
        character(0x2000 + 16, 4, [](unsigned, unsigned p) { return p < 4 ? 1u : 0u; });
        fill_map(0x0400, 0x0001);
        color(0, bgr(2, 4, 6));
        color(1, bgr(20, 10, 8));
        reg(0x212D, 0x02);
        reg(0x2132, 0x20 | 3);
        reg(0x2132, 0x40 | 3);
        reg(0x2132, 0x80 | 3);
    }
};

TEST_F(SubScreen, AddsTheSubPixelWithHalvingAndUsesFixedWhereTransparent) {
    // BG2's colour is CGRAM[1] too; change BG1 to palette 1 to tell them apart.
    fill_map(0x0000, 0x0401);
    color(17, bgr(10, 10, 10));
    reg(0x2130, 0x02);
    reg(0x2131, 0x41);  // add, half, BG1
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(bgr(15, 10, 9)));   // (10 + 20) / 2, (10 + 10) / 2, (10 + 8) / 2
    EXPECT_EQ(pixel(0, 4), ex(bgr(13, 13, 13)));  // fixed colour 3, never halved
}

TEST_F(SubScreen, PseudoHiresAveragesWithTheSubScreenOrBackdrop) {
    fill_map(0x0000, 0x0401);
    color(17, bgr(10, 10, 10));
    reg(0x2133, 0x08);
    render_rows(1);
    // Sub pixel present: mean of (20, 10, 8) and (10, 10, 10) after expansion.
    auto mean = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = 0;
        for (unsigned s = 0; s < 24; s += 8) out |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + 1) >> 1) << s;
        return out;
    };
    EXPECT_EQ(pixel(0, 0), mean(ex(bgr(20, 10, 8)), ex(bgr(10, 10, 10))));
    EXPECT_EQ(pixel(0, 5), mean(ex(bgr(2, 4, 6)), ex(bgr(10, 10, 10))));
    reg(0x212D, 0x00);  // empty sub screen: the backdrop colour
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), mean(ex(bgr(2, 4, 6)), ex(bgr(10, 10, 10))));
}

TEST_F(SubScreen, ClipToBlackInsideTheColourWindowSkipsHalving) {
    reg(0x2126, 0);
    reg(0x2127, 9);
    reg(0x2125, 0x20);  // colour window: window 1
    reg(0x2130, 0x80);  // clip to black inside
    reg(0x2131, 0x41);  // add, half with the fixed colour
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(bgr(3, 3, 3)));  // black + fixed, not halved
    EXPECT_EQ(pixel(0, 10), ex(bgr(11, 6, 5)));
    reg(0x2130, 0x10);  // prevent colour math outside
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(bgr(11, 6, 5)));
    EXPECT_EQ(pixel(0, 10), ex(bgr(20, 10, 8)));
}

TEST_F(Render, ClipAlwaysWithoutColourMathIsBlack) {
    mode1_bg1(bgr(31, 31, 31));
    reg(0x2130, 0xC0);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), 0u);
    reg(0x2130, 0x30);  // math prevented everywhere, nothing clipped
    reg(0x2131, 0x81);
    reg(0x2132, 0xFF);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(255, 255, 255));
}

// The high-resolution rows read clip and prevention per pixel, also where no window splits them.
TEST_F(Render, ClipAlwaysInPseudoHiresBlacksTheMainHalfOnly) {
    mode1_bg1(bgr(31, 31, 31));
    reg(0x212D, 0x01);  // BG1 on the sub screen too
    reg(0x2133, 0x08);  // pseudo-hires
    reg(0x2130, 0xC0);  // clip to black everywhere
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(128, 128, 128));  // mean of the white sub half and the black main half
    reg(0x2130, 0x00);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(255, 255, 255));
}

TEST_F(Render, Mode5LayerShowsCharactersTAndTPlusOne) {
    reg(0x2105, 0x05);
    reg(0x2107, 0x00);
    reg(0x210B, 0x01);
    // Character 2 alternates indices 1 and 2 per half-pixel, character 3 is solid 2.
    character(0x1000 + 2 * 16, 4, [](unsigned, unsigned p) { return p % 2 == 0 ? 1u : 2u; });
    solid(0x1000, 4, 3, 2);
    fill_map(0x0000, 0x0002);
    color(1, bgr(31, 0, 0));
    color(2, bgr(0, 0, 31));
    reg(0x212C, 0x01);
    reg(0x2100, 0x0F);
    render_rows();
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(pixel(0, x), rgb(128, 0, 128)) << x;
    for (unsigned x = 4; x < 8; ++x) EXPECT_EQ(pixel(0, x), rgb(0, 0, 255)) << x;
    EXPECT_EQ(pixel(0, 8), rgb(128, 0, 128));
    // Horizontal scroll counts in whole pixels, two half-pixels each.
    reg16(0x210D, 1);
    render_rows(1);
    EXPECT_EQ(pixel(0, 3), rgb(0, 0, 255));
    EXPECT_EQ(pixel(0, 2), rgb(128, 0, 128));
    // Mosaic counts whole pixels too: enabled with size 1 it repeats the even half-pixel.
    reg16(0x210D, 0);
    reg(0x2106, 0x01);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(pixel(0, 4), rgb(0, 0, 255));
}

// Mode 7, identity matrix, scrolled 16 pixels left so that x 0-15 lie outside the plane.
struct Mode7Case {
    const char* name;
    std::uint8_t m7sel;
    std::uint32_t outside;
};
class Mode7Outside : public Render, public ::testing::WithParamInterface<Mode7Case> {};
TEST_P(Mode7Outside, ChoosesTheOutsideBehaviour) {
    for (unsigned i = 0; i < 256; ++i) color(i, static_cast<std::uint16_t>((i * 97) & 0x7FFF));
    reg(0x2105, 0x07);
    reg(0x2115, 0x00);
    // Map (low bytes): character 1 everywhere, 2 in columns 126 and 127 of the rows used.
    reg_pair(0x2116, 0x0000);
    for (unsigned i = 0; i < 16384; ++i) {
        const unsigned column = i % 128;
        reg(0x2118, column >= 126 ? 2 : 1);
    }
    // Characters (high bytes): 0 → index 3, 1 → index 1, 2 → index 2.
    reg(0x2115, 0x80);
    reg_pair(0x2116, 0x0000);
    for (unsigned i = 0; i < 3 * 64; ++i) reg(0x2119, static_cast<std::uint8_t>(i < 64 ? 3 : i / 64));
    reg16(0x211B, 0x0100);
    reg16(0x211C, 0x0000);
    reg16(0x211D, 0x0000);
    reg16(0x211E, 0x0100);
    reg16(0x211F, 0x0000);
    reg16(0x2120, 0x0000);
    reg16(0x210D, static_cast<std::uint16_t>(-16 & 0x1FFF));
    reg(0x211A, GetParam().m7sel);
    reg(0x212C, 0x01);
    reg(0x2100, 0x0F);
    render_rows();
    EXPECT_EQ(pixel(0, 0), GetParam().outside) << GetParam().name;
    EXPECT_EQ(pixel(0, 15), GetParam().outside) << GetParam().name;
    EXPECT_EQ(pixel(0, 16), ex(ppu->cgram[1]));
    EXPECT_EQ(pixel(100, 255), ex(ppu->cgram[1]));
}
INSTANTIATE_TEST_SUITE_P(Modes, Mode7Outside,
                         ::testing::Values(Mode7Case{"repeat", 0x00, expand_colour((2 * 97) & 0x7FFF)},
                                           Mode7Case{"transparent", 0x80, expand_colour(0)},
                                           Mode7Case{"character0", 0xC0, expand_colour(3 * 97)}),
                         [](const ::testing::TestParamInfo<Mode7Case>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST_F(Render, Mode7ScaledAndMirrored) {
    for (unsigned i = 0; i < 256; ++i) color(i, static_cast<std::uint16_t>((i * 97) & 0x7FFF));
    reg(0x2105, 0x07);
    // Map row 0: character n at column n; character n is solid index n + 1.
    reg(0x2115, 0x00);
    reg_pair(0x2116, 0x0000);
    for (unsigned i = 0; i < 128; ++i) reg(0x2118, static_cast<std::uint8_t>(i));
    reg(0x2115, 0x80);
    reg_pair(0x2116, 0x0000);
    for (unsigned i = 0; i < 64 * 64; ++i) reg(0x2119, static_cast<std::uint8_t>(i / 64 + 1));
    reg16(0x211B, 0x0200);  // two plane pixels per screen pixel
    reg16(0x211C, 0x0000);
    reg16(0x211D, 0x0000);
    reg16(0x211E, 0x0100);
    reg16(0x210E, static_cast<std::uint16_t>(-1 & 0x1FFF));  // first row shows plane row 0
    reg(0x212C, 0x01);
    reg(0x2100, 0x0F);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(ppu->cgram[1]));
    EXPECT_EQ(pixel(0, 4), ex(ppu->cgram[2]));     // plane x 8: character 1
    EXPECT_EQ(pixel(0, 255), ex(ppu->cgram[64]));  // plane x 510: character 63
    reg(0x211A, 0x01);                             // horizontal mirror
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(ppu->cgram[64]));
    EXPECT_EQ(pixel(0, 255), ex(ppu->cgram[1]));
}

TEST_F(Render, Mode7ExtbgUsesBit7AsPriority) {
    for (unsigned i = 0; i < 256; ++i) color(i, static_cast<std::uint16_t>((i * 97) & 0x7FFF));
    reg(0x2105, 0x07);
    reg(0x2133, 0x40);
    reg(0x2115, 0x80);
    reg_pair(0x2116, 0x0000);
    for (unsigned i = 0; i < 64; ++i) reg(0x2119, 0x85);  // character 0: index 5 with bit 7
    reg16(0x211B, 0x0100);
    reg16(0x211E, 0x0100);
    solid(0x4000, 4, 0, 1);
    reg(0x2101, 0x02);  // objects at word 0x4000
    hide_objects();
    object(0, 0, 0xFF, 0, 0x10);  // priority 1: below BG2's high pixels
    reg(0x212C, 0x12);
    reg(0x2100, 0x0F);
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(ppu->cgram[5]));
    EXPECT_EQ(pixel(0, 20), ex(ppu->cgram[5]));
    reg(0x212C, 0x11);  // BG1 reads all 8 bits as the colour index, under the object
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), ex(ppu->cgram[129]));
    EXPECT_EQ(pixel(0, 20), ex(ppu->cgram[0x85]));
}

// Mode 2: BG3's map gives BG1 a new scroll for each tile column from screen x 8 on.
class OffsetPerTile : public Render {
protected:
    void SetUp() override {
        for (unsigned i = 0; i < 256; ++i) color(i, static_cast<std::uint16_t>((i * 97) & 0x7FFF));
        reg(0x2105, 0x02);
        reg(0x2107, 0x00);       // BG1 map at 0x0000
        reg(0x2109, 0x08 << 2);  // BG3 map at 0x2000
        reg(0x210B, 0x01);       // BG1 characters at 0x1000
        // BG1 map: row 0 column c holds tile c, row 1 column c tile 16 + c; tile t is solid t % 15 + 1.
        for (unsigned t = 0; t < 48; ++t) solid(0x1000, 4, t, t % 15 + 1);
        for (unsigned c = 0; c < 32; ++c) {
            vram_word(static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(c));
            vram_word(static_cast<std::uint16_t>(32 + c), static_cast<std::uint16_t>(16 + c));
        }
        reg16(0x210E, 0x03FF);  // first row shows map line 0
        reg(0x212C, 0x01);
        reg(0x2100, 0x0F);
    }
    std::uint32_t tile_colour(unsigned t) const { return ex(ppu->cgram[t % 15 + 1]); }
};

TEST_F(OffsetPerTile, HorizontalEntryReplacesTheScrollOfItsColumn) {
    vram_word(0x2000 + 0, 0x2000 | 16);  // column 0: BG1, scroll 16
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), tile_colour(0));  // the first column always keeps its own scroll
    EXPECT_EQ(pixel(0, 8), tile_colour(3));  // (8 + 16) / 8
    EXPECT_EQ(pixel(0, 15), tile_colour(3));
    EXPECT_EQ(pixel(0, 16), tile_colour(2));  // column 1 of BG3 has no BG1 bit
    vram_word(0x2000 + 0, 0x4000 | 16);       // the BG2 bit does not move BG1
    render_rows(1);
    EXPECT_EQ(pixel(0, 8), tile_colour(1));
}

TEST_F(OffsetPerTile, VerticalEntryFromTheNextBg3Row) {
    vram_word(0x2000 + 32 + 0, 0x2000 | 8);  // row 1, column 0: BG1 vertical scroll 8
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), tile_colour(0));
    EXPECT_EQ(pixel(0, 8), tile_colour(17));  // map line 9: tile row 1, column 1
    EXPECT_EQ(pixel(0, 16), tile_colour(2));
}

TEST_F(Render, MosaicRepeatsTheTopLeftPixelOfEachBlock) {
    mode1_bg1(bgr(31, 0, 0));
    character(0x1000 + 16, 4, [](unsigned r, unsigned p) { return (r + p) % 2 == 0 ? 1u : 2u; });
    color(2, bgr(0, 0, 31));
    reg16(0x210E, 0x03FF);
    reg(0x2106, 0x31);  // BG1, 4×4 blocks
    render_rows(8);
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool first = ((row / 4 * 4) + (x / 4 * 4)) % 2 == 0;
            EXPECT_EQ(pixel(row, x), first ? rgb(255, 0, 0) : rgb(0, 0, 255)) << row << "," << x;
        }
    }
}

TEST_F(Render, RestoredMosaicSizeZeroDrawsAsNoMosaic) {
    mode1_bg1(bgr(31, 0, 0));
    character(0x1000 + 16, 4, [](unsigned, unsigned p) { return p % 2 == 0 ? 1u : 2u; });
    color(2, bgr(0, 0, 31));
    reg(0x2106, 0x01);
    ppu->mosaic_size = 0;  // only a hand-made savestate holds this
    render_rows(1);
    EXPECT_EQ(pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(pixel(0, 1), rgb(0, 0, 255));
    reg(0x2105, 0x07);
    render_rows(1);
}

TEST_F(Render, DirectColourInMode3) {
    reg(0x2105, 0x03);
    reg(0x2107, 0x00);
    reg(0x210B, 0x01);
    solid(0x1000, 8, 1, 0b10'111'011);
    fill_map(0x0000, static_cast<std::uint16_t>(0x0001 | (0b101 << 10)));
    reg(0x2130, 0x01);
    reg(0x212C, 0x01);
    reg(0x2100, 0x0F);
    render_rows(1);
    // red (3 << 2) | (1 << 1), green (7 << 2) | 0, blue (2 << 3) | (1 << 2)
    EXPECT_EQ(pixel(0, 0), ex(bgr(14, 28, 20)));
}

TEST_F(Render, RowSnapshotsHoldTheWindowRegistersPerRow) {
    mode1_bg1(0x7FFF);
    reg(0x2126, 7);
    reg(0x212E, 0x13);
    ppu->render_line(5);
    ASSERT_EQ(ppu->row_snapshots.size(), 6u);
    EXPECT_EQ(ppu->row_snapshots[5].wh0, 7);
    EXPECT_EQ(ppu->row_snapshots[5].tmw, 0x13);
    EXPECT_EQ(ppu->row_snapshots[5].bg_mode, 1);
    EXPECT_EQ(ppu->row_snapshots[2], WindowSnapshot{});
}

TEST_F(Render, ComposeLayersLeavesMaskedAndTransparentEntriesEmpty) {
    mode1_bg1(bgr(31, 0, 0));
    reg(0x2126, 0);
    reg(0x2127, 3);
    reg(0x2123, 0x02);
    SpriteLine sprites{};
    ScreenLine line;
    ppu->compose_layers(0, 0x01, 0x01, sprites, line);
    EXPECT_EQ(line[0].math, LayerPixel::empty);
    EXPECT_EQ(line[3].math, LayerPixel::empty);
    EXPECT_EQ(line[4].source, 0);
    EXPECT_EQ(line[4].math, 1);
    EXPECT_EQ(line[4].color, bgr(31, 0, 0));
    const BlendContext blend{.ppu = ppu.get(),
                             .main = &line,
                             .backdrop = LayerPixel{2, 0, bgr(0, 31, 0), 1},
                             .sub = nullptr,
                             .clip_to_black = false,
                             .math_prevented = false};
    EXPECT_EQ(ppu->blend_pixel(blend, 0), rgb(0, 255, 0));
    EXPECT_EQ(ppu->blend_pixel(blend, 4), rgb(255, 0, 0));
}

}  // namespace
}  // namespace zelvo::snes::ppu

namespace zelvo::snes::ppu {
namespace {

// A per-pixel model of one background without offset-per-tile: map entry, flips, the character
// of large and hires tiles, mosaic, palette base. Random scenes rendered by the line renderer must
// match it exactly.
std::optional<std::uint16_t> model_bg_pixel(const SnesPpu& ppu, unsigned n, unsigned row, unsigned i) {
    const BgLayer& b = ppu.bg[n];
    const unsigned depth = layer_depth(ppu.bg_mode, n);
    const unsigned h = ppu.bg_mode == 5 || ppu.bg_mode == 6 ? 1 : 0;
    const bool mosaic = ((ppu.mosaic_enable >> n) & 1) != 0;
    const unsigned m = mosaic ? ppu.mosaic_size : 1;
    // Mosaic counts whole pixels: two half-pixels per block step in hires, when enabled.
    const unsigned block = mosaic ? m << h : 1;
    const unsigned tw = h == 1 ? 16 : (b.large_tiles ? 16 : 8);
    const unsigned th = b.large_tiles ? 16 : 8;
    const unsigned w = b.map_wide ? 64 : 32;
    const unsigned hh = b.map_tall ? 64 : 32;
    const unsigned xm = i - i % block;
    unsigned hscroll = b.hofs;
    unsigned vscroll = b.vofs;
    const unsigned mode = ppu.bg_mode;
    if (n < 2 && (mode == 2 || mode == 4 || mode == 6) && (xm >> h) + (b.hofs & 7u) >= 8) {
        // Offset-per-tile from BG3's map.
        const BgLayer& b3 = ppu.bg[2];
        const unsigned t3 = h == 1 ? 8 : (b3.large_tiles ? 16 : 8);
        const unsigned s3 = b3.large_tiles ? 16 : 8;
        const unsigned w3 = b3.map_wide ? 64 : 32;
        const unsigned h3 = b3.map_tall ? 64 : 32;
        auto at = [&](unsigned col, unsigned r) {
            return ppu
                .vram[(b3.map_base + ((col >> 5) + (r >> 5) * (w3 / 32)) * 1024 + (r & 31) * 32 + (col & 31)) & 0x7FFF];
        };
        const unsigned c3 = (((xm >> h) + (b.hofs & 7u) + (b3.hofs & 0x3F8u) - 8) / t3) % w3;
        const std::uint16_t e = at(c3, ((b3.vofs & 0x3FFu) / s3) % h3);
        const unsigned bit = n == 0 ? 0x2000 : 0x4000;
        if ((e & bit) != 0) {
            if (mode == 4 && (e & 0x8000) != 0) {
                vscroll = e & 0x3FF;
            } else {
                hscroll = (e & 0x3F8u) | (b.hofs & 7u);
            }
        }
        if (mode != 4) {
            const std::uint16_t v = at(c3, (((b3.vofs & 0x3FFu) + 8) / s3) % h3);
            if ((v & bit) != 0) vscroll = v & 0x3FF;
        }
    }
    const unsigned y = ((vscroll & 0x3FF) + row - (row % m) + 1) & (hh * th - 1);
    const unsigned ty = y / th;
    const unsigned fy = y % th;
    const unsigned px = (xm + ((hscroll & 0x3FFu) << h)) & (w * tw - 1);
    const unsigned tx = px / tw;
    const std::uint16_t entry =
        ppu.vram[(b.map_base + ((tx >> 5) + (ty >> 5) * (w / 32)) * 1024 + (ty & 31) * 32 + (tx & 31)) & 0x7FFF];
    const unsigned cx = px % tw;
    const unsigned ry = (entry & 0x8000) != 0 ? th - 1 - fy : fy;
    const unsigned cc = (entry & 0x4000) != 0 ? tw - 1 - cx : cx;
    const unsigned character = (entry & 0x3FF) + (cc >> 3) + (ry >> 3) * 16;
    const std::uint32_t byte = (character * 8 * depth + b.char_base * 2) & 0xFFFF;
    unsigned c = 0;
    for (unsigned plane = 0; plane < depth; ++plane) {
        const std::uint16_t word = ppu.vram[((byte >> 1) + (ry & 7) + 8 * (plane / 2)) & 0x7FFF];
        const unsigned bits = plane % 2 == 0 ? word & 0xFF : word >> 8;
        c |= ((bits >> (7 - (cc & 7))) & 1) << plane;
    }
    if (c == 0) return std::nullopt;
    const unsigned palette = (entry >> 10) & 7;
    const unsigned base = depth == 4 ? palette * 16 : (depth == 2 ? palette * 4 + (ppu.bg_mode == 0 ? n * 32 : 0) : 0);
    return ppu.cgram[(c + base) & 0xFF];
}

struct ModelCase {
    const char* name;
    std::uint8_t bgmode;
    unsigned layer;
    bool mosaic;
};
class BackgroundModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BackgroundModel, RandomScenesMatchThePerPixelModel) {
    const ModelCase& c = GetParam();
    std::mt19937 random(77 + c.layer + 10 * c.bgmode + (c.mosaic ? 100 : 0));
    auto ppu = std::make_unique<SnesPpu>();
    const AccessContext context{};
    for (auto& word : ppu->vram) word = static_cast<std::uint16_t>(random());
    for (auto& color : ppu->cgram) color = static_cast<std::uint16_t>(random() & 0x7FFF);
    for (unsigned scene = 0; scene < 6; ++scene) {
        ppu->write(0x2105, static_cast<std::uint8_t>(c.bgmode | (random() & 0xF0)), context);
        ppu->write(static_cast<std::uint16_t>(0x2107 + c.layer), static_cast<std::uint8_t>(random()), context);
        ppu->write(0x2109, static_cast<std::uint8_t>(random()), context);  // BG3's map: offset-per-tile
        for (std::uint16_t address : {std::uint16_t{0x2111}, std::uint16_t{0x2112}}) {
            ppu->write(address, static_cast<std::uint8_t>(random()), context);
            ppu->write(address, static_cast<std::uint8_t>(random() & 7), context);
        }
        ppu->write(0x210B, static_cast<std::uint8_t>(random()), context);
        ppu->write(0x210C, static_cast<std::uint8_t>(random()), context);
        const auto hofs = static_cast<std::uint16_t>(0x210D + 2 * c.layer);
        for (std::uint16_t address : {hofs, static_cast<std::uint16_t>(hofs + 1)}) {
            ppu->write(address, static_cast<std::uint8_t>(random()), context);
            ppu->write(address, static_cast<std::uint8_t>(random() & 7), context);
        }
        // Mosaic size 1 included: in hires it still joins half-pixel pairs.
        ppu->write(0x2106, static_cast<std::uint8_t>(c.mosaic ? (random() & (scene == 0 ? 0x00 : 0xF0)) | 0x0F : 0),
                   context);
        ppu->write(0x212C, static_cast<std::uint8_t>(1u << c.layer), context);
        ppu->write(0x2100, 0x0F, context);
        for (unsigned row = 0; row < frame_height; row += 37) {
            ppu->render_line(row);
            for (unsigned x = 0; x < frame_width; ++x) {
                std::uint32_t expected = 0;
                if (c.bgmode == 5 || c.bgmode == 6) {
                    const auto left = model_bg_pixel(*ppu, c.layer, row, 2 * x).value_or(ppu->cgram[0]);
                    const auto right = model_bg_pixel(*ppu, c.layer, row, 2 * x + 1).value_or(ppu->cgram[0]);
                    const std::uint32_t a = expand_colour(left);
                    const std::uint32_t b = expand_colour(right);
                    for (unsigned s = 0; s < 24; s += 8)
                        expected |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + 1) >> 1) << s;
                } else {
                    expected = expand_colour(model_bg_pixel(*ppu, c.layer, row, x).value_or(ppu->cgram[0]));
                }
                if ((ppu->framebuffer[row * frame_width + x] & 0xFFFFFF) != expected) {
                    SpriteLine none{};
                    ScreenLine line;
                    ppu->compose_layers(row, static_cast<std::uint8_t>(1u << c.layer), 0, none, line);
                    std::string detail;
                    for (unsigned i = 0; i < 2; ++i) {
                        const unsigned at = c.bgmode >= 5 ? 2 * x + i : x;
                        detail += fmt::format(" [{}: render {:04X}/{} model {:04X}]", at, line[at].color, line[at].math,
                                              model_bg_pixel(*ppu, c.layer, row, at).value_or(0xFFFF));
                    }
                    FAIL() << c.name << " scene " << scene << " row " << row << " x " << x << detail;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, BackgroundModel,
    ::testing::Values(ModelCase{"mode1_bg1", 1, 0, false}, ModelCase{"mode1_bg3", 1, 2, false},
                      ModelCase{"mode0_bg4", 0, 3, false}, ModelCase{"mode3_bg1", 3, 0, false},
                      ModelCase{"mode5_bg1", 5, 0, false}, ModelCase{"mode5_bg2", 5, 1, false},
                      ModelCase{"mode1_bg2_mosaic", 1, 1, true}, ModelCase{"mode5_bg1_mosaic", 5, 0, true},
                      ModelCase{"mode0_bg3_mosaic", 0, 2, true}, ModelCase{"mode2_bg1_opt", 2, 0, false},
                      ModelCase{"mode2_bg2_opt", 2, 1, false}, ModelCase{"mode4_bg1_opt", 4, 0, false},
                      ModelCase{"mode4_bg2_opt", 4, 1, false}, ModelCase{"mode6_bg1_opt", 6, 0, false},
                      ModelCase{"mode2_bg1_opt_mosaic", 2, 0, true}),
    [](const ::testing::TestParamInfo<ModelCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace zelvo::snes::ppu
