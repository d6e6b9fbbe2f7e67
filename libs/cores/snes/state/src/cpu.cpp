// Section 1: the 65C816 register record, shared with the SA-1's processor.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

void write_registers(Writer& w, const cpu::Registers& r) {
    w.u16(r.a);
    w.u16(r.x);
    w.u16(r.y);
    w.byte(r.db);
    w.u16(r.dp);
    w.byte(r.pb);
    w.byte(r.p);
    w.u16(r.pc);
    w.u16(r.s);
    w.flag(r.emulation);
    w.variant(static_cast<std::uint32_t>(r.run_state));
}

void read_registers(Reader& r, cpu::Registers& out) {
    out.a = r.u16();
    out.x = r.u16();
    out.y = r.u16();
    out.db = r.byte();
    out.dp = r.u16();
    out.pb = r.byte();
    out.p = r.byte();
    out.pc = r.u16();
    out.s = r.u16();
    out.emulation = r.flag();
    out.run_state = static_cast<cpu::RunState>(r.variant(3));
}

}  // namespace zelvo::snes::state
