// The object renderer: one line of the 128 OAM entries, regular and affine, with mosaic, 1D/2D tile
// mapping and the OBJ window. Object timing limits (cycles per line) are not modelled: every
// object on a line is drawn.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "character_row.hpp"
#include "line.hpp"
#include "zelvo/gba/ppu/affine.hpp"
#include "zelvo/gba/ppu/objects.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/ppu/tile.hpp"

namespace zelvo::gba::ppu {

namespace {

// Colour index of object pixel (tx, ty); 0 is transparent, as is a tile reaching past VRAM.
struct ObjectFetch {
    std::span<const std::uint8_t, vram_size> vram;
    std::uint32_t first_tile;  // VRAM offset of the object's tile number
    std::uint32_t row_stride;  // tiles per tile row
    bool colours_256;

    unsigned index(unsigned tx, unsigned ty) const noexcept {
        const std::uint32_t tile_bytes = colours_256 ? tile_bytes_8bpp : tile_bytes_4bpp;
        const std::uint32_t tile = first_tile + ((tx / 8) + (ty / 8) * row_stride) * tile_bytes;
        if (!tile_in_vram(tile, tile_bytes)) return 0;
        return colours_256 ? tile_index_8bpp(vram, tile, tx % 8, ty % 8) : tile_index_4bpp(vram, tile, tx % 8, ty % 8);
    }
};

// One OAM entry on the line, as the drawing paths need it.
struct LineObject {
    ObjectAttributes attributes;
    ObjectFetch fetch;
    int w;
    int h;
    int bw;
    int bh;
    int row;  // row of the box on this line, after mosaic
    unsigned x;
    const std::uint16_t* colours;  // the object's 16 or 256 colours
    std::uint32_t tag;
    bool window;
};

// Where the pixel of box column i lands: its screen column, or none when it is off screen.
constexpr bool on_screen(unsigned x, int i, unsigned& sx) noexcept {
    sx = (x + static_cast<unsigned>(i)) & 0x1FF;
    return sx < screen_width;
}

// A regular object without mosaic draws whole slivers: each of its tiles' rows on this line is
// read once and written at once, mirrored for a horizontal flip.
template <bool Colours256>
void draw_slivers(const LineObject& o, PackedLine& out, PackedMask& window_mask) noexcept {
    constexpr std::uint32_t tile_bytes = Colours256 ? tile_bytes_8bpp : tile_bytes_4bpp;
    constexpr std::uint32_t row_bytes = tile_bytes / 8;
    const unsigned ty = o.attributes.vflip() ? static_cast<unsigned>(o.h - 1 - o.row) : static_cast<unsigned>(o.row);
    const unsigned columns = static_cast<unsigned>(o.w) / 8;
    const bool hflip = o.attributes.hflip();
    const std::uint32_t row_start = o.fetch.first_tile + (ty / 8) * o.fetch.row_stride * tile_bytes;
    const std::uint8_t* const vram = o.fetch.vram.data();
    for (unsigned j = 0; j < columns; ++j) {
        // The margins of the lines take the pixels of a sliver cut by either screen edge.
        const unsigned edge = (o.x + 8 * j) & 0x1FF;
        int at = 0;
        if (edge < screen_width) {
            at = static_cast<int>(edge);
        } else if (edge > 0x1FF - 8) {
            at = static_cast<int>(edge) - 0x200;
        } else {
            continue;
        }
        const unsigned k = hflip ? columns - 1 - j : j;
        const std::uint32_t tile = row_start + k * tile_bytes;
        // The rows of a 2D object can run past the end of VRAM in either depth.
        if (!tile_in_vram(tile, tile_bytes)) continue;
        const std::uint64_t bits = load_row<row_bytes>(vram + tile + (ty % 8) * row_bytes);
        if (bits == 0) continue;
        std::uint64_t indices = Colours256 ? bits : spread_nibbles(static_cast<std::uint32_t>(bits));
        if (hflip) indices = std::byteswap(indices);
        if (o.window) {
            mark_row(window_mask.px() + at, indices);
        } else {
            put_row_over(out.px() + at, indices, o.colours, o.tag);
        }
    }
}

// The box columns [first, last) that land on screen: a box is at most 128 pixels wide, so they
// are one run, at the left edge of the screen when the box wraps past X 511.
struct ScreenRun {
    int first;
    int last;
};

constexpr ScreenRun screen_run(unsigned x, int bw) noexcept {
    const int left = static_cast<int>(x);
    if (left < static_cast<int>(screen_width)) return {0, std::min(bw, static_cast<int>(screen_width) - left)};
    if (left + bw > 0x200) return {0x200 - left, std::min(bw, 0x200 - left + static_cast<int>(screen_width))};
    return {0, 0};
}

// An affine object without mosaic steps its texel by (PA, PC) per column.
template <bool Colours256>
void draw_affine(const LineObject& o, const AffineMatrix& m, PackedLine& out, PackedMask& window_mask) noexcept {
    constexpr std::uint32_t tile_bytes = Colours256 ? tile_bytes_8bpp : tile_bytes_4bpp;
    const ScreenRun run = screen_run(o.x, o.bw);
    const int dy = o.row - o.bh / 2;
    // The texel of the run's first column, in 8.8 fixed point from the object centre.
    int tx_fixed = m.pa * (run.first - o.bw / 2) + m.pb * dy;
    int ty_fixed = m.pc * (run.first - o.bw / 2) + m.pd * dy;
    const auto w = static_cast<unsigned>(o.w);
    const auto h = static_cast<unsigned>(o.h);
    const std::uint32_t rank = o.tag & packed::rank_mask;
    const std::uint8_t* const vram = o.fetch.vram.data();
    auto sx = static_cast<unsigned>((o.x + static_cast<unsigned>(run.first)) & 0x1FF);
    for (int i = run.first; i < run.last; ++i, ++sx, tx_fixed += m.pa, ty_fixed += m.pc) {
        const auto tx = static_cast<unsigned>(o.w / 2 + (tx_fixed >> 8));
        const auto ty = static_cast<unsigned>(o.h / 2 + (ty_fixed >> 8));
        // Negative texels are large as unsigned.
        if (tx >= w || ty >= h) continue;
        if (o.window ? window_mask.px()[sx] == 1 : out.px()[sx] >= rank) continue;
        const std::uint32_t tile = o.fetch.first_tile + ((tx / 8) + (ty / 8) * o.fetch.row_stride) * tile_bytes;
        if (!tile_in_vram(tile, tile_bytes)) continue;
        unsigned index;
        if constexpr (Colours256) {
            index = vram[tile + (ty % 8) * 8 + tx % 8];
        } else {
            index = (vram[tile + (ty % 8) * 4 + (tx % 8) / 2] >> ((tx & 1) * 4)) & 0x0F;
        }
        if (index == 0) continue;
        if (o.window) {
            window_mask.px()[sx] = 1;
        } else {
            out.px()[sx] = o.tag | o.colours[index];
        }
    }
}

// Objects with mosaic, column by column.
void draw_mosaic(const LineObject& o, const AffineMatrix& m, unsigned mosaic_h, PackedLine& out,
                 PackedMask& window_mask) noexcept {
    const bool affine = o.attributes.affine();
    const std::uint32_t rank = o.tag & packed::rank_mask;
    for (int i = 0; i < o.bw; ++i) {
        unsigned sx = 0;
        if (!on_screen(o.x, i, sx)) continue;
        // A marked window column stays marked and an entry of equal or higher rank stays in front,
        // so such columns need no fetch at all.
        if (o.window ? window_mask.px()[sx] == 1 : out.px()[sx] >= rank) continue;
        const int c = std::max(0, i - static_cast<int>(sx % mosaic_h));
        int tx;
        int ty;
        if (affine) {
            const Texel t = affine_object_texel(m, o.w, o.h, o.bw, o.bh, c, o.row);
            if (t.x < 0 || t.y < 0 || t.x >= o.w || t.y >= o.h) continue;
            tx = t.x;
            ty = t.y;
        } else {
            tx = o.attributes.hflip() ? o.w - 1 - c : c;
            ty = o.attributes.vflip() ? o.h - 1 - o.row : o.row;
        }
        const unsigned index = o.fetch.index(static_cast<unsigned>(tx), static_cast<unsigned>(ty));
        if (index == 0) continue;
        if (o.window) {
            window_mask.px()[sx] = 1;
        } else {
            out.px()[sx] = o.tag | o.colours[index];
        }
    }
}

// Object widths and box heights by shape * 4 + size (attr0 bits 14-15, attr1 bits 14-15), the
// heights also by the double-size bit; 0 for shape 3, which draws nothing.
struct SizeTables {
    std::array<std::uint8_t, 16> width;
    std::array<std::array<std::uint8_t, 16>, 2> box_height;
};

constexpr SizeTables size_tables = [] {
    SizeTables t{};
    for (unsigned shape = 0; shape < 3; ++shape) {
        for (unsigned size = 0; size < 4; ++size) {
            const ObjectSize s = *object_size(shape, size);
            t.width[shape * 4 + size] = static_cast<std::uint8_t>(s.width);
            t.box_height[0][shape * 4 + size] = static_cast<std::uint8_t>(s.height);
            t.box_height[1][shape * 4 + size] = static_cast<std::uint8_t>(s.height * 2);
        }
    }
    return t;
}();

// Entry n, if it has pixels on the line, drawn by the path its kind needs.
void draw_entry(unsigned n, const VideoMemory& memory, const Colours& colours, unsigned line, const ObjectTags& tags,
                bool one_d, bool obj_window, unsigned mosaic_h, unsigned mosaic_v, PackedLine& out,
                PackedMask& window_mask, ObjectLineSummary& summary) noexcept {
    const ObjectAttributes obj = object_attributes(memory.oam, n);
    const unsigned box_row = (line - obj.y()) & 0xFF;
    const unsigned shape_size = obj.shape() * 4 + obj.size();
    const bool dbl = obj.double_size();
    if (box_row >= size_tables.box_height[dbl ? 1 : 0][shape_size]) return;
    if (obj.disabled()) return;
    const ObjectKind kind = obj.kind();
    if (kind == ObjectKind::hidden) return;
    if (kind == ObjectKind::window && !obj_window) return;
    const int w = size_tables.width[shape_size];
    const int h = size_tables.box_height[0][shape_size];
    const int bw = dbl ? w * 2 : w;
    const int bh = dbl ? h * 2 : h;
    int row = static_cast<int>(box_row);
    if (obj.mosaic()) row = std::max(0, row - static_cast<int>(line % mosaic_v));

    const bool semi = kind == ObjectKind::semi_transparent;
    const LineObject o{
        .attributes = obj,
        .fetch =
            ObjectFetch{
                .vram = memory.vram,
                .first_tile = object_tile_base + obj.tile() * tile_bytes_4bpp,
                .row_stride = one_d ? static_cast<std::uint32_t>(w) / 8 : (obj.colours_256() ? 16u : 32u),
                .colours_256 = obj.colours_256(),
            },
        .w = w,
        .h = h,
        .bw = bw,
        .bh = bh,
        .row = row,
        .x = obj.x(),
        .colours = colours.data() + (obj.colours_256() ? 256u : 256u + obj.palette_bank() * 16),
        .tag = tags[obj.priority()][semi ? 1 : 0],
        .window = kind == ObjectKind::window,
    };
    if (!o.window) {
        summary.any = true;
        summary.semi_transparent = summary.semi_transparent || semi;
    }
    const AffineMatrix matrix = obj.affine() ? affine_group(memory.oam, obj.affine_group()) : AffineMatrix{0, 0, 0, 0};
    if (obj.mosaic()) {
        draw_mosaic(o, matrix, mosaic_h, out, window_mask);
    } else if (obj.affine()) {
        if (obj.colours_256()) {
            draw_affine<true>(o, matrix, out, window_mask);
        } else {
            draw_affine<false>(o, matrix, out, window_mask);
        }
    } else if (obj.colours_256()) {
        draw_slivers<true>(o, out, window_mask);
    } else {
        draw_slivers<false>(o, out, window_mask);
    }
}

// Tags the public object line decodes again: rank 4 - priority, and the semi-transparent flag.
constexpr ObjectTags plain_tags = [] {
    ObjectTags tags{};
    for (unsigned p = 0; p < 4; ++p) {
        tags[p][0] = (4 - p) << packed::rank_shift;
        tags[p][1] = (4 - p) << packed::rank_shift | packed::semi_transparent;
    }
    return tags;
}();

}  // namespace

ObjectLineSummary draw_object_line(std::uint16_t dispctl_value, unsigned mosaic_h, unsigned mosaic_v,
                                   const VideoMemory& memory, const Colours& colours, unsigned line,
                                   const ObjectTags& tags, PackedLine& out, PackedMask& window_mask) noexcept {
    ObjectLineSummary summary{false, false};
    if ((dispctl_value & dispctl::enable_obj) == 0) return summary;
    const bool one_d = (dispctl_value & dispctl::sprite_mapping) != 0;
    const bool obj_window = (dispctl_value & dispctl::enable_obj_window) != 0;
    mosaic_h = std::max(mosaic_h, 1u);
    mosaic_v = std::max(mosaic_v, 1u);

    const std::uint8_t* const oam = memory.oam.data();
    auto draw = [&](unsigned n) {
        draw_entry(n, memory, colours, line, tags, one_d, obj_window, mosaic_h, mosaic_v, out, window_mask, summary);
    };
#if defined(__SSE2__)
    // Four entries at a time: their attr0 and attr1 give each box's row on this line and a bound
    // on its height by the size field alone (the tallest shape of that size), so that only entries
    // within the bound are decoded; in OAM order, as drawing needs.
    const __m128i line_y = _mm_set1_epi32(static_cast<int>(line));
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i sixteen = _mm_set1_epi32(16);
    const __m128i thirty_two = _mm_set1_epi32(32);
    const __m128i three = _mm_set1_epi32(3);
    const __m128i double_bits = _mm_set1_epi32(0x0300);
    for (unsigned n = 0; n < object_count; n += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(oam + 8 * n));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(oam + 8 * n + 16));
        // attr0 | attr1 << 16 of the four entries.
        const __m128i attrs = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i row = _mm_and_si128(_mm_sub_epi32(line_y, _mm_and_si128(attrs, byte)), byte);
        const __m128i size = _mm_srli_epi32(attrs, 30);
        __m128i bound = _mm_add_epi32(sixteen, _mm_and_si128(_mm_cmpgt_epi32(size, _mm_setzero_si128()), sixteen));
        bound = _mm_add_epi32(bound, _mm_and_si128(_mm_cmpeq_epi32(size, three), thirty_two));
        bound =
            _mm_add_epi32(bound, _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(attrs, double_bits), double_bits), bound));
        auto near = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(bound, row))));
        for (; near != 0; near &= near - 1) draw(n + static_cast<unsigned>(std::countr_zero(near)));
    }
