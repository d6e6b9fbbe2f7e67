// Line rendering: sprite evaluation with the 32-object and 34-sliver limits, the background tile
// path with mosaic, hires and offset-per-tile, composition of the main and sub screens by the BG
// mode's priority order, the colour window, colour math, hires averaging and master brightness.

#include <algorithm>
#include <bit>

#include "line.hpp"
#include "zelvo/common/fatal.hpp"

namespace zelvo::snes::ppu {

static_assert(std::endian::native == std::endian::little, "framebuffer pixels are stored R, G, B, A in memory");

namespace {

constexpr LayerSlot obj(std::uint8_t p) { return {.obj = true, .layer = 0, .priority = p}; }
constexpr LayerSlot bgs(std::uint8_t k, std::uint8_t p) {
    return {.obj = false, .layer = static_cast<std::uint8_t>(k - 1), .priority = p};
}

constexpr std::array mode0_slots{obj(3), bgs(1, 1), bgs(2, 1), obj(2), bgs(1, 0), bgs(2, 0),
                                 obj(1), bgs(3, 1), bgs(4, 1), obj(0), bgs(3, 0), bgs(4, 0)};
constexpr std::array mode1_slots{obj(3), bgs(1, 1), bgs(2, 1), obj(2), bgs(1, 0),
                                 bgs(2, 0), obj(1), bgs(3, 1), obj(0), bgs(3, 0)};
constexpr std::array mode1_bg3_slots{bgs(3, 1), obj(3), bgs(1, 1), bgs(2, 1), obj(2),
                                     bgs(1, 0), bgs(2, 0), obj(1), obj(0), bgs(3, 0)};
constexpr std::array mode2_slots{obj(3), bgs(1, 1), obj(2), bgs(2, 1), obj(1), bgs(1, 0), obj(0), bgs(2, 0)};
constexpr std::array mode6_slots{obj(3), bgs(1, 1), obj(2), obj(1), bgs(1, 0), obj(0)};
constexpr std::array mode7_slots{obj(3), obj(2), obj(1), bgs(1, 0), obj(0)};
constexpr std::array mode7_extbg_slots{obj(3), obj(2), bgs(2, 1), obj(1), bgs(1, 0), obj(0), bgs(2, 0)};
constexpr std::array objects_only_slots{obj(3), obj(2), obj(1), obj(0)};

// 5-bit channel → 8 bits.
constexpr std::array<std::uint8_t, 32> make_expand5() {
    std::array<std::uint8_t, 32> table{};
    for (unsigned c = 0; c < 32; ++c) table[c] = static_cast<std::uint8_t>((c << 3) | (c >> 2));
    return table;
}
constexpr auto expand5 = make_expand5();

// (c × brightness) / 15 for every channel value and brightness.
constexpr std::array<std::array<std::uint8_t, 256>, 16> make_brightness() {
    std::array<std::array<std::uint8_t, 256>, 16> table{};
    for (unsigned b = 0; b < 16; ++b) {
        for (unsigned c = 0; c < 256; ++c) table[b][c] = static_cast<std::uint8_t>(c * b / 15);
    }
    return table;
}
constexpr auto brightness_scale = make_brightness();

std::uint32_t expand(std::uint16_t color) noexcept {
    return expand5[color & 31] | std::uint32_t{expand5[(color >> 5) & 31]} << 8 |
           std::uint32_t{expand5[(color >> 10) & 31]} << 16;
}

std::uint16_t direct_color(unsigned c, unsigned palette) noexcept {
    const unsigned red = ((c & 7) << 2) | ((palette & 1) << 1);
    const unsigned green = (((c >> 3) & 7) << 2) | (((palette >> 1) & 1) << 1);
    const unsigned blue = ((c >> 6) << 3) | (((palette >> 2) & 1) << 2);
    return static_cast<std::uint16_t>(red | green << 5 | blue << 10);
}

std::uint32_t map_word_address(const BgLayer& b, unsigned tx, unsigned ty) noexcept {
    const unsigned map_width = b.map_wide ? 64 : 32;
    return (b.map_base + ((tx >> 5) + (ty >> 5) * (map_width / 32)) * 1024 + (ty & 31) * 32 + (tx & 31)) & 0x7FFF;
}

// Per-channel (a + b + 1) >> 1 of two expanded colours.
std::uint32_t average(std::uint32_t a, std::uint32_t b) noexcept {
    return (a | b) - (((a ^ b) & 0x00FEFEFEu) >> 1);
}

// Colour math of algorithm 7 on one entry; `context.main` and `context.sub` are the composed lines.
std::uint32_t blend(const SnesPpu& ppu, const BlendContext& context, std::size_t i) noexcept {
    const LayerPixel& entry = (*context.main)[i];
    const LayerPixel& m = entry.math == LayerPixel::empty ? context.backdrop : entry;
    const LayerPixel* sub = context.sub != nullptr && (*context.sub)[i].math != LayerPixel::empty ? &(*context.sub)[i] : nullptr;
    const std::uint16_t f = context.clip_to_black ? 0 : m.color;
    const unsigned source_bit = m.source == 0 ? m.layer : (m.source == 1 ? 4u : 5u);
    if (m.math != 1 || ((ppu.math_layers >> source_bit) & 1) == 0 || context.math_prevented) return expand(f);
    std::uint16_t operand = ppu.fixed_color;
    bool halve_allowed = true;
    if (ppu.add_subscreen) {
        if (sub != nullptr) {
            operand = sub->color;
        } else {
            halve_allowed = false;
        }
    }
    const unsigned shift = ppu.math_half && halve_allowed && !context.clip_to_black ? 1 : 0;
    std::uint16_t result = 0;
    for (unsigned channel = 0; channel < 15; channel += 5) {
        const int a = (f >> channel) & 31;
        const int b = (operand >> channel) & 31;
        const int value = ppu.math_subtract ? std::max(0, a - b) >> shift : std::min(31, (a + b) >> static_cast<int>(shift));
        result = static_cast<std::uint16_t>(result | value << channel);
    }
    return expand(result);
}

bool region_applies(unsigned region, bool window) noexcept {
    switch (region & 3) {
        case 0: return false;
        case 1: return !window;
        case 2: return window;
        default: return true;
    }
}

}  // namespace

std::span<const LayerSlot> priority_slots(unsigned bg_mode, bool bg3_priority, bool extbg) noexcept {
    switch (bg_mode) {
        case 0: return mode0_slots;
        case 1: return bg3_priority ? std::span<const LayerSlot>(mode1_bg3_slots) : std::span<const LayerSlot>(mode1_slots);
        case 2:
        case 3:
        case 4:
        case 5: return mode2_slots;
        case 6: return mode6_slots;
        case 7: return extbg ? std::span<const LayerSlot>(mode7_extbg_slots) : std::span<const LayerSlot>(mode7_slots);
        default: return objects_only_slots;
    }
}

LineRenderer::LineRenderer(const SnesPpu& ppu, unsigned row, const SpriteLine& sprites) noexcept
    : ppu_(ppu), sprites_(sprites), row_(row), mode_(ppu.bg_mode), hires_(ppu.bg_mode == 5 || ppu.bg_mode == 6 ? 1 : 0) {
    build_ranks();
}

void LineRenderer::build_ranks() noexcept {
    const auto slots = priority_slots(mode_, ppu_.bg3_priority, ppu_.extbg);
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const auto rank = static_cast<std::uint8_t>(slots.size() - s);
        const LayerSlot& slot = slots[s];
        if (slot.obj) {
            obj_rank_[slot.priority + 1u] = rank;
        } else if (mode_ == 7 || layer_depth(mode_, slot.layer) != 0) {
            bg_rank_[slot.layer][slot.priority + 1u] = rank;
        }
    }
}

