// The finished disassembly line: address and bytes texts, text with register names, tokens,
// targets, flow kinds, the conditional flag and the annotation, for the S-CPU and the SA-1.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "disasm_fixture.hpp"
#include "zelvo/snes/cpu/disasm.hpp"

namespace zelvo::snes::cpu::disasm {
namespace {

using models::debugger::FlowKind;
using testing::at;
using testing::MainArrayBus;
using testing::native;
using testing::render;
using testing::Sa1ArrayBus;

// Places a few bytes on a bus, decodes them with build_line and compares the finished line with
// literal expectations. The rows of line_cases run twice: once on a MainArrayBus against the
// expected values, and once on both bus types, whose lines must be equal. The build helper fills
// the bus before it decodes, and each test makes its own buses, so nothing carries over between
// cases. The LineBuilder tests cover what one row cannot: different bytes behind the two buses, a
// bus with nothing on it, and several lines in sequence.
struct LineCase {
    const char* name;
    std::uint8_t bank;
    std::uint16_t address;
    // May hold more than the instruction uses: NarrowImmediateWithM places three bytes and expects
    // a length of 2, so the third must stay out of the line.
    std::vector<std::uint8_t> bytes;
    std::uint8_t p;  // native mode with this P
    // Passed on to build_line. It changes the annotation but not the target:
    // EffectiveAddressReplacesTheTarget shows 00:2105 while the target is still 0x009000.
    std::optional<EffectiveAddress> effective;
    // Expected:
    const char* text;
    const char* address_text;
    // Two upper-case digits a byte with single spaces between, for exactly the bytes that the
    // length counts.
    const char* bytes_text;
    std::uint8_t length;
    // Empty where the destination has to be read from memory, as in jmp ($9000), and for per,
    // which works out an address but does not go there.
    std::optional<std::uint32_t> target;
    FlowKind flow;
    // True for the bne and bcc rows. The bra and brl rows have the same flow kind but false,
    // because those branches are always taken.
    bool conditional;
    const char* annotation;
    // In the format of render(): text, colon and the integer value of the kind, joined by "|".
    // Renumbering TokenKind therefore breaks these strings. A named operand is one token of kind
    // 10 with no "$" token before it, as in sta:2|INIDISP:10.
    const char* tokens;
};

// Relative rows add a signed displacement to the address after the instruction and keep 16 bits.
// BranchToItself is 8000 + 2 - 2 = 8000, BackwardBranchWrapsBelowZero is 0005 + 2 - 80 = FF87, and
// LongBranch is 8000 + 3 + 8000 = 10003, cut to 0003. The bank is not touched by a carry, so bne
// at 12:FFFE goes to 12:0010 and not to bank 13.
const LineCase line_cases[] = {
    {"BranchToItself",
     0x00,
     0x8000,
     {0x80, 0xFE},
     0,
     {},
     "bra $8000",
     "00:8000",
     "80 FE",
     2,
     0x008000,
     FlowKind::Branch,
     false,
     "\u2192 00:8000",
     "bra:1|$:8|8000:6"},
    {"ConditionalTargetWrapsWithinTheBank",
     0x12,
     0xFFFE,
     {0xD0, 0x10},
     0,
     {},
     "bne $0010",
     "12:FFFE",
     "D0 10",
     2,
     0x120010,
     FlowKind::Branch,
     true,
     "\u2192 12:0010",
     "bne:1|$:8|0010:6"},
    {"BackwardBranchWrapsBelowZero",
     0x00,
     0x0005,
     {0x90, 0x80},
     0,
     {},
     "bcc $ff87",
     "00:0005",
     "90 80",
     2,
     0x00FF87,
     FlowKind::Branch,
     true,
     "\u2192 00:FF87",
     "bcc:1|$:8|ff87:6"},
    {"LongBranch",
     0x00,
     0x8000,
     {0x82, 0x00, 0x80},
     0,
     {},
     "brl $0003",
     "00:8000",
     "82 00 80",
     3,
     0x000003,
     FlowKind::Branch,
     false,
     "\u2192 00:0003",
     "brl:1|$:8|0003:6"},
    {"PerHasNoTarget",
     0x00,
     0x8000,
     {0x62, 0xFD, 0xFF},
     0,
     {},
     "per $8000",
     "00:8000",
     "62 FD FF",
     3,
     {},
     FlowKind::None,
     false,
     "",
     "per:2|$:8|8000:6"},
    {"AbsoluteJumpStaysInTheLinesBank",
     0x12,
     0xC000,
     {0x4C, 0x00, 0x80},
     0,
     {},
     "jmp $8000",
     "12:C000",
     "4C 00 80",
     3,
     0x128000,
     FlowKind::Jump,
     false,
     "\u2192 12:8000",
     "jmp:1|$:8|8000:6"},
    {"LongJumpCarriesItsBank",
     0x12,
     0xC000,
     {0x5C, 0x00, 0x80, 0xC0},
     0,
     {},
     "jmp $c08000",
     "12:C000",
     "5C 00 80 C0",
     4,
     0xC08000,
     FlowKind::Jump,
     false,
     "\u2192 C0:8000",
     "jmp:1|$:8|c08000:6"},
    {"LongCall",
     0x00,
     0x8000,
     {0x22, 0x56, 0x34, 0x12},
     0,
     {},
     "jsl $123456",
     "00:8000",
     "22 56 34 12",
     4,
     0x123456,
     FlowKind::Call,
     false,
     "\u2192 12:3456",
     "jsl:1|$:8|123456:6"},
    {"AbsoluteCallInBank3",
     0x03,
     0x8000,
     {0x20, 0x00, 0x90},
     0,
     {},
     "jsr $9000",
     "03:8000",
     "20 00 90",
     3,
     0x039000,
     FlowKind::Call,
     false,
     "\u2192 03:9000",
     "jsr:1|$:8|9000:6"},
    {"IndirectCallHasNoTarget",
     0x00,
     0x8000,
     {0xFC, 0x00, 0x90},
     0,
     {},
     "jsr ($9000,x)",
     "00:8000",
     "FC 00 90",
     3,
     {},
     FlowKind::Call,
     false,
     "",
     "jsr:1|(:11|$:8|9000:6|,:11|x:9|):11"},
    {"IndirectJumpHasNoTarget",
     0x00,
     0x8000,
     {0x6C, 0x00, 0x90},
     0,
     {},
     "jmp ($9000)",
     "00:8000",
     "6C 00 90",
     3,
     {},
     FlowKind::Jump,
     false,
     "",
     "jmp:1|(:11|$:8|9000:6|):11"},
    {"IndexedIndirectJumpHasNoTarget",
     0x00,
     0x8000,
     {0x7C, 0x00, 0x90},
     0,
     {},
     "jmp ($9000,x)",
     "00:8000",
     "7C 00 90",
     3,
     {},
     FlowKind::Jump,
     false,
     "",
     "jmp:1|(:11|$:8|9000:6|,:11|x:9|):11"},
    {"IndirectLongJumpHasNoTarget",
     0x00,
     0x8000,
     {0xDC, 0x00, 0x90},
     0,
     {},
     "jml [$9000]",
     "00:8000",
     "DC 00 90",
     3,
     {},
     FlowKind::Jump,
     false,
     "",
     "jml:1|[:11|$:8|9000:6|]:11"},
    {"Return", 0x00, 0x8000, {0x60}, 0, {}, "rts", "00:8000", "60", 1, {}, FlowKind::Return, false, "", "rts:1"},
    {"StopEndsTheFlowColouredAsOther",
     0x00,
     0x8000,
     {0xDB},
     0,
     {},
     "stp",
     "00:8000",
     "DB",
     1,
     {},
     FlowKind::Return,
     false,
     "",
     "stp:5"},
    {"BytesWrapWithinTheBank",
     0x00,
     0xFFFF,
     {0xAD, 0x34, 0x12},
     0,
     {},
     "lda $1234",
     "00:FFFF",
     "AD 34 12",
     3,
     {},
     FlowKind::None,
     false,
     "",
     "lda:2|$:8|1234:6"},
    {"WideImmediate",
     0x00,
     0x8000,
     {0xA9, 0x34, 0x12},
     0,
     {},
     "lda #$1234",
     "00:8000",
     "A9 34 12",
     3,
     {},
     FlowKind::None,
     false,
     "",
     "lda:2|#:7|$:8|1234:6"},
    {"NarrowImmediateWithM",
     0x00,
     0x8000,
     {0xA9, 0x34, 0x12},
     flag::M,
     {},
     "lda #$34",
     "00:8000",
     "A9 34",
     2,
     {},
     FlowKind::None,
     false,
     "",
     "lda:2|#:7|$:8|34:6"},
    {"RegisterNameWithoutSigil",
     0x00,
     0x8000,
     {0x8D, 0x00, 0x21},
     0,
     {},
     "sta INIDISP",
     "00:8000",
     "8D 00 21",
     3,
     {},
     FlowKind::None,
     false,
     "INIDISP = $2100",
     "sta:2|INIDISP:10"},
    {"RegisterPieceReplacesTheTarget",
     0x00,
     0x8000,
     {0x4C, 0x00, 0x42},
     0,
     {},
     "jmp NMITIMEN",
     "00:8000",
     "4C 00 42",
     3,
     0x004200,
     FlowKind::Jump,
     false,
     "NMITIMEN = $4200",
     "jmp:1|NMITIMEN:10"},
    {"BranchTargetNamesARegister",
     0x00,
     0x2100,
     {0x80, 0xFE},
     0,
     {},
     "bra INIDISP",
     "00:2100",
     "80 FE",
     2,
     0x002100,
     FlowKind::Branch,
     false,
     "INIDISP = $2100",
     "bra:1|INIDISP:10"},
    {"AluColour",
     0x00,
     0x8000,
     {0x6D, 0x00, 0x90},
     0,
     {},
     "adc $9000",
     "00:8000",
     "6D 00 90",
     3,
     {},
     FlowKind::None,
     false,
     "",
     "adc:3|$:8|9000:6"},
    {"TransferColour", 0x00, 0x8000, {0xAA}, 0, {}, "tax", "00:8000", "AA", 1, {}, FlowKind::None, false, "", "tax:4"},
    {"FlagColour", 0x00, 0x8000, {0x18}, 0, {}, "clc", "00:8000", "18", 1, {}, FlowKind::None, false, "", "clc:5"},
    {"EffectiveAddressAlone",
     0x00,
     0x8000,
     {0xB5, 0x10},
     0,
     at(0x7E, 0x0010),
     "lda $10,x",
     "00:8000",
     "B5 10",
     2,
     {},
     FlowKind::None,
     false,
     "\u2192 7E:0010",
     "lda:2|$:8|10:6|,:11|x:9"},
    {"EffectiveAddressReplacesTheTarget",
     0x00,
     0x8000,
     {0x4C, 0x00, 0x90},
     0,
     at(0x00, 0x2105),
     "jmp $9000",
     "00:8000",
     "4C 00 90",
     3,
     0x009000,
     FlowKind::Jump,
     false,
     "\u2192 00:2105 = BGMODE",
     "jmp:1|$:8|9000:6"},
    {"RegisterAndEffectiveAddress",
     0x00,
     0x8000,
     {0xBD, 0x00, 0x21},
     0,
     at(0x00, 0x2105),
     "lda INIDISP,x",
     "00:8000",
     "BD 00 21",
     3,
     {},
     FlowKind::None,
     false,
     "INIDISP = $2100  \u2192 00:2105 = BGMODE",
     "lda:2|INIDISP:10|,:11|x:9"},
    // The SA-1's SFR is annotated with its own address, not the SuperFX register of that name.
    {"Sa1StatusRegisterKeepsItsAddress",
     0x00,
     0x8000,
     {0x8D, 0x00, 0x23},
     0,
     {},
     "sta SFR",
     "00:8000",
     "8D 00 23",
     3,
     {},
     FlowKind::None,
     false,
     "SFR = $2300",
     "sta:2|SFR:10"},
    {"SuperFxStatusRegister",
     0x00,
     0x8000,
     {0x8D, 0x30, 0x30},
     0,
     {},
     "sta SFR",
     "00:8000",
     "8D 30 30",
     3,
     {},
     FlowKind::None,
     false,
     "SFR = $3030",
     "sta:2|SFR:10"},
    {"Sa1RegisterThroughALongOperand",
     0x00,
     0x8000,
     {0xAF, 0x00, 0x23, 0x00},
     0,
     {},
     "lda SFR",
     "00:8000",
     "AF 00 23 00",
     4,
     {},
     FlowKind::None,
     false,
     "SFR = $2300",
     "lda:2|SFR:10"},
};

class Line : public ::testing::TestWithParam<LineCase> {};

template <class Bus>
BuiltLine build(Bus& bus, const LineCase& c) {
    // Must come before the decode, since an address without a byte reads as $FF. Bytes past $FFFF
    // land at $0000 of the same bank: BytesWrapWithinTheBank has its operand at 0000 and 0001.
    bus.place(c.bank, c.address, c.bytes);
    // The program bank in the registers is the bank the bytes were placed in; with any other bank
    // the decoder would find open bus.
    return build_line(native(c.bank, c.p), PeekSource(bus), c.address, c.effective);
}

TEST_P(Line, HasItsTextsTargetFlowAndAnnotation) {
    const LineCase& c = GetParam();
    MainArrayBus bus;
    const auto [line, length] = build(bus, c);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.address_text, c.address_text);
    EXPECT_EQ(line.bytes_text, c.bytes_text);
    // The length is given twice, beside the line and inside it. A caller steps by the first and a
    // reader of the line sees the second, so both are held to the same value.
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(line.length, c.length);
    // The bank is widened and shifted above the 16-bit address: bank $12 and address $FFFE make
    // $12FFFE.
    EXPECT_EQ(line.address, (std::uint32_t{c.bank} << 16) | c.address);
    // Both sides are optionals, so a row with no target also fails if the line has one.
    EXPECT_EQ(line.target, c.target);
    EXPECT_EQ(line.flow, c.flow);
    EXPECT_EQ(line.conditional, c.conditional);
    EXPECT_EQ(line.annotation, c.annotation);
    EXPECT_EQ(render(line.tokens), c.tokens);
}

// Compares whole lines, which also covers members that the literal test does not name. It proves
// only that the two agree; that the content is right rests on the test above.
TEST_P(Line, IsTheSameOnTheSa1) {
    const LineCase& c = GetParam();
    MainArrayBus main;
    Sa1ArrayBus sa1;
    EXPECT_EQ(build(sa1, c).line, build(main, c).line);
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Disasm, Line, ::testing::ValuesIn(line_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What the two processors read decides: the same bank and address give different lines when their
// address spaces hold different bytes.
TEST(LineBuilder, ReadsThroughTheProcessorsOwnPeek) {
    MainArrayBus main;
    Sa1ArrayBus sa1;
    // One byte each at the same address: $EA is nop and $18 is clc, so a decoder that read the
    // wrong bus would show the other mnemonic.
    main.place(0x00, 0x3000, {0xEA});
    sa1.place(0x00, 0x3000, {0x18});
    EXPECT_EQ(build_line(native(0), PeekSource(main), 0x3000).line.text, "nop");
    EXPECT_EQ(build_line(native(0), PeekSource(sa1), 0x3000).line.text, "clc");
    // The counters show that the bytes came through each bus's own peek.
    EXPECT_GT(main.peeks, 0u);
    EXPECT_GT(sa1.peeks, 0u);
}

// Nothing answers: every byte reads as open bus ($FF), which is sbc long,x.
TEST(LineBuilder, OpenBusStillGivesALine) {
    MainArrayBus bus;
    // Nothing is placed, so the opcode and its three operand bytes are all $FF, which gives the
    // longest length, 4.
    const auto [line, length] = build_line(native(0x40), PeekSource(bus), 0x1234);
    EXPECT_EQ(line.text, "sbc $ffffff,x");
    EXPECT_EQ(line.bytes_text, "FF FF FF FF");
    EXPECT_EQ(length, 4);
}

// A listing advances by each line's length within the start bank, past $FFFF to $0000.
TEST(LineBuilder, ConsecutiveLinesFollowTheLengths) {
    MainArrayBus bus;
    // Three instructions across the end of the bank: lda takes FFFC to FFFE, nop sits at FFFF, and
    // jsl takes 0000 to 0003.
    bus.place(0x05, 0xFFFC, {0xA9, 0x01, 0x00, 0xEA, 0x22, 0x00, 0x80, 0x05});
    // M is clear, so lda takes a 16-bit immediate. With M set it would be two bytes long, and the
    // 00 after it would list as brk.
    const Registers r = native(0x05);
    std::uint16_t pc = 0xFFFC;
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        const auto [line, length] = build_line(r, PeekSource(bus), pc);
        texts.push_back(line.address_text.str() + " " + line.text.str());
        // The sum is cut to 16 bits, so FFFF + 1 gives 0000. The bank stays in r and never moves
        // on.
        pc = static_cast<std::uint16_t>(pc + length);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"05:FFFC lda #$0001", "05:FFFF nop", "05:0000 jsl $058000"}));
}

}  // namespace
}  // namespace zelvo::snes::cpu::disasm
