// The finished 65C816 disassembly line: text, target, flow, tokens and annotation of one
// instruction, for the S-CPU and the SA-1 alike. Every text is written once at its final size.

#include <array>

#include "disasm/text_buffer.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::cpu::disasm {

using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::Token;
using models::debugger::TokenizerConfig;
using models::debugger::TokenKind;

namespace {

constexpr std::string_view cpu_registers[] = {"A", "X", "Y", "S"};
const TokenizerConfig config{cpu_registers, &registers::is_known_name, nullptr};

// Flow selector to the line's flow kind; flow class to the mnemonic's colour.
constexpr std::array<FlowKind, 6> flow_of_selector{FlowKind::None, FlowKind::Branch, FlowKind::Branch,
                                                   FlowKind::Jump, FlowKind::Call,   FlowKind::Return};
constexpr std::array<TokenKind, 6> mnemonic_kind_of_class{TokenKind::MnemonicFlow,  TokenKind::MnemonicData,
                                                          TokenKind::MnemonicAlu,   TokenKind::MnemonicTransfer,
                                                          TokenKind::MnemonicOther, TokenKind::MnemonicPlain};

// bcc bcs beq bmi bne bpl bra brl bvc bvs: the only mnemonics whose relative operand is a target
// (per's is an address it pushes).
constexpr std::uint16_t branch_mnemonics = 0xEF70;
constexpr bool is_branch(std::uint8_t mnemonic) { return mnemonic < 16 && ((branch_mnemonics >> mnemonic) & 1) != 0; }

constexpr auto id = [](Mnemonic m) { return static_cast<std::uint8_t>(m); };

// The descriptor a register token stands for: the one at the operand's own address when it bears
// the name, else the first of that name.
const registers::RegisterDescriptor* descriptor_of(std::string_view name, std::optional<std::uint16_t> at) {
    if (at) {
        for (const auto& d : registers::all())
            if (d.address == *at && d.name == name) return &d;
    }
    return registers::find_by_name(name);
}

constexpr std::string_view arrow = "\u2192 ";
constexpr std::string_view separator = "  ";

}  // namespace

const TokenizerConfig& tokenizer_config() noexcept { return config; }

std::string annotation(std::span<const Token> tokens, const DecodedLine& line,
                       const std::optional<EffectiveAddress>& effective_address) {
    // Sized first, so the text is allocated once (or not at all when it fits in place).
    std::size_t size = 0;
    bool named = false;
    for (const Token& token : tokens) {
        if (token.kind != TokenKind::Symbol) continue;
        if (descriptor_of(token.text.view(), line.operand_address)) {
            size += (named ? separator.size() : 0) + token.text.size() + 8;  // " = $" and four digits
            named = true;
        }
    }
    std::optional<std::string_view> effective_name;
    const bool target_piece = !effective_address && !named && line.flow_class == 0 && line.target;
    if (effective_address) {
        effective_name = register_name(effective_address->addr);
        size += arrow.size() + 7 + (effective_name ? 3 + effective_name->size() : 0);
    } else if (target_piece) {
        size += arrow.size() + 7;
    }
    if ((effective_address || target_piece) && named) size += separator.size();

    std::string out;
    out.reserve(size);
    const auto hex = [&out](std::uint32_t value, unsigned digits) {
        TextBuffer<8> t;
        t.hex(value, digits, Digits::upper);
        out.append(t.view());
    };
    const auto begin_piece = [&out] {
        if (!out.empty()) out.append(separator);
    };
    for (const Token& token : tokens) {
        if (token.kind != TokenKind::Symbol) continue;
        if (const auto* d = descriptor_of(token.text.view(), line.operand_address)) {
            begin_piece();
            out.append(token.text.view());
            out.append(" = $");
            hex(d->address, 4);
        }
    }
    if (effective_address) {
        begin_piece();
        out.append(arrow);
        hex(effective_address->bank, 2);
        out.push_back(':');
        hex(effective_address->addr, 4);
        if (effective_name) {
            out.append(" = ");
            out.append(*effective_name);
        }
    } else if (target_piece) {
        begin_piece();
        out.append(arrow);
        hex((*line.target >> 16) & 0xFF, 2);
        out.push_back(':');
        hex(*line.target & 0xFFFF, 4);
    }
    return out;
}

