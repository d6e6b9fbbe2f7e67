#pragma once
// A blank SNES cartridge record of a given map, ROM and save-memory size and coprocessor, with the
// masks the loader would derive, for tests of the memory map.

#include <cstddef>
#include <cstdint>

#include "zelvo/snes/cartridge/cartridge.hpp"

namespace zelvo::test_support {

inline constexpr std::size_t KiB = 1024;
inline constexpr std::size_t MiB = 1024 * KiB;

inline snes::cartridge::SnesCartridge make_cart(snes::cartridge::MapMode mode, std::size_t rom_size,
                                                std::size_t sram_size,
                                                std::uint8_t coprocessor = snes::cartridge::Coprocessor::none) {
    snes::cartridge::SnesCartridge cart;
    cart.rom.assign(rom_size, 0);
    cart.rom_mask = static_cast<std::uint32_t>(rom_size - 1);
    cart.rom_is_power_of_two = (rom_size & (rom_size - 1)) == 0;
    cart.sram.assign(sram_size, 0);
    cart.sram_mask = sram_size ? static_cast<std::uint32_t>(sram_size - 1) : 0;
    cart.sram_is_power_of_two = sram_size && (sram_size & (sram_size - 1)) == 0;
    cart.map_mode = mode;
    cart.coprocessor.kind = coprocessor;
    return cart;
}

}  // namespace zelvo::test_support
