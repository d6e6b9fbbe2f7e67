#pragma once
// Planar character decoding shared by the line renderer and the debugger's tile views, and the
// table of background depths per BG mode.

#include <array>
#include <cstdint>
#include <span>

namespace zelvo::snes::ppu {

inline constexpr std::size_t vram_words = 32768;

// Bits per pixel of BG1-BG4 by BG mode; 0 = the layer does not exist in that mode. Mode 7's BG1
// is drawn by the mode 7 path, its 8 here only says the layer exists. Modes above 7 (only a
// hand-made savestate can hold one) have no backgrounds.
inline constexpr std::array<std::array<std::uint8_t, 4>, 8> layer_depths{{
    {2, 2, 2, 2},
    {4, 4, 2, 0},
    {4, 4, 0, 0},
    {8, 4, 0, 0},
    {8, 2, 0, 0},
    {4, 2, 0, 0},
    {4, 0, 0, 0},
    {8, 0, 0, 0},
}};

constexpr unsigned layer_depth(unsigned bg_mode, unsigned layer) noexcept {
    return bg_mode < layer_depths.size() && layer < 4 ? layer_depths[bg_mode][layer] : 0;
}

// Eight colour indices of one character row, the leftmost pixel in the lowest byte. The character
// starts at VRAM byte address `byte_address`; plane pair k sits in the words 8k further on, low
// byte the even plane. Depth 2, 4 or 8; a depth below 2 gives all zeros.
std::uint64_t read_tile_row(std::span<const std::uint16_t, vram_words> vram, std::uint32_t byte_address, unsigned row,
                            unsigned depth) noexcept;

// A character as the debugger sees it: 8 × depth bytes in VRAM order, the rest zero.
using TileRecord = std::array<std::uint8_t, 64>;

// The same decode over a tile record: plane pair k is the byte pair at 16k + 2 × row.
std::uint64_t decode_tile_row(const TileRecord& record, unsigned row, unsigned depth) noexcept;

}  // namespace zelvo::snes::ppu
