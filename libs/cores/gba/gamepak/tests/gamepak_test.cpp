/*
 * Checks the GamePak mostly through a real bus, so that address routing, window folding and bounds
 * are exercised together. The fixture maps a 4 MiB patterned ROM into a fresh bus for each test
 * and diverts log output into a shared list, which shows whether a write was refused. The last
 * test calls a GamePak directly, with a ROM too short to hold a header.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelvo/common/log.hpp"
#include "zelvo/gba/gamepak/gamepak.hpp"

namespace zelvo::gba::gamepak {
namespace {

// The sink is a plain function pointer without a context, so the captured lines live in a static
// that outlasts each test; SetUp empties it.
std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}
void capture(std::string_view target, zelvo::log::Level, std::string_view message) {
    log_lines().push_back(std::string(target) + ": " + std::string(message));
}

// Fills each byte with the low byte of its offset XOR the next byte up, so neighbouring pages
// differ: offset 0x102 holds 0x03, offset 0x002 holds 0x02. The header writes below need a size of
// at least 0xB0.
std::vector<std::uint8_t> patterned_rom(std::size_t size) {
    std::vector<std::uint8_t> rom(size);
    for (std::size_t i = 0; i < size; ++i) rom[i] = static_cast<std::uint8_t>((i >> 8) ^ i);
    const char title[] = "TESTGAME";
    // The title field is 12 bytes; the four after the name are zeroed so the pattern does not run
    // on into the title.
    for (std::size_t i = 0; i < 12; ++i) rom[0xA0 + i] = i < 8 ? static_cast<std::uint8_t>(title[i]) : 0;
    // The last character of the game code, from which the test expects a region with tag 1.
    rom[0xAF] = 'E';
    return rom;
}

class GamePakTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_lines().clear();
        zelvo::log::set_filter("error");
        zelvo::log::set_test_sink(&capture);
        pak->map_into(*bus);
    }
    // Detaches the sink so that later logging no longer reaches this capture.
    void TearDown() override { zelvo::log::set_test_sink(nullptr); }

    // The bus keeps this object's address as handler context, so it is declared first and
    // destroyed after the bus.
    std::unique_ptr<GamePak> pak = std::make_unique<GamePak>(patterned_rom(0x400000));
    std::unique_ptr<mmio::GbaBus> bus = std::make_unique<mmio::GbaBus>();
};

TEST_F(GamePakTest, TitleAndCartridgeRecord) {
    EXPECT_EQ(pak->title(), "TESTGAME");
    const CartridgeInfo info = pak->cartridge_info();
    EXPECT_EQ(info.title, "TESTGAME");
    EXPECT_EQ(info.identity.size, 0x400000u);
    ASSERT_TRUE(info.region.has_value());
    EXPECT_EQ(info.region->tag, 1);
}

TEST_F(GamePakTest, GamePakBlocksAreDirectEntries) {
    for (unsigned block = 0x08; block <= 0x0F; ++block) {
        EXPECT_TRUE(bus->regions()[block].direct);
        EXPECT_EQ(bus->regions()[block].handler.context, pak.get());
    }
}

TEST_F(GamePakTest, WaitStateWindowsShowTheSameRom) {
    const std::uint32_t word = bus->read32(0x08000000);
    EXPECT_EQ(word, std::uint32_t(pak->rom()[0]) | pak->rom()[1] << 8 | pak->rom()[2] << 16 |
                        std::uint32_t(pak->rom()[3]) << 24);
    EXPECT_EQ(bus->read32(0x0A000000), word);
    EXPECT_EQ(bus->read32(0x0C000000), word);
    EXPECT_EQ(bus->read16(0x0C0000A2), bus->read16(0x080000A2));
    EXPECT_EQ(bus->peek32(0x0A000000), word);
}

TEST_F(GamePakTest, ReadsPastTheRomEndGiveZeroWithoutMirroring) {
    EXPECT_EQ(bus->read16(0x08400000), 0u);
    // Offset 0x1400000 is a multiple of the ROM size, so a mirroring read would return the ROM's
    // first bytes instead of 0.
    EXPECT_EQ(bus->read16(0x09400000), 0u);
    EXPECT_EQ(bus->read32(0x083FFFFE), 0u);  // would run past the end
    // The last halfword still fits. Its bytes are 0x01 and 0x00, so the result 0x0001 differs from
    // a refused read.
    EXPECT_EQ(bus->read16(0x083FFFFE), std::uint32_t(pak->rom()[0x3FFFFE]) | pak->rom()[0x3FFFFF] << 8);
    EXPECT_EQ(bus->read32(0x0DFFFFFC), 0u);
}

TEST_F(GamePakTest, SaveRamIsPlainMemoryAtAnyWidth) {
    bus->write16(0x0E000010, 0xABCD);
    EXPECT_EQ(pak->sram()[0x10], 0xCD);
    EXPECT_EQ(pak->sram()[0x11], 0xAB);
    EXPECT_EQ(bus->read8(0x0E000011), 0xABu);
    bus->write32(0x0E00FFFC, 0x01020304);
    EXPECT_EQ(bus->read32(0x0E00FFFC), 0x01020304u);
    EXPECT_EQ(bus->read32(0x0E00FFFE), 0u);  // last byte would pass 0x0E00FFFF
    EXPECT_EQ(bus->read8(0x0E010000), 0u);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(GamePakTest, RefusedWritesChangeNothingAndLogTheAddress) {
    const auto rom_before = std::vector<std::uint8_t>(pak->rom().begin(), pak->rom().end());
    bus->write8(0x08000000, 1);
    // Two of the four bytes would fit, but the store is refused whole, which the check of 0xFFFE
    // below confirms.
    bus->write32(0x0E00FFFE, 0xFFFFFFFF);
    bus->write16(0x0F000000, 1);
    EXPECT_TRUE(std::equal(rom_before.begin(), rom_before.end(), pak->rom().begin()));
    EXPECT_EQ(pak->sram()[0xFFFE], 0);
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"gba::gamepak: Attempted write to read-only GamePak memory at 0x08000000",
                                        "gba::gamepak: Attempted write to read-only GamePak memory at 0x0E00FFFE",
                                        "gba::gamepak: Attempted write to read-only GamePak memory at 0x0F000000"}));
}

TEST_F(GamePakTest, LoadSramNeedsTheExactLength) {
    pak->sram()[0] = 7;
    // Half the required length; the 7 stored beforehand shows that nothing was copied.
    EXPECT_FALSE(pak->load_sram(std::vector<std::uint8_t>(0x8000, 1)));
    EXPECT_EQ(pak->sram()[0], 7);
    EXPECT_TRUE(pak->load_sram(std::vector<std::uint8_t>(0x10000, 1)));
    EXPECT_EQ(pak->sram()[0xFFFF], 1);
}

TEST(GamePakShortRom, ReadsNothingPastItsEnd) {
    GamePak pak(std::vector<std::uint8_t>(3, 0xEE));
    EXPECT_EQ(pak.read(0x08000000, mmio::Width::halfword), 0xEEEEu);
    // One byte too many gives 0 for the whole word, not the partial value 0x00EEEEEE.
    EXPECT_EQ(pak.read(0x08000000, mmio::Width::word), 0u);
    EXPECT_EQ(pak.read(0x08000002, mmio::Width::byte), 0xEEu);
    EXPECT_EQ(pak.read(0x08000003, mmio::Width::byte), 0u);
    EXPECT_EQ(pak.title(), "");
    EXPECT_FALSE(pak.cartridge_info().region.has_value());
}

}  // namespace
}  // namespace zelvo::gba::gamepak
