#pragma once
// A SuperFX cartridge of ours for the disassembler's tests: 128 KiB of ROM, 64 KiB of RAM, bytes
// placed through the GSU's map (banks $40-$5F see the ROM linearly, $70-$71 the RAM).

#include <cstdint>
#include <initializer_list>

#include "zelvo/snes/cartridge/cartridge.hpp"

namespace zelvo::snes::test {

inline cartridge::SnesCartridge gsu_cart() {
    cartridge::SnesCartridge cart;
    cart.rom.assign(0x20000, 0x01);  // nop everywhere else
    cart.rom_mask = 0x1FFFF;
    cart.rom_is_power_of_two = true;
    cart.sram.assign(0x10000, 0x00);
    cart.sram_mask = 0xFFFF;
    cart.sram_is_power_of_two = true;
    return cart;
}

// Bytes at bank:offset of a ROM bank $40-$41, offsets wrapping within the bank as the GSU's do.
inline void put(cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t offset,
                std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        cart.rom[(static_cast<std::uint32_t>(bank & 1) << 16) | offset] = b;
        offset = static_cast<std::uint16_t>(offset + 1);
    }
}

}  // namespace zelvo::snes::test
