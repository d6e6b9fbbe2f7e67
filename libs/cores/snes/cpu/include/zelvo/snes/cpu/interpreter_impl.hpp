// Bodies of the 65C816 interpreter. Include this in exactly one source file per bus type and
// instantiate there with ZELVO_SNES_CPU_INSTANTIATE (S-CPU buses) or
// ZELVO_SNES_CPU_INSTANTIATE_UNTIMED (SA-1 buses).
//
// Each of the 256 opcodes is its own function, generated from the opcode matrix: the mnemonic and
// addressing mode are compile-time constants inside it, so the dispatch is one table jump and the
// mode and semantics code folds down to the instruction's own path. All internal time is charged
// in one sum before the first data access; only bus accesses can run events.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/cpu/operand.hpp"
#include "zelvo/snes/cpu/registers.hpp"
#include "zelvo/snes/cpu/timing.hpp"

namespace zelvo::snes::cpu {
namespace interpreter_detail {

using operand_detail::Resolved;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Replaces the masked bits in one assignment and leaves the other bits of P alone. Callers that
// still need the old value of a flag, such as the carry in ROL and ROR, must copy it before
// calling this.
ZELVO_CPU_INLINE void set_flag(Registers& r, u8 mask, bool on) {
    r.p = static_cast<u8>(on ? (r.p | mask) : (r.p & ~mask));
}
ZELVO_CPU_INLINE void set_nz8(Registers& r, unsigned v) {
    // The sign bit of the value is copied straight into P, which works because N is bit 7 of the
    // status register. Bits of `v` above the low byte are ignored, so callers may pass an unmasked
    // sum or difference.
    r.p = static_cast<u8>((r.p & ~(flag::N | flag::Z)) | (v & 0x80) | ((v & 0xFF) == 0 ? flag::Z : 0));
}
ZELVO_CPU_INLINE void set_nz16(Registers& r, unsigned v) {
    // Shifting right by 8 moves bit 15 onto bit 7, where N lives. 0x8000 gives N set and Z clear;
    // 0x10000 gives Z set, since the zero test looks at 16 bits.
    r.p = static_cast<u8>((r.p & ~(flag::N | flag::Z)) | ((v >> 8) & 0x80) | ((v & 0xFFFF) == 0 ? flag::Z : 0));
}
ZELVO_CPU_INLINE void set_nz(Registers& r, unsigned v, bool wide) {
    if (wide) {
        set_nz16(r, v);
    } else {
        set_nz8(r, v);
    }
}
// An 8-bit accumulator write keeps B.
ZELVO_CPU_INLINE void set_a(Registers& r, unsigned v, bool wide) {
    r.a = wide ? static_cast<u16>(v) : static_cast<u16>((r.a & 0xFF00) | (v & 0xFF));
}
// An 8-bit index load clears the high byte.
ZELVO_CPU_INLINE u16 index_value(unsigned v, bool wide) {
    return wide ? static_cast<u16>(v) : static_cast<u16>(v & 0xFF);
}

// Result of one 8-bit half of a decimal operation. `carry` uses the processor's own sense, so
// after a subtraction true means that no borrow happened, and it can be handed to the next half
// unchanged.
struct BcdStep {
    u8 result;
    bool carry;
    bool overflow;
};

// One BCD digit pair of ADC.
constexpr BcdStep bcd_add(u8 a, u8 b, bool c) {
    int lo = (a & 0x0F) + (b & 0x0F) + (c ? 1 : 0);
    // A low digit of ten or more is corrected by 6 and its decimal carry is kept as 0x10, ready to
    // be added to the high digits. For 0x19 + 0x28 the digits give 17, which becomes 0x17, and the
    // sum is 0x10 + 0x20 + 0x17 = 0x47.
    if (lo >= 10) lo = ((lo + 6) & 0x0F) | 0x10;
    int s = (a & 0xF0) + (b & 0xF0) + lo;
    // Overflow is taken from the sum before the high digit is corrected, so this line must stay
    // above the next one. For 0x58 + 0x67 the sum is 0xC5 here and V is set; the correction then
    // makes it 0x125, giving result 0x25 with carry.
    const bool v = (((a ^ s) & ~(a ^ b)) & 0x80) != 0;
    if (s >= 0xA0) s += 0x60;
    return {static_cast<u8>(s & 0xFF), s >= 0x100, v};
}

// One BCD digit pair of SBC; carry and overflow follow the binary difference.
constexpr BcdStep bcd_sub(u8 a, u8 b, bool c) {
    int lo = (a & 0x0F) - (b & 0x0F) + (c ? 1 : 0) - 1;
    // A negative low digit wraps by ten and leaves a borrow of 0x10 for the high digits. For 0x42
    // - 0x17 with carry set, the digits give -5, which becomes 5 - 16 = -11, and 0x30 - 11 is
    // 0x25.
    if (lo < 0) lo = ((lo + 10) & 0x0F) - 0x10;
    int s = lo + (a & 0xF0) - (b & 0xF0);
    // A negative total means the high digit borrowed too. For 0x12 - 0x34 with carry set, `s` is
    // -40 here and -136 after the correction, whose low byte is 0x78.
    if (s < 0) s -= 0x60;
    // The plain binary difference, with a clear carry taking one more away. It supplies only the
    // flags: 0x12 - 0x34 is negative, so carry comes back false.
    const int t = a - b - (c ? 0 : 1);
    const bool v = (((a ^ t) & (a ^ b)) & 0x80) != 0;
    return {static_cast<u8>(s & 0xFF), t >= 0, v};
}

// Adds with carry and sets N, V, Z and C. Subtraction uses the same path by passing the complement
// of the operand: 0x50 - 0x10 with carry set is 0x50 + 0xEF + 1 = 0x140, so the result is 0x40 and
// the set carry means no borrow. The operand may have bits above the width, so it is masked before
// the sum.
ZELVO_CPU_INLINE void add_binary(Registers& r, unsigned v, bool wide) {
    // C is bit 0 of P, so the masked value is already the 0 or 1 to add. It must be read before
    // the flags are rewritten below.
    const unsigned c = r.p & flag::C;
    if (wide) {
        const unsigned a = r.a;
        const unsigned sum = a + (v & 0xFFFF) + c;
        set_flag(r, flag::V, ((a ^ sum) & ~(a ^ v) & 0x8000) != 0);
        set_flag(r, flag::C, sum > 0xFFFF);
        r.a = static_cast<u16>(sum);
        set_nz16(r, sum);
    } else {
        const unsigned a = r.a & 0xFF;
        const unsigned sum = a + (v & 0xFF) + c;
        // V is set when both inputs have the same sign and the sum has the other one. 0x7F + 0x01
        // gives 0x80, so V is set while C stays clear.
        set_flag(r, flag::V, ((a ^ sum) & ~(a ^ v) & 0x80) != 0);
        set_flag(r, flag::C, sum > 0xFF);
        set_a(r, sum, false);
        set_nz8(r, sum);
    }
}

// Decimal ADC or SBC, built from one or two byte-sized steps. The 16-bit form feeds the carry of
// the low byte into the high byte: 0x0199 + 0x0001 gives low byte 0x00 with carry, then high byte
// 0x02, so A becomes 0x0200.
template <bool Subtract>
ZELVO_CPU_INLINE void add_decimal(Registers& r, unsigned v, bool wide) {
    const auto step = [](u8 a, u8 b, bool c) { return Subtract ? bcd_sub(a, b, c) : bcd_add(a, b, c); };
    const BcdStep lo = step(static_cast<u8>(r.a), static_cast<u8>(v), (r.p & flag::C) != 0);
    if (!wide) {
        set_a(r, lo.result, false);
        set_flag(r, flag::C, lo.carry);
        set_flag(r, flag::V, lo.overflow);
        set_nz8(r, lo.result);
        return;
    }
    const BcdStep hi = step(static_cast<u8>(r.a >> 8), static_cast<u8>(v >> 8), lo.carry);
    r.a = static_cast<u16>((hi.result << 8) | lo.result);
    // Carry and overflow come from the high half alone, because the low half's carry was already
    // used up in it. Z needs both halves to be zero; a low byte of 0x00 under a high byte of 0x02
    // leaves it clear.
    set_flag(r, flag::C, hi.carry);
    set_flag(r, flag::V, hi.overflow);
    set_flag(r, flag::N, (hi.result & 0x80) != 0);
    set_flag(r, flag::Z, lo.result == 0 && hi.result == 0);
}

// Sets flags as for a subtraction without storing the result; V and the incoming carry play no
// part. Both sides are masked first so that a hidden B or stray operand bits cannot affect an
// 8-bit compare. With 0x10 against 0x20, C is clear and the wrapped difference has low byte 0xF0,
// so N is set.
ZELVO_CPU_INLINE void compare(Registers& r, unsigned reg, unsigned v, bool wide) {
    const unsigned mask = wide ? 0xFFFF : 0xFF;
    reg &= mask;
    v &= mask;
    set_flag(r, flag::C, reg >= v);
    set_nz(r, reg - v, wide);
}

// Accumulator-width or index-width operations on a fetched operand.
template <Mnemonic Mn>
ZELVO_CPU_INLINE void read_op(Registers& r, unsigned v, bool wide, bool immediate) {
    using enum Mnemonic;
    if constexpr (Mn == LDA) {
        set_a(r, v, wide);
        set_nz(r, v, wide);
    } else if constexpr (Mn == LDX) {
        r.x = index_value(v, wide);
        set_nz(r, v, wide);
    } else if constexpr (Mn == LDY) {
        r.y = index_value(v, wide);
        set_nz(r, v, wide);
    } else if constexpr (Mn == AND || Mn == EOR || Mn == ORA) {
        // At 8 bits the result may carry bits from B, which does no harm: `set_a` and `set_nz`
        // look at the low byte alone when `wide` is false.
        const unsigned res = Mn == AND ? (r.a & v) : Mn == EOR ? (r.a ^ v) : (r.a | v);
        set_a(r, res, wide);
        set_nz(r, res, wide);
    } else if constexpr (Mn == ADC) {
        if (r.p & flag::D) {
            add_decimal<false>(r, v, wide);
        } else {
            add_binary(r, v, wide);
        }
    } else if constexpr (Mn == SBC) {
        if (r.p & flag::D) {
            add_decimal<true>(r, v, wide);
        } else {
            // The complement turns the subtraction into an addition with the carry as the "no
            // borrow" bit. The decimal path above passes `v` itself, since `bcd_sub` does its own
            // subtracting.
            add_binary(r, ~v, wide);
        }
    } else if constexpr (Mn == CMP) {
        compare(r, r.a, v, wide);
    } else if constexpr (Mn == CPX) {
        compare(r, r.x, v, wide);
    } else if constexpr (Mn == CPY) {
        compare(r, r.y, v, wide);
    } else if constexpr (Mn == BIT) {
        const unsigned top = wide ? 0x8000 : 0x80;
        const unsigned mask = wide ? 0xFFFF : 0xFF;
        // BIT tests against A for Z but takes N and V from the operand's own top two bits. The
        // immediate form changes Z alone, which is why `immediate` is passed down to here.
        set_flag(r, flag::Z, (r.a & v & mask) == 0);
        if (!immediate) {
            set_flag(r, flag::N, (v & top) != 0);
            set_flag(r, flag::V, (v & (top >> 1)) != 0);
        }
    } else {
        // LDA is handled by the first branch, so this condition is false whenever the branch is
        // compiled. A mnemonic wrongly classed as a read then stops the build instead of doing
        // nothing at run time.
        static_assert(Mn == LDA, "not a read instruction");
    }
}

// Shifts, steps and bit modifies; returns the new value at the width.
template <Mnemonic Mn>
ZELVO_CPU_INLINE unsigned rmw_op(Registers& r, unsigned v, bool wide) {
    using enum Mnemonic;
    const unsigned mask = wide ? 0xFFFF : 0xFF;
    const unsigned top = wide ? 0x8000 : 0x80;
    // For the accumulator form the caller passes the full A, so B has to be masked off at 8 bits,
    // or a right shift would pull its lowest bit into the result.
    v &= mask;
    unsigned res;
    if constexpr (Mn == ASL) {
        set_flag(r, flag::C, (v & top) != 0);
        res = (v << 1) & mask;
    } else if constexpr (Mn == LSR) {
        set_flag(r, flag::C, (v & 1) != 0);
        res = v >> 1;
    } else if constexpr (Mn == ROL) {
        // The old carry is saved before C is overwritten with the bit shifted out. ROR does the
        // same but places the carry at the top: 0x01 at 8 bits with carry set gives 0x80, with C
        // set again from the old bit 0.
        const unsigned c = r.p & flag::C;
        set_flag(r, flag::C, (v & top) != 0);
        res = ((v << 1) | c) & mask;
    } else if constexpr (Mn == ROR) {
        const unsigned c = (r.p & flag::C) ? top : 0;
        set_flag(r, flag::C, (v & 1) != 0);
        res = (v >> 1) | c;
    } else if constexpr (Mn == INC) {
        res = (v + 1) & mask;
    } else if constexpr (Mn == DEC) {
        res = (v - 1) & mask;
    } else if constexpr (Mn == TSB || Mn == TRB) {
        // TSB and TRB set Z from the old value ANDed with A, not from the result, and leave N
        // alone, so they return before the common flag update. With A = 0xF1 and memory 0x0F at 8
        // bits, Z is clear and the new value is 0xFF for TSB or 0x0E for TRB.
        set_flag(r, flag::Z, (v & r.a & mask) == 0);
        return Mn == TSB ? (v | r.a) & mask : (v & ~r.a) & mask;
    } else {
        static_assert(Mn == ASL, "not a read-modify-write instruction");
    }
    set_nz(r, res, wide);
    return res;
}

// Evaluates the branch condition from P alone. Since `Mn` is a constant, a single return remains
// for a given opcode, and a mnemonic without a condition falls through to true.
template <Mnemonic Mn>
ZELVO_CPU_INLINE bool branch_taken(u8 p) {
    using enum Mnemonic;
    if constexpr (Mn == BCC) return !(p & flag::C);
    if constexpr (Mn == BCS) return (p & flag::C) != 0;
    if constexpr (Mn == BEQ) return (p & flag::Z) != 0;
    if constexpr (Mn == BNE) return !(p & flag::Z);
    if constexpr (Mn == BMI) return (p & flag::N) != 0;
    if constexpr (Mn == BPL) return !(p & flag::N);
    if constexpr (Mn == BVC) return !(p & flag::V);
    if constexpr (Mn == BVS) return (p & flag::V) != 0;
    return true;  // BRA
}

// Everything that depends on the bus type. The constants below ask at compile time what the bus
// offers, so an optional hook costs nothing on a bus that lacks it. `run` is the path of one
// opcode, `enter` the path of an interrupt, and both use the stack helpers here.
template <Bus B>
struct Exec {
    static constexpr bool main = B::kind == BusKind::main;
    static constexpr bool drives_data_bus = requires(B & bus, u8 v) { bus.set_data_bus(v); };
    // An untimed bus may still want the peeked operand and pointer bytes counted (the SA-1 waits
    // on its slow memory for them too).
    static constexpr bool counts_peeks = requires(B & bus, u16 a, u8 b) { bus.count_peek(a, b); };
    // Guards the calls to `extra`: a bus that is neither the main one nor a counter of peeks has
    // neither of the functions that `extra` calls, so it must not be reached for such a bus.
    static constexpr bool times_peeks = main || counts_peeks;

