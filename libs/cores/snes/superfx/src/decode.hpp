/*
 * Turns a GSU opcode byte plus the current prefix state into an Op at compile time, so the
 * interpreter decodes with two array lookups. decode_one holds the rules, make_tables runs it over
 * the 8 x 256 combinations, and decode_tables stores the answers. The check at the end walks the
 * finished tables and stops the build if a combination was left undecoded. An Op names only the
 * operation; the register number or small immediate stays in the opcode's low nibble for the
 * interpreter to extract.
 */
#pragma once
// The GSU's opcode map as eight 256-entry tables, one per prefix state (B << 2 | ALT2 << 1 | ALT1),
// generated at compile time from the map's rows.

#include <array>
#include <cstdint>

namespace zelvo::snes::superfx::interpreter {

// Invalid is zero, so a value-initialised table entry reads as undecoded. The names ending in I,
// such as AddI, take the opcode's low nibble as the operand itself instead of as a register
// number.
enum class Op : std::uint8_t {
    Invalid = 0,
    Stop,
    Nop,
    Cache,
    Lsr,
    Rol,
    Bra,
    Bge,
    Blt,
    Bne,
    Beq,
    Bpl,
    Bmi,
    Bcc,
    Bcs,
    Bvc,
    Bvs,
    To,
    With,
    Stw,
    Stb,
    Loop,
    Alt1,
    Alt2,
    Alt3,
    Ldw,
    Ldb,
    Plot,
    Rpix,
    Swap,
    Color,
    Cmode,
    Not,
    Add,
    Adc,
    AddI,
    AdcI,
    Sub,
    Sbc,
    SubI,
    Cmp,
    Merge,
    And,
    Bic,
    AndI,
    BicI,
    Mult,
    Umult,
    MultI,
    UmultI,
    Sbk,
    Link,
    Sex,
    Asr,
    Div2,
    Ror,
    Jmp,
    Ljmp,
    Lob,
    Fmult,
    Lmult,
    Ibt,
    Lms,
    Sms,
    From,
    Hib,
    Or,
    Xor,
    OrI,
    XorI,
    Inc,
    Getc,
    Ramb,
    Romb,
    Dec,
    Getb,
    Getbh,
    Getbl,
    Getbs,
    Iwt,
    Lm,
    Sm,
    Move,
    Moves,
};

using DecodeTable = std::array<Op, 256>;

// alt: 0 none, 1 ALT1, 2 ALT2, 3 ALT3.
constexpr Op decode_one(std::uint8_t op, unsigned alt, bool b) {
    const unsigned n = op & 0x0F;
    const auto pick = [alt](Op none, Op a1, Op a2, Op a3) {
        switch (alt) {
            case 1: return a1;
            case 2: return a2;
            case 3: return a3;
            default: return none;
        }
    };
    // B changes the meaning of two rows only, and this must be tested before the row switch: 0x15
    // is To without B but Move with it, and 0xB5 is From or Moves.
    if (b && op >= 0x10 && op <= 0x1F) return Op::Move;
    if (b && op >= 0xB0 && op <= 0xBF) return Op::Moves;
    // Single opcodes come first because some sit inside a row that the second switch would claim:
    // 0x70 is Merge although row 7 is And, and 0xC0 is Hib although row C is Or.
    switch (op) {
        case 0x00: return Op::Stop;
        case 0x01: return Op::Nop;
        case 0x02: return Op::Cache;
        case 0x03: return Op::Lsr;
        case 0x04: return Op::Rol;
        case 0x05: return Op::Bra;
        case 0x06: return Op::Bge;
        case 0x07: return Op::Blt;
        case 0x08: return Op::Bne;
        case 0x09: return Op::Beq;
        case 0x0A: return Op::Bpl;
        case 0x0B: return Op::Bmi;
        case 0x0C: return Op::Bcc;
        case 0x0D: return Op::Bcs;
        case 0x0E: return Op::Bvc;
        case 0x0F: return Op::Bvs;
        case 0x3C: return Op::Loop;
        case 0x3D: return Op::Alt1;
        case 0x3E: return Op::Alt2;
        case 0x3F: return Op::Alt3;
        case 0x4C: return pick(Op::Plot, Op::Rpix, Op::Plot, Op::Rpix);
        case 0x4D: return Op::Swap;
        case 0x4E: return pick(Op::Color, Op::Cmode, Op::Color, Op::Cmode);
        case 0x4F: return Op::Not;
        case 0x70: return Op::Merge;
        case 0x90: return Op::Sbk;
        case 0x95: return Op::Sex;
        case 0x96: return pick(Op::Asr, Op::Div2, Op::Asr, Op::Div2);
        case 0x97: return Op::Ror;
        case 0x9E: return Op::Lob;
        case 0x9F: return pick(Op::Fmult, Op::Lmult, Op::Fmult, Op::Lmult);
        case 0xC0: return Op::Hib;
        case 0xDF: return pick(Op::Getc, Op::Getc, Op::Ramb, Op::Romb);
        case 0xEF: return pick(Op::Getb, Op::Getbh, Op::Getbl, Op::Getbs);
        default: break;
    }
    switch (op >> 4) {
        case 0x1: return Op::To;
        case 0x2: return Op::With;
        case 0x3: return n <= 0xB ? pick(Op::Stw, Op::Stb, Op::Stw, Op::Stb) : Op::Invalid;
        case 0x4: return n <= 0xB ? pick(Op::Ldw, Op::Ldb, Op::Ldw, Op::Ldb) : Op::Invalid;
        // For example 0x53 is Add with register 3 under no prefix, Adc with register 3 under ALT1,
        // AddI with the number 3 under ALT2 and AdcI under ALT3.
        case 0x5: return pick(Op::Add, Op::Adc, Op::AddI, Op::AdcI);
        // Unlike the row above, ALT3 here gives a compare against a register, not an immediate
        // form with borrow.
        case 0x6: return pick(Op::Sub, Op::Sbc, Op::SubI, Op::Cmp);
        case 0x7: return pick(Op::And, Op::Bic, Op::AndI, Op::BicI);
        case 0x8: return pick(Op::Mult, Op::Umult, Op::MultI, Op::UmultI);
        case 0x9:
            if (n >= 1 && n <= 4) return Op::Link;
            if (n >= 8 && n <= 0xD) return pick(Op::Jmp, Op::Ljmp, Op::Jmp, Op::Ljmp);
            return Op::Invalid;
        // ALT3 falls back to the ALT1 meaning here and in row F.
        case 0xA: return pick(Op::Ibt, Op::Lms, Op::Sms, Op::Lms);
        case 0xB: return Op::From;
        case 0xC: return pick(Op::Or, Op::Xor, Op::OrI, Op::XorI);
        case 0xD: return Op::Inc;
        case 0xE: return Op::Dec;
        case 0xF: return pick(Op::Iwt, Op::Lm, Op::Sm, Op::Lm);
        default: return Op::Invalid;
    }
}

constexpr std::array<DecodeTable, 8> make_tables() {
    std::array<DecodeTable, 8> tables{};
    for (unsigned t = 0; t < 8; ++t) {
        for (unsigned op = 0; op < 256; ++op) {
            // The index splits as t = 6: alt 2 with B set. The interpreter's prefix_ must keep
            // this same bit layout.
            tables[t][op] = decode_one(static_cast<std::uint8_t>(op), t & 3, (t & 4) != 0);
        }
    }
    return tables;
}

inline constexpr std::array<DecodeTable, 8> decode_tables = make_tables();

// A gap in decode_one would otherwise show up only at run time, as the interpreter's fatal error.
constexpr bool tables_complete() {
    for (const auto& table : decode_tables) {
        for (Op op : table) {
            if (op == Op::Invalid) return false;
        }
    }
    return true;
}
static_assert(tables_complete(), "every GSU opcode decodes in every prefix state");

}  // namespace zelvo::snes::superfx::interpreter
