// The mode 7 matrix registers with their shared write latch, the signed 16 × 8 product that the
// multiplier exposes through MPYL/MPYM/MPYH, and the mode 7 layer of one row with the hardware's
// rounding of the matrix terms, its 13-bit clip and the three outside-plane behaviours.

#include "line.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

namespace {

std::int16_t sign_extend_13(unsigned value) noexcept {
    return static_cast<std::int16_t>(static_cast<int>((value & 0x1FFF) ^ 0x1000) - 0x1000);
}

}  // namespace

void SnesPpu::write_mode7(std::uint16_t address, std::uint8_t value) noexcept {
    const auto word = static_cast<std::uint16_t>((value << 8) | mode7.m7_latch);
    const auto w = static_cast<std::int16_t>(word);
    switch (address) {
        case 0x210D: mode7.m7_hofs = sign_extend_13(word); break;
        case 0x210E: mode7.m7_vofs = sign_extend_13(word); break;
        case 0x211B:
            mode7.m7a = w;
            mode7.mpy_result = mode7.m7a * static_cast<std::int8_t>(static_cast<std::uint16_t>(mode7.m7b) >> 8);
            break;
        case 0x211C:
            mode7.m7b = w;
            mode7.mpy_result = mode7.m7a * static_cast<std::int8_t>(value);
            break;
        case 0x211D: mode7.m7c = w; break;
        case 0x211E: mode7.m7d = w; break;
        case 0x211F: mode7.m7x = sign_extend_13(word); break;
        case 0x2120: mode7.m7y = sign_extend_13(word); break;
        default: zelvo::fatal("mode 7 register handler reached outside $211B-$2120");
    }
    mode7.m7_latch = value;
}

namespace {

// The difference of two 13-bit values as the hardware keeps it: 10 bits, sign taken from bit 13.
std::int32_t clip(std::int32_t v) noexcept { return (v & 0x2000) != 0 ? (v | ~0x3FF) : (v & 0x3FF); }

// The low 6 bits of each matrix term are dropped before the terms are summed.
std::int32_t floor64(std::int32_t v) noexcept { return v & ~63; }

}  // namespace

