// The ARM7TDMI register file as the GBA drives it: current registers, CPSR, the five banked modes
// with their SPSRs, and the three-slot pipeline (execute, decode, fetch). The instruction step is
// in interpreter.hpp; this header has the state and the mode machinery around it.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zelvo/gba/cpu/decoder.hpp"
#include "zelvo/gba/cpu/operand.hpp"

namespace zelvo::gba::cpu {

struct PipelineSlot {
    std::uint32_t valid;  // 0 or 1
    std::uint32_t address;
    std::uint32_t opcode;  // a Thumb opcode sits in the low 16 bits
};

inline constexpr std::uint32_t CPSR_N = 1u << 31;
inline constexpr std::uint32_t CPSR_Z = 1u << 30;
inline constexpr std::uint32_t CPSR_C = 1u << 29;
inline constexpr std::uint32_t CPSR_V = 1u << 28;
inline constexpr std::uint32_t CPSR_I = 1u << 7;
inline constexpr std::uint32_t CPSR_F = 1u << 6;
inline constexpr std::uint32_t CPSR_T = 1u << 5;
inline constexpr std::uint32_t CPSR_MODE = 0x1F;

enum class Mode : std::uint32_t {
    user = 0x10,
    fiq = 0x11,
    irq = 0x12,
    supervisor = 0x13,
    abort = 0x17,
    undefined = 0x1B,
    system = 0x1F,
};

inline constexpr std::uint32_t VECTOR_UNDEFINED = 0x04;
inline constexpr std::uint32_t VECTOR_SWI = 0x08;
inline constexpr std::uint32_t VECTOR_IRQ = 0x18;

// The seven modes an ARMv4T core has. The other 25 values of the mode field are no mode of this
// processor (the 26-bit modes 0x00-0x03 exist only on cores without Thumb).
constexpr bool is_mode(std::uint32_t mode) {
    switch (mode & CPSR_MODE) {
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x17:
        case 0x1B:
        case 0x1F: return true;
        default: return false;
    }
}

// Bank index (0 FIQ, 1 IRQ, 2 Supervisor, 3 Abort, 4 Undefined) of a mode value, or -1 for User,
// System and every value that is none of the seven modes (those bank as User).
constexpr int bank_of(std::uint32_t mode) {
    switch (mode & CPSR_MODE) {
        case 0x11: return 0;
        case 0x12: return 1;
        case 0x13: return 2;
        case 0x17: return 3;
        case 0x1B: return 4;
        default: return -1;
    }
}

// First register a bank replaces: r8 for FIQ, r13 for the others.
constexpr unsigned first_banked_register(int bank) { return bank == 0 ? 8u : 13u; }

// Privileged modes may write the CPSR control byte.
constexpr bool is_privileged(std::uint32_t mode) { return bank_of(mode) >= 0 || (mode & CPSR_MODE) == 0x1F; }

// Condition test of an ARM condition field (or a Thumb conditional branch) against NZCV.
inline constexpr std::array<std::uint16_t, 16> CONDITION_TABLE = [] {
    std::array<std::uint16_t, 16> t{};
    for (unsigned cond = 0; cond < 16; ++cond) {
        for (unsigned flags = 0; flags < 16; ++flags) {
            bool n = (flags & 8) != 0, z = (flags & 4) != 0, c = (flags & 2) != 0, v = (flags & 1) != 0;
            bool pass = false;
            switch (cond) {
                case 0: pass = z; break;
                case 1: pass = !z; break;
                case 2: pass = c; break;
                case 3: pass = !c; break;
                case 4: pass = n; break;
                case 5: pass = !n; break;
                case 6: pass = v; break;
                case 7: pass = !v; break;
                case 8: pass = c && !z; break;
                case 9: pass = !c || z; break;
                case 10: pass = n == v; break;
                case 11: pass = n != v; break;
                case 12: pass = !z && n == v; break;
                case 13: pass = z || n != v; break;
                case 14: pass = true; break;
                default: pass = false; break;
            }
            if (pass) t[cond] = static_cast<std::uint16_t>(t[cond] | (1u << flags));
        }
    }
    return t;
}();

constexpr bool condition_passed(std::uint32_t cond, std::uint32_t cpsr) {
    return ((CONDITION_TABLE[cond & 15] >> (cpsr >> 28)) & 1) != 0;
}

// Run hooks that can end a run before a step, by the pc it would show (a debugger's execute
// breakpoints). Hooks without it cost the run loop nothing.
template <class Hooks>
concept StopsAtPc = requires(Hooks& hooks, std::uint32_t pc) {
    { hooks.stop_at(pc) } -> std::convertible_to<bool>;
};

class Arm7 {
public:
    // Members in savestate order.
    std::array<PipelineSlot, 3> pipeline{};  // [0] execute, [1] decode, [2] fetch
    std::array<std::uint32_t, 16> regs{};    // r15 is the address of the next fetch
    std::uint32_t cpsr = 0;
    std::array<std::uint32_t, 5> spsr{};
    std::array<std::array<std::uint32_t, 16>, 5> banked{};  // entries 8-14 used
    std::array<std::uint32_t, 16> user_banked{};            // entries 8-14 used

