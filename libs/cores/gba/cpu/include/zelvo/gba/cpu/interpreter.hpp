// The ARM7TDMI instruction step: DMA and IRQ decisions, the three-slot pipeline, and the effect of
// every ARM and Thumb form. Timing is one event-clock cycle per step; wait states, the multiplier's
// extra cycles and the real pipeline's stall behaviour are not modelled.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/cpu/decoder.hpp"
#include "zelvo/gba/cpu/operand.hpp"

namespace zelvo::gba::cpu {

namespace detail {

// Small helpers of the per-form handlers; forced inline so each handler stays one straight body.
#define ZELVO_ARM7_INLINE [[gnu::always_inline]] inline

struct AluResult {
  std::uint32_t value;
  bool carry;
  bool overflow;
};

// a + b + carry_in with the ARM carry and signed overflow; subtraction is a + ~b + carry_in.
ZELVO_ARM7_INLINE constexpr AluResult add_with_carry(std::uint32_t a, std::uint32_t b, std::uint32_t carry_in) {
  std::uint64_t sum = std::uint64_t{a} + b + carry_in;
  auto r = static_cast<std::uint32_t>(sum);
  return {r, (sum >> 32) != 0, ((~(a ^ b) & (a ^ r)) >> 31) != 0};
}

constexpr std::uint32_t sign_extend(std::uint32_t value, unsigned bits) {
  std::uint32_t m = 1u << (bits - 1);
  value &= (m << 1) - 1;
  return (value ^ m) - m;
}

// Shift-type template argument of a data-processing handler that reads the type from the word.
inline constexpr unsigned any_shift = 4;

// The effect of each form. Members are public so the per-form handler tables below can reach
// them; each handler runs one form with its constant bits fixed at compile time, so the dispatch
// of a step is one table lookup and one indirect call.
template <Bus B>
class Executor {
public:
  Executor(Arm7& cpu, B& bus) : c_(cpu), bus_(bus) {}

  void arm(std::uint32_t op);
  void thumb(std::uint32_t op);

  template <ArmForm Form>
  void arm_form(std::uint32_t op);
  template <ThumbForm Form>
  void thumb_form(std::uint32_t op);
  // Shift is the register operand's shift type (bits 5-6), or any_shift to read it from the word.
  template <unsigned Opcode, unsigned Kind, bool S, unsigned Shift = any_shift>
  void data_processing(std::uint32_t op);

  Arm7& c_;
  B& bus_;

  ZELVO_ARM7_INLINE std::uint32_t carry() const { return (c_.cpsr >> 29) & 1; }

  ZELVO_ARM7_INLINE void set_nz(std::uint32_t r) {
    c_.cpsr = (c_.cpsr & ~(CPSR_N | CPSR_Z)) | (r & CPSR_N) | (r == 0 ? CPSR_Z : 0);
  }
  ZELVO_ARM7_INLINE void set_nzc(std::uint32_t r, bool carry_out) {
    c_.cpsr = (c_.cpsr & ~(CPSR_N | CPSR_Z | CPSR_C)) | (r & CPSR_N) | (r == 0 ? CPSR_Z : 0) |
              (carry_out ? CPSR_C : 0);
  }
  ZELVO_ARM7_INLINE void set_nzcv(const AluResult& r) {
    c_.cpsr = (c_.cpsr & 0x0FFFFFFFu) | (r.value & CPSR_N) | (r.value == 0 ? CPSR_Z : 0) |
              (r.carry ? CPSR_C : 0) | (r.overflow ? CPSR_V : 0);
  }

  // Register write by an instruction; r15 flushes and aligns for the state after the instruction.
  ZELVO_ARM7_INLINE void set_reg(unsigned r, std::uint32_t value) {
    if (r == 15) [[unlikely]]
      c_.branch_to(value);
    else
      c_.regs[r] = value;
  }

  ZELVO_ARM7_INLINE void record(std::uint32_t address, std::uint32_t value, AccessWidth width, AccessKind kind) {
    bus_.record_access(address, value, width, kind);
  }

