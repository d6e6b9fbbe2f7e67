#pragma once
// Small SNES images for the debugger tests: one scoring header where the test puts it, NOPs
// everywhere else, and the reset vector at $8000.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug::test {

struct Header {
    std::size_t offset = 0x7FC0;
    std::size_t rom_size = 0x100000;
    std::uint8_t map_mode = 0x20;
    std::uint8_t chipset = 0x00;
    std::uint8_t sram_size = 0;
    std::uint8_t region = 1;
};

// An image whose only scoring header sits at `offset`.
inline std::vector<std::uint8_t> image(const Header& h) {
    std::vector<std::uint8_t> rom(h.rom_size, 0xEA);
    std::uint8_t* p = rom.data() + h.offset;
    std::memset(p, ' ', 21);
    std::memcpy(p, "PANEL TEST", 10);
    p[0x15] = h.map_mode;
    p[0x16] = h.chipset;
    p[0x18] = h.sram_size;
    p[0x19] = h.region;
    p[0x1C] = 0x34;
    p[0x1D] = 0x12;
    p[0x1E] = 0xCB;
    p[0x1F] = 0xED;
    // Reset and interrupt vectors of a LoROM image point at $8000, which holds NOPs.
    if (h.offset == 0x7FC0) {
        for (std::size_t v = 0x7FE0; v < 0x8000; v += 2) {
            rom[v] = 0x00;
            rom[v + 1] = 0x80;
        }
    }
    return rom;
}

// A debugger core over such an image; none when the image does not load.
inline std::unique_ptr<SnesDebugCore> make_core(Header header = {}) {
    auto cart = cartridge::SnesCartridge::load(image(header));
    if (!cart) return nullptr;
    return std::make_unique<SnesDebugCore>(std::move(*cart), "test.sfc");
}

}  // namespace zelvo::snes::debug::test
