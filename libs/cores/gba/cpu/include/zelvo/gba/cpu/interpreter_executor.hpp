// The ARM7TDMI interpreter's executor: the helpers of the per-form handlers and the Executor
// class with the effects shared by ARM and Thumb forms and the small ones defined in place.
// A part of interpreter.hpp, which includes the parts in order; include that one.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/cpu/decoder.hpp"
#include "zelvo/gba/cpu/operand.hpp"

namespace zelvo::gba::cpu::detail {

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

// Little-endian values of 1, 2 or 4 bytes at a host address.
ZELVO_ARM7_INLINE std::uint32_t get_le(const std::uint8_t* p, unsigned size) {
    std::uint32_t v = 0;
    if (size == 4) {
        std::memcpy(&v, p, 4);
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    } else if (size == 2) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        if constexpr (std::endian::native == std::endian::big) h = std::byteswap(h);
        v = h;
    } else {
        v = *p;
    }
    return v;
}
ZELVO_ARM7_INLINE void put_le(std::uint8_t* p, unsigned size, std::uint32_t v) {
    if (size == 4) {
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        std::memcpy(p, &v, 4);
    } else if (size == 2) {
        auto h = static_cast<std::uint16_t>(v);
        if constexpr (std::endian::native == std::endian::big) h = std::byteswap(h);
        std::memcpy(p, &h, 2);
    } else {
        *p = static_cast<std::uint8_t>(v);
    }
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
        c_.cpsr =
            (c_.cpsr & ~(CPSR_N | CPSR_Z | CPSR_C)) | (r & CPSR_N) | (r == 0 ? CPSR_Z : 0) | (carry_out ? CPSR_C : 0);
    }
    ZELVO_ARM7_INLINE void set_nzcv(const AluResult& r) {
        c_.cpsr = c_.cpsr_low | (r.value & CPSR_N) | (r.value == 0 ? CPSR_Z : 0) | (r.carry ? CPSR_C : 0) |
                  (r.overflow ? CPSR_V : 0);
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
    ZELVO_ARM7_INLINE std::uint32_t load_signed_byte(std::uint32_t address) {
        return sign_extend(load_byte(address), 8);
    }
    // An odd address loads the sign-extended byte there.
    ZELVO_ARM7_INLINE std::uint32_t load_signed_halfword(std::uint32_t address) {
        if ((address & 1) != 0) return load_signed_byte(address);
        std::uint32_t raw = static_cast<std::uint32_t>(bus_.read16(address)) & 0xFFFF;
        record(address, raw, AccessWidth::halfword, AccessKind::read);
        return sign_extend(raw, 16);
    }
    ZELVO_ARM7_INLINE void store_word(std::uint32_t address, std::uint32_t value) {
        address &= ~3u;
        ++c_.run_stores;
        bus_.write32(address, value);
        record(address, value, AccessWidth::word, AccessKind::write);
    }
    ZELVO_ARM7_INLINE void store_halfword(std::uint32_t address, std::uint32_t value) {
        address &= ~1u;
        value &= 0xFFFF;
        ++c_.run_stores;
        bus_.write16(address, value);
        record(address, value, AccessWidth::halfword, AccessKind::write);
    }
    ZELVO_ARM7_INLINE void store_byte(std::uint32_t address, std::uint32_t value) {
        value &= 0xFF;
        ++c_.run_stores;
        bus_.write8(address, value);
        record(address, value, AccessWidth::byte, AccessKind::write);
    }

    // The accesses of the transfer forms, shared by their two paths. With `Direct` they use the
    // bus's host pointer to plain memory and report false, having done nothing, where it has none
    // (so the form is run again on the bus path); without it they go through the bus and succeed.
    // Loads by kind: word and halfword rotated, byte, signed byte, signed halfword.
    enum class Load : std::uint8_t { word, halfword, byte, signed_byte, signed_halfword };

    template <bool Direct, Load Kind>
    ZELVO_ARM7_INLINE bool load(std::uint32_t address, std::uint32_t& value) {
        if constexpr (!Direct) {
            if constexpr (Kind == Load::word) value = load_word_rotated(address);
            if constexpr (Kind == Load::halfword) value = load_halfword_rotated(address);
            if constexpr (Kind == Load::byte) value = load_byte(address);
            if constexpr (Kind == Load::signed_byte) value = load_signed_byte(address);
            if constexpr (Kind == Load::signed_halfword) value = load_signed_halfword(address);
            return true;
        } else {
            if constexpr (Kind == Load::word) {
                const std::uint8_t* p = bus_.direct_read(address & ~3u, 4);
                if (p == nullptr) return false;
                value = std::rotr(get_le(p, 4), static_cast<int>((address & 3) * 8));
            } else if constexpr (Kind == Load::halfword) {
                const std::uint8_t* p = bus_.direct_read(address & ~1u, 2);
                if (p == nullptr) return false;
                value = std::rotr(get_le(p, 2), static_cast<int>((address & 1) * 8));
            } else if constexpr (Kind == Load::byte || Kind == Load::signed_byte) {
                const std::uint8_t* p = bus_.direct_read(address, 1);
                if (p == nullptr) return false;
                value = Kind == Load::byte ? *p : sign_extend(*p, 8);
            } else {
                const bool odd = (address & 1) != 0;
                const std::uint8_t* p = bus_.direct_read(address, odd ? 1 : 2);
                if (p == nullptr) return false;
                value = odd ? sign_extend(*p, 8) : sign_extend(get_le(p, 2), 16);
            }
            return true;
        }
    }

    // A load into a register, which changes only when the load was made.
    template <bool Direct, Load Kind>
    ZELVO_ARM7_INLINE bool load_into(std::uint32_t address, std::uint32_t& reg) {
        std::uint32_t value;
        if (!load<Direct, Kind>(address, value)) return false;
        reg = value;
        return true;
    }

    template <bool Direct, unsigned Size>
    ZELVO_ARM7_INLINE bool store(std::uint32_t address, std::uint32_t value) {
        if constexpr (!Direct) {
            if constexpr (Size == 4) store_word(address, value);
            if constexpr (Size == 2) store_halfword(address, value);
            if constexpr (Size == 1) store_byte(address, value);
            return true;
        } else {
            std::uint8_t* p = bus_.direct_write(address & ~(Size - 1), Size);
            if (p == nullptr) return false;
            ++c_.run_stores;
            put_le(p, Size, value);
            return true;
        }
    }

    // The words of a block transfer: through the bus, or through one host pointer for the whole
    // block, whose first word is at `first`.
    template <bool Direct, bool Reads>
    struct BlockAccess {
        Executor& e;
        std::conditional_t<Reads, const std::uint8_t*, std::uint8_t*> base = nullptr;
        std::uint32_t first = 0;

        // Whether the `words` words from `first` (aligned) can be reached this way: always on the
        // bus path, where the whole block is plain memory on the direct path.
        ZELVO_ARM7_INLINE bool open(std::uint32_t first_word, std::uint32_t words) {
            if constexpr (Direct) {
                first = first_word;
                if constexpr (Reads)
                    base = e.bus_.direct_read(first_word, words * 4);
                else
                    base = e.bus_.direct_write(first_word, words * 4);
                return base != nullptr;
            } else {
                return true;
            }
        }
        ZELVO_ARM7_INLINE std::uint32_t read(std::uint32_t aligned) {
            if constexpr (Direct) {
                return get_le(base + (aligned - first), 4);
            } else {
                std::uint32_t value = static_cast<std::uint32_t>(e.bus_.read32(aligned));
                e.record(aligned, value, AccessWidth::word, AccessKind::read);
                return value;
            }
        }
        ZELVO_ARM7_INLINE void write(std::uint32_t aligned, std::uint32_t value) {
            if constexpr (Direct) {
                ++e.c_.run_stores;
                put_le(base + (aligned - first), 4, value);
            } else
                e.store_word(aligned, value);
        }
    };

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
        std::uint64_t product = is_signed ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(rm)} *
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

    // The transfers take their P, U, B/S, W and L bits (bits 24-20) as `Bits` (bit 4 = P ... bit 0
    // = L), so each handler's address arithmetic and write-back are straight code; the handler
    // tables pick the instantiation from the same bits of the word. With `Direct` they return false
    // before any effect where their memory is not plain (see `load`).
    template <bool Direct, bool Immediate, unsigned Bits>
    bool single_transfer(std::uint32_t op) {
        constexpr bool pre = (Bits & 16) != 0, up = (Bits & 8) != 0, byte = (Bits & 4) != 0;
        constexpr bool write_back = !pre || (Bits & 2) != 0, is_load = (Bits & 1) != 0;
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
        std::uint32_t computed = up ? base + offset : base - offset;
        std::uint32_t address = pre ? computed : base;
        if constexpr (is_load) {
            std::uint32_t value;
            if (!load < Direct, byte ? Load::byte : Load::word > (address, value)) return false;
            if constexpr (write_back) set_reg(rn, computed);
            set_reg(rd, value);
        } else {
            // The stored r15 is read a cycle later than an operand, one word further on.
            std::uint32_t value = rd == 15 ? c_.regs[15] + 4 : c_.regs[rd];
            if (!store < Direct, byte ? 1u : 4u > (address, value)) return false;
            if constexpr (write_back) set_reg(rn, computed);
        }
        return true;
    }

    // Halfword and signed transfers; Type is bits 5-6 (1 unsigned halfword, 2 signed byte,
    // 3 signed halfword), `Bits` the P, U, W and L bits (bit 3 = P ... bit 0 = L).
    template <bool Direct, bool Immediate, unsigned Type, unsigned Bits>
    bool halfword_transfer(std::uint32_t op) {
        constexpr bool pre = (Bits & 8) != 0, up = (Bits & 4) != 0;
        constexpr bool write_back = !pre || (Bits & 2) != 0, is_load = (Bits & 1) != 0;
        std::uint32_t offset;
        if constexpr (Immediate)
            offset = ((op >> 4) & 0xF0) | (op & 0xF);
        else
            offset = c_.regs[op & 15];
        unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
        std::uint32_t base = c_.regs[rn];
        std::uint32_t computed = up ? base + offset : base - offset;
        std::uint32_t address = pre ? computed : base;
        if constexpr (is_load) {
            constexpr Load kind = Type == 1 ? Load::halfword : Type == 2 ? Load::signed_byte : Load::signed_halfword;
            std::uint32_t value;
            if (!load<Direct, kind>(address, value)) return false;
            if constexpr (write_back) set_reg(rn, computed);
            set_reg(rd, value);
        } else {
            if (!store<Direct, 2>(address, (rd == 15 ? c_.regs[15] + 4 : c_.regs[rd]) & 0xFFFF)) return false;
            if constexpr (write_back) set_reg(rn, computed);
        }
        return true;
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

    // ARM LDM/STM, `Bits` the P, U, S, W and L bits (bit 4 = P ... bit 0 = L). A stored r15 reads
    // the instruction's address + 12.
    template <bool Direct, unsigned Bits>
    bool block_transfer(std::uint32_t op) {
        constexpr bool pre = (Bits & 16) != 0, up = (Bits & 8) != 0, s_bit = (Bits & 4) != 0;
        constexpr bool write_back = (Bits & 2) != 0, is_load = (Bits & 1) != 0;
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
        std::uint32_t new_base = up ? base + size : base - size;
        std::uint32_t address = up ? (pre ? base + 4 : base) : (pre ? new_base : new_base + 4);
        BlockAccess<Direct, is_load> access{*this};
        if (!access.open(address & ~3u, static_cast<std::uint32_t>(std::popcount(list)))) return false;
        unsigned first_user = 16;
        if constexpr (s_bit) {
            int bank = bank_of(c_.cpsr);
            if ((!is_load || (list & 0x8000) == 0) && bank >= 0) first_user = first_banked_register(bank);
        }
        if constexpr (!is_load) {
            unsigned lowest = static_cast<unsigned>(std::countr_zero(list));
            for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
                auto r = static_cast<unsigned>(std::countr_zero(rest));
                std::uint32_t value;
                if (r >= first_user && r <= 14)
                    value = c_.user_banked[r];
                else if (r == 15)
                    value = c_.regs[15] + 4;
                else if (write_back && r == rn && r != lowest)
                    value = new_base;
                else
                    value = c_.regs[r];
                access.write(address & ~3u, value);
                address += 4;
            }
            if constexpr (write_back) set_reg(rn, new_base);
        } else {
            std::uint32_t pc_value = 0;
            for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
                auto r = static_cast<unsigned>(std::countr_zero(rest));
                std::uint32_t value = access.read(address & ~3u);
                address += 4;
                if (r == 15)
                    pc_value = value;
                else if (r >= first_user && r <= 14) {
                    c_.user_banked[r] = value;
                    ++c_.run_stores;  // state `run` does not compare
                } else
                    c_.regs[r] = value;
            }
            if (write_back && (list & (1u << rn)) == 0) set_reg(rn, new_base);
            if ((list & 0x8000) != 0) {
                if (s_bit) c_.restore_cpsr();
                c_.branch_to(pc_value);
            }
        }
        return true;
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
        c_.cpsr_low = c_.cpsr & 0x0FFFFFFFu;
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
            ++c_.run_stores;  // state `run` does not compare
        } else {
            // The T bit is never written here: state changes only through BX and exception returns.
            if (control && is_privileged(c_.cpsr)) mask |= 0xDF;
            c_.write_cpsr((c_.cpsr & ~mask) | (value & mask));
        }
    }

    // ---- Thumb ----

    // Increment-after transfers with write-back of Rb. With `listed_base_rule` (STMIA) a listed
    // base stores the new base unless it is the lowest listed register.
    template <bool Direct, ThumbForm Form>
    bool thumb_transfer(std::uint32_t op);
    template <bool Direct>
    bool thumb_block_store(unsigned rb, std::uint32_t list, bool listed_base_rule);
    template <bool Direct>
    bool thumb_block_load(unsigned rb, std::uint32_t list);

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
using Handler = void (*)(Arm7&, B&, std::uint32_t);

}  // namespace zelvo::gba::cpu::detail