  // Loads with the ARM7TDMI's treatment of misaligned addresses.
  ZELVO_ARM7_INLINE std::uint32_t load_word_rotated(std::uint32_t address) {
    std::uint32_t aligned = address & ~3u;
    std::uint32_t raw = static_cast<std::uint32_t>(bus_.read32(aligned));
    record(aligned, raw, AccessWidth::word, AccessKind::read);
    return std::rotr(raw, static_cast<int>((address & 3) * 8));
  }
  ZELVO_ARM7_INLINE std::uint32_t load_halfword_rotated(std::uint32_t address) {
    std::uint32_t aligned = address & ~1u;
    std::uint32_t raw = static_cast<std::uint32_t>(bus_.read16(aligned)) & 0xFFFF;
    record(aligned, raw, AccessWidth::halfword, AccessKind::read);
    return std::rotr(raw, static_cast<int>((address & 1) * 8));
  }
  ZELVO_ARM7_INLINE std::uint32_t load_byte(std::uint32_t address) {
    std::uint32_t raw = static_cast<std::uint32_t>(bus_.read8(address)) & 0xFF;
    record(address, raw, AccessWidth::byte, AccessKind::read);
    return raw;
  }
  ZELVO_ARM7_INLINE std::uint32_t load_signed_byte(std::uint32_t address) { return sign_extend(load_byte(address), 8); }
  // An odd address loads the sign-extended byte there.
  ZELVO_ARM7_INLINE std::uint32_t load_signed_halfword(std::uint32_t address) {
    if ((address & 1) != 0) return load_signed_byte(address);
    std::uint32_t raw = static_cast<std::uint32_t>(bus_.read16(address)) & 0xFFFF;
    record(address, raw, AccessWidth::halfword, AccessKind::read);
    return sign_extend(raw, 16);
  }
  ZELVO_ARM7_INLINE void store_word(std::uint32_t address, std::uint32_t value) {
    address &= ~3u;
    bus_.write32(address, value);
    record(address, value, AccessWidth::word, AccessKind::write);
  }
  ZELVO_ARM7_INLINE void store_halfword(std::uint32_t address, std::uint32_t value) {
    address &= ~1u;
    value &= 0xFFFF;
    bus_.write16(address, value);
    record(address, value, AccessWidth::halfword, AccessKind::write);
  }
  ZELVO_ARM7_INLINE void store_byte(std::uint32_t address, std::uint32_t value) {
    value &= 0xFF;
    bus_.write8(address, value);
    record(address, value, AccessWidth::byte, AccessKind::write);
  }

  // ---- ARM ----

  template <unsigned Opcode, unsigned Kind>
  ZELVO_ARM7_INLINE void dp(std::uint32_t op) {
    if ((op & (1u << 20)) != 0)
      data_processing<Opcode, Kind, true>(op);
    else
      data_processing<Opcode, Kind, false>(op);
  }

  template <unsigned Kind, unsigned Shift>
  ZELVO_ARM7_INLINE ShifterResult dp_operand(std::uint32_t op) {
    bool c = carry() != 0;
    if constexpr (Kind == 0) {
      return rotated_immediate(op, c);
    } else if constexpr (Kind == 1) {
      const auto type = static_cast<ShiftType>(Shift == any_shift ? (op >> 5) & 3 : Shift);
      return shift_by_immediate(type, c_.regs[op & 15], (op >> 7) & 31, c);
    } else {
      // A register-specified shift takes an extra internal cycle, so r15 as Rm reads one word later.
      unsigned rm = op & 15;
      std::uint32_t value = rm == 15 ? c_.regs[15] + 4 : c_.regs[rm];
      const auto type = static_cast<ShiftType>(Shift == any_shift ? (op >> 5) & 3 : Shift);
      return shift_by_register(type, value, c_.regs[(op >> 8) & 15], c);
    }
  }

  void multiply(std::uint32_t op) {
    std::uint32_t rm = c_.regs[op & 15], rs = c_.regs[(op >> 8) & 15];
    std::uint32_t result = rm * rs;
    bool accumulate = (op & (1u << 21)) != 0;
    std::uint32_t rn = c_.regs[(op >> 12) & 15];
    if (accumulate) result += rn;
    if ((op & (1u << 20)) != 0) {
      bool c;
      if (!accumulate) {
        c = Arm7::mul_carry(rm, rs);
      } else if ((rs >> 24) == 0 || (rs >> 24) == 0xFF) {
        c = Arm7::long_mul_carry(rm, rs, rn, true);
      } else {
        c = static_cast<std::int32_t>(rs) < -0x40000000;
      }
      set_nzc(result, c);
    }
    set_reg((op >> 16) & 15, result);
  }

