/*
 * Turns a prefix state and an opcode into the text, pattern and operation of one instruction, with
 * all the work done at compile time. The hand-written rows of the form list are the source. A
 * search over them runs once for each entry of the interpreter's 8 by 256 decode tables and stores
 * a 1-based row number. Readers go the other way: they take the number from the state and opcode,
 * subtract one and index the list again. A static_assert stops the build when an entry finds no
 * row, so the finished tables hold no zero.
 */
#pragma once
// The 96 SuperFX forms: which interpreter operation each one refines, its text pattern and its
// operation. The form tables are derived from the interpreter's decode tables, so the opcode map
// lives in one place.

#include <array>
#include <cstdint>
#include <string_view>

#include "decode.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace zelvo::snes::superfx::forms {

using interpreter::Op;

// The pattern decides which operand bytes the text builder reads and how many bytes the
// instruction takes. N is always the low nibble of the opcode; $bb is the byte after it and $wwww
// the two bytes after it, low byte first. A new pattern needs its own branch in the builder, or
// the text ends after the mnemonic and a space.
enum class Pattern : std::uint8_t {
    Fixed,   // the text as it stands
    Nop,     // the 65C816 disassembler's nop
    Reg,     // "mn rN"
    Imm4,    // "mn #N"
    IndReg,  // "mn (rN)"
    Branch,  // "mn $dddd"
    Ibt,     // "ibt rN, #$bb"
    Lms,     // "lms rN, ($bb*2)"
    Sms,     // "sms ($bb*2), rN"
    Iwt,     // "iwt rN, #$wwww"
    Lm,      // "lm rN, ($wwww)"
    Sm,      // "sm ($wwww), rN"
};

// One row per form. Rows are matched on op and, where it is set, on opcode; the remaining fields
// only describe the result.
struct FormInfo {
    Op op;
    // Zero doubles as the wildcard, so a row cannot be tied to opcode $00 alone.
    std::uint8_t opcode;  // for the forms fixed to one opcode (link, jmp, ljmp), else 0
    Pattern pattern;
    std::string_view text;  // the whole text for Fixed, the mnemonic otherwise
    // Several rows can share one operation: the register and immediate adds are separate forms but
    // both report Add.
    Operation operation;
};

using O = Operation;
using P = Pattern;