    // Operand and pointer bytes are peeked, so the bytes they put on the data bus are set here:
    // the last operand byte fetched (an instruction without operand leaves its opcode there).
    template <AddressingMode M>
    static ZELVO_CPU_INLINE void drive_operand(B& bus, const Operand& op, unsigned n) {
        using enum AddressingMode;
        if constexpr (!drives_data_bus) {
            (void)bus;
            (void)op;
            (void)n;
        } else if constexpr (M == AbsoluteLong || M == AbsoluteLongX) {
            // The bank is the last of the three operand bytes of a long address, so it is what
            // remains on the bus.
            bus.set_data_bus(static_cast<u8>(op.long_address >> 16));
        } else if constexpr (M == Direct || M == DirectX || M == DirectY || M == DirectIndirectLong ||
                             M == DirectIndirectLongY || M == DirectIndirect || M == DirectIndexedIndirect ||
                             M == DirectIndirectY || M == StackRelative || M == StackRelativeIndirectY) {
            bus.set_data_bus(op.byte);
        } else if constexpr (M == BlockMove) {
            bus.set_data_bus(static_cast<u8>(op.word));  // the source bank
        } else if constexpr (M != Accumulator) {
            // The remaining modes have an operand of zero, one or two bytes. The count must be the
            // run-time one because an immediate operand changes length with M or X; with zero
            // bytes the bus is left as it was.
            if (n == 2) {
                bus.set_data_bus(static_cast<u8>(op.word >> 8));
            } else if (n == 1) {
                bus.set_data_bus(static_cast<u8>(op.word));
            }
        }
    }
    // After a pointer: its last byte (the high byte, or the bank of a long pointer).
    template <AddressingMode M>
    static ZELVO_CPU_INLINE void drive_pointer(B& bus, const Resolved& ea) {
        using enum AddressingMode;
        if constexpr (!drives_data_bus) {
            (void)bus;
            (void)ea;
        } else if constexpr (M == DirectIndirectLong || M == DirectIndirectLongY) {
            bus.set_data_bus(ea.pointer_bank);
        } else if constexpr (M == DirectIndirect || M == DirectIndexedIndirect || M == DirectIndirectY ||
                             M == StackRelativeIndirectY) {
            bus.set_data_bus(static_cast<u8>(ea.pointer >> 8));
        }
    }
    // Works out the effective address and then leaves the pointer's last byte on the data bus. It
    // has to follow `drive_operand` and come before the data access, so that the bus value changes
    // in the order operand, pointer, data.
    template <AddressingMode M>
    static ZELVO_CPU_INLINE Resolved resolve_data(const Registers& r, B& bus, const Operand& op) {
        const Resolved ea = operand_detail::resolve<M>(r, bus, op);
        drive_pointer<M>(bus, ea);
        return ea;
    }

