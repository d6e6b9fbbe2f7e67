/*
 * Builds ROM images in memory, as a rule from 0xFF filler with a header written at a candidate
 * offset, and checks what the loader makes of them. The filler scores 0 as a header, so a result
 * rests on the bytes a test sets. Header choice, field decoding, titles, regions and address
 * reduction have tests of their own, while the save memory rules run through one parameterised
 * test fed by a table.
 */
#include "zelvo/snes/cartridge/cartridge.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "zelvo/common/digest.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::snes::cartridge {
namespace {

// The defaults earn the full 14 points at 0x7FC0: 8 for the checksum pair, 2 and 2 for the map
// byte, 1 for the title and 1 for the region. A test names just the bytes it varies.
struct HeaderFields {
    std::string_view title = "TEST GAME";
    std::uint8_t map_mode = 0x20;
    std::uint8_t chipset = 0x00;
    std::uint8_t sram_size = 0;
    std::uint8_t region = 1;
    std::uint8_t developer = 0;
    std::uint8_t expansion = 0;
    bool checksum = true;
};

// Short titles are padded with spaces to the full width and long ones are cut. The image must
// already reach past the header, and offset must be at least 3, because the expansion byte sits
// three bytes before it.
void put_header(std::vector<std::uint8_t>& image, std::size_t offset, const HeaderFields& h) {
    std::memset(image.data() + offset, ' ', field::title_length);
    std::memcpy(image.data() + offset, h.title.data(), std::min(h.title.size(), field::title_length));
    image[offset + field::map_mode] = h.map_mode;
    image[offset + field::chipset] = h.chipset;
    image[offset + field::sram_size] = h.sram_size;
    image[offset + field::region] = h.region;
    image[offset + field::developer] = h.developer;
    image[offset - 3] = h.expansion;
    if (h.checksum) {
        // The words are 0x1234 and 0xEDCB, which are nonzero and XOR to 0xFFFF, as the 8-point
        // check demands. They are fixed, not summed from the image.
        image[offset + field::complement] = 0x34;
        image[offset + field::complement + 1] = 0x12;
        image[offset + field::checksum] = 0xCB;
        image[offset + field::checksum + 1] = 0xED;
    }
}

// Filler that no header test can mistake for a printable title or a small region byte.
std::vector<std::uint8_t> blank_image(std::size_t size) { return std::vector<std::uint8_t>(size, 0xFF); }

std::vector<std::uint8_t> lorom_image(const HeaderFields& h, std::size_t size = 0x20000) {
    auto image = blank_image(size);
    put_header(image, 0x7FC0, h);
    return image;
}

TEST(SnesCartridgeLoad, CopierHeaderRemovedOnlyWhenLengthModulo1024Is512) {
    auto plain = lorom_image({});
    auto with_copier = std::vector<std::uint8_t>(512, 0xAA);
    with_copier.insert(with_copier.end(), plain.begin(), plain.end());

    auto a = SnesCartridge::load(plain);
    auto b = SnesCartridge::load(with_copier);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rom.size(), 0x20000u);
    EXPECT_EQ(b->rom, plain);
    EXPECT_EQ(b->identity, a->identity);
    EXPECT_EQ(b->identity.sha1, digest::sha1_hex(plain));
    EXPECT_EQ(b->identity.crc32, digest::crc32(plain));
    EXPECT_EQ(b->identity.size, plain.size());

    // 256 extra bytes are not a copier header: the header stays where it was.
    auto odd = plain;
    odd.resize(odd.size() + 256, 0);
    auto c = SnesCartridge::load(odd);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->rom.size(), plain.size() + 256);
}

TEST(SnesCartridgeLoad, ShortImagesHaveNoHeader) {
    // The 512-byte image is taken for a bare copier header and stripped to nothing. 0x7FDF is one
    // byte short of 0x7FC0 + 32.
    for (std::size_t size : {std::size_t{0}, std::size_t{512}, std::size_t{0x7FDF}}) {
        auto result = SnesCartridge::load(std::vector<std::uint8_t>(size, 0));
        ASSERT_FALSE(result) << size;
        EXPECT_EQ(result.error(), CartridgeError::InvalidRomHeader);
        EXPECT_EQ(cartridge_error_text(result.error()), "Invalid ROM header");
    }
    // 0x7FE0 bytes hold the first candidate: all-zero bytes score the printable title and region.
    EXPECT_TRUE(SnesCartridge::load(std::vector<std::uint8_t>(0x7FE0, 0)));
}

