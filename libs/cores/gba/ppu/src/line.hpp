#pragma once
// Scratch of one line's rendering: every background and the objects are drawn into their own
// line of packed entries, and composition picks the two highest entries of each column.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu {

static_assert(std::endian::native == std::endian::little,
              "palette, VRAM words and frame pixels are read as little-endian");

// A layer's pixel packed in 32 bits so that the front pixel of a column is the largest entry:
// bits 0-15 the colour as palette RAM or the bitmap holds it (bit 15 is ignored on output),
// bit 16 set when BLDCNT makes its layer a first target, bit 17 a second target, bit 18 set for a
// semi-transparent object, bits 24-30 its rank (higher in front). 0 is a transparent pixel.
namespace packed {
inline constexpr std::uint32_t colour_mask = 0xFFFF;
inline constexpr std::uint32_t first_target = 1u << 16;
inline constexpr std::uint32_t second_target = 1u << 17;
inline constexpr std::uint32_t semi_transparent = 1u << 18;
inline constexpr unsigned rank_shift = 24;
inline constexpr std::uint32_t rank_mask = 0x7Fu << rank_shift;

// Objects stand in front of backgrounds of their priority, and a lower layer number in front of
// a higher one; the backdrop is behind everything. Ranks stay below 128, so an entry is a
// non-negative 32-bit integer and the signed maximum orders them.
constexpr std::uint32_t object_rank(unsigned priority) noexcept { return 2 + (3 - (priority & 3)) * 5 + 4; }
constexpr std::uint32_t background_rank(unsigned layer, unsigned priority) noexcept {
    return 2 + (3 - (priority & 3)) * 5 + (3 - (layer & 3));
}
inline constexpr std::uint32_t backdrop_rank = 1;

// Rank and BLDCNT target bits of a composition layer (0-3 backgrounds, 4 objects, 5 backdrop).
constexpr std::uint32_t tag(std::uint32_t rank, unsigned layer, std::uint16_t bldcnt) noexcept {
    return rank << rank_shift | (((bldcnt >> layer) & 1u) != 0 ? first_target : 0) |
           (((bldcnt >> (8 + layer)) & 1u) != 0 ? second_target : 0);
}
}  // namespace packed

// One layer's line. A margin of one character on each side lets the tile paths write whole
// characters of 8 pixels where the scroll or an object's edge cuts the first or the last one.
struct PackedLine {
    static constexpr std::size_t margin = 8;
    std::array<std::uint32_t, margin + screen_width + margin> storage;

    std::uint32_t* px() noexcept { return storage.data() + margin; }
    const std::uint32_t* px() const noexcept { return storage.data() + margin; }
    void clear() noexcept { storage.fill(0); }
};

// The OBJ-window mask with the same margins.
struct PackedMask {
    static constexpr std::size_t margin = 8;
    std::array<std::uint8_t, margin + screen_width + margin> storage;

    std::uint8_t* px() noexcept { return storage.data() + margin; }
    const std::uint8_t* px() const noexcept { return storage.data() + margin; }
    void clear() noexcept { storage.fill(0); }
};

// Palette RAM as its 512 colours, read once per line.
using Colours = std::array<std::uint16_t, palette_size / 2>;

inline void load_colours(std::span<const std::uint8_t, palette_size> palette, Colours& out) noexcept {
    std::memcpy(out.data(), palette.data(), palette_size);
}

// The entries of a layer line: `tag` (non-zero) on every opaque pixel, 0 on every transparent
// one. The text and affine lines write all 240 entries; the bitmap line and the objects write
// only their opaque pixels, into a line the caller cleared.
void draw_text_line(const VideoMemory& memory, const Colours& colours, std::uint16_t bgcnt, std::uint16_t hofs,
                    std::uint16_t vofs, std::uint16_t mosaic, unsigned line, std::uint32_t tag,
                    PackedLine& out) noexcept;
void draw_affine_line(const VideoMemory& memory, const Colours& colours, std::uint16_t bgcnt, std::int32_t ref_x,
                      std::int32_t ref_y, std::int16_t pa, std::int16_t pc, std::uint32_t tag,
                      PackedLine& out) noexcept;
// The bitmap of modes 3-5 is BG2 seen through its affine transform: pixel x of the line samples
// the bitmap at (ref + x * (pa, pc)) >> 8, and points off the bitmap are transparent (the bitmap
// never wraps). `mosaic_h` (at least 1) repeats the first column of each block.
struct AffineWalk {
    std::int32_t ref_x, ref_y;
    std::int16_t pa, pc;
};
void draw_bitmap_line(const BitmapLayout& layout, unsigned mosaic_h, const VideoMemory& memory, const Colours& colours,
                      const AffineWalk& walk, std::uint32_t tag, PackedLine& out) noexcept;

// Entry tags of the objects by priority (0-3) and by whether the object is semi-transparent.
using ObjectTags = std::array<std::array<std::uint32_t, 2>, 4>;

// What the objects of a line left: whether any object or any semi-transparent object was in
// range of it (a hint for composition; an object in range may still draw nothing).
struct ObjectLineSummary {
    bool any;
    bool semi_transparent;
};

// The objects of `line` over `out` (an entry is replaced by a pixel of higher rank only) and
// into `window_mask` (1 where an OBJ-window object covers the column; the caller cleared it).
ObjectLineSummary draw_object_line(std::uint16_t dispctl, unsigned mosaic_h, unsigned mosaic_v,
                                   const VideoMemory& memory, const Colours& colours, unsigned line,
                                   const ObjectTags& tags, PackedLine& out, PackedMask& window_mask) noexcept;

}  // namespace zelvo::gba::ppu
