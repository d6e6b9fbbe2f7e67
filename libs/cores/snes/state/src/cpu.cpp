// Section 1: the 65C816 register record.

#include "registers.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

ZELVO_SNES_STATE_SECTION(registers, cpu::Registers, register_fields)

}  // namespace zelvo::snes::state