TEST(SnesCartridgeHeader, TieGoesToTheLowerCandidate) {
    auto image = blank_image(0x20000);
    put_header(image, 0x7FC0, {.map_mode = 0x20});
    put_header(image, 0xFFC0, {.map_mode = 0x21});
    EXPECT_EQ(SnesCartridge::score_header(image, 0x7FC0), 14u);
    EXPECT_EQ(SnesCartridge::score_header(image, 0xFFC0), 14u);
    EXPECT_EQ(SnesCartridge::find_header(image), 0x7FC0u);

    // A strictly higher score at 0xFFC0 wins.
    put_header(image, 0x7FC0, {.map_mode = 0x21});
    // Nibble 1 does not fit 0x7FC0, so the score there drops from 14 to 12 while 0xFFC0 keeps 14.
    EXPECT_EQ(SnesCartridge::find_header(image), 0xFFC0u);
    auto cart = SnesCartridge::load(image);
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->map_mode, MapMode::HiRom);
}

TEST(SnesCartridgeHeader, ExHiRomCandidateAndSkipRule) {
    auto image = blank_image(0x410000);
    put_header(image, 0x40FFC0, {.map_mode = 0x25});
    EXPECT_EQ(SnesCartridge::find_header(image), 0x40FFC0u);
    // Shorter than 0x40FFC0 + 32: the third candidate is skipped, nothing else scores.
    image.resize(0x40FFDF);
    EXPECT_FALSE(SnesCartridge::find_header(image));
}

TEST(SnesCartridgeHeader, RegionByteAloneIsEnough) {
    auto image = blank_image(0x10000);
    image[0x7FC0 + field::region] = 3;  // score 1: region below 18, nothing else
    image[0xFFC0 + field::region] = 0xFF;
    EXPECT_EQ(SnesCartridge::score_header(image, 0x7FC0), 1u);
    EXPECT_EQ(SnesCartridge::find_header(image), 0x7FC0u);
    // 18 is the first region value that earns no point, so the score falls to 0 and the candidate
    // is refused.
    image[0x7FC0 + field::region] = 18;
    EXPECT_FALSE(SnesCartridge::find_header(image));
}

TEST(SnesCartridgeHeader, CoprocessorFromChipset) {
    struct Case {
        std::uint8_t chipset;
        std::uint8_t kind;
        std::uint8_t nibble;
    };
    // 0x12 stays at kind 0 because its low nibble is below 3, whatever its high nibble. 0x15 and
    // 0x1A share kind 2, and 0xF5 and 0xE3 share kind 7 but differ in the nibble kept.
    for (auto c : {Case{0x00, 0, 0}, Case{0x02, 0, 0}, Case{0x12, 0, 0}, Case{0x03, 1, 0}, Case{0x15, 2, 0},
                   Case{0x1A, 2, 0}, Case{0x35, 4, 0}, Case{0x55, 6, 0}, Case{0xF5, 7, 0xF}, Case{0xE3, 7, 0xE}}) {
        auto cp = Coprocessor::from_chipset(c.chipset);
        EXPECT_EQ(cp.kind, c.kind) << int(c.chipset);
        EXPECT_EQ(cp.other_nibble, c.nibble) << int(c.chipset);
    }
}

// High nibbles 2 and 3 are mixed to show that the low nibble alone decides; 7 is not listed and
// lands on LoRom.
TEST(SnesCartridgeHeader, MapModeNibble) {
    EXPECT_EQ(map_mode_from_byte(0x20), MapMode::LoRom);
    EXPECT_EQ(map_mode_from_byte(0x31), MapMode::HiRom);
    EXPECT_EQ(map_mode_from_byte(0x22), MapMode::Sdd1);
    EXPECT_EQ(map_mode_from_byte(0x23), MapMode::Sa1);
    EXPECT_EQ(map_mode_from_byte(0x35), MapMode::ExHiRom);
    EXPECT_EQ(map_mode_from_byte(0x3A), MapMode::Spc7110);
    EXPECT_EQ(map_mode_from_byte(0x27), MapMode::LoRom);
    EXPECT_EQ(map_mode_name(MapMode::ExHiRom), "ExHiROM");
    EXPECT_EQ(map_mode_name(MapMode::Sdd1), "S-DD1");
}

