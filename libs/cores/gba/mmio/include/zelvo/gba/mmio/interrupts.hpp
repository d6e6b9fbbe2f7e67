#pragma once
// The keypad and interrupt registers (KEYINPUT, IME, IE, IF) over the machine's own storage, and
// the interrupt line the processor samples between instructions.

#include <cstdint>

#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/io_register.hpp"

namespace zelvo::gba::mmio {

// IF's write hook: a 1 written to a bit acknowledges (clears) that request, a 0 leaves it.
void acknowledge_written_bits(IoRegister& reg, GbaBus& bus, std::uint32_t value, std::uint32_t mask);

// Registers KEYINPUT, IME, IE and IF, in that order. The storage must outlive the bus.
void register_keypad_and_interrupts(GbaBus& bus, std::uint16_t& keyinput, std::uint32_t& ime, std::uint16_t& ie,
                                    std::uint16_t& if_);

// IME bit 0 set and an enabled request pending among the 14 interrupt sources.
constexpr bool irq_requested(std::uint32_t ime, std::uint16_t ie, std::uint16_t if_) noexcept {
    return (ime & 1u) != 0 && (ie & if_ & 0x3FFFu) != 0;
}

}  // namespace zelvo::gba::mmio
