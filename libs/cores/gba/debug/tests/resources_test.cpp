/*
 * Sets up a machine through registers, memory patches and colours, then asks the debugger's video
 * functions what they see: the resource list, palettes, tile sheets and change keys. Answers
 * follow the machine's state at the moment of the call, so a test can write a register and ask for
 * the same id again to get a different answer. Mode and control registers stay as last written, so
 * the order of the steps inside a test matters. An id that does not fit the function or the
 * current mode gives an empty optional.
 */
#include <gtest/gtest.h>

#include "video_fixture.hpp"
#include "zelvo/common/siphash.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::gba::debug::testing;
namespace video = zelvo::gba::debug::video;

using Resources = VideoFixture;

// The list does not depend on the video mode: map and tile entries stay listed and enabled in
// modes 3 and 5, where asking for their contents gives nothing. Order counts, since entries are
// compared by position. A map and its tile sheet share a label such as BG0, so the id is what
// tells them apart.
TEST_F(Resources, ElevenInEveryMode) {
    const std::vector<std::tuple<std::string, std::string, ResourceKind>> expected = {
        {"gba.palette", "BG", ResourceKind::Palette},
        {"gba.palette.obj", "OBJ", ResourceKind::Palette},
        {"gba.objects", "Objects", ResourceKind::Objects},
        {"gba.bg0", "BG0", ResourceKind::Map},
        {"gba.bg1", "BG1", ResourceKind::Map},
        {"gba.bg2", "BG2", ResourceKind::Map},
        {"gba.bg3", "BG3", ResourceKind::Map},
        {"gba.tiles.0", "BG0", ResourceKind::Tiles},
        {"gba.tiles.1", "BG1", ResourceKind::Tiles},
        {"gba.tiles.2", "BG2", ResourceKind::Tiles},
        {"gba.tiles.3", "BG3", ResourceKind::Tiles}};
    for (const std::uint16_t mode : {0, 3, 5}) {
        reg(0x04000000, mode);
        const auto list = video::resources();
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].id.str(), std::get<0>(expected[i]));
            EXPECT_EQ(list[i].label.str(), std::get<1>(expected[i]));
            EXPECT_EQ(list[i].kind, std::get<2>(expected[i]));
            EXPECT_EQ(list[i].group, std::nullopt);
            EXPECT_TRUE(list[i].enabled);
        }
    }
    // The core answers as its own video inspector.
    const VideoInspector* inspector = core->video();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->resources(), video::resources());
    EXPECT_EQ(inspector->palette(SharedString("gba.palette")), video::palette(m, "gba.palette"));
    EXPECT_EQ(inspector->tilemap(SharedString("gba.bg0")), std::nullopt);  // mode 5 now
    // A layer index is the position in the id table, and the id has to match exactly: other letter
    // case or a trailing blank finds no layer.
    EXPECT_EQ(video::layer_index(video::map_ids, "gba.bg2"), 2u);
    EXPECT_EQ(video::layer_index(video::map_ids, "GBA.BG2"), std::nullopt);
    EXPECT_EQ(video::layer_index(video::map_ids, "gba.bg2 "), std::nullopt);
}