const std::array<std::uint8_t, 256>& LineRenderer::window_mask(unsigned layer) {
    if (((windows_ready_ >> layer) & 1) == 0) {
        const WindowConfig config = ppu_.window_config(layer);
        for (unsigned x = 0; x < 256; ++x) windows_[layer][x] = window_covers(config, x) ? 1 : 0;
        windows_ready_ = static_cast<std::uint8_t>(windows_ready_ | (1u << layer));
    }
    return windows_[layer];
}

const LayerLine& LineRenderer::background(unsigned n) {
    LayerLine& line = layers_[n];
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
        for (unsigned i = 0; i < width(); ++i) {
            const ObjPixel& p = sprites_[i];
            if (!p.present) {
                line.key[i] = 0;
                continue;
            }
            line.color[i] = ppu_.cgram[(128 + p.palette * 16 + p.index) & 0xFF];
            line.key[i] = static_cast<std::uint8_t>((p.priority + 1) | (p.palette >= 4 ? LayerLine::math_bit : 0));
        }
        rendered_ |= 0x10;
    }
    return line;
}

void LineRenderer::compose(std::uint8_t screen_mask, std::uint8_t window_mask_bits, ScreenLine& out) {
    std::array<std::uint8_t, line_entries> z{};
    const unsigned w = width();
    for (unsigned i = 0; i < w; ++i) out[i] = LayerPixel{};
    for (unsigned n = 0; n < 4; ++n) {
        const auto& ranks = bg_rank_[n];
        if (((screen_mask >> n) & 1) == 0 || (ranks[1] == 0 && ranks[2] == 0)) continue;
        if (mode_ == 7 && n == 1 && !ppu_.extbg) continue;
        const LayerLine& line = background(n);
        const std::uint8_t* mask = ((window_mask_bits >> n) & 1) != 0 ? window_mask(n).data() : nullptr;
        for (unsigned i = 0; i < w; ++i) {
            const std::uint8_t key = line.key[i];
            if (key == 0) continue;
            const std::uint8_t rank = ranks[key];
            if (rank <= z[i] || (mask != nullptr && mask[i >> hires_] != 0)) continue;
            z[i] = rank;
            out[i] = LayerPixel{.source = 0, .layer = static_cast<std::uint8_t>(n), .color = line.color[i], .math = 1};
        }
    }
    if ((screen_mask & 0x10) != 0) {
        const LayerLine& line = objects();
        const std::uint8_t* mask = (window_mask_bits & 0x10) != 0 ? window_mask(4).data() : nullptr;
        for (unsigned i = 0; i < w; ++i) {
            const std::uint8_t key = line.key[i];
            if (key == 0) continue;
            const std::uint8_t rank = obj_rank_[key & 7];
            if (rank <= z[i] || (mask != nullptr && mask[i >> hires_] != 0)) continue;
            z[i] = rank;
            out[i] = LayerPixel{.source = 1, .layer = 0, .color = line.color[i],
                                .math = static_cast<std::uint8_t>((key & LayerLine::math_bit) != 0 ? 1 : 0)};
        }
    }
}

