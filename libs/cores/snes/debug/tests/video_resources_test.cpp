// The SNES video resources, their ids and change keys.

#include "video_fixture.hpp"
#include "zelvo/common/siphash.hpp"
#include "zelvo/snes/debug/long_address.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

// Pins the order as well as the content: the palette, the objects, then a tiles and map pair for
// each background layer. The other tests index into this list by position, so entry 2 must stay
// BG1's tiles and entry 3 its map.
TEST_F(VideoTest, ResourcesListTheLayersAndTheSuperFxBitmapOnlyWithASuperFx) {
    const auto plain = video->resources();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"snes.palette", "CGRAM"}, {"snes.objects", "Objects"}, {"snes.tiles.0", "BG1"}, {"snes.map.0", "BG1"},
        {"snes.tiles.1", "BG2"},   {"snes.map.1", "BG2"},       {"snes.tiles.2", "BG3"}, {"snes.map.2", "BG3"},
        {"snes.tiles.3", "BG4"},   {"snes.map.3", "BG4"},
    };
    ASSERT_EQ(plain.size(), 10u);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].id, expected[i].first);
        EXPECT_EQ(plain[i].label, expected[i].second);
        EXPECT_FALSE(plain[i].group.has_value());
        EXPECT_TRUE(plain[i].enabled);
    }
    EXPECT_EQ(plain[0].kind, ResourceKind::Palette);
    EXPECT_EQ(plain[1].kind, ResourceKind::Objects);
    EXPECT_EQ(plain[2].kind, ResourceKind::Tiles);
    EXPECT_EQ(plain[3].kind, ResourceKind::Map);
    EXPECT_FALSE(video->resource_hash(SharedString("snes.gsu.bitmap")).has_value());
    EXPECT_FALSE(video->bitmap(SharedString("snes.gsu.bitmap")).has_value());

    // Reopening replaces the core and points `video` at the new one's inspector, so nothing
    // borrowed from the first core may be used after this. The bitmap is appended last, which
    // leaves the positions of the ten other resources unchanged.
    open({.chipset = 0x13});
    const auto gsu = video->resources();
    ASSERT_EQ(gsu.size(), 11u);
    EXPECT_EQ(gsu.back(), (VideoResource{std::nullopt, "snes.gsu.bitmap", "GSU Bitmap", ResourceKind::Bitmap, true}));
}

TEST_F(VideoTest, LayerOneIsLabelledAsTheModeSevenPlaneWhileModeSevenIsCurrentOrLogged) {
    reg(0x2105, 0x07);
    EXPECT_EQ(video->resources()[2].label, "BG1 / M7");
    EXPECT_EQ(video->resources()[3].label, "BG1 / M7");
    EXPECT_EQ(video->resources()[4].label, "BG2");
    // Back in mode 1, a row of the frame drawn in mode 7 keeps the label.
    draw_row(10);
    reg(0x2105, 0x01);
    EXPECT_EQ(video->resources()[2].label, "BG1 / M7");
    // Once a frame without mode 7 completes, its log replaces the current one.
    for (unsigned row = 0; row < 224; ++row) draw_row(row);
    // All 224 rows, row 10 among them, were drawn again in mode 1 before the frame ends, so no
    // mode 7 row is left for the label to follow.
    ppu().vblank_start();
    EXPECT_EQ(video->resources()[2].label, "BG1");
}

