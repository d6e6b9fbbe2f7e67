#include "zelvo/snes/mmio/map.hpp"

#include <gtest/gtest.h>

#include "zelvo/test-support/snes_cart.hpp"

namespace zelvo::snes::mmio::map {
namespace {

using cartridge::Coprocessor;
using cartridge::MapMode;

using test_support::make_cart;

struct MapCase {
    const char* name;
    MapMode mode;
    std::size_t rom;
    std::size_t sram;
    std::uint8_t bank;
    std::uint16_t address;
    Mapped expected;
};

class MapDecode : public testing::TestWithParam<MapCase> {};

TEST_P(MapDecode, Decodes) {
    const auto& c = GetParam();
    auto cart = make_cart(c.mode, c.rom, c.sram);
    EXPECT_EQ(decode(cart, {}, c.bank, c.address), c.expected);
}

using test_support::MiB;

INSTANTIATE_TEST_SUITE_P(
    Cases, MapDecode,
    testing::Values(
        MapCase{"Wram7E", MapMode::LoRom, MiB, 0, 0x7E, 0x0123, Mapped::wram(0x123)},
        MapCase{"WramLowMirror00", MapMode::LoRom, MiB, 0, 0x00, 0x0123, Mapped::wram(0x123)},
        MapCase{"WramLowMirrorBF", MapMode::LoRom, MiB, 0, 0xBF, 0x0123, Mapped::wram(0x123)},
        MapCase{"WramLast", MapMode::LoRom, MiB, 0, 0x7F, 0xFFFF, Mapped::wram(0x1FFFF)},
        MapCase{"Bank40IsNotWram", MapMode::LoRom, MiB, 0, 0x40, 0x0123, Mapped::rom(0x123)},
        MapCase{"Io", MapMode::LoRom, MiB, 0, 0x80, 0x2100, Mapped::io(0x2100)},
        MapCase{"IoSa1AddressOnPlainCart", MapMode::LoRom, MiB, 0, 0x00, 0x3000, Mapped::io(0x3000)},
        MapCase{"LoRom0080", MapMode::LoRom, MiB, 0, 0x00, 0x8000, Mapped::rom(0)},
        MapCase{"LoRom8080", MapMode::LoRom, MiB, 0, 0x80, 0x8000, Mapped::rom(0)},
        MapCase{"LoRom4000", MapMode::LoRom, MiB, 0, 0x40, 0x0000, Mapped::rom(0)},
        MapCase{"LoRom0180", MapMode::LoRom, MiB, 0, 0x01, 0x8000, Mapped::rom(0x8000)},
        MapCase{"LoRomSram", MapMode::LoRom, MiB, 8192, 0x70, 0x0000, Mapped::save_ram(0)},
        MapCase{"LoRomSramMirrorF0", MapMode::LoRom, MiB, 8192, 0xF0, 0x2001, Mapped::save_ram(1)},
        MapCase{"LoRomSramBankFF", MapMode::LoRom, MiB, 0x40000, 0xFF, 0x0000, Mapped::save_ram(0x38000)},
        MapCase{"LoRomNoSramReadsRom", MapMode::LoRom, MiB, 0, 0x70, 0x0000, Mapped::rom(0x380000 & (MiB - 1))},
        MapCase{"LoRomSramBankRomAbove8000", MapMode::LoRom, MiB, 8192, 0x70, 0x8000,
                Mapped::rom(0x380000 & (MiB - 1))},
        MapCase{"LoRom6000Unmapped", MapMode::LoRom, MiB, 8192, 0x00, 0x6000, Mapped::unmapped()},
        MapCase{"Sdd1NoSram", MapMode::Sdd1, MiB, 8192, 0x70, 0x0000, Mapped::rom(0x380000 & (MiB - 1))},
        MapCase{"Spc7110NoSram", MapMode::Spc7110, MiB, 8192, 0x70, 0x0000, Mapped::rom(0x380000 & (MiB - 1))},
        MapCase{"HiRomC0", MapMode::HiRom, 4 * MiB, 8192, 0xC0, 0x0000, Mapped::rom(0)},
        MapCase{"HiRom40", MapMode::HiRom, 4 * MiB, 8192, 0x40, 0x0000, Mapped::rom(0)},
        MapCase{"HiRom0080", MapMode::HiRom, 4 * MiB, 8192, 0x00, 0x8000, Mapped::rom(0x8000)},
        MapCase{"HiRomSram20", MapMode::HiRom, 4 * MiB, 8192, 0x20, 0x6000, Mapped::save_ram(0)},
        MapCase{"HiRomSram30Reduced", MapMode::HiRom, 4 * MiB, 8192, 0x30, 0x6000, Mapped::save_ram(0x20000 & 8191)},
        MapCase{"HiRom10Unmapped", MapMode::HiRom, 4 * MiB, 8192, 0x10, 0x6000, Mapped::unmapped()},
        MapCase{"HiRomNoSramUnmapped", MapMode::HiRom, 4 * MiB, 0, 0x20, 0x6000, Mapped::unmapped()},
        MapCase{"ExHiRomUpperHalfHidden", MapMode::ExHiRom, 8 * MiB, 0, 0xC0, 0x0000, Mapped::rom(0)},
        MapCase{"ExHiRomTop", MapMode::ExHiRom, 8 * MiB, 0, 0x7D, 0xFFFF, Mapped::rom(0x3DFFFF)},
        MapCase{"Rom24KiBModulo", MapMode::LoRom, 24576, 0, 0x00, 0xE000, Mapped::rom(0)},
        MapCase{"Rom24KiBModuloBank1", MapMode::LoRom, 24576, 0, 0x01, 0x8000, Mapped::rom(0x8000 % 24576)},
        MapCase{"Sram2KiBRepeats", MapMode::LoRom, MiB, 2048, 0x70, 0x0801, Mapped::save_ram(1)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MapAccessTime, Table) {
    struct Case {
        std::uint8_t bank;
        std::uint16_t address;
        unsigned slow;
        unsigned fast;
    };
    for (auto c :
         {Case{0x00, 0x0000, 8, 8}, Case{0x00, 0x2100, 6, 6}, Case{0x00, 0x4016, 12, 12}, Case{0x00, 0x41FF, 12, 12},
          Case{0x00, 0x4200, 6, 6}, Case{0x00, 0x6000, 8, 8}, Case{0x00, 0x8000, 8, 8}, Case{0x80, 0x8000, 8, 6},
          Case{0x80, 0x4016, 12, 12}, Case{0x40, 0x8000, 8, 8}, Case{0x7E, 0x0000, 8, 8}, Case{0xC0, 0x0000, 8, 6},
          Case{0xFF, 0xFFFF, 8, 6}}) {
        EXPECT_EQ(access_time(c.bank, c.address, false), c.slow) << int(c.bank) << ":" << c.address;
        EXPECT_EQ(access_time(c.bank, c.address, true), c.fast) << int(c.bank) << ":" << c.address;
    }
}

TEST(MapSa1, RomBlocksFollowTheBankRegisters) {
    auto cart = make_cart(MapMode::Sa1, 8 * MiB, 0x40000, Coprocessor::sa1);
    Sa1MapRegisters regs;
    regs.rom_banks[0] = 0x05;
    EXPECT_EQ(decode(cart, regs, 0x00, 0x8000), Mapped::chip(false, 0));
    EXPECT_EQ(decode(cart, regs, 0xC0, 0x0000), Mapped::chip(false, 5 * MiB));
    regs.rom_banks[0] = 0x85;
    EXPECT_EQ(decode(cart, regs, 0x00, 0x8000), Mapped::chip(false, 5 * MiB));
    EXPECT_EQ(decode(cart, regs, 0xC0, 0x0000), Mapped::chip(false, 5 * MiB));
    // Without bit 7 each bank group shows its own fixed block.
    EXPECT_EQ(decode(cart, regs, 0x20, 0x8000), Mapped::chip(false, 1 * MiB));
    EXPECT_EQ(decode(cart, regs, 0x80, 0x8000), Mapped::chip(false, 2 * MiB));
    EXPECT_EQ(decode(cart, regs, 0xA0, 0x8000), Mapped::chip(false, 3 * MiB));
    EXPECT_EQ(decode(cart, regs, 0x00, 0x3000), Mapped::iram(0));
    EXPECT_EQ(decode(cart, regs, 0x00, 0x37FF), Mapped::iram(0x7FF));
    EXPECT_EQ(decode(cart, regs, 0x00, 0x3800), Mapped::io(0x3800));
    regs.bmaps = 3;
    EXPECT_EQ(decode(cart, regs, 0x00, 0x6001), Mapped::chip(true, 3 * 0x2000 + 1));
    EXPECT_EQ(decode(cart, regs, 0x41, 0x0002), Mapped::chip(true, 0x10002));
    EXPECT_EQ(decode(cart, regs, 0x50, 0x0000), Mapped::unmapped());
}

TEST(MapSa1, Sa1ProcessorView) {
    auto cart = make_cart(MapMode::Sa1, 4 * MiB, 0x40000, Coprocessor::sa1);
    Sa1MapRegisters regs;
    EXPECT_EQ(sa1_view(cart, regs, 0x00, 0x0100), Mapped::iram(0x100));
    EXPECT_EQ(sa1_view(cart, regs, 0x80, 0x3001), Mapped::iram(1));
    EXPECT_EQ(sa1_view(cart, regs, 0x00, 0x2230), Mapped::io(0x2230));
    EXPECT_EQ(sa1_view(cart, regs, 0x00, 0x1000), Mapped::unmapped());
    regs.bmap = 0x02;
    EXPECT_EQ(sa1_view(cart, regs, 0x00, 0x6000), Mapped::chip(true, 0x4000));
    regs.bmap = 0x82;
    EXPECT_EQ(sa1_view(cart, regs, 0x00, 0x6000), Mapped::unmapped());
    EXPECT_EQ(sa1_view(cart, regs, 0x7E, 0x0000), Mapped::unmapped());
    EXPECT_EQ(sa1_view(cart, regs, 0x43, 0x0000), Mapped::chip(true, 0x30000));
    EXPECT_EQ(sa1_view(cart, regs, 0xC1, 0x0000), Mapped::chip(false, 0x10000));
    EXPECT_EQ(sa1_view(cart, regs, 0xD1, 0x0000), Mapped::chip(false, 0x110000));  // DXB = 1
}

TEST(MapSuperFx, Views) {
    auto cart = make_cart(MapMode::LoRom, 2 * MiB, 0x10000, Coprocessor::superfx);
    EXPECT_EQ(decode(cart, {}, 0x00, 0x8000), Mapped::chip(false, 0));
    EXPECT_EQ(decode(cart, {}, 0x01, 0x8000), Mapped::chip(false, 0x8000));
    EXPECT_EQ(decode(cart, {}, 0x40, 0x1234), Mapped::chip(false, 0x1234));
    EXPECT_EQ(decode(cart, {}, 0xC1, 0x0000), Mapped::chip(false, 0x10000));
    EXPECT_EQ(decode(cart, {}, 0x70, 0x0001), Mapped::chip(true, 1));
    EXPECT_EQ(decode(cart, {}, 0x71, 0x0001), Mapped::chip(true, 1));  // 64 KiB RAM repeats
    EXPECT_EQ(decode(cart, {}, 0x00, 0x6002), Mapped::chip(true, 2));
    auto no_ram = make_cart(MapMode::LoRom, 2 * MiB, 0, Coprocessor::superfx);
    EXPECT_EQ(decode(no_ram, {}, 0x70, 0x0000), Mapped::unmapped());
    EXPECT_EQ(decode(no_ram, {}, 0x00, 0x6000), Mapped::unmapped());
}

TEST(MapRegion, Codes) {
    EXPECT_EQ(region_of(Mapped::wram(1)), region::wram);
    EXPECT_EQ(region_of(Mapped::iram(1)), region::iram);
    EXPECT_EQ(region_of(Mapped::save_ram(1)), region::save_ram);
    EXPECT_EQ(region_of(Mapped::chip(true, 1)), region::save_ram);
    EXPECT_EQ(region_of(Mapped::chip(false, 1)), region::rom);
    EXPECT_EQ(region_of(Mapped::io(0x2100)), region::io);
    EXPECT_EQ(region_of(Mapped::unmapped()), region::none);
}

}  // namespace
}  // namespace zelvo::snes::mmio::map