TEST_F(Resources, PaletteRowsAndColourConversion) {
    colour(0, 0x7FFF);
    colour(1, 0x8000);
    colour(2, 0x001F);
    colour(3, 0x0001);
    // Colours are two bytes each, so index 256 lands at 0x05000200, the first colour of the object
    // palette.
    colour(256, 0x1234);
    const auto bg = video::palette(m, "gba.palette");
    ASSERT_TRUE(bg);
    ASSERT_EQ(bg->rows.size(), 16u);
    for (const auto& row : bg->rows) EXPECT_EQ(row.size(), 16u);
    EXPECT_EQ(bg->rows[0][0], (PaletteColor{0x7FFF, 255, 255, 255}));
    // Bit 15 stays in the raw value but adds nothing to the channels, so 0x8000 shows as black.
    // For 0x0001 below, red is 1, and (1 << 3) | (1 >> 2) gives 8.
    EXPECT_EQ(bg->rows[0][1], (PaletteColor{0x8000, 0, 0, 0}));
    EXPECT_EQ(bg->rows[0][2], (PaletteColor{0x001F, 255, 0, 0}));
    EXPECT_EQ(bg->rows[0][3], (PaletteColor{0x0001, 8, 0, 0}));
    EXPECT_TRUE(bg->caption.view().empty());
    const auto obj = video::palette(m, "gba.palette.obj");
    ASSERT_TRUE(obj);
    // 0x1234: red 0x14 -> 0xA5, green 0x11 -> 0x8C, blue 0x04 -> 0x21.
    EXPECT_EQ(obj->rows[0][0], (PaletteColor{0x1234, 0xA5, 0x8C, 0x21}));
    EXPECT_EQ(video::palette(m, "gba.objects"), std::nullopt);
    EXPECT_EQ(video::palette(m, "gba.palette.OBJ"), std::nullopt);
}

// Tile 1 of a 4-bit sheet, row 0 bytes 21 00 00 10: pixels 1, 2, 0, 0, 0, 0, 0, 1 (low nibble left).
TEST_F(Resources, FourBitTilesTakeTheSelectedRow) {
    patch(0x06000020, {0x21, 0x00, 0x00, 0x10});
    colour(1, 0x001F);
    colour(2, 0x03E0);
    // Row 3 starts at colour 3 x 16 = 0x30, so pixel values 1 and 2 read 0x31 and 0x32 once that
    // row is selected.
    colour(0x31, 0x7C00);
    colour(0x32, 0x7FFF);
    const auto sheet = video::tiles(m, "gba.tiles.0", std::nullopt);
    ASSERT_TRUE(sheet);
    // 1024 tiles of 32 bytes cover 32 KiB from the character base; tile 1 therefore starts at
    // 0x20.
    EXPECT_EQ(sheet->tiles.size(), 1024u);
    EXPECT_EQ(sheet->bytes_per_tile, 32u);
    EXPECT_EQ(sheet->depth, 4);
    EXPECT_EQ(sheet->tile_width, 8u);
    EXPECT_EQ(sheet->tile_height, 8u);
    const TileCell& tile = sheet->tiles[1];
    EXPECT_EQ(tile.source, (MemoryLocation{SharedString("gba.vram"), 0x06000020}));
    EXPECT_TRUE(tile.details.empty());
    // Pixels run row by row, 8 to a row, so indexes 0 to 7 are the top row. Pixel value 0 stays
    // clear.
    std::vector<std::uint32_t> expected(64, clear);
    expected[0] = red;
    expected[1] = green;
    expected[7] = red;
    EXPECT_EQ(tile.pixels, expected);
    // Colour 0x37 selects row 3: values 1 and 2 become colours 0x31 and 0x32.
    const auto row3 = video::tiles(m, "gba.tiles.0", PaletteSelection{SharedString("gba.palette"), 0x37});
    expected[0] = blue;
    expected[1] = white;
    expected[7] = blue;
    EXPECT_EQ(row3->tiles[1].pixels, expected);
    // A selection in the object palette leaves the sheet on row 0.
    const auto obj = video::tiles(m, "gba.tiles.0", PaletteSelection{SharedString("gba.palette.obj"), 0x37});
    EXPECT_EQ(obj->tiles[1].pixels, sheet->tiles[1].pixels);
}

