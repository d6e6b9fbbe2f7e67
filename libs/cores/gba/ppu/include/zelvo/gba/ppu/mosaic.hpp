// Mosaic: every block of h x v pixels shows the pixel at its top-left corner.
#pragma once

#include <cstdint>

namespace zelvo::gba::ppu {

// The block sizes (1-16) of the MOSAIC register.
struct MosaicSizes {
    unsigned bg_h;
    unsigned bg_v;
    unsigned obj_h;
    unsigned obj_v;
};

constexpr MosaicSizes mosaic_sizes(std::uint16_t mosaic) noexcept {
    return MosaicSizes{
        .bg_h = (mosaic & 0xFu) + 1,
        .bg_v = ((mosaic >> 4) & 0xFu) + 1,
        .obj_h = ((mosaic >> 8) & 0xFu) + 1,
        .obj_v = ((mosaic >> 12) & 0xFu) + 1,
    };
}

// First coordinate of the block holding `v`.
constexpr unsigned mosaic_start(unsigned v, unsigned size) noexcept { return v - v % size; }

}  // namespace zelvo::gba::ppu
