// Power-on state of the 65C816.
#include "zelvo/snes/cpu/interpreter.hpp"

namespace zelvo::snes::cpu {

void Cpu65816::power_on() {
    regs = Registers{};
    call_stack.clear();
    nmi_count = 0;
    irq_count = 0;
}

}  // namespace zelvo::snes::cpu
