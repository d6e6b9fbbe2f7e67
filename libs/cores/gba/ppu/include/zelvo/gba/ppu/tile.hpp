// Tile pixel fetches and palette lookups, one pixel at a time, for the object renderer's general
// path and the debugger's views.
#pragma once

#include <cstdint>
#include <span>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu {

inline constexpr std::uint32_t tile_bytes_4bpp = 32;
inline constexpr std::uint32_t tile_bytes_8bpp = 64;

// Whether a tile of `bytes` bytes starting at VRAM offset `start` lies wholly inside VRAM.
constexpr bool tile_in_vram(std::uint32_t start, std::uint32_t bytes) noexcept { return start <= vram_size - bytes; }

// Colour index of pixel (fx, fy), both 0-7, of a 16-colour tile at `start`: two pixels per byte,
// the even column in the low nibble.
inline unsigned tile_index_4bpp(std::span<const std::uint8_t, vram_size> vram, std::uint32_t start, unsigned fx,
                                unsigned fy) noexcept {
    const std::uint8_t pair = vram[start + fy * 4 + fx / 2];
    return (fx & 1) != 0 ? pair >> 4 : pair & 0x0F;
}

// Colour index of pixel (fx, fy) of a 256-colour tile at `start`.
inline unsigned tile_index_8bpp(std::span<const std::uint8_t, vram_size> vram, std::uint32_t start, unsigned fx,
                                unsigned fy) noexcept {
    return vram[start + fy * 8 + fx];
}

// Palette colour `index` (0-511: backgrounds below 256, objects from 256).
inline std::uint16_t palette_colour(std::span<const std::uint8_t, palette_size> palette, unsigned index) noexcept {
    const unsigned o = (index * 2) & (palette_size - 2);
    return static_cast<std::uint16_t>(palette[o] | (palette[o + 1] << 8));
}

}  // namespace zelvo::gba::ppu
