// Section 1: the 65C816 register record.

#include "registers.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

void write_registers(Writer& w, const cpu::Registers& r) {
    Save io(w);
    register_fields(io, r);
}

void read_registers(Reader& r, cpu::Registers& out) {
    Load io(r);
    register_fields(io, out);
}

}  // namespace zelvo::snes::state