  void multiply_long(std::uint32_t op) {
    std::uint32_t rm = c_.regs[op & 15], rs = c_.regs[(op >> 8) & 15];
    unsigned lo = (op >> 12) & 15, hi = (op >> 16) & 15;
    bool is_signed = (op & (1u << 22)) != 0;
    std::uint64_t product =
        is_signed ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(rm)} *
                                               std::int64_t{static_cast<std::int32_t>(rs)})
                  : std::uint64_t{rm} * rs;
    std::uint64_t accumulator = 0;
    if ((op & (1u << 21)) != 0) accumulator = (std::uint64_t{c_.regs[hi]} << 32) | c_.regs[lo];
    std::uint64_t result = product + accumulator;
    if ((op & (1u << 20)) != 0) {
      bool c = Arm7::long_mul_carry(rm, rs, accumulator, is_signed);
      c_.cpsr = (c_.cpsr & ~(CPSR_N | CPSR_Z | CPSR_C)) | (static_cast<std::uint32_t>(result >> 32) & CPSR_N) |
                (result == 0 ? CPSR_Z : 0) | (c ? CPSR_C : 0);
    }
    set_reg(lo, static_cast<std::uint32_t>(result));
    set_reg(hi, static_cast<std::uint32_t>(result >> 32));
  }

  template <bool Immediate>
  void single_transfer(std::uint32_t op) {
    std::uint32_t offset;
    if constexpr (Immediate) {
      offset = op & 0xFFF;
    } else {
      offset = shift_by_immediate(static_cast<ShiftType>((op >> 5) & 3), c_.regs[op & 15], (op >> 7) & 31,
                                  carry() != 0)
                   .value;
    }
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
    std::uint32_t base = c_.regs[rn];
    std::uint32_t computed = (op & (1u << 23)) != 0 ? base + offset : base - offset;
    bool pre = (op & (1u << 24)) != 0;
    std::uint32_t address = pre ? computed : base;
    bool write_back = !pre || (op & (1u << 21)) != 0;
    bool byte = (op & (1u << 22)) != 0;
    if ((op & (1u << 20)) != 0) {
      std::uint32_t value = byte ? load_byte(address) : load_word_rotated(address);
      if (write_back) set_reg(rn, computed);
      set_reg(rd, value);
    } else {
      // The stored r15 is read a cycle later than an operand, one word further on.
      std::uint32_t value = rd == 15 ? c_.regs[15] + 4 : c_.regs[rd];
      if (byte)
        store_byte(address, value);
      else
        store_word(address, value);
      if (write_back) set_reg(rn, computed);
    }
  }

  // Halfword and signed transfers; Type is bits 5-6 (1 unsigned halfword, 2 signed byte,
  // 3 signed halfword).
  template <bool Immediate, unsigned Type, bool Load>
  void halfword_transfer(std::uint32_t op) {
    std::uint32_t offset;
    if constexpr (Immediate)
      offset = ((op >> 4) & 0xF0) | (op & 0xF);
    else
      offset = c_.regs[op & 15];
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
    std::uint32_t base = c_.regs[rn];
    std::uint32_t computed = (op & (1u << 23)) != 0 ? base + offset : base - offset;
    bool pre = (op & (1u << 24)) != 0;
    std::uint32_t address = pre ? computed : base;
    bool write_back = !pre || (op & (1u << 21)) != 0;
    if constexpr (Load) {
      std::uint32_t value;
      if constexpr (Type == 1)
        value = load_halfword_rotated(address);
      else if constexpr (Type == 2)
        value = load_signed_byte(address);
      else
        value = load_signed_halfword(address);
      if (write_back) set_reg(rn, computed);
      set_reg(rd, value);
    } else {
      store_halfword(address, rd == 15 ? c_.regs[15] + 4 : c_.regs[rd]);
      if (write_back) set_reg(rn, computed);
    }
  }

