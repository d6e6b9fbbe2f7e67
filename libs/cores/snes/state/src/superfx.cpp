// Section 11: the GSU's registers, cache, buffers, halt states and the two plot caches.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

void write_pixel_cache(Writer& w, const superfx::PixelCache& c) {
    w.byte(c.x);
    w.byte(c.y);
    w.bytes(c.colours);
    w.byte(c.mask);
}

void read_pixel_cache(Reader& r, superfx::PixelCache& c) {
    c.x = r.byte();
    c.y = r.byte();
    r.bytes(c.colours);
    c.mask = r.byte();
}

}  // namespace

void write_superfx(Writer& w, const superfx::SuperFx& g) {
    for (const auto v : g.r) w.u16(v);
    w.u16(g.sfr);
    w.byte(g.pbr);
    w.byte(g.rombr);
    w.byte(g.rambr);
    w.u16(g.cbr);
    w.byte(g.scbr);
    w.byte(g.scmr);
    w.byte(g.cfgr);
    w.byte(g.clsr);
    w.byte(g.bramr);
    w.byte(g.src_reg);
    w.byte(g.dst_reg);
    w.byte(g.pipeline);
    w.u16(g.ram_address);
    w.byte(g.colr);
    w.byte(g.por);
    w.bytes(g.cache);
    w.u32(g.cache_valid);
    w.byte(g.rom_buffer);
    w.byte(g.rom_buffer_wait);
    w.u16(g.ram_write_address);
    w.byte(g.ram_write_data);
    w.byte(g.ram_write_wait);
    w.flag(g.rom_halt);
    w.flag(g.ram_halt);
    write_pixel_cache(w, g.pixel_cache);
    write_pixel_cache(w, g.pixel_cache_2);
    w.flag(g.slice_scheduled);
    w.byte(g.write_latch);
}

void read_superfx(Reader& r, superfx::SuperFx& g) {
    for (auto& v : g.r) v = r.u16();
    g.sfr = r.u16();
    g.pbr = r.byte();
    g.rombr = r.byte();
    g.rambr = r.byte();
    g.cbr = r.u16();
    g.scbr = r.byte();
    g.scmr = r.byte();
    g.cfgr = r.byte();
    g.clsr = r.byte();
    g.bramr = r.byte();
    g.src_reg = r.byte();
    g.dst_reg = r.byte();
    g.pipeline = r.byte();
    g.ram_address = r.u16();
    g.colr = r.byte();
    g.por = r.byte();
    r.bytes(g.cache);
    g.cache_valid = r.u32();
    g.rom_buffer = r.byte();
    g.rom_buffer_wait = r.byte();
    g.ram_write_address = r.u16();
    g.ram_write_data = r.byte();
    g.ram_write_wait = r.byte();
    g.rom_halt = r.flag();
    g.ram_halt = r.flag();
    read_pixel_cache(r, g.pixel_cache);
    read_pixel_cache(r, g.pixel_cache_2);
    g.slice_scheduled = r.flag();
    g.write_latch = r.byte();
    g.pipeline_address = 0;
    g.stop_snapshot = {};
    g.step_cycles = 0;
}

}  // namespace zelvo::snes::state
