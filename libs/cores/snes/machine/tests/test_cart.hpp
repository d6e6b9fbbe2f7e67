/*
 * Builds a cartridge image in memory from a layout and a few program bytes, runs it through the
 * cartridge loader and makes a machine from the result. A test normally calls make_core, which
 * gets its image from make_image; a default layout gives LoROM with the program at $8000.
 */
#pragma once
// Synthetic cartridges for the machine tests: a LoROM or HiROM image with a scoring header, a
// program at the reset vector and the vectors pointing where the test says.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::test {

struct CartLayout {
    bool hirom = false;
    std::size_t rom_size = 0x20000;
    std::uint8_t chipset = 0x00;
    std::uint8_t sram_size = 0;
    std::uint8_t region = 1;
    std::uint16_t reset = 0x8000;
    std::uint16_t nmi = 0x9000;
    std::uint16_t irq = 0x9100;
    std::uint8_t map_mode = 0;  // 0: $20 or $21 from `hirom`
};

// ROM offset of bank-0 address `address` in the chosen map.
inline std::size_t rom_offset(const CartLayout& layout, std::uint16_t address) {
    // LoROM drops bit 15, so $8000 lands at offset 0 and $FFFC at 0x7FFC; HiROM keeps the address,
    // so $8000 stays at 0x8000.
    return layout.hirom ? address : (address & 0x7FFF);
}

inline std::vector<std::uint8_t> make_image(const CartLayout& layout,
                                            std::initializer_list<std::uint8_t> program = {}) {
    // The writes below are unchecked: rom_size must be at least 0x8000 for LoROM or 0x10000 for
    // HiROM, since the vectors reach $FFFF.
    std::vector<std::uint8_t> rom(layout.rom_size, 0xEA);  // NOP everywhere
    const std::size_t header = layout.hirom ? 0xFFC0 : 0x7FC0;
    std::memset(rom.data() + header, ' ', 21);
    std::memcpy(rom.data() + header, "ZELVO TEST", 10);
    rom[header + 0x15] = layout.map_mode ? layout.map_mode : (layout.hirom ? 0x21 : 0x20);
    rom[header + 0x16] = layout.chipset;
    rom[header + 0x17] = 0x08;
    rom[header + 0x18] = layout.sram_size;
    rom[header + 0x19] = layout.region;
    rom[header + 0x1A] = 0;
    // Complement $1234 and checksum $EDCB, low bytes first. They add up to $FFFF but are not
    // computed from the contents.
    rom[header + 0x1C] = 0x34;
    rom[header + 0x1D] = 0x12;
    rom[header + 0x1E] = 0xCB;
    rom[header + 0x1F] = 0xED;
    auto put16 = [&](std::uint16_t address, std::uint16_t value) {
        rom[rom_offset(layout, address)] = static_cast<std::uint8_t>(value);
        rom[rom_offset(layout, address) + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(0xFFFC, layout.reset);
    // Native and emulation vectors get the same handler, so a test need not care which mode the
    // CPU is in.
    put16(0xFFEA, layout.nmi);
    put16(0xFFFA, layout.nmi);
    put16(0xFFEE, layout.irq);
    put16(0xFFFE, layout.irq);
    std::size_t at = rom_offset(layout, layout.reset);
    // Copied last, so a program long enough to reach the header or vectors would overwrite them.
    for (std::uint8_t b : program) rom[at++] = b;
    return rom;
}

inline std::unique_ptr<SnesMachine> make_core(const CartLayout& layout,
                                              std::initializer_list<std::uint8_t> program = {}) {
    auto cart = cartridge::SnesCartridge::load(make_image(layout, program));
    // A rejected image gives null, which the tests catch with ASSERT_TRUE.
    if (!cart) return nullptr;
    return SnesMachine::create(std::move(*cart));
}

}  // namespace zelvo::snes::test