    // Addresses travel as 24-bit values here, with the bank in bits 16 to 23, and are split for
    // the bus. 0x7E1234 becomes address 0x1234 in bank 0x7E.
    static ZELVO_CPU_INLINE u8 read(B& bus, u32 a) { return bus.read(static_cast<u16>(a), static_cast<u8>(a >> 16)); }
    static ZELVO_CPU_INLINE void write(B& bus, u32 a, unsigned v) {
        bus.write(static_cast<u16>(a), static_cast<u8>(a >> 16), static_cast<u8>(v));
    }
    // 16-bit data: low byte at the address, high byte at its second address.
    static ZELVO_CPU_INLINE unsigned read_data(B& bus, const Resolved& ea, bool wide) {
        unsigned v = read(bus, ea.addr);
        // The second address comes from the resolved operand instead of adding 1 here, because the
        // wrap depends on the mode: 65C816 direct-page and stack data stay in bank 0, while
        // absolute data can run on into the next bank.
        if (wide) v |= static_cast<unsigned>(read(bus, ea.next)) << 8;
        return v;
    }
    static ZELVO_CPU_INLINE void write_data(B& bus, const Resolved& ea, unsigned v, bool wide) {
        write(bus, ea.addr, v & 0xFF);
        if (wide) write(bus, ea.next, (v >> 8) & 0xFF);
    }

