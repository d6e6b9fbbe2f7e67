// Sections 3, 7 and 8: the interrupt and timer registers, the multiplier and divider, and the
// joypad interface of the S-CPU's I/O block.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

void write_interrupts(Writer& w, const mmio::CpuIo& io) {
    w.byte(io.nmitimen);
    w.byte(io.rdnmi);
    w.flag(io.nmi_line);
    w.flag(io.nmi_pending);
    w.flag(io.irq_flag);
    w.flag(io.coprocessor_irq);
    w.u16(io.htime);
    w.u16(io.vtime);
}

void read_interrupts(Reader& r, mmio::CpuIo& out) {
    out.nmitimen = r.byte();
    out.rdnmi = r.byte();
    out.nmi_line = r.flag();
    out.nmi_pending = r.flag();
    out.irq_flag = r.flag();
    out.coprocessor_irq = r.flag();
    out.htime = r.u16();
    out.vtime = r.u16();
}

void write_arithmetic(Writer& w, const mmio::CpuIo& io) {
    w.byte(io.multiplicand);
    w.byte(io.multiplier);
    w.u16(io.dividend);
    w.byte(io.divisor);
    w.u16(io.quotient);
    w.u16(io.product);
}

void read_arithmetic(Reader& r, mmio::CpuIo& out) {
    out.multiplicand = r.byte();
    out.multiplier = r.byte();
    out.dividend = r.u16();
    out.divisor = r.byte();
    out.quotient = r.u16();
    out.product = r.u16();
}

void write_joypads(Writer& w, const mmio::CpuIo& io) {
    for (const auto b : io.pad_buttons) w.u16(b);
    for (const auto b : io.auto_read) w.u16(b);
    w.flag(io.pad_strobe);
    for (const auto b : io.pad_shift) w.u16(b);
}

void read_joypads(Reader& r, mmio::CpuIo& out) {
    for (auto& b : out.pad_buttons) b = r.u16();
    for (auto& b : out.auto_read) b = r.u16();
    out.pad_strobe = r.flag();
    for (auto& b : out.pad_shift) b = r.u16();
}

}  // namespace zelvo::snes::state
