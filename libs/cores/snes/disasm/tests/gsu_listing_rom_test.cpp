// Our assembled SuperFX program, listed from its ROM image through the GSU's map: the lines give
// back the source as it was written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/snes/disasm/superfx.hpp"

namespace {

// Covers the whole path from a file on disk through the cartridge loader to finished lines, where
// the other listing tests poke bytes into a cartridge by hand.
TEST(GsuListingProgram, GivesBackItsSource) {
    const std::filesystem::path path = std::filesystem::path(ZELVO_DISASM_ROM_DIR) / "gsu-listing.sfc";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also leaves the image empty, so the message shows the path.
    ASSERT_FALSE(image.empty()) << path;
    auto cart = zelvo::snes::cartridge::SnesCartridge::load(std::move(image));
    ASSERT_TRUE(cart.has_value());

    // Only the bne line has an annotation: $8016 + 2 - 5 = $8013. Move and adc appear because the
    // prefix on an earlier line is still in force.
    const std::vector<std::string> expected = {
        "00:8000 F1 34 12 iwt r1, #$1234",
        "00:8003 AC 10 ibt r12, #$10",
        "00:8005 23 with r3",
        "00:8006 14 move r4",
        "00:8007 3D alt1",
        "00:8008 55 adc r5",
        "00:8009 3E alt2",
        "00:800A A2 40 sms ($40*2), r2",
        "00:800C 3D alt1",
        "00:800D B6 from r6",
        "00:800E 57 adc r7",
        "00:800F 3F alt3",
        "00:8010 F8 78 56 lm r8, ($5678)",
        "00:8013 EC dec r12",
        "00:8014 3C loop",
        "00:8015 01 nop",
        "00:8016 08 FB bne $8013  \u2192 00:8013",
        "00:8018 01 nop",
        "00:8019 94 link #4",
        "00:801A 9B jmp r11",
        "00:801B 01 nop",
        "00:801C 00 stop",
        "00:801D 01 nop",
    };
    const auto lines = zelvo::snes::superfx::disassemble(*cart, 0, 0x008000, expected.size());
    std::vector<std::string> listed;
    for (const auto& line : lines) {
        std::string s = std::string(line.address_text.view()) + " " + std::string(line.bytes_text.view()) + " " +
                        std::string(line.text.view());
        // The annotation is set off by two spaces and left out when empty, so other lines have no
        // trailing blanks.
        if (!line.annotation.view().empty()) s += "  " + std::string(line.annotation.view());
        listed.push_back(std::move(s));
    }
    EXPECT_EQ(listed, expected);
}

}  // namespace
