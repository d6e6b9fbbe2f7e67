#pragma once
// The SPC700's opcode templates: family, variant or select, and where the operand bytes go, for
// each of the 256 opcodes. The regular blocks of the opcode matrix (TCALL, SET1/CLR1, BBS/BBC, the
// ALU columns and the conditional branches) are generated from their rule; the rest is listed.
// One table for the interpreter's step and the disassembler's decode.

#include <array>
#include <cstdint>

#include "zelvo/snes/apu/spc700.hpp"

namespace zelvo::snes::apu::templates {

// Where the operand bytes go.
enum Layout : std::uint8_t {
    none,           // no operand
    byte1,          // byte = o1
    word12,         // word = o1o2
    select1_byte2,  // select = o1, byte = o2
    select_byte1,   // select = byte = o1
    byte1_word2,    // byte = o1, word = o2
    select1,        // select = o1
};

struct Template {
    std::uint8_t op = Nop;
    std::uint8_t sub = 0;  // variant, or select for the families numbered by select
    Layout layout = none;
};

constexpr bool numbered_by_select(std::uint8_t op) {
    return op == MovLoad || op == MovStore || op == Alu || op == Shift || op == IncDecMem || op == Call || op == Bit;
}

constexpr std::uint8_t layout_length(Layout layout) {
    switch (layout) {
        case none: return 1;
        case byte1:
        case select_byte1:
        case select1: return 2;
        case word12:
        case select1_byte2:
        case byte1_word2: return 3;
    }
    return 1;
}

// ALU addressing form -> operand layout.
constexpr Layout alu_form_layout(int form) {
    switch (form) {
        case 1:
        case 9: return none;
        case 4:
        case 5:
        case 6: return word12;
        case 10:
        case 11: return byte1_word2;
        default: return byte1;
    }
}

constexpr std::array<Template, 256> build_templates() {
    std::array<Template, 256> t{};
    constexpr std::uint8_t alu_base[6] = {0, 12, 24, 36, 54, 66};
    // Forms of columns 4-9 on even and odd rows.
    constexpr int even_forms[6] = {2, 4, 1, 7, 0, 10};
    constexpr int odd_forms[6] = {3, 5, 6, 8, 11, 9};
    for (int hi = 0; hi < 16; ++hi) {
        const int row = hi << 4;
        const bool odd = (hi & 1) != 0;
        t[row | 1] = {Call, static_cast<std::uint8_t>(2 + hi), none};
        t[row | 2] = {Bit, static_cast<std::uint8_t>((odd ? 8 : 0) + (hi >> 1)), byte1};
        t[row | 3] = {TestBranch, static_cast<std::uint8_t>((odd ? 8 : 0) + (hi >> 1)), select1_byte2};
        if (odd) t[row] = {Branch, static_cast<std::uint8_t>(8 - (hi >> 1)), select_byte1};
        if (hi < 12) {
            for (int col = 4; col <= 9; ++col) {
                const int form = (odd ? odd_forms : even_forms)[col - 4];
                t[row | col] = {Alu, static_cast<std::uint8_t>(alu_base[hi >> 1] + form), alu_form_layout(form)};
            }
        }
    }
    auto set = [&t](int opcode, std::uint8_t op, std::uint8_t sub, Layout layout) {
        t[static_cast<std::size_t>(opcode)] = {op, sub, layout};
    };
    set(0x00, Nop, 0, none);
    set(0x20, Flag, 4, none);            // CLRP
    set(0x40, Flag, 5, none);            // SETP
    set(0x60, Flag, 0, none);            // CLRC
    set(0x80, Flag, 1, none);            // SETC
    set(0xA0, Flag, 6, none);            // EI
    set(0xC0, Flag, 7, none);            // DI
    set(0xE0, Flag, 3, none);            // CLRV
    set(0xED, Flag, 2, none);            // NOTC
    set(0x2F, Branch, 0, select_byte1);  // BRA

    // Column A.
    set(0x0A, Bit, 18, word12);
    set(0x2A, Bit, 19, word12);
    set(0x4A, Bit, 20, word12);
    set(0x6A, Bit, 21, word12);
    set(0x8A, Bit, 22, word12);
    set(0xAA, Bit, 23, word12);
    set(0xCA, Bit, 24, word12);
    set(0xEA, Bit, 25, word12);
    set(0x1A, Word, 3, select_byte1);  // DECW
    set(0x3A, Word, 2, select_byte1);  // INCW
    set(0x5A, Word, 6, select_byte1);  // CMPW
    set(0x7A, Word, 4, select_byte1);  // ADDW
    set(0x9A, Word, 5, select_byte1);  // SUBW
    set(0xBA, Word, 0, select_byte1);  // MOVW YA,dp
    set(0xDA, Word, 1, select_byte1);  // MOVW dp,YA
    set(0xFA, MovMem, 0, select1_byte2);

    // Column B.
    set(0x0B, Shift, 1, byte1);
    set(0x1B, Shift, 2, byte1);
    set(0x2B, Shift, 9, byte1);
    set(0x3B, Shift, 10, byte1);
    set(0x4B, Shift, 5, byte1);
    set(0x5B, Shift, 6, byte1);
    set(0x6B, Shift, 13, byte1);
    set(0x7B, Shift, 14, byte1);
    set(0x8B, IncDecMem, 3, byte1);
    set(0x9B, IncDecMem, 4, byte1);
    set(0xAB, IncDecMem, 0, byte1);
    set(0xBB, IncDecMem, 1, byte1);
    set(0xCB, MovStore, 12, byte1);
    set(0xDB, MovStore, 13, byte1);
    set(0xEB, MovLoad, 15, byte1);
    set(0xFB, MovLoad, 16, byte1);

    // Column C.
    set(0x0C, Shift, 3, word12);
    set(0x1C, Shift, 0, none);
    set(0x2C, Shift, 11, word12);
    set(0x3C, Shift, 8, none);
    set(0x4C, Shift, 7, word12);
    set(0x5C, Shift, 4, none);
    set(0x6C, Shift, 15, word12);
    set(0x7C, Shift, 12, none);
    set(0x8C, IncDecMem, 5, word12);
    set(0x9C, IncDecReg, 3, none);
    set(0xAC, IncDecMem, 2, word12);
    set(0xBC, IncDecReg, 0, none);
    set(0xCC, MovStore, 14, word12);
    set(0xDC, IncDecReg, 5, none);
    set(0xEC, MovLoad, 17, word12);
    set(0xFC, IncDecReg, 2, none);

    // Column D.
    set(0x0D, PushPsw, 0, none);
    set(0x1D, IncDecReg, 4, none);
    set(0x2D, PushA, 0, none);
    set(0x3D, IncDecReg, 1, none);
    set(0x4D, PushX, 0, none);
    set(0x5D, Transfer, 2, none);  // MOV X,A
    set(0x6D, PushY, 0, none);
    set(0x7D, Transfer, 0, none);  // MOV A,X
    set(0x8D, MovLoad, 14, byte1);
    set(0x9D, Transfer, 4, none);  // MOV X,SP
    set(0xAD, Alu, 51, byte1);     // CMP Y,#imm
    set(0xBD, Transfer, 5, none);  // MOV SP,X
    set(0xCD, MovLoad, 10, byte1);
    set(0xDD, Transfer, 1, none);  // MOV A,Y
    set(0xED, Flag, 2, none);
    set(0xFD, Transfer, 3, none);  // MOV Y,A

    // Column E.
    set(0x0E, Bit, 16, word12);
    set(0x1E, Alu, 50, word12);  // CMP X,!abs
    set(0x2E, TestBranch, 16, select1_byte2);
    set(0x3E, Alu, 49, byte1);  // CMP X,dp
    set(0x4E, Bit, 17, word12);
    set(0x5E, Alu, 53, word12);  // CMP Y,!abs
    set(0x6E, TestBranch, 18, select1_byte2);
    set(0x7E, Alu, 52, byte1);  // CMP Y,dp
    set(0x8E, PopPsw, 0, none);
    set(0x9E, MulDiv, 1, none);
    set(0xAE, PopA, 0, none);
    set(0xBE, Decimal, 1, none);
    set(0xCE, PopX, 0, none);
    set(0xDE, TestBranch, 17, select1_byte2);
    set(0xEE, PopY, 0, none);
    set(0xFE, TestBranch, 19, select1);

    // Column F.
    set(0x0F, Brk, 0, none);
    set(0x1F, JmpIndexed, 0, select1_byte2);
    set(0x3F, Call, 0, word12);
    set(0x4F, Call, 1, byte1);
    set(0x5F, Jmp, 0, select1_byte2);
    set(0x6F, Return, 0, none);
    set(0x7F, Return, 1, none);
    set(0x8F, MovMem, 1, select1_byte2);
    set(0x9F, Shift, 16, none);  // XCN
    set(0xAF, MovStore, 1, none);
    set(0xBF, MovLoad, 2, none);
    set(0xCF, MulDiv, 0, none);
    set(0xDF, Decimal, 0, none);
    set(0xEF, Sleep, 0, none);
    set(0xFF, Sleep, 1, none);

    // Rows C-F, columns 4-9: the MOV block.
    set(0xC4, MovStore, 2, byte1);
    set(0xC5, MovStore, 4, word12);
    set(0xC6, MovStore, 0, none);
    set(0xC7, MovStore, 7, byte1);
    set(0xC8, Alu, 48, byte1);  // CMP X,#imm
    set(0xC9, MovStore, 11, word12);
    set(0xD4, MovStore, 3, byte1);
    set(0xD5, MovStore, 5, word12);
    set(0xD6, MovStore, 6, word12);
    set(0xD7, MovStore, 8, byte1);
    set(0xD8, MovStore, 9, byte1);
    set(0xD9, MovStore, 10, byte1);
    set(0xE4, MovLoad, 3, byte1);
    set(0xE5, MovLoad, 5, word12);
    set(0xE6, MovLoad, 1, none);
    set(0xE7, MovLoad, 8, byte1);
    set(0xE8, MovLoad, 0, byte1);
    set(0xE9, MovLoad, 13, word12);
    set(0xF4, MovLoad, 4, byte1);
    set(0xF5, MovLoad, 6, word12);
    set(0xF6, MovLoad, 7, word12);
    set(0xF7, MovLoad, 9, byte1);
    set(0xF8, MovLoad, 11, byte1);
    set(0xF9, MovLoad, 12, byte1);
    return t;
}

inline constexpr std::array<Template, 256> table = build_templates();

// Each opcode's instruction before its operands are placed: family, variant or select, length.
constexpr std::array<SpcInstruction, 256> build_prototypes() {
    std::array<SpcInstruction, 256> out{};
    for (std::size_t i = 0; i < 256; ++i) {
        const Template& t = table[i];
        SpcInstruction& in = out[i];
        in.op = t.op;
        if (numbered_by_select(t.op)) {
            in.select = t.sub;
        } else {
            in.variant = t.sub;
        }
        in.length = layout_length(t.layout);
    }
    return out;
}
inline constexpr std::array<SpcInstruction, 256> prototypes = build_prototypes();

// The instruction of `opcode` with its operand bytes placed; the unused ones are ignored. The
// fields are worked out first and the instruction made once: patching a copied prototype byte
// by byte and reading it back whole stalls every SPC700 step on the store.
constexpr SpcInstruction decode(std::uint8_t opcode, std::uint8_t o1, std::uint8_t o2) noexcept {
    const Template& t = table[opcode];
    const SpcInstruction& p = prototypes[opcode];
    std::uint8_t select = p.select;
    std::uint8_t byte = p.byte;
    std::uint16_t word = p.word;
    switch (t.layout) {
        case none: break;
        case byte1: byte = o1; break;
        case word12: word = static_cast<std::uint16_t>(o1 | (o2 << 8)); break;
        case select1_byte2:
            select = o1;
            byte = o2;
            break;
        case select_byte1:
            select = o1;
            byte = o1;
            break;
        case byte1_word2:
            byte = o1;
            word = o2;
            break;
        case select1: select = o1; break;
    }
    return {p.op,
            p.variant,
            select,
            byte,
            word,
            p.length,
            {p.length > 1 ? o1 : std::uint8_t{0}, p.length > 2 ? o2 : std::uint8_t{0}}};
}

}  // namespace zelvo::snes::apu::templates
