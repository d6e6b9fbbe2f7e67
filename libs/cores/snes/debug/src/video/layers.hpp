#pragma once
// What the SNES video views share: the resource ids and their layer numbers, the frame's row log
// of window registers and the mode-7 test drawn from it, the colour expansion and palettes, and
// the decode of one 8 × 8 character into colour indices.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::debug::video {

inline constexpr std::string_view palette_id = "snes.palette";
inline constexpr std::string_view objects_id = "snes.objects";
inline constexpr std::string_view tiles_prefix = "snes.tiles.";
inline constexpr std::string_view map_prefix = "snes.map.";
inline constexpr std::string_view gsu_bitmap_id = "snes.gsu.bitmap";
inline constexpr std::string_view vram_region = "vram";

// The layer number after `prefix`: an unsigned decimal with one optional leading "+", leading
// zeros allowed; none for anything else, for a value past 64 bits and for a layer above 3.
std::optional<unsigned> parse_layer_id(std::string_view id, std::string_view prefix) noexcept;

// The row log of window registers the views read: the last completed frame's, or the current
// frame's before one has completed.
std::span<const ppu::WindowSnapshot> line_log(const ppu::SnesPpu& ppu) noexcept;

// Bit m set for every BG mode m a row of the log was drawn in.
std::uint16_t logged_modes(const ppu::SnesPpu& ppu) noexcept;

// BG1 is shown as the mode-7 plane while the current mode is 7 or a row of the log was drawn in
// mode 7.
bool mode7_in_effect(const ppu::SnesPpu& ppu) noexcept;

// RGB (R in the low byte) of a BGR555 word, each 5-bit channel c widened to (c << 3) | (c >> 2).
constexpr std::uint32_t rgb_of(std::uint16_t bgr555) noexcept { return ppu::expand_colour(bgr555); }

// Colour index 0 is transparent in the tile, map and sprite views; it keeps its entry's RGB.
constexpr std::uint32_t view_pixel(std::uint32_t rgb, unsigned index) noexcept {
    return index == 0 ? rgb : rgb | 0xFF000000u;
}

// RGB per colour index; a palette row of 4 or 16 colours fills only its first entries.
using Palette = std::array<std::uint32_t, 256>;

// The palette as finished view pixels, so an image is one lookup per pixel.
constexpr Palette view_pixels(const Palette& rgb) noexcept {
    Palette out{};
    for (unsigned i = 0; i < 256; ++i) out[i] = view_pixel(rgb[i], i);
    return out;
}

// The 256 CGRAM colours.
Palette cgram_palette(const ppu::SnesPpu& ppu) noexcept;

// The 256 colours of an 8-bit plane: CGRAM, or with direct colour the index itself as
// BBGGGRRR (red and green in steps of 33, blue in steps of 66).
Palette full_palette(const ppu::SnesPpu& ppu) noexcept;

// Palette row `row` of background `layer` at `depth` bits: 4 colours from 4 × row (plus the
// layer's 32-colour block in BG mode 0), 16 from 16 × row, or all 256 at depth 8; CGRAM indices
// wrap at 256.
Palette layer_palette_row(const ppu::SnesPpu& ppu, unsigned layer, unsigned depth, std::uint64_t row) noexcept;

// The colour indices of one 8 × 8 character, one row per word, the leftmost pixel in the lowest
// byte. Planar at `depth` bits from VRAM byte address `byte_address`, wrapping within VRAM.
using CharacterIndices = std::array<std::uint64_t, 8>;
CharacterIndices decode_character(const ppu::SnesPpu& ppu, std::uint32_t byte_address, unsigned depth) noexcept;

// A mode-7 character: 64 bytes of 8-bit indices in the high bytes of VRAM words 64c to 64c + 63.
CharacterIndices decode_mode7_character(const ppu::SnesPpu& ppu, unsigned character) noexcept;

constexpr unsigned index_at(const CharacterIndices& rows, unsigned x, unsigned y) noexcept {
    return static_cast<unsigned>((rows[y & 7] >> (8 * (x & 7))) & 0xFF);
}

// "true" / "false" for the flip rows.
constexpr std::string_view bool_text(bool value) noexcept { return value ? "true" : "false"; }

}  // namespace zelvo::snes::debug::video
