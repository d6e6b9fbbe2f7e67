// The ARM forms of the interpreter: the transfer handlers and their tables by fixed bits, data
// processing and the form dispatch of one ARM word.
// A part of interpreter.hpp, which includes the parts in order; include that one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zelvo/gba/cpu/interpreter_executor.hpp"

namespace zelvo::gba::cpu::detail {

// Transfer handlers by the bits of the word they fix at compile time. On a bus with direct
// access each first tries plain memory through host pointers, with no call that would make the
// handler save registers, and only otherwise jumps to its bus path (kept out of line for that).
template <Bus B, bool Immediate, unsigned Bits>
[[gnu::noinline]] void arm_single_on_bus(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template single_transfer<false, Immediate, Bits>(op);
}
template <Bus B, bool Immediate, unsigned Bits>
void arm_single_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    if constexpr (HasDirectAccess<B>) {
        if (Executor<B>(cpu, bus).template single_transfer<true, Immediate, Bits>(op)) return;
    }
    arm_single_on_bus<B, Immediate, Bits>(cpu, bus, op);
}

template <Bus B, bool Immediate, unsigned Type, unsigned Bits>
[[gnu::noinline]] void arm_halfword_on_bus(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template halfword_transfer<false, Immediate, Type, Bits>(op);
}
template <Bus B, bool Immediate, unsigned Type, unsigned Bits>
void arm_halfword_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    if constexpr (HasDirectAccess<B>) {
        if (Executor<B>(cpu, bus).template halfword_transfer<true, Immediate, Type, Bits>(op)) return;
    }
    arm_halfword_on_bus<B, Immediate, Type, Bits>(cpu, bus, op);
}

template <Bus B, unsigned Bits>
[[gnu::noinline]] void arm_block_on_bus(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template block_transfer<false, Bits>(op);
}
template <Bus B, unsigned Bits>
void arm_block_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    // With the S bit a block may switch banks or restore the CPSR (calls): the bus path serves it.
    if constexpr (HasDirectAccess<B> && (Bits & 4) == 0) {
        if (Executor<B>(cpu, bus).template block_transfer<true, Bits>(op)) return;
    }
    arm_block_on_bus<B, Bits>(cpu, bus, op);
}

// [register offset (bit 25) * 32 + P U B W L (bits 24-20)]
template <Bus B>
inline constexpr std::array<Handler<B>, 64> ARM_SINGLE_HANDLERS = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler<B>, 64>{&arm_single_handler < B, I<32, I % 32>...};
}
(std::make_index_sequence<64>{});

// [immediate (bit 22) * 64 + type (bits 5-6) * 16 + P U W L (bits 24, 23, 21, 20)]
constexpr std::size_t arm_halfword_handler_index(std::uint32_t op) {
    return ((op >> 22) & 1) * 64 + ((op >> 5) & 3) * 16 + ((op >> 21) & 8) + ((op >> 21) & 4) + ((op >> 20) & 3);
}
template <Bus B>
inline constexpr std::array<Handler<B>, 128> ARM_HALFWORD_HANDLERS = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler<B>, 128>{&arm_halfword_handler<B, I >= 64, (I / 16) % 4, I % 16>...};
}
(std::make_index_sequence<128>{});

// [P U S W L (bits 24-20)]
template <Bus B>
inline constexpr std::array<Handler<B>, 32> ARM_BLOCK_HANDLERS = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler<B>, 32>{&arm_block_handler<B, I>...};
}
(std::make_index_sequence<32>{});

