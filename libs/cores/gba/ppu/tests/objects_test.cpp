/*
 * Draws single lines of hand-made objects and checks the colour, priority, mode and window mask of
 * chosen columns. A test writes palette colours, tiles and OAM entries through scene, which edits
 * the memories of ppu; render() then resets both output lines and passes them with ppu.memory() to
 * GbaPpu::render_objects, and at() reads the result. Video memory persists between render() calls
 * within a test, so a later step changes just the entry, line or control bit that matters. The
 * display control value is an argument here rather than a register set in ppu.
 */
#include <gtest/gtest.h>

#include "video_scene.hpp"
#include "zelvo/gba/ppu/objects.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {
namespace {

using testing::Scene;

constexpr std::uint16_t obj_on = dispctl::enable_obj;
constexpr std::uint16_t one_d = dispctl::sprite_mapping;
// Object tile numbers count in steps of 32 bytes from here, at both colour depths: tile 1023
// starts at 0x10000 + 1023 * 32 = 0x17FE0.
constexpr std::uint32_t obj_tiles = object_tile_base;

class ObjectsTest : public ::testing::Test {
protected:
    // An all-zero OAM entry is a visible 8x8 object at (0, 0) using tile 0, so unused entries must
    // be hidden before a test can rely on empty columns.
    void SetUp() override { scene.hide_all_objects(); }

    void render(std::uint16_t dispctl_value, unsigned line, unsigned mh = 1, unsigned mv = 1) {
        // render_objects works on lines its caller has prepared. Without this reset, pixels and
        // marks from an earlier call would pass for objects of this one.
        objects.fill(ObjectPixel{0, 0, ObjectMode::none});
        mask.fill(0);
        GbaPpu::render_objects(dispctl_value, mh, mv, ppu.memory(), line, objects, mask);
    }
    // Colour of column x, or -1 when no object covers it.
    int at(unsigned x) const { return objects[x].mode == ObjectMode::none ? -1 : objects[x].colour; }

    GbaPpu ppu;
    Scene scene{ppu};
    ObjectLine objects{};
    WindowMask mask{};
};

// 256-colour object colours are palette entries 256 + index; here colour value = index.
void identity_object_palette(Scene& scene) {
    // Starts at 1 because index 0 is the transparent pixel of an object tile.
    for (unsigned i = 1; i < 256; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i));
}

// The arguments are the shape and then the size field of an OAM entry. Shape 1 is wider than tall
// and shape 2 taller than wide; shape 3 yields an empty optional.
TEST_F(ObjectsTest, SizeTableHasTwelveSizesAndNoShapeThree) {
    EXPECT_EQ(object_size(0, 3)->width, 64u);
    EXPECT_EQ(object_size(1, 0)->width, 16u);
    EXPECT_EQ(object_size(1, 0)->height, 8u);
    EXPECT_EQ(object_size(2, 3)->width, 32u);
    EXPECT_EQ(object_size(2, 3)->height, 64u);
    EXPECT_FALSE(object_size(3, 0).has_value());
}

TEST_F(ObjectsTest, YNear255WrapsToTheTopLines) {
    identity_object_palette(scene);
    // 8x16, 256 colours, 1D: tiles 0-1 (64 bytes each), each row's pixels hold row + 1.
    for (unsigned row = 0; row < 16; ++row)
        for (unsigned x = 0; x < 8; ++x) scene.pixel_8bpp(obj_tiles + (row / 8) * 64, x, row % 8, row + 1);
    scene.object(0, 0x8000 | 0x2000 | 250, 20, 0);
    for (unsigned line = 0; line < 10; ++line) {
        render(obj_on | one_d, line);
        EXPECT_EQ(at(20), static_cast<int>(line + 6 + 1)) << "line " << line;
    }
    render(obj_on | one_d, 10);
    EXPECT_EQ(at(20), -1);
    render(obj_on | one_d, 249);
    EXPECT_EQ(at(20), -1);
    render(obj_on | one_d, 250);
    EXPECT_EQ(at(20), 1);
}

