// The Thumb forms of the interpreter: block transfers, the forms that reach memory and the form
// dispatch of one Thumb halfword.
// A part of interpreter.hpp, which includes the parts in order; include that one.
#pragma once

#include <bit>
#include <cstdint>

#include "zelvo/gba/cpu/interpreter_executor.hpp"

namespace zelvo::gba::cpu::detail {

// Stores the listed registers in ascending order at ascending addresses and leaves the base just
// past the block. When open refuses, it returns false with no register changed, which lets push
// take back its own SP change and report the same false.
template <Bus B>
template <bool Direct>
inline bool Executor<B>::thumb_block_store(unsigned rb, std::uint32_t list, bool listed_base_rule) {
    // Empty lists store r15 alone and move the base by 16 words, as on ARM.
    std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
    // The size is worked out before the list is replaced, since the popcount of 0x8000 would move
    // the base by 4 bytes instead of 0x40.
    if (list == 0) list = 0x8000;
    std::uint32_t base = c_.regs[rb];
    BlockAccess<Direct, false> access{*this};
    if (!access.open(base & ~3u, static_cast<std::uint32_t>(std::popcount(list)))) return false;
    std::uint32_t new_base = base + size;
    unsigned lowest = static_cast<unsigned>(std::countr_zero(list));
    std::uint32_t address = base;
    // Clearing the lowest set bit each time walks the registers upward: list 0x4001 gives r0, then
    // r14.
    for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
        auto r = static_cast<unsigned>(std::countr_zero(rest));
        // With listed_base_rule, a base that is not the lowest listed register is stored as the
        // already advanced value. For base r1 at 0x1000 and list {r0, r1}, the word at 0x1004 is
        // 0x1008; for {r1, r2}, r1 is the lowest and 0x1000 is stored.
        std::uint32_t value;
        if (r == 15)
            value = c_.regs[15] + 2;
        else if (listed_base_rule && r == rb && r != lowest)
            value = new_base;
        else
            value = c_.regs[r];
        // Alignment applies to the access alone: the written-back base keeps its low two bits, so
        // 0x1002 with one register ends as 0x1006.
        access.write(address & ~3u, value);
        address += 4;
    }
    // This waits until the loop is done, because a base that is the lowest in the list must be
    // stored with its old value.
    c_.regs[rb] = new_base;
    return true;
}

// Loads the listed registers from ascending addresses, lowest register first. A refused open
// returns false before the base is written, so the instruction has then changed no register.
template <Bus B>
template <bool Direct>
inline bool Executor<B>::thumb_block_load(unsigned rb, std::uint32_t list) {
    std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
    if (list == 0) list = 0x8000;
    std::uint32_t address = c_.regs[rb];
    BlockAccess<Direct, true> access{*this};
    if (!access.open(address & ~3u, static_cast<std::uint32_t>(std::popcount(list)))) return false;
    // The base is written back before the loads, so a listed base ends with its loaded value.
    c_.regs[rb] = address + size;
    // The word for r15 is held back here and goes through branch_to after the loop, not straight
    // into regs like the other registers.
    std::uint32_t pc_value = 0;
    for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
        auto r = static_cast<unsigned>(std::countr_zero(rest));
        std::uint32_t value = access.read(address & ~3u);
        address += 4;
        if (r == 15)
            pc_value = value;
        else
            c_.regs[r] = value;
    }
    // A loaded pc stays in Thumb state.
    if ((list & 0x8000) != 0) c_.branch_to(pc_value);
    return true;
}

