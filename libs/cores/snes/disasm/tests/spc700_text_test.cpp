// The SPC700 texts of all 256 opcodes against the opcode matrix, and the register-naming rules.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text_support.hpp"
#include "zelvo/snes/apu/spc700.hpp"
#include "zelvo/snes/disasm/spc700.hpp"

namespace {

using zelvo::snes::apu::Spc700;
using zelvo::snes::disasm::spc700_io_name;
using zelvo::snes::disasm::spc700_text;

// The SPC700 opcode matrix, row = high nibble. DP, DH, IMM stand for a byte operand, ABS and WRD
// for the word, REL for the branch destination.
constexpr std::array<std::string_view, 256> matrix{
    "nop",
    "tcall 0",
    "set1 $DH.0",
    "bbs $DH.0, $REL",
    "or a, $DP",
    "or a, $ABS",
    "or a, (x)",
    "or a, [$DH+x]",
    "or a, #$IMM",
    "or $DP, $DP",
    "or1 c, $WRD",
    "asl $DP",
    "asl $ABS",
    "push psw",
    "tset1 $ABS",
    "brk",  // 0x
    "bpl $REL",
    "tcall 1",
    "clr1 $DH.0",
    "bbc $DH.0, $REL",
    "or a, $DH,x",
    "or a, $ABS,x",
    "or a, $ABS,y",
    "or a, [$DH]+y",
    "or $DP, #$IMM",
    "or (x), (y)",
    "decw $DP",
    "asl $DH,x",
    "asl a",
    "dec x",
    "cmp x, $ABS",
    "jmp [$ABS+x]",  // 1x
    "clrp",
    "tcall 2",
    "set1 $DH.1",
    "bbs $DH.1, $REL",
    "and a, $DP",
    "and a, $ABS",
    "and a, (x)",
    "and a, [$DH+x]",
    "and a, #$IMM",
    "and $DP, $DP",
    "or1 c, /$WRD",
    "rol $DP",
    "rol $ABS",
    "push a",
    "cbne $DP, $REL",
    "bra $REL",  // 2x
    "bmi $REL",
    "tcall 3",
    "clr1 $DH.1",
    "bbc $DH.1, $REL",
    "and a, $DH,x",
    "and a, $ABS,x",
    "and a, $ABS,y",
    "and a, [$DH]+y",
    "and $DP, #$IMM",
    "and (x), (y)",
    "incw $DP",
    "rol $DH,x",
    "rol a",
    "inc x",
    "cmp x, $DP",
    "call $ABS",  // 3x
    "setp",
    "tcall 4",
    "set1 $DH.2",
    "bbs $DH.2, $REL",
    "eor a, $DP",
    "eor a, $ABS",
    "eor a, (x)",
    "eor a, [$DH+x]",
    "eor a, #$IMM",
    "eor $DP, $DP",
    "and1 c, $WRD",
    "lsr $DP",
    "lsr $ABS",
    "push x",
    "tclr1 $ABS",
    "pcall $DH",  // 4x
    "bvc $REL",
    "tcall 5",
    "clr1 $DH.2",
    "bbc $DH.2, $REL",
    "eor a, $DH,x",
    "eor a, $ABS,x",
    "eor a, $ABS,y",
    "eor a, [$DH]+y",
    "eor $DP, #$IMM",
    "eor (x), (y)",
    "cmpw ya, $DP",
    "lsr $DH,x",
    "lsr a",
    "mov x, a",
    "cmp y, $ABS",
    "jmp $ABS",  // 5x
    "clrc",
    "tcall 6",
    "set1 $DH.3",
    "bbs $DH.3, $REL",
    "cmp a, $DP",
    "cmp a, $ABS",
    "cmp a, (x)",
    "cmp a, [$DH+x]",
    "cmp a, #$IMM",
    "cmp $DP, $DP",
    "and1 c, /$WRD",
    "ror $DP",
    "ror $ABS",
    "push y",
    "dbnz $DP, $REL",
    "ret",  // 6x
    "bvs $REL",
    "tcall 7",
    "clr1 $DH.3",
    "bbc $DH.3, $REL",
    "cmp a, $DH,x",
    "cmp a, $ABS,x",
    "cmp a, $ABS,y",
    "cmp a, [$DH]+y",
    "cmp $DP, #$IMM",
    "cmp (x), (y)",
    "addw ya, $DP",
    "ror $DH,x",
    "ror a",
    "mov a, x",
    "cmp y, $DP",
    "reti",  // 7x
    "setc",
    "tcall 8",
    "set1 $DH.4",
    "bbs $DH.4, $REL",
    "adc a, $DP",
    "adc a, $ABS",
    "adc a, (x)",
    "adc a, [$DH+x]",
    "adc a, #$IMM",
    "adc $DP, $DP",
    "eor1 c, $WRD",
    "dec $DP",
    "dec $ABS",
    "mov y, #$IMM",
    "pop psw",
    "mov $DP, #$IMM",  // 8x
    "bcc $REL",
    "tcall 9",
    "clr1 $DH.4",
    "bbc $DH.4, $REL",
    "adc a, $DH,x",
    "adc a, $ABS,x",
    "adc a, $ABS,y",
    "adc a, [$DH]+y",
    "adc $DP, #$IMM",
    "adc (x), (y)",
    "subw ya, $DP",
    "dec $DH,x",
    "dec a",
    "mov x, sp",
    "div ya, x",
    "xcn a",  // 9x
    "ei",
    "tcall 10",
    "set1 $DH.5",
    "bbs $DH.5, $REL",
    "sbc a, $DP",
    "sbc a, $ABS",
    "sbc a, (x)",
    "sbc a, [$DH+x]",
    "sbc a, #$IMM",
    "sbc $DP, $DP",
    "mov1 c, $WRD",
    "inc $DP",
    "inc $ABS",
    "cmp y, #$IMM",
    "pop a",
    "mov (x)+, a",  // Ax
    "bcs $REL",
    "tcall 11",
    "clr1 $DH.5",
    "bbc $DH.5, $REL",
    "sbc a, $DH,x",
    "sbc a, $ABS,x",
    "sbc a, $ABS,y",
    "sbc a, [$DH]+y",
    "sbc $DP, #$IMM",
    "sbc (x), (y)",
    "movw ya, $DP",
    "inc $DH,x",
    "inc a",
    "mov sp, x",
    "das a",
    "mov a, (x)+",  // Bx
    "di",
    "tcall 12",
    "set1 $DH.6",
    "bbs $DH.6, $REL",
    "mov $DP, a",
    "mov $ABS, a",
    "mov (x), a",
    "mov [$DH+x], a",
    "cmp x, #$IMM",
    "mov $ABS, x",
    "mov1 $WRD, c",
    "mov $DP, y",
    "mov $ABS, y",
    "mov x, #$IMM",
    "pop x",
    "mul ya",  // Cx
    "bne $REL",
    "tcall 13",
    "clr1 $DH.6",
    "bbc $DH.6, $REL",
    "mov $DH,x, a",
    "mov $ABS,x, a",
    "mov $ABS,y, a",
    "mov [$DH]+y, a",
    "mov $DP, x",
    "mov $DH,y, x",
    "movw $DP, ya",
    "mov $DH,x, y",
    "dec y",
    "mov a, y",
    "cbne $DH,x, $REL",
    "daa a",  // Dx
    "clrv",
    "tcall 14",
    "set1 $DH.7",
    "bbs $DH.7, $REL",
    "mov a, $DP",
    "mov a, $ABS",
    "mov a, (x)",
    "mov a, [$DH+x]",
    "mov a, #$IMM",
    "mov x, $ABS",
    "not1 $WRD",
    "mov y, $DP",
    "mov y, $ABS",
    "notc",
    "pop y",
    "sleep",  // Ex
    "beq $REL",
    "tcall 15",
    "clr1 $DH.7",
    "bbc $DH.7, $REL",
    "mov a, $DH,x",
    "mov a, $ABS,x",
    "mov a, $ABS,y",
    "mov a, [$DH]+y",
    "mov x, $DP",
    "mov x, $DH,y",
    "mov $DP, $DP",
    "mov y, $DH,x",
    "inc y",
    "mov y, a",
    "dbnz y, $REL",
    "stop",  // Fx
};

using zelvo::snes::test::replace_all;

// The matrix entry with operand bytes $12, $34 at address $1000: in the dp,dp and dp,#imm forms
// the second byte is the destination and is written first; a branch after another operand takes
// its displacement from the second byte of a three-byte instruction.
std::string expected_text(std::string_view pattern) {
    // Turns a matrix entry into the expected text by plain substitution. The placeholders are
    // upper case and the mnemonics lower case, so a replacement cannot hit a mnemonic by accident.
    // The order of the steps matters: the pair forms have to be rewritten before the single
    // placeholders they contain.
    std::string s(pattern);
    // If the general DP replacement ran first, both operands would become $12 and the swapped
    // order would be lost.
    replace_all(s, "$DP, $DP", "$34, $12");
    replace_all(s, "$DP, #$IMM", "$34, #$12");
    // Finds branches that follow another operand. "dbnz y, $REL" looks the same but has no operand
    // byte before its displacement, so it is excluded by its "y, "; "cbne $DH,x, $REL" ends in "x,
    // " and still counts as a three-byte form.
    const bool second_displacement = s.find(", $REL") != std::string::npos && s.find("y, $REL") == std::string::npos;
    // Three-byte forms branch to $1000 + 3 + $34 = $1037, two-byte forms to $1000 + 2 + $12 =
    // $1014.
    replace_all(s, "REL", second_displacement ? "1037" : "1014");
    // What remains here are entries with a single direct-page operand, which is the first byte
    // after the opcode.
    replace_all(s, "DP", "12");
    replace_all(s, "DH", "12");
    replace_all(s, "IMM", "12");
    // The word is stored low byte first, so the bytes $12, $34 read as $3412.
    replace_all(s, "ABS", "3412");
    replace_all(s, "WRD", "3412");
    return s;
}

// The operand bytes keep this test clear of register naming: $12, $3412, $1014 and $1037 all lie
// outside $00F0-$00FF, so each operand is expected as a plain number. Naming has its own test
// below.
TEST(Spc700Text, EveryOpcodeMatchesTheMatrix) {
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        // Both operand bytes are passed for every opcode; shorter instructions are expected to
        // leave the surplus out of their text.
        const auto ins = Spc700::decode_bytes(static_cast<std::uint8_t>(opcode), 0x12, 0x34);
        // EXPECT lets the loop go on after a mismatch, so a single run reports all wrong opcodes,
        // in hex.
        EXPECT_EQ(spc700_text(ins, 0x1000), expected_text(matrix[opcode])) << "opcode " << std::hex << opcode;
    }
}

