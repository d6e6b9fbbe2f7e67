#pragma once
// The 65C816 register record's fields: section 1, and the SA-1's processor in section 10.

#include "fields.hpp"
#include "zelvo/snes/cpu/registers.hpp"

namespace zelvo::snes::state {

template <class Io, class Registers>
void register_fields(Io& io, Registers& r) {
    io.u16(r.a);
    io.u16(r.x);
    io.u16(r.y);
    io.byte(r.db);
    io.u16(r.dp);
    io.byte(r.pb);
    io.byte(r.p);
    io.u16(r.pc);
    io.u16(r.s);
    io.flag(r.emulation);
    io.variant(r.run_state, 3);
}

}  // namespace zelvo::snes::state
