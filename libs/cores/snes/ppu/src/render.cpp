// Line rendering: sprite evaluation with the 32-object and 34-sliver limits, the background tile
// path with mosaic, hires and offset-per-tile, composition of the main and sub screens by the BG
// mode's priority order, the colour window, colour math, hires averaging and master brightness.

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line.hpp"
#include "tile_row.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/common/pixel_row.hpp"

namespace zelvo::snes::ppu {

// Turns the register state and the PPU's memories into framebuffer pixels, one row per render_line
// call. A LineRenderer gives every priority slot a rank, draws layers into packed entries whose
// top bits are that rank, and merges them into the main and sub screens by taking the larger
// entry. PackedBlend then applies clipping and colour math, and brightness comes last. Layers and
// window masks are cached in the renderer, so both screens share them, and registers must not
// change during its lifetime. evaluate_sprites, compose_layers and blend_pixel expose the same
// steps with unpacked pixels.
static_assert(std::endian::native == std::endian::little, "framebuffer pixels are stored R, G, B, A in memory");

namespace {

constexpr LayerSlot obj(std::uint8_t p) { return {.obj = true, .layer = 0, .priority = p}; }
// Takes layer numbers from 1 but stores them from 0, so bgs(1, 1) is layer 0 at high priority.
constexpr LayerSlot bgs(std::uint8_t k, std::uint8_t p) {
    return {.obj = false, .layer = static_cast<std::uint8_t>(k - 1), .priority = p};
}

// Each table runs from front to back. build_ranks turns the position into a rank: of these twelve
// slots the first gets 12 and the last 1.
constexpr std::array mode0_slots{obj(3), bgs(1, 1), bgs(2, 1), obj(2), bgs(1, 0), bgs(2, 0),
                                 obj(1), bgs(3, 1), bgs(4, 1), obj(0), bgs(3, 0), bgs(4, 0)};
constexpr std::array mode1_slots{obj(3),    bgs(1, 1), bgs(2, 1), obj(2), bgs(1, 0),
                                 bgs(2, 0), obj(1),    bgs(3, 1), obj(0), bgs(3, 0)};
// Differs from mode1_slots in one place: the third layer's high-priority tiles move from behind
// obj(1) to the very front.
constexpr std::array mode1_bg3_slots{bgs(3, 1), obj(3),    bgs(1, 1), bgs(2, 1), obj(2),
                                     bgs(1, 0), bgs(2, 0), obj(1),    obj(0),    bgs(3, 0)};
constexpr std::array mode2_slots{obj(3), bgs(1, 1), obj(2), bgs(2, 1), obj(1), bgs(1, 0), obj(0), bgs(2, 0)};
constexpr std::array mode6_slots{obj(3), bgs(1, 1), obj(2), obj(1), bgs(1, 0), obj(0)};
constexpr std::array mode7_slots{obj(3), obj(2), obj(1), bgs(1, 0), obj(0)};
// Layer 1 appears at two priorities here; the mode 7 renderer chooses between them by bit 7 of the
// pixel.
constexpr std::array mode7_extbg_slots{obj(3), obj(2), bgs(2, 1), obj(1), bgs(1, 0), obj(0), bgs(2, 0)};
constexpr std::array objects_only_slots{obj(3), obj(2), obj(1), obj(0)};

// (c × brightness) / 15 for every channel value and brightness.
constexpr std::array<std::array<std::uint8_t, 256>, 16> make_brightness() {
    std::array<std::array<std::uint8_t, 256>, 16> table{};
    for (unsigned b = 0; b < 16; ++b) {
        // Multiplying before dividing keeps the precision: 255 at brightness 7 gives 119. The
        // largest result is 255, so the narrowing loses nothing.
        for (unsigned c = 0; c < 256; ++c) table[b][c] = static_cast<std::uint8_t>(c * b / 15);
    }
    return table;
}
constexpr auto brightness_scale = make_brightness();

std::uint32_t expand(std::uint16_t color) noexcept { return expand_colour(color); }

// The index holds three red, three green and two blue bits, and each palette bit adds one more
// just below a channel's own. Index $FF with palette 7 gives red 30, green 30 and blue 28.
std::uint16_t direct_color(unsigned c, unsigned palette) noexcept {
    const unsigned red = ((c & 7) << 2) | ((palette & 1) << 1);
    const unsigned green = (((c >> 3) & 7) << 2) | (((palette >> 1) & 1) << 1);
    const unsigned blue = ((c >> 6) << 3) | (((palette >> 2) & 1) << 2);
    return static_cast<std::uint16_t>(red | green << 5 | blue << 10);
}

std::uint32_t map_word_address(const BgLayer& b, unsigned tx, unsigned ty) noexcept {
    const unsigned map_width = b.map_wide ? 64 : 32;
    // A map is built of 32 × 32 screens of 1024 words. In a wide map, tile (33, 2) is word 1024 +
    // 64 + 1 = 1089 from the base. Moving down a screen skips two screens in a wide map but one in
    // a narrow map. The mask wraps the address within VRAM.
    return (b.map_base + ((tx >> 5) + (ty >> 5) * (map_width / 32)) * 1024 + (ty & 31) * 32 + (tx & 31)) & 0x7FFF;
}

// Per-channel (a + b + 1) >> 1 of two expanded colours.
std::uint32_t average(std::uint32_t a, std::uint32_t b) noexcept { return (a | b) - (((a ^ b) & 0x00FEFEFEu) >> 1); }

// BGR555 with each 5-bit channel in its own 10-bit field, so that all three channels add,
// subtract and halve in one operation with room for the carry or borrow.
constexpr std::uint32_t field_mask = 0x1F | 0x1F << 10 | 0x1Fu << 20;
// The bit just above each channel: an addition carries into it, and a subtraction borrows from it
// when it is set beforehand.
constexpr std::uint32_t field_carry = 0x20 | 0x20 << 10 | 0x20u << 20;
std::uint32_t spread(std::uint32_t c) noexcept { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); }

// Eight entries of one character row: where the index is not 0, its colour under `tag`; else 0,
// or with `Over` what the entry held before.
template <bool Over = false>
inline void put_character_row(std::uint32_t* at, std::uint64_t indices, const std::uint16_t* colours,
                              std::uint32_t tag) noexcept {
#if defined(__SSE2__)
    // The eight colours gathered, widened and tagged four at a time; a transparent pixel keeps 0
    // or, with `Over`, what the entry held.
    const RowEntries e = gather_row(indices, colours, tag);
    auto* const out = reinterpret_cast<__m128i*>(at);
    if constexpr (Over) {
        // The clear masks are ones where the index was 0, so they drop the new entry there and let
        // the old one through. The old entries must be loaded before the store.
        _mm_storeu_si128(
            out, _mm_or_si128(_mm_andnot_si128(e.clear_low, e.low), _mm_and_si128(e.clear_low, _mm_loadu_si128(out))));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_andnot_si128(e.clear_high, e.high),
                                               _mm_and_si128(e.clear_high, _mm_loadu_si128(out + 1))));
    } else {
        _mm_storeu_si128(out, _mm_andnot_si128(e.clear_low, e.low));
        _mm_storeu_si128(out + 1, _mm_andnot_si128(e.clear_high, e.high));
    }
