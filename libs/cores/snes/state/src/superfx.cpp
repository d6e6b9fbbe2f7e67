// Section 11: the GSU's registers, cache, buffers, halt states and the two plot caches.

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

template <class Io, class PixelCache>
void pixel_cache_fields(Io& io, PixelCache& c) {
    io.byte(c.x);
    io.byte(c.y);
    io.bytes(c.colours);
    io.byte(c.mask);
}

// One template serves both directions: write_superfx passes a Save with a const chip, read_superfx
// a Load with a writable one. The order of the calls is the byte layout, so moving, adding or
// dropping one shifts what follows it and breaks states already saved.
template <class Io, class SuperFx>
void superfx_fields(Io& io, SuperFx& g) {
    for (auto& v : g.r) io.u16(v);
    io.u16(g.sfr);
    io.byte(g.pbr);
    io.byte(g.rombr);
    io.byte(g.rambr);
    io.u16(g.cbr);
    io.byte(g.scbr);
    io.byte(g.scmr);
    io.byte(g.cfgr);
    io.byte(g.clsr);
    io.byte(g.bramr);
    io.byte(g.src_reg);
    io.byte(g.dst_reg);
    io.byte(g.pipeline);
    io.u16(g.ram_address);
    io.byte(g.colr);
    io.byte(g.por);
    io.bytes(g.cache);
    io.u32(g.cache_valid);
    io.byte(g.rom_buffer);
    io.byte(g.rom_buffer_wait);
    io.u16(g.ram_write_address);
    io.byte(g.ram_write_data);
    io.byte(g.ram_write_wait);
    io.flag(g.rom_halt);
    io.flag(g.ram_halt);
    pixel_cache_fields(io, g.pixel_cache);
    pixel_cache_fields(io, g.pixel_cache_2);
    io.flag(g.slice_scheduled);
    io.byte(g.write_latch);
}

}  // namespace

void write_superfx(Writer& w, const superfx::SuperFx& g) {
    Save io(w);
    superfx_fields(io, g);
}

// What a state does not carry starts as after a reset.
void read_superfx(Reader& r, superfx::SuperFx& g) {
    Load io(r);
    superfx_fields(io, g);
    // superfx_fields leaves out the three members set here; without these lines g would keep what
    // it held before the load.
    g.pipeline_address = 0;
    g.stop_snapshot = {};
    g.step_cycles = 0;
}

}  // namespace zelvo::snes::state