    // Stack. The "old" 6502 operations keep S in page 1 after every byte in emulation mode; the
    // 65C816 additions move S as a plain 16-bit value (the invariant fixes the high byte after).
    template <bool Old>
    static ZELVO_CPU_INLINE void push(Registers& r, B& bus, unsigned v) {
        // S points at the next free byte, so the write comes before the decrement. In emulation
        // mode with S = 0x0100, the old form goes to 0x01FF and the new form to 0x00FF.
        bus.write(r.s, 0, static_cast<u8>(v));
        r.s = (Old && r.emulation) ? static_cast<u16>(0x0100 | ((r.s - 1) & 0xFF)) : static_cast<u16>(r.s - 1);
    }
    template <bool Old>
    static ZELVO_CPU_INLINE u8 pull(Registers& r, B& bus) {
        // The mirror of `push`: S moves first, then the byte is read. In emulation mode with S =
        // 0x01FF the old form reads 0x0100 and the new form reads 0x0200. An instruction and its
        // counterpart need the same `Old` value to meet at the same addresses.
        r.s = (Old && r.emulation) ? static_cast<u16>(0x0100 | ((r.s + 1) & 0xFF)) : static_cast<u16>(r.s + 1);
        return bus.read(r.s, 0);
    }
    template <bool Old>
    static ZELVO_CPU_INLINE void push16(Registers& r, B& bus, unsigned v) {
        // The high byte goes first so that the value lies in memory with its low byte at the lower
        // address, the order in which `pull16` takes it back.
        push<Old>(r, bus, (v >> 8) & 0xFF);
        push<Old>(r, bus, v & 0xFF);
    }
    template <bool Old>
    static ZELVO_CPU_INLINE u16 pull16(Registers& r, B& bus) {
        // Two separate statements fix the order of the pulls; inside one expression the compiler
        // could run them either way round.
        const unsigned lo = pull<Old>(r, bus);
        const unsigned hi = pull<Old>(r, bus);
        return static_cast<u16>(lo | (hi << 8));
    }

    // The instruction's internal time and operand / pointer extras, before any data access.
    static ZELVO_CPU_INLINE void charge(B& bus, unsigned cycles, unsigned extras) {
        if constexpr (main) {
            // A processor cycle counts as 6 master cycles, and `extras` holds what slower operand
            // and pointer bytes take beyond that. Three cycles with one operand byte of access
            // time 8 charge 3 * 6 + 2 = 20. The callers must have finished adding to `extras` by
            // now.
            bus.add_cycles(static_cast<std::uint64_t>(cycles) * 6 + extras);
            bus.begin_instruction();
        } else {
            (void)bus;
            (void)cycles;
            (void)extras;
        }
    }
    static ZELVO_CPU_INLINE unsigned extra(B& bus, u16 address, u8 bank) {
        if constexpr (main) {
            // The 6 is subtracted because `charge` already multiplies the cycles by 6, so a byte
            // with access time 8 adds 2 and one with access time 6 adds nothing.
            return static_cast<unsigned>(bus.access_time(address, bank)) - 6;
        } else {
            bus.count_peek(address, bank);
            return 0;
        }
    }
    static ZELVO_CPU_INLINE unsigned operand_extras(B& bus, u16 at, u8 bank, unsigned n) {
        unsigned sum = 0;
        // Starts at 1 to pass over the opcode, which `execute` has read through the bus itself.
        // The address wraps at 16 bits and the bank stays fixed, so for an opcode at 0xFFFF the
        // first operand byte is at 0x0000 of the same bank.
        for (unsigned i = 1; i <= n; ++i) sum += extra(bus, static_cast<u16>(at + i), bank);
        return sum;
    }
    template <AddressingMode M>
    static ZELVO_CPU_INLINE unsigned pointer_extras(B& bus, const Resolved& ea) {
        using enum AddressingMode;
        constexpr unsigned bytes =
            (M == DirectIndirectLong || M == DirectIndirectLongY) ? 3
            : (M == DirectIndirect || M == DirectIndexedIndirect || M == DirectIndirectY || M == StackRelativeIndirectY)
                ? 2
                : 0;
        if constexpr (bytes == 0) {
            return 0;
        } else {
            // Pointers lie in bank 0. The second byte's address is taken from the resolver, as the
            // wrap rule for it depends on the mode and on emulation.
            unsigned sum = extra(bus, ea.pointer_at, 0) + extra(bus, ea.pointer_high_at, 0);
            if constexpr (bytes == 3) sum += extra(bus, static_cast<u16>(ea.pointer_at + 2), 0);
            return sum;
        }
    }

    // Interrupt entry; the return address is the current pc. In emulation mode bit 4 of the
    // pushed status is the break bit: set by BRK and COP, clear for NMI and IRQ, which is how a
    // handler on the shared IRQ/BRK vector tells them apart. In native mode it is X, pushed as is.
    template <bool FromVector, bool Hardware>
    static void enter(Cpu65816& cpu, B& bus, u16 target) {
        Registers& r = cpu.regs;
        const u8 old_pb = r.pb;
        const u16 ret = r.pc;
        // Native mode saves the program bank first, so that RTI, which pulls in the opposite
        // order, gets it last. Emulation mode has no such byte; RTI tests the same flag, and the
        // two must agree or the stack goes out of step.
        if (!r.emulation) push<true>(r, bus, r.pb);
        push16<true>(r, bus, ret);
        push<true>(r, bus, Hardware && r.emulation ? (r.p & ~flag::X) : r.p);
        r.p = static_cast<u8>((r.p | flag::I) & ~flag::D);
        r.pb = 0;
        if constexpr (FromVector) {
            const unsigned lo = bus.read(target, 0);
            const unsigned hi = bus.read(static_cast<u16>(target + 1), 0);
            r.pc = static_cast<u16>(lo | (hi << 8));
        } else {
            r.pc = target;
        }
        // Recorded with S as it stands after the pushes, and with the bank saved before `pb` was
        // cleared. The handler runs in bank 0, so its address needs no bank part.
        cpu.call_stack.push({(static_cast<u32>(old_pb) << 16) | ret, r.pc, r.s, CallKind::Interrupt});
        apply_invariants(r);
    }