    // Not machine state: what happened during a step of `run` that the run must look at. Flushes
    // and CPSR writes set their bits here; so does a bus that sees a write which may change the DMA
    // latches or the interrupt line (see `run`).
    static constexpr std::uint32_t run_flushed = 1u << 0;
    static constexpr std::uint32_t run_yield = 1u << 1;
    std::uint32_t run_flags = 0;
    // Counts the processor's data stores, so `run` can tell a loop that only reads.
    std::uint32_t run_stores = 0;
    // CPSR bits 0-27 as the executing instruction found them. An instruction that sets all four
    // flags writes cpsr_low | NZCV without reading the CPSR back, which would make it wait for the
    // previous flag-setting instruction's store. Kept by `step` and `run` on entry and by every
    // change of those bits inside an instruction (CPSR writes, exception entry, BX).
    std::uint32_t cpsr_low = 0;

    // Registers, CPSR, banks and pipeline as the GBA leaves them at power-on without running the
    // BIOS boot code: System mode, entry at the start of the GamePak.
    void power_on();

    // One processor step over a bus (interpreter.hpp).
    template <class B>
    void step(B& bus);

    // What `run` did: the steps it ran (each one event-clock cycle, added to the bus's clock) and
    // the pc the debugger would have shown at the start of the last of them.
    struct RunResult {
        std::uint64_t steps;
        std::uint32_t current_pc;
    };

    // Up to `max_steps` steps exactly as `step` runs them, in one loop that keeps the pipeline in
    // registers (interpreter.hpp). It runs none (steps 0) when the next step would run DMA or take
    // an interrupt, or when the pipeline is not what the steps since the last flush left (only a
    // hand-made state or an exception return that changes state without a flush leaves it so):
    // the caller then takes that step with `step`. It ends early after a step that writes the CPSR,
    // changes state, or (reported by the bus through `run_flags`) writes a register that may start
    // DMA or raise the interrupt line, so the caller looks again. After each executed instruction
    // that emptied the pipeline it calls `hooks.flushed(address, opcode, thumb)` with the
    // instruction's address, opcode and the state it ran in; the hooks answer whether they kept
    // anything of it. Passes of a loop that only reads, and whose branches the hooks keep nothing
    // of, are skipped once the loop is seen to come back to the same state (see `idle_passes`):
    // the steps still count, and the machine ends exactly where single steps would leave it.
    // Hooks that also have `stop_at(pc)` (see `StopsAtPc`) are asked after every step that the run
    // would go on from, with the pc the debugger shows before the next step; true ends the run
    // there, exactly as if its steps had run out. A pass skipped as idle repeats one whose pcs
    // were all asked, so none is passed over.
    template <class B, class Hooks>
    RunResult run(B& bus, std::uint64_t max_steps, Hooks& hooks);

    // The calls `run` makes when no one tracks flushes.
    struct NoRunHooks {
        bool flushed(std::uint32_t, std::uint32_t, bool) { return false; }
    };

    // Exchange r8/r13-r14 between the current registers and the banks when leaving mode `from` for
    // mode `to`.
    void switch_banks(std::uint32_t from, std::uint32_t to);

    // CPSR := SPSR of the current bank, with the bank exchange. No effect in a mode without an SPSR.
    void restore_cpsr();

