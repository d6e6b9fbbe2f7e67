// Section 4: the DMA and HDMA enables, the eight channels and the HDMA progress masks.

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

template <class Io, class Dma>
void dma_fields(Io& io, Dma& dma) {
    io.byte(dma.hdma_enable);
    io.byte(dma.dma_enable);
    for (auto& c : dma.channels) {
        io.byte(c.control);
        io.byte(c.b_address);
        io.u32(c.a_address);
        io.u32(c.indirect_address);
        io.u16(c.table_address);
        io.byte(c.line_counter);
    }
    io.byte(dma.hdma_active);
    io.byte(dma.hdma_done);
    io.byte(dma.hdma_transfer);
}

}  // namespace

ZELVO_SNES_STATE_SECTION(dma, mmio::dma::Dma, dma_fields)

}  // namespace zelvo::snes::state