// One instruction with the text it must produce. The address matters only for relative branches,
// whose destination is computed from it.
struct Case {
    std::uint8_t opcode;
    // Operand bytes in memory order, so $F2 then $E0 forms the word $e0f2. Bytes that an
    // instruction does not use are given as 0.
    std::uint8_t o1;
    std::uint8_t o2;
    std::uint16_t address;
    std::string_view text;
};

// A register name is expected only where the operand itself is the address: plain direct-page and
// absolute operands, and branch destinations. Direct-page operands that are indexed, indirect or
// carry a bit number stay numeric, and so do immediates.
TEST(Spc700Text, OperandsNameTheIoPageOnlyWhereTheyAddressIt) {
    // Forward wrap: $FFF0 + 2 + $7F = $10071, cut to $0071. Backward wrap: $0001 + 2 - $80 gives
    // $ff83. A displacement of $FE in a two-byte branch, or $FD in a three-byte one, leads back to
    // the instruction itself at $0300. In the moves with opcodes $8F and $FA the second byte is
    // the destination, so $F5 appears first as CPUIO1. The tcall number comes from the high nibble
    // of the opcode, here $F for 15.
    constexpr Case cases[] = {
        {0xE4, 0xF2, 0x00, 0x0200, "mov a, $DSPADDR"},
        {0xE4, 0xF8, 0x00, 0x0200, "mov a, $f8"},  // $F8 and $F9 are plain RAM
        {0xE4, 0xF9, 0x00, 0x0200, "mov a, $f9"},
        {0xE4, 0x12, 0x00, 0x0200, "mov a, $12"},
        {0xE5, 0xF2, 0x00, 0x0200, "mov a, $DSPADDR"},
        {0xE5, 0xF2, 0x01, 0x0200, "mov a, $01f2"},  // only words $00F0-$00FF
        {0xF4, 0xF2, 0x00, 0x0200, "mov a, $f2,x"},  // indexed: never named
        {0xF5, 0xF2, 0x00, 0x0200, "mov a, $DSPADDR,x"},
        {0x0A, 0xF2, 0xE0, 0x0200, "or1 c, $e0f2"},  // memory-bit word: whole, unnamed
        {0x8F, 0x12, 0xF5, 0x0200, "mov $CPUIO1, #$12"},
        {0xFA, 0xF4, 0xF5, 0x0200, "mov $CPUIO1, $CPUIO0"},
        {0xE8, 0xF2, 0x00, 0x0200, "mov a, #$f2"},  // immediates never
        {0x07, 0xF2, 0x00, 0x0200, "or a, [$f2+x]"},
        {0x02, 0xF2, 0x00, 0x0200, "set1 $f2.0"},
        {0x4F, 0xF2, 0x00, 0x0200, "pcall $f2"},  // the byte, not $FFF2
        {0xC4, 0xFF, 0x00, 0x0200, "mov $T2OUT, a"},
        {0xC4, 0xF0, 0x00, 0x0200, "mov $TEST, a"},
        {0xBA, 0xF4, 0x00, 0x0200, "movw ya, $CPUIO0"},
        {0x3F, 0xCD, 0xAB, 0x0200, "call $abcd"},
        {0x1F, 0xF1, 0x00, 0x0200, "jmp [$CONTROL+x]"},
        {0x2F, 0x10, 0x00, 0x00E0, "bra $DSPADDR"},         // $00E0 + 2 + $10
        {0x03, 0x10, 0x0F, 0x00E0, "bbs $10.0, $DSPADDR"},  // $00E0 + 3 + $0F
        {0x2F, 0x16, 0x00, 0x00E0, "bra $00f8"},
        {0x2F, 0x7F, 0x00, 0xFFF0, "bra $0071"},  // 16-bit wrap forwards
        {0x2F, 0x80, 0x00, 0x0001, "bra $ff83"},  // and backwards
        {0xFE, 0xFE, 0x00, 0x0300, "dbnz y, $0300"},
        {0x6E, 0xF3, 0xFD, 0x0300, "dbnz $DSPDATA, $0300"},
        {0xDE, 0xF3, 0xFD, 0x0300, "cbne $f3,x, $0300"},
        {0xE3, 0x20, 0x00, 0x0300, "bbs $20.7, $0303"},
        {0xF1, 0x00, 0x00, 0x0300, "tcall 15"},
    };
    for (const Case& c : cases) {
        const auto ins = Spc700::decode_bytes(c.opcode, c.o1, c.o2);
        // The opcode is widened because a byte-sized integer would be streamed as a character and
        // not as a number.
        EXPECT_EQ(spc700_text(ins, c.address), c.text) << "opcode " << std::hex << unsigned{c.opcode};
    }
}