    // Runs one opcode whose byte has already been read, with `pc` still pointing at it. The order
    // is fixed: peek the operand, resolve the address, charge the time, then touch data. The new
    // `pc` is kept in `next` and stored at the end, so helpers that need the following address
    // must use `next`, not `r.pc`.
    template <u8 Op>
    static unsigned run(Cpu65816& cpu, B& bus) {
        using enum Mnemonic;
        using enum AddressingMode;
        constexpr Mnemonic mn = OPCODES[Op].mnemonic;
        constexpr AddressingMode mode = OPCODES[Op].mode;
        constexpr bool index_width = is_index_width_mnemonic(mn);
        Registers& r = cpu.regs;
        const u16 at = r.pc;
        const Operand op = peek_operand(bus, mn, mode, at, r.pb, r);
        // Uses M and X as they are before the instruction runs, since they decide whether an
        // immediate has one or two bytes. At 0x8000, LDA immediate continues at 0x8002 with M set
        // and at 0x8003 with M clear.
        const unsigned n = operand_bytes(mn, mode, size_mode(r));
        drive_operand<mode>(bus, op, n);
        u16 next = static_cast<u16>(at + 1 + n);
        unsigned extras = 0;
        if constexpr (times_peeks) extras = operand_extras(bus, at, r.pb, n);
        // M and X are forced set in emulation mode, so the flags alone give the widths.
        const bool wide_a = (r.p & flag::M) == 0;
        // The widths are copied once here, so an instruction that changes P, such as REP or PLP,
        // does not alter its own operand sizes or timing halfway through.
        const bool wide_x = (r.p & flag::X) == 0;
        const bool wide = index_width ? wide_x : wide_a;
        const bool dp_penalty = (r.dp & 0xFF) != 0;
        unsigned cycles = 0;

        if constexpr (is_read_mnemonic(mn)) {
            unsigned v;
            if constexpr (mode == ImmediateM || mode == ImmediateX) {
                cycles = read_timing(mode, wide, dp_penalty, false);
                charge(bus, cycles, extras);
                v = op.word;
            } else {
                const Resolved ea = resolve_data<mode>(r, bus, op);
                if constexpr (times_peeks) extras += pointer_extras<mode>(bus, ea);
                bool index_extra = false;
                if constexpr (mode == AbsoluteX || mode == AbsoluteY) {
                    const unsigned index = mode == AbsoluteX ? r.x : r.y;
                    // Indexed reads take the extra cycle when the index is 16 bits wide or when
                    // adding it carries out of the low address byte. 0x12F0 with an index of 0x20
                    // gives 0xF0 + 0x20 = 0x110, so the extra applies; with 0x05 the sum is 0xF5
                    // and an 8-bit index avoids it.
                    index_extra = wide_x || ((op.word & 0xFF) + (index & 0xFF)) > 0xFF;
                } else if constexpr (mode == DirectIndirectY) {
                    index_extra = wide_x || ((ea.pointer & 0xFF) + (r.y & 0xFF)) > 0xFF;
                }
                cycles = read_timing(mode, wide, dp_penalty, index_extra);
                charge(bus, cycles, extras);
                v = read_data(bus, ea, wide);
            }
            read_op<mn>(r, v, wide, mode == ImmediateM || mode == ImmediateX);
        } else if constexpr (is_store_mnemonic(mn)) {
            const Resolved ea = resolve_data<mode>(r, bus, op);
            if constexpr (times_peeks) extras += pointer_extras<mode>(bus, ea);
            cycles = store_timing(mode, wide, dp_penalty);
            charge(bus, cycles, extras);
            // The last case is STZ, which stores zero. The full register is handed over, and
            // `write_data` sends its high byte only when the width is 16 bits.
            const unsigned v = mn == STA ? r.a : mn == STX ? r.x : mn == STY ? r.y : 0;
            write_data(bus, ea, v, wide);
        } else if constexpr (is_rmw_mnemonic(mn)) {
            cycles = rmw_timing(mode, wide_a, dp_penalty);
            if constexpr (mode == Accumulator) {
                charge(bus, cycles, extras);
                set_a(r, rmw_op<mn>(r, r.a, wide_a), wide_a);
            } else {
                // No pointer extras are added, because the read-modify-write instructions of the
                // 65C816 have no indirect modes.
                const Resolved ea = resolve_data<mode>(r, bus, op);
                charge(bus, cycles, extras);
                const unsigned v = read_data(bus, ea, wide_a);
                // The same resolved address serves the read and the write. The flags are set by
                // `rmw_op` between the two.
                write_data(bus, ea, rmw_op<mn>(r, v, wide_a), wide_a);
            }
        } else if constexpr (is_branch_mnemonic(mn)) {
            const bool taken = branch_taken<mn>(r.p);
            // The displacement counts from the following instruction and has to arrive in
            // `op.word` already sign-extended. With `next` at 0x8002 and 0xFFFE in `op.word`, the
            // target is 0x8000. The sum wraps at 16 bits, so a branch cannot leave its bank.
            const auto target = static_cast<u16>(next + op.word);
            cycles = branch_timing(taken, r.emulation, next, target);
            charge(bus, cycles, extras);
            if (taken) next = target;
        } else {
            cycles = fixed_timing(mn, mode, r.emulation, wide_a, wide_x, dp_penalty);
            if constexpr (mn == PEI) {
                // PEI is a 65C816 addition: its pointer's second byte is at the next 16-bit
                // address even where (d) would stay in the emulation-mode direct page.
                const u16 t = operand_detail::direct(r, op.byte);
                // The pointer is peeked, so its access time is added by hand on the next line.
                // That has to happen before `charge`, and the pushes after it are the first real
                // data accesses.
                const u16 pointer = operand_detail::peek16_bank0(bus, t);
                if constexpr (times_peeks) extras += extra(bus, t, 0) + extra(bus, static_cast<u16>(t + 1), 0);
                charge(bus, cycles, extras);
                push16<false>(r, bus, pointer);
            } else {
                charge(bus, cycles, extras);
                run_fixed<mn, mode>(cpu, bus, op, at, next, wide_a, wide_x);
            }
        }

        r.pc = next;
        // An instruction may have changed P, S, the index registers or the emulation flag, so the
        // register rules are restored here before anything else looks at them. The main bus is
        // told of the end only after `pc` and the registers are final.
        apply_invariants(r);
        if constexpr (main) bus.end_instruction();
        return cycles;
    }