template <Bus B>
template <unsigned Opcode, unsigned Kind, bool S, unsigned Shift>
inline void Executor<B>::data_processing(std::uint32_t op) {
    ShifterResult operand = dp_operand<Kind, Shift>(op);
    unsigned rn = (op >> 16) & 15;
    std::uint32_t a = c_.regs[rn];
    if constexpr (Kind == 2) {
        if (rn == 15) a += 4;
    }
    const std::uint32_t b = operand.value;
    constexpr bool logical = Opcode <= 1 || (Opcode >= 8 && Opcode <= 9) || Opcode >= 12;
    constexpr bool test = Opcode >= 8 && Opcode <= 11;
    AluResult r{};
    if constexpr (Opcode == 0 || Opcode == 8) r = {a & b, operand.carry, false};
    if constexpr (Opcode == 1 || Opcode == 9) r = {a ^ b, operand.carry, false};
    if constexpr (Opcode == 2 || Opcode == 10) r = add_with_carry(a, ~b, 1);
    if constexpr (Opcode == 3) r = add_with_carry(b, ~a, 1);
    if constexpr (Opcode == 4 || Opcode == 11) r = add_with_carry(a, b, 0);
    if constexpr (Opcode == 5) r = add_with_carry(a, b, carry());
    if constexpr (Opcode == 6) r = add_with_carry(a, ~b, carry());
    if constexpr (Opcode == 7) r = add_with_carry(b, ~a, carry());
    if constexpr (Opcode == 12) r = {a | b, operand.carry, false};
    if constexpr (Opcode == 13) r = {b, operand.carry, false};
    if constexpr (Opcode == 14) r = {a & ~b, operand.carry, false};
    if constexpr (Opcode == 15) r = {~b, operand.carry, false};
    unsigned rd = (op >> 12) & 15;
    if constexpr (S) {
        if (rd == 15 && bank_of(c_.cpsr) >= 0) [[unlikely]] {
            c_.restore_cpsr();
        } else if constexpr (logical) {
            set_nzc(r.value, r.carry);
        } else {
            set_nzcv(r);
        }
    }
    if constexpr (!test) set_reg(rd, r.value);
}

template <Bus B>
template <ArmForm Form>
inline void Executor<B>::arm_form(std::uint32_t op) {
    using F = ArmForm;
#define ZELVO_ARM_DP(prefix, opcode)                \
    case F::prefix##imm: dp<opcode, 0>(op); return; \
    case F::prefix##rsi: dp<opcode, 1>(op); return; \
    case F::prefix##rsr: dp<opcode, 2>(op); return;
    switch (Form) {
        ZELVO_ARM_DP(and_, 0)
        ZELVO_ARM_DP(eor_, 1)
        ZELVO_ARM_DP(sub_, 2)
        ZELVO_ARM_DP(rsb_, 3)
        ZELVO_ARM_DP(add_, 4)
        ZELVO_ARM_DP(adc_, 5)
        ZELVO_ARM_DP(sbc_, 6)
        ZELVO_ARM_DP(rsc_, 7)
        ZELVO_ARM_DP(tst_, 8)
        ZELVO_ARM_DP(teq_, 9)
        ZELVO_ARM_DP(cmp_, 10)
        ZELVO_ARM_DP(cmn_, 11)
        ZELVO_ARM_DP(orr_, 12)
        ZELVO_ARM_DP(mov_, 13)
        ZELVO_ARM_DP(bic_, 14)
        ZELVO_ARM_DP(mvn_, 15)
        case F::b: branch(op); return;
        case F::bx: branch_exchange(c_.regs[op & 15]); return;
        case F::ldm:
        case F::stm: ARM_BLOCK_HANDLERS<B>[(op >> 20) & 31](c_, bus_, op); return;
        case F::ldr_imm:
        case F::str_imm: ARM_SINGLE_HANDLERS<B>[(op >> 20) & 31](c_, bus_, op); return;
        case F::ldr_reg:
        case F::str_reg: ARM_SINGLE_HANDLERS<B>[32 + ((op >> 20) & 31)](c_, bus_, op); return;
        case F::ldrh_imm:
        case F::ldrh_reg:
        case F::ldrsb_imm:
        case F::ldrsb_reg:
        case F::ldrsh_imm:
        case F::ldrsh_reg:
        case F::strh_imm:
        case F::strh_reg: ARM_HALFWORD_HANDLERS<B>[arm_halfword_handler_index(op)](c_, bus_, op); return;
        case F::mrs: move_from_status(op); return;
        case F::msr_imm: move_to_status<true>(op); return;
        case F::msr_reg: move_to_status<false>(op); return;
        case F::mul: multiply(op); return;
        case F::umull:
        case F::umlal:
        case F::smull:
        case F::smlal: multiply_long(op); return;
        case F::swp: swap(op); return;
        case F::swi: c_.enter_exception(VECTOR_SWI, Mode::supervisor, c_.regs[15] - 4); return;
        case F::undefined: c_.undefined_instruction(op); return;
    }
#undef ZELVO_ARM_DP
}
}  // namespace zelvo::gba::cpu::detail
