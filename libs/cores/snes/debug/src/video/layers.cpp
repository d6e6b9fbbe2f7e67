// The shared pieces of the SNES video views.

#include "layers.hpp"

#include <charconv>

namespace zelvo::snes::debug::video {

std::optional<unsigned> parse_layer_id(std::string_view id, std::string_view prefix) noexcept {
    if (!id.starts_with(prefix)) return std::nullopt;
    std::string_view digits = id.substr(prefix.size());
    // std::from_chars accepts no plus sign, so it has to come off first. Only one is removed; a
    // second one fails the digit test below.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The error test matters for overflow: std::from_chars then leaves value at 0 and still
    // consumes all digits, so a number too large for 64 bits would otherwise pass as layer 0.
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 3) return std::nullopt;
    return static_cast<unsigned>(value);
}

// The span borrows the PPU's own storage, so use it before the PPU runs on and changes the log.
std::span<const ppu::WindowSnapshot> line_log(const ppu::SnesPpu& ppu) noexcept {
    return ppu.frame_snapshots.empty() ? std::span<const ppu::WindowSnapshot>(ppu.row_snapshots)
                                       : std::span<const ppu::WindowSnapshot>(ppu.frame_snapshots);
}

std::uint16_t logged_modes(const ppu::SnesPpu& ppu) noexcept {
    std::uint16_t mask = 0;
    for (const auto& row : line_log(ppu)) {
        // The mask has 16 bits, so a larger mode value is skipped before it can reach the shift.
        // Rows in modes 1 and 7 give 0x0082.
        if (row.bg_mode < 16) mask = static_cast<std::uint16_t>(mask | (1u << row.bg_mode));
    }
    return mask;
}

bool mode7_in_effect(const ppu::SnesPpu& ppu) noexcept {
    if (ppu.bg_mode == 7) return true;
    for (const auto& row : line_log(ppu)) {
        if (row.bg_mode == 7) return true;
    }
    return false;
}

Palette cgram_palette(const ppu::SnesPpu& ppu) noexcept {
    Palette out{};
    for (unsigned i = 0; i < 256; ++i) out[i] = rgb_of(ppu.cgram[i]);
    return out;
}

Palette full_palette(const ppu::SnesPpu& ppu) noexcept {
    if (!ppu.direct_color) return cgram_palette(ppu);
    Palette out{};
    for (unsigned i = 0; i < 256; ++i) {
        // Index 0x29 has red 1, green 5 and blue 0, which gives 33, 165 and 0.
        out[i] = ((i & 7) * 33) | (((i >> 3) & 7) * 33) << 8 | ((i >> 6) * 66) << 16;
    }
    return out;
}

Palette layer_palette_row(const ppu::SnesPpu& ppu, unsigned layer, unsigned depth, std::uint64_t row) noexcept {
    Palette out{};
    std::uint64_t start = 0;
    // Any depth other than 2 or 4 keeps these defaults, the whole of CGRAM with the row ignored.
    unsigned count = 256;
    if (depth == 2) {
        // Each background of mode 0 has a 32-colour block of its own.
        start = row * 4 + (ppu.bg_mode == 0 ? layer * 32u : 0u);
        count = 4;
    } else if (depth == 4) {
        start = row * 16;
        count = 16;
    }
    // The mask keeps the read inside CGRAM for any row number. In mode 0, row 3 of layer 2 reads
    // entries 76 to 79.
    for (unsigned i = 0; i < count; ++i) out[i] = rgb_of(ppu.cgram[(start + i) & 0xFF]);
    return out;
}

CharacterIndices decode_character(const ppu::SnesPpu& ppu, std::uint32_t byte_address, unsigned depth) noexcept {
    CharacterIndices rows{};
    // Only the character's start address is wrapped here: 0x10020 reads from 0x0020.
    for (unsigned y = 0; y < 8; ++y) rows[y] = ppu::read_tile_row(ppu.vram, byte_address & 0xFFFF, y, depth);
    return rows;
}

CharacterIndices decode_mode7_character(const ppu::SnesPpu& ppu, unsigned character) noexcept {
    CharacterIndices rows{};
    // The mask keeps the last word read at 255 × 64 + 63 = 16383.
    const unsigned first = (character & 0xFF) * 64;
    for (unsigned y = 0; y < 8; ++y) {
        // Packs the pixels in the same order as decode_character, so index_at serves both kinds of
        // character.
        std::uint64_t row = 0;
        for (unsigned x = 0; x < 8; ++x)
            row |= std::uint64_t{static_cast<std::uint8_t>(ppu.vram[first + 8 * y + x] >> 8)} << (8 * x);
        rows[y] = row;
    }
    return rows;
}

}  // namespace zelvo::snes::debug::video