    // Control flow, stack, transfers, flags, block moves and the idle instructions.
    template <Mnemonic Mn, AddressingMode Mode>
    static ZELVO_CPU_INLINE void run_fixed(Cpu65816& cpu, B& bus, const Operand& op, u16 at, u16& next, bool wide_a,
                                           bool wide_x) {
        using enum Mnemonic;
        using enum AddressingMode;
        // `next` arrives as the address after the instruction and is an in-out value: a jump is
        // made by overwriting it, and leaving it alone continues in sequence. A new program bank
        // is written to `r.pb` directly.
        Registers& r = cpu.regs;
        if constexpr (Mn == BRL) {
            next = static_cast<u16>(next + op.word);
        } else if constexpr (Mn == JMP) {
            if constexpr (Mode == AbsoluteLong) {
                next = static_cast<u16>(op.long_address);
                r.pb = static_cast<u8>(op.long_address >> 16);
            } else if constexpr (Mode == Absolute) {
                next = op.word;
            } else if constexpr (Mode == AbsoluteIndexedIndirect) {
                // The table for the indexed form lies in the program bank, and both the index sum
                // and the second byte's address wrap within it. The plain indirect form below
                // reads its pointer from bank 0 instead.
                const auto p = static_cast<u16>(op.word + r.x);
                const unsigned lo = bus.read(p, r.pb);
                const unsigned hi = bus.read(static_cast<u16>(p + 1), r.pb);
                next = static_cast<u16>(lo | (hi << 8));
            } else {
                const unsigned lo = bus.read(op.word, 0);
                const unsigned hi = bus.read(static_cast<u16>(op.word + 1), 0);
                next = static_cast<u16>(lo | (hi << 8));
            }
        } else if constexpr (Mn == JML) {
            const unsigned lo = bus.read(op.word, 0);
            const unsigned hi = bus.read(static_cast<u16>(op.word + 1), 0);
            // The bank byte is read before `r.pb` changes, and all three pointer bytes come from
            // bank 0, with the address wrapping at 16 bits.
            const u8 bank = bus.read(static_cast<u16>(op.word + 2), 0);
            next = static_cast<u16>(lo | (hi << 8));
            r.pb = bank;
        } else if constexpr (Mn == JSR) {
            // JSR (a,X) is a 65C816 addition and moves S as a plain 16-bit value in emulation
            // mode (it may write $00FF); JSR a keeps the 6502 page-1 rule.
            push16<Mode != AbsoluteIndexedIndirect>(r, bus, static_cast<u16>(next - 1));
            if constexpr (Mode == AbsoluteIndexedIndirect) {
                // The return address is on the stack before the pointer is read.
                const auto p = static_cast<u16>(op.word + r.x);
                const unsigned lo = bus.read(p, r.pb);
                const unsigned hi = bus.read(static_cast<u16>(p + 1), r.pb);
                next = static_cast<u16>(lo | (hi << 8));
            } else {
                // The pushed value was the address of the instruction's last byte, and RTS adds
                // the 1 back. A JSR at 0x8000 has `next` 0x8003, pushes 0x8002 and is returned
                // from to 0x8003.
                next = op.word;
            }
            const u32 bank = static_cast<u32>(r.pb) << 16;
            cpu.call_stack.push({bank | at, bank | next, r.s, CallKind::Jsr});
        } else if constexpr (Mn == JSL) {
            // The caller's address must be put together before `r.pb` is replaced below. The bank
            // is pushed ahead of the address because RTL pulls the address first.
            const u32 from = (static_cast<u32>(r.pb) << 16) | at;
            push<false>(r, bus, r.pb);
            push16<false>(r, bus, static_cast<u16>(next - 1));
            r.pb = static_cast<u8>(op.long_address >> 16);
            next = static_cast<u16>(op.long_address);
            cpu.call_stack.push({from, op.long_address & 0xFFFFFF, r.s, CallKind::Jsl});
        } else if constexpr (Mn == RTS) {
            next = static_cast<u16>(pull16<true>(r, bus) + 1);
            // The debugger's stack gets S as it stands after the pulls, so it follows the real
            // stack pointer and does not assume that calls and returns come in pairs.
            cpu.call_stack.unwind(r.s);
        } else if constexpr (Mn == RTL) {
            // The 1 is added at 16 bits, so a pulled 0xFFFF continues at 0x0000 and no carry
            // reaches the bank pulled next.
            next = static_cast<u16>(pull16<false>(r, bus) + 1);
            r.pb = pull<false>(r, bus);
            cpu.call_stack.unwind(r.s);
        } else if constexpr (Mn == RTI) {
            r.p = pull<true>(r, bus);
            // No 1 is added here, unlike RTS and RTL, because `enter` pushes the exact address to
            // resume at.
            next = pull16<true>(r, bus);
            if (!r.emulation) r.pb = pull<true>(r, bus);
            cpu.call_stack.unwind(r.s);
        } else if constexpr (Mn == BRK || Mn == COP) {
            // `enter` saves `r.pc` as the return address, so it has to be moved past the
            // instruction first; otherwise RTI would run the BRK or COP again. The handler address
            // then goes back into `next`, since `run` overwrites `pc` with it.
            r.pc = next;
            const u16 v = Mn == BRK ? (r.emulation ? vector::emulation_irq : vector::native_brk)
                                    : (r.emulation ? vector::emulation_cop : vector::native_cop);
            enter<true, false>(cpu, bus, v);
            next = r.pc;
        } else if constexpr (Mn == MVN || Mn == MVP) {
            // One execution moves a single byte. The operand holds the source bank in the low byte
            // of `op.word` and the destination bank in `op.byte`; the destination also stays in DB
            // afterwards.
            const auto src = static_cast<u8>(op.word);
            const u8 dst = op.byte;
            const u8 v = bus.read(r.x, src);
            bus.write(r.y, dst, v);
            r.db = dst;
            // Adding 0xFFFF at 16 bits is a step of -1, so MVP walks downwards with the same code.
            const u16 step = Mn == MVN ? 1 : 0xFFFF;
            r.x = static_cast<u16>(r.x + step);
            r.y = static_cast<u16>(r.y + step);
            const u16 before = r.a;
            r.a = static_cast<u16>(r.a - 1);
            // A holds the byte count minus one. While it was not zero, `next` returns to the same
            // opcode, so interrupts can be taken between bytes and the move resumes from X, Y and
            // A. A starting at 2 moves three bytes and ends at 0xFFFF.
            if (before != 0) next = at;
        } else if constexpr (Mn == WAI) {
            // Only the state changes here. `pc` still moves on to the following instruction, so an
            // interrupt that ends the wait returns there and not to the WAI.
            r.run_state = RunState::WaitingForInterrupt;
        } else if constexpr (Mn == STP) {
            r.run_state = RunState::Stopped;
        } else if constexpr (Mn == NOP || Mn == WDM) {
        } else if constexpr (Mn == CLC) {
            set_flag(r, flag::C, false);
        } else if constexpr (Mn == CLD) {
            set_flag(r, flag::D, false);
        } else if constexpr (Mn == CLI) {
            set_flag(r, flag::I, false);
        } else if constexpr (Mn == CLV) {
            set_flag(r, flag::V, false);
        } else if constexpr (Mn == SEC) {
            set_flag(r, flag::C, true);
        } else if constexpr (Mn == SED) {
            set_flag(r, flag::D, true);
        } else if constexpr (Mn == SEI) {
            set_flag(r, flag::I, true);
        } else if constexpr (Mn == REP) {
            // Set bits of the operand name the flags to clear: 0x30 clears M and X. In emulation
            // mode those two are forced set again when `run` applies the register rules.
            r.p = static_cast<u8>(r.p & ~op.word);
        } else if constexpr (Mn == SEP) {
            r.p = static_cast<u8>(r.p | op.word);
        } else if constexpr (Mn == XBA) {
            r.a = static_cast<u16>((r.a >> 8) | (r.a << 8));
            // The flags describe the new low byte at 8 bits, whatever M says. A = 0x1234 becomes
            // 0x3412, and N and Z come from 0x12.
            set_nz8(r, r.a);
        } else if constexpr (Mn == XCE) {
            // Exchanges C with the emulation flag, so the old carry must be held before C is
            // overwritten.
            const bool carry = (r.p & flag::C) != 0;
            set_flag(r, flag::C, r.emulation);
            r.emulation = carry;
        } else if constexpr (Mn == TAX || Mn == TAY || Mn == TXY || Mn == TYX || Mn == TSX) {
            const unsigned src = Mn == TAX || Mn == TAY ? r.a : Mn == TXY ? r.x : Mn == TYX ? r.y : r.s;
            // The width is that of the destination index register, not of the source. With X set,
            // a TAX from 0x1234 loads 0x0034.
            const u16 v = index_value(src, wide_x);
            if constexpr (Mn == TAX || Mn == TYX || Mn == TSX) {
                r.x = v;
            } else {
                r.y = v;
            }
            set_nz(r, v, wide_x);
        } else if constexpr (Mn == TXA || Mn == TYA) {
            const unsigned src = Mn == TXA ? r.x : r.y;
            // Here the accumulator's width decides; at 8 bits B survives and the flags look at the
            // low byte alone.
            set_a(r, src, wide_a);
            set_nz(r, src, wide_a);
        } else if constexpr (Mn == TCD) {
            r.dp = r.a;
            // Transfers between the accumulator and DP or S use all 16 bits regardless of M, so B
            // takes part even when A is 8 bits wide.
            set_nz16(r, r.dp);
        } else if constexpr (Mn == TDC || Mn == TSC) {
            r.a = Mn == TDC ? r.dp : r.s;
            set_nz16(r, r.a);
        } else if constexpr (Mn == TCS || Mn == TXS) {
            const u16 v = Mn == TCS ? r.a : r.x;
            // Emulation mode keeps S in page 1, so the high byte of the source is dropped: 0x1234
            // gives 0x0134. Neither of these two transfers touches the flags.
            r.s = r.emulation ? static_cast<u16>(0x0100 | (v & 0xFF)) : v;
        } else if constexpr (Mn == INX || Mn == DEX) {
            // The unsigned step wraps and is then cut to the width. DEX from 0 gives 0xFF with
            // 8-bit index registers and 0xFFFF with 16-bit ones.
            r.x = index_value(Mn == INX ? r.x + 1u : r.x - 1u, wide_x);
            set_nz(r, r.x, wide_x);
        } else if constexpr (Mn == INY || Mn == DEY) {
            r.y = index_value(Mn == INY ? r.y + 1u : r.y - 1u, wide_x);
            set_nz(r, r.y, wide_x);
        } else if constexpr (Mn == PHA || Mn == PHX || Mn == PHY) {
            const unsigned v = Mn == PHA ? r.a : Mn == PHX ? r.x : r.y;
            const bool w = Mn == PHA ? wide_a : wide_x;
            // The high byte is pushed first, as in `push16`, and the pulls below take the low byte
            // first. PHA follows M, while PHX and PHY follow X, so a push and its pull need the
            // same width setting to balance.
            if (w) push<true>(r, bus, (v >> 8) & 0xFF);
            push<true>(r, bus, v & 0xFF);
        } else if constexpr (Mn == PLA || Mn == PLX || Mn == PLY) {
            const bool w = Mn == PLA ? wide_a : wide_x;
            unsigned v = pull<true>(r, bus);
            if (w) v |= static_cast<unsigned>(pull<true>(r, bus)) << 8;
            if constexpr (Mn == PLA) {
                set_a(r, v, w);
            } else if constexpr (Mn == PLX) {
                r.x = index_value(v, w);
            } else {
                r.y = index_value(v, w);
            }
            set_nz(r, v, w);
        } else if constexpr (Mn == PHP) {
            push<true>(r, bus, r.p);
        } else if constexpr (Mn == PLP) {
            r.p = pull<true>(r, bus);
        } else if constexpr (Mn == PHB) {
            push<false>(r, bus, r.db);
        } else if constexpr (Mn == PHK) {
            push<false>(r, bus, r.pb);
        } else if constexpr (Mn == PHD) {
            push16<false>(r, bus, r.dp);
        } else if constexpr (Mn == PEA) {
            push16<false>(r, bus, op.word);
        } else if constexpr (Mn == PER) {
            // Pushes an address relative to the following instruction, computed at 16 bits without
            // a bank. No memory is read at that address.
            push16<false>(r, bus, static_cast<u16>(next + op.word));
        } else if constexpr (Mn == PLB) {
            r.db = pull<false>(r, bus);
            // PLB sets N and Z from the pulled byte; PHB, its counterpart, leaves the flags alone.
            set_nz8(r, r.db);
        } else if constexpr (Mn == PLD) {
            r.dp = pull16<false>(r, bus);
            set_nz16(r, r.dp);
        } else {
            // NOP is handled above, so this fails to compile for an opcode that reaches it. As the
            // table below instantiates all 256 opcodes, a gap shows up at build time.
            static_assert(Mn == NOP, "opcode without an implementation");
        }
    }

