// Hand-filled video memory for the renderer tests: OAM entries, tiles, palette colours.
#pragma once

#include <cstdint>
#include <span>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu::testing {

inline void put16(std::span<std::uint8_t> memory, std::size_t offset, std::uint16_t value) {
    memory[offset] = static_cast<std::uint8_t>(value);
    memory[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Writes into a picture unit's memories directly, as a test sets a scene up.
struct Scene {
    GbaPpu& ppu;

    // Every OAM entry hidden (attr0 bit 9 without bit 8), so only the entries a test sets draw.
    void hide_all_objects() {
        for (unsigned n = 0; n < 128; ++n) put16(ppu.oam, n * 8, 0x0200);
    }
    void object(unsigned n, std::uint16_t attr0, std::uint16_t attr1, std::uint16_t attr2) {
        put16(ppu.oam, n * 8, attr0);
        put16(ppu.oam, n * 8 + 2, attr1);
        put16(ppu.oam, n * 8 + 4, attr2);
    }
    void affine_group(unsigned g, std::int16_t pa, std::int16_t pb, std::int16_t pc, std::int16_t pd) {
        put16(ppu.oam, g * 32 + 6, static_cast<std::uint16_t>(pa));
        put16(ppu.oam, g * 32 + 14, static_cast<std::uint16_t>(pb));
        put16(ppu.oam, g * 32 + 22, static_cast<std::uint16_t>(pc));
        put16(ppu.oam, g * 32 + 30, static_cast<std::uint16_t>(pd));
    }
    void colour(unsigned index, std::uint16_t bgr555) { put16(ppu.palette, index * 2, bgr555); }

    // Pixel (x, y) of the 16-colour tile at VRAM offset `start`.
    void pixel_4bpp(std::uint32_t start, unsigned x, unsigned y, unsigned index) {
        std::uint8_t& b = ppu.vram[start + y * 4 + x / 2];
        b = (x & 1) != 0 ? static_cast<std::uint8_t>((b & 0x0F) | (index << 4))
                         : static_cast<std::uint8_t>((b & 0xF0) | (index & 0xF));
    }
    void pixel_8bpp(std::uint32_t start, unsigned x, unsigned y, unsigned index) {
        ppu.vram[start + y * 8 + x] = static_cast<std::uint8_t>(index);
    }
    void fill_4bpp(std::uint32_t start, unsigned index) {
        for (unsigned y = 0; y < 8; ++y)
            for (unsigned x = 0; x < 8; ++x) pixel_4bpp(start, x, y, index);
    }
    void fill_8bpp(std::uint32_t start, unsigned index) {
        for (unsigned i = 0; i < 64; ++i) ppu.vram[start + i] = static_cast<std::uint8_t>(index);
    }
};

}  // namespace zelvo::gba::ppu::testing
