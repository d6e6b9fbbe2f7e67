// The images our ROM kit assembles are well-formed cartridges.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace {

// Reads the images and the catalogue that the build produced, at paths given by build macros, and
// checks their header bytes against the SNES and GBA cartridge layouts. Checksums are computed
// again from the file instead of being compared with stored numbers, so the demo content may
// change without touching the tests. A file that cannot be opened reads as an empty vector, which
// the size assertions catch before the header is indexed.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RomKit, SnesDemoHasAFullScoringLoRomHeader) {
    const auto rom = read_file(ZELVO_DEMO_SNES);
    ASSERT_EQ(rom.size(), 128u * 1024);
    const std::size_t h = 0x7FC0;
    EXPECT_EQ(std::string(rom.begin() + h, rom.begin() + h + 10), "ZELVO DEMO");
    // The mask drops the speed bit, so 0x20 and 0x30 both pass; the low four bits, checked next,
    // hold the map kind.
    EXPECT_EQ(rom[h + 0x15] & 0xE0, 0x20);
    EXPECT_EQ(rom[h + 0x15] & 0x0F, 0);
    const unsigned complement = rom[h + 0x1C] | (rom[h + 0x1D] << 8);
    const unsigned checksum = rom[h + 0x1E] | (rom[h + 0x1F] << 8);
    EXPECT_EQ(complement ^ checksum, 0xFFFFu);
    std::uint32_t sum = 0;
    // The sum includes the checksum fields themselves. That works because the four bytes of a
    // matching pair always add up to 0x1FE: for 0x1234 and 0xEDCB, 0x12 + 0x34 + 0xED + 0xCB =
    // 0x1FE.
    for (auto b : rom) sum += b;
    EXPECT_EQ(sum & 0xFFFF, checksum);
    const unsigned reset = rom[0x7FFC] | (rom[0x7FFD] << 8);
    EXPECT_GE(reset, 0x8000u);
    // LoROM shows the start of the file at $8000, so a reset vector of 0x8000 means rom[0].
    EXPECT_EQ(rom[reset - 0x8000], 0x78);  // sei
}

// The points a header earns: checksum pair 8, map-mode speed bits 2, map kind fitting the place 2,
// printable title 1, known region 1.
int header_points(const std::vector<std::uint8_t>& rom, std::size_t h, std::initializer_list<int> kinds) {
    int points = 0;
    const unsigned complement = rom[h + 0x1C] | (rom[h + 0x1D] << 8);
    const unsigned checksum = rom[h + 0x1E] | (rom[h + 0x1F] << 8);
    // 0x0000 with 0xFFFF would also pass the XOR test, so a zero on either side is ruled out
    // first.
    if (complement != 0 && checksum != 0 && (complement ^ checksum) == 0xFFFF) points += 8;
    if ((rom[h + 0x15] & 0xE0) == 0x20) points += 2;
    for (int k : kinds) {
        if ((rom[h + 0x15] & 0x0F) == k) points += 2;
    }
    bool printable = true;
    // All 21 title bytes count, and zero is accepted as padding.
    for (std::size_t i = 0; i < 21; ++i) printable &= rom[h + i] == 0 || (rom[h + i] >= 0x20 && rom[h + i] <= 0x7E);
    points += printable ? 1 : 0;
    points += rom[h + 0x19] < 18 ? 1 : 0;
    return points;
}

// 8 + 2 + 2 + 1 + 1 = 14 is the most header_points can give when the kinds listed are distinct.
TEST(RomKit, EveryMapKindGetsAFullHeader) {
    const auto hirom = read_file(ZELVO_KIT_DIR "/kit-hirom.sfc");
    ASSERT_EQ(hirom.size(), 128u * 1024);
    EXPECT_EQ(header_points(hirom, 0xFFC0, {1, 10}), 14);
    // The same image must score lower at the LoROM place, so that the two candidates cannot tie.
    EXPECT_LT(header_points(hirom, 0x7FC0, {0, 2, 3}), 14);
    const unsigned reset = hirom[0xFFFC] | (hirom[0xFFFD] << 8);
    EXPECT_EQ(hirom[reset], 0x78);  // $00:8000 shows file offset 0x8000 in HiROM

    const auto sa1 = read_file(ZELVO_KIT_DIR "/kit-sa1.sfc");
    EXPECT_EQ(header_points(sa1, 0x7FC0, {0, 2, 3}), 14);
    // 0x23 earns both map-mode scores: its upper bits give 0x20, and its low digit 3 is in the
    // list.
    EXPECT_EQ(sa1[0x7FD5], 0x23);
    EXPECT_EQ(sa1[0x7FD6] >> 4, 3);  // SA-1 chip nibble

    const auto gsu = read_file(ZELVO_KIT_DIR "/kit-superfx.sfc");
    EXPECT_EQ(header_points(gsu, 0x7FC0, {0, 2, 3}), 14);
    EXPECT_EQ(gsu[0x7FD6] >> 4, 1);  // SuperFX chip nibble
    EXPECT_EQ(gsu[0x7FDA], 0x33);    // extended header
    // The byte sits three below the header, in the extended part; 6 means 64 KiB.
    EXPECT_EQ(gsu[0x7FBD], 6);       // 1 KiB << 6 of work RAM
}

TEST(RomKit, GbaDemoHasAValidHeaderComplement) {
    const auto rom = read_file(ZELVO_DEMO_GBA);
    ASSERT_GE(rom.size(), 0xC0u);
    // The top byte of the first little-endian ARM word, marking an unconditional branch over the
    // header.
    EXPECT_EQ(rom[3], 0xEA);  // b start
    EXPECT_EQ(std::string(rom.begin() + 0xA0, rom.begin() + 0xAA), "ZELVO DEMO");
    EXPECT_EQ(rom[0xAA], 0);
    EXPECT_EQ(std::string(rom.begin() + 0xAC, rom.begin() + 0xB0), "ZDME");
    EXPECT_EQ(rom[0xB2], 0x96);
    unsigned sum = 0;
    // The range includes the complement at 0xBD. If the bytes before it add up to 0x200, the
    // complement is 0xE7, and 0x2E7 + 0x19 = 0x300 ends in zero.
    for (std::size_t i = 0xA0; i <= 0xBD; ++i) sum += rom[i];
    EXPECT_EQ((sum + 0x19) & 0xFF, 0u);
}

// Computes the digests of the image afresh and looks for them in the catalogue text.
TEST(RomKit, DemoDatNamesTheImageByItsDigests) {
    const auto rom = read_file(ZELVO_DEMO_SNES);
    const auto identity = zelvo::RomIdentity::of(rom);
    const auto dat = read_file(ZELVO_DEMO_DAT_DIR "/snes/catalogue.dat");
    std::string text(dat.begin(), dat.end());
    std::string sha1 = identity.sha1;
    // The catalogue writes its digests in capitals. The inner cast matters because toupper is
    // undefined for negative values.
    for (auto& c : sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find("name \"Zelvo Demo (World)\""), std::string::npos);
    EXPECT_NE(text.find("sha1 " + sha1), std::string::npos) << text;
    // Eight digits with leading zeros: 0x1A2B must appear as 00001A2B.
    EXPECT_NE(text.find(fmt::format("crc {:08X}", identity.crc32)), std::string::npos) << text;
}

}  // namespace
