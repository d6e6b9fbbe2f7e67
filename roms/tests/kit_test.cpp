// The images our ROM kit assembles are well-formed cartridges.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RomKit, SnesDemoHasAFullScoringLoRomHeader) {
    const auto rom = read_file(ZELVO_DEMO_SNES);
    ASSERT_EQ(rom.size(), 128u * 1024);
    const std::size_t h = 0x7FC0;
    EXPECT_EQ(std::string(rom.begin() + h, rom.begin() + h + 10), "ZELVO DEMO");
    EXPECT_EQ(rom[h + 0x15] & 0xE0, 0x20);
    EXPECT_EQ(rom[h + 0x15] & 0x0F, 0);
    const unsigned complement = rom[h + 0x1C] | (rom[h + 0x1D] << 8);
    const unsigned checksum = rom[h + 0x1E] | (rom[h + 0x1F] << 8);
    EXPECT_EQ(complement ^ checksum, 0xFFFFu);
    std::uint32_t sum = 0;
    for (auto b : rom) sum += b;
    EXPECT_EQ(sum & 0xFFFF, checksum);
    const unsigned reset = rom[0x7FFC] | (rom[0x7FFD] << 8);
    EXPECT_GE(reset, 0x8000u);
    EXPECT_EQ(rom[reset - 0x8000], 0x78);  // sei
}

TEST(RomKit, GbaDemoHasAValidHeaderComplement) {
    const auto rom = read_file(ZELVO_DEMO_GBA);
    ASSERT_GE(rom.size(), 0xC0u);
    EXPECT_EQ(rom[3], 0xEA);  // b start
    EXPECT_EQ(std::string(rom.begin() + 0xA0, rom.begin() + 0xAA), "ZELVO DEMO");
    EXPECT_EQ(rom[0xAA], 0);
    EXPECT_EQ(std::string(rom.begin() + 0xAC, rom.begin() + 0xB0), "ZDME");
    EXPECT_EQ(rom[0xB2], 0x96);
    unsigned sum = 0;
    for (std::size_t i = 0xA0; i <= 0xBD; ++i) sum += rom[i];
    EXPECT_EQ((sum + 0x19) & 0xFF, 0u);
}

TEST(RomKit, DemoDatNamesTheImageByItsDigests) {
    const auto rom = read_file(ZELVO_DEMO_SNES);
    const auto identity = zelvo::RomIdentity::of(rom);
    const auto dat = read_file(ZELVO_DEMO_DAT_DIR "/snes/catalogue.dat");
    std::string text(dat.begin(), dat.end());
    std::string sha1 = identity.sha1;
    for (auto& c : sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find("name \"Zelvo Demo (World)\""), std::string::npos);
    EXPECT_NE(text.find("sha1 " + sha1), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("crc {:08X}", identity.crc32)), std::string::npos) << text;
}

}  // namespace
