// KEYINPUT, IME, IE and IF over the machine's storage.

#include "zelvo/gba/mmio/interrupts.hpp"

#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::mmio {

// A 1 written clears its bit and a 0 leaves it as it was: 0x0009 written with 0x0001 becomes
// 0x0008. The mask keeps this to the lanes written, so a byte write cannot clear flags in the
// other half.
void acknowledge_written_bits(IoRegister& reg, GbaBus& /*bus*/, std::uint32_t value, std::uint32_t mask) {
    reg.store(reg.raw() & ~(value & mask));
}

void register_keypad_and_interrupts(GbaBus& bus, std::uint16_t& keyinput, std::uint32_t& ime, std::uint16_t& ie,
                                    std::uint16_t& if_) {
    bus.register_io(IoRegister(register_spec(RegisterId::KEYINPUT), keyinput));
    bus.register_io(IoRegister(register_spec(RegisterId::IME), ime));
    bus.register_io(IoRegister(register_spec(RegisterId::IE), ie));
    bus.register_io(IoRegister(register_spec(RegisterId::IF), if_, &acknowledge_written_bits));
}

}  // namespace zelvo::gba::mmio
