// The SuperFX form attributes and their text builders, one instantiated per form from its pattern.

#include <string>
#include <string_view>
#include <utility>

#include "superfx_forms.hpp"
#include "zelvo/snes/disasm/hex_text.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace zelvo::snes::superfx {

namespace {

using disasm::append_decimal;
using disasm::append_hex;
using forms::Pattern;
using models::debugger::FlowKind;
using models::debugger::TokenKind;

// Maps a 1-based form number to its row: 1 gives stop at index 0 and 96 gives moves at index 95.
// Zero and numbers above form_count give the nop row, so the index stays in range whatever the
// caller passes. The reference points into a constant table and stays valid for the whole run.
const forms::FormInfo& info(Form form) noexcept {
    const unsigned index = form >= 1 && form <= form_count ? form - 1u : 1u;  // out of range: nop
    return forms::table[index];
}

// One function is generated per table row, all with the same signature so that they fit in one
// array of function pointers. The row is a compile-time constant, so each instance keeps only the
// code for its own pattern. Opcode supplies the low nibble; bank and offset locate the opcode byte
// itself.
template <std::size_t Index>
InstructionText build(std::uint8_t opcode, const GsuBus& bus, std::uint8_t bank, std::uint16_t offset) {
    constexpr forms::FormInfo form = forms::table[Index];
    if constexpr (form.pattern == Pattern::Nop) {
        return cpu::disasm::opcode_text::nop();
    } else {
        // The low nibble is the register number or the small immediate, so $B5 gives r5 and $AC
        // gives r12.
        const unsigned n = opcode & 0x0F;
        // Reads the k-th byte after the opcode. The cast wraps the offset at 16 bits and leaves
        // the bank alone: an instruction at $FFFF finds its operands at $0000 and $0001 of the
        // same bank.
        const auto next = [&](unsigned k) { return bus.peek(bank, static_cast<std::uint16_t>(offset + k)); };
        InstructionText out;
        std::string& s = out.text;
        // The longest texts, such as "lms r15, ($ff*2)", have 16 characters, so the string does
        // not have to grow while it is built.
        s.reserve(20);
        // Fixed texts leave before the separating space is added; they already contain their
        // operand, as in "jmp r8".
        if constexpr (form.pattern == Pattern::Fixed) {
            s.append(form.text);
            return out;
        }
        s.append(form.text);
        s.push_back(' ');
        const auto reg = [&] {
            s.push_back('r');
            append_decimal(s, n);
        };
        // Operand words are stored low byte first: the bytes 34 12 print as 1234.
        const auto word = [&] { append_hex(s, static_cast<std::uint32_t>(next(1) | (next(2) << 8)), 4); };
        if constexpr (form.pattern == Pattern::Reg) {
            reg();
        } else if constexpr (form.pattern == Pattern::Imm4) {
            s.push_back('#');
            append_decimal(s, n);
        } else if constexpr (form.pattern == Pattern::IndReg) {
            s.push_back('(');
            reg();
            s.push_back(')');
        } else if constexpr (form.pattern == Pattern::Branch) {
            s.push_back('$');
            // The displacement is signed and counts from the byte after the two-byte instruction.
            // At $8016 with $FB this is $8016 + 2 - 5 = $8013. The outer cast wraps the sum, so
            // $FFFE with $05 gives $0005 and not $10005.
            append_hex(s, static_cast<std::uint16_t>(offset + 2 + static_cast<std::int8_t>(next(1))), 4);
            out.length = 2;
        } else if constexpr (form.pattern == Pattern::Ibt) {
            reg();
            s.append(", #$");
            append_hex(s, next(1), 2);  // the raw byte, not its sign extension
            out.length = 2;
        } else if constexpr (form.pattern == Pattern::Lms) {
            reg();
            s.append(", ($");
            append_hex(s, next(1), 2);  // the stored byte; the GSU doubles it
            s.append("*2)");
            out.length = 2;
        } else if constexpr (form.pattern == Pattern::Sms) {
            // The store form names memory first and the register last, the reverse of lms,
            // although the register still comes from the opcode and the address from the byte
            // after it.
            s.append("($");
            append_hex(s, next(1), 2);
            s.append("*2), ");
            reg();
            out.length = 2;
        } else if constexpr (form.pattern == Pattern::Iwt) {
            reg();
            s.append(", #$");
            word();
            // The opcode and the two bytes read by word; the length has to agree with the highest
            // index passed to next.
            out.length = 3;
        } else if constexpr (form.pattern == Pattern::Lm) {
            reg();
            s.append(", ($");
            word();
            s.push_back(')');
            out.length = 3;
        } else if constexpr (form.pattern == Pattern::Sm) {
            s.append("($");
            word();
            s.append("), ");
            reg();
            out.length = 3;
        }
        return out;
    }
}

// Expands the indices in ascending order, so entry i is the builder of table row i and both arrays
// can be indexed with form - 1.
template <std::size_t... I>
constexpr std::array<opcode_text::Builder, form_count> make_builders(std::index_sequence<I...>) {
    return {&build<I>...};
}

constexpr std::array<opcode_text::Builder, form_count> builders = make_builders(std::make_index_sequence<form_count>{});

// These spellings have to match what the builders write, a lower-case r and a decimal number, for
// an operand to be recognised as a register.
constexpr std::string_view gsu_registers[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                              "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};

// The tokenizer asks this whether a word is a symbol name; SuperFX texts contain none, so the
// answer is fixed.
bool no_symbol(std::string_view) { return false; }

}  // namespace

// The mask keeps the state inside the eight tables and ignores higher bits.
Form form_of(std::uint8_t opcode, unsigned state) noexcept { return forms::form_tables[state & 7][opcode]; }

Operation operation_of(Form form) noexcept { return info(form).operation; }

// Groups by operation and not by form, so the register and immediate variants of an instruction
// get the same tag. An invalid form number becomes nop and yields None.
FormTag tag_of(Form form) noexcept {
    using O = Operation;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out an operation added later.
    switch (operation_of(form)) {
        case O::Adc:
        case O::Add:
        case O::And:
        case O::Bic:
        case O::Cmp:
        case O::Not:
        case O::Or:
        case O::Sbc:
        case O::Sub:
        case O::Xor: return FormTag::Alu;
        case O::Alt1:
        case O::Alt2:
        case O::Alt3: return FormTag::PrefixAlt;
        case O::Asr:
        case O::Lsr:
        case O::Rol:
        case O::Ror: return FormTag::Shift;
        case O::Bra:
        case O::Bge:
        case O::Blt:
        case O::Bne:
        case O::Beq:
        case O::Bpl:
        case O::Bmi:
        case O::Bcc:
        case O::Bcs:
        case O::Bvc:
        case O::Bvs: return FormTag::Branches;
        case O::Cmode:
        case O::Color:
        case O::Plot:
        case O::Rpix: return FormTag::Bitmap;
        case O::Dec:
        case O::Inc: return FormTag::RegStep;
        case O::Div2:
        case O::Fmult:
        case O::Lmult:
        case O::Mult:
        case O::Umult: return FormTag::MulDiv;
        case O::From:
        case O::To:
        case O::With: return FormTag::PrefixReg;
        case O::Getb:
        case O::Getbh:
        case O::Getbl:
        case O::Getbs:
        case O::Getc: return FormTag::RomRead;
        case O::Hib:
        case O::Lob:
        case O::Merge:
        case O::Sex:
        case O::Swap: return FormTag::ByteOps;
        case O::Ibt:
        case O::Iwt: return FormTag::LoadImm;
        case O::JmpR8:
        case O::JmpR9:
        case O::JmpR10:
        case O::JmpR11:
        case O::JmpR12:
        case O::JmpR13:
        case O::LjmpR8:
        case O::LjmpR9:
        case O::LjmpR10:
        case O::LjmpR11:
        case O::LjmpR12:
        case O::LjmpR13: return FormTag::Jump;
        case O::Ldb:
        case O::Ldw:
        case O::Lm:
        case O::Lms: return FormTag::LoadRam;
        case O::Link1:
        case O::Link2:
        case O::Link3:
        case O::Link4: return FormTag::Call;
        case O::Loop: return FormTag::LoopCtl;
        case O::Move:
        case O::Moves: return FormTag::MoveReg;
        case O::Ramb:
        case O::Romb: return FormTag::Bank;
        case O::Sbk:
        case O::Sm:
        case O::Sms:
        case O::Stb:
        case O::Stw: return FormTag::StoreRam;
        case O::Stop: return FormTag::Halt;
        case O::Cache:
        case O::Nop: return FormTag::None;
    }
    // Reached only by a value that no case lists.
    return FormTag::None;
}

// Uses the same fallback as info, so text and operation agree on nop for an invalid form number.
opcode_text::Builder opcode_text::builder(Form form) noexcept {
    return builders[form >= 1 && form <= form_count ? form - 1u : 1u];
}

// Both arguments must describe the same form: jumps are recognised through the form's tag,
// everything else through the operation. The link forms match no test and count as None.
FlowKind flow_class(Operation operation, Form form) noexcept {
    if (tag_of(form) == FormTag::Jump) return FlowKind::Jump;
    // Relies on Operation declaring the branches as one unbroken run from Bra to Bvs; an unrelated
    // enumerator placed between them would be reported as a branch.
    if (operation >= Operation::Bra && operation <= Operation::Bvs) return FlowKind::Branch;
    if (operation == Operation::Loop) return FlowKind::Branch;
    if (operation == Operation::Stop) return FlowKind::Return;
    return FlowKind::None;
}

// The explicit lists come first and flow is asked only for what they leave over. That order is why
// stop is shown as Other, although flow_class calls it a Return.
TokenKind mnemonic_kind(Operation operation, Form form) noexcept {
    using O = Operation;
    switch (operation) {
        case O::Getb:
        case O::Getbh:
        case O::Getbl:
        case O::Getbs:
        case O::Ibt:
        case O::Iwt:
        case O::Ldb:
        case O::Ldw:
        case O::Lm:
        case O::Lms:
        case O::Sbk:
        case O::Sm:
        case O::Sms:
        case O::Stb:
        case O::Stw: return TokenKind::MnemonicData;
        case O::With:
        case O::To:
        case O::From:
        case O::Move:
        case O::Moves: return TokenKind::MnemonicTransfer;
        case O::Stop:
        case O::Alt1:
        case O::Alt2:
        case O::Alt3:
        case O::Cache:
        case O::Cmode:
        case O::Color:
        case O::Getc:
        case O::Nop:
        case O::Ramb:
        case O::Romb: return TokenKind::MnemonicOther;
        default: break;
    }
    // Branches, loop and the register jumps end up as Flow; the rest, including link, shifts and
    // inc, as Alu.
    return flow_class(operation, form) != FlowKind::None ? TokenKind::MnemonicFlow : TokenKind::MnemonicAlu;
}

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const models::debugger::TokenizerConfig& tokenizer_config() noexcept {
    static const models::debugger::TokenizerConfig config{gsu_registers, &no_symbol, nullptr};
    return config;
}

}  // namespace zelvo::snes::superfx
