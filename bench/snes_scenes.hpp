#pragma once
// Scenes shared by the SNES benchmarks: a LoROM image with a busy S-CPU loop, and a busy picture
// (random characters and maps for every background, random palettes and scrolls, 128 objects,
// colour math against the sub screen).

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::bench {

// A LoROM image whose program loops: LDA $8100,X / STA $0200,X / LDA $4212 / INX / BRA loop.
inline std::vector<std::uint8_t> busy_image() {
    std::vector<std::uint8_t> rom(0x20000, 0xEA);
    const std::size_t header = 0x7FC0;
    std::memset(rom.data() + header, ' ', 21);
    std::memcpy(rom.data() + header, "ZELVO BUSY", 10);
    rom[header + 0x15] = 0x20;
    rom[header + 0x19] = 0x01;
    rom[header + 0x1C] = 0x34;
    rom[header + 0x1D] = 0x12;
    rom[header + 0x1E] = 0xCB;
    rom[header + 0x1F] = 0xED;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    const std::uint8_t program[] = {0x18, 0xFB, 0xE2, 0x30,  // CLC XCE SEP #$30
                                    0xBD, 0x00, 0x81,        // LDA $8100,X
                                    0x9D, 0x00, 0x02,        // STA $0200,X
                                    0xAD, 0x12, 0x42,        // LDA $4212
                                    0xE8,                    // INX
                                    0x80, 0xF4};             // BRA to the LDA
    std::memcpy(rom.data(), program, sizeof program);
    return rom;
}

// Random characters and maps for every background, random palettes and scrolls, 128 objects of
// 16×16 and 32×32, and half-add colour math of BG1 and BG2 over the sub screen.
// `main_screen` is TM: which layers the main screen shows.
inline void fill_busy_scene(zelvo::snes::ppu::SnesPpu& ppu, const zelvo::snes::ppu::AccessContext& context,
                            std::uint8_t bgmode, std::uint8_t main_screen) {
    auto reg = [&](std::uint16_t address, std::uint8_t value) { ppu.write(address, value, context); };
    std::mt19937 random(1234);
    reg(0x2100, 0x80);
    reg(0x2115, 0x80);
    reg(0x2116, 0x00);
    reg(0x2117, 0x00);
    for (unsigned i = 0; i < 0x6000; ++i) {
        const auto word = static_cast<std::uint16_t>(random());
        reg(0x2118, static_cast<std::uint8_t>(word & 0xFF));
        reg(0x2119, static_cast<std::uint8_t>(word >> 8));
    }
    for (unsigned i = 0x6000; i < 0x8000; ++i) {
        auto entry = static_cast<std::uint16_t>(random());
        if ((entry & 7) == 0) entry &= 0xFC00;
        reg(0x2118, static_cast<std::uint8_t>(entry & 0xFF));
        reg(0x2119, static_cast<std::uint8_t>(entry >> 8));
    }
    reg(0x2116, 0x00);
    reg(0x2117, 0x00);
    for (unsigned i = 0; i < 64; ++i) {
        reg(0x2118, 0);
        reg(0x2119, 0);
    }
    reg(0x2121, 0);
    for (unsigned i = 0; i < 512; ++i) reg(0x2122, static_cast<std::uint8_t>(random()));
    reg(0x2105, bgmode);
    reg(0x2107, 0x18 << 2);
    reg(0x2108, 0x1A << 2);
    reg(0x2109, 0x1C << 2);
    reg(0x210A, 0x1E << 2);
    reg(0x210B, 0x10);
    reg(0x210C, 0x32);
    for (std::uint16_t address = 0x210D; address <= 0x2114; ++address) {
        reg(address, static_cast<std::uint8_t>(random()));
        reg(address, static_cast<std::uint8_t>(random() & 3));
    }
    reg(0x2101, 0x02 | (3 << 5));
    reg(0x2102, 0);
    reg(0x2103, 0);
    for (unsigned n = 0; n < 128; ++n) {
        reg(0x2104, static_cast<std::uint8_t>(random()));
        reg(0x2104, static_cast<std::uint8_t>(random() % 224));
        reg(0x2104, static_cast<std::uint8_t>(random()));
        reg(0x2104, static_cast<std::uint8_t>(random()));
    }
    for (unsigned i = 0; i < 32; ++i) reg(0x2104, static_cast<std::uint8_t>(random() & 0xAA));
    reg(0x212C, main_screen);
    reg(0x212D, bgmode == 0 ? 0x0C : 0x04);
    reg(0x2130, 0x02);
    reg(0x2131, 0x43);
    reg(0x2132, 0xE4);
    reg(0x2100, 0x0F);
}

}  // namespace zelvo::bench
