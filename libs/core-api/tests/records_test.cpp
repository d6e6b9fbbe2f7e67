/*
 * Fixes the texts and byte layouts that the record types give, from sizes and region names to the
 * pixels of a frame. Region::from_code folds codes without a name into one tag but keeps the code
 * for display. A cartridge's game key depends on both the ROM bytes and the system. The tests
 * share no state, so their order does not matter.
 */
#include "zelvo/core-api/records.hpp"

#include <gtest/gtest.h>

#include "zelvo/core-api/debug_records.hpp"

namespace {

using namespace zelvo;

// MB is used only for an exact multiple: 1572864 is one and a half and shows as 1536 KB. KB round
// down, so 2047 gives 1 KB.
TEST(FormatSize, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},  {1024, "1 KB"},       {1048576, "1 MB"},
        {1572864, "1536 KB"}, {4194304, "4 MB"}, {1048577, "1024 KB"}, {2047, "1 KB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(Region, DisplaysNamesAndOtherCodes) {
    EXPECT_EQ(Region::from_code(0).display(), "Japan");
    EXPECT_EQ(Region::from_code(1).display(), "North America");
    EXPECT_EQ(Region::from_code(17).display(), "Australia");
    const Region other = Region::from_code(0x1F);
    EXPECT_EQ(other.tag, 18);
    EXPECT_EQ(other.display(), "Region $1F");
    EXPECT_EQ(fmt::format("{}", Region{18, 0x20}), "Region $20");
    EXPECT_EQ(fmt::format("{} {}", VideoStandard::Ntsc, VideoStandard::Pal), "NTSC PAL");
}

TEST(Records, SystemsButtonsAndKeys) {
    EXPECT_EQ(system_slug(System::Snes), "snes");
    EXPECT_EQ(system_name(System::Gba), "GBA");
    EXPECT_EQ(button_name(Button::Select), "Select");
    EXPECT_EQ(button_name(Button::Up), "Up");

    const ControllerInfo keypad{{Button::A, Button::B, Button::Select, Button::Start, Button::Right, Button::Left,
                                 Button::Up, Button::Down, Button::R, Button::L},
                                "GBA Keypad",
                                0};
    EXPECT_TRUE(keypad.has_button(Button::L));
    EXPECT_FALSE(keypad.has_button(Button::X));
    EXPECT_FALSE(keypad.has_button(Button::Y));

    const std::vector<std::uint8_t> rom(4096, 0x5A);
    CartridgeInfo a{"A", RomIdentity::of(rom), {}, {}, System::Snes, {}};
    CartridgeInfo b{"B", RomIdentity::of(rom), {}, {}, System::Snes, {}};
    EXPECT_EQ(a.game_key(), b.game_key());
    EXPECT_EQ(a.identity.size, 4096u);
    EXPECT_EQ(a.identity.sha1.size(), 40u);
    // The ROM bytes stay the same, so only the system can make the keys differ.
    b.system = System::Gba;
    EXPECT_NE(a.game_key(), b.game_key());
}

TEST(Records, FrameBytesAreRgbaInMemory) {
    // With the lowest byte first in memory, 0xFF030201 is read as 1, 2, 3, 0xFF.
    const std::uint32_t pixels[2] = {0xFF030201u, 0x80060504u};  // alpha in the top byte
    FrameView view{pixels, 2, 1};
    const auto bytes = view.bytes();
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[7], 0x80);
}

}  // namespace