TEST_F(ObjectsTest, XNear511WrapsToTheLeftColumns) {
    identity_object_palette(scene);
    // 16x16, 256 colours, 1D: column c of row 0 holds c + 1.
    for (unsigned c = 0; c < 16; ++c) scene.pixel_8bpp(obj_tiles + (c / 8) * 64, c % 8, 0, c + 1);
    // X is a 9-bit field, so screen column x shows object column x + 512 - 500. Column 0 gets
    // object column 12 (colour 13) and column 3 the last one (colour 16).
    scene.object(0, 0x2000 | 0, 0x4000 | 500, 0);
    render(obj_on | one_d, 0);
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(at(x), static_cast<int>(12 + x + 1)) << "column " << x;
    EXPECT_EQ(at(4), -1);
    EXPECT_EQ(at(239), -1);
}

TEST_F(ObjectsTest, TwoDimensionalMappingUsesRowsOf32Tiles) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i));
    const unsigned tiles[] = {0, 1, 2, 3, 32, 33};
    for (unsigned i = 0; i < 6; ++i) scene.fill_4bpp(obj_tiles + tiles[i] * 32, i + 1);
    scene.object(0, 0, 0x4000 | 0, 0);  // 16x16, 16 colours, tile 0
    render(obj_on, 0);
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(8), 2);
    render(obj_on, 8);
    EXPECT_EQ(at(0), 5) << "2D: tile 32 below tile 0";
    EXPECT_EQ(at(8), 6);
    // The mapping bit alone changes the result. The object is two tiles wide, so in 1D its second
    // tile row starts at tile 2 (colour 3) instead of tile 32 (colour 5).
    render(obj_on | one_d, 8);
    EXPECT_EQ(at(0), 3) << "1D: tile 2 follows tile 1";
    EXPECT_EQ(at(8), 4);
}

TEST_F(ObjectsTest, TwoDimensional256ColourRowsAre16Tiles) {
    identity_object_palette(scene);
    scene.fill_8bpp(obj_tiles + 0 * 64, 7);
    scene.fill_8bpp(obj_tiles + 16 * 64, 9);
    scene.object(0, 0x2000, 0x4000, 0);
    render(obj_on, 8);
    EXPECT_EQ(at(0), 9);
}

TEST_F(ObjectsTest, PriorityTiesKeepTheEarlierEntry) {
    scene.colour(256 + 1, 0x0011);
    scene.colour(256 + 2, 0x0022);
    scene.colour(256 + 3, 0x0033);
    scene.fill_4bpp(obj_tiles, 1);
    scene.fill_4bpp(obj_tiles + 32, 2);
    scene.fill_4bpp(obj_tiles + 64, 3);
    // The three objects cover columns 10-17, 12-19 and 16-23, so column 13 has the first two,
    // column 16 all three and column 19 the last two.
    scene.object(0, 0, 10, 0x0400 | 0);  // priority 1, colour 1
    scene.object(1, 0, 12, 0x0400 | 1);  // priority 1, colour 2, later: stays behind
    scene.object(2, 0, 16, 0x0000 | 2);  // priority 0, colour 3: replaces where it overlaps
    render(obj_on, 0);
    EXPECT_EQ(at(11), 0x11);
    EXPECT_EQ(at(13), 0x11) << "equal priority: entry 0 stays in front of entry 1";
    EXPECT_EQ(at(16), 0x33) << "a smaller priority number replaces an earlier entry";
    EXPECT_EQ(at(19), 0x33);
    EXPECT_EQ(at(24), -1);
    EXPECT_EQ(objects[16].priority, 0);
    EXPECT_EQ(objects[11].priority, 1);
}