// The Thumb forms that reach memory. With `Direct` they return false before any effect where
// their memory is not plain.
constexpr bool is_thumb_transfer(ThumbForm form) {
    using F = ThumbForm;
    // These are the same forms that thumb_transfer has cases for and that thumb_form sends to it.
    // Keep the three lists in step: a form listed here without a case there would reach its
    // default, which reports success and does nothing.
    switch (form) {
        case F::ldr_pc:
        case F::str_reg:
        case F::strh_reg:
        case F::strb_reg:
        case F::ldrsb_reg:
        case F::ldr_reg:
        case F::ldrh_reg:
        case F::ldrb_reg:
        case F::ldrsh_reg:
        case F::str_imm:
        case F::ldr_imm:
        case F::strb_imm:
        case F::ldrb_imm:
        case F::strh_imm:
        case F::ldrh_imm:
        case F::str_sp:
        case F::ldr_sp:
        case F::push:
        case F::pop:
        case F::stmia:
        case F::ldmia: return true;
        default: return false;
    }
}

// Form is a template argument, so the switch is settled at compile time and each instance does one
// transfer. The fields below are cut out for every form but have meaning just for the forms that
// use them; reg_address and imm5, for example, read overlapping bits.
template <Bus B>
template <bool Direct, ThumbForm Form>
inline bool Executor<B>::thumb_transfer(std::uint32_t op) {
    using F = ThumbForm;
    auto& regs = c_.regs;
    const unsigned rd = op & 7;
    const unsigned rs = (op >> 3) & 7;
    const unsigned r8 = (op >> 8) & 7;
    const std::uint32_t imm8 = op & 0xFF;
    const std::uint32_t reg_address = regs[rs] + regs[(op >> 6) & 7];
    const std::uint32_t imm5 = (op >> 6) & 31;
    switch (Form) {
        // The pc reads as the instruction address plus 4 and is rounded down to a word, as the
        // instruction may sit on a halfword boundary. At 0x08000002 with imm8 = 1 that is
        // 0x08000006, then 0x08000004, then 0x08000008.
        case F::ldr_pc: return load_into<Direct, Load::word>((regs[15] & ~3u) + imm8 * 4, regs[r8]);
        case F::str_reg: return store<Direct, 4>(reg_address, regs[rd]);
        case F::strh_reg: return store<Direct, 2>(reg_address, regs[rd] & 0xFFFF);
        case F::strb_reg: return store<Direct, 1>(reg_address, regs[rd] & 0xFF);
        case F::ldrsb_reg: return load_into<Direct, Load::signed_byte>(reg_address, regs[rd]);
        case F::ldr_reg: return load_into<Direct, Load::word>(reg_address, regs[rd]);
        case F::ldrh_reg: return load_into<Direct, Load::halfword>(reg_address, regs[rd]);
        case F::ldrb_reg: return load_into<Direct, Load::byte>(reg_address, regs[rd]);
        case F::ldrsh_reg: return load_into<Direct, Load::signed_halfword>(reg_address, regs[rd]);
        // The 5-bit offset counts units of the access size, so it reaches 124 bytes for words, 62
        // for halfwords and 31 for bytes.
        case F::str_imm: return store<Direct, 4>(regs[rs] + imm5 * 4, regs[rd]);
        case F::ldr_imm: return load_into<Direct, Load::word>(regs[rs] + imm5 * 4, regs[rd]);
        case F::strb_imm: return store<Direct, 1>(regs[rs] + imm5, regs[rd] & 0xFF);
        case F::ldrb_imm: return load_into<Direct, Load::byte>(regs[rs] + imm5, regs[rd]);
        case F::strh_imm: return store<Direct, 2>(regs[rs] + imm5 * 2, regs[rd] & 0xFFFF);
        case F::ldrh_imm: return load_into<Direct, Load::halfword>(regs[rs] + imm5 * 2, regs[rd]);
        case F::str_sp: return store<Direct, 4>(regs[13] + imm8 * 4, regs[r8]);
        case F::ldr_sp: return load_into<Direct, Load::word>(regs[13] + imm8 * 4, regs[r8]);
        case F::push: {
            // Stores upward from SP - size; the store leaves SP at the start, where push leaves it.
            std::uint32_t list = imm8 | ((op & 0x100) != 0 ? 0x4000u : 0u);
            // This must match the size thumb_block_store computes for the same list, or the block
            // would not end at the old SP.
            std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
            std::uint32_t old_sp = regs[13];
            std::uint32_t start = old_sp - size;
            regs[13] = start;
            if (!thumb_block_store<Direct>(13, list, false)) {
                regs[13] = old_sp;
                return false;
            }
            // The store has moved SP back up to old_sp, so it is set to the start again. For push
            // {r0, lr} with SP 0x03007F00, r0 goes to 0x03007EF8, lr to 0x03007EFC, and SP ends at
            // 0x03007EF8.
            regs[13] = start;
            return true;
        }
        case F::pop: return thumb_block_load<Direct>(13, imm8 | ((op & 0x100) != 0 ? 0x8000u : 0u));
        case F::stmia: return thumb_block_store<Direct>(r8, imm8, true);
        case F::ldmia: return thumb_block_load<Direct>(r8, imm8);
        default: return true;
    }
}

