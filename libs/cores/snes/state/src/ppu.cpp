// Section 6: the picture unit's memories, ports and registers. Several small fields load
// leniently or clamped rather than failing; the rules are part of the format.

#include <algorithm>

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

void write_layer(Writer& w, const ppu::BgLayer& l) {
    w.u32(l.char_base);
    w.u32(l.map_base);
    w.flag(l.map_wide);
    w.flag(l.map_tall);
    w.flag(l.large_tiles);
    w.u16(l.hofs);
    w.u16(l.vofs);
}

void read_layer(Reader& r, ppu::BgLayer& l) {
    l.char_base = r.u32();
    l.map_base = r.u32();
    l.map_wide = r.lenient_flag();
    l.map_tall = r.lenient_flag();
    l.large_tiles = r.lenient_flag();
    l.hofs = r.u16();
    l.vofs = r.u16();
}

void write_mode7(Writer& w, const ppu::Mode7& m) {
    w.i16(m.m7a);
    w.i16(m.m7b);
    w.i16(m.m7c);
    w.i16(m.m7d);
    w.i16(m.m7x);
    w.i16(m.m7y);
    w.i16(m.m7_hofs);
    w.i16(m.m7_vofs);
    w.i32(m.mpy_result);
    w.byte(m.m7sel);
    w.byte(m.m7_latch);
}

void read_mode7(Reader& r, ppu::Mode7& m) {
    m.m7a = r.i16();
    m.m7b = r.i16();
    m.m7c = r.i16();
    m.m7d = r.i16();
    m.m7x = r.i16();
    m.m7y = r.i16();
    m.m7_hofs = r.i16();
    m.m7_vofs = r.i16();
    m.mpy_result = r.i32();
    m.m7sel = r.byte();
    m.m7_latch = r.byte();
}

// Values of 4 or more in a two-bit CGWSEL region field load as 0.
std::uint8_t region_field(std::uint8_t v) noexcept { return v >= 4 ? 0 : v; }

}  // namespace

void write_ppu(Writer& w, const ppu::SnesPpu& p) {
    for (const auto c : p.cgram) w.u16(c);
    // Address, latch, flip-flop: the order of the port's state, not of its registers.
    w.byte(p.cgram_address);
    w.byte(p.cgram_latch);
    w.flag(p.cgram_high_next);
    w.length(p.vram.size());
    for (const auto word : p.vram) w.u16(word);
    w.u16(p.vram_address);
    w.byte(p.vmain);
    w.u16(p.vram_prefetch);
    w.bytes(p.oam);
    w.u16(p.oam_address);
    w.u16(p.oam_internal_address);
    w.byte(p.oam_latch);
    for (const auto& l : p.bg) write_layer(w, l);
    w.byte(p.bg_mode);
    w.flag(p.bg3_priority);
    w.byte(p.mosaic_enable);
    w.byte(p.mosaic_size);
    w.byte(p.scroll_latch);
    w.byte(p.hscroll_latch);
    w.byte(p.main_screen);
    w.byte(p.sub_screen);
    w.byte(p.main_window_mask);
    w.byte(p.sub_window_mask);
    w.bytes(p.window_select);
    w.bytes(p.window_positions);
    w.byte(p.wbglog);
    w.byte(p.wobjlog);
    w.byte(p.math_layers);
    w.flag(p.math_half);
    w.flag(p.math_subtract);
    w.u16(p.fixed_color);
    w.flag(p.direct_color);
    w.flag(p.add_subscreen);
    w.byte(p.prevent_math_region);
    w.byte(p.clip_black_region);
    w.u32(p.obj_name_base);
    w.u32(p.obj_name_gap);
    w.byte(p.obj_size);
    write_mode7(w, p.mode7);
    w.flag(p.forced_blank);
    w.byte(p.brightness);
    w.flag(p.pseudo_hires);
    w.flag(p.extbg);
    w.flag(p.counter_latched);
    w.u16(p.latched_h);
    w.u16(p.latched_v);
    w.byte(0);  // reserved
    w.flag(p.hcounter_high_next);
    w.byte(0);  // reserved
    w.flag(p.vcounter_high_next);
}

// The video RAM arrives as a sequence; a length other than the machine's 32768 words is refused,
// since the renderer and the ports assume that size.
void read_ppu(Reader& r, ppu::SnesPpu& p) {
    for (auto& c : p.cgram) c = r.u16();
    p.cgram_address = r.byte();
    p.cgram_latch = r.byte();
    p.cgram_high_next = r.flag();
    const std::uint64_t words = r.length();
    // Every word takes at least one byte: a length beyond what is left cannot be met.
    if (!r.failed() && words > r.remaining()) r.fail(message::end_of_buffer);
    for (std::uint64_t i = 0; i < words && !r.failed(); ++i) {
        const std::uint16_t word = r.u16();
        if (i < p.vram.size()) p.vram[i] = word;
    }
    if (!r.failed() && words != p.vram.size()) r.fail(message::vram_length);
    p.vram_address = r.u16();
    p.vmain = r.byte();
    p.vram_prefetch = r.u16();
    r.bytes(p.oam);
    p.oam_address = r.u16();
    p.oam_internal_address = r.u16();
    p.oam_latch = r.byte();
    for (auto& l : p.bg) read_layer(r, l);
    p.bg_mode = std::min<std::uint8_t>(r.byte(), 8);
    p.bg3_priority = r.lenient_flag();
    p.mosaic_enable = r.byte();
    p.mosaic_size = r.byte();
    p.scroll_latch = r.byte();
    p.hscroll_latch = r.byte();
    p.main_screen = r.byte();
    p.sub_screen = r.byte();
    p.main_window_mask = r.byte();
    p.sub_window_mask = r.byte();
    r.bytes(p.window_select);
    r.bytes(p.window_positions);
    p.wbglog = r.byte();
    p.wobjlog = r.byte();
    p.math_layers = r.byte();
    p.math_half = r.lenient_flag();
    p.math_subtract = r.lenient_flag();
    p.fixed_color = r.u16();
    p.direct_color = r.lenient_flag();
    p.add_subscreen = r.lenient_flag();
    p.prevent_math_region = region_field(r.byte());
    p.clip_black_region = region_field(r.byte());
    p.obj_name_base = r.u32();
    p.obj_name_gap = r.u32();
    const std::uint8_t obj_size = r.byte();
    p.obj_size = obj_size >= 8 ? 0 : obj_size;
    read_mode7(r, p.mode7);
    p.forced_blank = r.flag();
    p.brightness = r.byte();
    p.pseudo_hires = r.flag();
    p.extbg = r.flag();
    p.counter_latched = r.flag();
    p.latched_h = r.u16();
    p.latched_v = r.u16();
    (void)r.byte();  // reserved
    p.hcounter_high_next = r.flag();
    (void)r.byte();  // reserved
    p.vcounter_high_next = r.flag();
}

}  // namespace zelvo::snes::state