// The position of a row is its identity: form number = index + 1, so inserting or moving a row
// renumbers those behind it. The second row has to stay nop, because lookups with an invalid form
// number fall back to index 1.
inline constexpr std::array<FormInfo, form_count> table{{
    {Op::Stop, 0, P::Fixed, "stop", O::Stop},
    {Op::Nop, 0, P::Nop, "nop", O::Nop},
    {Op::Cache, 0, P::Fixed, "cache", O::Cache},
    {Op::Lsr, 0, P::Fixed, "lsr", O::Lsr},
    {Op::Rol, 0, P::Fixed, "rol", O::Rol},
    {Op::Bra, 0, P::Branch, "bra", O::Bra},
    {Op::Bge, 0, P::Branch, "bge", O::Bge},
    {Op::Blt, 0, P::Branch, "blt", O::Blt},
    {Op::Bne, 0, P::Branch, "bne", O::Bne},
    {Op::Beq, 0, P::Branch, "beq", O::Beq},
    {Op::Bpl, 0, P::Branch, "bpl", O::Bpl},
    {Op::Bmi, 0, P::Branch, "bmi", O::Bmi},
    {Op::Bcc, 0, P::Branch, "bcc", O::Bcc},
    {Op::Bcs, 0, P::Branch, "bcs", O::Bcs},
    {Op::Bvc, 0, P::Branch, "bvc", O::Bvc},
    {Op::Bvs, 0, P::Branch, "bvs", O::Bvs},
    {Op::To, 0, P::Reg, "to", O::To},
    {Op::With, 0, P::Reg, "with", O::With},
    {Op::Stw, 0, P::IndReg, "stw", O::Stw},
    {Op::Stb, 0, P::IndReg, "stb", O::Stb},
    {Op::Loop, 0, P::Fixed, "loop", O::Loop},
    {Op::Alt1, 0, P::Fixed, "alt1", O::Alt1},
    {Op::Alt2, 0, P::Fixed, "alt2", O::Alt2},
    {Op::Alt3, 0, P::Fixed, "alt3", O::Alt3},
    {Op::Ldw, 0, P::IndReg, "ldw", O::Ldw},
    {Op::Ldb, 0, P::IndReg, "ldb", O::Ldb},
    {Op::Plot, 0, P::Fixed, "plot", O::Plot},
    {Op::Rpix, 0, P::Fixed, "rpix", O::Rpix},
    {Op::Swap, 0, P::Fixed, "swap", O::Swap},
    {Op::Color, 0, P::Fixed, "color", O::Color},
    {Op::Cmode, 0, P::Fixed, "cmode", O::Cmode},
    {Op::Not, 0, P::Fixed, "not", O::Not},
    {Op::Add, 0, P::Reg, "add", O::Add},
    {Op::Adc, 0, P::Reg, "adc", O::Adc},
    {Op::AddI, 0, P::Imm4, "add", O::Add},
    {Op::AdcI, 0, P::Imm4, "adc", O::Adc},
    {Op::Sub, 0, P::Reg, "sub", O::Sub},
    {Op::Sbc, 0, P::Reg, "sbc", O::Sbc},
    {Op::SubI, 0, P::Imm4, "sub", O::Sub},
    {Op::Cmp, 0, P::Reg, "cmp", O::Cmp},
    {Op::Merge, 0, P::Fixed, "merge", O::Merge},
    {Op::And, 0, P::Reg, "and", O::And},
    {Op::Bic, 0, P::Reg, "bic", O::Bic},
    {Op::AndI, 0, P::Imm4, "and", O::And},
    {Op::BicI, 0, P::Imm4, "bic", O::Bic},
    {Op::Mult, 0, P::Reg, "mult", O::Mult},
    {Op::Umult, 0, P::Reg, "umult", O::Umult},
    {Op::MultI, 0, P::Imm4, "mult", O::Mult},
    {Op::UmultI, 0, P::Imm4, "umult", O::Umult},
    {Op::Sbk, 0, P::Fixed, "sbk", O::Sbk},
    {Op::Link, 0x91, P::Fixed, "link #1", O::Link1},
    {Op::Link, 0x92, P::Fixed, "link #2", O::Link2},
    {Op::Link, 0x93, P::Fixed, "link #3", O::Link3},
    {Op::Link, 0x94, P::Fixed, "link #4", O::Link4},
    {Op::Sex, 0, P::Fixed, "sex", O::Sex},
    {Op::Asr, 0, P::Fixed, "asr", O::Asr},
    {Op::Div2, 0, P::Fixed, "div2", O::Div2},
    {Op::Ror, 0, P::Fixed, "ror", O::Ror},
    {Op::Jmp, 0x98, P::Fixed, "jmp r8", O::JmpR8},
    {Op::Jmp, 0x99, P::Fixed, "jmp r9", O::JmpR9},
    {Op::Jmp, 0x9A, P::Fixed, "jmp r10", O::JmpR10},
    {Op::Jmp, 0x9B, P::Fixed, "jmp r11", O::JmpR11},
    {Op::Jmp, 0x9C, P::Fixed, "jmp r12", O::JmpR12},
    {Op::Jmp, 0x9D, P::Fixed, "jmp r13", O::JmpR13},
    {Op::Ljmp, 0x98, P::Fixed, "ljmp r8", O::LjmpR8},
    {Op::Ljmp, 0x99, P::Fixed, "ljmp r9", O::LjmpR9},
    {Op::Ljmp, 0x9A, P::Fixed, "ljmp r10", O::LjmpR10},
    {Op::Ljmp, 0x9B, P::Fixed, "ljmp r11", O::LjmpR11},
    {Op::Ljmp, 0x9C, P::Fixed, "ljmp r12", O::LjmpR12},
    {Op::Ljmp, 0x9D, P::Fixed, "ljmp r13", O::LjmpR13},
    {Op::Lob, 0, P::Fixed, "lob", O::Lob},
    {Op::Fmult, 0, P::Fixed, "fmult", O::Fmult},
    {Op::Lmult, 0, P::Fixed, "lmult", O::Lmult},
    {Op::Ibt, 0, P::Ibt, "ibt", O::Ibt},
    {Op::Lms, 0, P::Lms, "lms", O::Lms},
    {Op::Sms, 0, P::Sms, "sms", O::Sms},
    {Op::From, 0, P::Reg, "from", O::From},
    {Op::Hib, 0, P::Fixed, "hib", O::Hib},
    {Op::Or, 0, P::Reg, "or", O::Or},
    {Op::Xor, 0, P::Reg, "xor", O::Xor},
    {Op::OrI, 0, P::Imm4, "or", O::Or},
    {Op::XorI, 0, P::Imm4, "xor", O::Xor},
    {Op::Inc, 0, P::Reg, "inc", O::Inc},
    {Op::Getc, 0, P::Fixed, "getc", O::Getc},
    {Op::Ramb, 0, P::Fixed, "ramb", O::Ramb},
    {Op::Romb, 0, P::Fixed, "romb", O::Romb},
    {Op::Dec, 0, P::Reg, "dec", O::Dec},
    {Op::Getb, 0, P::Fixed, "getb", O::Getb},
    {Op::Getbh, 0, P::Fixed, "getbh", O::Getbh},
    {Op::Getbl, 0, P::Fixed, "getbl", O::Getbl},
    {Op::Getbs, 0, P::Fixed, "getbs", O::Getbs},
    {Op::Iwt, 0, P::Iwt, "iwt", O::Iwt},
    {Op::Lm, 0, P::Lm, "lm", O::Lm},
    {Op::Sm, 0, P::Sm, "sm", O::Sm},
    {Op::Move, 0, P::Reg, "move", O::Move},
    {Op::Moves, 0, P::Reg, "moves", O::Moves},
}};