TEST_F(VideoTest, LayerIdsTakeAnOptionalPlusAndLeadingZerosAndNothingElse) {
    reg(0x2105, 0x00);  // mode 0: all four layers exist
    const auto layer2 = video->tiles(SharedString("snes.tiles.2"), std::nullopt);
    // Checked first because two empty optionals compare equal, which would let the loop below pass
    // without any sheet.
    ASSERT_TRUE(layer2.has_value());
    for (const char* id : {"snes.tiles.+2", "snes.tiles.002", "snes.tiles.+0002"}) {
        EXPECT_EQ(video->tiles(SharedString(id), std::nullopt), layer2) << id;
        EXPECT_TRUE(video->resource_hash(SharedString(id)).has_value()) << id;
    }
    EXPECT_EQ(video->tilemap(SharedString("snes.map.03")), video->tilemap(SharedString("snes.map.3")));
    EXPECT_TRUE(video->viewport(SharedString("snes.map.+1")).has_value());

    // 4 is the first number past the last layer. The long numbers sit at the 64-bit limit, one
    // past it and far past it: a parser that wrapped around would read 18446744073709551616 as 0
    // and accept it as BG1.
    for (const char* suffix : {"", "+", "-", "-1", "4", "1x", "++1", " 1", "1 ", "0x1", "18446744073709551615",
                               "18446744073709551616", "99999999999999999999999"}) {
        const std::string tiles = std::string("snes.tiles.") + suffix;
        const std::string map = std::string("snes.map.") + suffix;
        EXPECT_FALSE(video->resource_hash(SharedString(tiles)).has_value()) << tiles;
        EXPECT_FALSE(video->tiles(SharedString(tiles), std::nullopt).has_value()) << tiles;
        EXPECT_FALSE(video->resource_hash(SharedString(map)).has_value()) << map;
        EXPECT_FALSE(video->tilemap(SharedString(map)).has_value()) << map;
        // An unknown id gives an empty list here, where the other queries give an empty optional.
        EXPECT_TRUE(video->overlays(SharedString(map)).empty()) << map;
        EXPECT_FALSE(video->viewport(SharedString(map)).has_value()) << map;
    }
    // Ids are matched exactly; a tiles id is no map id and the other way round.
    for (const char* id :
         {"snes.tiles", "snes.map", "SNES.tiles.0", "snes.tile.0", "snes.palette ", "snes.objects.0"}) {
        EXPECT_FALSE(video->resource_hash(SharedString(id)).has_value()) << id;
    }
    EXPECT_FALSE(video->tilemap(SharedString("snes.tiles.0")).has_value());
    EXPECT_FALSE(video->tiles(SharedString("snes.map.0"), std::nullopt).has_value());
}

// The keys rebuilt from the field list, fed to the one-shot SipHash as one byte string.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Appends the low `n` bytes of `v`, least significant first, so `le(0x1234, 2)` adds $34 and
    // then $12. `n` must not exceed 8, or the shift would reach the width of the value.
    void le(std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint64_t hash() const { return digest::siphash13(data); }
};

// Rebuilds each key by hand from register values chosen to be distinct. Field order and width both
// count, so a field added to a key, moved or widened has to be changed here too.
TEST_F(VideoTest, KeysHashTheDocumentedFieldSequences) {
    auto& p = ppu();
    reg(0x2121, 0x1F);
    reg(0x2122, 0x34);
    reg(0x2122, 0x12);  // one completed colour; CGADD moved on to $20
    reg(0x2105, 0x39);  // mode 1, BG3 priority, BG1 and BG2 16 × 16
    reg(0x2107, 0x47);  // BG1 map at $4400, 64 × 64
    reg(0x210B, 0x21);
    reg(0x2101, 0x6B);  // OBJ base $6000, gap $1000, size selection 3
    reg(0x2123, 0x2A);
    reg(0x2126, 0x10);
    reg(0x212E, 0x03);
    p.bg[0].hofs = 0x5FF;
    p.bg[0].vofs = 0x123;
    // Set directly, since the tests fill VRAM by hand; 77 then has to turn up as the first field
    // of the video key.
    p.vram_write_count = 77;

    Bytes pb;
    pb.le(1, 8);     // CGRAM write counter
    pb.le(0x20, 8);  // CGADD
    const std::uint64_t P = pb.hash();
    EXPECT_EQ(key("snes.palette"), (ResourceKey{P, P, 0}));

    Bytes vb;
    vb.le(77, 8);
    vb.le(1, 8);
    vb.le(1, 1);  // BG mode
    vb.le(0, 2);  // no row drawn yet
    vb.le(0, 1);  // EXTBG
    vb.le(0, 1);  // direct colour
    vb.le(1, 1);  // BG3 priority
    // Columns are character base, map base, two map size bits and the 16 × 16 flag. $210B = $21
    // gives BG1 1 × $1000 and BG2 2 × $1000; $2107 = $47 gives the map base ($47 & $FC) × 256 =
    // $4400, and its low two bits are the size bits.
    const std::array<std::array<std::uint32_t, 5>, 4> layers = {{
        {0x1000, 0x4400, 1, 1, 1},
        {0x2000, 0, 0, 0, 1},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    }};
    for (const auto& l : layers) {
        vb.le(l[0], 4);
        vb.le(l[1], 4);
        vb.le(l[2], 1);
        vb.le(l[3], 1);
        vb.le(l[4], 1);
    }
    // $2101 = $6B is 011 01 011 in binary: size selection 3, gap 1 × $1000 and base 3 × $2000 =
    // $6000.
    vb.le(0x6000, 4);
    vb.le(0x1000, 4);
    vb.le(3, 1);
    const std::uint64_t V = vb.hash();
    EXPECT_EQ(key("snes.tiles.0"), (ResourceKey{V, V, 0}));

    Bytes ob;
    // The object key is built on the video key, so it changes with VRAM, CGRAM and the layer
    // registers as well as with the OAM bytes.
    ob.le(V, 8);
    ob.data.insert(ob.data.end(), p.oam.begin(), p.oam.end());
    EXPECT_EQ(key("snes.objects"), (ResourceKey{ob.hash(), ob.hash(), 0}));

    Bytes wb;
    // The window registers in address order: $2123 to $212B, then $212E and $212F. The written
    // values therefore land at positions 0, 3 and 9.
    for (std::uint8_t b : {0x2A, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x03, 0}) wb.le(b, 1);
    wb.le(0, 8);  // no frame completed
    Bytes mb;
    mb.le(wb.hash(), 8);
    // Bit 10 of the stored scroll is dropped, so $5FF enters the key as $1FF; $123 goes in
    // unchanged.
    mb.le(0x1FF, 4);
    mb.le(0x123, 4);
    EXPECT_EQ(key("snes.map.0"), (ResourceKey{V, V, mb.hash()}));
    // BG4 is missing from mode 1: its key carries no scroll.
    Bytes m3;
    m3.le(wb.hash(), 8);
    EXPECT_EQ(key("snes.map.3").overlay, m3.hash());
}

