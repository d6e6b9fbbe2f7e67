#pragma once
// A debugger core over one of the small test images, with a program of ours at the reset address
// ($00:8000, the first ROM bytes of a LoROM image).

#include <algorithm>
#include <memory>
#include <vector>

#include "image.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug::test {

inline std::unique_ptr<SnesDebugCore> core_with(const std::vector<std::uint8_t>& program, const Header& header = {}) {
    std::vector<std::uint8_t> rom = image(header);
    std::ranges::copy(program, rom.begin());
    auto cart = cartridge::SnesCartridge::load(std::move(rom));
    if (!cart) return nullptr;
    return std::make_unique<SnesDebugCore>(std::move(*cart), "test.sfc");
}

// The cartridge kinds the processor and region lists depend on.
inline constexpr Header lorom{};
inline constexpr Header sa1_cart{.map_mode = 0x23, .chipset = 0x35, .sram_size = 3};
inline constexpr Header gsu_cart{.chipset = 0x15, .sram_size = 5};

}  // namespace zelvo::snes::debug::test
