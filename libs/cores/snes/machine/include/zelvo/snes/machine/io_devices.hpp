#pragma once
// The devices of the register window: the PPU, the audio ports, the work-RAM port, the CPU's own
// I/O block, DMA and the joypads, and the cartridge coprocessors' registers.

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/mmio/device.hpp"

namespace zelvo::snes::machine {

// Slot 0 and the base devices.
mmio::device::IoTable build_io_table();
// The base table, then the coprocessor's devices for SA-1 and SuperFX cartridges.
mmio::device::IoTable io_table_for_cartridge(const cartridge::SnesCartridge& cartridge);

}  // namespace zelvo::snes::machine