TEST_F(VideoTest, ACgramWriteChangesEveryKeyAndAScrollOnlyTheMapOverlay) {
    open({.chipset = 0x13});
    const std::vector<std::string> ids = {"snes.palette", "snes.objects",   "snes.tiles.0", "snes.map.0",
                                          "snes.tiles.3", "snes.map.3",     "snes.map.1",   "snes.tiles.2",
                                          "snes.map.2",   "snes.gsu.bitmap"};
    reg(0x2105, 0x02);  // mode 2: BG1 and BG2 only
    std::vector<ResourceKey> before;
    for (const auto& id : ids) before.push_back(key(id));
    // Tiles and map views share the image part of the key. Scroll and windows go into the overlay
    // part, which a tile sheet leaves at 0.
    EXPECT_EQ(key("snes.tiles.0").primary, key("snes.map.0").primary);
    EXPECT_EQ(key("snes.tiles.0").overlay, 0u);
    EXPECT_NE(key("snes.map.0").overlay, 0u);

    // Half a colour completes nothing.
    reg(0x2122, 0x1F);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(key(ids[i]), before[i]) << ids[i];
    // The second byte completes the colour $001F and advances the CGRAM write counter, which feeds
    // the primary key of all the resources listed, even those of layers missing from mode 2.
    reg(0x2122, 0x00);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(key(ids[i]).primary, before[i].primary) << ids[i];
        EXPECT_EQ(key(ids[i]).primary, key(ids[i]).secondary) << ids[i];
    }

    // The keys are taken again after the colour write, so that the differences found below come
    // from the scroll writes alone.
    before.clear();
    for (const auto& id : ids) before.push_back(key(id));
    reg(0x210D, 0x08);  // BG1 horizontal scroll
    // The scroll port takes two writes, low byte first, so $08 then $00 scrolls BG1 by 8 pixels.
    reg(0x210D, 0x00);
    reg(0x2111, 0x08);  // BG3 horizontal scroll: BG3 does not exist in mode 2
    reg(0x2111, 0x00);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const ResourceKey now = key(ids[i]);
        EXPECT_EQ(now.primary, before[i].primary) << ids[i];
        // BG2 was not scrolled, and the keys of BG3 and BG4 hold no scroll while the mode lacks
        // those layers, so BG1's map is the one overlay to change.
        if (ids[i] == "snes.map.0") {
            EXPECT_NE(now.overlay, before[i].overlay);
        } else {
            EXPECT_EQ(now.overlay, before[i].overlay) << ids[i];
        }
    }
}

TEST_F(VideoTest, TheInspectorIsTheCoresOwnAndLongAddressesReadBankColonOffset) {
    EXPECT_EQ(core->video(), video);
    // The upper 8 of the 24 bits are the bank and the lower 16 the offset; both are padded with
    // zeros to their full width in the text.
    EXPECT_EQ(snes::debug::LongAddress::from(0x7E1234).text(), "7E:1234");
    EXPECT_EQ(snes::debug::LongAddress::from(0x00000A).text(), "00:000A");
    EXPECT_EQ((snes::debug::LongAddress{0xC0, 0xFFEE}).text(), "C0:FFEE");
}

}  // namespace