  void swap(std::uint32_t op) {
    std::uint32_t address = c_.regs[(op >> 16) & 15];
    std::uint32_t source = c_.regs[op & 15];
    unsigned rd = (op >> 12) & 15;
    if ((op & (1u << 22)) != 0) {
      set_reg(rd, load_byte(address));
      store_byte(address, source);
    } else {
      set_reg(rd, load_word_rotated(address));
      store_word(address, source);
    }
  }

  // ARM LDM/STM. A stored r15 reads the instruction's address + 12.
  template <bool Load>
  void block_transfer(std::uint32_t op) {
    std::uint32_t list = op & 0xFFFF;
    unsigned rn = (op >> 16) & 15;
    std::uint32_t base = c_.regs[rn];
    std::uint32_t size;
    if (list == 0) {
      list = 0x8000;
      size = 0x40;
    } else {
      size = static_cast<std::uint32_t>(std::popcount(list)) * 4;
    }
    bool up = (op & (1u << 23)) != 0, pre = (op & (1u << 24)) != 0;
    bool write_back = (op & (1u << 21)) != 0;
    std::uint32_t new_base = up ? base + size : base - size;
    std::uint32_t address = up ? (pre ? base + 4 : base) : (pre ? new_base : new_base + 4);
    bool s_bit = (op & (1u << 22)) != 0;
    int bank = bank_of(c_.cpsr);
    unsigned first_user = 16;
    if (s_bit && (!Load || (list & 0x8000) == 0) && bank >= 0) first_user = first_banked_register(bank);
    if constexpr (!Load) {
      unsigned lowest = static_cast<unsigned>(std::countr_zero(list));
      for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
        auto r = static_cast<unsigned>(std::countr_zero(rest));
        std::uint32_t value;
        if (r >= first_user && r <= 14)
          value = c_.user_banked[r];
        else if (r == 15)
          value = c_.regs[15] + 4;
        else if (r == rn && write_back && r != lowest)
          value = new_base;
        else
          value = c_.regs[r];
        store_word(address, value);
        address += 4;
      }
      if (write_back) set_reg(rn, new_base);
    } else {
      std::uint32_t pc_value = 0;
      for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
        auto r = static_cast<unsigned>(std::countr_zero(rest));
        std::uint32_t aligned = address & ~3u;
        std::uint32_t value = static_cast<std::uint32_t>(bus_.read32(aligned));
        record(aligned, value, AccessWidth::word, AccessKind::read);
        address += 4;
        if (r == 15)
          pc_value = value;
        else if (r >= first_user && r <= 14)
          c_.user_banked[r] = value;
        else
          c_.regs[r] = value;
      }
      if (write_back && (list & (1u << rn)) == 0) set_reg(rn, new_base);
      if ((list & 0x8000) != 0) {
        if (s_bit) c_.restore_cpsr();
        c_.branch_to(pc_value);
      }
    }
  }

  void branch(std::uint32_t op) {
    if ((op & (1u << 24)) != 0) c_.regs[14] = c_.regs[15] - 4;
    c_.branch_to(c_.regs[15] + (sign_extend(op, 24) << 2));
  }

  void branch_exchange(std::uint32_t target) {
    if ((target & 1) != 0)
      c_.cpsr |= CPSR_T;
    else
      c_.cpsr &= ~CPSR_T;
    c_.branch_to(target);
  }

  void move_from_status(std::uint32_t op) {
    // Without an SPSR (User, System, invalid modes) the CPSR is read instead.
    std::uint32_t value = c_.cpsr;
    if ((op & (1u << 22)) != 0) {
      if (const std::uint32_t* saved = c_.current_spsr()) value = *saved;
    }
    set_reg((op >> 12) & 15, value);
  }

  template <bool Immediate>
  void move_to_status(std::uint32_t op) {
    std::uint32_t value = Immediate ? rotated_immediate(op, false).value : c_.regs[op & 15];
    std::uint32_t mask = (op & (1u << 19)) != 0 ? 0xF0000000u : 0;
    bool control = (op & (1u << 16)) != 0;
    if ((op & (1u << 22)) != 0) {
      // Without an SPSR the write is dropped.
      std::uint32_t* saved = c_.current_spsr();
      if (saved == nullptr) return;
      if (control) mask |= 0xFF;
      *saved = (*saved & ~mask) | (value & mask);
    } else {
      // The T bit is never written here: state changes only through BX and exception returns.
      if (control && is_privileged(c_.cpsr)) mask |= 0xDF;
      c_.write_cpsr((c_.cpsr & ~mask) | (value & mask));
    }
  }

  // ---- Thumb ----

  // Increment-after transfers with write-back of Rb. With `listed_base_rule` (STMIA) a listed
  // base stores the new base unless it is the lowest listed register.
  void thumb_block_store(unsigned rb, std::uint32_t list, bool listed_base_rule);
  void thumb_block_load(unsigned rb, std::uint32_t list);

  template <ShiftType Type>
  void thumb_shift_immediate(std::uint32_t op) {
    ShifterResult r = shift_by_immediate(Type, c_.regs[(op >> 3) & 7], (op >> 6) & 31, carry() != 0);
    c_.regs[op & 7] = r.value;
    set_nzc(r.value, r.carry);
  }

  template <ShiftType Type>
  void thumb_shift_register(std::uint32_t op) {
    unsigned rd = op & 7;
    ShifterResult r = shift_by_register(Type, c_.regs[rd], c_.regs[(op >> 3) & 7] & 0xFF, carry() != 0);
    c_.regs[rd] = r.value;
    set_nzc(r.value, r.carry);
  }
};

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
#define ZELVO_ARM_DP(prefix, opcode)                            \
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
    case F::ldm: block_transfer<true>(op); return;
    case F::stm: block_transfer<false>(op); return;
    case F::ldr_imm: case F::str_imm: single_transfer<true>(op); return;
    case F::ldr_reg: case F::str_reg: single_transfer<false>(op); return;
    case F::ldrh_imm: halfword_transfer<true, 1, true>(op); return;
    case F::ldrh_reg: halfword_transfer<false, 1, true>(op); return;
    case F::ldrsb_imm: halfword_transfer<true, 2, true>(op); return;
    case F::ldrsb_reg: halfword_transfer<false, 2, true>(op); return;
    case F::ldrsh_imm: halfword_transfer<true, 3, true>(op); return;
    case F::ldrsh_reg: halfword_transfer<false, 3, true>(op); return;
    case F::strh_imm: halfword_transfer<true, 1, false>(op); return;
    case F::strh_reg: halfword_transfer<false, 1, false>(op); return;
    case F::mrs: move_from_status(op); return;
    case F::msr_imm: move_to_status<true>(op); return;
    case F::msr_reg: move_to_status<false>(op); return;
    case F::mul: multiply(op); return;
    case F::umull: case F::umlal: case F::smull: case F::smlal: multiply_long(op); return;
    case F::swp: swap(op); return;
    case F::swi: c_.enter_exception(VECTOR_SWI, Mode::supervisor, c_.regs[15] - 4); return;
    case F::undefined: c_.undefined_instruction(op); return;
  }