    // Writes the whole CPSR as MSR and exception entry do: bank exchange from the old mode first.
    // Mode bits that name no mode of the processor leave it in the mode it is in.
    void write_cpsr(std::uint32_t value);

    void flush() {
        pipeline = {};
        run_flags |= run_flushed;
    }

    // execute := decode, decode := fetch, fetch := the new word; true when the execute slot is
    // valid. Each slot's address and opcode move as one 64-bit unit, stored as they were loaded, so
    // the next step's loads are forwarded from these stores instead of stalling on a wide load
    // over narrower stores (which a plain struct copy compiles to).
    bool shift_pipeline(std::uint32_t address, std::uint32_t opcode) {
        static_assert(offsetof(PipelineSlot, opcode) == offsetof(PipelineSlot, address) + 4);
        std::uint32_t valid = pipeline[1].valid;
        std::uint64_t decode_pair, fetch_pair;
        std::memcpy(&decode_pair, &pipeline[1].address, 8);
        std::memcpy(&fetch_pair, &pipeline[2].address, 8);
        pipeline[0].valid = valid;
        std::memcpy(&pipeline[0].address, &decode_pair, 8);
        pipeline[1].valid = pipeline[2].valid;
        std::memcpy(&pipeline[1].address, &fetch_pair, 8);
        pipeline[2].valid = 1;
        std::uint64_t new_pair = address | (std::uint64_t{opcode} << 32);
        std::memcpy(&pipeline[2].address, &new_pair, 8);
        return valid != 0;
    }

    // Every instruction write to r15: flush, then store the target aligned for the current state.
    void branch_to(std::uint32_t target) {
        flush();
        regs[15] = target & ((cpsr & CPSR_T) != 0 ? ~1u : ~3u);
    }

    void enter_exception(std::uint32_t vector, Mode mode, std::uint32_t return_address);

    // The IRQ entry as a step takes it between instructions.
    void enter_irq();

    // Logs the undefined-instruction record, then enters the exception.
    void undefined_instruction(std::uint32_t opcode);

    // Address of the instruction the next executing step will run, as the debugger shows it.
    std::uint32_t current_pc() const {
        if (pipeline[1].valid != 0) return pipeline[1].address;
        if (pipeline[2].valid != 0) return pipeline[2].address;
        return regs[15];
    }

    bool thumb() const { return (cpsr & CPSR_T) != 0; }
    std::uint32_t mode() const { return cpsr & CPSR_MODE; }

    // SPSR of the current mode, or nullptr in User, System and invalid modes.
    std::uint32_t* current_spsr() {
        int bank = bank_of(cpsr);
        return bank >= 0 ? &spsr[static_cast<unsigned>(bank)] : nullptr;
    }

    // Second operand and shifter carry of a data-processing, transfer or MSR word, as the
    // instruction would see it now (r15 as its pipeline makes it). A form without such an operand
    // is an internal invariant.
    ShifterResult shifter_operand(std::uint32_t opcode) const;

    static constexpr ArmForm decode_arm(std::uint32_t word) { return cpu::decode_arm(word); }
    static constexpr ThumbForm decode_thumb(std::uint16_t halfword) { return cpu::decode_thumb(halfword); }

    // The C flag the multiplier leaves after MUL (32-bit Booth model).
    static bool mul_carry(std::uint32_t a, std::uint32_t b);
    // The C flag of the long multiplies and of MLA with a short multiplier (carry-save model).
    static bool long_mul_carry(std::uint32_t a, std::uint32_t b, std::uint64_t accumulator, bool is_signed);

private:
    struct IdleWatch {
        bool armed = false;
        std::uint32_t cpsr = 0;
        std::uint32_t stores = 0;
        std::uint64_t at = 0;  // the run's steps at the branch
        std::array<std::uint32_t, 16> regs{};
    };

    template <bool Thumb, class B, class Hooks>
    RunResult run_state(B& bus, std::uint64_t max_steps, unsigned fill, Hooks& hooks);
    // The steps of whole passes `run` may skip after a taken branch; 0 when none.
    std::uint64_t idle_passes(IdleWatch& watch, std::uint64_t done, std::uint64_t left, bool tracked);
};

}  // namespace zelvo::gba::cpu
