#pragma once
// The busy GBA scene the core's benchmarks share: an ARM loop of loads, stores, ALU and multiply
// instructions while the picture unit draws four text backgrounds and 128 objects with alpha
// blending every line.

#include <cstdint>
#include <memory>
#include <vector>

#include "zelvo/gba/core/core.hpp"

namespace zelvo::bench {

using zelvo::gba::core::GbaCore;

// mov r0, #0x03000000; 1: ldr r1, [r0]; add r1, r1, #1; str r1, [r0]; mov r2, r1, lsl #3;
// eor r3, r2, r1; subs r4, r3, r2; ldrh r5, [r0, #4]; mul r6, r5, r1; strh r6, [r0, #6];
// tst r6, #1; addne r7, r7, #1; b 1b
constexpr std::uint32_t busy_loop[] = {0xe3a00403, 0xe5901000, 0xe2811001, 0xe5801000, 0xe1a02181,
                                       0xe0223001, 0xe0534002, 0xe1d050b4, 0xe0060195, 0xe1c060b6,
                                       0xe3160001, 0x12877001, 0xeafffff3};

inline std::unique_ptr<GbaCore> busy_core() {
    std::vector<std::uint8_t> rom(0x200, 0);
    for (std::size_t i = 0; i < std::size(busy_loop); ++i) {
        for (unsigned b = 0; b < 4; ++b) rom[4 * i + b] = static_cast<std::uint8_t>(busy_loop[i] >> (8 * b));
    }
    auto core = GbaCore::create(std::move(rom), zelvo::SharedString("busy"));
    auto& bus = core->bus;
    // Mode 0, every background and the objects, 1D object tiles.
    bus.write16(0x04000000, 0x1F40);
    for (unsigned bg = 0; bg < 4; ++bg) {
        // Tiles at 0x0000 (4-bit), maps at 0xC000 + 0x800 * bg, priority bg.
        bus.write16(0x04000008 + 2 * bg, static_cast<std::uint16_t>(bg | ((24 + bg) << 8)));
        bus.write16(0x04000010 + 4 * bg, static_cast<std::uint16_t>(bg * 13));
    }
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (std::uint32_t a = 0; a < 0x8000; a += 4) bus.write32(0x06000000 + a, next());
    for (std::uint32_t a = 0xC000; a < 0xE000; a += 2) bus.write16(0x06000000 + a, next() & 0x3FF);
    for (std::uint32_t a = 0x10000; a < 0x14000; a += 4) bus.write32(0x06000000 + a, next());
    for (std::uint32_t a = 0; a < 0x400; a += 2) bus.write16(0x05000000 + a, next() & 0x7FFF);
    for (std::uint32_t n = 0; n < 128; ++n) {
        const std::uint32_t oam = 0x07000000 + 8 * n;
        bus.write16(oam, static_cast<std::uint16_t>((n * 11) % 160));                         // y, square
        bus.write16(oam + 2, static_cast<std::uint16_t>(((n * 29) % 240) | 0x4000));          // x, 16x16
        bus.write16(oam + 4, static_cast<std::uint16_t>(((n * 4) % 512) | ((n % 4) << 10)));  // tile, priority
    }
    bus.write16(0x04000050, 0x3E41);  // BG0 over the rest, alpha blend
    bus.write16(0x04000052, 0x0808);
    return core;
}

}  // namespace zelvo::bench
