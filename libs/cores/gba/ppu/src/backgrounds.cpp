// Background lines: text layers walked a character at a time, affine layers a pixel at a time,
// and the bitmaps of modes 3-5, each into packed entries. Horizontal mosaic repeats the first
// column of each block of the line drawn without it.

#include <algorithm>
#include <bit>

#include "character_row.hpp"
#include "line.hpp"
#include "zelvo/gba/ppu/affine.hpp"
#include "zelvo/gba/ppu/mosaic.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/renderer.hpp"
#include "zelvo/gba/ppu/tile.hpp"

namespace zelvo::gba::ppu {

namespace {

// Any non-zero tag marks opaque pixels when a layer is drawn on its own for the public calls.
constexpr std::uint32_t opaque_tag = 1u << packed::rank_shift;

// Every block of `size` columns shows its first column.
void repeat_blocks(std::uint32_t* px, unsigned columns, unsigned size) noexcept {
    for (unsigned x = 0; x < columns; ++x) px[x] = px[x - x % size];
}

// A layer line drawn alone: its opaque entries into `out`, the rest left as the caller set them.
void copy_opaque(const PackedLine& line, BackgroundLine& out) noexcept {
    for (unsigned x = 0; x < screen_width; ++x) {
        const std::uint32_t e = line.px()[x];
        if (e != 0) out[x] = LayerPixel{true, static_cast<std::uint16_t>(e & packed::colour_mask)};
    }
}

// A layer's entries by colour index for this line: `tag` with the colour, and 0 for the
// transparent index (0, or 0 of every 16-colour bank), so a pixel is one lookup.
using EntryTable = std::array<std::uint32_t, 256>;

void entry_table(const Colours& colours, std::uint32_t tag, bool banks_of_16, EntryTable& out) noexcept {
    for (unsigned i = 0; i < 256; ++i) out[i] = tag | colours[i];
    for (unsigned i = 0; i < 256; i += banks_of_16 ? 16 : 256) out[i] = 0;
}

// The row runs in whole characters from the one the scroll cuts on the left; the line's margins
// take the overhang at both ends.
template <bool Colours256>
void text_characters(const VideoMemory& memory, const EntryTable& entries, std::uint16_t cnt, unsigned sx, unsigned ty,
                     std::uint32_t* line) noexcept {
    constexpr std::uint32_t tile_bytes = Colours256 ? tile_bytes_8bpp : tile_bytes_4bpp;
    constexpr std::uint32_t row_bytes = tile_bytes / 8;
    const unsigned size = bgcnt::screen_size(cnt);
    const unsigned map_width = (size & 1) != 0 ? 512 : 256;
    const unsigned height_mask = (size & 2) != 0 ? 0x1FF : 0xFF;
    const std::uint8_t* const vram = memory.vram.data();
    // The map row in its first screen block; a column adds its screen block and its index.
    const std::uint8_t* const map_row = vram + bgcnt::tilemap_base(cnt) * 0x800u +
                                        ((ty & height_mask) / 256) * (map_width / 256) * 0x800u + ((ty / 8) % 32) * 64;
    // The character row's offset within a tile, and that of the vertically flipped tile.
    const std::uint32_t row_offset = (ty % 8) * row_bytes;
    const std::uint32_t flipped_offset = (7 - ty % 8) * row_bytes;
    const std::uint8_t* const tiles = vram + bgcnt::tileset_base(cnt) * 0x4000u;
    const std::uint32_t tiles_left = vram_size - bgcnt::tileset_base(cnt) * 0x4000u;
    const unsigned lead = sx & 7;
    unsigned px = (sx - lead) & (map_width - 1);
    std::uint32_t* at = line - lead;
    std::uint32_t* const end = line + screen_width;
    constexpr unsigned shift = Colours256 ? 8 : 4;
    constexpr unsigned mask = Colours256 ? 0xFF : 0x0F;
    while (at < end) {
        // The entries up to the end of this screen block's row, read in turn.
        const std::uint8_t* entry = map_row + (px / 256) * 0x800u + (px / 8 % 32) * 2;
        auto count = std::min<unsigned>(32 - px / 8 % 32, static_cast<unsigned>(end - at + 7) / 8);
        px = (px + count * 8) & (map_width - 1);
        for (; count > 0; --count, entry += 2, at += 8) {
            std::uint16_t map_entry;
            std::memcpy(&map_entry, entry, sizeof map_entry);
            const std::uint32_t e = map_entry;
            const std::uint32_t t = (e & 0x3FFu) * tile_bytes;
            // A 256-colour tile near the end of VRAM would reach past it; it shows nothing.
            if (Colours256 && t + tile_bytes > tiles_left) {
                std::fill_n(at, 8, 0u);
                continue;
            }
            const std::uint64_t bits =
                load_row<row_bytes>(tiles + t + ((e & 0x0800) != 0 ? flipped_offset : row_offset));
            // A row of colour 0, common in sparse layers, needs no lookups.
            if (bits == 0) {
                std::fill_n(at, 8, 0u);
                continue;
            }
            const std::uint32_t* const bank = Colours256 ? entries.data() : entries.data() + (e >> 12) * 16u;
            if ((e & 0x0400) != 0) {
                for (unsigned j = 0; j < 8; ++j) at[7 - j] = bank[(bits >> (shift * j)) & mask];
            } else {
                for (unsigned j = 0; j < 8; ++j) at[j] = bank[(bits >> (shift * j)) & mask];
            }
        }
    }
}

template <bool Wrap>
void affine_pixels(const VideoMemory& memory, const EntryTable& entries, std::uint16_t cnt, std::int32_t ref_x,
                   std::int32_t ref_y, std::int16_t pa, std::int16_t pc, std::uint32_t* line) noexcept {
    const auto size = affine_background_size(bgcnt::screen_size(cnt));
    const unsigned tile_shift = static_cast<unsigned>(std::countr_zero(size / 8));
    const std::uint8_t* const map = memory.vram.data() + bgcnt::tilemap_base(cnt) * 0x800u;
    const std::uint8_t* const tiles = memory.vram.data() + bgcnt::tileset_base(cnt) * 0x4000u;
    auto cx = static_cast<std::uint32_t>(ref_x);
    auto cy = static_cast<std::uint32_t>(ref_y);
    const auto dx = static_cast<std::uint32_t>(std::int32_t{pa});
    const auto dy = static_cast<std::uint32_t>(std::int32_t{pc});
    for (unsigned x = 0; x < screen_width; ++x) {
        auto ux = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx) >> 8);
        auto uy = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy) >> 8);
        cx += dx;
        cy += dy;
        if constexpr (Wrap) {
            ux &= size - 1;
            uy &= size - 1;
        } else if ((ux | uy) >= size) {
            // Negative coordinates are large as unsigned, so one test covers both ends.
            line[x] = 0;
            continue;
        }
        const unsigned tile = map[((uy / 8) << tile_shift) + ux / 8];
        line[x] = entries[tiles[tile * tile_bytes_8bpp + (uy % 8) * 8 + ux % 8]];
    }
}

}  // namespace