// The battery field says whether cartridge_info should report a save, not what the chipset byte
// claims: SizeByteZero has the same chipset as RamBattery but expects false, since it gets no
// memory. The name becomes part of the test's name, so it must be a valid identifier piece.
struct SramCase {
    const char* name;
    HeaderFields header;
    std::size_t sram;
    bool battery;
};

class SnesCartridgeSram : public testing::TestWithParam<SramCase> {};

TEST_P(SnesCartridgeSram, SizeAndBattery) {
    const auto& c = GetParam();
    auto cart = SnesCartridge::load(lorom_image(c.header));
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->sram.size(), c.sram);
    auto info = cart->cartridge_info();
    EXPECT_EQ(info.save.has_value(), c.battery);
    if (c.battery) {
        EXPECT_EQ(info.save->size, c.sram);
        EXPECT_TRUE(info.save->battery);
        EXPECT_EQ(info.save->kind, SaveKind::CartridgeSram);
    }
    // The nonzero sizes in the table are all powers of two, so size minus one is a full mask: 8192
    // gives 0x1FFF.
    if (!cart->sram.empty()) {
        EXPECT_EQ(cart->sram_is_power_of_two, true);
        EXPECT_EQ(cart->sram_mask, c.sram - 1);
    } else {
        EXPECT_FALSE(cart->sram_is_power_of_two);
    }
}

// Size byte 3 gives 1024 << 3 = 8192. Byte 10 gives exactly 1 MiB and is accepted; 11 asks for 2
// MiB and is dropped to 0, as is expansion 30, which asks for 2^40 bytes. Size byte 54 and
// expansion 60 lie past the shift range and give 0 before the limit is applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnesCartridgeSram,
    testing::Values(SramCase{"RamBattery", {.chipset = 0x02, .sram_size = 3}, 8192, true},
                    SramCase{"RamWithoutBattery", {.chipset = 0x01, .sram_size = 3}, 8192, false},
                    SramCase{"RomOnly", {.chipset = 0x00, .sram_size = 3}, 0, false},
                    SramCase{"SizeByteZero", {.chipset = 0x02, .sram_size = 0}, 0, false},
                    SramCase{"ChipsetNibble6HasNoRam", {.chipset = 0x06, .sram_size = 3}, 0, false},
                    SramCase{"OneMebibyte", {.chipset = 0x02, .sram_size = 10}, 1u << 20, true},
                    SramCase{"SizeByte11TooLarge", {.chipset = 0x02, .sram_size = 11}, 0, false},
                    SramCase{"SizeByte40TooLarge", {.chipset = 0x02, .sram_size = 40}, 0, false},
                    SramCase{"SizeByte54", {.chipset = 0x02, .sram_size = 54}, 0, false},
                    SramCase{"SuperFxPlain", {.chipset = 0x15}, 32768, true},
                    SramCase{"SuperFxExtended", {.chipset = 0x15, .developer = 0x33, .expansion = 6}, 65536, true},
                    SramCase{"SuperFxExtendedZero", {.chipset = 0x15, .developer = 0x33, .expansion = 0}, 32768, true},
                    SramCase{
                        "SuperFxExtendedTooLarge", {.chipset = 0x15, .developer = 0x33, .expansion = 30}, 0, false},
                    SramCase{"SuperFxExtended60", {.chipset = 0x13, .developer = 0x33, .expansion = 60}, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SnesCartridgeSramLimit, OversizedRequestIsLoggedAsWarning) {
    // The sink lambda captures nothing, so the list must be static for it to reach. Clearing it
    // matters when the test is repeated in one process.
    static std::vector<std::string> messages;
    messages.clear();
    log::set_test_sink([](std::string_view target, log::Level level, std::string_view message) {
        if (target == "snes::cartridge" && level == log::Level::warn) messages.emplace_back(message);
    });
    auto cart = SnesCartridge::load(lorom_image({.chipset = 0x02, .sram_size = 40}));
    // The sink is removed before the assertions, because a failing ASSERT returns at once and
    // would leave it installed for later tests.
    log::set_test_sink(nullptr);
    ASSERT_TRUE(cart);
    EXPECT_TRUE(cart->sram.empty());
    ASSERT_EQ(messages.size(), 1u);
    // The warning carries the size asked for, 1024 << 40 = 2^50, not the 0 that replaces it.
    EXPECT_NE(messages[0].find("1125899906842624"), std::string::npos) << messages[0];
}

TEST(SnesCartridgeTitle, TrailingNulsRemovedSpacesKept) {
    auto spaces = SnesCartridge::load(lorom_image({.title = "ABCD"}));
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->title(), "ABCD" + std::string(17, ' '));

    auto image = lorom_image({.title = "ABCD"});
    // Four letters and 17 NULs fill the 21 title bytes. Compare the space padding above, which
    // title() keeps.
    std::memset(image.data() + 0x7FC0 + 4, 0, 17);
    auto nuls = SnesCartridge::load(image);
    ASSERT_TRUE(nuls);
    EXPECT_EQ(nuls->title(), "ABCD");
    EXPECT_EQ(nuls->cartridge_info().title, "ABCD");
}