#undef ZELVO_ARM_DP
}

template <Bus B>
inline void Executor<B>::thumb_block_store(unsigned rb, std::uint32_t list, bool listed_base_rule) {
  // Empty lists store r15 alone and move the base by 16 words, as on ARM.
  std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
  if (list == 0) list = 0x8000;
  std::uint32_t base = c_.regs[rb];
  std::uint32_t new_base = base + size;
  unsigned lowest = static_cast<unsigned>(std::countr_zero(list));
  std::uint32_t address = base;
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    auto r = static_cast<unsigned>(std::countr_zero(rest));
    std::uint32_t value;
    if (r == 15)
      value = c_.regs[15] + 2;
    else if (listed_base_rule && r == rb && r != lowest)
      value = new_base;
    else
      value = c_.regs[r];
    store_word(address, value);
    address += 4;
  }
  c_.regs[rb] = new_base;
}

template <Bus B>
inline void Executor<B>::thumb_block_load(unsigned rb, std::uint32_t list) {
  std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
  if (list == 0) list = 0x8000;
  std::uint32_t address = c_.regs[rb];
  // The base is written back before the loads, so a listed base ends with its loaded value.
  c_.regs[rb] = address + size;
  std::uint32_t pc_value = 0;
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    auto r = static_cast<unsigned>(std::countr_zero(rest));
    std::uint32_t aligned = address & ~3u;
    std::uint32_t value = static_cast<std::uint32_t>(bus_.read32(aligned));
    record(aligned, value, AccessWidth::word, AccessKind::read);
    address += 4;
    if (r == 15)
      pc_value = value;
    else
      c_.regs[r] = value;
  }
  // A loaded pc stays in Thumb state.
  if ((list & 0x8000) != 0) c_.branch_to(pc_value);
}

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
    case F::and_: regs[rd] &= regs[rs]; set_nz(regs[rd]); return;
    case F::eor: regs[rd] ^= regs[rs]; set_nz(regs[rd]); return;
    case F::orr: regs[rd] |= regs[rs]; set_nz(regs[rd]); return;
    case F::bic: regs[rd] &= ~regs[rs]; set_nz(regs[rd]); return;
    case F::mvn: regs[rd] = ~regs[rs]; set_nz(regs[rd]); return;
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
      std::uint32_t old = regs[rd];
      std::uint32_t result = old * regs[rs];
      regs[rd] = result;
      set_nzc(result, Arm7::mul_carry(regs[rs], old));
      return;
    }
    case F::add_high: {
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
    case F::ldr_pc: {
      std::uint32_t address = (regs[15] & ~3u) + imm8 * 4;
      std::uint32_t value = static_cast<std::uint32_t>(bus_.read32(address));
      record(address, value, AccessWidth::word, AccessKind::read);
      regs[r8] = value;
      return;
    }
    case F::str_reg: store_word(regs[rs] + regs[(op >> 6) & 7], regs[rd]); return;
    case F::strh_reg: store_halfword(regs[rs] + regs[(op >> 6) & 7], regs[rd]); return;
    case F::strb_reg: store_byte(regs[rs] + regs[(op >> 6) & 7], regs[rd]); return;
    case F::ldrsb_reg: regs[rd] = load_signed_byte(regs[rs] + regs[(op >> 6) & 7]); return;
    case F::ldr_reg: regs[rd] = load_word_rotated(regs[rs] + regs[(op >> 6) & 7]); return;
    case F::ldrh_reg: regs[rd] = load_halfword_rotated(regs[rs] + regs[(op >> 6) & 7]); return;
    case F::ldrb_reg: regs[rd] = load_byte(regs[rs] + regs[(op >> 6) & 7]); return;
    case F::ldrsh_reg: regs[rd] = load_signed_halfword(regs[rs] + regs[(op >> 6) & 7]); return;
    case F::str_imm: store_word(regs[rs] + ((op >> 6) & 31) * 4, regs[rd]); return;
    case F::ldr_imm: regs[rd] = load_word_rotated(regs[rs] + ((op >> 6) & 31) * 4); return;
    case F::strb_imm: store_byte(regs[rs] + ((op >> 6) & 31), regs[rd]); return;
    case F::ldrb_imm: regs[rd] = load_byte(regs[rs] + ((op >> 6) & 31)); return;
    case F::strh_imm: store_halfword(regs[rs] + ((op >> 6) & 31) * 2, regs[rd]); return;
    case F::ldrh_imm: regs[rd] = load_halfword_rotated(regs[rs] + ((op >> 6) & 31) * 2); return;
    case F::str_sp: store_word(regs[13] + imm8 * 4, regs[r8]); return;
    case F::ldr_sp: regs[r8] = load_word_rotated(regs[13] + imm8 * 4); return;
    case F::add_pc: regs[r8] = (regs[15] & ~3u) + imm8 * 4; return;
    case F::add_sp_rel: regs[r8] = regs[13] + imm8 * 4; return;
    case F::add_sp: regs[13] += (op & 0x7F) * 4; return;
    case F::sub_sp: regs[13] -= (op & 0x7F) * 4; return;
    case F::push: {
      // Stores upward from SP - size; the store leaves SP at the start, where push leaves it.
      std::uint32_t list = imm8 | ((op & 0x100) != 0 ? 0x4000u : 0u);
      std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
      std::uint32_t start = regs[13] - size;
      regs[13] = start;
      thumb_block_store(13, list, false);
      regs[13] = start;
      return;
    }
    case F::pop: thumb_block_load(13, imm8 | ((op & 0x100) != 0 ? 0x8000u : 0u)); return;
    case F::stmia: thumb_block_store(r8, imm8, true); return;
    case F::ldmia: thumb_block_load(r8, imm8); return;
    case F::b_cond:
      if (condition_passed((op >> 8) & 15, c_.cpsr)) c_.branch_to(regs[15] + (sign_extend(imm8, 8) << 1));
      return;
    case F::b: c_.branch_to(regs[15] + (sign_extend(op & 0x7FF, 11) << 1)); return;
    case F::blh: regs[14] = regs[15] + (sign_extend(op & 0x7FF, 11) << 12); return;
    case F::bll: {
      std::uint32_t target = regs[14] + ((op & 0x7FF) << 1);
      regs[14] = (regs[15] - 2) | 1;
      c_.branch_to(target);
      return;
    }
    case F::swi: c_.enter_exception(VECTOR_SWI, Mode::supervisor, regs[15] - 2); return;
    case F::undefined: c_.undefined_instruction(op); return;
  }
}