void draw_text_line(const VideoMemory& memory, const Colours& colours, std::uint16_t cnt, std::uint16_t hofs,
                    std::uint16_t vofs, std::uint16_t mosaic, unsigned line, std::uint32_t tag,
                    PackedLine& out) noexcept {
    const MosaicSizes sizes = (cnt & bgcnt::mosaic) != 0 ? mosaic_sizes(mosaic) : MosaicSizes{1, 1, 1, 1};
    const unsigned ty = mosaic_start(line, sizes.bg_v) + (vofs & 0x1FF);
    const unsigned sx = hofs & 0x1FFu;
    const bool colours_256 = (cnt & bgcnt::color_depth) != 0;
    EntryTable entries;
    entry_table(colours, tag, !colours_256, entries);
    if (colours_256) {
        text_characters<true>(memory, entries, cnt, sx, ty, out.px());
    } else {
        text_characters<false>(memory, entries, cnt, sx, ty, out.px());
    }
    if (sizes.bg_h > 1) repeat_blocks(out.px(), screen_width, sizes.bg_h);
}

void draw_affine_line(const VideoMemory& memory, const Colours& colours, std::uint16_t cnt, std::int32_t ref_x,
                      std::int32_t ref_y, std::int16_t pa, std::int16_t pc, std::uint32_t tag,
                      PackedLine& out) noexcept {
    EntryTable entries;
    entry_table(colours, tag, false, entries);
    if ((cnt & bgcnt::wraparound) != 0) {
        affine_pixels<true>(memory, entries, cnt, ref_x, ref_y, pa, pc, out.px());
    } else {
        affine_pixels<false>(memory, entries, cnt, ref_x, ref_y, pa, pc, out.px());
    }
}

