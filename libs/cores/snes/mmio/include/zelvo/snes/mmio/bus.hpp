#pragma once
// The S-CPU bus state: the cartridge, 128 KiB of work RAM, the register window's dispatch table,
// the access tracker and the S-CPU clock. The accesses themselves reach the whole machine (I/O
// handlers drive the PPU, the sound unit and DMA) and are members of the machine.

#include <cstdint>
#include <vector>

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/mmio/access.hpp"
#include "zelvo/snes/mmio/device.hpp"
#include "zelvo/snes/mmio/map.hpp"
#include "zelvo/snes/mmio/map_table.hpp"

namespace zelvo::snes::mmio {

struct SnesBus {
    SnesBus(cartridge::SnesCartridge cart, const device::IoTable& table)
        : cartridge(std::move(cart)), page_map(cartridge), wram(map::wram_size, 0), io(table) {}
    SnesBus(const SnesBus&) = delete;
    SnesBus& operator=(const SnesBus&) = delete;

    // Work RAM cleared, clock and port registers at their power-on values, a fresh tracker.
    void power_on() {
        std::fill(wram.begin(), wram.end(), std::uint8_t{0});
        cpu_clock = 0;
        wram_port = 0;
        fast_rom = false;
        wrio = 0xFF;
        open_bus = 0;
        tracker.renew();
    }

    cartridge::SnesCartridge cartridge;
    map::MapTable page_map;  // the cartridge's map, compiled per page
    std::vector<std::uint8_t> wram;
    device::IoTable io;
    access::AccessTracker tracker;
    std::uint64_t cpu_clock = 0;
    std::uint32_t wram_port = 0;  // WMADD, 17 bits
    bool fast_rom = false;        // MEMSEL bit 0
    std::uint8_t wrio = 0xFF;
    // The last byte on the S-CPU's data bus, read or written by the processor or by DMA: what a
    // read that nothing drives gives (unused addresses, write-only registers, unused register
    // bits). Not saved: every instruction's opcode fetch sets it again.
    std::uint8_t open_bus = 0;
};

}  // namespace zelvo::snes::mmio