#else
    std::array<std::uint8_t, 8> c;
    // On the little-endian layout asserted above, byte 0 of the word is the leftmost pixel.
    std::memcpy(c.data(), &indices, sizeof indices);
    for (unsigned j = 0; j < 8; ++j) {
        // All ones for a non-zero index and 0 otherwise, which selects between new and old entries
        // without a branch.
        const std::uint32_t opaque = 0u - static_cast<std::uint32_t>(c[j] != 0);
        const std::uint32_t below = Over ? at[j] & ~opaque : 0u;
        at[j] = ((tag | colours[c[j]]) & opaque) | below;
    }
#endif
}

// Without mosaic or offset-per-tile the scroll is the same across the row: walk it in whole
// characters of 8 entries, fetching the map entry and decoding the character row once for each.
template <unsigned Depth, bool Direct>
void bg_row_fast(const SnesPpu& ppu, const BgLayer& b, unsigned row, unsigned hires, unsigned mode0_base,
                 const std::array<std::uint32_t, 2>& high, LayerLine& out) noexcept {
    // High-resolution tiles are 16 entries wide whatever large_tiles says; the height still
    // follows the flag.
    const unsigned tile_width = hires != 0 || b.large_tiles ? 16 : 8;
    const unsigned tile_height = b.large_tiles ? 16 : 8;
    const unsigned map_width = b.map_wide ? 64 : 32;
    const unsigned map_height = b.map_tall ? 64 : 32;
    // Map sizes in pixels are powers of two, so masking with size - 1 wraps the position.
    const unsigned x_wrap = map_width * tile_width - 1;
    // The added 1 makes row 0 show the line below the vertical scroll position.
    const unsigned y = ((b.vofs & 0x3FF) + row + 1) & (map_height * tile_height - 1);
    const unsigned ty = y / tile_height;
    const unsigned fy = y % tile_height;
    // In high resolution the line has 512 entries, so a scroll given in whole pixels moves by two
    // entries each.
    const unsigned sx = (b.hofs & 0x3FFu) << hires;
    const unsigned tile_shift = tile_width == 16 ? 4 : 3;
    const std::uint32_t char_byte_base = b.char_base * 2;
    constexpr unsigned palette_shift = Depth == 2 ? 2 : 4;
    const unsigned w = 256u << hires;
    // Characters stay 8-aligned to the scrolled position, so the row is whole runs of 8 from the
    // one the scroll cuts on the left; the line's margins take the overhang on both ends.
    std::uint32_t* const line = out.px();
    // How far the first character hangs over the left edge. A scroll of 13 gives a lead of 5: the
    // first run covers map pixels 8-15 and starts 5 entries before the line, and 33 runs are
    // needed instead of 32.
    const unsigned lead = sx & 7;
    // The map address of the row's first column; a column adds its screen's 1024 and its index.
    const unsigned map_row = b.map_base + (ty >> 5) * (map_width / 32) * 1024 + (ty & 31) * 32;
    for (unsigned i = 0; i < w + lead; i += 8) {
        const unsigned px = (i + sx - lead) & x_wrap;
        const unsigned tx = px >> tile_shift;
        // Steps over whole screens to the right and wraps at the end of VRAM. map_row already
        // contains the vertical part.
        const std::uint16_t entry = ppu.vram[(map_row + (tx >> 5) * 1024 + (tx & 31)) & 0x7FFF];
        const bool hflip = (entry & 0x4000) != 0;
        const unsigned palette = (entry >> 10) & 7;
        const std::uint32_t tag = high[(entry >> 13) & 1];
        std::uint32_t* const at = line - lead + i;
        const unsigned cx = px & (tile_width - 1);
        const unsigned ry = (entry & 0x8000) != 0 ? tile_height - 1 - fy : fy;
        const unsigned cc = hflip ? tile_width - 1 - cx : cx;
        const unsigned character = (entry & 0x3FF) + (cc >> 3) + (ry >> 3) * 16;
        std::uint64_t indices =
            detail::read_tile_row<Depth>(ppu.vram, (character * 8 * Depth + char_byte_base) & 0xFFFF, ry & 7);
        // A character row of colour 0 (common in sparse layers) or a priority the mode does not show.
        if (indices == 0 || tag == 0) {
            // Transparent runs are still written, because nothing in this path clears the line
            // first.
            std::fill_n(at, 8, 0u);
            continue;
        }
        // Reversing the bytes mirrors the eight pixels; the choice of character was already
        // mirrored through cc.
        if (hflip) indices = std::byteswap(indices);
        // A 2- or 4-bit index added to its palette's base stays below 256.
        [[maybe_unused]] const std::uint16_t* const colours =
            ppu.cgram.data() + (Depth == 8 ? 0 : (palette << palette_shift) | mode0_base);
        // In direct colour the palette bits are part of the colour, so it is computed per pixel
        // instead of looked up in colour memory.
        if constexpr (Direct) {
            for (unsigned j = 0; j < 8; ++j) {
                const unsigned c = static_cast<unsigned>(indices >> (8 * j)) & 0xFF;
                const std::uint32_t opaque = 0u - static_cast<std::uint32_t>(c != 0);
                at[j] = (tag | direct_color(c, palette)) & opaque;
            }
        } else {
            put_character_row(at, indices, colours, tag);
        }
    }
}

bool region_applies(unsigned region, bool window) noexcept {
    // The codes mean nowhere, outside the window, inside it, and everywhere.
    switch (region & 3) {
        case 0: return false;
        case 1: return !window;
        case 2: return window;
        default: return true;
    }
}

}  // namespace

