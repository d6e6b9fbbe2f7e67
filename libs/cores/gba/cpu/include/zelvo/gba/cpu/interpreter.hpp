// The ARM7TDMI instruction step: DMA and IRQ decisions, the three-slot pipeline, and the effect of
// every ARM and Thumb form. Timing is one event-clock cycle per step; wait states, the multiplier's
// extra cycles and the real pipeline's stall behaviour are not modelled.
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

template <Bus B>
template <bool Direct>
inline bool Executor<B>::thumb_block_store(unsigned rb, std::uint32_t list, bool listed_base_rule) {
    // Empty lists store r15 alone and move the base by 16 words, as on ARM.
    std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
    if (list == 0) list = 0x8000;
    std::uint32_t base = c_.regs[rb];
    BlockAccess<Direct, false> access{*this};
    if (!access.open(base & ~3u, static_cast<std::uint32_t>(std::popcount(list)))) return false;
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
        access.write(address & ~3u, value);
        address += 4;
    }
    c_.regs[rb] = new_base;
    return true;
}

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
        case F::ldr_pc: return load_into<Direct, Load::word>((regs[15] & ~3u) + imm8 * 4, regs[r8]);
        case F::str_reg: return store<Direct, 4>(reg_address, regs[rd]);
        case F::strh_reg: return store<Direct, 2>(reg_address, regs[rd] & 0xFFFF);
        case F::strb_reg: return store<Direct, 1>(reg_address, regs[rd] & 0xFF);
        case F::ldrsb_reg: return load_into<Direct, Load::signed_byte>(reg_address, regs[rd]);
        case F::ldr_reg: return load_into<Direct, Load::word>(reg_address, regs[rd]);
        case F::ldrh_reg: return load_into<Direct, Load::halfword>(reg_address, regs[rd]);
        case F::ldrb_reg: return load_into<Direct, Load::byte>(reg_address, regs[rd]);
        case F::ldrsh_reg: return load_into<Direct, Load::signed_halfword>(reg_address, regs[rd]);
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
            std::uint32_t size = list == 0 ? 0x40 : static_cast<std::uint32_t>(std::popcount(list)) * 4;
            std::uint32_t old_sp = regs[13];
            std::uint32_t start = old_sp - size;
            regs[13] = start;
            if (!thumb_block_store<Direct>(13, list, false)) {
                regs[13] = old_sp;
                return false;
            }
            regs[13] = start;
            return true;
        }
        case F::pop: return thumb_block_load<Direct>(13, imm8 | ((op & 0x100) != 0 ? 0x8000u : 0u));
        case F::stmia: return thumb_block_store<Direct>(r8, imm8, true);
        case F::ldmia: return thumb_block_load<Direct>(r8, imm8);
        default: return true;
    }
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

}  // namespace detail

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