// Runs one Thumb instruction whose form is already known at compile time, so an instance keeps a
// single case of the switch. In it regs[15] reads as the instruction address plus 4.
template <Bus B>
template <ThumbForm Form>
inline void Executor<B>::thumb_form(std::uint32_t op) {
    using F = ThumbForm;
    auto& regs = c_.regs;
    const unsigned rd = op & 7;
    const unsigned rs = (op >> 3) & 7;
    const unsigned r8 = (op >> 8) & 7;
    const std::uint32_t imm8 = op & 0xFF;
    switch (Form) {
        case F::lsl_imm: thumb_shift_immediate<ShiftType::lsl>(op); return;
        case F::lsr_imm: thumb_shift_immediate<ShiftType::lsr>(op); return;
        case F::asr_imm: thumb_shift_immediate<ShiftType::asr>(op); return;
        case F::add_reg: {
            AluResult r = add_with_carry(regs[rs], regs[(op >> 6) & 7], 0);
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::sub_reg: {
            // Subtraction is done as a + ~b + 1, which makes the carry out mean "no borrow". 5 - 3
            // is 5 + 0xFFFFFFFC + 1, giving 2 with a carry; 3 - 5 gives 0xFFFFFFFE without one.
            AluResult r = add_with_carry(regs[rs], ~regs[(op >> 6) & 7], 1);
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::add_imm3: {
            AluResult r = add_with_carry(regs[rs], (op >> 6) & 7, 0);
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::sub_imm3: {
            AluResult r = add_with_carry(regs[rs], ~((op >> 6) & 7), 1);
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::mov_imm8:
            regs[r8] = imm8;
            set_nz(imm8);
            return;
        case F::cmp_imm8: set_nzcv(add_with_carry(regs[r8], ~imm8, 1)); return;
        case F::add_imm8: {
            AluResult r = add_with_carry(regs[r8], imm8, 0);
            regs[r8] = r.value;
            set_nzcv(r);
            return;
        }
        case F::sub_imm8: {
            AluResult r = add_with_carry(regs[r8], ~imm8, 1);
            regs[r8] = r.value;
            set_nzcv(r);
            return;
        }
        case F::and_:
            regs[rd] &= regs[rs];
            set_nz(regs[rd]);
            return;
        case F::eor:
            regs[rd] ^= regs[rs];
            set_nz(regs[rd]);
            return;
        case F::orr:
            regs[rd] |= regs[rs];
            set_nz(regs[rd]);
            return;
        case F::bic:
            regs[rd] &= ~regs[rs];
            set_nz(regs[rd]);
            return;
        case F::mvn:
            regs[rd] = ~regs[rs];
            set_nz(regs[rd]);
            return;
        case F::tst: set_nz(regs[rd] & regs[rs]); return;
        case F::lsl_alu: thumb_shift_register<ShiftType::lsl>(op); return;
        case F::lsr_alu: thumb_shift_register<ShiftType::lsr>(op); return;
        case F::asr_alu: thumb_shift_register<ShiftType::asr>(op); return;
        case F::ror: thumb_shift_register<ShiftType::ror>(op); return;
        case F::adc: {
            AluResult r = add_with_carry(regs[rd], regs[rs], carry());
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::sbc: {
            // With the carry in place of the constant 1, a clear C takes off one more: 10 - 3
            // gives 7 with C set and 6 with C clear.
            AluResult r = add_with_carry(regs[rd], ~regs[rs], carry());
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::neg: {
            AluResult r = add_with_carry(0, ~regs[rs], 1);
            regs[rd] = r.value;
            set_nzcv(r);
            return;
        }
        case F::cmp_alu: set_nzcv(add_with_carry(regs[rd], ~regs[rs], 1)); return;
        case F::cmn: set_nzcv(add_with_carry(regs[rd], regs[rs], 0)); return;
        case F::mul: {
            // The old rd is kept because the product overwrites it before mul_carry needs it as
            // the multiplier.
            std::uint32_t old = regs[rd];
            std::uint32_t result = old * regs[rs];
            regs[rd] = result;
            set_nzc(result, Arm7::mul_carry(regs[rs], old));
            return;
        }
        case F::add_high: {
            // Bit 7 of the opcode becomes bit 3 of the register number, so 0x4487 gives d = 15. As
            // d can be the pc, the result goes through set_reg and not directly into regs.
            unsigned d = (op & 7) | ((op >> 4) & 8);
            set_reg(d, regs[d] + regs[(op >> 3) & 15]);
            return;
        }
        case F::cmp_high: {
            unsigned d = (op & 7) | ((op >> 4) & 8);
            set_nzcv(add_with_carry(regs[d], ~regs[(op >> 3) & 15], 1));
            return;
        }
        case F::mov_high: set_reg((op & 7) | ((op >> 4) & 8), regs[(op >> 3) & 15]); return;
        case F::bx: branch_exchange(regs[(op >> 3) & 15]); return;
        case F::ldr_pc:
        case F::str_reg:
        case F::strh_reg:
        case F::strb_reg:
        case F::ldrsb_reg:
        case F::ldr_reg:
        case F::ldrh_reg:
        case F::ldrb_reg:
        case F::ldrsh_reg:
        case F::str_imm:
        case F::ldr_imm:
        case F::strb_imm:
        case F::ldrb_imm:
        case F::strh_imm:
        case F::ldrh_imm:
        case F::str_sp:
        case F::ldr_sp:
        case F::push:
        case F::pop:
        case F::stmia:
        case F::ldmia: thumb_transfer<false, Form>(op); return;
        case F::add_pc: regs[r8] = (regs[15] & ~3u) + imm8 * 4; return;
        case F::add_sp_rel: regs[r8] = regs[13] + imm8 * 4; return;
        case F::add_sp: regs[13] += (op & 0x7F) * 4; return;
        case F::sub_sp: regs[13] -= (op & 0x7F) * 4; return;
        case F::b_cond:
            if (condition_passed((op >> 8) & 15, c_.cpsr)) c_.branch_to(regs[15] + (sign_extend(imm8, 8) << 1));
            return;
        // The offset counts halfwords from the pc: 0xE7FE holds 0x7FE, which is -2, so the target
        // is regs[15] - 4, the branch itself.
        case F::b: c_.branch_to(regs[15] + (sign_extend(op & 0x7FF, 11) << 1)); return;
        case F::blh: regs[14] = regs[15] + (sign_extend(op & 0x7FF, 11) << 12); return;
        case F::bll: {
            // The target must be read before r14 is replaced, as blh left the upper part of it
            // there. For 0xF000, 0xF802 at 0x08000000, blh leaves 0x08000004 in r14, the target is
            // 0x08000008, and r14 ends as 0x08000005, with bit 0 marking Thumb state for a later
            // bx.
            std::uint32_t target = regs[14] + ((op & 0x7FF) << 1);
            regs[14] = (regs[15] - 2) | 1;
            c_.branch_to(target);
            return;
        }
        case F::swi: c_.enter_exception(VECTOR_SWI, Mode::supervisor, regs[15] - 2); return;
        case F::undefined: c_.undefined_instruction(op); return;
    }
}
}  // namespace zelvo::gba::cpu::detail