namespace {

// The renderer's pen: packed entries straight into the objects' line. A whole sliver is written
// at once, its transparent pixels keeping what an earlier object drew there.
struct ObjectPen {
    std::uint32_t tag;
    // Points to the first of the object's 16 colours. Index 0 is transparent, so callers skip it
    // or mask it out.
    const std::uint16_t* colours;
    std::uint32_t* px;

    void operator()(unsigned position, std::uint8_t index) const noexcept { px[position] = tag | colours[index & 15]; }
    // Writes eight entries starting at edge, so the caller must know that all of them lie on the
    // line.
    void sliver(unsigned edge, std::uint64_t indices) const noexcept {
        put_character_row<true>(px + edge, indices, colours, tag);
    }
};

// Evaluates the objects of a row and draws every opaque pixel, in drawing order, with the pen that
// make_pen(entry) returns for its object: pen(position, index), or pen.sliver(x, indices) for a
// whole sliver on the line where the pen has it. A later pixel replaces an earlier one. Returns
// the number of objects in range.
template <typename MakePen>
unsigned draw_sprites(const SnesPpu& ppu, unsigned row, MakePen&& make_pen) noexcept {
    // With bit 15 of the OAM address set, the scan starts at the object that the internal address
    // points into, four bytes per object; otherwise at object 0. The one found first ends up in
    // front.
    const unsigned first = (ppu.oam_address & 0x8000) != 0 ? (ppu.oam_internal_address >> 2) & 0x7F : 0;
    // The objects in range by number, decoded again when drawn: a decoded entry copied into a list
    // is read back wider than it was written, which stalls the scan on every object it keeps.
    std::array<std::uint8_t, 32> in_range;
    unsigned count = 0;
    const auto& sizes = sprite_sizes[ppu.obj_size & 7];
    // Most objects are out of the row by either size: they are passed over before the high table.
    const unsigned tallest = std::max(sizes[0].height, sizes[1].height);
    for (unsigned k = 0; k < 128; ++k) {
        const unsigned n = (first + k) & 127;
        if (((row - ppu.oam[4 * n + 1]) & 0xFF) >= tallest) continue;
        const unsigned high = (ppu.oam[512 + n / 4] >> ((n % 4) * 2)) & 3;
        const SpriteSize size = sizes[high >> 1];
        // The first test allowed the taller of the two sizes, so the object's own height has to be
        // checked again.
        if (((row - ppu.oam[4 * n + 1]) & 0xFF) >= size.height) continue;
        const int x9 = ppu.oam[4 * n] | static_cast<int>((high & 1) << 8);
        // X values from 256 up are negative. An object 16 wide is dropped at -16 but kept at -15,
        // where one column is still visible. Dropped objects do not use up one of the 32 places.
        if ((x9 >= 256 ? x9 - 512 : x9) <= -static_cast<int>(size.width)) continue;
        if (count == in_range.size()) break;  // a 33rd object in range ends the scan
        in_range[count++] = static_cast<std::uint8_t>(n);
    }
    // Modes 5 and 6 have 512 entries per line while objects keep their normal resolution, so each
    // object pixel fills two entries.
    const unsigned scale = ppu.bg_mode == 5 || ppu.bg_mode == 6 ? 2 : 1;
    const int limit = 256 * static_cast<int>(scale);
    unsigned slivers = 0;
    // Drawn last to first, so that the object found first covers the others.
    for (unsigned s = count; s-- > 0;) {
        const OamEntry e = ppu.oam_entry(in_range[s]);
        unsigned r = (row - e.y) & 0xFF;
        // Mirrors over the object's full height, so the character rows swap as well as the lines
        // in them.
        if (e.vflip) r = e.height - 1 - r;
        const unsigned columns = e.width / 8;
        // Made once per object, so the tag and palette are looked up once and not for each sliver.
        const auto pen = make_pen(e);
        for (unsigned k = 0; k < columns; ++k) {
            const int edge = e.x + 8 * static_cast<int>(k);
            // Keeps slivers with at least one pixel on the line. The others are skipped before the
            // count, so they do not use up the limit of 34.
            if (!(-8 * static_cast<int>(scale) < edge * static_cast<int>(scale) &&
                  edge * static_cast<int>(scale) < limit))
                continue;
            // Flipping reverses the order of the slivers here; the pixels within each one are
            // reversed after decoding.
            const unsigned c = e.hflip ? columns - 1 - k : k;
            const unsigned tile_low = e.tile & 0xFF;
            // Characters form a 16 × 16 grid whose columns and rows wrap separately. From tile
            // $1F, one column right and one character row down gives $20 and not $30.
            const unsigned t = ((tile_low + c) & 0x0F) | ((tile_low + (r >> 3) * 16) & 0xF0);
            // Bit 8 of the tile selects the second table, which starts $1000 words plus the gap
            // after the first.
            const std::uint32_t word =
                t * 16 + ppu.obj_name_base + ((e.tile & 0x100) != 0 ? ppu.obj_name_gap + 0x1000 : 0);
            std::uint64_t indices = detail::read_tile_row<4>(ppu.vram, (word * 2) & 0xFFFF, r & 7);
            if (e.hflip) indices = std::byteswap(indices);
            // Position 248 is the last at which eight pixels fit in 256. Slivers that cross an
            // edge, and all those in high resolution, go pixel by pixel below.
            if (scale == 1 && edge >= 0 && edge <= 248) {
                // The whole sliver is on the line.
                if constexpr (requires { pen.sliver(0u, indices); }) {
                    // A blank sliver needs no drawing but still counts towards the limit below.
                    if (indices != 0) pen.sliver(static_cast<unsigned>(edge), indices);
                } else {
                    for (unsigned p = 0; indices != 0; ++p, indices >>= 8) {
                        const auto index = static_cast<std::uint8_t>(indices);
                        if (index != 0) pen(static_cast<unsigned>(edge) + p, index);
                    }
                }
            } else {
                // Each shift brings the next pixel into the low byte, and the loop ends early once
                // only transparent pixels remain.
                for (unsigned p = 0; p < 8 && indices != 0; ++p, indices >>= 8) {
                    const auto index = static_cast<std::uint8_t>(indices);
                    if (index == 0) continue;
                    const int at = (edge + static_cast<int>(p)) * static_cast<int>(scale);
                    for (unsigned d = 0; d < scale; ++d) {
                        const int position = at + static_cast<int>(d);
                        // Cuts a sliver that hangs over an edge: at edge -3 the first three pixels
                        // fall outside and the fourth lands on position 0.
                        if (position >= 0 && position < limit) pen(static_cast<unsigned>(position), index);
                    }
                }
            }
            // The 34th sliver is drawn before the scan stops. As drawing goes from last found to
            // first, the objects found first are the ones that lose slivers. The count returned
            // still covers all objects in range.
            if (++slivers == 34) return count;
        }
    }
    return count;
}

}  // namespace

