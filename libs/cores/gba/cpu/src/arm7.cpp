// Mode machinery of the ARM7TDMI: bank exchange, CPSR writes and restores, exception entry.

#include "zelvo/gba/cpu/arm7.hpp"

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::gba::cpu {

namespace {
constinit log::Target interpreter_log{"gba::cpu::interpreter"};
log::RateLimit undefined_limit;
}  // namespace

void Arm7::power_on() {
    pipeline = {};
    regs = {};
    regs[13] = 0x03007F00;
    regs[14] = 0x08000000;
    regs[15] = 0x08000000;
    cpsr = 0x1F;
    spsr = {};
    banked = {};
    user_banked = {};
    banked[1][13] = 0x03007FA0;
    banked[2][13] = 0x03007FE0;
}

void Arm7::switch_banks(std::uint32_t from, std::uint32_t to) {
    int leaving = bank_of(from);
    if (leaving >= 0) {
        auto& bank = banked[static_cast<unsigned>(leaving)];
        for (unsigned r = first_banked_register(leaving); r <= 14; ++r) {
            bank[r] = regs[r];
            regs[r] = user_banked[r];
        }
    }
    int entering = bank_of(to);
    if (entering >= 0) {
        auto& bank = banked[static_cast<unsigned>(entering)];
        for (unsigned r = first_banked_register(entering); r <= 14; ++r) {
            user_banked[r] = regs[r];
            regs[r] = bank[r];
        }
    }
}

void Arm7::write_cpsr(std::uint32_t value) {
    // Mode bits outside the seven modes are a write programs must not make, and the processor has
    // no eighth mode to run in: it stays in its mode and takes the flags and the I and F bits as
    // written. The same holds for an exception return from an SPSR that holds such bits.
    if (!is_mode(value)) value = (value & ~CPSR_MODE) | (cpsr & CPSR_MODE);
    if (((value ^ cpsr) & CPSR_MODE) != 0) switch_banks(cpsr, value);
    cpsr = value;
    cpsr_low = value & 0x0FFFFFFFu;
    // A cleared I bit may let a pending interrupt in before the next instruction.
    run_flags |= run_yield;
}

void Arm7::restore_cpsr() {
    const std::uint32_t* saved = current_spsr();
    if (saved == nullptr) return;
    write_cpsr(*saved);
}

void Arm7::enter_exception(std::uint32_t vector, Mode mode, std::uint32_t return_address) {
    std::uint32_t old_cpsr = cpsr;
    auto target = static_cast<unsigned>(bank_of(static_cast<std::uint32_t>(mode)));
    // Leave the current bank so the registers hold the User/System values, then enter the target
    // bank's r13; its r14 is about to be overwritten with the return address anyway.
    switch_banks(old_cpsr, static_cast<std::uint32_t>(Mode::user));
    user_banked[13] = regs[13];
    user_banked[14] = regs[14];
    regs[13] = banked[target][13];
    spsr[target] = old_cpsr;
    regs[14] = return_address;
    cpsr = (old_cpsr & ~0xBFu) | 0x80u | static_cast<std::uint32_t>(mode);
    cpsr_low = cpsr & 0x0FFFFFFFu;
    flush();
    regs[15] = vector;
}

void Arm7::enter_irq() {
    // Returns (after SUBS PC, LR, #4) to the instruction in the decode slot, which has not run yet.
    enter_exception(VECTOR_IRQ, Mode::irq, current_pc() + 4);
}

void Arm7::undefined_instruction(std::uint32_t opcode) {
    ZELVO_LOG_LIMITED(interpreter_log, undefined_limit, log::Level::error,
                      "SOMETHING FUCKY HAPPENED: pc {:#010x}, opcode {:#010x}", regs[15], opcode);
    enter_exception(VECTOR_UNDEFINED, Mode::undefined, regs[15] - (thumb() ? 2u : 4u));
}

ShifterResult Arm7::shifter_operand(std::uint32_t opcode) const {
    ArmForm form = decode_arm(opcode);
    bool c = (cpsr & CPSR_C) != 0;
    auto type = static_cast<ShiftType>((opcode >> 5) & 3);
    unsigned rm = opcode & 15;
    switch (ARM_OPERAND_KIND_OF_FORM[static_cast<std::size_t>(form)]) {
        case ArmOperandKind::rotated_immediate:
        case ArmOperandKind::status_immediate: return rotated_immediate(opcode, c);
        case ArmOperandKind::register_shifted_by_immediate:
        case ArmOperandKind::transfer_register: return shift_by_immediate(type, regs[rm], (opcode >> 7) & 31, c);
        case ArmOperandKind::register_shifted_by_register:
            return shift_by_register(type, rm == 15 ? regs[15] + 4 : regs[rm], regs[(opcode >> 8) & 15], c);
        case ArmOperandKind::transfer_immediate: return {opcode & 0xFFF, c};
        case ArmOperandKind::halfword_immediate: return {((opcode >> 4) & 0xF0) | (opcode & 0xF), c};
        case ArmOperandKind::halfword_register:
        case ArmOperandKind::status_register: return {regs[rm], c};
        case ArmOperandKind::none: break;
    }
    fatal(fmt::format("unsupported ARM operand form: {}", static_cast<unsigned>(form)));
}

}  // namespace zelvo::gba::cpu