TEST(SnesCartridgeTitle, InvalidBytesBecomeReplacementCharacters) {
    auto image = lorom_image({.title = "AB"});
    image[0x7FC0 + 2] = 0xC3;  // a lead byte followed by a space: ill-formed
    image[0x7FC0 + 3] = 0x00;
    // NULs fill title bytes 3 to 20, so the trailing trim leaves the replacement character last.
    // 0xC3 costs the header its printable-title point, but the other 13 still let the image load.
    std::memset(image.data() + 0x7FC0 + 3, 0, 18);
    auto cart = SnesCartridge::load(image);
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->title(), "AB\xEF\xBF\xBD");
}

TEST(SnesCartridgeRegion, CodesAndVideoStandard) {
    struct Case {
        std::uint8_t code;
        VideoStandard standard;
        std::uint8_t tag;
    };
    // The codes sit on both sides of the changes of standard: 1 to 2, 12 to 13 and 15 to 16.
    for (auto c :
         {Case{0, VideoStandard::Ntsc, 0}, Case{1, VideoStandard::Ntsc, 1}, Case{2, VideoStandard::Pal, 2},
          Case{12, VideoStandard::Pal, 12}, Case{13, VideoStandard::Ntsc, 13}, Case{15, VideoStandard::Ntsc, 15},
          Case{16, VideoStandard::Pal, 16}, Case{17, VideoStandard::Pal, 17}}) {
        auto cart = SnesCartridge::load(lorom_image({.region = c.code}));
        ASSERT_TRUE(cart) << int(c.code);
        EXPECT_EQ(cart->video_standard(), c.standard) << int(c.code);
        EXPECT_EQ(cart->region().tag, c.tag);
        EXPECT_EQ(cart->cartridge_info().video_standard, c.standard);
    }
    // Region byte $20 does not score, so the header must earn its place otherwise.
    auto cart = SnesCartridge::load(lorom_image({.region = 0x20}));
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->region(), (Region{Region::other_tag, 0x20}));
    EXPECT_EQ(cart->region().display(), "Region $20");
    EXPECT_EQ(cart->video_standard(), VideoStandard::Ntsc);
    auto info = cart->cartridge_info();
    EXPECT_EQ(info.system, System::Snes);
    ASSERT_TRUE(info.region);
    EXPECT_EQ(info.region->code, 0x20);
}

TEST(SnesCartridgeRom, MaskForPowerOfTwoOnly) {
    auto pow2 = SnesCartridge::load(lorom_image({}, 0x20000));
    ASSERT_TRUE(pow2);
    EXPECT_TRUE(pow2->rom_is_power_of_two);
    EXPECT_EQ(pow2->rom_mask, 0x1FFFFu);
    EXPECT_EQ(pow2->reduce_rom(0x20005), 5u);

    auto odd = SnesCartridge::load(lorom_image({}, 0x18000));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->rom_is_power_of_two);
    // A plain mask would fail here: 0x18007 & 0x17FFF is 0x10007. The expected 7 needs a reduction
    // by the real size.
    EXPECT_EQ(odd->reduce_rom(0x18000 + 7), 7u);
}

}  // namespace
}  // namespace zelvo::snes::cartridge
