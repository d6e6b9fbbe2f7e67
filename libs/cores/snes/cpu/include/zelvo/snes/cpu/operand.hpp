// Side-effect-free operand decoding of the 65C816: instruction lengths, the operand record and the
// effective-address rules (direct-page, bank and stack wraps). Shared by the interpreter, the
// debugger and the disassembler; everything here reads memory with peeks only.
#pragma once

#include <cstdint>
#include <optional>

#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/cpu/registers.hpp"

namespace zelvo::snes::cpu {

enum class OperandKind : std::uint8_t {
    None = 0,
    Immediate = 1,
    Direct = 2,
    StackRelative = 3,
    Absolute = 4,
    Long = 5,
    Relative = 6,
    BlockMove = 7,
};

// The decoded operand. Immediate: `word` is the value; Direct / StackRelative: `byte` is the
// offset; Absolute: `word`; Long: `long_address` (bank:address); Relative: `word` is the
// displacement (8-bit ones sign-extended); BlockMove: `byte` the destination bank, the low byte of
// `word` the source bank.
struct Operand {
    OperandKind kind = OperandKind::None;
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::uint32_t long_address = 0;
    friend bool operator==(const Operand&, const Operand&) = default;
};

// Address of an operand's first byte and of its second byte (for 16-bit data).
struct EffectiveAddress {
    std::uint16_t addr = 0;
    std::uint8_t bank = 0;
    std::uint16_t next_addr = 0;
    std::uint8_t next_bank = 0;
    friend bool operator==(const EffectiveAddress&, const EffectiveAddress&) = default;
};

// Operand bytes of an instruction in the given size mode (0-3, see size_mode).
constexpr unsigned operand_bytes(Mnemonic m, AddressingMode mode, std::uint8_t size_mode) {
    if (mode == AddressingMode::ImmediateM) return (size_mode & 1) ? 1 : 2;
    if (mode == AddressingMode::ImmediateX) return (size_mode & 2) ? 1 : 2;
    return base_operand_bytes(m, mode);
}

// 1-4 bytes; a form outside 1..256 has no instruction and is given length 1.
constexpr unsigned instruction_length(std::uint8_t size_mode, InstructionForm form) {
    if (form == 0 || form > 256) return 1;
    return 1 + operand_bytes(static_cast<Mnemonic>(FORM_MNEMONICS[form]), static_cast<AddressingMode>(FORM_MODES[form]),
                             size_mode);
}

constexpr unsigned opcode_length(std::uint8_t size_mode, std::uint8_t opcode) {
    return 1 + operand_bytes(OPCODES[opcode].mnemonic, OPCODES[opcode].mode, size_mode);
}

// Reads the operand bytes at address + 1, + 2, + 3 (16-bit wrap within the bank) with peeks.
template <PeekBus P>
ZELVO_CPU_INLINE Operand peek_operand(P& bus, Mnemonic m, AddressingMode mode, std::uint16_t address, std::uint8_t bank,
                                      const Registers& r) {
    const unsigned n = operand_bytes(m, mode, size_mode(r));
    const std::uint8_t b1 = n >= 1 ? bus.peek(static_cast<std::uint16_t>(address + 1), bank) : 0;
    const std::uint8_t b2 = n >= 2 ? bus.peek(static_cast<std::uint16_t>(address + 2), bank) : 0;
    const std::uint8_t b3 = n >= 3 ? bus.peek(static_cast<std::uint16_t>(address + 3), bank) : 0;
    const auto word = static_cast<std::uint16_t>(b1 | (b2 << 8));
    using enum AddressingMode;
    switch (mode) {
        case Implied:
            if (n == 1) return {OperandKind::Immediate, 0, b1, 0};
            return {};
        case Accumulator: return {};
        case ImmediateM:
        case ImmediateX: return {OperandKind::Immediate, 0, word, 0};
        case Direct:
        case DirectX:
        case DirectY:
        case DirectIndirectLong:
        case DirectIndirectLongY:
        case DirectIndirect:
        case DirectIndexedIndirect:
        case DirectIndirectY: return {OperandKind::Direct, b1, 0, 0};
        case StackRelative:
        case StackRelativeIndirectY: return {OperandKind::StackRelative, b1, 0, 0};
        case Absolute:
        case AbsoluteX:
        case AbsoluteY:
        case AbsoluteIndirectLong:
        case AbsoluteIndexedIndirect:
        case AbsoluteIndirect: return {OperandKind::Absolute, 0, word, 0};
        case AbsoluteLong:
        case AbsoluteLongX: return {OperandKind::Long, 0, 0, static_cast<std::uint32_t>(word | (b3 << 16))};
        case Relative: return {OperandKind::Relative, 0, static_cast<std::uint16_t>(static_cast<std::int8_t>(b1)), 0};
        case RelativeLong: return {OperandKind::Relative, 0, word, 0};
        case BlockMove: return {OperandKind::BlockMove, b1, b2, 0};
    }
    return {};
}

namespace operand_detail {

// "Direct address" of an offset: D + o with a 16-bit wrap, except in emulation mode with DL = 0,
// where the access stays inside the direct page. Indexed forms add the index to o first, modulo
// 256 in the page case.
constexpr bool page_direct(const Registers& r) { return r.emulation && (r.dp & 0xFF) == 0; }
constexpr std::uint16_t direct(const Registers& r, std::uint8_t o) {
    return page_direct(r) ? static_cast<std::uint16_t>(r.dp | o) : static_cast<std::uint16_t>(r.dp + o);
}
constexpr std::uint16_t direct_indexed(const Registers& r, std::uint8_t o, std::uint16_t index) {
    return page_direct(r) ? static_cast<std::uint16_t>(r.dp | ((o + index) & 0xFF))
                          : static_cast<std::uint16_t>(r.dp + o + index);
}

// A resolved data address: 24-bit first byte, 24-bit second byte, and where the pointer (if any)
// was read from with its 16-bit value, for pointer timing and PEI.
struct Resolved {
    std::uint32_t addr = 0;
    std::uint32_t next = 0;
    std::uint16_t pointer_at = 0;
    std::uint16_t pointer_high_at = 0;  // where the pointer's second byte was read
    std::uint16_t pointer = 0;
    std::uint8_t pointer_bank = 0;  // the third byte of a long pointer
};

constexpr std::uint32_t next24(std::uint32_t a) { return (a + 1) & 0xFFFFFF; }
constexpr std::uint32_t bank0(std::uint16_t a) { return a; }
constexpr std::uint32_t next_bank0(std::uint32_t a) { return (a + 1) & 0xFFFF; }

template <PeekBus P>
ZELVO_CPU_INLINE std::uint16_t peek16_bank0(P& bus, std::uint16_t at) {
    return static_cast<std::uint16_t>(bus.peek(at, 0) | (bus.peek(static_cast<std::uint16_t>(at + 1), 0) << 8));
}

// The second byte of a two-byte direct-page pointer. The 6502 forms keep it in the first byte's
// page in emulation mode: (d) and (d),Y when DL = 0 (the whole pointer inside the direct page),
// and (d,X) always, even when DL is not 0 and the first byte's own address left the page. Native
// mode, the long forms [d] and [d],Y and PEI take the next 16-bit address.
template <AddressingMode M>
constexpr std::uint16_t pointer_high(const Registers& r, std::uint16_t at) {
    using enum AddressingMode;
    const bool page = (M == DirectIndexedIndirect && r.emulation) ||
                      ((M == DirectIndirect || M == DirectIndirectY) && page_direct(r));
    return page ? static_cast<std::uint16_t>((at & 0xFF00) | ((at + 1) & 0xFF)) : static_cast<std::uint16_t>(at + 1);
}

// The data address of each mode; only modes that have one may be asked.
template <AddressingMode M, PeekBus P>
ZELVO_CPU_INLINE Resolved resolve(const Registers& r, P& bus, const Operand& op) {
    using enum AddressingMode;
    const std::uint32_t dbank = static_cast<std::uint32_t>(r.db) << 16;
    Resolved out{};
    if constexpr (M == AbsoluteLong) {
        out.addr = op.long_address & 0xFFFFFF;
    } else if constexpr (M == Absolute) {
        out.addr = dbank | op.word;
    } else if constexpr (M == AbsoluteX) {
        out.addr = ((dbank | op.word) + r.x) & 0xFFFFFF;
    } else if constexpr (M == AbsoluteY) {
        out.addr = ((dbank | op.word) + r.y) & 0xFFFFFF;
    } else if constexpr (M == AbsoluteLongX) {
        out.addr = (op.long_address + r.x) & 0xFFFFFF;
    } else if constexpr (M == Direct) {
        out.addr = bank0(direct(r, op.byte));
    } else if constexpr (M == DirectX) {
        out.addr = bank0(direct_indexed(r, op.byte, r.x));
    } else if constexpr (M == DirectY) {
        out.addr = bank0(direct_indexed(r, op.byte, r.y));
    } else if constexpr (M == StackRelative) {
        out.addr = bank0(static_cast<std::uint16_t>(op.byte + r.s));
    } else if constexpr (M == DirectIndirectLong || M == DirectIndirectLongY) {
        const std::uint16_t t = direct(r, op.byte);
        out.pointer_at = t;
        out.pointer_high_at = static_cast<std::uint16_t>(t + 1);
        out.pointer = peek16_bank0(bus, t);
        out.pointer_bank = bus.peek(static_cast<std::uint16_t>(t + 2), 0);
        const std::uint32_t ptr = out.pointer | (static_cast<std::uint32_t>(out.pointer_bank) << 16);
        out.addr = M == DirectIndirectLong ? ptr : (ptr + r.y) & 0xFFFFFF;
    } else if constexpr (M == DirectIndirect || M == DirectIndexedIndirect) {
        const std::uint16_t t = M == DirectIndirect ? direct(r, op.byte) : direct_indexed(r, op.byte, r.x);
        out.pointer_at = t;
        out.pointer_high_at = pointer_high<M>(r, t);
        out.pointer = static_cast<std::uint16_t>(bus.peek(t, 0) | (bus.peek(out.pointer_high_at, 0) << 8));
        out.addr = dbank | out.pointer;
    } else if constexpr (M == DirectIndirectY || M == StackRelativeIndirectY) {
        const std::uint16_t t = M == DirectIndirectY ? direct(r, op.byte) : static_cast<std::uint16_t>(op.byte + r.s);
        out.pointer_at = t;
        out.pointer_high_at = pointer_high<M>(r, t);
        out.pointer = static_cast<std::uint16_t>(bus.peek(t, 0) | (bus.peek(out.pointer_high_at, 0) << 8));
        out.addr = ((dbank | out.pointer) + r.y) & 0xFFFFFF;
    } else {
        static_assert(M == AbsoluteLong, "mode without a data address");
    }
    // Direct-page and stack-relative data keep their second byte in bank 0.
    if constexpr (M == Direct || M == DirectX || M == DirectY || M == StackRelative) {
        out.next = next_bank0(out.addr);
    } else {
        out.next = next24(out.addr);
    }
    return out;
}

template <AddressingMode M>
inline constexpr bool has_data_address =
    M == AddressingMode::AbsoluteLong || M == AddressingMode::Absolute || M == AddressingMode::AbsoluteX ||
    M == AddressingMode::AbsoluteY || M == AddressingMode::AbsoluteLongX || M == AddressingMode::Direct ||
    M == AddressingMode::DirectX || M == AddressingMode::DirectY || M == AddressingMode::DirectIndirectLong ||
    M == AddressingMode::DirectIndirectLongY || M == AddressingMode::DirectIndirect ||
    M == AddressingMode::DirectIndexedIndirect || M == AddressingMode::DirectIndirectY ||
    M == AddressingMode::StackRelativeIndirectY || M == AddressingMode::StackRelative;

constexpr OperandKind kind_for(AddressingMode mode) {
    using enum AddressingMode;
    switch (mode) {
        case AbsoluteLong:
        case AbsoluteLongX: return OperandKind::Long;
        case Absolute:
        case AbsoluteX:
        case AbsoluteY: return OperandKind::Absolute;
        case StackRelative:
        case StackRelativeIndirectY: return OperandKind::StackRelative;
        default: return OperandKind::Direct;
    }
}

template <AddressingMode M, PeekBus P>
std::optional<EffectiveAddress> effective_address_for(const Registers& r, P& bus, const Operand& op) {
    if constexpr (has_data_address<M>) {
        if (op.kind != kind_for(M)) return std::nullopt;
        const Resolved res = resolve<M>(r, bus, op);
        return EffectiveAddress{static_cast<std::uint16_t>(res.addr), static_cast<std::uint8_t>(res.addr >> 16),
                                static_cast<std::uint16_t>(res.next), static_cast<std::uint8_t>(res.next >> 16)};
    } else {
        return std::nullopt;
    }
}

}  // namespace operand_detail

// The data address of an operand under the given registers (pointers read with peeks); none for
// modes without a data address and when the operand's kind does not fit the mode.
template <PeekBus P>
std::optional<EffectiveAddress> effective_address(const Registers& r, P& bus, AddressingMode mode, const Operand& op) {
    using enum AddressingMode;
    using namespace operand_detail;
    switch (mode) {
        case AbsoluteLong: return effective_address_for<AbsoluteLong>(r, bus, op);
        case Absolute: return effective_address_for<Absolute>(r, bus, op);
        case AbsoluteX: return effective_address_for<AbsoluteX>(r, bus, op);
        case AbsoluteY: return effective_address_for<AbsoluteY>(r, bus, op);
        case AbsoluteLongX: return effective_address_for<AbsoluteLongX>(r, bus, op);
        case Direct: return effective_address_for<Direct>(r, bus, op);
        case DirectX: return effective_address_for<DirectX>(r, bus, op);
        case DirectY: return effective_address_for<DirectY>(r, bus, op);
        case DirectIndirectLong: return effective_address_for<DirectIndirectLong>(r, bus, op);
        case DirectIndirectLongY: return effective_address_for<DirectIndirectLongY>(r, bus, op);
        case DirectIndirect: return effective_address_for<DirectIndirect>(r, bus, op);
        case DirectIndexedIndirect: return effective_address_for<DirectIndexedIndirect>(r, bus, op);
        case DirectIndirectY: return effective_address_for<DirectIndirectY>(r, bus, op);
        case StackRelativeIndirectY: return effective_address_for<StackRelativeIndirectY>(r, bus, op);
        case StackRelative: return effective_address_for<StackRelative>(r, bus, op);
        default: return std::nullopt;
    }
}

}  // namespace zelvo::snes::cpu