void LineRenderer::render_bg(unsigned n, unsigned depth, LayerLine& out) const noexcept {
    const BgLayer& b = ppu_.bg[n];
    const bool mosaic = ((ppu_.mosaic_enable >> n) & 1) != 0 && ppu_.mosaic_size > 1;
    const bool offset_per_tile = n < 2 && (mode_ == 2 || mode_ == 4 || mode_ == 6);
    if (mosaic || offset_per_tile) {
        render_bg_general(n, depth, out);
        return;
    }
    // Without mosaic or offset-per-tile the scroll is the same across the row: walk it in runs of
    // one character row (up to 8 entries), decoding each character once.
    const unsigned tile_width = hires_ != 0 || b.large_tiles ? 16 : 8;
    const unsigned tile_height = b.large_tiles ? 16 : 8;
    const unsigned map_width = b.map_wide ? 64 : 32;
    const unsigned map_height = b.map_tall ? 64 : 32;
    const unsigned x_wrap = map_width * tile_width - 1;
    const unsigned y = ((b.vofs & 0x3FF) + row_ + 1) & (map_height * tile_height - 1);
    const unsigned ty = y / tile_height;
    const unsigned fy = y % tile_height;
    const unsigned sx = (b.hofs & 0x3FFu) << hires_;
    const unsigned palette_shift = depth == 2 ? 2 : 4;
    const unsigned mode0_base = mode_ == 0 ? n * 32 : 0;
    const bool direct = depth == 8 && ppu_.direct_color;
    const unsigned w = width();
    for (unsigned i = 0; i < w;) {
        const unsigned px = (i + sx) & x_wrap;
        const unsigned run = std::min(8 - (px & 7), w - i);
        const unsigned tx = px / tile_width;
        const std::uint16_t entry = ppu_.vram[map_word_address(b, tx, ty)];
        const bool hflip = (entry & 0x4000) != 0;
        const bool vflip = (entry & 0x8000) != 0;
        const unsigned palette = (entry >> 10) & 7;
        const auto key = static_cast<std::uint8_t>(((entry >> 13) & 1) + 1);
        const unsigned cx = px % tile_width;
        const unsigned ry = vflip ? tile_height - 1 - fy : fy;
        const unsigned cc = hflip ? tile_width - 1 - cx : cx;
        const unsigned character = (entry & 0x3FF) + (cc >> 3) + (ry >> 3) * 16;
        const std::uint64_t indices =
            read_tile_row(ppu_.vram, (character * 8 * depth + b.char_base * 2) & 0xFFFF, ry & 7, depth);
        const unsigned flip = hflip ? 7 : 0;
        const unsigned base = depth == 8 ? 0 : palette << palette_shift | mode0_base;
        for (unsigned j = 0; j < run; ++j, ++i) {
            const unsigned c = static_cast<unsigned>(indices >> (8 * (((px + j) & 7) ^ flip))) & 0xFF;
            if (c == 0) {
                out.key[i] = 0;
                continue;
            }
            out.key[i] = key;
            out.color[i] = direct ? direct_color(c, palette) : ppu_.cgram[(c + base) & 0xFF];
        }
    }
}

