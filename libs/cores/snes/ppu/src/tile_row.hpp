#pragma once
// The planar row decode with the depth known at compile time, for the renderer's inner loops.

#include <array>
#include <cstdint>
#include <span>

#include "zelvo/snes/ppu/tile.hpp"

namespace zelvo::snes::ppu::detail {

// Spreads the eight bits of one plane byte into bit 0 of eight index bytes, bit 7 (the leftmost
// pixel) into the lowest byte.
constexpr std::array<std::uint64_t, 256> make_plane_spread() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint64_t spread = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if ((byte >> (7 - j)) & 1) spread |= std::uint64_t{1} << (8 * j);
        }
        table[byte] = spread;
    }
    return table;
}

inline constexpr auto plane_spread = make_plane_spread();

template <unsigned Depth>
inline std::uint64_t read_tile_row(std::span<const std::uint16_t, vram_words> vram, std::uint32_t byte_address,
                                   unsigned row) noexcept {
    const std::uint32_t word = (byte_address >> 1) + row;
    std::uint64_t indices = 0;
    for (unsigned k = 0; k < Depth / 2; ++k) {
        const std::uint16_t planes = vram[(word + 8 * k) & 0x7FFF];
        indices |= plane_spread[planes & 0xFF] << (2 * k);
        indices |= plane_spread[planes >> 8] << (2 * k + 1);
    }
    return indices;
}

}  // namespace zelvo::snes::ppu::detail
