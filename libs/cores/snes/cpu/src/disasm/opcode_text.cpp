// The instruction text of every 65C816 opcode: one builder per instruction form, generated from the
// form's mnemonic and addressing mode, and the dispatch that picks it (building the immediate forms,
// whose width follows M or X, itself). Operand bytes are read within the instruction's bank, the
// 16-bit address wrapping from $FFFF to $0000.

#include <array>
#include <cstddef>
#include <utility>

#include "disasm/text_buffer.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::cpu::disasm {

std::optional<std::string_view> register_name(std::uint16_t value) noexcept {
    if (const auto* d = registers::find_by_address(value)) return d->name;
    return std::nullopt;
}

namespace {

using Text = TextBuffer<40>;
using enum AddressingMode;

constexpr Mnemonic mnemonic_of(InstructionForm form) { return static_cast<Mnemonic>(FORM_MNEMONICS[form]); }
constexpr AddressingMode mode_of(InstructionForm form) { return static_cast<AddressingMode>(FORM_MODES[form]); }

// The bracket before the "$" and the text after the number of each operand shape.
struct Shape {
    std::string_view open;
    std::string_view close;
};
constexpr Shape shape_of(AddressingMode mode) {
    switch (mode) {
        case AbsoluteX:
        case AbsoluteLongX:
        case DirectX: return {"", ",x"};
        case AbsoluteY:
        case DirectY: return {"", ",y"};
        case StackRelative: return {"", ",s"};
        case AbsoluteIndirect:
        case DirectIndirect: return {"(", ")"};
        case AbsoluteIndexedIndirect:
        case DirectIndexedIndirect: return {"(", ",x)"};
        case DirectIndirectY: return {"(", "),y"};
        case StackRelativeIndirectY: return {"(", ",s),y"};
        case AbsoluteIndirectLong:
        case DirectIndirectLong: return {"[", "]"};
        case DirectIndirectLongY: return {"[", "],y"};
        default: return {"", ""};
    }
}

// The one-byte operand of brk, cop and wdm (signature) and rep and sep (flag mask), whatever M and X.
constexpr bool has_signature_byte(Mnemonic m) {
    return m == Mnemonic::BRK || m == Mnemonic::COP || m == Mnemonic::WDM || m == Mnemonic::REP || m == Mnemonic::SEP;
}

struct Reader {
    const PeekSource& bus;
    std::uint16_t address;
    std::uint8_t bank;
    std::uint8_t operator()(unsigned offset) const {
        return bus.peek(static_cast<std::uint16_t>(address + offset), bank);
    }
};

InstructionText finish(const Text& text, unsigned length) { return {text.str(), static_cast<std::uint8_t>(length)}; }

// "$" then the register name at the 16-bit match value, or the number in `digits` digits.
void named_number(Text& text, std::uint16_t match, std::uint32_t number, unsigned digits) {
    text.push('$');
    if (const auto name = register_name(match))
        text.append(*name);
    else
        text.hex(number, digits, Digits::lower);
}

// The implied and accumulator forms read nothing: one text serves both processors.
template <InstructionForm Form>
InstructionText fixed_text() {
    constexpr AddressingMode mode = mode_of(Form);
    static_assert(mode == Implied || mode == Accumulator);
    Text text;
    text.append(mnemonic_text(mnemonic_of(Form)));
    if constexpr (mode == Accumulator) text.append(" a");
    return finish(text, 1);
}

template <InstructionForm Form>
constexpr bool reads_nothing = (mode_of(Form) == Implied && !has_signature_byte(mnemonic_of(Form))) ||
                               mode_of(Form) == Accumulator;

// The forms with operand bytes, one builder each; the peek is the processor's.
template <InstructionForm Form>
InstructionText operand_text(std::uint16_t address, const PeekSource& bus, std::uint8_t bank) {
    constexpr Mnemonic m = mnemonic_of(Form);
    constexpr AddressingMode mode = mode_of(Form);
    [[maybe_unused]] constexpr Shape shape = shape_of(mode);
    const Reader byte{bus, address, bank};
    Text text;
    text.append(mnemonic_text(m));
    if constexpr (mode == Implied) {
        text.append(" #$");
        text.hex(byte(1), 2, Digits::lower);
        return finish(text, 2);
    } else if constexpr (mode == BlockMove) {
        // Stored destination first; written source first, as the assembler takes them.
        text.append(" $");
        text.hex(byte(2), 2, Digits::lower);
        text.append(",$");
        text.hex(byte(1), 2, Digits::lower);
        return finish(text, 3);
    } else if constexpr (mode == Relative || mode == RelativeLong) {
        constexpr unsigned length = mode == Relative ? 2 : 3;
        const std::uint16_t displacement = mode == Relative
                                               ? static_cast<std::uint16_t>(static_cast<std::int8_t>(byte(1)))
                                               : static_cast<std::uint16_t>(byte(1) | (byte(2) << 8));
        const auto target = static_cast<std::uint16_t>(address + length + displacement);
        text.push(' ');
        named_number(text, target, target, 4);
        return finish(text, length);
    } else if constexpr (mode == AbsoluteLong || mode == AbsoluteLongX) {
        const auto word = static_cast<std::uint16_t>(byte(1) | (byte(2) << 8));
        const std::uint32_t address24 = word | (static_cast<std::uint32_t>(byte(3)) << 16);
        text.push(' ');
        named_number(text, word, address24, 6);
        text.append(shape.close);
        return finish(text, 4);
    } else if constexpr (mode == Absolute || mode == AbsoluteX || mode == AbsoluteY || mode == AbsoluteIndirect ||
                         mode == AbsoluteIndexedIndirect || mode == AbsoluteIndirectLong) {
        const auto word = static_cast<std::uint16_t>(byte(1) | (byte(2) << 8));
        text.push(' ');
        text.append(shape.open);
        named_number(text, word, word, 4);
        text.append(shape.close);
        return finish(text, 3);
    } else if constexpr (mode == ImmediateM || mode == ImmediateX) {
        // Built by the dispatch, which knows the widths; never reached through the table.
        return finish(text, 1);
    } else {
        // Direct page, stack relative and their indirect forms: the raw offset, never a name.
        text.push(' ');
        text.append(shape.open);
        text.push('$');
        text.hex(byte(1), 2, Digits::lower);
        text.append(shape.close);
        return finish(text, 2);
    }
}

using Builder = InstructionText (*)(std::uint16_t, const PeekSource&, std::uint8_t);

template <InstructionForm Form>
InstructionText form_text([[maybe_unused]] std::uint16_t address, [[maybe_unused]] const PeekSource& bus,
                          [[maybe_unused]] std::uint8_t bank) {
    if constexpr (reads_nothing<Form>)
        return fixed_text<Form>();
    else
        return operand_text<Form>(address, bus, bank);
}

template <std::size_t... Forms>
constexpr std::array<Builder, sizeof...(Forms)> make_builders(std::index_sequence<Forms...>) {
    return {&form_text<static_cast<InstructionForm>(Forms)>...};
}
// Indexed by InstructionForm; row 0 is the empty form.
constexpr auto builders = make_builders(std::make_index_sequence<FORM_MNEMONICS.size()>{});

}  // namespace

InstructionText instruction_text(std::uint16_t address, const TextContext& context) {
    const Reader byte{context.bus, address, context.bank};
    const InstructionForm form = OPCODE_FORMS[byte(0)];
    const AddressingMode mode = mode_of(form);
    if (mode != ImmediateM && mode != ImmediateX) return builders[form](address, context.bus, context.bank);

    // The emulation flag forces 8 bits whatever P holds; otherwise M sizes the accumulator group
    // (bit included) and X the index group.
    const std::uint8_t width_flag = mode == ImmediateM ? flag::M : flag::X;
    const bool wide = !context.cpu.emulation && (context.cpu.p & width_flag) == 0;
    Text text;
    text.append(mnemonic_text(mnemonic_of(form)));
    text.append(" #$");
    if (wide)
        text.hex(static_cast<std::uint16_t>(byte(1) | (byte(2) << 8)), 4, Digits::lower);
    else
        text.hex(byte(1), 2, Digits::lower);
    return finish(text, wide ? 3 : 2);
}

namespace opcode_text {
InstructionText nop() { return fixed_text<OPCODE_FORMS[0xEA]>(); }
}  // namespace opcode_text

}  // namespace zelvo::snes::cpu::disasm