    // Expands the index pack 0 to 255 into one function address per opcode, so a table position
    // equals its opcode byte.
    template <std::size_t... I>
    static constexpr std::array<unsigned (*)(Cpu65816&, B&), 256> make_table(std::index_sequence<I...>) {
        return {{&run<static_cast<u8>(I)>...}};
    }
};

// One constant table per bus type, filled by the compiler, so nothing has to be set up before the
// first `execute`.
template <Bus B>
inline constexpr std::array<unsigned (*)(Cpu65816&, B&), 256> HANDLERS =
    Exec<B>::make_table(std::make_index_sequence<256>{});

}  // namespace interpreter_detail

// The opcode is fetched with a real bus read, unlike the operand bytes, which are peeked later.
// `pc` is left on the opcode because `run` measures the operand and the next address from there.
template <Bus B>
unsigned Cpu65816::execute(B& bus) {
    const std::uint8_t opcode = bus.read(regs.pc, regs.pb);
    return interpreter_detail::HANDLERS<B>[opcode](*this, bus);
}

// Enters with the hardware form, so the break bit is cleared in the pushed status in emulation
// mode. `pc` must already be the address to resume at, which holds between instructions.
template <Bus B>
void Cpu65816::interrupt(B& bus, std::uint16_t vector_address) {
    interpreter_detail::Exec<B>::template enter<true, true>(*this, bus, vector_address);
}

// Same entry as `interrupt`, but `handler` goes straight into `pc` and no vector is read from the
// bus.
template <Bus B>
void Cpu65816::interrupt_to(B& bus, std::uint16_t handler) {
    interpreter_detail::Exec<B>::template enter<false, true>(*this, bus, handler);
}

// Changes `pc` alone. The program bank keeps its value, so it must already be 0 for execution to
// start in bank 0.
template <Bus B>
void Cpu65816::load_reset_vector(B& bus) {
    const unsigned lo = bus.read(vector::reset, 0);
    const unsigned hi = bus.read(static_cast<std::uint16_t>(vector::reset + 1), 0);
    regs.pc = static_cast<std::uint16_t>(lo | (hi << 8));
}

namespace interpreter_detail {

// Everything of the step but a plain instruction: interrupt entry, WAI and STP. Kept out of line
// so the common path stays a few tests and a jump.
template <MainBus B>
[[gnu::noinline]] void step_slow(Cpu65816& cpu, B& bus, bool nmi) {
    Registers& r = cpu.regs;
    const auto idle = [&bus] {
        // WAI and STP only let time pass, in whole processor cycles, up to the next event.
        const std::uint64_t wait = bus.cycles_to_next_event();
        // Rounds up to whole cycles of 6 master cycles, with at least one so that time moves on
        // even when the event is due now. A wait of 7 gives (7 + 5) / 6 = 2 cycles, or 12; a wait
        // of 0 still adds 6.
        bus.add_cycles(std::max<std::uint64_t>(1, (wait + 5) / 6) * 6);
    };
    // Must come first: a stopped processor ignores both interrupt sources, and nothing in the step
    // brings it back to running.
    if (r.run_state == RunState::Stopped) {
        idle();  // a pending NMI stays pending
        return;
    }
    // Native entry takes one cycle more, since the program bank is pushed as well: 48 master
    // cycles against 42.
    const std::uint64_t entry_cycles = r.emulation ? 7 : 8;
    // `step` has already taken the NMI from the bus, so this argument is what remains of it and it
    // has to be served now. An active IRQ line is a level and can wait for a later step.
    if (nmi) {
        ++cpu.nmi_count;
        r.run_state = RunState::Running;
        cpu.interrupt(bus, r.emulation ? vector::emulation_nmi : vector::native_nmi);
        bus.add_cycles(entry_cycles * 6);
        return;
    }
    if (bus.irq_line()) {
        if (r.p & flag::I) {
            // A masked IRQ still ends WAI; execution continues after it.
            r.run_state = RunState::Running;
        } else {
            ++cpu.irq_count;
            r.run_state = RunState::Running;
            cpu.interrupt(bus, r.emulation ? vector::emulation_irq : vector::native_irq);
            bus.add_cycles(entry_cycles * 6);
            return;
        }
    }
    // No interrupt ended the wait, so `pc` stays where it is and the next step looks again.
    if (r.run_state == RunState::WaitingForInterrupt) {
        idle();
        return;
    }
    // Reached when a masked IRQ has just ended WAI; the instruction after the WAI runs in this
    // same step.
    cpu.execute(bus);
}

}  // namespace interpreter_detail

template <MainBus B>
void Cpu65816::step(B& bus) {
    bus.set_instruction_pc((static_cast<std::uint32_t>(regs.pb) << 16) | regs.pc);
    // NMI first, then the IRQ level (unless I masks it); only between instructions. Stopped does
    // not look at the NMI at all.
    const bool nmi = regs.run_state != RunState::Stopped && bus.take_nmi();
    if (regs.run_state == RunState::Running && !nmi && (!bus.irq_line() || (regs.p & flag::I))) [[likely]] {
        execute(bus);
        return;
    }
    interpreter_detail::step_slow(*this, bus, nmi);
}

}  // namespace zelvo::snes::cpu

// Explicit instantiations, one line in the bus owner's source file.
#define ZELVO_SNES_CPU_INSTANTIATE_UNTIMED(BusType)                                           \
    template unsigned zelvo::snes::cpu::Cpu65816::execute<BusType>(BusType&);                 \
    template void zelvo::snes::cpu::Cpu65816::interrupt<BusType>(BusType&, std::uint16_t);    \
    template void zelvo::snes::cpu::Cpu65816::interrupt_to<BusType>(BusType&, std::uint16_t); \
    template void zelvo::snes::cpu::Cpu65816::load_reset_vector<BusType>(BusType&)
// Adds `step`, which requires a main bus, to the common set; an SA-1 bus therefore uses the
// shorter macro. The last line has no semicolon, so the place of use supplies it.
#define ZELVO_SNES_CPU_INSTANTIATE(BusType)      \
    ZELVO_SNES_CPU_INSTANTIATE_UNTIMED(BusType); \
    template void zelvo::snes::cpu::Cpu65816::step<BusType>(BusType&)
