// Processor cycle counts of the 65C816 per mnemonic class and addressing mode. w is 1 for a wide
// (16-bit) instruction, d is 1 when the low byte of D is not 0. Master cycles are 6 per cycle plus
// the access time above 6 of every byte touched; the bus and the interpreter add those extras.
#pragma once

#include <cstdint>

#include "zelvo/snes/cpu/forms.hpp"

namespace zelvo::snes::cpu {

// Instructions whose cycles follow read_timing; the second group works at the index width.
constexpr bool is_read_mnemonic(Mnemonic m) {
    using enum Mnemonic;
    switch (m) {
        case ADC:
        case AND:
        case BIT:
        case CMP:
        case EOR:
        case LDA:
        case ORA:
        case SBC:
        case CPX:
        case CPY:
        case LDX:
        case LDY: return true;
        default: return false;
    }
}
constexpr bool is_index_width_mnemonic(Mnemonic m) {
    using enum Mnemonic;
    return m == CPX || m == CPY || m == LDX || m == LDY || m == STX || m == STY || m == PHX || m == PHY || m == PLX ||
           m == PLY;
}
constexpr bool is_store_mnemonic(Mnemonic m) {
    using enum Mnemonic;
    return m == STA || m == STZ || m == STX || m == STY;
}
constexpr bool is_rmw_mnemonic(Mnemonic m) {
    using enum Mnemonic;
    return m == ASL || m == DEC || m == INC || m == LSR || m == ROL || m == ROR || m == TRB || m == TSB;
}
constexpr bool is_branch_mnemonic(Mnemonic m) {
    using enum Mnemonic;
    return m == BCC || m == BCS || m == BEQ || m == BMI || m == BNE || m == BPL || m == BVC || m == BVS || m == BRA;
}

// Reads. `index_extra` is the +1 of a,X / a,Y / (d),Y: index registers 16-bit, or the indexed
// address left the base's page.
ZELVO_CPU_INLINE constexpr unsigned read_timing(AddressingMode mode, bool wide, bool dp_penalty, bool index_extra) {
    const unsigned w = wide ? 1 : 0;
    const unsigned d = dp_penalty ? 1 : 0;
    const unsigned x = index_extra ? 1 : 0;
    using enum AddressingMode;
    switch (mode) {
        case AbsoluteLong:
        case AbsoluteLongX: return 5 + w;
        case Absolute:
        case StackRelative: return 4 + w;
        case AbsoluteX:
        case AbsoluteY: return 4 + w + x;
        case Direct: return 3 + w + d;
        case DirectX:
        case DirectY: return 4 + w + d;
        case DirectIndirectLong:
        case DirectIndirectLongY:
        case DirectIndexedIndirect: return 6 + w + d;
        case DirectIndirect: return 5 + w + d;
        case DirectIndirectY: return 5 + w + d + x;
        case ImmediateM:
        case ImmediateX: return 2 + w;
        case StackRelativeIndirectY: return 7 + w;
        default: return 0;
    }
}

// Read-modify-write instructions (memory or accumulator).
ZELVO_CPU_INLINE constexpr unsigned rmw_timing(AddressingMode mode, bool wide, bool dp_penalty) {
    const unsigned w = wide ? 1 : 0;
    const unsigned d = dp_penalty ? 1 : 0;
    using enum AddressingMode;
    switch (mode) {
        case Accumulator: return 2;
        case Absolute: return 6 + 2 * w;
        case AbsoluteX: return 7 + 2 * w;
        case Direct: return 5 + 2 * w + d;
        case DirectX: return 6 + 2 * w + d;
        default: return 0;
    }
}

ZELVO_CPU_INLINE constexpr unsigned store_timing(AddressingMode mode, bool wide, bool dp_penalty) {
    const unsigned w = wide ? 1 : 0;
    const unsigned d = dp_penalty ? 1 : 0;
    using enum AddressingMode;
    switch (mode) {
        case AbsoluteLong:
        case AbsoluteX:
        case AbsoluteY:
        case AbsoluteLongX: return 5 + w;
        case Absolute:
        case StackRelative: return 4 + w;
        case Direct: return 3 + w + d;
        case DirectX:
        case DirectY: return 4 + w + d;
        case DirectIndirectLong:
        case DirectIndirectLongY:
        case DirectIndexedIndirect:
        case DirectIndirectY: return 6 + w + d;
        case DirectIndirect: return 5 + w + d;
        case StackRelativeIndirectY: return 7 + w;
        default: return 0;
    }
}

// Branches: 2 not taken, 3 taken, 4 taken in emulation mode when the target is in another page
// than the address after the branch.
ZELVO_CPU_INLINE constexpr unsigned branch_timing(bool taken, bool emulation, std::uint16_t address_after,
                                                  std::uint16_t target) {
    if (!taken) return 2;
    return emulation && ((address_after ^ target) & 0xFF00) != 0 ? 4 : 3;
}

// Every instruction not covered above. wide_acc / wide_index: the accumulator or index width is 16.
ZELVO_CPU_INLINE constexpr unsigned fixed_timing(Mnemonic m, AddressingMode mode, bool emulation, bool wide_acc,
                                                 bool wide_index, bool dp_penalty) {
    using enum Mnemonic;
    const unsigned wa = wide_acc ? 1 : 0;
    const unsigned wx = wide_index ? 1 : 0;
    switch (m) {
        case BRK:
        case COP: return emulation ? 7 : 8;
        case BRL:
        case PHD:
        case PLB:
        case PLP: return 4;
        case JML:
        case PER:
        case RTL:
        case RTS: return 6;
        case JMP:
            switch (mode) {
                case AddressingMode::AbsoluteLong: return 4;
                case AddressingMode::Absolute: return 3;
                case AddressingMode::AbsoluteIndexedIndirect: return 6;
                default: return 5;
            }
        case JSL: return 8;
        case JSR: return mode == AddressingMode::AbsoluteIndexedIndirect ? 8 : 6;
        case MVN:
        case MVP: return 7;
        case PEA:
        case PLD: return 5;
        case PEI: return 6 + (dp_penalty ? 1 : 0);
        case PHA: return 3 + wa;
        case PHX:
        case PHY: return 3 + wx;
        case PHB:
        case PHK:
        case PHP:
        case REP:
        case SEP:
        case STP:
        case WAI:
        case XBA: return 3;
        case PLA: return 4 + wa;
        case PLX:
        case PLY: return 4 + wx;
        case RTI: return emulation ? 6 : 7;
        default: return 2;
    }
}

}  // namespace zelvo::snes::cpu