void LineRenderer::render_bg_general(unsigned n, unsigned depth, LayerLine& out) const noexcept {
    const BgLayer& b = ppu_.bg[n];
    const unsigned m = ((ppu_.mosaic_enable >> n) & 1) != 0 ? ppu_.mosaic_size : 1;
    const unsigned tile_width = hires_ != 0 || b.large_tiles ? 16 : 8;
    const unsigned tile_height = b.large_tiles ? 16 : 8;
    const unsigned map_width = b.map_wide ? 64 : 32;
    const unsigned map_height = b.map_tall ? 64 : 32;
    const unsigned x_wrap = map_width * tile_width - 1;
    const unsigned y_wrap = map_height * tile_height - 1;
    const unsigned mosaic_row = row_ - row_ % m;
    const unsigned palette_shift = depth == 2 ? 2 : 4;
    const unsigned mode0_base = mode_ == 0 ? n * 32 : 0;
    const bool direct = depth == 8 && ppu_.direct_color;
    const bool offset_per_tile = n < 2 && (mode_ == 2 || mode_ == 4 || mode_ == 6);

    struct Scroll {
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
    const unsigned t3 = hires_ != 0 ? 8 : (bg3.large_tiles ? 16 : 8);
    const unsigned s3 = bg3.large_tiles ? 16 : 8;
    const unsigned w3 = bg3.map_wide ? 64 : 32;
    const unsigned h3 = bg3.map_tall ? 64 : 32;
    const unsigned layer_bit = n == 0 ? 0x2000 : 0x4000;
    unsigned cached_column = ~0u;
    Scroll column_scroll = own;

    unsigned cached_tx = ~0u;
    unsigned cached_ty = ~0u;
    std::uint16_t entry = 0;
    unsigned cached_character = ~0u;
    unsigned cached_row = ~0u;
    std::uint64_t indices = 0;

    const unsigned w = width();
    const unsigned block = m << hires_;
    for (unsigned i = 0; i < w; ++i) {
        const unsigned xm = i - i % block;
        Scroll scroll = own;
        if (offset_per_tile) {
            const unsigned ax = (xm >> hires_) + (b.hofs & 7u);
            if (ax >= 8) {
                const unsigned c3 = ((ax + (bg3.hofs & 0x3F8u) - 8) / t3) % w3;
                if (c3 != cached_column) {
                    cached_column = c3;
                    const unsigned r3 = ((bg3.vofs & 0x3FFu) / s3) % h3;
                    const std::uint16_t e = ppu_.vram[map_word_address(bg3, c3, r3)];
                    unsigned hscroll = b.hofs;
                    unsigned vscroll = b.vofs;
                    if ((e & layer_bit) != 0) {
                        if (mode_ == 4 && (e & 0x8000) != 0) {
                            vscroll = e & 0x3FFu;
                        } else {
                            hscroll = (e & 0x3F8u) | (b.hofs & 7u);
                        }
                    }
                    if (mode_ != 4) {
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
        if (character != cached_character || (ry & 7) != cached_row) {
            cached_character = character;
            cached_row = ry & 7;
            indices = read_tile_row(ppu_.vram, (character * 8 * depth + b.char_base * 2) & 0xFFFF, ry & 7, depth);
        }
        const unsigned c = static_cast<unsigned>(indices >> (8 * (cc & 7))) & 0xFF;
        if (c == 0) {
            out.key[i] = 0;
            continue;
        }
        out.key[i] = static_cast<std::uint8_t>(((entry >> 13) & 1) + 1);
        const unsigned base = depth == 8 ? 0 : palette << palette_shift | mode0_base;
        out.color[i] = direct ? direct_color(c, palette) : ppu_.cgram[(c + base) & 0xFF];
    }
}

void SnesPpu::evaluate_sprites(unsigned row, SpriteLine& out) const noexcept {
    out.fill(ObjPixel{});
    const unsigned first = (oam_address & 0x8000) != 0 ? (oam_internal_address >> 2) & 0x7F : 0;
    std::array<OamEntry, 32> in_range;
    unsigned count = 0;
    for (unsigned k = 0; k < 128; ++k) {
        const OamEntry e = oam_entry((first + k) & 127);
        const auto width = static_cast<std::int32_t>(e.width);
        if (e.x <= -width) continue;
        if (((row - e.y) & 0xFF) >= e.height) continue;
        if (count == in_range.size()) break;  // a 33rd object in range ends the scan
        in_range[count++] = e;
    }
    const unsigned scale = bg_mode == 5 || bg_mode == 6 ? 2 : 1;
    const int limit = 256 * static_cast<int>(scale);
    unsigned slivers = 0;
    // Drawn last to first, so that the object found first covers the others.
    for (unsigned s = count; s-- > 0;) {
        const OamEntry& e = in_range[s];
        unsigned r = (row - e.y) & 0xFF;
        if (e.vflip) r = e.height - 1 - r;
        const unsigned columns = e.width / 8;
        for (unsigned k = 0; k < columns; ++k) {
            const int edge = e.x + 8 * static_cast<int>(k);
            if (!(-8 * static_cast<int>(scale) < edge * static_cast<int>(scale) && edge * static_cast<int>(scale) < limit)) continue;
            const unsigned c = e.hflip ? columns - 1 - k : k;
            const unsigned tile_low = e.tile & 0xFF;
            const unsigned t = ((tile_low + c) & 0x0F) | ((tile_low + (r >> 3) * 16) & 0xF0);
            const std::uint32_t word = t * 16 + obj_name_base + ((e.tile & 0x100) != 0 ? obj_name_gap + 0x1000 : 0);
            const std::uint64_t indices = read_tile_row(vram, (word * 2) & 0xFFFF, r & 7, 4);
            for (unsigned p = 0; p < 8; ++p) {
                const auto index = static_cast<std::uint8_t>(indices >> (8 * (e.hflip ? 7 - p : p)));
                if (index == 0) continue;
                const int at = (edge + static_cast<int>(p)) * static_cast<int>(scale);
                for (unsigned d = 0; d < scale; ++d) {
                    const int position = at + static_cast<int>(d);
                    if (position < 0 || position >= limit) continue;
                    out[static_cast<unsigned>(position)] =
                        ObjPixel{.present = true, .priority = e.priority, .palette = e.palette, .index = index};
                }
            }
            if (++slivers == 34) return;
        }
    }
}

void SnesPpu::compose_layers(unsigned row, std::uint8_t screen_mask, std::uint8_t window_mask,
                             const SpriteLine& sprites, ScreenLine& out) const {
    LineRenderer renderer(*this, row, sprites);
    renderer.compose(screen_mask, window_mask, out);
}

std::uint32_t SnesPpu::blend_pixel(const BlendContext& context, std::size_t index) const {
    if (index >= line_entries) zelvo::fatal("blend_pixel index beyond the 512 entries of a screen line");
    return blend(*this, context, index);
}

void SnesPpu::render_line(unsigned row) {
    if (row >= frame_height) zelvo::fatal("render_line row beyond the 224 output rows");
    if (row_snapshots.size() <= row) row_snapshots.resize(row + 1);
    row_snapshots[row] = WindowSnapshot{.extbg = extbg,
                                        .bg_mode = bg_mode,
                                        .wh0 = window_positions[0],
                                        .wh1 = window_positions[1],
                                        .wh2 = window_positions[2],
                                        .wh3 = window_positions[3],
                                        .wbglog = wbglog,
                                        .wobjlog = wobjlog,
                                        .w12sel = window_select[0],
                                        .w34sel = window_select[1],
                                        .wobjsel = window_select[2],
                                        .tmw = main_window_mask,
                                        .tsw = sub_window_mask};
    std::uint32_t* const target = framebuffer.data() + row * frame_width;
    if (forced_blank) {
        std::fill_n(target, frame_width, 0xFF000000u);
        return;
    }

    SpriteLine sprites;
    if (((main_screen | sub_screen) & 0x10) != 0) {
        evaluate_sprites(row, sprites);
    } else {
        sprites.fill(ObjPixel{});
    }
    LineRenderer renderer(*this, row, sprites);
    ScreenLine main_line;
    renderer.compose(main_screen, main_window_mask, main_line);
    const bool hires = renderer.hires();
    ScreenLine sub_line;
    const bool has_sub = (pseudo_hires && !hires) || (add_subscreen && math_layers != 0);
    if (has_sub) renderer.compose(sub_screen, sub_window_mask, sub_line);

    BlendContext context{.ppu = this,
                         .main = &main_line,
                         .backdrop = LayerPixel{.source = 2, .layer = 0, .color = cgram[0], .math = 1},
                         .sub = has_sub ? &sub_line : nullptr,
                         .clip_to_black = false,
                         .math_prevented = false};
    const bool need_window = clip_black_region == 1 || clip_black_region == 2 || prevent_math_region == 1 ||
                             prevent_math_region == 2;
    const WindowConfig color_window = window_config(5);
    const auto& scale = brightness_scale[brightness & 15];
    for (unsigned x = 0; x < frame_width; ++x) {
        const bool w = need_window && window_covers(color_window, x);
        context.clip_to_black = region_applies(clip_black_region, w);
        context.math_prevented = region_applies(prevent_math_region, w);
        std::uint32_t color = 0;
        if (hires) {
            color = average(blend(*this, context, 2 * x), blend(*this, context, 2 * x + 1));
        } else if (pseudo_hires) {
            const LayerPixel& s = sub_line[x];
            const std::uint32_t sub_color = expand(s.math == LayerPixel::empty ? cgram[0] : s.color);
            color = average(sub_color, blend(*this, context, x));
        } else {
            color = blend(*this, context, x);
        }
        if (brightness != 15) {
            color = scale[color & 0xFF] | std::uint32_t{scale[(color >> 8) & 0xFF]} << 8 |
                    std::uint32_t{scale[(color >> 16) & 0xFF]} << 16;
        }
        target[x] = color | 0xFF000000u;
    }
}

}  // namespace zelvo::snes::ppu
