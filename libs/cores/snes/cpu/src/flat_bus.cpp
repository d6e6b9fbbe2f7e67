// The interpreter on the flat test buses.
#include "zelvo/snes/cpu/flat_bus.hpp"

#include "zelvo/snes/cpu/interpreter_impl.hpp"

namespace zelvo::snes::cpu {
template class BasicFlatBus<BusKind::main>;
template class BasicFlatBus<BusKind::sa1>;
}  // namespace zelvo::snes::cpu

ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::cpu::FlatBus);
ZELVO_SNES_CPU_INSTANTIATE_UNTIMED(zelvo::snes::cpu::FlatSa1Bus);