TEST_F(ObjectsTest, Bit9WithoutAffineHidesAndModesAreRecorded) {
    scene.colour(257, 0x1234);
    scene.fill_4bpp(obj_tiles, 1);
    scene.object(0, 0x0200, 0, 0);
    scene.object(1, 0x0400, 20, 0);  // semi-transparent
    scene.object(2, 0x0C00, 40, 0);  // mode 3: not drawn
    render(obj_on, 0);
    EXPECT_EQ(at(0), -1);
    EXPECT_EQ(at(20), 0x1234);
    EXPECT_EQ(objects[20].mode, ObjectMode::semi_transparent);
    EXPECT_EQ(at(40), -1);
}

TEST_F(ObjectsTest, FlipsMirrorTheTile) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i));
    // A single corner pixel tells the flips apart: mirrored in X it moves to column 7 of row 0,
    // mirrored in Y to column 0 of row 7.
    scene.pixel_4bpp(obj_tiles, 0, 0, 5);  // top-left only
    scene.object(0, 0, 0x1000 | 0, 0);     // horizontal flip at X 0
    scene.object(1, 0, 0x2000 | 16, 0);    // vertical flip at X 16
    render(obj_on, 0);
    EXPECT_EQ(at(7), 5);
    EXPECT_EQ(at(0), -1);
    EXPECT_EQ(at(16), -1);
    render(obj_on, 7);
    EXPECT_EQ(at(16), 5);
}

TEST_F(ObjectsTest, AffineIdentityMatchesTheRegularObject) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i * 3));
    // The index (x * 7 + y * 3) % 15 + 1 stays within 1-15, so no pixel is transparent and a
    // shifted sample shows up as a wrong colour.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            scene.pixel_4bpp(obj_tiles + ((x / 8) + (y / 8) * 2) * 32, x % 8, y % 8, (x * 7 + y * 3) % 15 + 1);
    // 0x100 is 1.0 in 8.8 fixed point. With group 3 instead of 0, the result depends on the group
    // number in attr1 bits 9-13 being decoded.
    scene.affine_group(3, 0x100, 0, 0, 0x100);
    for (unsigned line = 0; line < 16; ++line) {
        // Both entries are rewritten for each line because the second half swaps which one is
        // hidden. The regular line has to be copied before the next render() resets objects.
        scene.object(0, 0, 0x4000 | 0, 0);
        scene.object(1, 0x0200, 0, 0);
        render(obj_on | one_d, line);
        const ObjectLine regular = objects;
        scene.object(0, 0x0200, 0, 0);
        scene.object(1, 0x0100, 0x4000 | (3 << 9) | 0, 0);
        render(obj_on | one_d, line);
        for (unsigned x = 0; x < 16; ++x) EXPECT_EQ(objects[x].colour, regular[x].colour) << line << "," << x;
    }
}

TEST_F(ObjectsTest, DoubleSizeCentresTheObjectInTwiceTheBox) {
    scene.colour(257, 0x7FFF);
    scene.fill_4bpp(obj_tiles, 1);
    scene.affine_group(0, 0x100, 0, 0, 0x100);
    scene.object(0, 0x0300 | 10, 100, 0);  // 8x8 affine, double size: box 16x16 at (100, 10)
    for (unsigned line = 10; line < 26; ++line) {
        render(obj_on, line);
        // Double size enlarges the box, not the picture: the 8x8 object sits 4 pixels in from each
        // edge, on rows 14-21 and columns 104-111.
        const bool row_inside = line >= 14 && line < 22;
        for (unsigned x = 100; x < 116; ++x) {
            const bool inside = row_inside && x >= 104 && x < 112;
            EXPECT_EQ(at(x) != -1, inside) << "line " << line << " column " << x;
        }
    }
}