void draw_bitmap_line(const BitmapLayout& layout, unsigned mosaic_h, const VideoMemory& memory, const Colours& colours,
                      const AffineWalk& walk, std::uint32_t tag, PackedLine& out) noexcept {
    if (layout.width == 0 || layout.height == 0) return;
    mosaic_h = std::max(mosaic_h, 1u);
    const std::uint64_t bpp = layout.bytes_per_pixel == 1 ? 1 : 2;
    EntryTable entries;
    if (bpp == 1) entry_table(colours, tag, false, entries);
    const std::uint8_t* const vram = memory.vram.data();
    // Layouts other than the three of the hardware modes could reach past VRAM; such pixels stay
    // transparent.
    auto sample = [&](std::uint32_t ux, std::uint32_t uy) -> std::uint32_t {
        const std::uint64_t at = layout.base + (std::uint64_t{uy} * layout.width + ux) * bpp;
        if (at + bpp > vram_size) return 0;
        if (bpp == 1) return entries[vram[at]];
        std::uint16_t colour;
        std::memcpy(&colour, vram + at, sizeof colour);
        return tag | colour;
    };
    std::uint32_t* const px = out.px();
    auto cx = static_cast<std::uint32_t>(walk.ref_x);
    auto cy = static_cast<std::uint32_t>(walk.ref_y);
    const auto dx = static_cast<std::uint32_t>(std::int32_t{walk.pa});
    const auto dy = static_cast<std::uint32_t>(std::int32_t{walk.pc});
    if (walk.pa == 0x100 && walk.pc == 0) {
        // The transform at rest, as nearly every program leaves it: one row, one column a pixel,
        // read straight from the row's bytes.
        const auto uy = static_cast<std::uint32_t>(walk.ref_y >> 8);
        const std::int64_t first = walk.ref_x >> 8;
        if (uy < layout.height) {
            const auto from = static_cast<unsigned>(std::clamp<std::int64_t>(-first, 0, screen_width));
            auto to =
                static_cast<unsigned>(std::clamp<std::int64_t>(std::int64_t{layout.width} - first, 0, screen_width));
            const std::uint64_t row = layout.base + std::uint64_t{uy} * layout.width * bpp;
            const std::uint64_t start = row + static_cast<std::uint64_t>(first + from) * bpp;
            // Keep the run inside VRAM (only odd layouts could leave it).
            if (from < to) {
                const std::uint64_t in_vram = start + bpp > vram_size ? 0 : (vram_size - start) / bpp;
                to = from + static_cast<unsigned>(std::min<std::uint64_t>(to - from, in_vram));
            }
            const std::uint8_t* const source = vram + (from < to ? start : 0);
            if (bpp == 1) {
                for (unsigned x = from; x < to; ++x) px[x] = entries[source[x - from]];
            } else {
                for (unsigned x = from; x < to; ++x) {
                    std::uint16_t colour;
                    std::memcpy(&colour, source + 2 * (x - from), sizeof colour);
                    px[x] = tag | colour;
                }
            }
        }
        if (mosaic_h > 1) repeat_blocks(px, screen_width, mosaic_h);
        return;
    }
    for (unsigned x = 0; x < screen_width; ++x) {
        // Negative coordinates are large as unsigned, so one test covers both ends of each axis.
        const auto ux = static_cast<std::uint32_t>(static_cast<std::int32_t>(cx) >> 8);
        const auto uy = static_cast<std::uint32_t>(static_cast<std::int32_t>(cy) >> 8);
        cx += dx;
        cy += dy;
        if (ux < layout.width && uy < layout.height) px[x] = sample(ux, uy);
    }
    if (mosaic_h > 1) repeat_blocks(px, screen_width, mosaic_h);
}

std::optional<BitmapLayout> bitmap_layout(std::uint16_t dispctl_value) noexcept {
    const std::uint32_t page = (dispctl_value & dispctl::frame_select) != 0 ? 0xA000 : 0;
    switch (dispctl_value & dispctl::mode) {
        case 3: return BitmapLayout{.width = 240, .height = 160, .bytes_per_pixel = 2, .base = 0};
        case 4: return BitmapLayout{.width = 240, .height = 160, .bytes_per_pixel = 1, .base = page};
        case 5: return BitmapLayout{.width = 160, .height = 128, .bytes_per_pixel = 2, .base = page};
        default: return std::nullopt;
    }
}

void render_text_background(const VideoMemory& memory, std::uint16_t cnt, std::uint16_t hofs, std::uint16_t vofs,
                            std::uint16_t mosaic, unsigned line, BackgroundLine& out) noexcept {
    Colours colours;
    load_colours(memory.palette, colours);
    PackedLine packed_line;
    draw_text_line(memory, colours, cnt, hofs, vofs, mosaic, line, opaque_tag, packed_line);
    copy_opaque(packed_line, out);
}

void render_affine_background(const VideoMemory& memory, std::uint16_t cnt, std::int32_t ref_x, std::int32_t ref_y,
                              std::int16_t pa, std::int16_t pc, BackgroundLine& out) noexcept {
    Colours colours;
    load_colours(memory.palette, colours);
    PackedLine packed_line;
    draw_affine_line(memory, colours, cnt, ref_x, ref_y, pa, pc, opaque_tag, packed_line);
    copy_opaque(packed_line, out);
}

void GbaPpu::apply_mosaic(const BitmapLayout& layout, unsigned mosaic_h, unsigned mosaic_v, const VideoMemory& memory,
                          unsigned line, BackgroundLine& out) noexcept {
    Colours colours;
    load_colours(memory.palette, colours);
    PackedLine packed_line;
    packed_line.clear();
    // The transform at rest: the bitmap's own rows, one pixel per pixel, from its left edge.
    const std::uint64_t row = mosaic_start(line, std::max(mosaic_v, 1u));
    if (row < layout.height) {
        const AffineWalk walk{0, static_cast<std::int32_t>(row << 8), 0x100, 0};
        draw_bitmap_line(layout, mosaic_h, memory, colours, walk, opaque_tag, packed_line);
    }
    // The bitmap's own columns only: a mosaic block cut by its right edge stops there.
    const unsigned columns = std::min<std::uint32_t>(layout.width, screen_width);
    std::fill(packed_line.px() + columns, packed_line.px() + screen_width, 0u);
    copy_opaque(packed_line, out);
}

}  // namespace zelvo::gba::ppu
