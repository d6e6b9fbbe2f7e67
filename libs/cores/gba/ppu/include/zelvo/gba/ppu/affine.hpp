// Affine (rotation and scaling) maths: object texels through an OAM parameter group, and the
// size of affine backgrounds.
#pragma once

#include <cstdint>

#include "zelvo/gba/ppu/objects.hpp"

namespace zelvo::gba::ppu {

// Side in pixels of an affine background map by BGxCNT screen size 0-3.
constexpr unsigned affine_background_size(unsigned screen_size) noexcept { return 128u << (screen_size & 3); }

struct Texel {
    int x;
    int y;
};

// Texel of an affine object of size w x h at column `c` and row `row` of its box (bw x bh): the
// matrix maps from the box centre to the object centre, so a double-size box shows the whole
// rotated object centred.
constexpr Texel affine_object_texel(const AffineMatrix& m, int w, int h, int bw, int bh, int c, int row) noexcept {
    const int dx = c - bw / 2;
    const int dy = row - bh / 2;
    return Texel{
        .x = w / 2 + ((m.pa * dx + m.pb * dy) >> 8),
        .y = h / 2 + ((m.pc * dx + m.pd * dy) >> 8),
    };
}

}  // namespace zelvo::gba::ppu
