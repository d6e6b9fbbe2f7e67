// The 65C816 processor shared by the S-CPU and the SA-1: registers, the debugger's call stack and
// interrupt counts, and the step / execute / interrupt-entry operations over a bus (bus.hpp).
// The member templates are defined in interpreter_impl.hpp and instantiated once per bus type.
#pragma once

#include <cstdint>

#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/call_stack.hpp"
#include "zelvo/snes/cpu/registers.hpp"

namespace zelvo::snes::cpu {

// Interrupt vectors (bank 0).
namespace vector {
inline constexpr std::uint16_t native_cop = 0xFFE4;
inline constexpr std::uint16_t native_brk = 0xFFE6;
inline constexpr std::uint16_t native_nmi = 0xFFEA;
inline constexpr std::uint16_t native_irq = 0xFFEE;
inline constexpr std::uint16_t emulation_cop = 0xFFF4;
inline constexpr std::uint16_t emulation_nmi = 0xFFFA;
inline constexpr std::uint16_t reset = 0xFFFC;
inline constexpr std::uint16_t emulation_irq = 0xFFFE;  // also BRK
}  // namespace vector

struct Cpu65816 {
    // Saved state.
    Registers regs{};
    // Debugger state, empty after power-on and after a loaded state.
    CallStack call_stack{};
    std::uint64_t nmi_count = 0;
    std::uint64_t irq_count = 0;

    // Power-on values of the registers, empty call stack, zero counts; `pc` 0 (the main processor's
    // owner then loads it from the reset vector).
    void power_on();

    // Main processor: takes a pending NMI or IRQ, idles in WAI / STP towards the next event, or
    // executes one instruction.
    template <MainBus B>
    void step(B& bus);

    // Fetches, decodes, times and runs one instruction; returns its processor cycles. On the main
    // bus it also charges the instruction's master cycles.
    template <Bus B>
    unsigned execute(B& bus);

    // Interrupt entry with the vector read through the bus at 0:vector_address (NMI and IRQ of the
    // main processor; the return address is the current `pc`; in emulation mode the pushed status has
    // the break bit clear). Charges no internal time.
    template <Bus B>
    void interrupt(B& bus, std::uint16_t vector_address);

    // Interrupt entry with the handler address given (the SA-1 takes its NMI / IRQ vectors from its
    // registers, not from memory).
    template <Bus B>
    void interrupt_to(B& bus, std::uint16_t handler);

    // Loads `pc` from the reset vector through the bus (two reads at $00:FFFC, $00:FFFD).
    template <Bus B>
    void load_reset_vector(B& bus);
};

}  // namespace zelvo::snes::cpu
