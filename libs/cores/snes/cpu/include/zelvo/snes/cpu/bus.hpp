// The memory and machine interface the 65C816 runs on. One interpreter serves the S-CPU (on the
// S-CPU bus, timed in master cycles) and the SA-1 (on the SA-1 bus, untimed); the bus type says
// which one it is through `kind`.
#pragma once

#include <concepts>
#include <cstdint>

namespace zelvo::snes::cpu {

// Which processor a bus belongs to. The S-CPU variant charges operand and pointer access times and
// talks to the access tracker; the SA-1 variant does neither (its step converts whole instruction
// cycle counts to master cycles itself).
enum class BusKind : std::uint8_t { main = 0, sa1 = 1 };

// The interpreter is a set of member templates over the bus type, so every access is a direct,
// inlinable member call: one instruction makes 2 to 8 accesses and the S-CPU runs about 1.5 million
// of them per second of emulated time, where a virtual call per access would cost more than the
// decode. The owner of a bus includes `interpreter_impl.hpp` in one source file and explicitly
// instantiates the processor for its bus type (ZELVO_SNES_CPU_INSTANTIATE for an S-CPU bus,
// ZELVO_SNES_CPU_INSTANTIATE_UNTIMED for an SA-1 bus, which needs only read, write and peek);
// no one else compiles the bodies. `flat_bus.hpp` is a complete example of both kinds.
//
// Contract of every bus (`Bus`), with addresses as (16-bit address, bank):
// - read(address, bank) -> byte: a bus read with all its side effects. Used for the opcode fetch
//   and for every data, stack, vector and JMP/JML/JSR pointer access.
// - write(address, bank, byte): a bus write with all its side effects.
// - peek(address, bank) -> byte: no side effects, no time, no events, no tracking. The interpreter
//   reads operand bytes and direct-page / stack-relative pointers (and PEI's word) with it.
//
// In addition the S-CPU bus (`MainBus`, kind == BusKind::main):
// - access_time(address, bank) -> master cycles of one bus cycle at that address (6, 8 or 12,
//   FastROM included), without side effects. The processor uses it for the operand and pointer
//   bytes it peeks and charges access_time - 6 for each of them.
// - read and write charge their own access time minus 6 to the CPU clock before the access, set the
//   scheduler's clock to the CPU clock and may run every event due by then (also DMA, HDMA and
//   refresh, which advance the CPU clock further) before they touch memory. The processor itself
//   charges 6 master cycles per processor cycle.
// - add_cycles(n): adds n master cycles of internal time to the CPU clock. Runs no events. The
//   processor calls it once per instruction, before the instruction's first data access, with
//   6 * cycles + the operand and pointer extras; once per interrupt entry of `step` with
//   6 * (8 - E); and once per idle step.
// - take_nmi() -> bool: true when an NMI is pending; it clears the pending flag. Sampled by `step`
//   between instructions only (not while stopped).
// - irq_line() -> bool: the level of the IRQ inputs (timer IRQ flag or coprocessor IRQ), sampled
//   by `step` between instructions; not cleared by the processor.
// - cycles_to_next_event() -> master cycles from the scheduler's now to the first scheduled event,
//   0 when it is due already or when nothing is scheduled. Used by the WAI/STP idle step.
// - set_instruction_pc(bank << 16 | pc): the access tracker's current instruction address, set at
//   the start of every step (also when tracking is off).
// - begin_instruction() / end_instruction(): raise and clear the tracker's in_instruction (the bus
//   decides whether tracking is on; it must cost one predictable branch when it is off).
//   begin_instruction is called after the opcode fetch and the instruction's internal time,
//   end_instruction after the registers are final. Interrupt entry by `step` calls neither.
// An untimed bus may optionally have count_peek(address, bank): called for every operand and
// pointer byte the processor peeks, so the bus can charge its own wait states for them.
//
// - optionally set_data_bus(byte): the byte a peeked operand or pointer fetch leaves on the data
//   bus, where unmapped reads find it. Called after the operand (its last byte) and after a
//   direct-page or stack-relative pointer (its last byte), before the instruction's data access.
template <class B>
concept Bus = requires(B& bus, std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
    { B::kind } -> std::convertible_to<BusKind>;
    { bus.read(address, bank) } -> std::same_as<std::uint8_t>;
    bus.write(address, bank, value);
    { bus.peek(address, bank) } -> std::same_as<std::uint8_t>;
};

template <class B>
concept MainBus = Bus<B> &&(B::kind == BusKind::main) &&
                  requires(B& bus, std::uint16_t address, std::uint8_t bank, std::uint64_t cycles, std::uint32_t pc) {
    { bus.access_time(address, bank) } -> std::convertible_to<unsigned>;
    bus.add_cycles(cycles);
    { bus.take_nmi() } -> std::same_as<bool>;
    { bus.irq_line() } -> std::convertible_to<bool>;
    { bus.cycles_to_next_event() } -> std::convertible_to<std::uint64_t>;
    bus.set_instruction_pc(pc);
    bus.begin_instruction();
    bus.end_instruction();
};

// What peek_operand and effective_address need: side-effect-free reads only (the debugger and the
// disassembler pass their own peek views).
template <class P>
concept PeekBus = requires(P& bus, std::uint16_t address, std::uint8_t bank) {
    { bus.peek(address, bank) } -> std::same_as<std::uint8_t>;
};

}  // namespace zelvo::snes::cpu
