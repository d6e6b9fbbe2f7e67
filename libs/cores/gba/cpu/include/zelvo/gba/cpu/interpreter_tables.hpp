// The interpreter's dispatch tables: one handler per ARM form table index and per Thumb
// halfword prefix, and the execute step that indexes them.
// A part of interpreter.hpp, which includes the parts in order; include that one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zelvo/gba/cpu/interpreter_arm.hpp"
#include "zelvo/gba/cpu/interpreter_thumb.hpp"

namespace zelvo::gba::cpu::detail {

template <Bus B, ArmForm Form>
void arm_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template arm_form<Form>(op);
}

template <Bus B, unsigned Opcode, unsigned Kind, bool S, unsigned Shift>
void arm_dp_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template data_processing<Opcode, Kind, S, Shift>(op);
}

template <Bus B, ThumbForm Form>
[[gnu::noinline]] void thumb_on_bus(Arm7& cpu, B& bus, std::uint32_t op) {
    Executor<B>(cpu, bus).template thumb_form<Form>(op);
}

template <Bus B, ThumbForm Form>
void thumb_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    if constexpr (is_thumb_transfer(Form) && HasDirectAccess<B>) {
        if (Executor<B>(cpu, bus).template thumb_transfer<true, Form>(op)) return;
        thumb_on_bus<B, Form>(cpu, bus, op);
    } else {
        Executor<B>(cpu, bus).template thumb_form<Form>(op);
    }
}

template <Bus B>
inline constexpr std::array<Handler<B>, ARM_FORM_COUNT> ARM_FORM_HANDLERS = [
]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler<B>, ARM_FORM_COUNT>{&arm_handler<B, static_cast<ArmForm>(I)>...};
}
(std::make_index_sequence<ARM_FORM_COUNT>{});

// [opcode * 18 + operand * 2 + S], operand 0 the rotated immediate, 1-4 a register shifted by an
// immediate (LSL, LSR, ASR, ROR), 5-8 a register shifted by a register: the shift type is part of
// the table index, so each handler's shifter is straight code.
inline constexpr std::size_t arm_dp_operand_forms = 9;

template <Bus B>
inline constexpr std::array<Handler<B>, 16 * arm_dp_operand_forms * 2> ARM_DP_HANDLERS = [
]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler<B>, 16 * arm_dp_operand_forms * 2>{
        &arm_dp_handler < B, I / 18, ((I / 2) % 9 + 3) / 4, (I % 2) != 0,
        (I / 2) % 9 == 0 ? 0u : static_cast<unsigned>(((I / 2) % 9 - 1) % 4) > ...};
}
(std::make_index_sequence<16 * arm_dp_operand_forms * 2>{});

template <Bus B>
void arm_resolve_handler(Arm7& cpu, B& bus, std::uint32_t op) {
    ARM_FORM_HANDLERS<B>[static_cast<std::size_t>(decode_arm(op))](cpu, bus, op);
}

// One handler per ARM_FORM_TABLE index, with data processing split further by its S bit.
template <Bus B>
inline constexpr std::array<Handler<B>, 4096> ARM_HANDLERS = [] {
    std::array<Handler<B>, 4096> t{};
    for (std::size_t i = 0; i < 4096; ++i) {
        std::uint8_t f = ARM_FORM_TABLE[i];
        if (f == ARM_FORM_NEEDS_DECODE) {
            t[i] = &arm_resolve_handler<B>;
            continue;
        }
        ArmOperandKind kind = ARM_OPERAND_KIND_OF_FORM[f];
        std::size_t k = kind == ArmOperandKind::rotated_immediate               ? 0
                        : kind == ArmOperandKind::register_shifted_by_immediate ? 1
                        : kind == ArmOperandKind::register_shifted_by_register  ? 2
                                                                                : 3;
        // The index holds bits 27-20 and 7-4 of the word, so it also fixes every bit a transfer
        // handler is specialised on.
        const auto word = static_cast<std::uint32_t>(((i & 0xFF0) << 16) | ((i & 0xF) << 4));
        const auto form = static_cast<ArmForm>(f);
        if (k < 3) {
            std::size_t opcode = (i >> 5) & 15, s = (i >> 4) & 1, shift = (i >> 1) & 3;
            std::size_t operand = k == 0 ? 0 : (k - 1) * 4 + 1 + shift;
            t[i] = ARM_DP_HANDLERS<B>[opcode * 18 + operand * 2 + s];
        } else if (form == ArmForm::ldr_imm || form == ArmForm::str_imm) {
            t[i] = ARM_SINGLE_HANDLERS<B>[(word >> 20) & 31];
        } else if (form == ArmForm::ldr_reg || form == ArmForm::str_reg) {
            t[i] = ARM_SINGLE_HANDLERS<B>[32 + ((word >> 20) & 31)];
        } else if (form == ArmForm::ldm || form == ArmForm::stm) {
            t[i] = ARM_BLOCK_HANDLERS<B>[(word >> 20) & 31];
        } else if (form == ArmForm::ldrh_imm || form == ArmForm::ldrh_reg || form == ArmForm::ldrsb_imm ||
                   form == ArmForm::ldrsb_reg || form == ArmForm::ldrsh_imm || form == ArmForm::ldrsh_reg ||
                   form == ArmForm::strh_imm || form == ArmForm::strh_reg) {
            t[i] = ARM_HALFWORD_HANDLERS<B>[arm_halfword_handler_index(word)];
        } else {
            t[i] = ARM_FORM_HANDLERS<B>[f];
        }
    }
    return t;
}();

template <Bus B>
inline constexpr std::array<Handler<B>, 1024> THUMB_HANDLERS = [] {
    constexpr auto by_form = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Handler<B>, THUMB_FORM_COUNT>{&thumb_handler<B, static_cast<ThumbForm>(I)>...};
    }
    (std::make_index_sequence<THUMB_FORM_COUNT>{});
    std::array<Handler<B>, 1024> t{};
    for (std::size_t i = 0; i < 1024; ++i) t[i] = by_form[static_cast<std::size_t>(THUMB_FORM_TABLE[i])];
    return t;
}();

template <Bus B>
inline void Executor<B>::arm(std::uint32_t op) {
    ARM_HANDLERS<B>[arm_table_index(op)](c_, bus_, op);
}

template <Bus B>
inline void Executor<B>::thumb(std::uint32_t op) {
    // Only the low halfword is a Thumb instruction; an ARM word still in the pipeline after an
    // exception return that switched state without a flush must not index past the table.
    THUMB_HANDLERS<B>[(op >> 6) & 0x3FF](c_, bus_, op & 0xFFFF);
}

// The instruction `run` executes from the execute slot, in state `Thumb`.
template <bool Thumb, Bus B>
[[gnu::always_inline]] inline void execute(Arm7& cpu, B& bus, std::uint32_t op) {
    if constexpr (Thumb) {
        THUMB_HANDLERS<B>[op >> 6](cpu, bus, op);
    } else {
        if ((op >> 28) == 14 || condition_passed(op >> 28, cpu.cpsr)) [[likely]]
            ARM_HANDLERS<B>[arm_table_index(op)](cpu, bus, op);
    }
}
#undef ZELVO_ARM7_INLINE

}  // namespace zelvo::gba::cpu::detail
