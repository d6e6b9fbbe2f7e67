// Every opcode's text, length and form with chosen operand bytes, the immediate widths under every
// emulation / M / X combination, and the operand texts' register names, digits and wraps.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disasm_fixture.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/cpu/forms.hpp"

namespace zelvo::snes::cpu::disasm {
namespace {

using models::debugger::FlowKind;
using models::debugger::TokenKind;
using testing::MainArrayBus;
using testing::native;
using testing::Sa1ArrayBus;

// Pins the disassembler's texts with literal tables: one row for each opcode, one for each
// processor mode, and a set of chosen operands. A test places bytes on a fresh bus and decodes
// them with instruction_text, which leaves the "$" before a register name, or with build_line,
// which drops it and adds tokens and flow. The expected_ helpers work from the mnemonic alone, so
// flow, conditional flag and colour are checked against a list kept apart from the decoder's own
// tables. Two of the tests decode again on the second bus type and want the same result.
struct OpcodeCase {
    std::uint8_t opcode;
    // What OPCODE_FORMS must hold at this opcode. The rows run from 1 for opcode $6F to 256 for
    // opcode $FB, so the number is not the opcode and does not fit in eight bits.
    InstructionForm form;
    // Has to start with the three-letter mnemonic, because the test cuts the first three
    // characters off to look up flow and colour.
    const char* text;
    // Holds for 16-bit registers only: $A9 is 3 here and would be 2 with M set.
    std::uint8_t length;
};

// Operand bytes $12 $34 $56 after the opcode at 00:8000, native mode with 16-bit A and index: a
// byte operand prints 12, a word 3412, a long address 563412, a block move $34,$12, an 8-bit
// branch $8014 (8000 + 2 + $12) and a 16-bit one $b415 (8000 + 3 + $3412).
constexpr OpcodeCase opcode_cases[] = {
    {0x00, 48, "brk #$12", 2},
    {0x01, 158, "ora ($12,x)", 2},
    {0x02, 71, "cop #$12", 2},
    {0x03, 162, "ora $12,s", 2},
    {0x04, 245, "tsb $12", 2},
    {0x05, 153, "ora $12", 2},
    {0x06, 34, "asl $12", 2},
    {0x07, 155, "ora [$12]", 2},
    {0x08, 170, "php", 1},
    {0x09, 160, "ora #$3412", 3},
    {0x0A, 31, "asl a", 1},
    {0x0B, 168, "phd", 1},
    {0x0C, 244, "tsb $3412", 3},
    {0x0D, 149, "ora $3412", 3},
    {0x0E, 32, "asl $3412", 3},
    {0x0F, 148, "ora $563412", 4},
    {0x10, 46, "bpl $8014", 2},
    {0x11, 159, "ora ($12),y", 2},
    {0x12, 157, "ora ($12)", 2},
    {0x13, 161, "ora ($12,s),y", 2},
    {0x14, 243, "trb $12", 2},
    {0x15, 154, "ora $12,x", 2},
    {0x16, 35, "asl $12,x", 2},
    {0x17, 156, "ora [$12],y", 2},
    {0x18, 52, "clc", 1},
    {0x19, 151, "ora $3412,y", 3},
    {0x1A, 100, "inc a", 1},
    {0x1B, 240, "tcs", 1},
    {0x1C, 242, "trb $3412", 3},
    {0x1D, 150, "ora $3412,x", 3},
    {0x1E, 33, "asl $3412,x", 3},
    {0x1F, 152, "ora $563412,x", 4},
    {0x20, 113, "jsr $3412", 3},
    {0x21, 26, "and ($12,x)", 2},
    {0x22, 112, "jsl $563412", 4},
    {0x23, 30, "and $12,s", 2},
    {0x24, 41, "bit $12", 2},
    {0x25, 21, "and $12", 2},
    {0x26, 183, "rol $12", 2},
    {0x27, 23, "and [$12]", 2},
    {0x28, 176, "plp", 1},
    {0x29, 28, "and #$3412", 3},
    {0x2A, 180, "rol a", 1},
    {0x2B, 175, "pld", 1},
    {0x2C, 39, "bit $3412", 3},
    {0x2D, 17, "and $3412", 3},
    {0x2E, 181, "rol $3412", 3},
    {0x2F, 16, "and $563412", 4},
    {0x30, 44, "bmi $8014", 2},
    {0x31, 27, "and ($12),y", 2},
    {0x32, 25, "and ($12)", 2},
    {0x33, 29, "and ($12,s),y", 2},
    {0x34, 42, "bit $12,x", 2},
    {0x35, 22, "and $12,x", 2},
    {0x36, 184, "rol $12,x", 2},
    {0x37, 24, "and [$12],y", 2},
    {0x38, 208, "sec", 1},
    {0x39, 19, "and $3412,y", 3},
    {0x3A, 78, "dec a", 1},
    {0x3B, 246, "tsc", 1},
    {0x3C, 40, "bit $3412,x", 3},
    {0x3D, 18, "and $3412,x", 3},
    {0x3E, 182, "rol $3412,x", 3},
    {0x3F, 20, "and $563412,x", 4},
    {0x40, 190, "rti", 1},
    {0x41, 95, "eor ($12,x)", 2},
    {0x42, 254, "wdm #$12", 2},
    {0x43, 99, "eor $12,s", 2},
    {0x44, 146, "mvp $34,$12", 3},
    {0x45, 90, "eor $12", 2},
    {0x46, 143, "lsr $12", 2},
    {0x47, 92, "eor [$12]", 2},
    {0x48, 166, "pha", 1},
    {0x49, 97, "eor #$3412", 3},
    {0x4A, 140, "lsr a", 1},
    {0x4B, 169, "phk", 1},
    {0x4C, 109, "jmp $3412", 3},
    {0x4D, 86, "eor $3412", 3},
    {0x4E, 141, "lsr $3412", 3},
    {0x4F, 85, "eor $563412", 4},
    {0x50, 50, "bvc $8014", 2},
    {0x51, 96, "eor ($12),y", 2},
    {0x52, 94, "eor ($12)", 2},
    {0x53, 98, "eor ($12,s),y", 2},
    {0x54, 145, "mvn $34,$12", 3},
    {0x55, 91, "eor $12,x", 2},
    {0x56, 144, "lsr $12,x", 2},
    {0x57, 93, "eor [$12],y", 2},
    {0x58, 54, "cli", 1},
    {0x59, 88, "eor $3412,y", 3},
    {0x5A, 172, "phy", 1},
    {0x5B, 239, "tcd", 1},
    {0x5C, 108, "jmp $563412", 4},
    {0x5D, 87, "eor $3412,x", 3},
    {0x5E, 142, "lsr $3412,x", 3},
    {0x5F, 89, "eor $563412,x", 4},
    {0x60, 192, "rts", 1},
    {0x61, 11, "adc ($12,x)", 2},
    {0x62, 165, "per $b415", 3},
    {0x63, 15, "adc $12,s", 2},
    {0x64, 235, "stz $12", 2},
    {0x65, 6, "adc $12", 2},
    {0x66, 188, "ror $12", 2},
    {0x67, 8, "adc [$12]", 2},
    {0x68, 173, "pla", 1},
    {0x69, 13, "adc #$3412", 3},
    {0x6A, 185, "ror a", 1},
    {0x6B, 191, "rtl", 1},
    {0x6C, 111, "jmp ($3412)", 3},
    {0x6D, 2, "adc $3412", 3},
    {0x6E, 186, "ror $3412", 3},
    {0x6F, 1, "adc $563412", 4},
    {0x70, 51, "bvs $8014", 2},
    {0x71, 12, "adc ($12),y", 2},
    {0x72, 10, "adc ($12)", 2},
    {0x73, 14, "adc ($12,s),y", 2},
    {0x74, 236, "stz $12,x", 2},
    {0x75, 7, "adc $12,x", 2},
    {0x76, 189, "ror $12,x", 2},
    {0x77, 9, "adc [$12],y", 2},
    {0x78, 210, "sei", 1},
    {0x79, 4, "adc $3412,y", 3},
    {0x7A, 178, "ply", 1},
    {0x7B, 241, "tdc", 1},
    {0x7C, 110, "jmp ($3412,x)", 3},
    {0x7D, 3, "adc $3412,x", 3},
    {0x7E, 187, "ror $3412,x", 3},
    {0x7F, 5, "adc $563412,x", 4},
    {0x80, 47, "bra $8014", 2},
    {0x81, 222, "sta ($12,x)", 2},
    {0x82, 49, "brl $b415", 3},
    {0x83, 225, "sta $12,s", 2},
    {0x84, 231, "sty $12", 2},
    {0x85, 217, "sta $12", 2},
    {0x86, 228, "stx $12", 2},
    {0x87, 219, "sta [$12]", 2},
    {0x88, 84, "dey", 1},
    {0x89, 43, "bit #$3412", 3},
    {0x8A, 248, "txa", 1},
    {0x8B, 167, "phb", 1},
    {0x8C, 230, "sty $3412", 3},
    {0x8D, 213, "sta $3412", 3},
    {0x8E, 227, "stx $3412", 3},
    {0x8F, 212, "sta $563412", 4},
    {0x90, 36, "bcc $8014", 2},
    {0x91, 223, "sta ($12),y", 2},
    {0x92, 221, "sta ($12)", 2},
    {0x93, 224, "sta ($12,s),y", 2},
    {0x94, 232, "sty $12,x", 2},
    {0x95, 218, "sta $12,x", 2},
    {0x96, 229, "stx $12,y", 2},
    {0x97, 220, "sta [$12],y", 2},
    {0x98, 251, "tya", 1},
    {0x99, 215, "sta $3412,y", 3},
    {0x9A, 249, "txs", 1},
    {0x9B, 250, "txy", 1},
    {0x9C, 233, "stz $3412", 3},
    {0x9D, 214, "sta $3412,x", 3},
    {0x9E, 234, "stz $3412,x", 3},
    {0x9F, 216, "sta $563412,x", 4},
    {0xA0, 139, "ldy #$3412", 3},
    {0xA1, 125, "lda ($12,x)", 2},
    {0xA2, 134, "ldx #$3412", 3},
    {0xA3, 129, "lda $12,s", 2},
    {0xA4, 137, "ldy $12", 2},
    {0xA5, 120, "lda $12", 2},
    {0xA6, 132, "ldx $12", 2},
    {0xA7, 122, "lda [$12]", 2},
    {0xA8, 238, "tay", 1},
    {0xA9, 127, "lda #$3412", 3},
    {0xAA, 237, "tax", 1},
    {0xAB, 174, "plb", 1},
    {0xAC, 135, "ldy $3412", 3},
    {0xAD, 116, "lda $3412", 3},
    {0xAE, 130, "ldx $3412", 3},
    {0xAF, 115, "lda $563412", 4},
    {0xB0, 37, "bcs $8014", 2},
    {0xB1, 126, "lda ($12),y", 2},
    {0xB2, 124, "lda ($12)", 2},
    {0xB3, 128, "lda ($12,s),y", 2},
    {0xB4, 138, "ldy $12,x", 2},
    {0xB5, 121, "lda $12,x", 2},
    {0xB6, 133, "ldx $12,y", 2},
    {0xB7, 123, "lda [$12],y", 2},
    {0xB8, 55, "clv", 1},
    {0xB9, 118, "lda $3412,y", 3},
    {0xBA, 247, "tsx", 1},
    {0xBB, 252, "tyx", 1},
    {0xBC, 136, "ldy $3412,x", 3},
    {0xBD, 117, "lda $3412,x", 3},
    {0xBE, 131, "ldx $3412,y", 3},
    {0xBF, 119, "lda $563412,x", 4},
    {0xC0, 77, "cpy #$3412", 3},
    {0xC1, 66, "cmp ($12,x)", 2},
    {0xC2, 179, "rep #$12", 2},
    {0xC3, 70, "cmp $12,s", 2},
    {0xC4, 76, "cpy $12", 2},
    {0xC5, 61, "cmp $12", 2},
    {0xC6, 81, "dec $12", 2},
    {0xC7, 63, "cmp [$12]", 2},
    {0xC8, 106, "iny", 1},
    {0xC9, 68, "cmp #$3412", 3},
    {0xCA, 83, "dex", 1},
    {0xCB, 253, "wai", 1},
    {0xCC, 75, "cpy $3412", 3},
    {0xCD, 57, "cmp $3412", 3},
    {0xCE, 79, "dec $3412", 3},
    {0xCF, 56, "cmp $563412", 4},
    {0xD0, 45, "bne $8014", 2},
    {0xD1, 67, "cmp ($12),y", 2},
    {0xD2, 65, "cmp ($12)", 2},
    {0xD3, 69, "cmp ($12,s),y", 2},
    {0xD4, 164, "pei ($12)", 2},
    {0xD5, 62, "cmp $12,x", 2},
    {0xD6, 82, "dec $12,x", 2},
    {0xD7, 64, "cmp [$12],y", 2},
    {0xD8, 53, "cld", 1},
    {0xD9, 59, "cmp $3412,y", 3},
    {0xDA, 171, "phx", 1},
    {0xDB, 226, "stp", 1},
    {0xDC, 107, "jml [$3412]", 3},
    {0xDD, 58, "cmp $3412,x", 3},
    {0xDE, 80, "dec $3412,x", 3},
    {0xDF, 60, "cmp $563412,x", 4},
    {0xE0, 74, "cpx #$3412", 3},
    {0xE1, 203, "sbc ($12,x)", 2},
    {0xE2, 211, "sep #$12", 2},
    {0xE3, 207, "sbc $12,s", 2},
    {0xE4, 73, "cpx $12", 2},
    {0xE5, 198, "sbc $12", 2},
    {0xE6, 103, "inc $12", 2},
    {0xE7, 200, "sbc [$12]", 2},
    {0xE8, 105, "inx", 1},
    {0xE9, 205, "sbc #$3412", 3},
    {0xEA, 147, "nop", 1},
    {0xEB, 255, "xba", 1},
    {0xEC, 72, "cpx $3412", 3},
    {0xED, 194, "sbc $3412", 3},
    {0xEE, 101, "inc $3412", 3},
    {0xEF, 193, "sbc $563412", 4},
    {0xF0, 38, "beq $8014", 2},
    {0xF1, 204, "sbc ($12),y", 2},
    {0xF2, 202, "sbc ($12)", 2},
    {0xF3, 206, "sbc ($12,s),y", 2},
    {0xF4, 163, "pea $3412", 3},
    {0xF5, 199, "sbc $12,x", 2},
    {0xF6, 104, "inc $12,x", 2},
    {0xF7, 201, "sbc [$12],y", 2},
    {0xF8, 209, "sed", 1},
    {0xF9, 196, "sbc $3412,y", 3},
    {0xFA, 177, "plx", 1},
    {0xFB, 256, "xce", 1},
    {0xFC, 114, "jsr ($3412,x)", 3},
    {0xFD, 195, "sbc $3412,x", 3},
    {0xFE, 102, "inc $3412,x", 3},
    {0xFF, 197, "sbc $563412,x", 4},
};

// The flow kinds of the line record and the colour classes of the decode tables, by mnemonic.
FlowKind expected_flow(std::string_view m) {
    // Takes the bare mnemonic. A whole text such as "bra $8014" equals none of the entries and
    // would come out as None.
    for (const char* b : {"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bra", "brl", "bvc", "bvs"})
        if (m == b) return FlowKind::Branch;
    // The indirect forms count as well: jml [$3412] is a jump even though its line has no target.
    if (m == "jml" || m == "jmp") return FlowKind::Jump;
    if (m == "jsl" || m == "jsr") return FlowKind::Call;
    // stp is grouped with the returns because execution does not run on into the next line.
    for (const char* r : {"rti", "rtl", "rts", "stp"})
        if (m == r) return FlowKind::Return;
    // Also reached by brk, cop and wai, which this model does not treat as a change of flow.
    return FlowKind::None;
}
// The branch list of expected_flow without bra and brl, the two that are always taken. A mnemonic
// added here must be in that list too, since the opcode test wants a conditional line to be a
// branch.
bool expected_conditional(std::string_view m) {
    for (const char* b : {"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bvc", "bvs"})
        if (m == b) return true;
    return false;
}
// No mnemonic is in two of the sets, so the order of the checks does not matter. Colour and flow
// kind are separate: stp has the flow kind Return but is in no set here and ends as MnemonicOther.
TokenKind expected_colour(std::string_view m) {
    // Compares the characters, since m is a string_view; two plain char pointers would be compared
    // by address.
    const auto in = [m](std::initializer_list<const char*> set) {
        for (const char* s : set)
            if (m == s) return true;
        return false;
    };
    if (in({"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bra", "brl", "bvc", "bvs", "jml", "jmp", "jsl", "jsr", "rti",
            "rtl", "rts"}))
        return TokenKind::MnemonicFlow;
    // pea, pei and per belong here because they push a value. per prints an address worked out
    // like a branch target, yet it is not coloured as flow.
    if (in({"lda", "ldx", "ldy", "sta", "stx", "sty", "stz", "pea", "pei", "per", "pha", "phb", "phd",
            "phk", "php", "phx", "phy", "pla", "plb", "pld", "plp", "plx", "ply", "mvn", "mvp"}))
        return TokenKind::MnemonicData;
    if (in({"adc", "and", "eor", "ora", "sbc", "asl", "lsr", "rol", "ror", "cmp", "cpx",
            "cpy", "inc", "dec", "inx", "iny", "dex", "dey", "trb", "tsb", "bit"}))
        return TokenKind::MnemonicAlu;
    // xba is in this set but xce is not, so xce falls through to the last return.
    if (in({"tax", "tay", "tcd", "tcs", "tdc", "tsc", "tsx", "txa", "txs", "txy", "tya", "tyx", "xba"}))
        return TokenKind::MnemonicTransfer;
    // Left over are the flag instructions with rep, sep and xce, and also nop, wdm, brk, cop, wai
    // and stp.
    return TokenKind::MnemonicOther;
}

// Decodes each row with both entry points. The same expected string fits both, because none of the
// operand values used here, such as $3412 or $8014, has a register name, and only before a name do
// the two texts differ.
TEST(OpcodeTexts, EveryOpcodeMatchesItsMemberTable) {
    // Collects the distinct opcodes, so that a row listed twice in place of another shows up in
    // the count at the end.
    std::set<unsigned> opcodes;
    for (const OpcodeCase& c : opcode_cases) {
        // Widened to unsigned because a std::uint8_t would be streamed as a character and not as a
        // number.
        SCOPED_TRACE(::testing::Message() << "opcode " << std::hex << unsigned{c.opcode});
        opcodes.insert(c.opcode);
        EXPECT_EQ(OPCODE_FORMS[c.opcode], c.form);

        MainArrayBus bus;
        // Four bytes go in whatever the opcode needs, so the decoder has to find the length
        // itself: for clc the other three must be ignored.
        bus.place(0x00, 0x8000, {c.opcode, 0x12, 0x34, 0x56});
        const Registers r = native(0x00);
        // The bank is given to the context separately from the registers, and here both are 0.
        const InstructionText text = instruction_text(0x8000, TextContext{r, PeekSource(bus), 0x00});
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.length, c.length);

        const auto [line, length] = build_line(r, PeekSource(bus), 0x8000);
        // Views the literal in the table, which outlives the loop, so nothing is copied.
        const std::string_view mnemonic = std::string_view(c.text).substr(0, 3);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(line.flow, expected_flow(mnemonic));
        EXPECT_EQ(line.conditional, expected_conditional(mnemonic));
        // An ASSERT, because front() on an empty list is undefined.
        ASSERT_FALSE(line.tokens.empty());
        EXPECT_EQ(line.tokens.front().text, mnemonic);
        EXPECT_EQ(line.tokens.front().kind, expected_colour(mnemonic));
        // The bytes text holds exactly the instruction's bytes.
        EXPECT_EQ(line.bytes_text.size(), 3u * c.length - 1);
        // The first two characters are the opcode byte in upper case, while the digits in the
        // instruction's text are lower case.
        EXPECT_EQ(line.bytes_text.view().substr(0, 2), fmt::format("{:02X}", c.opcode));
        // A target only where the flow goes somewhere, the conditional flag only on branches.
        if (line.target) {
            // Holds one way only: returns and indirect jumps have a flow kind and no target.
            EXPECT_NE(line.flow, FlowKind::None);
        }
        if (line.conditional) {
            EXPECT_EQ(line.flow, FlowKind::Branch);
        }

        Sa1ArrayBus sa1;
        sa1.place(0x00, 0x8000, {c.opcode, 0x12, 0x34, 0x56});
        // Equality of the whole line also takes in the target, the annotation and the tokens.
        EXPECT_EQ(build_line(r, PeekSource(sa1), 0x8000).line, line);
    }
    // All values a byte can take are present, so the table has no gap.
    EXPECT_EQ(opcodes.size(), 256u);
}

// The tokens cut the line's text: joined, they give it back without the space after the mnemonic.
TEST(OpcodeTexts, TokensSplitTheText) {
    for (const OpcodeCase& c : opcode_cases) {
        MainArrayBus bus;
        // An absolute operand reads as $2100 and a long one as $002100, both of which print as
        // INIDISP. The cut is therefore tested on names as well as on digits.
        bus.place(0x00, 0x8000, {c.opcode, 0x00, 0x21, 0x00});
        const auto [line, length] = build_line(native(0x00), PeekSource(bus), 0x8000);
        std::string joined;
        for (const auto& t : line.tokens) joined += t.text.str();
        std::string text = line.text.str();
        // Removes the first space only, which is enough because operands contain none.
        // Instructions without an operand, such as nop, have no space, hence the test for npos.
        if (const auto space = text.find(' '); space != std::string::npos) text.erase(space, 1);
        EXPECT_EQ(joined, text) << line.text.view();
        // The finished line must not keep the "$" that instruction_text puts before a name: it has
        // to read sta INIDISP and not sta $INIDISP.
        EXPECT_EQ(line.text.view().find('$' + std::string("INIDISP")), std::string_view::npos);
    }
}

// One mode with the texts that lda and ldx give in it. The test takes only the operand part of
// each and reuses it for the rest of that group.
struct WidthCase {
    bool emulation;
    std::uint8_t p;
    const char* accumulator;  // A9 34 12
    const char* index;        // A2 34 12
};

// In emulation mode both are 8-bit whatever P holds; in native mode M sizes the accumulator
// group and X the index group.
constexpr WidthCase width_cases[] = {
    {false, 0x00, "lda #$1234", "ldx #$1234"},  {false, flag::M, "lda #$34", "ldx #$1234"},
    {false, flag::X, "lda #$1234", "ldx #$34"}, {false, flag::M | flag::X, "lda #$34", "ldx #$34"},
    {true, 0x00, "lda #$34", "ldx #$34"},       {true, flag::M, "lda #$34", "ldx #$34"},
    {true, flag::X, "lda #$34", "ldx #$34"},    {true, flag::M | flag::X, "lda #$34", "ldx #$34"},
};

// Runs twelve opcodes in eight modes. The rows with just one of M and X set are the ones that
// catch an opcode in the wrong group: with P = M, adc must give #$34 and cpx must still give
// #$1234.
TEST(ImmediateTexts, WidthFollowsEmulationThenMOrX) {
    // The twelve immediate forms: eight follow M, four follow X.
    constexpr std::pair<std::uint8_t, const char*> m_group[] = {{0x69, "adc"}, {0x29, "and"}, {0x89, "bit"},
                                                                {0xC9, "cmp"}, {0x49, "eor"}, {0xA9, "lda"},
                                                                {0x09, "ora"}, {0xE9, "sbc"}};
    constexpr std::pair<std::uint8_t, const char*> x_group[] = {
        {0xE0, "cpx"}, {0xC0, "cpy"}, {0xA2, "ldx"}, {0xA0, "ldy"}};
    for (const WidthCase& c : width_cases) {
        Registers r = native(0x00, c.p);
        // Set after native(), which always clears it, and before the first call of text_of, which
        // sees r by reference.
        r.emulation = c.emulation;
        SCOPED_TRACE(::testing::Message() << "E " << c.emulation << " P " << unsigned{c.p});
        // The bus ends with the call while the returned line is used afterwards, so the line must
        // not refer back to the bus.
        const auto text_of = [&r](std::uint8_t opcode) {
            MainArrayBus bus;
            bus.place(0x00, 0x8000, {opcode, 0x34, 0x12});
            return build_line(r, PeekSource(bus), 0x8000);
        };
        // Drops the three letters and keeps the space: "lda #$34" leaves " #$34", which after
        // "adc" gives "adc #$34".
        const std::string_view accumulator_operand = std::string_view(c.accumulator).substr(3);
        const std::string_view index_operand = std::string_view(c.index).substr(3);
        for (const auto& [opcode, mnemonic] : m_group) {
            const auto [line, length] = text_of(opcode);
            EXPECT_EQ(line.text, std::string(mnemonic) + std::string(accumulator_operand));
            // The wide operand " #$1234" has 7 characters with its space and the narrow " #$34"
            // has 5. So 7 means opcode and two bytes, and anything else means opcode and one byte.
            EXPECT_EQ(length, accumulator_operand.size() == 7 ? 3 : 2);
            // In the narrow case the byte 12 is still on the bus after 34 and must not be shown,
            // because it belongs to the next instruction.
            EXPECT_EQ(line.bytes_text,
                      length == 3 ? fmt::format("{:02X} 34 12", opcode) : fmt::format("{:02X} 34", opcode));
        }
        for (const auto& [opcode, mnemonic] : x_group) {
            const auto [line, length] = text_of(opcode);
            EXPECT_EQ(line.text, std::string(mnemonic) + std::string(index_operand));
            EXPECT_EQ(length, index_operand.size() == 7 ? 3 : 2);
        }
        // rep and sep keep their one mask byte in every mode.
        EXPECT_EQ(text_of(0xC2).line.text, "rep #$34");
        // The first row has M and X clear, where a sized immediate would be 3 bytes long; the mask
        // must still be one.
        EXPECT_EQ(text_of(0xE2).length, 2);
    }
}

struct TextCase {
    // Both the bank the bytes are placed in and the program bank used for the decode.
    std::uint8_t bank;
    std::uint16_t address;
    // The opcode comes first and the list may not be empty, since a later test reads bytes[0]. It
    // may be longer than the instruction: nop is followed by $42, which must not be consumed.
    std::vector<std::uint8_t> bytes;
    const char* text;  // as the text builders print it, before the line drops the "$" of names
    std::uint8_t length;
};

// Relative rows count from the address after the instruction and keep 16 bits: bne at 1234 with 0
// gives 1236, bpl at FFF0 with 7F gives 10071, cut to 0071, and bcc at FFFF with 10 gives 10011,
// cut to 0011. Block moves store the destination bank first but print it last: the bytes 54 01 7E
// give mvn $7e,$01.
const TextCase text_cases[] = {
    // Absolute operands: the register at the 16-bit value, four lower-case digits otherwise.
    {0x00, 0x8000, {0x6D, 0x34, 0x12}, "adc $1234", 3},
    {0x00, 0x8000, {0xAD, 0x00, 0x21}, "lda $INIDISP", 3},
    {0x00, 0x8000, {0xAD, 0xCD, 0xAB}, "lda $abcd", 3},
    {0x00, 0x8000, {0xAD, 0x05, 0x00}, "lda $0005", 3},
    {0x00, 0x8000, {0x8D, 0x0D, 0x21}, "sta $M7HOFS", 3},
    {0x00, 0x8000, {0x8D, 0x0E, 0x21}, "sta $M7VOFS", 3},
    {0x00, 0x8000, {0x9C, 0x30, 0x30}, "stz $SFR", 3},
    {0x00, 0x8000, {0x9C, 0x31, 0x30}, "stz $3031", 3},
    {0x00, 0x8000, {0x4C, 0x00, 0x42}, "jmp $NMITIMEN", 3},
    {0x00, 0x8000, {0x20, 0x00, 0x42}, "jsr $NMITIMEN", 3},
    {0x00, 0x8000, {0xF4, 0x00, 0x21}, "pea $INIDISP", 3},
    {0x7E, 0x8000, {0x8D, 0x00, 0x22}, "sta $CCNT", 3},
    {0x00, 0x8000, {0xAD, 0x00, 0x30}, "lda $R0", 3},
    {0x00, 0x8000, {0xAD, 0x3E, 0x21}, "lda $213e", 3},
    // Indexed absolute: the name of the written base, then the index.
    {0x00, 0x8000, {0xBD, 0x00, 0x80}, "lda $8000,x", 3},
    {0x00, 0x8000, {0xB9, 0xCD, 0xAB}, "lda $abcd,y", 3},
    {0x00, 0x8000, {0xBE, 0x05, 0x00}, "ldx $0005,y", 3},
    {0x00, 0x8000, {0x9D, 0x18, 0x21}, "sta $VMDATAL,x", 3},
    {0x00, 0x8000, {0xBD, 0x00, 0x43}, "lda $DMAP0,x", 3},
    {0x00, 0x8000, {0x9E, 0x80, 0x21}, "stz $WMDATA,x", 3},
    {0x00, 0x8000, {0x3C, 0x3E, 0x21}, "bit $213e,x", 3},
    {0x00, 0x8000, {0xBD, 0x0D, 0x21}, "lda $M7HOFS,x", 3},
    {0x00, 0x8000, {0x99, 0x0E, 0x21}, "sta $M7VOFS,y", 3},
    {0x00, 0x8000, {0x9D, 0x38, 0x21}, "sta $OAMDATAREAD,x", 3},
    // Long and indirect absolute: six digits, or the name of the low 16 bits with no bank.
    {0x00, 0x8000, {0xAF, 0x10, 0x00, 0x7E}, "lda $7e0010", 4},
    {0x00, 0x8000, {0x22, 0x00, 0x80, 0x00}, "jsl $008000", 4},
    {0x00, 0x8000, {0x5C, 0x00, 0x80, 0xC0}, "jmp $c08000", 4},
    {0x00, 0x8000, {0x8F, 0x00, 0x21, 0x00}, "sta $INIDISP", 4},
    {0x00, 0x8000, {0x8F, 0x00, 0x21, 0x7E}, "sta $INIDISP", 4},
    {0x00, 0x8000, {0x9F, 0x16, 0x21, 0x80}, "sta $VMADDL,x", 4},
    {0x00, 0x8000, {0x6C, 0x00, 0x42}, "jmp ($NMITIMEN)", 3},
    {0x00, 0x8000, {0x7C, 0x00, 0x80}, "jmp ($8000,x)", 3},
    {0x00, 0x8000, {0xFC, 0x34, 0x12}, "jsr ($1234,x)", 3},
    {0x00, 0x8000, {0xDC, 0xFC, 0xFF}, "jml [$fffc]", 3},
    // Direct page and stack relative: two digits, never a name.
    {0x00, 0x8000, {0xA5, 0x0A}, "lda $0a", 2},
    {0x00, 0x8000, {0xA5, 0x0F}, "lda $0f", 2},
    {0x00, 0x8000, {0xB5, 0x10}, "lda $10,x", 2},
    {0x00, 0x8000, {0xB6, 0xFF}, "ldx $ff,y", 2},
    {0x00, 0x8000, {0x96, 0x21}, "stx $21,y", 2},
    {0x00, 0x8000, {0x94, 0x21}, "sty $21,x", 2},
    {0x00, 0x8000, {0x83, 0x03}, "sta $03,s", 2},
    {0x00, 0x8000, {0x64, 0x00}, "stz $00", 2},
    {0x00, 0x8000, {0xB1, 0x0A}, "lda ($0a),y", 2},
    {0x00, 0x8000, {0x87, 0xFE}, "sta [$fe]", 2},
    {0x00, 0x8000, {0xD4, 0x30}, "pei ($30)", 2},
    {0x00, 0x8000, {0x13, 0x03}, "ora ($03,s),y", 2},
    {0x00, 0x8000, {0x01, 0x40}, "ora ($40,x)", 2},
    {0x00, 0x8000, {0xB7, 0x00}, "lda [$00],y", 2},
    // Implied, accumulator, signature and mask bytes, block moves (source bank first).
    {0x00, 0x8000, {0xEA, 0x42}, "nop", 1},
    {0x00, 0x8000, {0x0A}, "asl a", 1},
    {0x00, 0x8000, {0x1A}, "inc a", 1},
    {0x00, 0x8000, {0x00, 0x0A}, "brk #$0a", 2},
    {0x00, 0x8000, {0x02, 0xFF}, "cop #$ff", 2},
    {0x00, 0x8000, {0x42, 0x00}, "wdm #$00", 2},
    {0x00, 0x8000, {0xC2, 0x30}, "rep #$30", 2},
    {0x00, 0x8000, {0xE2, 0x20}, "sep #$20", 2},
    {0x00, 0x8000, {0x54, 0x01, 0x7E}, "mvn $7e,$01", 3},
    {0x00, 0x8000, {0x44, 0x7F, 0x7E}, "mvp $7e,$7f", 3},
    // Relative: the 16-bit target, wrapping within the bank, or a register name.
    {0x00, 0x1234, {0xD0, 0x00}, "bne $1236", 2},
    {0x00, 0x0005, {0x90, 0x80}, "bcc $ff87", 2},
    {0x00, 0xFFF0, {0x10, 0x7F}, "bpl $0071", 2},
    {0x00, 0xFFFF, {0x90, 0x10}, "bcc $0011", 2},
    {0x00, 0x8000, {0x82, 0x00, 0x80}, "brl $0003", 3},
    {0x00, 0x8000, {0x62, 0xFD, 0xFF}, "per $8000", 3},
    {0x7E, 0x2100, {0x80, 0xFE}, "bra $INIDISP", 2},
    // Operand bytes past $FFFF come from $0000 of the same bank.
    {0x7E, 0xFFFF, {0xB1, 0x0A}, "lda ($0a),y", 2},
    {0x12, 0xFFFF, {0xA9, 0x34, 0x12}, "lda #$1234", 3},
    {0x00, 0xFFFE, {0xBD, 0x34, 0x12}, "lda $1234,x", 3},
    {0x00, 0xFFFF, {0x54, 0x01, 0x7E}, "mvn $7e,$01", 3},
    {0x00, 0xFFFE, {0x22, 0x56, 0x34, 0x12}, "jsl $123456", 4},
};

// Uses instruction_text, so the names in the table have their "$". The rows that run past $FFFF
// depend on place() wrapping in the same way as the decoder does.
TEST(OperandTexts, NamesDigitsAndWraps) {
    for (const TextCase& c : text_cases) {
        MainArrayBus bus;
        bus.place(c.bank, c.address, c.bytes);
        // The next bank holds other bytes, so a read that carried into it would show.
        bus.place(static_cast<std::uint8_t>(c.bank + 1), 0x0000, {0x99, 0x99, 0x99});
        const Registers r = native(c.bank);
        // The context's bank and the program bank in r are equal here, so this test does not tell
        // which of the two the reads use.
        const InstructionText text = instruction_text(c.address, TextContext{r, PeekSource(bus), c.bank});
        EXPECT_EQ(text.text, c.text);
        // The row's text is printed on failure because a wrong length alone would not say which
        // row it was.
        EXPECT_EQ(text.length, c.length) << c.text;

        Sa1ArrayBus sa1;
        sa1.place(c.bank, c.address, c.bytes);
        // Only the text is compared on this bus; the length was checked above.
        EXPECT_EQ(instruction_text(c.address, TextContext{r, PeekSource(sa1), c.bank}).text, c.text);
    }
}

// Only an immediate reads P; every other operand text is the same in every mode.
TEST(OperandTexts, DoNotDependOnTheModeFlags) {
    for (const TextCase& c : text_cases) {
        // lda # is the only immediate in the table whose size depends on P. A row with another
        // one, such as ldx # at $A2, would have to be skipped here as well.
        if (c.bytes[0] == 0xA9) continue;
        MainArrayBus bus;
        bus.place(c.bank, c.address, c.bytes);
        // M and X are set and emulation is on, the opposite of the mode used in
        // NamesDigitsAndWraps, yet the same expected texts must come out.
        Registers r = native(c.bank, flag::M | flag::X);
        r.emulation = true;
        EXPECT_EQ(instruction_text(c.address, TextContext{r, PeekSource(bus), c.bank}).text, c.text);
    }
}

TEST(OperandTexts, TheNopBuilderServesOtherProcessors) {
    // Called with no registers and no bus, so the builder can be used where there is no
    // TextContext.
    const InstructionText nop = opcode_text::nop();
    EXPECT_EQ(nop.text, "nop");
    EXPECT_EQ(nop.length, 1);
}

// The argument has no bank, which is why a long operand in bank $7E gets the same name as one in
// bank 0. Two addresses may share a name, as $2300 and $3030 do, so the name alone does not lead
// back to one address.
TEST(RegisterNames, FirstInCatalogueOrderByTheSixteenBitValue) {
    EXPECT_EQ(register_name(0x2100), "INIDISP");
    EXPECT_EQ(register_name(0x210D), "M7HOFS");
    EXPECT_EQ(register_name(0x210E), "M7VOFS");
    EXPECT_EQ(register_name(0x2300), "SFR");
    EXPECT_EQ(register_name(0x3030), "SFR");
    EXPECT_EQ(register_name(0x2200), "CCNT");
    EXPECT_EQ(register_name(0x3000), "R0");
    // An address with no entry of its own gives nullopt, even right after a named one like $3030.
    // The operand text then falls back to digits, as in the rows stz $3031 and lda $213e.
    EXPECT_EQ(register_name(0x3031), std::nullopt);
    EXPECT_EQ(register_name(0x213E), std::nullopt);
}

}  // namespace
}  // namespace zelvo::snes::cpu::disasm
