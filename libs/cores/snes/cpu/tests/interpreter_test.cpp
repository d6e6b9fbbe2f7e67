// Instruction behaviour on the flat bus: address wraps, the stack page rule, widths and the mode
// switch, decimal arithmetic, block moves, interrupts and vectors, control flow and the call stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine.hpp"
#include "zelvo/snes/cpu/operand.hpp"

namespace zelvo::snes::cpu {
namespace {

using testing::Machine;
using Kind = FlatAccess::Kind;

// ---- effective addresses -------------------------------------------------------------------

struct WrapCase {
    const char* name;
    bool emulation;
    std::uint16_t dp;
    std::uint16_t x;
    std::uint8_t db;
    // The opcode comes first, since bytes[0] also picks the decode entry for the effective_address
    // half of the test.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> pointer;  // (address, value) pairs: pointer bytes placed in bank 0
    std::vector<std::uint32_t> reads;    // data reads expected, in order
};

class AddressWraps : public ::testing::TestWithParam<WrapCase> {};

TEST_P(AddressWraps, ReadTheExpectedBytes) {
    const WrapCase& c = GetParam();
    Machine m;
    // A new Machine starts in emulation mode with 8-bit registers, so only the native cases
    // switch. These then run with 16-bit widths, which is why they list two data reads.
    if (!c.emulation) m.native();
    m.cpu.regs.dp = c.dp;
    m.cpu.regs.x = c.x;
    m.cpu.regs.db = c.db;
    // Writing the bound as i + 1 < size handles an empty list without unsigned underflow and
    // ignores a last address that has no value.
    for (std::size_t i = 0; i + 1 < c.pointer.size(); i += 2)
        m.bus.memory[c.pointer[i]] = static_cast<std::uint8_t>(c.pointer[i + 1]);
    m.code(0x008000, c.bytes);
    m.exec();
    // Only data bytes may appear here. The pointer bytes of the indirect modes are fetched without
    // being logged as reads, so the pointer cases list just the final address.
    EXPECT_EQ(m.addresses(Kind::read), c.reads) << c.name;
    // effective_address agrees with the interpreter on the first data byte.
    Machine probe;
    // The copy is taken after the instruction ran, so the inputs that decide the address are set
    // again below. The load has changed A, the flags and PC by now.
    probe.cpu.regs = m.cpu.regs;
    probe.cpu.regs.dp = c.dp;
    probe.cpu.regs.x = c.x;
    probe.cpu.regs.db = c.db;
    probe.cpu.regs.emulation = c.emulation;
    // 0x30 sets M and X, as emulation mode requires; 0x00 selects 16-bit registers.
    probe.cpu.regs.p = c.emulation ? 0x30 : 0x00;
    for (std::size_t i = 0; i + 1 < c.pointer.size(); i += 2)
        probe.bus.memory[c.pointer[i]] = static_cast<std::uint8_t>(c.pointer[i + 1]);
    probe.code(0x008000, c.bytes);
    const auto entry = OPCODES[c.bytes[0]];
    const Operand op = peek_operand(probe.bus, entry.mnemonic, entry.mode, 0x8000, 0, probe.cpu.regs);
    const auto ea = effective_address(probe.cpu.regs, probe.bus, entry.mode, op);
    ASSERT_TRUE(ea.has_value());
    // Bank and address are joined into the 24-bit form the bus log uses: bank 0x7E and address
    // 0x1234 give 0x7E1234.
    EXPECT_EQ((static_cast<std::uint32_t>(ea->bank) << 16) | ea->addr, c.reads.front());
    // The second byte has its own bank and address because it is not simply the next 24-bit
    // address. After $7E:FFFF an absolute read goes on at $7F:0000, while a direct read at
    // $00:FFFF goes back to $00:0000.
    if (c.reads.size() > 1) {
        EXPECT_EQ((static_cast<std::uint32_t>(ea->next_bank) << 16) | ea->next_addr, c.reads[1]);
    }
}

// Worked sums for the indexed direct cases with operand $FF: with D = 0 and X = 2 the sum $0101
// wraps in the page to $0001. With D = $0101 the low byte of D is not zero, so $0202 stands. In
// native mode $FFF0 + $FF + $20 = $1010F keeps 16 bits, $010F. The long,x case wraps at 24 bits
// instead: $FFFFF8 + $10 gives $000008.
INSTANTIATE_TEST_SUITE_P(
    Modes, AddressWraps,
    ::testing::Values(
        WrapCase{"emulation_page_dl0", true, 0x0000, 2, 0, {0xB5, 0xFF}, {}, {0x000001}},
        WrapCase{"emulation_page_d0100", true, 0x0100, 2, 0, {0xB5, 0xFF}, {}, {0x000101}},
        WrapCase{"emulation_dl_nonzero", true, 0x0101, 2, 0, {0xB5, 0xFF}, {}, {0x000202}},
        WrapCase{"native_d_fff0_wraps_in_bank0", false, 0xFFF0, 0x20, 0, {0xB5, 0xFF}, {}, {0x00010F, 0x000110}},
        // The pointer cases follow the public hardware-checked 65C816 suite: in emulation mode
        // the 6502 forms keep the pointer's second byte in the first byte's page.
        WrapCase{"emulation_pointer_stays_in_page",
                 true,
                 0x0000,
                 0,
                 0x7E,
                 {0xB2, 0xFF},
                 {0x00FF, 0x34, 0x0000, 0x12, 0x0100, 0x56},
                 {0x7E1234}},
        WrapCase{"emulation_indirect_y_pointer_stays_in_page",
                 true,
                 0x0100,
                 0,
                 0x7E,
                 {0xB1, 0xFF},
                 {0x01FF, 0x34, 0x0100, 0x12, 0x0200, 0x56},
                 {0x7E1234}},
        WrapCase{"emulation_dl_nonzero_pointer_leaves_page",
                 true,
                 0x0101,
                 0,
                 0x7E,
                 {0xB2, 0xFE},
                 {0x01FF, 0x34, 0x0100, 0x56, 0x0200, 0x12},
                 {0x7E1234}},
        // D = $011A, X = $EE, ($F7,X): first byte at $02FF, second at $0200.
        WrapCase{"emulation_indexed_pointer_second_byte_wraps_in_page",
                 true,
                 0x011A,
                 0xEE,
                 0x7F,
                 {0xA1, 0xF7},
                 {0x02FF, 0x34, 0x0200, 0x12, 0x0300, 0x56},
                 {0x7F1234}},
        WrapCase{"native_indexed_pointer_leaves_page",
                 false,
                 0x011A,
                 0xEE,
                 0x7F,
                 {0xA1, 0xF7},
                 {0x02FF, 0x34, 0x0200, 0x56, 0x0300, 0x12},
                 {0x7F1234, 0x7F1235}},
        WrapCase{"emulation_long_pointer_leaves_page",
                 true,
                 0x0100,
                 0,
                 0,
                 {0xA7, 0xFF},
                 {0x01FF, 0x34, 0x0100, 0x56, 0x0200, 0x12, 0x0201, 0x7F},
                 {0x7F1234}},
        WrapCase{"absolute_x_carries_into_bank", true, 0, 1, 0x7E, {0xBD, 0xFF, 0xFF}, {}, {0x7F0000}},
        WrapCase{
            "absolute_16bit_second_byte_next_bank", false, 0, 0, 0x7E, {0xAD, 0xFF, 0xFF}, {}, {0x7EFFFF, 0x7F0000}},
        WrapCase{
            "direct_16bit_second_byte_wraps_bank0", false, 0xFF00, 0, 0x7E, {0xA5, 0xFF}, {}, {0x00FFFF, 0x000000}},
        WrapCase{"long_x_24bit", false, 0, 0x0010, 0, {0xBF, 0xF8, 0xFF, 0xFF}, {}, {0x000008, 0x000009}},
        WrapCase{"indirect_long_y",
                 false,
                 0x0200,
                 0,
                 0,
                 {0xB7, 0x10},
                 {0x0210, 0x00, 0x0211, 0x90, 0x0212, 0x12},
                 {0x129000, 0x129001}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(EffectiveAddress, NoneForModesWithoutDataAndForMismatchedKinds) {
    Machine m;
    const Registers r{};
    EXPECT_FALSE(effective_address(r, m.bus, AddressingMode::Implied, Operand{}).has_value());
    EXPECT_FALSE(
        effective_address(r, m.bus, AddressingMode::ImmediateM, Operand{OperandKind::Immediate, 0, 5, 0}).has_value());
    EXPECT_FALSE(
        effective_address(r, m.bus, AddressingMode::Relative, Operand{OperandKind::Relative, 0, 5, 0}).has_value());
    EXPECT_FALSE(effective_address(r, m.bus, AddressingMode::AbsoluteIndirect, Operand{OperandKind::Absolute, 0, 5, 0})
                     .has_value());
    // The operand kind has to fit the mode. A direct mode with an absolute operand gives no
    // address; the 5 is not taken as a direct page offset.
    EXPECT_FALSE(
        effective_address(r, m.bus, AddressingMode::Direct, Operand{OperandKind::Absolute, 0, 5, 0}).has_value());
    const auto sr = effective_address(Registers{}, m.bus, AddressingMode::StackRelative,
                                      Operand{OperandKind::StackRelative, 3, 0, 0});
    ASSERT_TRUE(sr.has_value());
    // Default registers have S at $01FF, so offset 3 gives $0202. Stack relative addressing is not
    // held in page one, even in emulation mode.
    EXPECT_EQ(sr->addr, 0x0202);
    EXPECT_EQ(m.bus.reads, 0u);  // peeks only
}

TEST(PeekOperand, KindsAndSignExtension) {
    Machine m;
    m.bus.load(0x018000, {0x80, 0xFE});  // BRA -2
    Operand op = peek_operand(m.bus, Mnemonic::BRA, AddressingMode::Relative, 0x8000, 1, m.cpu.regs);
    // The operand holds the displacement widened to 16 bits, not the branch target. Adding $FFFE
    // to the next PC, $8002, with 16-bit wrap gives $8000.
    EXPECT_EQ(op, (Operand{OperandKind::Relative, 0, 0xFFFE, 0}));
    m.bus.load(0x018000, {0x54, 0x7E, 0x7F});  // MVN dst=$7E src=$7F
    op = peek_operand(m.bus, Mnemonic::MVN, AddressingMode::BlockMove, 0x8000, 1, m.cpu.regs);
    // The instruction stores the destination bank before the source bank. The operand keeps that
    // order: the byte field holds the destination and the word field the source.
    EXPECT_EQ(op, (Operand{OperandKind::BlockMove, 0x7E, 0x7F, 0}));
    m.bus.load(0x018000, {0x00, 0x42});  // BRK #$42
    op = peek_operand(m.bus, Mnemonic::BRK, AddressingMode::Implied, 0x8000, 1, m.cpu.regs);
    // BRK has mode Implied, so its signature byte is found through the mnemonic. This is why
    // peek_operand needs both.
    EXPECT_EQ(op, (Operand{OperandKind::Immediate, 0, 0x42, 0}));
    // The opcode sits at $01:FFFE and the first operand byte at $01:FFFF. The other two come from
    // $01:0000 and $01:0001, not from bank 2.
    m.bus.load(0x01FFFE, {0x22, 0x56});  // JSL whose operand wraps within the bank
    m.bus.load(0x010000, {0x34, 0x12});
    op = peek_operand(m.bus, Mnemonic::JSL, AddressingMode::AbsoluteLong, 0xFFFE, 1, m.cpu.regs);
    EXPECT_EQ(op, (Operand{OperandKind::Long, 0, 0, 0x123456}));
    m.cpu.regs.emulation = false;
    // Only X is set here. M is clear, so the ImmediateM operand is two bytes, low byte first.
    m.cpu.regs.p = 0x10;  // 16-bit A
    m.bus.load(0x018000, {0xA9, 0x34, 0x12});
    op = peek_operand(m.bus, Mnemonic::LDA, AddressingMode::ImmediateM, 0x8000, 1, m.cpu.regs);
    EXPECT_EQ(op, (Operand{OperandKind::Immediate, 0, 0x1234, 0}));
    EXPECT_EQ(m.bus.reads, 0u);
}

// ---- stack rule, widths, mode switch -------------------------------------------------------

TEST(EmulationStack, OldPushWrapsInPageOne) {
    Machine m;
    // S starts at the bottom of page one, where the next decrement shows whether the page is kept.
    m.cpu.regs.s = 0x0100;
    m.cpu.regs.a = 0x55;
    m.code(0x008000, {0x48});  // PHA
    m.exec();
    EXPECT_EQ(m.addresses(Kind::write), (std::vector<std::uint32_t>{0x0100}));
    EXPECT_EQ(m.cpu.regs.s, 0x01FF);
}

TEST(EmulationStack, NewPushLeavesPageOneDuringTheInstruction) {
    Machine m;
    m.cpu.regs.s = 0x0100;
    m.code(0x008000, {0xF4, 0x34, 0x12});  // PEA $1234
    m.exec();
    // PEA pushes with a full 16-bit S, so the second byte lands at $00FF. The high byte of S is
    // forced back to $01 only when the instruction ends: $0100 - 2 = $00FE becomes $01FE.
    EXPECT_EQ(m.addresses(Kind::write), (std::vector<std::uint32_t>{0x0100, 0x00FF}));
    EXPECT_EQ(m.bus.memory[0x0100], 0x12);
    EXPECT_EQ(m.bus.memory[0x00FF], 0x34);
    EXPECT_EQ(m.cpu.regs.s, 0x01FE);
}

TEST(EmulationStack, JsrIndexedIndirectPushesLikeTheNewOperations) {
    Machine m;
    m.cpu.regs.s = 0x0100;
    m.cpu.regs.x = 0x81;
    m.bus.load(0x7E0080, {0x00, 0x90});
    m.code(0x7E7000, {0xFC, 0xFF, 0xFF});  // JSR ($FFFF,X): pointer at $7E:0080
    m.exec();
    EXPECT_EQ(m.addresses(Kind::write), (std::vector<std::uint32_t>{0x0100, 0x00FF}));
    // The pushed address is that of the last byte of the JSR, $7000 + 2 = $7002, high byte first.
    // RTS adds the missing one.
    EXPECT_EQ(m.bus.memory[0x0100], 0x70);
    EXPECT_EQ(m.bus.memory[0x00FF], 0x02);
    EXPECT_EQ(m.cpu.regs.s, 0x01FE);
    EXPECT_EQ(m.cpu.regs.pc, 0x9000);
}

TEST(EmulationStack, PeiPointerLeavesTheDirectPage) {
    Machine m;
    m.cpu.regs.s = 0x0100;
    m.cpu.regs.dp = 0x0200;
    m.bus.load(0x0002FF, {0x54, 0x76});
    // A decoy: if the pointer wrapped inside the direct page, its high byte would come from here
    // and $99 would be pushed instead of $76.
    m.bus.memory[0x0200] = 0x99;
    m.code(0x008000, {0xD4, 0xFF});  // PEI ($FF): pointer at $02FF and $0300
    m.exec();
    EXPECT_EQ(m.bus.memory[0x0100], 0x76);
    EXPECT_EQ(m.bus.memory[0x00FF], 0x54);
    EXPECT_EQ(m.cpu.regs.s, 0x01FE);
}

TEST(EmulationStack, PlbReadsAbovePageOne) {
    Machine m;
    m.cpu.regs.s = 0x01FF;
    m.bus.memory[0x0200] = 0x80;
    m.code(0x008000, {0xAB});  // PLB
    m.exec();
    EXPECT_EQ(m.addresses(Kind::read), (std::vector<std::uint32_t>{0x0200}));
    // The pull raises S to $0200 before reading, and the end of the instruction puts it back into
    // page one, giving $0100.
    EXPECT_EQ(m.cpu.regs.s, 0x0100);
    EXPECT_EQ(m.cpu.regs.db, 0x80);
    EXPECT_EQ(m.cpu.regs.p & flag::N, flag::N);
}

TEST(EmulationStack, TcsKeepsPageOne) {
    Machine m;
    m.cpu.regs.a = 0x3456;
    m.code(0x008000, {0x1B});  // TCS
    m.exec();
    // Only the low byte of A reaches S; the high byte stays $01 whatever A holds.
    EXPECT_EQ(m.cpu.regs.s, 0x0156);
}

TEST(ModeSwitch, XceIntoEmulationForcesWidthsAndStack) {
    Machine m;
    m.native();
    // XCE swaps carry and the emulation bit. Carry set in native mode therefore turns emulation on
    // and leaves carry clear, the old emulation bit.
    m.cpu.regs.p = flag::C;
    m.cpu.regs.x = 0x1234;
    m.cpu.regs.y = 0xABCD;
    m.cpu.regs.s = 0x1FF0;
    m.code(0x008000, {0xFB});  // XCE
    EXPECT_EQ(m.exec(), 2u);
    EXPECT_TRUE(m.cpu.regs.emulation);
    EXPECT_EQ(m.cpu.regs.p & flag::C, 0);
    EXPECT_EQ(m.cpu.regs.p & (flag::M | flag::X), flag::M | flag::X);
    // With X forced on, the index registers lose their high bytes for good. S keeps its low byte
    // $F0 and gets page $01.
    EXPECT_EQ(m.cpu.regs.x, 0x34);
    EXPECT_EQ(m.cpu.regs.y, 0xCD);
    EXPECT_EQ(m.cpu.regs.s, 0x01F0);
}

TEST(ModeSwitch, LeavingEmulationKeepsMAndXSet) {
    Machine m;
    m.code(0x008000, {0x18, 0xFB, 0xC2, 0x30, 0xC2, 0x30});  // CLC; XCE; REP #$30 (native); ...
    m.exec();
    m.exec();
    EXPECT_FALSE(m.cpu.regs.emulation);
    EXPECT_EQ(m.cpu.regs.p & flag::C, flag::C);
    // The switch to native mode alone does not widen anything. M and X stay set until the REP that
    // follows clears them.
    EXPECT_EQ(m.cpu.regs.p & (flag::M | flag::X), flag::M | flag::X);
    m.exec();
    EXPECT_EQ(m.cpu.regs.p & (flag::M | flag::X), 0);
}

TEST(ModeSwitch, RepInEmulationLeavesMAndXSet) {
    Machine m;
    m.code(0x008000, {0xC2, 0x30});
    EXPECT_EQ(m.exec(), 3u);
    // In emulation mode REP cannot clear these two bits, although its mask $30 names both.
    EXPECT_EQ(m.cpu.regs.p & (flag::M | flag::X), flag::M | flag::X);
}

TEST(Widths, EightBitAccumulatorKeepsB) {
    Machine m;
    m.cpu.regs.a = 0xAB00;
    m.code(0x008000, {0xA9, 0x80});  // LDA #$80
    m.exec();
    // An 8-bit load replaces the low byte only. The high byte $AB survives, unlike the high bytes
    // of the index registers, which are cleared when X is set.
    EXPECT_EQ(m.cpu.regs.a, 0xAB80);
    EXPECT_EQ(m.cpu.regs.p & flag::N, flag::N);
}

TEST(Widths, SettingXClearsIndexHighBytes) {
    Machine m;
    m.native();
    m.cpu.regs.x = 0x1234;
    m.cpu.regs.y = 0x5678;
    m.code(0x008000, {0xE2, 0x10});  // SEP #$10
    m.exec();
    EXPECT_EQ(m.cpu.regs.x, 0x34);
    EXPECT_EQ(m.cpu.regs.y, 0x78);
}

TEST(Widths, SixteenBitStoreWritesLowThenHigh) {
    Machine m;
    m.native();
    m.cpu.regs.a = 0xBEEF;
    m.cpu.regs.db = 0x7E;
    m.code(0x008000, {0x8D, 0x00, 0x20});  // STA $2000
    // Four cycles for an absolute store plus one for the second byte.
    EXPECT_EQ(m.exec(), 5u);
    EXPECT_EQ(m.addresses(Kind::write), (std::vector<std::uint32_t>{0x7E2000, 0x7E2001}));
    EXPECT_EQ(m.bus.memory[0x7E2000], 0xEF);
    EXPECT_EQ(m.bus.memory[0x7E2001], 0xBE);
}

TEST(ReadModifyWrite, SixteenBitIncrementWrapsAndSetsZero) {
    Machine m;
    m.native();
    m.poke16(0x000010, 0xFFFF);
    m.code(0x008000, {0xE6, 0x10});  // INC $10
    // Five cycles for the 8-bit form plus two, one for the extra read and one for the extra write.
    EXPECT_EQ(m.exec(), 7u);
    EXPECT_EQ(m.bus.memory[0x10], 0);
    EXPECT_EQ(m.bus.memory[0x11], 0);
    // Z is taken from the whole 16-bit result, after the carry has passed from the low byte into
    // the high one.
    EXPECT_EQ(m.cpu.regs.p & flag::Z, flag::Z);
}

TEST(ReadModifyWrite, TsbAndTrbTestAgainstA) {
    Machine m;
    m.cpu.regs.a = 0x0F;
    m.bus.memory[0x0020] = 0xF0;
    m.code(0x008000, {0x04, 0x20, 0x14, 0x20});  // TSB $20; TRB $20
    m.exec();
    // TSB takes Z from A AND the old memory value: $0F & $F0 = 0 sets it, and then the bits of A
    // are set in memory. TRB then sees $0F & $FF, which is not zero, and clears those bits to
    // leave $F0.
    EXPECT_EQ(m.bus.memory[0x0020], 0xFF);
    EXPECT_EQ(m.cpu.regs.p & flag::Z, flag::Z);
    m.exec();
    EXPECT_EQ(m.bus.memory[0x0020], 0xF0);
    EXPECT_EQ(m.cpu.regs.p & flag::Z, 0);
}

TEST(Bit, MemoryFormSetsNAndVImmediateOnlyZ) {
    Machine m;
    m.cpu.regs.a = 0x01;
    m.bus.memory[0x0030] = 0xC0;
    m.code(0x008000, {0x24, 0x30, 0x89, 0x01});  // BIT $30; BIT #$01
    m.exec();
    EXPECT_EQ(m.cpu.regs.p & (flag::N | flag::V | flag::Z), flag::N | flag::V | flag::Z);
    m.exec();
    // The immediate form has no effect on N and V. Both are still set from the memory form before
    // it, which copied them from bits 7 and 6 of $C0.
    EXPECT_EQ(m.cpu.regs.p & (flag::N | flag::V | flag::Z), flag::N | flag::V);
}

// ---- decimal mode --------------------------------------------------------------------------

struct DecimalCase {
    const char* name;
    bool wide;
    bool subtract;
    // The full 16-bit register. In the 8-bit cases the high byte has to come through unchanged.
    std::uint16_t a;
    std::uint16_t operand;
    // For a subtraction a set carry means no borrow, so the plain subtractions below start with it
    // set.
    bool carry_in;
    std::uint16_t result;
    bool carry_out;
    bool zero;
};

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, AddsAndSubtractsInBcd) {
    const DecimalCase& c = GetParam();
    Machine m;
    m.native();
    // The whole status is replaced after the switch to native mode, because M can be clear only
    // there. M set gives the 8-bit cases and M clear the 16-bit ones.
    m.cpu.regs.p = static_cast<std::uint8_t>(flag::D | (c.wide ? 0 : flag::M) | (c.carry_in ? flag::C : 0));
    m.cpu.regs.a = c.a;
    const std::uint8_t opcode = c.subtract ? 0xE9 : 0x69;
    if (c.wide) {
        m.code(0x008000, {opcode, static_cast<std::uint8_t>(c.operand), static_cast<std::uint8_t>(c.operand >> 8)});
    } else {
        m.code(0x008000, {opcode, static_cast<std::uint8_t>(c.operand)});
    }
    // Decimal mode adds no cycle; the third one comes from the second immediate byte.
    EXPECT_EQ(m.exec(), c.wide ? 3u : 2u);
    EXPECT_EQ(m.cpu.regs.a, c.result);
    EXPECT_EQ((m.cpu.regs.p & flag::C) != 0, c.carry_out);
    EXPECT_EQ((m.cpu.regs.p & flag::Z) != 0, c.zero);
}

// Worked cases: $12 + $29 + carry = $42 with the high byte $45 kept. $00 - $01 gives $99 with
// carry clear, which marks the borrow. In 16 bits $0999 + 1 carries through three digits to $1000.
INSTANTIATE_TEST_SUITE_P(
    Bcd, Decimal,
    ::testing::Values(DecimalCase{"add_09_01", false, false, 0x0009, 0x01, false, 0x0010, false, false},
                      DecimalCase{"add_99_01_carries", false, false, 0x0099, 0x01, false, 0x0000, true, true},
                      DecimalCase{"add_keeps_b", false, false, 0x4512, 0x29, true, 0x4542, false, false},
                      DecimalCase{"sub_10_01", false, true, 0x0010, 0x01, true, 0x0009, true, false},
                      DecimalCase{"sub_00_01_borrows", false, true, 0x0000, 0x01, true, 0x0099, false, false},
                      DecimalCase{"add16_0999_0001", true, false, 0x0999, 0x0001, false, 0x1000, false, false},
                      DecimalCase{"add16_9999_0001", true, false, 0x9999, 0x0001, false, 0x0000, true, true},
                      DecimalCase{"sub16_1000_0001", true, true, 0x1000, 0x0001, true, 0x0999, true, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Binary, OverflowAndCarryAtBothWidths) {
    Machine m;
    m.cpu.regs.a = 0x7F;
    m.code(0x008000, {0x69, 0x01});  // ADC #$01
    m.exec();
    EXPECT_EQ(m.cpu.regs.a & 0xFF, 0x80);
    // $7F + 1 leaves the signed 8-bit range, so V and N are set, while the unsigned sum $80 gives
    // no carry.
    EXPECT_EQ(m.cpu.regs.p & (flag::V | flag::N | flag::C), flag::V | flag::N);
    Machine w;
    w.native();
    w.cpu.regs.p = flag::C;
    w.cpu.regs.a = 0x0000;
    w.code(0x008000, {0xE9, 0x01, 0x00});  // SBC #$0001
    w.exec();
    EXPECT_EQ(w.cpu.regs.a, 0xFFFF);
    // 0 - 1 = -1 fits in 16 signed bits, so V stays clear. The cleared carry reports the borrow.
    EXPECT_EQ(w.cpu.regs.p & (flag::V | flag::N | flag::C), flag::N);
}

// ---- block moves ---------------------------------------------------------------------------

TEST(BlockMove, MvnWithZeroCountMovesOneByteAndFinishes) {
    Machine m;
    m.native();
    // A holds the number of bytes minus one, so 0 still moves one byte. The move ends when A
    // passes below zero to $FFFF.
    m.cpu.regs.a = 0;
    m.cpu.regs.x = 0x1000;
    m.cpu.regs.y = 0x2000;
    m.bus.memory[0x7F1000] = 0x99;
    m.code(0x008000, {0x54, 0x7E, 0x7F});  // MVN $7E,$7F (destination, source)
    EXPECT_EQ(m.exec(), 7u);
    EXPECT_EQ(m.bus.memory[0x7E2000], 0x99);
    EXPECT_EQ(m.cpu.regs.a, 0xFFFF);
    EXPECT_EQ(m.cpu.regs.x, 0x1001);
    EXPECT_EQ(m.cpu.regs.y, 0x2001);
    // The move leaves the data bank at the destination bank, so later absolute accesses use it.
    EXPECT_EQ(m.cpu.regs.db, 0x7E);
    EXPECT_EQ(m.cpu.regs.pc, 0x8003);
}

TEST(BlockMove, MvnMovesOneBytePerStepAtTheSamePc) {
    Machine m;
    m.native();
    m.cpu.regs.a = 2;
    m.cpu.regs.x = 0x1000;
    m.cpu.regs.y = 0x2000;
    m.bus.load(0x7F1000, {1, 2, 3});
    m.code(0x008000, {0x54, 0x7E, 0x7F});
    // While bytes remain, PC returns to the opcode, and each exec moves one byte. A goes from 2 to
    // 1 to 0 here, and the third step takes it to $FFFF and moves PC on.
    for (int i = 0; i < 2; ++i) {
        m.exec();
        EXPECT_EQ(m.cpu.regs.pc, 0x8000);
        EXPECT_EQ(m.data().size(), 2u);  // one read, one write
    }
    m.exec();
    EXPECT_EQ(m.cpu.regs.pc, 0x8003);
    EXPECT_EQ(m.bus.memory[0x7E2000], 1);
    EXPECT_EQ(m.bus.memory[0x7E2001], 2);
    EXPECT_EQ(m.bus.memory[0x7E2002], 3);
    EXPECT_EQ(m.cpu.regs.a, 0xFFFF);
}

TEST(BlockMove, MvpMovesDownwardsAndEightBitIndexLosesHighByte) {
    Machine m;
    m.native();
    // X is set and M is clear, so the index registers are 8 bits wide while the count in A is
    // still 16 bits.
    m.cpu.regs.p = flag::X;
    m.cpu.regs.a = 1;
    m.cpu.regs.x = 0x00;
    m.cpu.regs.y = 0x01;
    m.bus.load(0x120000, {0xAA});
    // This is the byte a 16-bit index would reach after stepping down from 0. It must not turn up
    // at the destination, because the second read goes to $12:00FF.
    m.bus.load(0x12FFFF, {0xBB});
    m.code(0x008000, {0x44, 0x34, 0x12});  // MVP $34,$12
    m.exec();
    EXPECT_EQ(m.bus.memory[0x340001], 0xAA);
    EXPECT_EQ(m.cpu.regs.x, 0xFF);  // $FFFF with the high byte cleared
    EXPECT_EQ(m.cpu.regs.y, 0x00);
    m.exec();
    EXPECT_EQ(m.bus.memory[0x340000], 0);  // read $12:00FF (empty)
    EXPECT_EQ(m.addresses(Kind::read), (std::vector<std::uint32_t>{0x1200FF}));
    EXPECT_EQ(m.cpu.regs.pc, 0x8003);
}

// ---- interrupts and vectors ----------------------------------------------------------------

struct TrapCase {
    const char* name;
    std::uint8_t opcode;
    bool emulation;
    std::uint16_t vector;
    unsigned cycles;
};

class SoftwareInterrupt : public ::testing::TestWithParam<TrapCase> {};

TEST_P(SoftwareInterrupt, PushesAndJumpsThroughItsVector) {
    const TrapCase& c = GetParam();
    Machine m;
    if (!c.emulation) m.native();
    // D and C are set beforehand so that the test can see D being cleared on entry and both bits
    // being kept in the pushed copy.
    m.cpu.regs.p = static_cast<std::uint8_t>(m.cpu.regs.p | flag::D | flag::C);
    const std::uint8_t p_before = m.cpu.regs.p;
    m.cpu.regs.s = 0x01F0;
    m.poke16(c.vector, 0x9ABC);
    // The native cases run from bank $12 so that the pushed program bank can be told from 0.
    // Emulation mode pushes no bank, so its code stays in bank 0.
    const std::uint32_t at = c.emulation ? 0x008000 : 0x128000;
    m.code(at, {c.opcode, 0x42});
    EXPECT_EQ(m.exec(), c.cycles);
    std::vector<std::uint32_t> writes = {0x01F0, 0x01EF, 0x01EE};
    if (!c.emulation) writes.push_back(0x01ED);
    EXPECT_EQ(m.addresses(Kind::write), writes);
    // Walks down the stack in push order: program bank in native mode only, then PC high, PC low
    // and P. The bank push is also the one extra cycle of the native cases.
    std::size_t i = 0x01F0;
    if (!c.emulation) {
        EXPECT_EQ(m.bus.memory[i--], 0x12);
    }
    EXPECT_EQ(m.bus.memory[i--], 0x80);
    // The return address $8002 is past the signature byte, so RTI resumes after both bytes.
    EXPECT_EQ(m.bus.memory[i--], 0x02);
    EXPECT_EQ(m.bus.memory[i], p_before);
    EXPECT_EQ(m.cpu.regs.pc, 0x9ABC);
    EXPECT_EQ(m.cpu.regs.pb, 0);
    EXPECT_EQ(m.cpu.regs.p & (flag::I | flag::D), flag::I);
    ASSERT_EQ(m.cpu.call_stack.size(), 1u);
    // For an interrupt the first field is the address to return to, whereas for JSR and JSL it is
    // the address of the call itself. S is recorded after the pushes.
    EXPECT_EQ(m.cpu.call_stack.back(),
              (CallStackEntry{(at & 0xFF0000) | 0x8002, 0x9ABC, m.cpu.regs.s, CallKind::Interrupt}));
    // A software interrupt goes onto the call stack but does not count as an IRQ.
    EXPECT_EQ(m.cpu.irq_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Vectors, SoftwareInterrupt,
                         ::testing::Values(TrapCase{"brk_emulation", 0x00, true, 0xFFFE, 7},
                                           TrapCase{"brk_native", 0x00, false, 0xFFE6, 8},
                                           TrapCase{"cop_emulation", 0x02, true, 0xFFF4, 7},
                                           TrapCase{"cop_native", 0x02, false, 0xFFE4, 8}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// NMI and IRQ push P with the break bit (bit 4) clear in emulation mode, so a handler on the
// shared IRQ/BRK vector can tell them from BRK; in native mode bit 4 is X and is pushed as it is.
// The SA-1 enters the same way through its handler registers.
struct HardwareCase {
    const char* name;
    bool emulation;
    bool nmi;  // else IRQ
    bool sa1;
    std::uint8_t pushed;  // from P = $71 (V, M, X, C; emulation keeps M and X set)
};

class HardwareInterrupt : public ::testing::TestWithParam<HardwareCase> {};

TEST_P(HardwareInterrupt, PushesTheStatusWithTheBreakBitOfItsMode) {
    const HardwareCase& c = GetParam();
    // A generic lambda, because the SA-1 case uses a Machine with another bus type. Both kinds
    // must start from the same registers.
    const auto run = [&c](auto& m) {
        if (!c.emulation) m.native();
        m.cpu.regs.p = 0x71;
        m.cpu.regs.s = 0x01F0;
        m.code(0x008000, {0xEA});
    };
    std::uint8_t pushed = 0;
    std::uint8_t p_after = 0;
    if (c.sa1) {
        Machine<FlatSa1Bus> m;
        run(m);
        // The handler address is passed in directly, so no vector is placed in memory for this
        // case.
        m.cpu.interrupt_to(m.bus, 0x8800);
        // P is pushed last. Starting at $01F0, three pushes put it at $01EE, and the extra bank
        // push in native mode moves it to $01ED.
        pushed = m.bus.memory[c.emulation ? 0x01EE : 0x01ED];
        p_after = m.cpu.regs.p;
    } else {
        Machine m;
        run(m);
        // Each mode has its own vectors in bank 0. The emulation IRQ vector $FFFE is the one BRK
        // uses too, which is why the break bit in the pushed P matters there.
        m.poke16(c.emulation ? (c.nmi ? 0xFFFA : 0xFFFE) : (c.nmi ? 0xFFEA : 0xFFEE), 0x9000);
        if (c.nmi) {
            m.bus.nmi_pending = true;
        } else {
            m.bus.irq = true;
        }
        // One step() takes the interrupt and stops at the entry, so PC still points at the first
        // handler instruction and S and P are those of the entry alone.
        m.cpu.step(m.bus);
        EXPECT_EQ(m.cpu.regs.pc, 0x9000);
        pushed = m.bus.memory[c.emulation ? 0x01EE : 0x01ED];
        p_after = m.cpu.regs.p;
    }
    EXPECT_EQ(pushed, c.pushed);
    // The live P keeps V and C; I is set; in emulation mode M and X still read as set.
    EXPECT_EQ(p_after, 0x75);
}

INSTANTIATE_TEST_SUITE_P(Entries, HardwareInterrupt,
                         ::testing::Values(HardwareCase{"nmi_emulation", true, true, false, 0x61},
                                           HardwareCase{"irq_emulation", true, false, false, 0x61},
                                           HardwareCase{"nmi_native", false, true, false, 0x71},
                                           HardwareCase{"irq_native", false, false, false, 0x71},
                                           HardwareCase{"sa1_emulation", true, false, true, 0x61},
                                           HardwareCase{"sa1_native", false, false, true, 0x71}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Rti, NativePullsTheProgramBankEmulationDoesNot) {
    Machine m;
    m.native();
    // Pulls raise S before reading, so the frame starts one byte above it, at $01ED.
    m.cpu.regs.s = 0x01EC;
    m.bus.load(0x0001ED, {0x10, 0x34, 0x12, 0x56});  // p, pc low, pc high, pb
    m.code(0x008000, {0x40});
    EXPECT_EQ(m.exec(), 7u);
    EXPECT_EQ(m.cpu.regs.pc, 0x1234);
    EXPECT_EQ(m.cpu.regs.pb, 0x56);
    EXPECT_EQ(m.cpu.regs.p, 0x10);
    Machine e;
    e.cpu.regs.s = 0x01EC;
    e.bus.load(0x0001ED, {0x00, 0x34, 0x12, 0x56});
    e.code(0x008000, {0x40});
    EXPECT_EQ(e.exec(), 6u);
    EXPECT_EQ(e.cpu.regs.pb, 0x00);
    // The pulled status is 0, but emulation mode forces M and X back on.
    EXPECT_EQ(e.cpu.regs.p, 0x30);
    // Three bytes were pulled: $01EC + 3 = $01EF. The $56 stays on the stack and the program bank
    // is unchanged.
    EXPECT_EQ(e.cpu.regs.s, 0x01EF);
}

// ---- control flow and the call stack -------------------------------------------------------

TEST(Jsr, IndexedIndirectPushesBeforeReadingThePointer) {
    Machine m;
    m.native();
    m.cpu.regs.x = 4;
    m.cpu.regs.s = 0x1FFF;
    m.poke16(0x129004, 0x4321);
    m.code(0x128000, {0xFC, 0x00, 0x90});  // JSR ($9000,X)
    EXPECT_EQ(m.exec(), 8u);
    const auto d = m.data();
    ASSERT_EQ(d.size(), 4u);
    // The order matters: the return address $8002 is written before the pointer is read, so a push
    // that overlaps the pointer would change the target.
    EXPECT_EQ(d[0], (FlatAccess{Kind::write, 0x001FFF, 0x80, d[0].clock}));
    EXPECT_EQ(d[1], (FlatAccess{Kind::write, 0x001FFE, 0x02, d[1].clock}));
    // The pointer comes from the program bank $12, at $9000 + X.
    EXPECT_EQ(d[2].address, 0x129004u);
    EXPECT_EQ(d[3].address, 0x129005u);
    EXPECT_EQ(m.cpu.regs.pc, 0x4321);
    // The entry holds the address of the JSR itself, the full target with its bank, and S after
    // both pushes.
    EXPECT_EQ(m.cpu.call_stack.back(), (CallStackEntry{0x128000, 0x124321, 0x1FFD, CallKind::Jsr}));
}

TEST(Jsl, PushesBankAndReturnAddressAndRtlReturns) {
    Machine m;
    m.native();
    m.cpu.regs.s = 0x1FFF;
    m.code(0x128000, {0x22, 0x00, 0x90, 0x34});  // JSL $34:9000
    m.bus.load(0x349000, {0x6B});                // RTL
    EXPECT_EQ(m.exec(), 8u);
    EXPECT_EQ(m.cpu.regs.pb, 0x34);
    EXPECT_EQ(m.cpu.regs.pc, 0x9000);
    EXPECT_EQ(m.bus.memory[0x1FFF], 0x12);
    EXPECT_EQ(m.bus.memory[0x1FFE], 0x80);
    // Bank, high and low byte are pushed, with $8003 as the last byte of the four-byte JSL. RTL
    // adds one and continues at $8004.
    EXPECT_EQ(m.bus.memory[0x1FFD], 0x03);
    EXPECT_EQ(m.cpu.call_stack.back(), (CallStackEntry{0x128000, 0x349000, 0x1FFC, CallKind::Jsl}));
    EXPECT_EQ(m.exec(), 6u);
    EXPECT_EQ(m.cpu.regs.pb, 0x12);
    EXPECT_EQ(m.cpu.regs.pc, 0x8004);
    // The return raises S above the value stored in the entry, and that removes it.
    EXPECT_TRUE(m.cpu.call_stack.empty());
}

TEST(Jumps, IndirectFormsReadTheirPointersThroughTheBus) {
    Machine m;
    m.poke16(0x00A000, 0x1234);  // JMP ($A000) reads bank 0
    m.code(0x058000, {0x6C, 0x00, 0xA0});
    EXPECT_EQ(m.exec(), 5u);
    EXPECT_EQ(m.cpu.regs.pc, 0x1234);
    // The pointer is read from bank 0, but the jump itself stays in the program bank. Only the
    // long form below takes a new bank, from its third pointer byte.
    EXPECT_EQ(m.cpu.regs.pb, 0x05);
    m.bus.load(0x00B000, {0x78, 0x56, 0x34});
    m.code(0x058000, {0xDC, 0x00, 0xB0});  // JML [$B000]
    EXPECT_EQ(m.exec(), 6u);
    EXPECT_EQ(m.cpu.regs.pc, 0x5678);
    EXPECT_EQ(m.cpu.regs.pb, 0x34);
    // Pointers of jumps are logged as bus reads, unlike the pointer of PEI, so they also count
    // towards the timing.
    EXPECT_EQ(m.addresses(Kind::read), (std::vector<std::uint32_t>{0xB000, 0xB001, 0xB002}));
}

TEST(Branches, PerAndBrlAreRelativeToTheNextInstruction) {
    Machine m;
    m.native();
    m.cpu.regs.s = 0x1FFF;
    m.code(0x008000, {0x62, 0x10, 0x00, 0x82, 0xFD, 0xFF});  // PER +$10; BRL -3
    EXPECT_EQ(m.exec(), 6u);
    EXPECT_EQ(m.bus.memory[0x1FFF], 0x80);
    // The operand is added to the address after PER: $8003 + $10 = $8013, pushed high byte first.
    EXPECT_EQ(m.bus.memory[0x1FFE], 0x13);
    EXPECT_EQ(m.exec(), 4u);
    // BRL ends at $8006, and $8006 - 3 is its own address, so it branches to itself.
    EXPECT_EQ(m.cpu.regs.pc, 0x8003);
}

TEST(Pei, PushesTheWordAtTheDirectAddress) {
    Machine m;
    m.native();
    m.cpu.regs.s = 0x1FFF;
    m.cpu.regs.dp = 0x0301;
    m.poke16(0x000311, 0xCAFE);
    m.code(0x008000, {0xD4, 0x10});
    EXPECT_EQ(m.exec(), 7u);                                           // 6 + 1 for DL != 0
    EXPECT_EQ(m.addresses(Kind::read), std::vector<std::uint32_t>{});  // the pointer is peeked
    // The high byte is pushed first at the higher address, so the word lies in memory low byte
    // first.
    EXPECT_EQ(m.bus.memory[0x1FFF], 0xCA);
    EXPECT_EQ(m.bus.memory[0x1FFE], 0xFE);
}

TEST(CallStack, FiveHundredThirteenNestedCallsKeep257Entries) {
    Machine m;
    m.native();
    // Logging is turned off because the log is not looked at here and the loop runs hundreds of
    // instructions.
    m.bus.record = false;
    m.cpu.regs.s = 0x1FFF;
    // The call jumps to itself, so each run pushes two more bytes and nothing ever returns.
    m.code(0x008000, {0x20, 0x00, 0x80});  // JSR $8000, forever
    for (int i = 0; i < 512; ++i) m.cpu.execute(m.bus);
    EXPECT_EQ(m.cpu.call_stack.size(), 512u);
    m.cpu.execute(m.bus);
    // The stack holds at most 512 entries. The 513th call makes it drop 256 of them, and 512 - 256
    // + 1 = 257 are left.
    EXPECT_EQ(m.cpu.call_stack.size(), 257u);
    // The newest entry survives the cut, with S at $1FFF - 1026 = $1BFD.
    EXPECT_EQ(m.cpu.call_stack.back().sp, static_cast<std::uint16_t>(0x1FFF - 2 * 513));
    // Replaces the JSR at the current PC. The return raises S to $1BFF and drops only the newest
    // entry; the one before it was recorded at exactly $1BFF and stays.
    m.bus.memory[0x8000] = 0x60;  // RTS
    m.cpu.execute(m.bus);
    EXPECT_EQ(m.cpu.call_stack.size(), 256u);
}

TEST(CallStack, AFrameLeftWithoutReturnIsDropped) {
    CallStack stack;
    stack.push({1, 2, 0x1F00, CallKind::Jsr});
    stack.push({3, 4, 0x1EF0, CallKind::Jsr});
    stack.push({5, 6, 0x1EFA, CallKind::Jsl});  // above the newest: the newest was abandoned
    // S grows downwards, so a new frame at $1EFA means the frame at $1EF0 has already been left.
    // The entry at $1F00 is still above the new one and remains.
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.back().from, 5u);
    // Drops the entries recorded below the given S, here both $1EFA and $1F00.
    stack.unwind(0x1F02);
    EXPECT_TRUE(stack.empty());
}

TEST(Idle, WaiAndStpChangeTheRunState) {
    Machine m;
    m.code(0x008000, {0xCB, 0xDB});
    EXPECT_EQ(m.exec(), 3u);
    EXPECT_EQ(m.cpu.regs.run_state, RunState::WaitingForInterrupt);
    // WAI has already moved PC past itself, so execution goes on with the next instruction once
    // the processor is running again.
    EXPECT_EQ(m.cpu.regs.pc, 0x8001);
    // Set by hand here in place of an interrupt, so that the STP that follows can be run.
    m.cpu.regs.run_state = RunState::Running;
    EXPECT_EQ(m.exec(), 3u);
    EXPECT_EQ(m.cpu.regs.run_state, RunState::Stopped);
    EXPECT_EQ(run_state_name(RunState::WaitingForInterrupt), "waiting for interrupt");
    EXPECT_EQ(run_state_name(RunState::Stopped), "stopped");
    EXPECT_EQ(run_state_name(RunState::Running), "running");
}

TEST(PowerOn, RegistersAndDebuggerState) {
    Cpu65816 cpu;
    // Registers, a counter and the call stack are made dirty first; on a new processor the checks
    // would pass even if power_on did nothing.
    cpu.regs.a = 5;
    cpu.nmi_count = 3;
    cpu.call_stack.push({1, 2, 3, CallKind::Jsr});
    cpu.power_on();
    EXPECT_EQ(cpu.regs, Registers{});
    EXPECT_EQ(cpu.regs.s, 0x01FF);
    EXPECT_EQ(cpu.regs.p, 0x30);
    EXPECT_TRUE(cpu.regs.emulation);
    EXPECT_EQ(cpu.nmi_count, 0u);
    EXPECT_TRUE(cpu.call_stack.empty());
    FlatBus bus(8);
    bus.load(0x00FFFC, {0x34, 0x82});
    // power_on takes no bus, so PC gets its start address only from this separate call, which must
    // come after it. The vector at $00:FFFC is stored low byte first.
    cpu.load_reset_vector(bus);
    EXPECT_EQ(cpu.regs.pc, 0x8234);
    EXPECT_EQ(bus.clock, 4u);  // two reads at 8 master cycles charge 2 each above the processor's 6
}

}  // namespace
}  // namespace zelvo::snes::cpu
