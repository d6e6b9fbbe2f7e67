// The line renderer's building blocks: which kind each background has in a mode, the text and
// affine background lines, the window enable mask, and the BGR555 to RGBA conversion. The
// debugger's views call them for single layers; `GbaPpu` draws the same lines in the packed form
// its composition reads.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu {

enum class BackgroundKind : std::uint8_t { text, affine, bitmap, unavailable };

constexpr BackgroundKind background_kind(unsigned mode, unsigned layer) noexcept {
    switch (mode) {
        case 0: return layer < 4 ? BackgroundKind::text : BackgroundKind::unavailable;
        case 1:
            return layer < 2 ? BackgroundKind::text : layer == 2 ? BackgroundKind::affine : BackgroundKind::unavailable;
        case 2: return layer == 2 || layer == 3 ? BackgroundKind::affine : BackgroundKind::unavailable;
        case 3:
        case 4:
        case 5: return layer == 2 ? BackgroundKind::bitmap : BackgroundKind::unavailable;
        default: return BackgroundKind::unavailable;
    }
}

constexpr std::string_view background_kind_name(BackgroundKind kind) noexcept {
    switch (kind) {
        case BackgroundKind::text: return "Text";
        case BackgroundKind::affine: return "Affine";
        case BackgroundKind::bitmap: return "Bitmap";
        case BackgroundKind::unavailable: return "Unavailable";
    }
    return "Unavailable";
}

// Text background line `line` into `out` (which the caller cleared to transparent).
void render_text_background(const VideoMemory& memory, std::uint16_t bgcnt, std::uint16_t hofs, std::uint16_t vofs,
                            std::uint16_t mosaic, unsigned line, BackgroundLine& out) noexcept;

// Affine background line starting at the internal reference point (ref_x, ref_y), stepping by
// (pa, pc) per column, into `out` (cleared to transparent by the caller).
void render_affine_background(const VideoMemory& memory, std::uint16_t bgcnt, std::int32_t ref_x, std::int32_t ref_y,
                              std::int16_t pa, std::int16_t pc, BackgroundLine& out) noexcept;

// Whether column or line `v` lies inside a window edge pair (high byte first edge, low byte the
// edge after the last); the window wraps when the first edge lies beyond the second.
constexpr bool inside_window_span(std::uint16_t edges, unsigned v) noexcept {
    const unsigned first = edges >> 8;
    const unsigned last = edges & 0xFF;
    return first <= last ? (v >= first && v < last) : (v >= first || v < last);
}

// Layer enable bits per column (bits 0-3 backgrounds, 4 objects, 5 colour effects) of line `line`.
void window_enable_mask(std::uint16_t dispctl, const std::array<std::uint16_t, 2>& winh,
                        const std::array<std::uint16_t, 2>& winv, std::uint16_t winin, std::uint16_t winout,
                        const WindowMask& obj_window_mask, unsigned line,
                        std::array<std::uint8_t, screen_width>& out) noexcept;

// A BGR555 colour as a frame pixel: bytes R, G, B, 0xFF in memory order; bit 15 is ignored.
constexpr std::uint32_t rgba_pixel(std::uint16_t colour) noexcept {
    const std::uint32_t r = colour & 0x1F;
    const std::uint32_t g = (colour >> 5) & 0x1F;
    const std::uint32_t b = (colour >> 10) & 0x1F;
    const std::uint32_t r8 = (r << 3) | (r >> 2);
    const std::uint32_t g8 = (g << 3) | (g >> 2);
    const std::uint32_t b8 = (b << 3) | (b >> 2);
    if constexpr (std::endian::native == std::endian::little) {
        return r8 | (g8 << 8) | (b8 << 16) | 0xFF000000u;
    } else {
        return (r8 << 24) | (g8 << 16) | (b8 << 8) | 0xFFu;
    }
}

}  // namespace zelvo::gba::ppu