std::span<const LayerSlot> priority_slots(unsigned bg_mode, bool bg3_priority, bool extbg) noexcept {
    switch (bg_mode) {
        case 0: return mode0_slots;
        case 1:
            return bg3_priority ? std::span<const LayerSlot>(mode1_bg3_slots) : std::span<const LayerSlot>(mode1_slots);
        // Modes 2 to 5 order two backgrounds and the objects alike; they differ in colour depth
        // and scrolling, which the order does not involve.
        case 2:
        case 3:
        case 4:
        case 5: return mode2_slots;
        case 6: return mode6_slots;
        case 7: return extbg ? std::span<const LayerSlot>(mode7_extbg_slots) : std::span<const LayerSlot>(mode7_slots);
        // The register write keeps the mode within 0-7, so this answers only other values passed
        // in by a caller.
        default: return objects_only_slots;
    }
}

LineRenderer::LineRenderer(const SnesPpu& ppu, unsigned row, const SpriteLine* sprites) noexcept
    : ppu_(ppu),
      sprites_(sprites),
      row_(row),
      mode_(ppu.bg_mode),
      hires_(ppu.bg_mode == 5 || ppu.bg_mode == 6 ? 1 : 0) {
    // Must run after the members above are set, since it reads the PPU, the mode and the layer
    // depths. A null sprites pointer makes objects() evaluate the row itself.
    build_ranks();
}

void LineRenderer::build_ranks() noexcept {
    const auto slots = priority_slots(mode_, ppu_.bg3_priority, ppu_.extbg);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        // Ranks count down to 1, so a drawn pixel is never 0, which is kept for transparent
        // entries, even when its colour is black.
        const auto rank = static_cast<std::uint8_t>(slots.size() - s);
        const LayerSlot& slot = slots[s];
        const std::uint32_t ranked = std::uint32_t{rank} << packed::rank_shift;
        if (slot.obj) {
            // Two versions per priority, the second with the math flag. objects() uses it for
            // palettes 4-7, so objects with palettes 0-3 stay out of colour math.
            obj_high_[slot.priority] = {ranked | packed::tag(packed::sprite_source, false, ppu_.math_layers),
                                        ranked | packed::tag(packed::sprite_source, true, ppu_.math_layers)};
        } else if (mode_ == 7 || layer_depth(mode_, slot.layer) != 0) {
            // Priorities that no slot names get no tag, and the layer renderers treat a tag of 0
            // as transparent.
            bg_high_[slot.layer][slot.priority] = ranked | packed::tag(slot.layer, true, ppu_.math_layers);
        }
    }
}

namespace packed {

std::uint32_t from_layer_pixel(const LayerPixel& pixel, std::uint8_t math_layers) noexcept {
    if (pixel.math == LayerPixel::empty) return 0;
    const std::uint32_t source =
        pixel.source == 0 ? pixel.layer & 3u : (pixel.source == 1 ? sprite_source : backdrop_source);
    // Any non-zero rank will do, because blending does not compare ranks; it keeps a black pixel
    // distinct from an empty one.
    return 1u << rank_shift | tag(source, pixel.math == 1, math_layers) | (pixel.color & colour_mask);
}

LayerPixel to_layer_pixel(std::uint32_t entry) noexcept {
    if (entry == 0) return LayerPixel{};
    const unsigned source = (entry >> source_shift) & 0xF;
    // Sources 0-3 are the backgrounds and carry their number in layer; objects become 1 and the
    // rest 2. The rank is lost, so an unpacked line can no longer be merged by priority.
    return LayerPixel{.source = static_cast<std::uint8_t>(source < 4 ? 0 : (source == sprite_source ? 1 : 2)),
                      .layer = static_cast<std::uint8_t>(source < 4 ? source : 0),
                      .color = static_cast<std::uint16_t>(entry & colour_mask),
                      .math = static_cast<std::uint8_t>((entry & math_flag) != 0 ? 1 : 0)};
}

}  // namespace packed

// Flags become masks of all ones or all zeros and the fixed colour is spread once, so the
// per-pixel work can go without branches on registers.
PackedBlend::PackedBlend(const SnesPpu& ppu, std::uint32_t backdrop) noexcept
    : backdrop_(backdrop),
      fixed_fields_(spread(ppu.fixed_color & packed::colour_mask)),
      add_subscreen_(ppu.add_subscreen ? ~0u : 0u),
      half_(ppu.math_half ? ~0u : 0u),
      subtract_(ppu.math_subtract) {}