// The form number (1-based) refining an interpreter operation at an opcode; 0 when none does.
constexpr Form refine(Op op, std::uint8_t opcode) {
    // The first matching row wins, so two rows with the same op must carry different nonzero
    // opcodes, as the link, jmp and ljmp rows do.
    for (std::size_t i = 0; i < table.size(); ++i) {
        // For Link at $93 the rows for $91 and $92 fail the opcode test and the third one, index
        // 52, matches, which gives form 53. Add has opcode 0 in its row and matches at whatever
        // opcode the decoder assigns to it.
        if (table[i].op == op && (table[i].opcode == 0 || table[i].opcode == opcode)) return static_cast<Form>(i + 1);
    }
    return 0;
}

// The first index is the prefix state, the second the opcode, in the same layout as the
// interpreter's decode tables, so both can be read with the same pair of indices.
constexpr std::array<std::array<Form, 256>, 8> make_form_tables() {
    std::array<std::array<Form, 256>, 8> t{};
    for (unsigned s = 0; s < 8; ++s) {
        for (unsigned op = 0; op < 256; ++op) {
            // The counter is wider than a byte so that the loop can reach 256 and end; the cast
            // back loses nothing.
            t[s][op] = refine(interpreter::decode_tables[s][op], static_cast<std::uint8_t>(op));
        }
    }
    return t;
}

inline constexpr std::array<std::array<Form, 256>, 8> form_tables = make_form_tables();

// A zero here means that the interpreter decodes to an operation without a row, or to a link or
// jump at an opcode that no row names.
constexpr bool every_entry_has_a_form() {
    for (const auto& t : form_tables) {
        for (const Form f : t) {
            if (f == 0) return false;
        }
    }
    return true;
}
// Without this check a gap would go unnoticed at run time, since form 0 is treated as nop by the
// lookups that use the tables.
static_assert(every_entry_has_a_form(), "every opcode of every prefix state has a form");

}  // namespace zelvo::snes::superfx::forms