BuiltLine build_line(const Registers& cpu, PeekSource bus, std::uint16_t address,
                     const std::optional<EffectiveAddress>& effective_address) {
    const std::uint8_t bank = cpu.pb;
    InstructionText instruction = instruction_text(address, TextContext{cpu, bus, bank});
    const std::uint8_t length = instruction.length;

    const InstructionForm form = OPCODE_FORMS[bus.peek(address, bank)];
    const std::uint8_t mnemonic = FORM_MNEMONICS[form];
    const auto mode = static_cast<AddressingMode>(FORM_MODES[form]);
    const std::uint8_t conditional = mnemonic_conditional(mnemonic);
    const std::uint8_t selector = mnemonic_flow(mnemonic);
    const std::uint8_t colour_class = flow_class(form, selector, mnemonic);

    // The target: relative branches within the line's bank (never carrying into it), long jumps and
    // calls to their full address, absolute jumps and calls in the line's bank.
    const Operand operand = peek_operand(bus, static_cast<Mnemonic>(mnemonic), mode, address, bank, cpu);
    const std::uint32_t bank_base = static_cast<std::uint32_t>(bank) << 16;
    std::optional<std::uint32_t> target;
    std::optional<std::uint16_t> operand_address;
    switch (operand.kind) {
        case OperandKind::Relative: {
            const auto to = static_cast<std::uint16_t>(address + length + operand.word);
            operand_address = to;
            if (is_branch(mnemonic)) target = bank_base | to;
            break;
        }
        case OperandKind::Long:
            operand_address = static_cast<std::uint16_t>(operand.long_address);
            if (mode == AddressingMode::AbsoluteLong && mnemonic >= id(Mnemonic::JML) && mnemonic <= id(Mnemonic::JSL))
                target = operand.long_address & 0xFFFFFF;
            break;
        case OperandKind::Absolute:
            operand_address = operand.word;
            if (mode == AddressingMode::Absolute && (mnemonic == id(Mnemonic::JMP) || mnemonic == id(Mnemonic::JSR)))
                target = bank_base | operand.word;
            break;
        default: break;
    }

    // The text keeps its "$" for the annotation's record; the line's text drops it before names.
    TextBuffer<48> raw;
    raw.append(instruction.text);
    models::debugger::tokenize::strip_symbol_sigils_in_place(instruction.text, config);
    SharedString text(std::move(instruction.text));
    models::debugger::TokenList tokens =
        models::debugger::tokenize::tokenize_line(text.view(), mnemonic_kind_of_class[colour_class], config);

    const DecodedLine decoded{raw.view(), target, colour_class, selector, length, operand_address};
    std::string note = annotation(tokens, decoded, effective_address);

    TextBuffer<8> address_text;
    address_text.hex(bank, 2, Digits::upper);
    address_text.push(':');
    address_text.hex(address, 4, Digits::upper);

    std::string bytes_text;
    bytes_text.reserve(3u * length);
    for (unsigned i = 0; i < length; ++i) {
        if (i != 0) bytes_text.push_back(' ');
        TextBuffer<2> pair;
        pair.hex(bus.peek(static_cast<std::uint16_t>(address + i), bank), 2, Digits::upper);
        bytes_text.append(pair.view());
    }

    DisasmLine line = DisasmLine::make(bank_base | address, length, address_text.str(), std::move(bytes_text),
                                       std::string_view{}, std::move(tokens));
    // The line shares the text the tokens were cut from instead of copying it once more.
    line.text = std::move(text);
    line.target = target;
    line.conditional = conditional != 0;
    line.flow = flow_of_selector[selector];
    line = DisasmLine::set_annotation(std::move(line), std::move(note));
    return {std::move(line), length};
}

}  // namespace zelvo::snes::cpu::disasm