// Takes packed entries and masks of all ones or zeros, and returns 8-bit red, green and blue in
// bytes 0-2 with alpha 0. The math operation is a template parameter so that a row loop need not
// test it for each pixel.
template <bool Subtract>
inline std::uint32_t PackedBlend::blend_as(std::uint32_t main, std::uint32_t sub, std::uint32_t clip,
                                           std::uint32_t prevent) const noexcept {
    // Math needs both flags at once: the pixel's kind may take part, and its layer is selected.
    constexpr std::uint32_t applies = packed::math_flag | packed::selected_flag;
    const std::uint32_t empty = main == 0 ? ~0u : 0u;
    const std::uint32_t m = (main & ~empty) | (backdrop_ & empty);
    // Clipping blackens the main colour before the math, so a clipped pixel can still receive the
    // sub screen or the fixed colour.
    const std::uint32_t a = spread(m & packed::colour_mask & ~clip);
    const std::uint32_t math = ((m & applies) == applies ? ~0u : 0u) & ~prevent;
    // The sub screen is the operand where it has a pixel; where it is transparent the fixed
    // colour stands in and is never halved.
    const std::uint32_t sub_present = sub != 0 ? ~0u : 0u;
    const std::uint32_t use_sub = add_subscreen_ & sub_present;
    const std::uint32_t b = (spread(sub & packed::colour_mask) & use_sub) | (fixed_fields_ & ~use_sub);
    // Halving is dropped for clipped pixels and for those where the sub screen was asked for but
    // is transparent.
    const std::uint32_t halve = half_ & (~add_subscreen_ | sub_present) & ~clip;
    std::uint32_t result = 0;
    if constexpr (Subtract) {
        // Fields that borrowed went below 0 and clamp to 0 before the halving.
        const std::uint32_t d = (a | field_carry) - b;
        // A field whose extra bit survives did not borrow. 5 - 3 leaves 34, and the mask of 31
        // made from the bit keeps 2; 3 - 5 leaves 30 without the bit, so its mask is 0.
        const std::uint32_t kept = d & field_carry;
        const std::uint32_t clamped = d & (kept - (kept >> 5)) & field_mask;
        // The shift drops the lowest bit of each field into the gap below it, which the mask then
        // removes before it can reach the next channel.
        result = (((clamped >> 1) & field_mask) & halve) | (clamped & ~halve);
    } else {
        // A 6-bit sum halves into 5 bits; without halving, fields that carried clamp to 31.
        const std::uint32_t sum = a + b;
        // 20 + 15 = 35 sets the extra bit, which becomes a mask of 31 and clamps the field. With
        // halving, the unclamped sum is used and gives 17.
        const std::uint32_t over = sum & field_carry;
        const std::uint32_t clamped = (sum | (over - (over >> 5))) & field_mask;
        result = (((sum >> 1) & field_mask) & halve) | (clamped & ~halve);
    }
    // Where math does not apply the pixel keeps its main colour, already black if it was clipped.
    const std::uint32_t f = (result & math) | (a & ~math);
    // The three 5-bit fields into bytes 0-2, then each widened to 8 bits as c << 3 | c >> 2.
    const std::uint32_t v = (f & 0x1F) | ((f >> 2) & 0x1F00) | ((f >> 4) & 0x1F0000);
    // 31 becomes 255 and 0 stays 0. The mask removes bits that the right shift carried over from
    // the neighbouring byte.
    return (v << 3) | ((v >> 2) & 0x070707);
}

const std::array<std::uint32_t, 256>& LineRenderer::window_keep(unsigned layer) {
    // One bit per layer tells whether its mask was built. Both screens can ask for the same layer,
    // and the second request returns the stored row.
    if (((windows_ready_ >> layer) & 1) == 0) {
        std::array<std::uint8_t, 256> covered;
        window_cover_row(ppu_.window_config(layer), covered);
        // Turns a covered flag of 1 into 0 and a flag of 0 into all ones, so that merge can apply
        // the window with a plain AND.
        for (unsigned x = 0; x < 256; ++x) windows_[layer][x] = covered[x] - 1u;
        windows_ready_ = static_cast<std::uint8_t>(windows_ready_ | (1u << layer));
    }
    return windows_[layer];
}

const LayerLine& LineRenderer::background(unsigned n) {
    LayerLine& line = layers_[n];
    // The layer is drawn at first use and kept, as its pixels do not depend on which screen asks;
    // masks are applied later, in merge.
    if (((rendered_ >> n) & 1) == 0) {
        if (mode_ == 7) {
            render_mode7(n, line);
        } else {
            render_bg(n, layer_depth(mode_, n), line);
        }
        rendered_ = static_cast<std::uint8_t>(rendered_ | (1u << n));
    }
    return line;
}

const LayerLine& LineRenderer::objects() {
    LayerLine& line = layers_[4];
    if ((rendered_ & 0x10) == 0) {
        if (sprites_ == nullptr) {
            // The pen writes only opaque pixels, so the line has to be cleared first, unlike the
            // backgrounds, which write every entry.
            std::fill_n(line.px(), width(), 0u);
            // Empty means that no object was in range. A row whose objects are all transparent
            // still counts as having some.
            objects_empty_ = draw_sprites(ppu_, row_, [&](const OamEntry& e) {
                                 const std::uint32_t tag = obj_high_[e.priority & 3][e.palette >= 4 ? 1 : 0];
                                 // Objects use the upper half of colour memory, 16 colours per
                                 // palette: palette 2 starts at entry 160.
                                 const std::uint16_t* colours = ppu_.cgram.data() + 128 + (e.palette & 7) * 16;
                                 return ObjectPen{.tag = tag, .colours = colours, .px = line.px()};
                             }) == 0;
        } else {
            for (unsigned i = 0; i < width(); ++i) {
                const ObjPixel& p = (*sprites_)[i];
                const std::uint32_t value = obj_high_[p.priority & 3][p.palette >= 4 ? 1 : 0] |
                                            ppu_.cgram[(128 + p.palette * 16 + p.index) & 0xFF];
                // A line supplied by the caller is already resolved for overlap, so its pixels are
                // only repacked, with 0 where none is present.
                line.px()[i] = p.present ? value : 0;
            }
        }
        rendered_ |= 0x10;
    }
    return line;
}

// Merges one layer into a screen: entries the window masks are dropped, and the higher rank wins.
// Ranks stay below 128, so every entry is a non-negative 32-bit integer and the per-entry maximum
// can be the signed one, which vectorises on every x86-64. The first layer of a screen is a copy.
void LineRenderer::merge(const LayerLine& line, const std::uint32_t* window, bool first,
                         PackedLine& out) const noexcept {
    const unsigned w = width();
    const auto* __restrict px = reinterpret_cast<const std::int32_t*>(line.px());
    auto* __restrict o = reinterpret_cast<std::int32_t*>(out.data());
    const auto* __restrict keep = reinterpret_cast<const std::int32_t*>(window);
    if (first) {
        if (window == nullptr) {
            std::copy_n(px, w, o);
        } else if (hires_ == 0) {
            for (unsigned i = 0; i < w; ++i) o[i] = px[i] & keep[i];
        } else {
            // Window masks have one entry per whole pixel, so in high resolution two neighbouring
            // entries share one.
            for (unsigned i = 0; i < w; ++i) o[i] = px[i] & keep[i >> 1];
        }
    } else if (window == nullptr) {
        // The rank sits above the tag and colour bits, so the larger integer is the pixel in
        // front, and 0 loses to any drawn pixel.
        for (unsigned i = 0; i < w; ++i) o[i] = std::max(o[i], px[i]);
    } else if (hires_ == 0) {
        for (unsigned i = 0; i < w; ++i) o[i] = std::max(o[i], px[i] & keep[i]);
    } else {
        for (unsigned i = 0; i < w; ++i) o[i] = std::max(o[i], px[i] & keep[i >> 1]);
    }
}