// Walks the whole 16-bit range, so a name that leaked to another page, such as $01F2, would be
// caught as well as a missing one.
TEST(Spc700Text, IoNamesAnswerOnlyForTheNamedSlotsOfTheIoPage) {
    // Indexed by the low nibble of the address, from $F0 to $FF. The two slots without a name are
    // $F8 and $F9, in line with the cases above.
    constexpr std::array<std::string_view, 16> names{
        "TEST", "CONTROL", "DSPADDR",  "DSPDATA",  "CPUIO0",   "CPUIO1", "CPUIO2", "CPUIO3",
        "",     "",        "T0TARGET", "T1TARGET", "T2TARGET", "T0OUT",  "T1OUT",  "T2OUT"};
    // The counter is wider than 16 bits; a 16-bit one would wrap to 0 and never end the loop.
    for (unsigned value = 0; value < 0x10000; ++value) {
        const auto name = spc700_io_name(static_cast<std::uint16_t>(value));
        // The range tests have to come before the lookup, because value - 0xF0 is a valid index
        // only for $F0 to $FF.
        if (value >= 0xF0 && value <= 0xFF && !names[value - 0xF0].empty()) {
            // An assertion and not an expectation, since the next line dereferences the optional.
            ASSERT_TRUE(name.has_value()) << std::hex << value;
            EXPECT_EQ(*name, names[value - 0xF0]);
        } else {
            EXPECT_FALSE(name.has_value()) << std::hex << value;
        }
    }
}

}  // namespace