#else
    for (unsigned n = 0; n < object_count; ++n) {
        // Only a double-size box reaches 64 lines below its top.
        const unsigned box_row = (line - oam[8 * n]) & 0xFF;
        if (box_row < 64 || ((oam[8 * n + 1] & 3) == 3 && box_row < 128)) draw(n);
    }
#endif
    return summary;
}

void GbaPpu::render_objects(std::uint16_t dispctl_value, unsigned mosaic_h, unsigned mosaic_v,
                            const VideoMemory& memory, unsigned line, ObjectLine& object_line,
                            WindowMask& window_mask) noexcept {
    if ((dispctl_value & dispctl::enable_obj) == 0) return;
    Colours colours;
    load_colours(memory.palette, colours);
    PackedLine drawn;
    drawn.clear();
    PackedMask marked;
    marked.clear();
    draw_object_line(dispctl_value, mosaic_h, mosaic_v, memory, colours, line, plain_tags, drawn, marked);
    // What the caller left in the line counts as drawn before entry 0: it stays in front of objects
    // of its priority or behind it.
    for (unsigned x = 0; x < screen_width; ++x) {
        const std::uint32_t e = drawn.px()[x];
        if (marked.px()[x] != 0) window_mask[x] = 1;
        if (e == 0) continue;
        const auto priority = static_cast<std::uint8_t>(4 - (e >> packed::rank_shift));
        ObjectPixel& p = object_line[x];
        if (p.mode != ObjectMode::none && priority >= p.priority) continue;
        p = ObjectPixel{static_cast<std::uint16_t>(e & packed::colour_mask), priority,
                        (e & packed::semi_transparent) != 0 ? ObjectMode::semi_transparent : ObjectMode::normal};
    }
}

}  // namespace zelvo::gba::ppu