void LineRenderer::compose(std::uint8_t screen_mask, std::uint8_t window_mask_bits, PackedLine& out) {
    bool first = true;
    for (unsigned n = 0; n < 4; ++n) {
        // Skips layers that the screen disables and those the mode gives no priority slot, before
        // anything is drawn for them.
        if (((screen_mask >> n) & 1) == 0 || (bg_high_[n][0] == 0 && bg_high_[n][1] == 0)) continue;
        if (mode_ == 7 && n == 1 && !ppu_.extbg) continue;
        // A null window tells merge to leave the mask out altogether.
        const std::uint32_t* window = ((window_mask_bits >> n) & 1) != 0 ? window_keep(n).data() : nullptr;
        merge(background(n), window, first, out);
        // Cleared only after a real merge, so that the first merge overwrites whatever the output
        // held.
        first = false;
    }
    if ((screen_mask & 0x10) != 0) {
        const LayerLine& line = objects();
        // A row without objects in range leaves the screen as it is.
        if (!objects_empty_) {
            const std::uint32_t* window = (window_mask_bits & 0x10) != 0 ? window_keep(4).data() : nullptr;
            merge(line, window, first, out);
            first = false;
        }
    }
    // Nothing was merged, so the caller's line, which may be uninitialised, has to be cleared
    // here.
    if (first) std::fill_n(out.begin(), width(), 0u);
}

void LineRenderer::render_bg(unsigned n, unsigned depth, LayerLine& out) const noexcept {
    const BgLayer& b = ppu_.bg[n];
    const bool mosaic = mosaic_size_of(ppu_, n) > 1 || mosaic_block_width(ppu_, n, hires_) > 1;
    // Offset-per-tile exists for the first two layers in modes 2, 4 and 6. There the scroll can
    // change within the row, which the fast path cannot follow.
    const bool offset_per_tile = n < 2 && (mode_ == 2 || mode_ == 4 || mode_ == 6);
    if (mosaic || offset_per_tile) {
        render_bg_general(n, depth, out);
        return;
    }
    // In mode 0 every layer has 32 colours of its own: layer 2 starts at entry 64.
    const unsigned mode0_base = mode_ == 0 ? n * 32 : 0;
    switch (depth) {
        case 2: bg_row_fast<2, false>(ppu_, b, row_, hires_, mode0_base, bg_high_[n], out); break;
        case 4: bg_row_fast<4, false>(ppu_, b, row_, hires_, mode0_base, bg_high_[n], out); break;
        default:
            if (ppu_.direct_color) {
                bg_row_fast<8, true>(ppu_, b, row_, hires_, mode0_base, bg_high_[n], out);
            } else {
                bg_row_fast<8, false>(ppu_, b, row_, hires_, mode0_base, bg_high_[n], out);
            }
            break;
    }
}

void LineRenderer::render_bg_general(unsigned n, unsigned depth, LayerLine& out) const noexcept {
    const BgLayer& b = ppu_.bg[n];
    const unsigned m = mosaic_size_of(ppu_, n);
    const unsigned tile_width = hires_ != 0 || b.large_tiles ? 16 : 8;
    const unsigned tile_height = b.large_tiles ? 16 : 8;
    const unsigned map_width = b.map_wide ? 64 : 32;
    const unsigned map_height = b.map_tall ? 64 : 32;
    const unsigned x_wrap = map_width * tile_width - 1;
    const unsigned y_wrap = map_height * tile_height - 1;
    // All rows of a mosaic block repeat its top one: with size 4, row 10 draws row 8.
    const unsigned mosaic_row = row_ - row_ % m;
    const unsigned palette_shift = depth == 2 ? 2 : 4;
    const unsigned mode0_base = mode_ == 0 ? n * 32 : 0;
    const bool direct = depth == 8 && ppu_.direct_color;
    const bool offset_per_tile = n < 2 && (mode_ == 2 || mode_ == 4 || mode_ == 6);

    struct Scroll {
        // The horizontal scroll in line entries. ty and fy are the map row and the line within its
        // tile, which already include the current row.
        unsigned sx;
        unsigned ty;
        unsigned fy;
    };
    auto scroll_for = [&](unsigned hscroll, unsigned vscroll) {
        const unsigned y = ((vscroll & 0x3FF) + mosaic_row + 1) & y_wrap;
        return Scroll{.sx = (hscroll & 0x3FFu) << hires_, .ty = y / tile_height, .fy = y % tile_height};
    };
    const Scroll own = scroll_for(b.hofs, b.vofs);

    // Offset-per-tile reads BG3's map whatever the mode shows of BG3.
    const BgLayer& bg3 = ppu_.bg[2];
    // Columns are looked up in whole pixels, not in entries, so a high-resolution tile of 16
    // entries counts as 8 here.
    const unsigned t3 = hires_ != 0 ? 8 : (bg3.large_tiles ? 16 : 8);
    const unsigned s3 = bg3.large_tiles ? 16 : 8;
    const unsigned w3 = bg3.map_wide ? 64 : 32;
    const unsigned h3 = bg3.map_tall ? 64 : 32;
    // An entry of the offset map applies to the first layer if bit 13 is set and to the second if
    // bit 14 is.
    const unsigned layer_bit = n == 0 ? 0x2000 : 0x4000;
    // No real column, tile or character has this value, so the first comparison always misses and
    // loads the data.
    unsigned cached_column = ~0u;
    Scroll column_scroll = own;

    unsigned cached_tx = ~0u;
    unsigned cached_ty = ~0u;
    std::uint16_t entry = 0;
    unsigned cached_character = ~0u;
    unsigned cached_row = ~0u;
    std::uint64_t indices = 0;

    const unsigned w = width();
    const unsigned block = mosaic_block_width(ppu_, n, hires_);
    for (unsigned i = 0; i < w; ++i) {
        // Every entry of a mosaic block takes the position of its first one.
        const unsigned xm = i - i % block;
        Scroll scroll = own;
        if (offset_per_tile) {
            const unsigned ax = (xm >> hires_) + (b.hofs & 7u);
            // The leftmost, possibly partial, column keeps the layer's own scroll. With a fine
            // scroll of 3, pixels 0-4 keep it and pixel 5 is the first to use the offset map.
            if (ax >= 8) {
                const unsigned c3 = ((ax + (bg3.hofs & 0x3F8u) - 8) / t3) % w3;
                if (c3 != cached_column) {
                    cached_column = c3;
                    const unsigned r3 = ((bg3.vofs & 0x3FFu) / s3) % h3;
                    const std::uint16_t e = ppu_.vram[map_word_address(bg3, c3, r3)];
                    unsigned hscroll = b.hofs;
                    unsigned vscroll = b.vofs;
                    if ((e & layer_bit) != 0) {
                        // Mode 4 has one entry per column, and bit 15 says whether it replaces the
                        // vertical or the horizontal scroll.
                        if (mode_ == 4 && (e & 0x8000) != 0) {
                            vscroll = e & 0x3FFu;
                        } else {
                            // Only whole-tile steps are replaced; the lowest three bits still come
                            // from the layer, so column boundaries stay put.
                            hscroll = (e & 0x3F8u) | (b.hofs & 7u);
                        }
                    }
                    if (mode_ != 4) {
                        // The vertical offset comes from 8 lines further down the offset map. With
                        // 16-line tiles that can be the same map row as the horizontal one.
                        const unsigned rv = (((bg3.vofs & 0x3FFu) + 8) / s3) % h3;
                        const std::uint16_t v = ppu_.vram[map_word_address(bg3, c3, rv)];
                        if ((v & layer_bit) != 0) vscroll = v & 0x3FFu;
                    }
                    column_scroll = scroll_for(hscroll, vscroll);
                }
                scroll = column_scroll;
            }
        }
        const unsigned px = (xm + scroll.sx) & x_wrap;
        const unsigned tx = px / tile_width;
        // The row has to be part of the check, because a column's vertical offset can change it
        // while the map column stays the same.
        if (tx != cached_tx || scroll.ty != cached_ty) {
            cached_tx = tx;
            cached_ty = scroll.ty;
            entry = ppu_.vram[map_word_address(b, tx, scroll.ty)];
        }
        const bool hflip = (entry & 0x4000) != 0;
        const bool vflip = (entry & 0x8000) != 0;
        const unsigned palette = (entry >> 10) & 7;
        const unsigned cx = px % tile_width;
        const unsigned ry = vflip ? tile_height - 1 - scroll.fy : scroll.fy;
        const unsigned cc = hflip ? tile_width - 1 - cx : cx;
        const unsigned character = (entry & 0x3FF) + (cc >> 3) + (ry >> 3) * 16;
        // The decoded row is kept unflipped, so neighbours with other flips or palettes can reuse
        // it. Layer base and depth are fixed for the whole call.
        if (character != cached_character || (ry & 7) != cached_row) {
            cached_character = character;
            cached_row = ry & 7;
            indices = read_tile_row(ppu_.vram, (character * 8 * depth + b.char_base * 2) & 0xFFFF, ry & 7, depth);
        }
        // cc already includes the horizontal flip, so picking its byte needs no reversal of the
        // row.
        const unsigned c = static_cast<unsigned>(indices >> (8 * (cc & 7))) & 0xFF;
        const std::uint32_t tag = bg_high_[n][(entry >> 13) & 1];
        const unsigned base = depth == 8 ? 0 : palette << palette_shift | mode0_base;
        // Masking keeps the index within the 256 colours.
        const std::uint32_t color = direct ? direct_color(c, palette) : ppu_.cgram[(c + base) & 0xFF];
        out.px()[i] = c != 0 && tag != 0 ? tag | color : 0;
    }
}

