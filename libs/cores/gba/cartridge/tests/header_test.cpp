/*
 * Checks title decoding, the region lookup and the assembled cartridge record against small
 * synthetic ROMs. Tests that need a full header build one with a shared helper and then patch
 * single bytes, while the short-ROM test makes its own buffers. The digests are compared with
 * independent implementations, zlib in process and the sha1sum command through a temporary file,
 * so that test can end as skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "zelvo/gba/cartridge/header.hpp"

namespace zelvo::gba::cartridge {
namespace {

// `size` must be at least 0xB0, since the title and letter are written unchecked. A title over 12
// bytes is cut, a shorter one is padded with zeros.
std::vector<std::uint8_t> rom_with_header(std::string_view title, std::uint8_t letter, std::size_t size = 0x200) {
    std::vector<std::uint8_t> rom(size);
    // Varied filler, so digests do not run over uniform data.
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (std::size_t i = 0; i < title_length; ++i) rom[title_offset + i] = i < title.size() ? title[i] : 0;
    rom[region_letter_offset] = letter;
    return rom;
}

struct RegionCase {
    char letter;
    std::uint8_t code;
};

class RegionLetters : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionLetters, MapToRegionCodes) { EXPECT_EQ(region_code(GetParam().letter), GetParam().code); }

// G, K and R are gaps inside the D to S table; C, U, 'e' and 0 fall outside its bounds.
INSTANTIATE_TEST_SUITE_P(Table, RegionLetters,
                         ::testing::Values(RegionCase{'D', 9}, RegionCase{'E', 1}, RegionCase{'F', 6},
                                           RegionCase{'I', 10}, RegionCase{'J', 0}, RegionCase{'P', 2},
                                           RegionCase{'S', 8}, RegionCase{'G', 255}, RegionCase{'K', 255},
                                           RegionCase{'R', 255}, RegionCase{'U', 255}, RegionCase{'C', 255},
                                           RegionCase{'e', 255}, RegionCase{0, 255}));

TEST(Title, TrailingNulsAreRemoved) {
    EXPECT_EQ(read_title(rom_with_header("TESTGAME", 'E')), "TESTGAME");
    EXPECT_EQ(read_title(rom_with_header("PAD  ", 'E')), "PAD  ");
    EXPECT_EQ(read_title(rom_with_header("", 'E')), "");
}

TEST(Title, NulInsideTheTitleStays) {
    auto rom = rom_with_header("AB", 'E');
    rom[title_offset + 3] = 'C';
    // The explicit length keeps the literal's inner NUL; the eight zeros after 'C' are trimmed.
    EXPECT_EQ(read_title(rom), std::string("AB\0C", 4));
}

TEST(Title, InvalidUtf8BecomesReplacementCharacters) {
    auto rom = rom_with_header("GAME", 'J');
    rom[title_offset + 4] = 0xFF;
    EXPECT_EQ(read_title(rom), "GAME\xEF\xBF\xBD");
    rom = rom_with_header("\xC3\xA9T\xC3\xA9", 'J');  // two-byte characters are kept whole
    EXPECT_EQ(read_title(rom), "\xC3\xA9T\xC3\xA9");
}

TEST(CartridgeInfo, DigestsAgreeWithSha1sumAndZlib) {
    auto rom = rom_with_header("ZELVO", 'E', 0x1234);
    const CartridgeInfo info = cartridge_info(rom);
    EXPECT_EQ(info.title, "ZELVO");
    EXPECT_EQ(info.system, System::Gba);
    EXPECT_EQ(info.identity.size, rom.size());
    EXPECT_EQ(info.identity.crc32, ::crc32(0L, rom.data(), static_cast<uInt>(rom.size())));
    ASSERT_TRUE(info.region.has_value());
    EXPECT_EQ(info.region->tag, 1);
    EXPECT_FALSE(info.save.has_value());
    EXPECT_FALSE(info.video_standard.has_value());

    const std::string path = ::testing::TempDir() + "gba_header_test.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(rom.data(), 1, rom.size(), file);
    // Closing flushes the data before sha1sum opens the file.
    std::fclose(file);
    std::FILE* pipe = ::popen(("sha1sum " + path).c_str(), "r");
    if (pipe == nullptr) GTEST_SKIP() << "sha1sum is not available";
    // sha1sum prints 40 hex digits first, then the file name, which is not read.
    char digest[41] = {};
    const bool got = std::fread(digest, 1, 40, pipe) == 40;
    ::pclose(pipe);
    std::remove(path.c_str());
    // popen starts a shell, so a missing command shows up here as a short read.
    if (!got) GTEST_SKIP() << "sha1sum gave no digest";
    EXPECT_EQ(info.identity.sha1, std::string(digest, 40));
}

TEST(CartridgeInfo, UnknownRegionLetterGivesNoRegion) {
    EXPECT_FALSE(cartridge_info(rom_with_header("X", 'U')).region.has_value());
}

// The sizes straddle the field edges: 0xA0 holds no title byte, 0xA5 five, 0xAC all twelve, and
// 0xAF ends just before the region letter.
TEST(ShortRom, IsNeverReadPastItsEnd) {
    // Built on the heap at exactly its length so the sanitizer sees any read past the end.
    for (std::size_t size : {0u, 0x10u, 0xA0u, 0xA5u, 0xACu, 0xAFu}) {
        std::vector<std::uint8_t> rom(size, 'A');
        const CartridgeInfo info = cartridge_info(rom);
        EXPECT_EQ(info.title, std::string(std::min<std::size_t>(size > 0xA0 ? size - 0xA0 : 0, 12), 'A')) << size;
        EXPECT_FALSE(info.region.has_value()) << size;
        EXPECT_EQ(info.identity.size, size);
    }
    // 0xB0 is the smallest size that includes the letter.
    std::vector<std::uint8_t> rom(0xB0, 0);
    rom[0xAF] = 'P';
    EXPECT_EQ(cartridge_info(rom).region->tag, 2);
}

}  // namespace
}  // namespace zelvo::gba::cartridge