TEST_F(ObjectsTest, AffineScalingHalvesTheSize) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i));
    for (unsigned x = 0; x < 8; ++x) scene.pixel_4bpp(obj_tiles, x, 4, x + 1);
    scene.affine_group(0, 0x200, 0, 0, 0x200);  // texel step 2 per pixel: half size
    scene.object(0, 0x0100, 0, 0);
    render(obj_on, 4);
    // Columns 2-5 show texels 0, 2, 4, 6; the outer columns fall outside the object.
    EXPECT_EQ(at(1), -1);
    EXPECT_EQ(at(2), 1);
    EXPECT_EQ(at(3), 3);
    EXPECT_EQ(at(5), 7);
    EXPECT_EQ(at(6), -1);
}

TEST_F(ObjectsTest, ObjectWindowObjectsOnlyMarkTheMask) {
    scene.colour(257, 0x1111);
    scene.fill_4bpp(obj_tiles, 1);
    scene.object(0, 0x0800, 30, 0);
    render(obj_on, 0);
    EXPECT_EQ(at(30), -1);
    EXPECT_EQ(mask[30], 0) << "OBJ window disabled: no mark";
    // A mark needs both enable bits, and even then the object line stays empty.
    render(obj_on | dispctl::enable_obj_window, 0);
    EXPECT_EQ(at(30), -1);
    for (unsigned x = 0; x < 240; ++x) EXPECT_EQ(mask[x], x >= 30 && x < 38 ? 1 : 0) << x;
}

TEST_F(ObjectsTest, DisabledObjectsLeaveTheOutputsAsPrepared) {
    scene.colour(257, 0x1111);
    scene.fill_4bpp(obj_tiles, 1);
    scene.object(0, 0x0800, 0, 0);
    scene.object(1, 0, 0, 0);
    // Calls render_objects directly, since render() would overwrite these marker values. With
    // objects off they must survive, although entry 1 would cover column 0 and entry 0 would mark
    // it.
    ObjectLine line;
    line.fill(ObjectPixel{0xABCD, 3, ObjectMode::none});
    WindowMask m;
    m.fill(7);
    GbaPpu::render_objects(dispctl::enable_obj_window, 1, 1, ppu.memory(), 0, line, m);
    EXPECT_EQ(line[0].colour, 0xABCD);
    EXPECT_EQ(m[0], 7);
}

TEST_F(ObjectsTest, MosaicRepeatsColumnsAndRows) {
    for (unsigned i = 1; i < 16; ++i) scene.colour(256 + i, static_cast<std::uint16_t>(i));
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) scene.pixel_4bpp(obj_tiles, x, y, y * 8 + x < 15 ? y * 8 + x + 1 : 15);
    scene.object(0, 0x1000, 0, 0);
    // Sources snap to the start of their block: columns 0-3 read column 0 and columns 4-7 read
    // column 4. An unsnapped row 1 would give 9 in column 0.
    render(obj_on, 1, 4, 2);  // row 1 - (1 mod 2) = 0
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(3), 1);
    EXPECT_EQ(at(4), 5);
    EXPECT_EQ(at(7), 5);
}

TEST_F(ObjectsTest, TilesPastTheEndOfVramAreTransparent) {
    // Tile 1023 of 256 colours would need bytes up to 0x1801F.
    for (std::uint32_t o = 0x17FE0; o < vram_size; ++o) ppu.vram[o] = 1;
    scene.colour(257, 0x2222);
    // Column 0 would read the byte at 0x17FE0, which is inside VRAM and holds 1, yet nothing may
    // show: a tile that does not fit as a whole is dropped.
    scene.object(0, 0x2000, 0, 1023);
    render(obj_on | one_d, 0);
    EXPECT_EQ(at(0), -1);
    // The same tile of 16 colours ends exactly at the end of VRAM and is drawn.
    scene.object(0, 0, 0, 1023);
    // Read as 4-bit pixels, a byte of 1 is index 1 on the left and 0 on the right, so column 0
    // takes palette entry 257.
    render(obj_on | one_d, 0);
    EXPECT_EQ(at(0), 0x2222);
}

}  // namespace
}  // namespace zelvo::gba::ppu
