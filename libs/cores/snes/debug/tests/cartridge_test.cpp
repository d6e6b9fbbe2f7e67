/*
 * Loads small built images as cartridges and checks the panel made from each, first whole for a
 * plain LoROM header and then one row at a time for headers that differ in a few fields.
 */
#include "zelvo/snes/debug/cartridge.hpp"

#include <gtest/gtest.h>

#include "image.hpp"

namespace {

using namespace zelvo;
using zelvo::snes::cartridge::SnesCartridge;
using zelvo::snes::debug::test::Header;
using zelvo::snes::debug::test::image;

// Flattens the first group to label and value pairs, in order. at() and std::get throw on a
// missing group or an entry that is not a FieldRow, which fails the calling test.
std::vector<std::pair<std::string, std::string>> rows(const CartridgePanel& panel) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : panel.groups.at(0).entries) {
        const auto& row = std::get<FieldRow>(e.value);
        EXPECT_EQ(row.flag, 0);
        out.emplace_back(row.label.str(), row.value.str());
    }
    return out;
}

TEST(CartridgePanel, SixRowsOfAPlainLoRomCartridge) {
    auto cart = SnesCartridge::load(image({}));
    ASSERT_TRUE(cart.has_value());
    const auto panel = snes::debug::info_lines(*cart);
    EXPECT_EQ(panel.title, "PANEL TEST           ");  // 21 title bytes; trailing spaces stay
    EXPECT_FALSE(panel.subtitle.has_value());
    EXPECT_EQ(panel.cover, nullptr);
    ASSERT_EQ(panel.groups.size(), 1u);
    EXPECT_FALSE(panel.groups[0].title.has_value());
    EXPECT_EQ(rows(panel), (std::vector<std::pair<std::string, std::string>>{{"Mapper", "LoROM"},
                                                                             {"Speed", "Slow (2.68 MHz)"},
                                                                             {"Region", "North America"},
                                                                             {"ROM size", "1 MB"},
                                                                             {"SRAM size", "0 B"},
                                                                             {"Header", "$007FC0"}}));
}

// A case's row is the position in the list of the test above: 0 mapper, 1 speed, 2 region, 4 SRAM
// size, 5 header. Fields left out keep Header's defaults.
TEST(CartridgePanel, RowsFollowTheHeader) {
    // The image has to reach past its header, so offset 0x40FFC0 needs 0x410000 bytes. SRAM size 3
    // is 1 KB shifted left by 3, which is 8 KB; region 0x20 is shown as its hex code.
    const struct {
        Header header;
        std::size_t row;
        const char* value;
    } cases[] = {
        {{.map_mode = 0x30}, 1, "Fast (3.58 MHz)"},
        {{.map_mode = 0x20}, 1, "Slow (2.68 MHz)"},
        {{.offset = 0xFFC0, .rom_size = 0x20000, .map_mode = 0x21}, 5, "$00FFC0"},
        {{.offset = 0xFFC0, .rom_size = 0x20000, .map_mode = 0x21}, 0, "HiROM"},
        {{.offset = 0x40FFC0, .rom_size = 0x410000, .map_mode = 0x25}, 5, "$40FFC0"},
        {{.region = 0x20}, 2, "Region $20"},
        {{.chipset = 0x02, .sram_size = 3}, 4, "8 KB"},
    };
    for (const auto& c : cases) {
        auto cart = SnesCartridge::load(image(c.header));
        ASSERT_TRUE(cart.has_value()) << c.value;
        EXPECT_EQ(rows(snes::debug::info_lines(*cart)).at(c.row).second, c.value);
    }
}

}  // namespace
