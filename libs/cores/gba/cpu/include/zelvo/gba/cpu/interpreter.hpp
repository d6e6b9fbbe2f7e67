// The ARM7TDMI instruction step: DMA and IRQ decisions, the three-slot pipeline, and the effect of
// every ARM and Thumb form. Timing is one event-clock cycle per step; wait states, the multiplier's
// extra cycles and the real pipeline's stall behaviour are not modelled.
//
// The parts: interpreter_executor.hpp (helpers and the Executor), interpreter_arm.hpp,
// interpreter_thumb.hpp and interpreter_tables.hpp; this header has the step and the run loop.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/cpu/interpreter_tables.hpp"

namespace zelvo::gba::cpu {

template <class B>
inline void Arm7::step(B& bus) {
    static_assert(Bus<B>, "Arm7::step needs a type that models zelvo::gba::cpu::Bus");
    cpsr_low = cpsr & 0x0FFFFFFFu;
    if (bus.dma_active()) [[unlikely]] {
        bus.add_cycles(bus.run_dma());
        return;
    }
    if ((cpsr & CPSR_I) == 0 && bus.irq_requested()) [[unlikely]] {
        enter_irq();
        bus.add_cycles(1);
        return;
    }
    const std::uint32_t pc = regs[15];
    detail::Executor<B> exec(*this, bus);
    if ((cpsr & CPSR_T) != 0) {
        std::uint32_t opcode = static_cast<std::uint32_t>(bus.read16(pc & ~1u)) & 0xFFFF;
        if (shift_pipeline(pc, opcode)) exec.thumb(pipeline[0].opcode);
    } else {
        std::uint32_t opcode = static_cast<std::uint32_t>(bus.read32(pc & ~3u));
        if (shift_pipeline(pc, opcode)) {
            std::uint32_t op = pipeline[0].opcode;
            // A failed condition (and condition 15, never) skips the instruction without a flush.
            // Nearly every instruction is unconditional (14), which needs no look at the flags.
            if ((op >> 28) == 14 || condition_passed(op >> 28, cpsr)) [[likely]]
                exec.arm(op);
        }
    }
    // Every instruction write to r15 empties the whole pipeline, so the fetch slot tells whether one
    // happened.
    if (pipeline[2].valid != 0) regs[15] += (cpsr & CPSR_T) != 0 ? 2 : 4;
    bus.add_cycles(1);
}

// A loop that stores nothing and branches back to where it started with every register as it
// was will run exactly the same passes until something outside the processor changes what it
// reads, which happens only between runs (video events, DMA, the keypad): `run` skips those
// passes. Stores, SPSR writes and User-bank loads count in `run_stores`; mode switches end the
// run; the registers and the CPSR are compared. The hooks must have kept nothing of the branch.
inline std::uint64_t Arm7::idle_passes(IdleWatch& watch, std::uint64_t done, std::uint64_t left, bool tracked) {
    constexpr std::uint64_t longest_pass = 256;
    if (tracked) {
        watch.armed = false;
        return 0;
    }
    if (watch.armed && regs[15] == watch.regs[15] && run_stores == watch.stores && done - watch.at <= longest_pass &&
        cpsr == watch.cpsr && regs == watch.regs) [[unlikely]] {
        const std::uint64_t pass = done - watch.at;
        watch.at = done;
        return left / pass * pass;
    }
    watch.armed = true;
    watch.regs = regs;
    watch.cpsr = cpsr;
    watch.stores = run_stores;
    watch.at = done;
    return 0;
}

// The steps of `run` keep the decode and fetch slots' opcodes in locals. Between flushes the
// pipeline always stands as the steps left it: the fetch slot holds the word at r15 - w and the
// decode slot the word at r15 - 2w (w = 4 in ARM state, 2 in Thumb state), so only their opcodes
// and how many of the two are filled need carrying; the slots are written back when the run ends.
template <class B, class Hooks>
inline Arm7::RunResult Arm7::run(B& bus, std::uint64_t max_steps, Hooks& hooks) {
    static_assert(Bus<B>, "Arm7::run needs a type that models zelvo::gba::cpu::Bus");
    const RunResult none{0, current_pc()};
    if (max_steps == 0 || bus.dma_active() || ((cpsr & CPSR_I) == 0 && bus.irq_requested())) return none;
    const bool thumb_state = (cpsr & CPSR_T) != 0;
    const std::uint32_t w = thumb_state ? 2 : 4;
    const std::uint32_t pc = regs[15];
    // A slot the steps since the last flush left: its address, and an opcode of the state.
    auto left_by_steps = [&](const PipelineSlot& slot, std::uint32_t address) {
        return slot.address == address && (!thumb_state || slot.opcode <= 0xFFFF);
    };
    if ((pc & (w - 1)) != 0) return none;
    unsigned fill = 0;
    if (pipeline[2].valid != 0) {
        if (!left_by_steps(pipeline[2], pc - w)) return none;
        fill = 1;
        if (pipeline[1].valid != 0) {
            if (!left_by_steps(pipeline[1], pc - 2 * w)) return none;
            fill = 2;
        }
    } else if (pipeline[1].valid != 0) {
        return none;
    }
    run_flags = 0;
    cpsr_low = cpsr & 0x0FFFFFFFu;
    RunResult result =
        thumb_state ? run_state<true>(bus, max_steps, fill, hooks) : run_state<false>(bus, max_steps, fill, hooks);
    bus.add_cycles(result.steps);
    return result;
}

template <bool Thumb, class B, class Hooks>
[[gnu::noinline]] Arm7::RunResult Arm7::run_state(B& bus, std::uint64_t max_steps, unsigned fill, Hooks& hooks) {
    constexpr std::uint32_t w = Thumb ? 2 : 4;
    // Fetches read the bus's code window through a host pointer that moves on with r15. Where it
    // runs out (the window's end, or a branch, which drops it) the window is looked up again, and
    // a pc outside every window fetches through the bus.
    const std::uint8_t* code = nullptr;
    const std::uint8_t* code_end = nullptr;
    auto fetch = [&](std::uint32_t address) -> std::uint32_t {
        if constexpr (HasCodeWindow<B>) {
            if (code == code_end) [[unlikely]] {
                const CodeWindow window = bus.code_window(address);
                if (address - window.start >= window.size)
                    return Thumb ? bus.read16(address) & 0xFFFF : bus.read32(address);
                code = window.data + (address - window.start);
                code_end = window.data + window.size;
            }
            const std::uint32_t v = detail::get_le(code, w);
            code += w;
            return v;
        } else {
            return Thumb ? bus.read16(address) & 0xFFFF : bus.read32(address);
        }
    };
    std::uint32_t decode_op = pipeline[1].opcode;
    std::uint32_t fetch_op = pipeline[2].opcode;
    std::uint64_t left = max_steps;
    IdleWatch idle;
    // The last step: r15 at its start, the instruction it moved into the execute slot, and how
    // many of the decode and fetch slots were filled when it began (3: it flushed them all).
    std::uint32_t pc;
    std::uint32_t op;
    unsigned fill_before;

    for (;;) {
        // Refill after a flush (or at the start): these steps execute nothing.
        while (fill < 2) {
            pc = regs[15];
            op = decode_op;
            decode_op = fetch_op;
            fetch_op = fetch(pc);
            fill_before = fill++;
            regs[15] = pc + w;
            if (--left == 0) goto done;
            // The debugger shows the oldest fetched slot: r15 less one word per filled slot.
            if constexpr (StopsAtPc<Hooks>) {
                if (hooks.stop_at(pc + w - fill * w)) goto done;
            }
        }
        for (;;) {
            pc = regs[15];
            op = decode_op;
            decode_op = fetch_op;
            fetch_op = fetch(pc);
            --left;
            detail::execute<Thumb>(*this, bus, op);
            if (run_flags != 0) [[unlikely]] {
                if ((run_flags & run_flushed) != 0) {
                    run_flags &= ~run_flushed;
                    const bool tracked = hooks.flushed(pc - 2 * w, op, Thumb);
                    fill = 0;
                    code = code_end = nullptr;
                    // A changed state (BX, an exception entry or return) goes on in the other loop.
                    if (left == 0 || run_flags != 0 || ((cpsr & CPSR_T) != 0) != Thumb) {
                        fill_before = 3;
                        goto done;
                    }
                    if constexpr (StopsAtPc<Hooks>) {
                        if (hooks.stop_at(regs[15])) {
                            fill_before = 3;
                            goto done;
                        }
                    }
                    left -= idle_passes(idle, max_steps - left, left, tracked);
                    if (left == 0) {
                        fill_before = 3;
                        goto done;
                    }
                    break;
                }
                // A CPSR write without a flush: r15 moves on in the state after it.
                regs[15] = pc + ((cpsr & CPSR_T) != 0 ? 2 : 4);
                fill_before = 2;
                goto done;
            }
            regs[15] = pc + w;
            if (left == 0) {
                fill_before = 2;
                goto done;
            }
            if constexpr (StopsAtPc<Hooks>) {
                if (hooks.stop_at(pc - w)) {
                    fill_before = 2;
                    goto done;
                }
            }
        }
    }

done:
    if (fill_before != 3) {
        pipeline[0] = fill_before == 2 ? PipelineSlot{1, pc - 2 * w, op} : PipelineSlot{};
        pipeline[1] = fill_before >= 1 ? PipelineSlot{1, pc - w, decode_op} : PipelineSlot{};
        pipeline[2] = PipelineSlot{1, pc, fetch_op};
    }
    // (A flushed last step began with both slots filled.)
    const std::uint32_t shown = fill_before >= 2 ? pc - 2 * w : fill_before == 1 ? pc - w : pc;
    return {max_steps - left, shown};
}

}  // namespace zelvo::gba::cpu