namespace {

// A row without mosaic: the plane position steps by the matrix's first column from one pixel to
// the next, so it is carried along instead of multiplied out. `Wrap` is the plane repeating
// outside its 1024 × 1024 pixels; otherwise outside pixels are transparent or, with
// `character0`, character 0's.
template <bool Wrap, bool Bg1, bool Direct>
void mode7_row(const SnesPpu& ppu, std::int32_t px, std::int32_t py, std::int32_t dx, std::int32_t dy, bool character0,
               const std::array<std::uint32_t, 2>& high, std::uint32_t* out) noexcept {
    const std::uint16_t* const vram = ppu.vram.data();
    for (unsigned x = 0; x < 256; ++x, px += dx, py += dy) {
        const std::int32_t tx = px >> 8;
        const std::int32_t ty = py >> 8;
        unsigned character = 0;
        if constexpr (!Wrap) {
            if (static_cast<std::uint32_t>(tx) >= 1024 || static_cast<std::uint32_t>(ty) >= 1024) {
                if (!character0) {
                    out[x] = 0;
                    continue;
                }
            } else {
                character = vram[((ty >> 3) & 0x7F) * 128 + ((tx >> 3) & 0x7F)] & 0xFF;
            }
        } else {
            character = vram[((ty >> 3) & 0x7F) * 128 + ((tx >> 3) & 0x7F)] & 0xFF;
        }
        const unsigned pixel = vram[(character * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF] >> 8;
        const unsigned index = Bg1 ? pixel : pixel & 0x7F;
        const std::uint32_t tag = high[Bg1 ? 0 : pixel >> 7];
        const std::uint32_t color =
            Direct ? static_cast<std::uint32_t>(((index & 7) << 2) | (((index >> 3) & 7) << 2) << 5 |
                                                ((index >> 6) << 3) << 10)
                   : ppu.cgram[index];
        out[x] = index != 0 && tag != 0 ? tag | color : 0;
    }
}

}  // namespace

void LineRenderer::render_mode7(unsigned n, LayerLine& out) const noexcept {
    const Mode7& m7 = ppu_.mode7;
    const unsigned m = mosaic_size_of(ppu_, n);
    const unsigned mosaic_row = row_ - row_ % m;
    const std::int32_t y = (m7.m7sel & 0x02) != 0 ? 254 - static_cast<std::int32_t>(mosaic_row)
                                                  : static_cast<std::int32_t>(mosaic_row) + 1;
    const std::int32_t a = m7.m7a;
    const std::int32_t b = m7.m7b;
    const std::int32_t c = m7.m7c;
    const std::int32_t d = m7.m7d;
    const std::int32_t x0 = m7.m7x;
    const std::int32_t y0 = m7.m7y;
    const std::int32_t dh = clip(m7.m7_hofs - x0);
    const std::int32_t dv = clip(m7.m7_vofs - y0);
    const std::int32_t bx = x0 * 256 + floor64(b * y) + floor64(a * dh) + floor64(b * dv);
    const std::int32_t by = y0 * 256 + floor64(d * y) + floor64(c * dh) + floor64(d * dv);
    const bool mirror = (m7.m7sel & 0x01) != 0;
    const bool outside_fixed = (m7.m7sel & 0x80) != 0;
    const bool outside_character0 = (m7.m7sel & 0x40) != 0;
    const bool direct = n == 0 && ppu_.direct_color;
    if (m == 1) {
        // Mirrored, the row runs from the plane position of pixel 255 backwards.
        const std::int32_t px = mirror ? bx + a * 255 : bx;
        const std::int32_t py = mirror ? by + c * 255 : by;
        const std::int32_t dx = mirror ? -a : a;
        const std::int32_t dy = mirror ? -c : c;
        const auto& high = bg_high_[n];
        std::uint32_t* const px_out = out.px();
        if (!outside_fixed) {
            if (n != 0) {
                mode7_row<true, false, false>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
            } else if (direct) {
                mode7_row<true, true, true>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
            } else {
                mode7_row<true, true, false>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
            }
        } else if (n != 0) {
            mode7_row<false, false, false>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
        } else if (direct) {
            mode7_row<false, true, true>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
        } else {
            mode7_row<false, true, false>(ppu_, px, py, dx, dy, outside_character0, high, px_out);
        }
        return;
    }
    for (unsigned x = 0; x < 256; ++x) {
        std::int32_t xs = static_cast<std::int32_t>(x - x % m);
        if (mirror) xs = 255 - xs;
        const std::int32_t tx = (bx + a * xs) >> 8;
        const std::int32_t ty = (by + c * xs) >> 8;
        const bool outside = static_cast<std::uint32_t>(tx) >= 1024 || static_cast<std::uint32_t>(ty) >= 1024;
        unsigned character = 0;
        if (outside && outside_fixed) {
            if (!outside_character0) {
                out.px()[x] = 0;
                continue;
            }
        } else {
            character = ppu_.vram[((ty >> 3) & 0x7F) * 128 + ((tx >> 3) & 0x7F)] & 0xFF;
        }
        const unsigned pixel = ppu_.vram[(character * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF] >> 8;
        const unsigned index = n == 0 ? pixel : pixel & 0x7F;
        if (index == 0) {
            out.px()[x] = 0;
            continue;
        }
        const std::uint32_t tag = bg_high_[n][n == 0 ? 0 : pixel >> 7];
        const std::uint16_t color =
            direct ? static_cast<std::uint16_t>(((index & 7) << 2) | (((index >> 3) & 7) << 2) << 5 |
                                                ((index >> 6) << 3) << 10)
                   : ppu_.cgram[index];
        out.px()[x] = tag != 0 ? tag | color : 0;
    }
}

}  // namespace zelvo::snes::ppu
