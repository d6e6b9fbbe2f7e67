#pragma once
// The debugger's cartridge panel for an SNES cartridge: the title and one untitled group of
// six rows (mapper, speed, region, ROM and SRAM sizes, header offset). Built once with the core.

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"

namespace zelvo::snes::debug {

// Bit 4 of the header's map-mode byte selects the 3.58 MHz ROM access.
CartridgePanel info_lines(const cartridge::SnesCartridge& cartridge);

}  // namespace zelvo::snes::debug
