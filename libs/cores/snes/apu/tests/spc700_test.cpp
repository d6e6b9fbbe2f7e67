// SPC700 behaviours that the single-instruction vectors do not pin: the divider's odd results,
// taken-branch costs through the step, TCALL vectors from ROM and RAM, the call-stack list, the
// decoded-instruction record and the published constant tables.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zelvo/snes/apu/apu.hpp"

namespace zelvo::snes::apu {
namespace {

// Runs short pieces of SPC700 code in a fresh sound unit and checks the registers, memory, cycle
// count and call list that each step leaves behind. The fixture places the code and PC; a test
// then sets the registers and memory it depends on before calling step, because load resets the
// unit first. Parameterised suites share one test body and keep their inputs and expected results
// in a table. The decoder tests pass bytes straight to the static decode functions, and the last
// test checks constant tables without running code.
struct ApuFixture : ::testing::Test {
    std::unique_ptr<Apu> apu = std::make_unique<Apu>();

    // Puts code at $0200 with the boot ROM hidden, and points PC at it.
    void load(std::vector<std::uint8_t> code, std::uint16_t at = 0x0200) {
        // The reset has to come first, so that the control value, code and PC written below are
        // the ones in force when the test steps.
        apu->reset();
        apu->control = 0x00;
        for (std::size_t i = 0; i < code.size(); ++i) apu->ram[at + i] = code[i];
        apu->cpu.pc = at;
    }
};

struct DivCase {
    const char* name;
    // The 16-bit dividend, with Y as its high byte and A as its low byte: 0x1234 loads Y with 0x12
    // and A with 0x34.
    std::uint16_t ya;
    std::uint8_t x;
    // For a quotient that fits, A is the quotient and Y the remainder: 0x1234 / 0x56 is 4660 / 86
    // = 54 remainder 16, so A is 0x36 and Y is 0x10.
    std::uint8_t a;
    std::uint8_t y;
    // V reports a quotient too large for A. Dividing 0x1234 by 1 sets it, and so does dividing by
    // zero, which still finishes and leaves defined values in A and Y.
    bool v;
};

class DivTest : public ApuFixture, public ::testing::WithParamInterface<DivCase> {};

TEST_P(DivTest, MatchesTheNineStepDivider) {
    const DivCase& c = GetParam();
    load({0x9E});  // DIV YA,X
    apu->cpu.a = static_cast<std::uint8_t>(c.ya);
    apu->cpu.y = static_cast<std::uint8_t>(c.ya >> 8);
    apu->cpu.x = c.x;
    // DIV takes 12 cycles in all three cases, overflow and zero divisor included.
    EXPECT_EQ(apu->step(), 12u);
    EXPECT_EQ(apu->cpu.a, c.a);
    EXPECT_EQ(apu->cpu.y, c.y);
    EXPECT_EQ((apu->cpu.psw & psw::v) != 0, c.v);
    EXPECT_EQ(apu->cpu.pc, 0x0201);
}

INSTANTIATE_TEST_SUITE_P(Cases, DivTest,
                         ::testing::Values(DivCase{"ordinary", 0x1234, 0x56, 0x36, 0x10, false},
                                           DivCase{"quotient_overflow", 0x1234, 0x01, 0xEF, 0x45, true},
                                           DivCase{"by_zero", 0x1234, 0x00, 0xED, 0x34, true}),
                         [](const ::testing::TestParamInfo<DivCase>& param_info) { return param_info.param.name; });

struct BranchCase {
    const char* name;
    std::vector<std::uint8_t> code;
    std::uint8_t psw;
    std::uint32_t cycles;
    // The displacement is signed and counts from the end of the instruction. For the two-byte BEQ
    // at $0200, 0x80 means -128, so 0x0202 - 0x80 gives 0x0182; the three-byte BBS goes to 0x0203
    // + 5 = 0x0208.
    std::uint16_t next_pc;
};

class BranchCost : public ApuFixture, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(BranchCost, AddsTwoCyclesWhenTaken) {
    const BranchCase& c = GetParam();
    load(c.code);
    // This must follow load, whose reset would otherwise replace the flags that decide the branch.
    apu->cpu.psw = c.psw;
    // The value 1 serves three cases: bit 0 is set, so BBS branches and BBC does not, and DBNZ
    // counts it down to zero and falls through. P is clear in these cases, so direct-page address
    // $10 means $0010.
    apu->ram[0x0010] = 0x01;  // for BBS/DBNZ cases
    EXPECT_EQ(apu->step(), c.cycles);
    EXPECT_EQ(apu->cpu.pc, c.next_pc);
}

INSTANTIATE_TEST_SUITE_P(Cases, BranchCost,
                         ::testing::Values(BranchCase{"bne_taken", {0xD0, 0x10}, 0x00, 4, 0x0212},
                                           BranchCase{"bne_not_taken", {0xD0, 0x10}, psw::z, 2, 0x0202},
                                           BranchCase{"bra_always_four", {0x2F, 0xFE}, 0x00, 4, 0x0200},
                                           BranchCase{"bbs_taken", {0x03, 0x10, 0x05}, 0x00, 7, 0x0208},
                                           BranchCase{"bbc_not_taken", {0x13, 0x10, 0x05}, 0x00, 5, 0x0203},
                                           BranchCase{"dbnz_dp_reaching_zero", {0x6E, 0x10, 0x05}, 0x00, 5, 0x0203},
                                           BranchCase{"backwards_displacement", {0xF0, 0x80}, psw::z, 4, 0x0182}),
                         [](const ::testing::TestParamInfo<BranchCase>& param_info) { return param_info.param.name; });

// Each of the two opcodes takes 7 cycles and moves PC on by one byte, so the second step runs the
// opcode at $0201 instead of waiting for a wake-up.
TEST_F(ApuFixture, SleepAndStopDoNotHalt) {
    load({0xEF, 0xFF, 0x00});
    EXPECT_EQ(apu->step(), 7u);
    EXPECT_EQ(apu->step(), 7u);
    EXPECT_EQ(apu->cpu.pc, 0x0202);
}

TEST_F(ApuFixture, TcallZeroTakesItsVectorFromRomThenRam) {
    load({0x01});  // TCALL 0
    // This vector lies in the RAM underneath the boot ROM. It differs from the ROM's own bytes, so
    // the resulting PC tells which of the two was read.
    apu->ram[0xFFDE] = 0x34;
    apu->ram[0xFFDF] = 0x12;
    apu->cpu.sp = 0xEF;
    // Bit 7 lays the boot ROM over the top 64 bytes, which include the TCALL 0 vector; the second
    // half clears it to read RAM instead.
    apu->control = 0x80;
    apu->step();
    // The ROM bytes at $FFDE/$FFDF are E4 F5.
    EXPECT_EQ(apu->cpu.pc, 0xF5E4);
    EXPECT_EQ(apu->ram[0x01EF], 0x02);  // return address high, then low
    EXPECT_EQ(apu->ram[0x01EE], 0x01);

    apu->cpu.pc = 0x0200;
    apu->control = 0x00;
    apu->step();
    EXPECT_EQ(apu->cpu.pc, 0x1234);
}

TEST_F(ApuFixture, BrkPushesFlagsAndReturnsWithReti) {
    load({0x0F});
    apu->ram[0xFFDE] = 0x00;
    apu->ram[0xFFDF] = 0x03;
    apu->ram[0x0300] = 0x7F;  // RETI
    // Three bytes are pushed, two for the return address and one for the flags, which takes SP
    // from $FF to the $FC recorded in the call entry.
    apu->cpu.sp = 0xFF;
    apu->cpu.psw = psw::i | psw::c;
    EXPECT_EQ(apu->step(), 8u);
    EXPECT_EQ(apu->cpu.pc, 0x0300);
    EXPECT_EQ(apu->cpu.psw, psw::b | psw::c);
    ASSERT_EQ(apu->call_stack.size(), 1u);
    EXPECT_EQ(apu->call_stack[0].kind, 2);
    EXPECT_EQ(apu->call_stack[0].from, 0x0200u);
    EXPECT_EQ(apu->call_stack[0].sp, 0xFC);
    apu->step();
    EXPECT_EQ(apu->cpu.pc, 0x0201);
    EXPECT_EQ(apu->cpu.psw, psw::i | psw::c);
    EXPECT_TRUE(apu->call_stack.empty());
}

TEST_F(ApuFixture, DirectPageIndexingWrapsWithinThePage) {
    // MOV A,dp+X with dp $FF, X 1 and P set reads $0100, not $0200.
    load({0xF4, 0xFF});
    apu->cpu.psw = psw::p;
    apu->cpu.x = 1;
    apu->ram[0x0100] = 0x42;
    apu->ram[0x0200 + 0x100] = 0x99;
    apu->step();
    // An index that ran on past the page would read $0200, which holds the opcode 0xF4, and this
    // check would fail.
    EXPECT_EQ(apu->cpu.a, 0x42);

    // INCW at $FF with P set: low byte at $01FF, high byte at $0100.
    load({0x3A, 0xFF});
    apu->cpu.psw = psw::p;
    apu->ram[0x01FF] = 0xFF;
    apu->ram[0x0100] = 0x12;
    // The word is 0x12FF, so the increment carries from the low byte into the high byte and gives
    // 0x1300, exercising both wrapped addresses.
    apu->step();
    EXPECT_EQ(apu->ram[0x01FF], 0x00);
    EXPECT_EQ(apu->ram[0x0100], 0x13);
    // The opcode at $0200 doubles as a guard: a high byte written without the wrap would replace
    // it.
    EXPECT_EQ(apu->ram[0x0200], 0x3A);
}

TEST_F(ApuFixture, CallStackFollowsCallsAndReturns) {
    // CALL $0300; at $0300: RET.
    load({0x3F, 0x00, 0x03, 0x00});
    apu->ram[0x0300] = 0x6F;
    apu->cpu.sp = 0xEF;
    apu->step();
    ASSERT_EQ(apu->call_stack.size(), 1u);
    EXPECT_EQ(apu->call_stack[0].from, 0x0200u);
    EXPECT_EQ(apu->call_stack[0].to, 0x0300u);
    // The entry records SP after the two return bytes have been pushed: $EF - 2 = $ED.
    EXPECT_EQ(apu->call_stack[0].sp, 0xED);
    apu->step();
    EXPECT_EQ(apu->cpu.pc, 0x0203);
    EXPECT_TRUE(apu->call_stack.empty());
}

// The list is trimmed in bulk, not one entry at a time. The call after the 512th leaves 256 older
// entries plus itself, hence 257, and the newest entry is at the back.
TEST_F(ApuFixture, CallStackKeepsAtMost512Entries) {
    apu->cpu.sp = 0x80;
    for (int i = 0; i < 512; ++i) apu->note_call(0x0200, 0x0300, 0);
    EXPECT_EQ(apu->call_stack.size(), 512u);
    apu->note_call(0x0204, 0x0400, 0);
    EXPECT_EQ(apu->call_stack.size(), 257u);
    EXPECT_EQ(apu->call_stack.back().from, 0x0204u);
}

struct DecodeCase {
    const char* name;
    std::uint8_t bytes[3];
    // The initialiser ends with the 16-bit operand, the length and the two raw operand bytes.
    // Absolute operands combine low byte first, so E5 F2 01 gives 0x01F2 and length 3, while the
    // immediate in E8 F2 goes to the byte field. OR1 keeps its bit number inside the word: F2 E0
    // stays 0xE0F2.
    SpcInstruction want;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, PlacesOperandsByFamily) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Spc700::decode_bytes(c.bytes[0], c.bytes[1], c.bytes[2]), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(DecodeCase{"mov_a_imm", {0xE8, 0xF2, 0}, {MovLoad, 0, 0, 0xF2, 0, 2, {0xF2, 0}}},
                      DecodeCase{"mov_a_abs", {0xE5, 0xF2, 0x01}, {MovLoad, 0, 5, 0, 0x01F2, 3, {0xF2, 0x01}}},
                      DecodeCase{"mov_dp_imm", {0x8F, 0x12, 0xF5}, {MovMem, 1, 0x12, 0xF5, 0, 3, {0x12, 0xF5}}},
                      DecodeCase{"adc_dp_dp", {0x89, 0x10, 0x20}, {Alu, 0, 64, 0x10, 0x20, 3, {0x10, 0x20}}},
                      DecodeCase{"cmp_y_abs", {0x5E, 0x34, 0x12}, {Alu, 0, 53, 0, 0x1234, 3, {0x34, 0x12}}},
                      DecodeCase{"bbc_bit7", {0xF3, 0x10, 0xFE}, {TestBranch, 15, 0x10, 0xFE, 0, 3, {0x10, 0xFE}}},
                      DecodeCase{"dbnz_y", {0xFE, 0xFE, 0}, {TestBranch, 19, 0xFE, 0, 0, 2, {0xFE, 0}}},
                      DecodeCase{"beq", {0xF0, 0x05, 0}, {Branch, 1, 0x05, 0x05, 0, 2, {0x05, 0}}},
                      DecodeCase{"tcall_15", {0xF1, 0, 0}, {Call, 0, 17, 0, 0, 1, {0, 0}}},
                      DecodeCase{"pcall", {0x4F, 0x80, 0}, {Call, 0, 1, 0x80, 0, 2, {0x80, 0}}},
                      DecodeCase{"movw_ya_dp", {0xBA, 0x40, 0}, {Word, 0, 0x40, 0x40, 0, 2, {0x40, 0}}},
                      DecodeCase{"or1_not", {0x2A, 0xF2, 0xE0}, {Bit, 0, 19, 0, 0xE0F2, 3, {0xF2, 0xE0}}},
                      DecodeCase{"jmp_abs", {0x5F, 0x00, 0x04}, {Jmp, 0, 0x00, 0x04, 0, 3, {0x00, 0x04}}},
                      DecodeCase{"xcn", {0x9F, 0, 0}, {Shift, 0, 16, 0, 0, 1, {0, 0}}},
                      DecodeCase{"mov_sp_x", {0xBD, 0, 0}, {Transfer, 5, 0, 0, 0, 1, {0, 0}}},
                      DecodeCase{"stop", {0xFF, 0, 0}, {Sleep, 1, 0, 0, 0, 1, {0, 0}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param_info) { return param_info.param.name; });

TEST(Spc700Decode, EveryOpcodeHasALengthOfOneToThree) {
    for (int op = 0; op < 256; ++op) {
        const SpcInstruction in = Spc700::decode_bytes(static_cast<std::uint8_t>(op), 0, 0);
        EXPECT_GE(in.length, 1) << op;
        EXPECT_LE(in.length, 3) << op;
        // The decoder and the published length table must agree, so a change to one needs the same
        // change in the other.
        EXPECT_EQ(in.length, spc_length_table[static_cast<std::size_t>(op)]) << op;
        // Here op is the instruction family, not the opcode byte, and has to stay below 30.
        EXPECT_LT(in.op, 30) << op;
    }
}

TEST(Spc700Decode, ReadsThroughPeekWithWrap) {
    auto apu = std::make_unique<Apu>();
    // With the boot ROM hidden, $FFFF reads the RAM byte set below instead of the ROM's last byte.
    apu->control = 0;
    apu->ram[0xFFFF] = 0x5F;  // JMP !abs, operands wrap to $0000/$0001
    apu->ram[0x0000] = 0x34;
    apu->ram[0x0001] = 0x12;
    const SpcInstruction in = Spc700::decode(0xFFFF, *apu);
    EXPECT_EQ(in.op, Jmp);
    // JMP does not use the 16-bit operand field: the target's low byte goes to select and its high
    // byte to byte, here $1234.
    EXPECT_EQ(in.select, 0x34);
    EXPECT_EQ(in.byte, 0x12);
}

TEST(Constants, BootRomAndGaussTableHoldTheirKnownValues) {
    EXPECT_EQ(boot_rom[0], 0xCD);   // MOV X,#$EF
    EXPECT_EQ(boot_rom[62], 0xC0);  // reset vector $FFC0
    EXPECT_EQ(boot_rom[63], 0xFF);
    EXPECT_EQ(dsp::gauss_table[0], 0);
    EXPECT_EQ(dsp::gauss_table[511], 1305);
    EXPECT_EQ(dsp::gauss_table[256], 0x176);
    // The table may stay level but must not fall, which also catches a misplaced entry between the
    // three values checked above.
    for (std::size_t i = 1; i < 512; ++i) EXPECT_GE(dsp::gauss_table[i], dsp::gauss_table[i - 1]) << i;
}

}  // namespace
}  // namespace zelvo::snes::apu