TEST_F(Resources, EightBitTilesIgnoreTheSelection) {
    reg(0x04000008, 0x0080);  // BG0CNT: 8 bits per pixel
    // One byte is one pixel here, and tile 1 starts 64 bytes in. The byte 0x31 is a full colour
    // number, not two nibbles, so there is no row left to choose and a selection must change
    // nothing.
    patch(0x06000040, {0x31, 0x00, 0x02});
    colour(2, 0x03E0);
    colour(0x31, 0x7C00);
    const auto plain = video::tiles(m, "gba.tiles.0", std::nullopt);
    const auto selected = video::tiles(m, "gba.tiles.0", PaletteSelection{SharedString("gba.palette"), 0x37});
    ASSERT_TRUE(plain && selected);
    EXPECT_EQ(plain->depth, 8);
    EXPECT_EQ(plain->bytes_per_tile, 64u);
    EXPECT_EQ(plain->tiles.size(), 1024u);
    std::vector<std::uint32_t> expected(64, clear);
    expected[0] = blue;
    expected[2] = green;
    EXPECT_EQ(plain->tiles[1].pixels, expected);
    EXPECT_EQ(plain->tiles[1].source.address, 0x06000040u);
    EXPECT_EQ(selected->tiles[1].pixels, expected);
}

TEST_F(Resources, SheetSizesAndLayersWithoutTiles) {
    reg(0x04000008, 0x000C);  // character base 3: 16 KiB left below 64 KiB
    // Base 3 is 3 x 0x4000 = 0xC000. The 0x4000 bytes up to 0x10000 hold 512 tiles of 32 bytes, so
    // the sheet is cut short instead of running on into object tiles.
    EXPECT_EQ(video::tiles(m, "gba.tiles.0", std::nullopt)->tiles.size(), 512u);
    EXPECT_EQ(video::tiles(m, "gba.tiles.0", std::nullopt)->tiles[0].source.address, 0x0600C000u);
    // In mode 2 BG2 is an affine layer. Its map entries are single bytes, so 256 tiles are all it
    // can name, and its depth is 8 although BG2CNT was never set to 8 bits. BG0 is not available
    // in this mode.
    reg(0x04000000, 2);
    const auto affine = video::tiles(m, "gba.tiles.2", std::nullopt);
    ASSERT_TRUE(affine);
    EXPECT_EQ(affine->tiles.size(), 256u);
    EXPECT_EQ(affine->depth, 8);
    EXPECT_EQ(video::tiles(m, "gba.tiles.0", std::nullopt), std::nullopt);
    // Mode 1 keeps BG2 as an affine layer but has no BG3.
    reg(0x04000000, 1);
    EXPECT_EQ(video::tiles(m, "gba.tiles.3", std::nullopt), std::nullopt);
    EXPECT_TRUE(video::tiles(m, "gba.tiles.2", std::nullopt));
    for (std::uint16_t mode = 3; mode < 8; ++mode) {
        reg(0x04000000, mode);
        for (const auto id : video::tile_sheet_ids) EXPECT_EQ(video::tiles(m, id, std::nullopt), std::nullopt);
    }
    EXPECT_EQ(video::tiles(m, "gba.bg0", std::nullopt), std::nullopt);
}