void SnesPpu::evaluate_sprites(unsigned row, SpriteLine& out) const noexcept {
    // The pen touches only opaque pixels, so anything from an earlier row has to go first.
    out.fill(ObjPixel{});
    draw_sprites(*this, row, [&](const OamEntry& e) {
        // This pen has no sliver member, so draw_sprites falls back to single pixels. Priority and
        // palette are copied in, and later calls overwrite earlier ones, which leaves the front
        // object's pixel.
        return [&out, priority = e.priority, palette = e.palette](unsigned position, std::uint8_t index) {
            out[position] = ObjPixel{.present = true, .priority = priority, .palette = palette, .index = index};
        };
    });
}

void SnesPpu::compose_layers(unsigned row, std::uint8_t screen_mask, std::uint8_t window_mask,
                             const SpriteLine& sprites, ScreenLine& out) const {
    LineRenderer renderer(*this, row, &sprites);
    PackedLine line;
    renderer.compose(screen_mask, window_mask, line);
    const unsigned width = renderer.width();
    // Below high resolution only the first 256 entries are composed; the rest are set to empty and
    // not read from the uninitialised line.
    for (unsigned i = 0; i < line_entries; ++i) out[i] = i < width ? packed::to_layer_pixel(line[i]) : LayerPixel{};
}

std::uint32_t SnesPpu::blend_pixel(const BlendContext& context, std::size_t index) const {
    if (index >= line_entries) zelvo::fatal("blend_pixel index beyond the 512 entries of a screen line");
    const std::uint32_t main_entry = packed::from_layer_pixel((*context.main)[index], math_layers);
    // A null sub screen counts as transparent, so the fixed colour becomes the operand.
    const std::uint32_t sub_entry =
        context.sub != nullptr ? packed::from_layer_pixel((*context.sub)[index], math_layers) : 0;
    // The backdrop comes from the context and not from colour memory, so the caller decides its
    // colour and whether it takes part in math.
    const PackedBlend blend(*this, packed::from_layer_pixel(context.backdrop, math_layers));
    return blend.blend(main_entry, sub_entry, context.clip_to_black ? ~0u : 0u, context.math_prevented ? ~0u : 0u);
}