template <Bus B>
using Handler = void (*)(Arm7&, B&, std::uint32_t);

template <Bus B, ArmForm Form>
void arm_handler(Arm7& cpu, B& bus, std::uint32_t op) {
  Executor<B>(cpu, bus).template arm_form<Form>(op);
}

template <Bus B, unsigned Opcode, unsigned Kind, bool S, unsigned Shift>
void arm_dp_handler(Arm7& cpu, B& bus, std::uint32_t op) {
  Executor<B>(cpu, bus).template data_processing<Opcode, Kind, S, Shift>(op);
}

template <Bus B, ThumbForm Form>
void thumb_handler(Arm7& cpu, B& bus, std::uint32_t op) {
  Executor<B>(cpu, bus).template thumb_form<Form>(op);
}

template <Bus B>
inline constexpr std::array<Handler<B>, ARM_FORM_COUNT> ARM_FORM_HANDLERS =
    []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Handler<B>, ARM_FORM_COUNT>{&arm_handler<B, static_cast<ArmForm>(I)>...};
    }(std::make_index_sequence<ARM_FORM_COUNT>{});

// [opcode * 18 + operand * 2 + S], operand 0 the rotated immediate, 1-4 a register shifted by an
// immediate (LSL, LSR, ASR, ROR), 5-8 a register shifted by a register: the shift type is part of
// the table index, so each handler's shifter is straight code.
inline constexpr std::size_t arm_dp_operand_forms = 9;

