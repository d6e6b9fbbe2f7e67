// Section 4: the DMA and HDMA enables, the eight channels and the HDMA progress masks.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

void write_dma(Writer& w, const mmio::dma::Dma& dma) {
    w.byte(dma.hdma_enable);
    w.byte(dma.dma_enable);
    for (const auto& c : dma.channels) {
        w.byte(c.control);
        w.byte(c.b_address);
        w.u32(c.a_address);
        w.u32(c.indirect_address);
        w.u16(c.table_address);
        w.byte(c.line_counter);
    }
    w.byte(dma.hdma_active);
    w.byte(dma.hdma_done);
    w.byte(dma.hdma_transfer);
}

void read_dma(Reader& r, mmio::dma::Dma& out) {
    out.hdma_enable = r.byte();
    out.dma_enable = r.byte();
    for (auto& c : out.channels) {
        c.control = r.byte();
        c.b_address = r.byte();
        c.a_address = r.u32();
        c.indirect_address = r.u32();
        c.table_address = r.u16();
        c.line_counter = r.byte();
    }
    out.hdma_active = r.byte();
    out.hdma_done = r.byte();
    out.hdma_transfer = r.byte();
}

}  // namespace zelvo::snes::state