// Appends the low `bytes` bytes of v, lowest first: 0x1234 with 2 gives 34 12. `bytes` must not
// exceed 8, because a shift by 64 or more is undefined.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST_F(Resources, ChangeKeys) {
    reg(0x04000000, 0x0100);
    reg(0x0400000C, 0x1234);  // BG2CNT
    reg(0x04000018, 0x0021);  // BG2HOFS
    reg(0x0400001A, 0x0102);  // BG2VOFS
    reg(0x04000040, 0x10F0);
    reg(0x04000042, 0x2030);
    reg(0x04000044, 0x00A0);
    reg(0x04000046, 0x0506);
    reg(0x04000048, 0x0F0F);
    reg(0x0400004A, 0x0303);
    colour(5, 0x1111);
    // A reference, so the streams built further down read the counters as they stand then,
    // including the extra palette write. A write between building a stream and asking for its key
    // could make the two disagree.
    const auto& ppu = m.ppu;
    const auto palette_key = video::resource_hash(m, "gba.palette");
    ASSERT_TRUE(palette_key);
    // Palette keys are the bare write counter, not a hash. Both palettes share that counter, so a
    // write to either one changes the key of both.
    EXPECT_EQ(*palette_key, (ResourceKey{ppu.palette_writes, ppu.palette_writes, 0}));
    EXPECT_EQ(video::resource_hash(m, "gba.palette.obj"), palette_key);
    // A write of the value already there still changes the key.
    m.bus.write16(0x0500000A, 0x1111);
    EXPECT_NE(video::resource_hash(m, "gba.palette"), palette_key);

    // The keys over the byte streams as listed: 64-bit counters, 16-bit registers, a register
    // pair as its length 2 and the two values.
    std::vector<std::uint8_t> objects;
    put_le(objects, ppu.vram_writes, 8);
    put_le(objects, ppu.palette_writes, 8);
    put_le(objects, ppu.oam_writes, 8);
    put_le(objects, 0x0100, 2);
    const std::uint64_t objects_key = digest::siphash13(objects);
    EXPECT_EQ(video::resource_hash(m, "gba.objects"), (ResourceKey{objects_key, objects_key, 0}));

    // Content covers what the pixels depend on: video memory, colours, the display control and the
    // layer's own control register. The object memory counter is left out. The stream is 20 bytes,
    // and both order and widths must match for the hashes to agree.
    std::vector<std::uint8_t> content;
    put_le(content, ppu.vram_writes, 8);
    put_le(content, ppu.palette_writes, 8);
    put_le(content, 0x0100, 2);
    put_le(content, 0x1234, 2);
    const std::uint64_t content_key = digest::siphash13(content);
    // Layout gathers what surrounds the layer: windows, blending, object writes and scroll, 68
    // bytes in all. The 2 that opens it is the layer number; the later 64-bit 2s are pair lengths.
    std::vector<std::uint8_t> layout;
    put_le(layout, 2, 8);  // the layer number
    put_le(layout, 0x0100, 2);
    put_le(layout, 0x1234, 2);
    put_le(layout, 2, 8);  // WIN0H, WIN1H
    put_le(layout, 0x10F0, 2);
    put_le(layout, 0x2030, 2);
    put_le(layout, 2, 8);  // WIN0V, WIN1V
    put_le(layout, 0x00A0, 2);
    put_le(layout, 0x0506, 2);
    put_le(layout, 0x0F0F, 2);
    put_le(layout, 0x0303, 2);
    put_le(layout, ppu.vram_writes, 8);
    put_le(layout, ppu.oam_writes, 8);
    put_le(layout, ppu.trace_revision, 8);
    put_le(layout, 0x0021, 2);
    put_le(layout, 0x0102, 2);
    // The sheet and the map of one layer share their content key. Only the map carries a layout
    // key, the sheet having 0 there.
    EXPECT_EQ(video::resource_hash(m, "gba.tiles.2"), (ResourceKey{content_key, content_key, 0}));
    EXPECT_EQ(video::resource_hash(m, "gba.bg2"), (ResourceKey{content_key, content_key, digest::siphash13(layout)}));

    // A scroll write moves the layout key only.
    const auto before = video::resource_hash(m, "gba.bg2");
    reg(0x04000018, 0x0022);
    const auto after = video::resource_hash(m, "gba.bg2");
    EXPECT_EQ(after->primary, before->primary);
    EXPECT_NE(after->overlay, before->overlay);
    EXPECT_EQ(video::resource_hash(m, "gba.bg0")->primary, video::resource_hash(m, "gba.tiles.0")->primary);
    // There is no fifth layer, and gba.vram names a memory space in tile locations, not a video
    // resource.
    EXPECT_EQ(video::resource_hash(m, "gba.bg4"), std::nullopt);
    EXPECT_EQ(video::resource_hash(m, "gba.vram"), std::nullopt);
}

}  // namespace
