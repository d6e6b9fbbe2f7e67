// Sections 3, 7 and 8: the interrupt and timer registers, the multiplier and divider, and the
// joypad interface of the S-CPU's I/O block.

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

template <class Io, class CpuIo>
void interrupt_fields(Io& io, CpuIo& c) {
    io.byte(c.nmitimen);
    io.byte(c.rdnmi);
    io.flag(c.nmi_line);
    io.flag(c.nmi_pending);
    io.flag(c.irq_flag);
    io.flag(c.coprocessor_irq);
    io.u16(c.htime);
    io.u16(c.vtime);
}

template <class Io, class CpuIo>
void arithmetic_fields(Io& io, CpuIo& c) {
    io.byte(c.multiplicand);
    io.byte(c.multiplier);
    io.u16(c.dividend);
    io.byte(c.divisor);
    io.u16(c.quotient);
    io.u16(c.product);
}

template <class Io, class CpuIo>
void joypad_fields(Io& io, CpuIo& c) {
    for (auto& b : c.pad_buttons) io.u16(b);
    for (auto& b : c.auto_read) io.u16(b);
    io.flag(c.pad_strobe);
    for (auto& b : c.pad_shift) io.u16(b);
}

}  // namespace

ZELVO_SNES_STATE_SECTION(interrupts, mmio::CpuIo, interrupt_fields)

ZELVO_SNES_STATE_SECTION(arithmetic, mmio::CpuIo, arithmetic_fields)

ZELVO_SNES_STATE_SECTION(joypads, mmio::CpuIo, joypad_fields)

}  // namespace zelvo::snes::state
