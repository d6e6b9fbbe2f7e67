/*
 * Holds the compiled page table against the mapping rules it is built from. For a range of
 * cartridge layouts, the parameterised test decodes sampled addresses of all 256 banks both ways
 * and expects equal results. The last test looks at the page entries themselves, to show which
 * pages are answered from the table and which are handed back to the rules. Both are needed, since
 * a table that deferred everything would still decode correctly.
 */
#include "zelvo/snes/mmio/map_table.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "zelvo/test-support/snes_cart.hpp"

namespace zelvo::snes::mmio::map {
namespace {

using cartridge::Coprocessor;
using cartridge::MapMode;

using test_support::make_cart;

// One cartridge layout; rom and sram are sizes in bytes, and name labels the test instance and its
// failure messages.
struct TableCase {
    const char* name;
    MapMode mode;
    std::size_t rom;
    std::size_t sram;
    std::uint8_t coprocessor;
};

class MapTableMatchesTheRules : public testing::TestWithParam<TableCase> {};

// Every page, sampled densely and at both ends, decodes exactly as the rules do.
TEST_P(MapTableMatchesTheRules, EveryPage) {
    const auto& c = GetParam();
    const auto cart = make_cart(c.mode, c.rom, c.sram, c.coprocessor);
    const auto table = std::make_unique<MapTable>(cart);
    Sa1MapRegisters regs;
    // Registers set away from their defaults. The table is built with power-on registers, so a
    // page that depends on them but was compiled anyway would decode differently here.
    regs.rom_banks = {0x83, 0x02, 0x81, 0x00};
    regs.bmaps = 5;
    unsigned mismatches = 0;
    for (unsigned bank = 0; bank < 256; ++bank) {
        // The odd step of 61 does not divide the 8 KiB page size, so the samples fall at different
        // offsets from page to page.
        for (std::uint32_t address = 0; address < 0x10000; address += 61) {
            // Each sample also tries the last and first byte of its 8 KiB page, where an entry
            // that wraps wrongly would show: 0x803D adds 0x9FFF and 0x8000.
            for (std::uint32_t a : {address, address | 0x1FFF, address & ~0x1FFFu}) {
                const auto b = static_cast<std::uint8_t>(bank);
                const auto addr = static_cast<std::uint16_t>(a);
                // Counts every mismatch but reports just the first four, so a broken layout does
                // not flood the output.
                if (table->decode(cart, regs, b, addr) != map::decode(cart, regs, b, addr) && ++mismatches < 5) {
                    ADD_FAILURE() << c.name << " " << bank << ":" << a;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

using test_support::KiB;
using test_support::MiB;

// The sizes cover each way of reducing an offset: powers of two can use a mask, 24 KiB is no power
// of two but ends on a page edge, 20 KiB ends inside a page, and a size of 0 leaves no memory to
// map.
INSTANTIATE_TEST_SUITE_P(
    Cartridges, MapTableMatchesTheRules,
    testing::Values(TableCase{"LoRom", MapMode::LoRom, MiB, 8 * KiB, Coprocessor::none},
                    TableCase{"LoRomNoSram", MapMode::LoRom, 128 * KiB, 0, Coprocessor::none},
                    TableCase{"LoRom24KiB", MapMode::LoRom, 24 * KiB, 2 * KiB, Coprocessor::none},
                    TableCase{"LoRom20KiB", MapMode::LoRom, 20 * KiB, 0, Coprocessor::none},
                    TableCase{"LoRom96KiBOddSram", MapMode::LoRom, 96 * KiB, 24 * KiB, Coprocessor::none},
                    TableCase{"LoRom3MiB", MapMode::LoRom, 3 * MiB, 256 * KiB, Coprocessor::none},
                    TableCase{"HiRom", MapMode::HiRom, 4 * MiB, 8 * KiB, Coprocessor::none},
                    TableCase{"HiRomOdd", MapMode::HiRom, 2 * MiB + 512 * KiB, 0, Coprocessor::none},
                    TableCase{"ExHiRom", MapMode::ExHiRom, 8 * MiB, 32 * KiB, Coprocessor::none},
                    TableCase{"Sdd1", MapMode::Sdd1, 2 * MiB, 8 * KiB, Coprocessor::none},
                    TableCase{"Spc7110", MapMode::Spc7110, 2 * MiB, 8 * KiB, Coprocessor::none},
                    TableCase{"SuperFx", MapMode::LoRom, MiB, 64 * KiB, Coprocessor::superfx},
                    TableCase{"SuperFxNoRam", MapMode::LoRom, MiB, 0, Coprocessor::superfx},
                    TableCase{"Sa1", MapMode::Sa1, 4 * MiB, 256 * KiB, Coprocessor::sa1},
                    TableCase{"Sa1NoRam", MapMode::Sa1, 2 * MiB, 0, Coprocessor::sa1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MapTable, PlainPagesNeedNoRules) {
    const auto cart = make_cart(MapMode::LoRom, MiB, 8 * KiB, Coprocessor::none);
    const auto table = std::make_unique<MapTable>(cart);
    // A 1 MiB image is a power of two, so the entry can wrap offsets with a mask and never needs
    // the rules.
    EXPECT_FALSE(table->page(0x00, 0x8000).by_rules);
    EXPECT_FALSE(table->page(0x7E, 0x0000).by_rules);
    EXPECT_FALSE(table->page(0x00, 0x2000).by_rules);
    EXPECT_FALSE(table->page(0x70, 0x0000).by_rules);
    // A 20 KiB image: the page at ROM offset 0x4000 runs past its end and wraps inside the page.
    const auto odd = make_cart(MapMode::LoRom, 20 * KiB, 0, Coprocessor::none);
    const auto odd_table = std::make_unique<MapTable>(odd);
    EXPECT_FALSE(odd_table->page(0x00, 0x8000).by_rules);
    EXPECT_FALSE(odd_table->page(0x00, 0xA000).by_rules);
    // The page starts at 16384 and would end at 24576, past the 20480 bytes of the image. The two
    // pages before it end at 8192 and 16384, so they fit and stay in the table.
    EXPECT_TRUE(odd_table->page(0x00, 0xC000).by_rules);
    const auto sa1 = make_cart(MapMode::Sa1, MiB, 8 * KiB, Coprocessor::sa1);
    const auto sa1_table = std::make_unique<MapTable>(sa1);
    // In the low banks the SA-1 pages from 0x2000 to 0x3FFF and from 0x6000 up are left to the
    // rules, because its registers can change what they show.
    EXPECT_TRUE(sa1_table->page(0x00, 0x8000).by_rules);
    EXPECT_TRUE(sa1_table->page(0x00, 0x2000).by_rules);
    EXPECT_FALSE(sa1_table->page(0x00, 0x4000).by_rules);
    // Bank 0x40 is compiled even for the SA-1; its entry keeps the unreduced offset, which is
    // brought into range on access.
    EXPECT_FALSE(sa1_table->page(0x40, 0x0000).by_rules);
}

}  // namespace
}  // namespace zelvo::snes::mmio::map
