// Section 6: the picture unit's memories, ports and registers. Several small fields load
// leniently or clamped rather than failing; the rules are part of the format.

#include <algorithm>

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

template <class Io, class Layer>
void layer_fields(Io& io, Layer& l) {
    io.u32(l.char_base);
    io.u32(l.map_base);
    io.lenient_flag(l.map_wide);
    io.lenient_flag(l.map_tall);
    io.lenient_flag(l.large_tiles);
    io.u16(l.hofs);
    io.u16(l.vofs);
}

template <class Io, class Mode7>
void mode7_fields(Io& io, Mode7& m) {
    io.i16(m.m7a);
    io.i16(m.m7b);
    io.i16(m.m7c);
    io.i16(m.m7d);
    io.i16(m.m7x);
    io.i16(m.m7y);
    io.i16(m.m7_hofs);
    io.i16(m.m7_vofs);
    io.i32(m.mpy_result);
    io.byte(m.m7sel);
    io.byte(m.m7_latch);
}

// Values of 4 or more in a two-bit CGWSEL region field load as 0.
std::uint8_t region_field(std::uint8_t v) noexcept { return v >= 4 ? 0 : v; }
// Modes above 7 load as 8.
std::uint8_t bg_mode_field(std::uint8_t v) noexcept { return std::min<std::uint8_t>(v, 8); }
// OBSEL sizes of 8 or more load as 0.
std::uint8_t obj_size_field(std::uint8_t v) noexcept { return v >= 8 ? 0 : v; }

// The video RAM is a sequence; a length other than the machine's 32768 words is refused, since
// the renderer and the ports assume that size.
template <class Io, class Ppu>
void ppu_fields(Io& io, Ppu& p) {
    for (auto& c : p.cgram) io.u16(c);
    // Address, latch, flip-flop: the order of the port's state, not of its registers.
    io.byte(p.cgram_address);
    io.byte(p.cgram_latch);
    io.flag(p.cgram_high_next);
    io.fixed_words(p.vram, message::vram_length);
    io.u16(p.vram_address);
    io.byte(p.vmain);
    io.u16(p.vram_prefetch);
    io.bytes(p.oam);
    io.u16(p.oam_address);
    io.u16(p.oam_internal_address);
    io.byte(p.oam_latch);
    for (auto& l : p.bg) layer_fields(io, l);
    io.byte(p.bg_mode, bg_mode_field);
    io.lenient_flag(p.bg3_priority);
    io.byte(p.mosaic_enable);
    io.byte(p.mosaic_size);
    io.byte(p.scroll_latch);
    io.byte(p.hscroll_latch);
    io.byte(p.main_screen);
    io.byte(p.sub_screen);
    io.byte(p.main_window_mask);
    io.byte(p.sub_window_mask);
    io.bytes(p.window_select);
    io.bytes(p.window_positions);
    io.byte(p.wbglog);
    io.byte(p.wobjlog);
    io.byte(p.math_layers);
    io.lenient_flag(p.math_half);
    io.lenient_flag(p.math_subtract);
    io.u16(p.fixed_color);
    io.lenient_flag(p.direct_color);
    io.lenient_flag(p.add_subscreen);
    io.byte(p.prevent_math_region, region_field);
    io.byte(p.clip_black_region, region_field);
    io.u32(p.obj_name_base);
    io.u32(p.obj_name_gap);
    io.byte(p.obj_size, obj_size_field);
    mode7_fields(io, p.mode7);
    io.flag(p.forced_blank);
    io.byte(p.brightness);
    io.flag(p.pseudo_hires);
    io.flag(p.extbg);
    io.flag(p.counter_latched);
    io.u16(p.latched_h);
    io.u16(p.latched_v);
    io.reserved_byte();
    io.flag(p.hcounter_high_next);
    io.reserved_byte();
    io.flag(p.vcounter_high_next);
}

}  // namespace

ZELVO_SNES_STATE_SECTION(ppu, ppu::SnesPpu, ppu_fields)

}  // namespace zelvo::snes::state