void SnesPpu::render_line(unsigned row) {
    if (row >= frame_height) zelvo::fatal("render_line row beyond the 224 output rows");
    // Grows only when a row is new, so later frames overwrite their snapshots in place.
    if (row_snapshots.size() <= row) row_snapshots.resize(row + 1);
    // Recorded before the blanking test, so blanked rows have a snapshot too.
    row_snapshots[row] = window_snapshot();
    std::uint32_t* const target = framebuffer.data() + row * frame_width;
    if (forced_blank) {
        std::fill_n(target, frame_width, 0xFF000000u);
        return;
    }

    LineRenderer renderer(*this, row, nullptr);
    PackedLine main_line;
    renderer.compose(main_screen, main_window_mask, main_line);
    const bool hires = renderer.hires();
    PackedLine sub_line;
    // The sub screen is composed only when something will read it: pseudo-hires shows it directly,
    // and otherwise it matters only as an operand of colour math.
    const bool has_sub = (pseudo_hires && !hires) || (add_subscreen && math_layers != 0);
    if (has_sub) {
        renderer.compose(sub_screen, sub_window_mask, sub_line);
    } else {
        // The blend loops read this line regardless, so it must hold transparent entries and not
        // leftover memory.
        std::fill_n(sub_line.begin(), renderer.width(), 0u);
    }

    // Flagged as able to take part in math, so whether the backdrop is blended depends on the
    // layer selection.
    const PackedBlend blend(*this, packed::tag(packed::backdrop_source, true, math_layers) | cgram[0]);
    std::uint32_t* __restrict out = target;
    // Clip to black and math prevention per pixel, from the colour window where a region needs it.
    std::array<std::uint32_t, frame_width> clip;
    std::array<std::uint32_t, frame_width> prevent;
    // Codes 0 and 3 give the same answer inside and outside the window; only 1 and 2 need it.
    const bool need_window =
        clip_black_region == 1 || clip_black_region == 2 || prevent_math_region == 1 || prevent_math_region == 2;
    // Without the colour window clip and prevention are the same across the row.
    const std::uint32_t clip_all = clip_black_region == 3 ? ~0u : 0u;
    const std::uint32_t prevent_all = prevent_math_region == 3 ? ~0u : 0u;
    if (need_window) {
        std::array<std::uint8_t, frame_width> covered;
        window_cover_row(window_config(5), covered);
        const std::uint32_t clip_in = region_applies(clip_black_region, true) ? ~0u : 0u;
        const std::uint32_t clip_out = region_applies(clip_black_region, false) ? ~0u : 0u;
        const std::uint32_t prevent_in = region_applies(prevent_math_region, true) ? ~0u : 0u;
        const std::uint32_t prevent_out = region_applies(prevent_math_region, false) ? ~0u : 0u;
        for (unsigned x = 0; x < frame_width; ++x) {
            // Spreads the covered flag of 0 or 1 into a full mask that picks between the inside
            // and outside answers.
            const std::uint32_t in = 0u - covered[x];
            clip[x] = (clip_in & in) | (clip_out & ~in);
            prevent[x] = (prevent_in & in) | (prevent_out & ~in);
        }
    } else if (hires || pseudo_hires) {
        // The high-resolution rows read them per pixel; the common row below takes the constants.
        clip.fill(clip_all);
        prevent.fill(prevent_all);
    }
    if (hires) {
        for (unsigned x = 0; x < frame_width; ++x) {
            // Both halves of a pixel share one clip and prevention mask, and each is blended
            // before the two are averaged.
            target[x] = average(blend.blend(main_line[2 * x], sub_line[2 * x], clip[x], prevent[x]),
                                blend.blend(main_line[2 * x + 1], sub_line[2 * x + 1], clip[x], prevent[x]));
        }
    } else if (pseudo_hires) {
        // Stands in for transparent sub-screen pixels. Here the sub screen is shown as a picture
        // of its own and takes no math; only the main half is blended.
        const std::uint32_t backdrop_colour = expand(cgram[0]);
        for (unsigned x = 0; x < frame_width; ++x) {
            const std::uint32_t s = sub_line[x];
            const std::uint32_t sub_colour =
                s == 0 ? backdrop_colour : expand(static_cast<std::uint16_t>(s & packed::colour_mask));
            target[x] = average(sub_colour, blend.blend(main_line[x], s, clip[x], prevent[x]));
        }
    } else if (math_layers == 0 || prevent_math_region == 3) {
        // No entry can take part in colour math: each pixel is its main-screen colour (or the
        // backdrop), clipped to black where asked, and opaque when brightness leaves it as is.
        const std::uint32_t backdrop = cgram[0];
        const std::uint32_t alpha = brightness == 15 ? 0xFF000000u : 0u;
        // Clipping comes in as a function, so that rows without a window use the constant. For
        // them the clip array was not filled and must not be read.
        const auto put_row = [&](const auto& clip_at) {
            for (unsigned x = 0; x < frame_width; ++x) {
                const std::uint32_t m = main_line[x];
                const std::uint32_t colour = (m == 0 ? backdrop : m) & packed::colour_mask & ~clip_at(x);
                const std::uint32_t v = (colour & 0x1F) | ((colour << 3) & 0x1F00) | ((colour << 6) & 0x1F0000);
                out[x] = (v << 3) | ((v >> 2) & 0x070707) | alpha;
            }
        };
        if (need_window) {
            put_row([&](unsigned x) { return clip[x]; });
        } else {
            put_row([clip_all](unsigned) { return clip_all; });
        }
        // At full brightness with alpha already set, the two passes below would change nothing.
        if (alpha != 0) return;
    } else if (need_window) {
        // The common row: one branch-free loop per math operation.
        if (blend.subtracts()) {
            for (unsigned x = 0; x < frame_width; ++x)
                out[x] = blend.blend_as<true>(main_line[x], sub_line[x], clip[x], prevent[x]);
        } else {
            for (unsigned x = 0; x < frame_width; ++x)
                out[x] = blend.blend_as<false>(main_line[x], sub_line[x], clip[x], prevent[x]);
        }
    } else {
        if (blend.subtracts()) {
            for (unsigned x = 0; x < frame_width; ++x)
                out[x] = blend.blend_as<true>(main_line[x], sub_line[x], clip_all, prevent_all);
        } else {
            // These loops use the constants because clip and prevent hold no values for this kind
            // of row.
            for (unsigned x = 0; x < frame_width; ++x)
                out[x] = blend.blend_as<false>(main_line[x], sub_line[x], clip_all, prevent_all);
        }
    }
    if (brightness != 15) {
        // One table row for the current brightness. The lookup works on the widened 8-bit
        // channels, after all colour math, and drops alpha.
        const auto& scale = brightness_scale[brightness & 15];
        for (unsigned x = 0; x < frame_width; ++x) {
            const std::uint32_t color = target[x];
            target[x] = scale[color & 0xFF] | std::uint32_t{scale[(color >> 8) & 0xFF]} << 8 |
                        std::uint32_t{scale[(color >> 16) & 0xFF]} << 16;
        }
    }
    // Blending and the brightness pass leave alpha at 0, so it is set here for the whole row.
    for (unsigned x = 0; x < frame_width; ++x) target[x] |= 0xFF000000u;
}

}  // namespace zelvo::snes::ppu
