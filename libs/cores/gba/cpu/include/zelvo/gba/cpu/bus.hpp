// The memory and system interface the ARM7TDMI runs on: data and fetch accesses, the access hook,
// and the three things a processor step asks of the rest of the machine (DMA, IRQ line, clock).
#pragma once

#include <concepts>
#include <cstdint>

namespace zelvo::gba::cpu {

// Width codes of the access hook (0 byte, 1 halfword, 2 word) and its kinds.
enum class AccessWidth : std::uint8_t { byte = 0, halfword = 1, word = 2 };
enum class AccessKind : std::uint8_t { read = 1, write = 2 };

// `Arm7::step` is a template over the bus type, so each access is an ordinary (inlinable) member
// call: the processor makes one to three bus calls per instruction at ~280k instructions per frame,
// and a virtual call per access would cost more than the rest of the step. The system bus and the
// test buses each satisfy this concept; nothing else about them is assumed.
//
// Contract:
// - read8/read16/read32(address) return the value in the low bits; write8/16/32(address, value)
//   take it in the low bits (higher bits of `value` are to be ignored). The processor aligns
//   addresses before calling (word accesses at a multiple of 4, halfword at a multiple of 2); the bus
//   never aligns. Instruction fetches use read32 (ARM) and read16 (Thumb) and have all the side
//   effects of a data read; they are not reported to the hook.
// - record_access(address, value, width, kind) is called by the processor after every data access
//   (loads, stores, swaps, each register of a block transfer), with the aligned address and the
//   unrotated value as it crossed the bus. The bus decides whether tracking is on; it must cost one
//   predictable branch when it is off.
// - dma_active() tells whether any DMA channel latch is active; run_dma() then runs every active
//   channel to its end and returns the cycles it cost (2 per unit moved). The processor adds that
//   cost with add_cycles and executes nothing in that step.
// - irq_requested() is the interrupt line as the processor samples it between instructions:
//   IME bit 0 set and (IE & IF & 0x3FFF) non-zero. The CPSR I bit is the processor's own business.
// - add_cycles(n) advances the event clock; a processor step calls it exactly once (1, or the DMA
//   cost), and `Arm7::run` once at its end with the number of steps it ran.
// - A bus that `Arm7::run` runs on promises one thing more: a write that may activate a DMA latch
//   or change the interrupt line (IE, IF, IME, the DMA control registers) sets `Arm7::run_yield`
//   in the processor's `run_flags` during that write, so the run ends after that step and its
//   caller looks at the line again. A bus without such registers has nothing to report.
template <class B>
concept Bus = requires(B& bus, std::uint32_t address, std::uint32_t value, AccessWidth width, AccessKind kind,
                       std::uint64_t cycles) {
    { bus.read8(address) } -> std::convertible_to<std::uint32_t>;
    { bus.read16(address) } -> std::convertible_to<std::uint32_t>;
    { bus.read32(address) } -> std::convertible_to<std::uint32_t>;
    bus.write8(address, value);
    bus.write16(address, value);
    bus.write32(address, value);
    bus.record_access(address, value, width, kind);
    { bus.dma_active() } -> std::convertible_to<bool>;
    { bus.run_dma() } -> std::convertible_to<std::uint64_t>;
    { bus.irq_requested() } -> std::convertible_to<bool>;
    bus.add_cycles(cycles);
};

// Plain memory that instruction fetches may read straight from the host: the `size` bytes at
// `data` appear at the addresses from `start` on, and reading them has no side effect. `start` and
// `size` are multiples of 4; an empty window (size 0) sends every fetch to the bus.
struct CodeWindow {
    const std::uint8_t* data = nullptr;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// A bus may offer `code_window(address)`: the window holding `address`, which `Arm7::run` then
// fetches from without a bus call until the pc leaves it.
template <class B>
concept HasCodeWindow = requires(const B& bus, std::uint32_t address) {
    { bus.code_window(address) } -> std::same_as<CodeWindow>;
};

// A bus may also offer host pointers for data accesses that need nothing but the bytes (plain
// memory, no access hook while tracking is off, no side effect): `direct_read(address, size)` and
// `direct_write(address, size)` give the host address of the `size` bytes at `address` (aligned
// to the access, at most 4 or a block transfer's whole run of words), or null where the access
// must go through read/write and record_access. A processor step then reads and writes those bytes
// itself.
template <class B>
concept HasDirectAccess = requires(B& bus, std::uint32_t address, std::uint32_t size) {
    { bus.direct_read(address, size) } -> std::same_as<const std::uint8_t*>;
    { bus.direct_write(address, size) } -> std::same_as<std::uint8_t*>;
};

}  // namespace zelvo::gba::cpu
