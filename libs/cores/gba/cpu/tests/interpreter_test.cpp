#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_fixture.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::gba::cpu::test {
namespace {

using Cpu = CpuTest;

TEST_F(Cpu, PowerOnState) {
    EXPECT_EQ(cpu.regs[13], 0x03007F00u);
    EXPECT_EQ(cpu.regs[15], 0x08000000u);
    EXPECT_EQ(cpu.cpsr, 0x1Fu);
    EXPECT_EQ(cpu.banked[1][13], 0x03007FA0u);
    EXPECT_EQ(cpu.banked[2][13], 0x03007FE0u);
    EXPECT_EQ(cpu.pipeline[0].valid | cpu.pipeline[1].valid | cpu.pipeline[2].valid, 0u);
}

TEST_F(Cpu, EachStepCountsOneCycleAndTheFirstInstructionRunsInTheThirdStep) {
    arm({0xE3A00005});  // mov r0, #5
    cpu.step(bus);
    cpu.step(bus);
    EXPECT_EQ(cpu.regs[0], 0u);
    cpu.step(bus);
    EXPECT_EQ(cpu.regs[0], 5u);
    EXPECT_EQ(bus.cycles, 3u);
    EXPECT_EQ(cpu.pipeline[0].address, CODE);
}

TEST_F(Cpu, BranchTargetExecutesInTheThirdStepAfterTheBranch) {
    arm({0xEA000002, 0xE3A00001, 0xE3A00002, 0xE3A00003, 0xE3A01007});  // b CODE+16; ...; mov r1, #7
    cpu.step(bus);
    cpu.step(bus);
    cpu.step(bus);  // the branch
    EXPECT_EQ(cpu.regs[15], CODE + 16);
    EXPECT_EQ(cpu.pipeline[1].valid, 0u);
    cpu.step(bus);
    EXPECT_EQ(cpu.pipeline[1].valid, 0u);
    cpu.step(bus);
    EXPECT_EQ(cpu.regs[1], 0u);
    cpu.step(bus);
    EXPECT_EQ(cpu.regs[1], 7u);
    EXPECT_EQ(cpu.regs[0], 0u);
}

struct PcCase {
    const char* name;
    bool thumb;
    std::uint32_t opcode;
    unsigned reg;
    std::uint32_t expected_offset;  // from the instruction's address
};

class PcOperand : public CpuTest, public ::testing::WithParamInterface<PcCase> {};

TEST_P(PcOperand, ReadsTheInstructionAddressPlusItsPipelineOffset) {
    const PcCase& c = GetParam();
    cpu.regs[1] = 0x02000000;
    if (c.thumb) {
        thumb({0x46C0, static_cast<std::uint16_t>(c.opcode)});  // at CODE + 2
        run_thumb(2);
        std::uint32_t value = cpu.regs[c.reg];
        EXPECT_EQ(value, CODE + 2 + c.expected_offset) << std::hex << value;
    } else {
        arm({0xE1A00000, c.opcode});  // at CODE + 4
        run_arm(2);
        std::uint32_t value = c.reg == 99 ? bus.peek32(0x02000000) : cpu.regs[c.reg];
        EXPECT_EQ(value, CODE + 4 + c.expected_offset) << std::hex << value;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PcOperand,
                         ::testing::Values(PcCase{"arm_mov", false, 0xE1A0000F, 0, 8},  // mov r0, pc
                                           PcCase{"arm_register_shift", false, 0xE08F0212, 0,
                                                  12},                                    // add r0, pc, r2, lsl r2
                                           PcCase{"arm_str", false, 0xE581F000, 99, 12},  // str pc, [r1]
                                           PcCase{"arm_stm", false, 0xE8818000, 99, 12},  // stmia r1, {pc}
                                           PcCase{"thumb_mov_high", true, 0x4678, 0, 4},  // mov r0, pc
                                           PcCase{"thumb_add_pc", true, 0xA000, 0, 2}),   // add r0, pc, #0: (A+4) & ~3
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, ThumbEmptyStmiaStoresPcPlusSixAndMovesBase) {
    cpu.regs[0] = 0x02000100;
    thumb({0x46C0, 0xC000});  // nop; stmia r0!, {}
    run_thumb(2);
    EXPECT_EQ(bus.peek32(0x02000100), CODE + 2 + 6);
    EXPECT_EQ(cpu.regs[0], 0x02000140u);
}

struct AluCase {
    const char* name;
    std::uint32_t opcode;  // operates on r1, r2 into r0
    std::uint32_t r1, r2, cpsr_in;
    std::uint32_t result, flags;  // flags: NZCV in bits 31-28
};

class ArmAlu : public CpuTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(ArmAlu, ComputesResultAndFlags) {
    const AluCase& c = GetParam();
    cpu.regs[1] = c.r1;
    cpu.regs[2] = c.r2;
    arm({c.opcode});
    cpu.cpsr = (cpu.cpsr & 0x0FFFFFFF) | c.cpsr_in;
    run_arm(1);
    EXPECT_EQ(cpu.regs[0], c.result) << std::hex << cpu.regs[0];
    EXPECT_EQ(cpu.cpsr & 0xF0000000, c.flags) << std::hex << cpu.cpsr;
}

constexpr std::uint32_t N = CPSR_N, Z = CPSR_Z, C = CPSR_C, V = CPSR_V;

INSTANTIATE_TEST_SUITE_P(
    Cases, ArmAlu,
    ::testing::Values(AluCase{"adds_signed_overflow", 0xE0910002, 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
                      AluCase{"adds_carry_zero", 0xE0910002, 0xFFFFFFFF, 1, 0, 0, Z | C},
                      AluCase{"subs_no_borrow", 0xE0510002, 5, 3, 0, 2, C},
                      AluCase{"subs_borrow", 0xE0510002, 3, 5, 0, 0xFFFFFFFE, N},
                      AluCase{"subs_overflow", 0xE0510002, 0x80000000, 1, 0, 0x7FFFFFFF, C | V},
                      AluCase{"rscs_uses_carry", 0xE0F10002, 1, 5, 0, 3, C},  // 5 - 1 - 1
                      AluCase{"adcs_adds_carry", 0xE0B10002, 1, 1, C, 3, 0},
                      AluCase{"sbcs_with_carry", 0xE0D10002, 5, 3, C, 2, C},
                      AluCase{"movs_lsr32_carry", 0xE1B00021, 0x80000000, 0, 0, 0, Z | C},  // movs r0, r1, lsr #32
                      AluCase{"ands_keeps_v", 0xE0110002, 0xF0, 0x0F, V, 0, Z | V},
                      AluCase{"movs_rrx", 0xE1B00061, 3, 0, C, 0x80000001, N | C},  // movs r0, r1, rrx
                      AluCase{"without_s_flags_stay", 0xE0810002, 0xFFFFFFFF, 1, N | V, 0, N | V},
                      AluCase{"movs_lsl_by_register_32", 0xE1B00211, 1, 32, 0, 0, Z | C},  // movs r0, r1, lsl r2
                      AluCase{"mvns_imm", 0xE3F00000, 0, 0, 0, 0xFFFFFFFF, N},
                      AluCase{"rsbs_negates", 0xE0710002, 1, 0, 0, 0xFFFFFFFF, N}),  // rsbs r0, r1, r2 (0 - 1)
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, ShifterOperandOfAWordAsItsInstructionWouldSeeIt) {
    cpu.regs[1] = 0x80000001;
    cpu.regs[2] = 1;
    cpu.regs[15] = CODE + 8;
    ShifterResult r = cpu.shifter_operand(0xE1A00211);  // mov r0, r1, lsl r2
    EXPECT_EQ(r.value, 2u);
    EXPECT_TRUE(r.carry);
    r = cpu.shifter_operand(0xE3A004FF);  // mov r0, #0xFF000000
    EXPECT_EQ(r.value, 0xFF000000u);
    EXPECT_TRUE(r.carry);
    r = cpu.shifter_operand(0xE1A0021F);  // mov r0, pc, lsl r2: r15 one word further
    EXPECT_EQ(r.value, (CODE + 12) << 1);
    r = cpu.shifter_operand(0xE1D100B2);  // ldrh r0, [r1, #2]
    EXPECT_EQ(r.value, 2u);
}

TEST(CpuDeathTest, ShifterOperandOfAFormWithoutOneStops) {
    Arm7 cpu;
    cpu.power_on();
    EXPECT_DEATH(cpu.shifter_operand(0xEA000000), "unsupported ARM operand form: 10");
}

TEST_F(Cpu, TestInstructionsSetFlagsWithoutWriting) {
    cpu.regs[0] = 0x1234;
    cpu.regs[1] = 5;
    arm({0xE3510005});  // cmp r1, #5
    run_arm(1);
    EXPECT_EQ(cpu.regs[0], 0x1234u);
    EXPECT_EQ(cpu.cpsr & 0xF0000000, Z | C);
}

TEST_F(Cpu, ConditionFailureSkipsAndNeverIsNotUndefined) {
    arm({0x03A00001, 0xF3A00002, 0x13A01003});  // moveq r0,#1; (nv) mov r0,#2; movne r1,#3
    run_arm(3);
    EXPECT_EQ(cpu.regs[0], 0u);
    EXPECT_EQ(cpu.regs[1], 3u);
    EXPECT_EQ(cpu.mode(), 0x1Fu);
}

TEST_F(Cpu, DmaStepRunsTransfersAndNothingElse) {
    arm({0xE3A00001});
    bus.dma_cost = 20;
    bus.ie = 1;
    bus.if_ = 1;
    bus.ime = 1;
    cpu.step(bus);
    EXPECT_EQ(bus.dma_runs, 1u);
    EXPECT_EQ(bus.cycles, 20u);
    EXPECT_EQ(cpu.pipeline[2].valid, 0u);
    EXPECT_EQ(cpu.mode(), 0x1Fu);
}

struct IrqCase {
    const char* name;
    std::uint16_t ime, ie, if_;
    bool i_bit;
    bool taken;
};

class IrqLine : public CpuTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqLine, IsTakenOnlyWhenEverythingAgrees) {
    const IrqCase& c = GetParam();
    arm({0xE1A00000, 0xE1A00000, 0xE1A00000});
    run_arm(1);
    if (c.i_bit) cpu.cpsr |= CPSR_I;
    bus.ime = c.ime;
    bus.ie = c.ie;
    bus.if_ = c.if_;
    cpu.step(bus);
    EXPECT_EQ(cpu.mode() == 0x12, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, IrqLine,
                         ::testing::Values(IrqCase{"all_set", 1, 1, 1, false, true},
                                           IrqCase{"ime_clear", 0, 1, 1, false, false},
                                           IrqCase{"no_common_bit", 1, 2, 1, false, false},
                                           IrqCase{"i_bit_set", 1, 1, 1, true, false},
                                           IrqCase{"if_bit_14_never", 1, 0xC000, 0xC000, false, false},
                                           IrqCase{"bit_13", 1, 0x2000, 0x2000, false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, IrqReturnsToTheDecodeSlotInstruction) {
    // At 0x18: subs pc, lr, #4 (the handler returns at once).
    bus.poke32(0x18, 0xE25EF004);
    arm({0xE2800001, 0xE2800001, 0xE2800001, 0xE2800001});  // add r0, r0, #1 (x4)
    run_arm(1);                                             // first add executed; the second sits in the decode slot
    cpu.step(bus);
    bus.ime = 1;
    bus.ie = 1;
    bus.if_ = 1;
    std::uint32_t decode_address = cpu.pipeline[1].address;
    cpu.step(bus);  // takes the interrupt
    EXPECT_EQ(cpu.mode(), 0x12u);
    EXPECT_EQ(cpu.regs[14], decode_address + 4);
    EXPECT_EQ(cpu.spsr[1], 0x1Fu);
    EXPECT_EQ(cpu.cpsr & 0xFF, 0x92u);
    EXPECT_EQ(cpu.regs[13], 0x03007FA0u);
    bus.if_ = 0;
    run_until(CODE + 16);
    EXPECT_EQ(cpu.regs[0], 4u);
    EXPECT_EQ(cpu.mode(), 0x1Fu);
    EXPECT_EQ(cpu.regs[13], 0x03007F00u);
}

TEST_F(Cpu, IrqFromFiqRestoresUserHighRegisters) {
    for (unsigned r = 8; r <= 12; ++r) cpu.regs[r] = r;
    arm({0xE321F0D1, 0xE3A08055, 0xE1A00000, 0xE1A00000});  // msr cpsr_c, #0xD1 (FIQ, I, F); mov r8, #0x55
    run_arm(2);
    EXPECT_EQ(cpu.regs[8], 0x55u);
    cpu.cpsr &= ~CPSR_I;
    bus.ime = 1;
    bus.ie = 1;
    bus.if_ = 1;
    cpu.step(bus);
    ASSERT_EQ(cpu.mode(), 0x12u);
    for (unsigned r = 8; r <= 12; ++r) EXPECT_EQ(cpu.regs[r], r);
    EXPECT_EQ(cpu.banked[0][8], 0x55u);
    EXPECT_EQ(cpu.spsr[1] & 0x1F, 0x11u);
}

TEST_F(Cpu, BankExchangeRoundTrips) {
    cpu.regs[13] = 0x1111;
    cpu.regs[14] = 0x2222;
    cpu.switch_banks(0x1F, 0x13);
    EXPECT_EQ(cpu.regs[13], 0x03007FE0u);
    cpu.regs[14] = 0x3333;
    cpu.switch_banks(0x13, 0x13);
    EXPECT_EQ(cpu.regs[14], 0x3333u);
    cpu.switch_banks(0x13, 0x10);
    EXPECT_EQ(cpu.regs[13], 0x1111u);
    EXPECT_EQ(cpu.regs[14], 0x2222u);
    EXPECT_EQ(cpu.banked[2][14], 0x3333u);
    // An invalid mode banks as User.
    cpu.switch_banks(0x10, 0x05);
    EXPECT_EQ(cpu.regs[13], 0x1111u);
}

std::vector<std::string> log_lines;
void capture(std::string_view target, log::Level, std::string_view message) {
    log_lines.push_back(std::string(target) + ": " + std::string(message));
}

TEST_F(Cpu, UndefinedInstructionLogsThenEntersException) {
    log::init("test", "error");
    log_lines.clear();
    log::set_test_sink(capture);
    arm({0xE1A00000, 0xE7F000F0});
    for (int i = 0; i < 4; ++i) cpu.step(bus);
    log::set_test_sink(nullptr);
    ASSERT_EQ(log_lines.size(), 1u);
    EXPECT_EQ(log_lines[0], "gba::cpu::interpreter: SOMETHING FUCKY HAPPENED: pc 0x0800000c, opcode 0xe7f000f0");
    EXPECT_EQ(cpu.mode(), 0x1Bu);
    EXPECT_EQ(cpu.regs[14], CODE + 8);
    EXPECT_EQ(cpu.regs[15], 0x04u);
    EXPECT_EQ(cpu.spsr[4], 0x1Fu);
}

struct ExceptionCase {
    const char* name;
    bool thumb;
    std::uint32_t opcode;
    std::uint32_t mode, vector, return_offset;
};

class ExceptionEntry : public CpuTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionEntry, SavesReturnAddressAndStatus) {
    const ExceptionCase& c = GetParam();
    log::init("test", "off");
    if (c.thumb) {
        thumb({static_cast<std::uint16_t>(c.opcode)});
    } else {
        arm({c.opcode});
    }
    std::uint32_t before = cpu.cpsr;
    for (int i = 0; i < 3; ++i) cpu.step(bus);
    EXPECT_EQ(cpu.mode(), c.mode);
    EXPECT_EQ(cpu.regs[15], c.vector);
    EXPECT_EQ(cpu.regs[14], CODE + c.return_offset);
    EXPECT_EQ(*cpu.current_spsr(), before);
    EXPECT_EQ(cpu.cpsr & (CPSR_T | CPSR_I), CPSR_I);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionEntry,
                         ::testing::Values(ExceptionCase{"arm_swi", false, 0xEF000012, 0x13, 0x08, 4},
                                           ExceptionCase{"thumb_swi", true, 0xDF05, 0x13, 0x08, 2},
                                           ExceptionCase{"arm_undefined", false, 0xE6000010, 0x1B, 0x04, 4},
                                           ExceptionCase{"thumb_undefined", true, 0xE800, 0x1B, 0x04, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, MisalignedLoadsRotateAndRecordTheAlignedAccess) {
    bus.poke32(0x02000000, 0x44332211);
    bus.poke32(0x02000010, 0x0000807F);
    bus.tracking = true;
    cpu.regs[1] = 0x02000001;
    cpu.regs[2] = 0x02000011;
    cpu.regs[3] = 0x02000010;
    arm({0xE5910000,    // ldr r0, [r1]
         0xE1D240B0,    // ldrh r4, [r2]
         0xE1D250F0,    // ldrsh r5, [r2]
         0xE1D360F0,    // ldrsh r6, [r3]
         0xE1D370D0});  // ldrsb r7, [r3]
    run_arm(5);
    EXPECT_EQ(cpu.regs[0], 0x11443322u);
    EXPECT_EQ(cpu.regs[4], 0x7F000080u);
    EXPECT_EQ(cpu.regs[5], 0xFFFFFF80u);
    EXPECT_EQ(cpu.regs[6], 0xFFFF807Fu);
    EXPECT_EQ(cpu.regs[7], 0x7Fu);
    ASSERT_EQ(bus.accesses.size(), 5u);
    EXPECT_EQ(bus.accesses[0], (Access{0x02000000, 0x44332211, AccessWidth::word, AccessKind::read}));
    EXPECT_EQ(bus.accesses[1], (Access{0x02000010, 0x807F, AccessWidth::halfword, AccessKind::read}));
    EXPECT_EQ(bus.accesses[2], (Access{0x02000011, 0x80, AccessWidth::byte, AccessKind::read}));
}

TEST_F(Cpu, StoresAlignToTheirSizeAndRecordTheWrite) {
    bus.tracking = true;
    cpu.regs[0] = 0xAABBCCDD;
    cpu.regs[1] = 0x02000013;
    cpu.regs[3] = 0x02000023;
    cpu.regs[5] = 0x02000033;
    arm({0xE1C100B0,    // strh r0, [r1]
         0xE5830000,    // str r0, [r3]
         0xE5C50000});  // strb r0, [r5]
    run_arm(3);
    EXPECT_EQ(bus.peek32(0x02000010), 0xCCDD0000u);
    EXPECT_EQ(bus.peek32(0x02000020), 0xAABBCCDDu);
    EXPECT_EQ(bus.peek32(0x02000030), 0xDD000000u);
    ASSERT_EQ(bus.accesses.size(), 3u);
    EXPECT_EQ(bus.accesses[0], (Access{0x02000012, 0xCCDD, AccessWidth::halfword, AccessKind::write}));
    EXPECT_EQ(bus.accesses[1], (Access{0x02000020, 0xAABBCCDD, AccessWidth::word, AccessKind::write}));
    EXPECT_EQ(bus.accesses[2], (Access{0x02000033, 0xDD, AccessWidth::byte, AccessKind::write}));
}

TEST_F(Cpu, PostIndexedTransferUsesTheBaseThenWritesBack) {
    bus.poke32(0x02000000, 0x1234);
    cpu.regs[1] = 0x02000000;
    arm({0xE4910008});  // ldr r0, [r1], #8
    run_arm(1);
    EXPECT_EQ(cpu.regs[0], 0x1234u);
    EXPECT_EQ(cpu.regs[1], 0x02000008u);
}

TEST_F(Cpu, LoadWritesBackBeforeTheLoadedValue) {
    bus.poke32(0x02000004, 0xCAFE);
    cpu.regs[1] = 0x02000000;
    arm({0xE5B11004});  // ldr r1, [r1, #4]!
    run_arm(1);
    EXPECT_EQ(cpu.regs[1], 0xCAFEu);
}

TEST_F(Cpu, StoreMultipleWithBaseFirstStoresOldBaseSecondStoresNew) {
    cpu.regs[0] = 0x77;
    cpu.regs[1] = 0x02000000;
    cpu.regs[2] = 0x88;
    cpu.regs[3] = 0x02000100;
    arm({0xE8A10006,    // stmia r1!, {r1, r2}
         0xE8A30009});  // stmia r3!, {r0, r3}
    run_arm(2);
    EXPECT_EQ(bus.peek32(0x02000000), 0x02000000u);
    EXPECT_EQ(cpu.regs[1], 0x02000008u);
    EXPECT_EQ(bus.peek32(0x02000104), 0x02000108u);
    EXPECT_EQ(cpu.regs[3], 0x02000108u);
}

TEST_F(Cpu, LoadMultipleWithEmptyListLoadsPcAndMovesBaseBy64) {
    bus.poke32(0x02000000, CODE + 0x100);
    bus.poke32(CODE + 0x100, 0xE3A05009);  // mov r5, #9
    cpu.regs[1] = 0x02000000;
    arm({0xE8B10000});  // ldmia r1!, {}
    run_until(CODE + 0x104);
    EXPECT_EQ(cpu.regs[1], 0x02000040u);
    EXPECT_EQ(cpu.regs[5], 9u);
}

TEST_F(Cpu, LoadMultipleWithBaseInListSkipsWriteBack) {
    bus.poke32(0x02000000, 0x11);
    bus.poke32(0x02000004, 0x22);
    cpu.regs[1] = 0x02000000;
    arm({0xE8B10006});  // ldmia r1!, {r1, r2}
    run_arm(1);
    EXPECT_EQ(cpu.regs[1], 0x11u);
    EXPECT_EQ(cpu.regs[2], 0x22u);
}

TEST_F(Cpu, DecrementBeforeAddressesAscend) {
    cpu.regs[0] = 1;
    cpu.regs[1] = 2;
    cpu.regs[13] = 0x02000010;
    arm({0xE92D0003});  // stmdb sp!, {r0, r1}
    run_arm(1);
    EXPECT_EQ(cpu.regs[13], 0x02000008u);
    EXPECT_EQ(bus.peek32(0x02000008), 1u);
    EXPECT_EQ(bus.peek32(0x0200000C), 2u);
}

TEST_F(Cpu, BlockTransferWithSBitUsesUserBank) {
    cpu.regs[13] = 0x13;
    cpu.regs[14] = 0x14;
    arm({0xE321F0D3,    // msr cpsr_c, #0xD3 (Supervisor)
         0xE8C16000,    // stmia r1, {sp, lr}^
         0xE8D22000});  // ldmia r2, {sp}^
    cpu.regs[1] = 0x02000000;
    cpu.regs[2] = 0x02000004;
    run_arm(3);
    EXPECT_EQ(bus.peek32(0x02000000), 0x13u);
    EXPECT_EQ(bus.peek32(0x02000004), 0x14u);
    EXPECT_EQ(cpu.regs[13], 0x03007FE0u);
    EXPECT_EQ(cpu.user_banked[13], 0x14u);
}

TEST_F(Cpu, LoadMultipleWithSBitAndPcRestoresCpsr) {
    bus.poke32(0x02000000, 0xABCD);
    bus.poke32(0x02000004, CODE + 0x41);                                                         // Thumb target
    bus.place_thumb(CODE + 0x40, std::initializer_list<std::uint16_t>{0x2107, 0x46C0, 0x46C0});  // mov r1, #7
    cpu.regs[1] = 0x02000000;
    arm({0xE321F0D3,    // msr cpsr_c, #0xD3
         0xE369F03F,    // msr spsr_fc, #0x3F (System, Thumb)
         0xE8D18004});  // ldmia r1, {r2, pc}^
    run_until(CODE + 0x42);
    EXPECT_EQ(cpu.cpsr & 0xFF, 0x3Fu);
    EXPECT_EQ(cpu.regs[2], 0xABCDu);
    EXPECT_EQ(cpu.regs[1], 7u);
}

TEST_F(Cpu, MovsPcLrInSystemOnlySetsFlagsAndBranches) {
    bus.poke32(CODE + 0x100, 0xE3A05001);  // mov r5, #1
    cpu.regs[14] = CODE + 0x100;
    arm({0xE1B0F00E});  // movs pc, lr
    cpu.cpsr |= Z | N;
    run_until(CODE + 0x104);
    EXPECT_EQ(cpu.regs[5], 1u);
    EXPECT_EQ(cpu.cpsr, 0x1Fu);
}

TEST_F(Cpu, MovsPcLrInSupervisorReturnsToTheCallersModeAndState) {
    cpu.banked[2][14] = CODE + 0x101;
    bus.place_thumb(CODE + 0x100, std::initializer_list<std::uint16_t>{0x2107, 0x46C0});  // mov r1, #7
    arm({0xE321F0D3, 0xE369F03F, 0xE1B0F00E});  // msr cpsr_c, #0xD3; msr spsr_fc, #0x3F; movs pc, lr
    run_until(CODE + 0x102);
    EXPECT_EQ(cpu.cpsr & 0xFF, 0x3Fu);
    EXPECT_EQ(cpu.regs[1], 7u);
    EXPECT_EQ(cpu.regs[13], 0x03007F00u);
}

TEST_F(Cpu, MsrNeverWritesTheThumbBitAndUserModeKeepsControl) {
    arm({0xE321F03F,    // msr cpsr_c, #0x3F
         0xE3A00001,    // mov r0, #1 (still ARM)
         0xE321F010,    // msr cpsr_c, #0x10 (to User)
         0xE321F01F,    // msr cpsr_c, #0x1F (refused in User)
         0xE328F20F,    // msr cpsr_f, #0xF0000000
         0xE169F000,    // msr spsr_fc, r0 (no SPSR in User: dropped)
         0xE14F2000});  // mrs r2, spsr (no SPSR: reads CPSR)
    run_arm(7);
    EXPECT_EQ(cpu.regs[0], 1u);
    EXPECT_EQ(cpu.cpsr, 0xF0000010u);
    EXPECT_EQ(cpu.regs[2], 0xF0000010u);
    for (std::uint32_t s : cpu.spsr) EXPECT_EQ(s, 0u);
}

// Mode bits that are none of the seven modes keep the processor in its mode; the other bits of the
// write land as usual and no bank is exchanged.
TEST_F(Cpu, CpsrWriteOfAnUnusedModeKeepsTheMode) {
    struct Case {
        std::uint32_t imm;   // msr cpsr_c, #imm from System mode (0x1F)
        std::uint32_t cpsr;  // by hand: the written I and F bits with mode 0x1F
    };
    for (const Case c : {Case{0xC0, 0xDF}, Case{0x00, 0x1F}, Case{0x03, 0x1F}, Case{0x94, 0x9F}, Case{0x5E, 0x5F}}) {
        cpu.power_on();
        arm({0xE321F000 | c.imm, 0xE10F0000});  // msr cpsr_c, #imm; mrs r0, cpsr
        run_arm(2);
        EXPECT_EQ(cpu.cpsr, c.cpsr) << std::hex << c.imm;
        EXPECT_EQ(cpu.regs[0], c.cpsr) << std::hex << c.imm;
        EXPECT_EQ(cpu.regs[13], 0x03007F00u) << std::hex << c.imm;
        EXPECT_EQ(cpu.user_banked[13], 0u) << std::hex << c.imm;
    }
}

TEST_F(Cpu, ExceptionReturnToAnUnusedModeStaysInTheHandlersMode) {
    cpu.banked[2][14] = CODE + 0x100;
    bus.poke32(CODE + 0x100, 0xE3A01007);       // mov r1, #7
    arm({0xE321F0D3, 0xE369F040, 0xE1B0F00E});  // msr cpsr_c, #0xD3; msr spsr_fc, #0x40; movs pc, lr
    run_until(CODE + 0x104);
    EXPECT_EQ(cpu.regs[1], 7u);
    EXPECT_EQ(cpu.cpsr, 0x53u);  // Supervisor, F from the SPSR, I clear, ARM state
    EXPECT_EQ(cpu.regs[13], 0x03007FE0u);
}

TEST_F(Cpu, MsrFieldMasks) {
    cpu.regs[0] = 0xFFFFFFFF;
    arm({0xE321F0D3,    // msr cpsr_c, #0xD3
         0xE168F000,    // msr spsr_f, r0
         0xE14F1000,    // mrs r1, spsr
         0xE169F000,    // msr spsr_fc, r0
         0xE14F2000,    // mrs r2, spsr
         0xE10F3000});  // mrs r3, cpsr
    run_arm(6);
    EXPECT_EQ(cpu.regs[1], 0xF0000000u);
    EXPECT_EQ(cpu.regs[2], 0xF00000FFu);
    EXPECT_EQ(cpu.regs[3], 0xD3u);
}

struct MulCase {
    const char* name;
    std::uint32_t opcode;
    std::uint32_t r1, r2, r3, r4;
    std::uint32_t lo, hi;
    std::uint32_t flags;
};

class Multiply : public CpuTest, public ::testing::WithParamInterface<MulCase> {};

TEST_P(Multiply, ComputesProductAndFlags) {
    const MulCase& c = GetParam();
    cpu.regs[1] = c.r1;
    cpu.regs[2] = c.r2;
    cpu.regs[3] = c.r3;
    cpu.regs[4] = c.r4;
    arm({c.opcode});
    cpu.cpsr |= V;
    run_arm(1);
    EXPECT_EQ(cpu.regs[3], c.lo) << std::hex << cpu.regs[3];
    EXPECT_EQ(cpu.regs[4], c.hi) << std::hex << cpu.regs[4];
    EXPECT_EQ(cpu.cpsr & 0xF0000000, c.flags | V) << std::hex << cpu.cpsr;
}

INSTANTIATE_TEST_SUITE_P(Cases, Multiply,
                         ::testing::Values(
                             // muls r3, r1, r2 (r4 unused)
                             MulCase{"mul_carry_set", 0xE0130291, 0x12345678, 0x90000000, 0, 0, 0x80000000, 0, N | C},
                             MulCase{"mul_carry_clear", 0xE0130291, 0x12345678, 0x40000000, 0, 0, 0, 0, Z},
                             // mlas r3, r1, r2, r4
                             MulCase{"mla_accumulates", 0xE0334291, 3, 5, 0, 7, 22, 7,
                                     Arm7::long_mul_carry(3, 5, 7, true) ? C : 0},
                             // mlas with a long multiplier: C from the multiplier's sign range
                             MulCase{"mla_long_multiplier", 0xE0334291, 1, 0x90000000, 0, 0, 0x90000000, 0, N | C},
                             MulCase{"mla_long_multiplier_clear", 0xE0334291, 1, 0x40000000, 0, 0, 0x40000000, 0, 0},
                             // umulls r3, r4, r1, r2
                             MulCase{"umull", 0xE0943291, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, 0xFFFFFFFE,
                                     N | (Arm7::long_mul_carry(0xFFFFFFFF, 0xFFFFFFFF, 0, false) ? C : 0)},
                             // smull r3, r4, r1, r2 (no S)
                             MulCase{"smull", 0xE0C43291, 0xFFFFFFFF, 2, 0, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0},
                             // smlals r3, r4, r1, r2
                             MulCase{"smlal_zero", 0xE0F43291, 0xFFFFFFFF, 1, 1, 0, 0, 0,
                                     Z | (Arm7::long_mul_carry(0xFFFFFFFF, 1, 1, true) ? C : 0)},
                             // umlal r3, r4, r1, r2
                             MulCase{"umlal", 0xE0A43291, 0x80000000, 2, 5, 1, 5, 2, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, SwapReadsThenWrites) {
    bus.poke32(0x02000000, 0x11223344);
    cpu.regs[1] = 0x55;
    cpu.regs[2] = 0x02000000;
    bus.tracking = true;
    arm({0xE1020091, 0xE1423091});  // swp r0, r1, [r2]; swpb r3, r1, [r2]
    run_arm(2);
    EXPECT_EQ(cpu.regs[0], 0x11223344u);
    EXPECT_EQ(cpu.regs[3], 0x55u);
    EXPECT_EQ(bus.peek32(0x02000000), 0x55u);
    ASSERT_EQ(bus.accesses.size(), 4u);
    EXPECT_EQ(bus.accesses[1].kind, AccessKind::write);
}

TEST_F(Cpu, BranchWithLinkAndExchange) {
    bus.place_thumb(CODE + 0x100, std::initializer_list<std::uint16_t>{0x2009, 0x4770});  // mov r0, #9; bx lr
    cpu.regs[1] = CODE + 0x101;
    arm({0xE1A0E00F,    // mov lr, pc (CODE + 8)
         0xE12FFF11,    // bx r1
         0xE3A02003});  // mov r2, #3, where the Thumb routine returns
    run_until(CODE + 12);
    EXPECT_EQ(cpu.regs[0], 9u);
    EXPECT_EQ(cpu.regs[2], 3u);
    EXPECT_FALSE(cpu.thumb());

    cpu.power_on();
    arm({0xEB00003E});                     // bl CODE + 0x100
    bus.poke32(CODE + 0x100, 0xE1A0000E);  // mov r0, lr
    run_until(CODE + 0x104);
    EXPECT_EQ(cpu.regs[0], CODE + 4);
}

// ---- Thumb ----

TEST_F(Cpu, ThumbLongBranchWithLink) {
    bus.place_thumb(CODE + 0x100, std::initializer_list<std::uint16_t>{0x4670});  // mov r0, lr
    thumb({0xF000, 0xF87E});                                                      // bl CODE + 0x100
    run_until(CODE + 0x102);
    EXPECT_EQ(cpu.regs[0], (CODE + 4) | 1);
    EXPECT_TRUE(cpu.thumb());
}

TEST_F(Cpu, ThumbPopPcStaysThumbAndPushStoresLr) {
    cpu.regs[13] = 0x02000100;
    cpu.regs[0] = 0x42;
    cpu.regs[14] = CODE + 0x21;
    bus.place_thumb(CODE + 0x20, std::initializer_list<std::uint16_t>{0x2105, 0x46C0});  // mov r1, #5
    thumb({0xB501, 0x2000, 0xBD01});  // push {r0, lr}; mov r0, #0; pop {r0, pc}
    run_until(CODE + 0x22);
    EXPECT_EQ(cpu.regs[13], 0x02000100u);
    EXPECT_EQ(bus.peek32(0x020000F8), 0x42u);
    EXPECT_EQ(bus.peek32(0x020000FC), CODE + 0x21);
    EXPECT_EQ(cpu.regs[0], 0x42u);
    EXPECT_EQ(cpu.regs[1], 5u);
    EXPECT_TRUE(cpu.thumb());
}

TEST_F(Cpu, ThumbLdmiaListedBaseEndsLoadedStmiaStoresNewBaseUnlessLowest) {
    bus.poke32(0x02000000, 0x11);
    bus.poke32(0x02000004, 0x22);
    cpu.regs[1] = 0x02000000;
    cpu.regs[0] = 0x99;
    cpu.regs[2] = 0x02000100;
    cpu.regs[3] = 0x02000200;
    thumb({0xC906,    // ldmia r1!, {r1, r2}
           0xC309});  // stmia r3!, {r0, r3}
    run_thumb(2);
    EXPECT_EQ(cpu.regs[1], 0x11u);
    EXPECT_EQ(cpu.regs[2], 0x22u);
    EXPECT_EQ(bus.peek32(0x02000204), 0x02000208u);
    EXPECT_EQ(cpu.regs[3], 0x02000208u);
}

struct ThumbAluCase {
    const char* name;
    std::uint16_t opcode;  // on r0 (Rd) and r1 (Rs)
    std::uint32_t r0, r1, cpsr_in;
    std::uint32_t result, flags;
};

class ThumbAlu : public CpuTest, public ::testing::WithParamInterface<ThumbAluCase> {};

TEST_P(ThumbAlu, ComputesResultAndFlags) {
    const ThumbAluCase& c = GetParam();
    cpu.regs[0] = c.r0;
    cpu.regs[1] = c.r1;
    thumb({c.opcode});
    cpu.cpsr = (cpu.cpsr & 0x0FFFFFFF) | c.cpsr_in;
    run_thumb(1);
    EXPECT_EQ(cpu.regs[0], c.result) << std::hex << cpu.regs[0];
    EXPECT_EQ(cpu.cpsr & 0xF0000000, c.flags) << std::hex << cpu.cpsr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbAlu,
    ::testing::Values(ThumbAluCase{"neg_zero", 0x4248, 0, 0, 0, 0, Z | C},
                      ThumbAluCase{"neg_min", 0x4248, 0, 0x80000000, 0, 0x80000000, N | V},
                      ThumbAluCase{"neg_one", 0x4248, 0, 1, 0, 0xFFFFFFFF, N},
                      ThumbAluCase{"ror_by_32_keeps_value", 0x41C8, 0x80000000, 32, 0, 0x80000000, N | C},
                      ThumbAluCase{"ror_by_0_keeps_carry", 0x41C8, 1, 0, C, 1, C},
                      ThumbAluCase{"lsl_imm0_keeps_carry", 0x0008, 0, 0x80000000, C, 0x80000000, N | C},
                      ThumbAluCase{"lsr_imm0_means_32", 0x0808, 0, 0x80000000, 0, 0, Z | C},
                      ThumbAluCase{"mov_imm_clears_n", 0x2000, 5, 0, N | C | V, 0, Z | C | V},
                      ThumbAluCase{"mul_carry_from_old_rd", 0x4348, 0x90000000, 0x12345678, 0, 0x80000000, N | C},
                      ThumbAluCase{"lsl_by_register_33", 0x4088, 1, 33, C, 0, Z},
                      ThumbAluCase{"asr_by_register_40", 0x4108, 0x80000000, 40, 0, 0xFFFFFFFF, N | C},
                      ThumbAluCase{"sbc_without_carry", 0x4188, 5, 3, 0, 1, C},
                      ThumbAluCase{"cmp_writes_nothing", 0x4288, 3, 3, 0, 3, Z | C}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cpu, ThumbConditionalBranchUsesArmConditions) {
    thumb({0x2800, 0xD001, 0x2102});                                          // cmp r0, #0; beq CODE+8; mov r1, #2
    bus.place_thumb(CODE + 8, std::initializer_list<std::uint16_t>{0x2107});  // mov r1, #7
    run_until(CODE + 10);
    EXPECT_EQ(cpu.regs[1], 7u);
}

TEST_F(Cpu, ThumbBxToArmAlignsAndSwitchesState) {
    bus.poke32(CODE + 0x40, 0xE3A02004);  // mov r2, #4
    cpu.regs[0] = CODE + 0x42;            // bits 0-1 dropped in ARM state
    thumb({0x4700});
    run_until(CODE + 0x44);
    EXPECT_FALSE(cpu.thumb());
    EXPECT_EQ(cpu.regs[2], 4u);
}

TEST_F(Cpu, ThumbHighRegisterAddToPcFlushes) {
    bus.place_thumb(CODE + 0x24, std::initializer_list<std::uint16_t>{0x2103});  // mov r1, #3
    cpu.regs[2] = 0x20;
    thumb({0x4497, 0x2109});  // add pc, r2 (CODE + 4 + 0x20); mov r1, #9
    run_until(CODE + 0x26);
    EXPECT_EQ(cpu.regs[1], 3u);
}

TEST_F(Cpu, ThumbStackRelativeAndImmediateOffsetTransfers) {
    cpu.regs[13] = 0x02000100;
    cpu.regs[0] = 0x1234565A;
    cpu.regs[3] = 0x02000200;
    thumb({0xB082,    // sub sp, #8
           0x9001,    // str r0, [sp, #4]
           0x9901,    // ldr r1, [sp, #4]
           0xAA01,    // add r2, sp, #4
           0xB002,    // add sp, #8
           0x7058,    // strb r0, [r3, #1]
           0x785C,    // ldrb r4, [r3, #1]
           0x8058,    // strh r0, [r3, #2]
           0x885D});  // ldrh r5, [r3, #2]
    run_thumb(9);
    EXPECT_EQ(bus.peek32(0x020000FC), 0x1234565Au);
    EXPECT_EQ(cpu.regs[1], 0x1234565Au);
    EXPECT_EQ(cpu.regs[2], 0x020000FCu);
    EXPECT_EQ(cpu.regs[13], 0x02000100u);
    EXPECT_EQ(cpu.regs[4], 0x5Au);
    EXPECT_EQ(cpu.regs[5], 0x565Au);
    EXPECT_EQ(bus.peek32(0x02000200), 0x565A5A00u);
}

TEST_F(Cpu, ThumbPcRelativeLoadAndSignedHalfwordAtOddAddress) {
    bus.poke32(CODE + 8, 0xDEADBEEF);
    bus.poke32(0x02000000, 0x00008000);
    cpu.regs[1] = 0x02000000;
    cpu.regs[2] = 1;
    thumb({0x46C0, 0x4801, 0x5E8B});  // nop; ldr r0, [pc, #4] -> (CODE+2+4)&~3 + 4 = CODE+8; ldrsh r3, [r1, r2]
    run_thumb(3);
    EXPECT_EQ(cpu.regs[0], 0xDEADBEEFu);
    EXPECT_EQ(cpu.regs[3], 0xFFFFFF80u);
}

}  // namespace
}  // namespace zelvo::gba::cpu::test