template <Bus B>
inline constexpr std::array<Handler<B>, 16 * arm_dp_operand_forms * 2> ARM_DP_HANDLERS =
    []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Handler<B>, 16 * arm_dp_operand_forms * 2>{
          &arm_dp_handler<B, I / 18, ((I / 2) % 9 + 3) / 4, (I % 2) != 0,
                          (I / 2) % 9 == 0 ? 0u : static_cast<unsigned>(((I / 2) % 9 - 1) % 4)>...};
    }(std::make_index_sequence<16 * arm_dp_operand_forms * 2>{});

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
    if (k < 3) {
      std::size_t opcode = (i >> 5) & 15, s = (i >> 4) & 1, shift = (i >> 1) & 3;
      std::size_t operand = k == 0 ? 0 : (k - 1) * 4 + 1 + shift;
      t[i] = ARM_DP_HANDLERS<B>[opcode * 18 + operand * 2 + s];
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
  }(std::make_index_sequence<THUMB_FORM_COUNT>{});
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
  THUMB_HANDLERS<B>[op >> 6](c_, bus_, op);
}

#undef ZELVO_ARM7_INLINE

}  // namespace detail

template <class B>
inline void Arm7::step(B& bus) {
  static_assert(Bus<B>, "Arm7::step needs a type that models zelvo::gba::cpu::Bus");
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
      if ((op >> 28) == 14 || condition_passed(op >> 28, cpsr)) [[likely]] exec.arm(op);
    }
  }
  // Every instruction write to r15 empties the whole pipeline, so the fetch slot tells whether one
  // happened.
  if (pipeline[2].valid != 0) regs[15] += (cpsr & CPSR_T) != 0 ? 2 : 4;
  bus.add_cycles(1);
}

}  // namespace zelvo::gba::cpu
