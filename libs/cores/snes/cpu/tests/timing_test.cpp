// Cycle tables, master-cycle accounting, the main processor's step (interrupts, WAI, STP) and the
// SA-1 variant of the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine.hpp"

namespace zelvo::snes::cpu {
namespace {

using testing::Machine;
using Kind = FlatAccess::Kind;

// One row of the table: the register state and instruction bytes that together decide the cycle
// count. The register widths come from p: bit 5 set makes the accumulator 8 bits wide, bit 4 set
// does the same for X and Y, so a native row with p = 0x00 is 16 bits wide throughout.
struct CycleCase {
    const char* name;
    bool emulation;
    std::uint8_t p;
    std::uint16_t dp;
    std::uint16_t x;
    std::uint16_t y;
    std::vector<std::uint8_t> bytes;
    std::uint16_t pointer;  // placed at $00:0010 for the indirect forms
    unsigned cycles;
};

class Cycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(Cycles, MatchTheTables) {
    const CycleCase& c = GetParam();
    Machine m(6);
    m.cpu.regs.emulation = c.emulation;
    m.cpu.regs.p = c.p;
    m.cpu.regs.dp = c.dp;
    m.cpu.regs.x = c.x;
    m.cpu.regs.y = c.y;
    m.cpu.regs.s = c.emulation ? 0x01F0 : 0x1FF0;
    // Has to follow the register writes above, so that the instruction starts from a state a
    // running processor can hold in the chosen mode.
    apply_invariants(m.cpu.regs);
    // Adding dp keeps the operand $10 aimed at the pointer when the direct page moves: with dp = 1
    // the word lands at $0011.
    m.poke16(0x000010 + c.dp, c.pointer);
    m.poke16(0x0001F1 + 0x10, c.pointer);  // ($10,S)
    m.poke16(0x001FF1 + 0x10, c.pointer);
    m.code(0x018000, c.bytes);
    EXPECT_EQ(m.exec(), c.cycles) << c.name;
    // At 6 master cycles per access a bus cycle costs the same as an internal one, so the total
    // depends on the count alone: 4 cycles must give 24, whatever the mix.
    EXPECT_EQ(m.bus.clock, c.cycles * 6ull) << "6 master cycles per cycle at a 6-cycle access time";
}

constexpr std::uint8_t E = 0x30;  // the widths forced in emulation mode
// Neighbouring rows differ in one condition, to pin down each extra cycle. $10F0 + $05 stays in
// its page (4 cycles), $10F0 + $20 = $1110 leaves it (5). A 16-bit index costs that cycle even
// without a crossing, and a store pays it regardless. A direct page whose low byte is not zero
// adds one. A 16-bit accumulator adds one to a load but two to a read-modify-write, which both
// reads and writes the extra byte: ASL goes from 7 to 9.
INSTANTIATE_TEST_SUITE_P(
    Table, Cycles,
    ::testing::Values(
        CycleCase{"lda_abs_x_same_page", true, E, 0, 0x05, 0, {0xBD, 0xF0, 0x10}, 0, 4},
        CycleCase{"lda_abs_x_page_cross", true, E, 0, 0x20, 0, {0xBD, 0xF0, 0x10}, 0, 5},
        CycleCase{"lda_abs_y_index16_acc16", false, 0x00, 0, 0, 1, {0xB9, 0x00, 0x10}, 0, 6},
        CycleCase{"lda_abs_x_index16_acc8", false, 0x20, 0, 1, 0, {0xBD, 0x00, 0x10}, 0, 5},
        CycleCase{"ldx_abs_y_index16", false, 0x20, 0, 0, 1, {0xBE, 0x00, 0x10}, 0, 6},
        CycleCase{"lda_dp_dl_zero", true, E, 0x0000, 0, 0, {0xA5, 0x10}, 0, 3},
        CycleCase{"lda_dp_dl_nonzero", true, E, 0x0001, 0, 0, {0xA5, 0x10}, 0, 4},
        CycleCase{"lda_dp_y_indirect_same_page", true, E, 0, 0, 0x01, {0xB1, 0x10}, 0x2000, 5},
        CycleCase{"lda_dp_y_indirect_cross", true, E, 0, 0, 0x20, {0xB1, 0x10}, 0x20F0, 6},
        CycleCase{"lda_dp_y_indirect_index16", false, 0x20, 0, 0, 0x01, {0xB1, 0x10}, 0x2000, 6},
        CycleCase{"lda_dp_indirect_long_y", true, E, 0, 0, 0, {0xB7, 0x10}, 0, 6},
        CycleCase{"lda_dp_indirect", false, 0x00, 0, 0, 0, {0xB2, 0x10}, 0, 6},
        CycleCase{"lda_stack_indirect_y", true, E, 0, 0, 0, {0xB3, 0x10}, 0, 7},
        CycleCase{"lda_stack_relative_16", false, 0x00, 0, 0, 0, {0xA3, 0x10}, 0, 5},
        CycleCase{"lda_long_x", true, E, 0, 0, 0, {0xBF, 0, 0, 0x7E}, 0, 5},
        CycleCase{"lda_immediate_16", false, 0x00, 0, 0, 0, {0xA9, 0, 0}, 0, 3},
        CycleCase{"sta_abs_x_never_page_dependent", true, E, 0, 0, 0, {0x9D, 0x00, 0x10}, 0, 5},
        CycleCase{"sta_dp_y_indirect", true, E, 0, 0, 0, {0x91, 0x10}, 0x2000, 6},
        CycleCase{"stz_dp_16_dl", false, 0x00, 0x0001, 0, 0, {0x64, 0x10}, 0, 5},
        CycleCase{"asl_abs_x_8", true, E, 0, 0, 0, {0x1E, 0x00, 0x10}, 0, 7},
        CycleCase{"asl_abs_x_16", false, 0x00, 0, 0, 0, {0x1E, 0x00, 0x10}, 0, 9},
        CycleCase{"inc_dp_x_16_dl", false, 0x00, 0x0001, 0, 0, {0xF6, 0x10}, 0, 9},
        CycleCase{"inc_accumulator", false, 0x00, 0, 0, 0, {0x1A}, 0, 2},
        CycleCase{"jmp_abs", true, E, 0, 0, 0, {0x4C, 0x00, 0x90}, 0, 3},
        CycleCase{"jmp_long", true, E, 0, 0, 0, {0x5C, 0x00, 0x90, 0x01}, 0, 4},
        CycleCase{"jmp_abs_x_indirect", true, E, 0, 0, 0, {0x7C, 0x00, 0x90}, 0, 6},
        CycleCase{"jsr_abs", true, E, 0, 0, 0, {0x20, 0x00, 0x90}, 0, 6},
        CycleCase{"jsl", true, E, 0, 0, 0, {0x22, 0x00, 0x90, 0x01}, 0, 8},
        CycleCase{"rts", true, E, 0, 0, 0, {0x60}, 0, 6}, CycleCase{"rtl", true, E, 0, 0, 0, {0x6B}, 0, 6},
        CycleCase{"pha_16", false, 0x00, 0, 0, 0, {0x48}, 0, 4}, CycleCase{"phx_8", false, 0x10, 0, 0, 0, {0xDA}, 0, 3},
        CycleCase{"pla_16", false, 0x00, 0, 0, 0, {0x68}, 0, 5},
        CycleCase{"ply_16", false, 0x20, 0, 0, 0, {0x7A}, 0, 5}, CycleCase{"phd", true, E, 0, 0, 0, {0x0B}, 0, 4},
        CycleCase{"pld", true, E, 0, 0, 0, {0x2B}, 0, 5}, CycleCase{"pea", true, E, 0, 0, 0, {0xF4, 0, 0}, 0, 5},
        CycleCase{"per", true, E, 0, 0, 0, {0x62, 0, 0}, 0, 6},
        CycleCase{"pei_dl_zero", true, E, 0, 0, 0, {0xD4, 0x10}, 0, 6},
        CycleCase{"phk", true, E, 0, 0, 0, {0x4B}, 0, 3}, CycleCase{"plp", true, E, 0, 0, 0, {0x28}, 0, 4},
        CycleCase{"xba", true, E, 0, 0, 0, {0xEB}, 0, 3}, CycleCase{"sep", true, E, 0, 0, 0, {0xE2, 0}, 0, 3},
        CycleCase{"wdm", true, E, 0, 0, 0, {0x42, 0}, 0, 2}, CycleCase{"tcd", true, E, 0, 0, 0, {0x5B}, 0, 2},
        CycleCase{"brl", true, E, 0, 0, 0, {0x82, 0, 0}, 0, 4},
        CycleCase{"jml_indirect", true, E, 0, 0, 0, {0xDC, 0x10, 0x00}, 0, 6},
        CycleCase{"mvn", false, 0x00, 0, 0, 0, {0x54, 0, 0}, 0, 7}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The flags in p decide whether the BNE is taken, and pc_after tells the two outcomes apart
// independently of the cycle count.
struct BranchCase {
    const char* name;
    bool emulation;
    std::uint8_t p;
    unsigned cycles;
    std::uint16_t pc_after;
};

class BranchTiming : public ::testing::TestWithParam<BranchCase> {};

TEST_P(BranchTiming, CountsTakenAndPageCrossing) {
    const BranchCase& c = GetParam();
    Machine m(6);
    m.cpu.regs.emulation = c.emulation;
    m.cpu.regs.p = c.p;
    m.code(0x0080FD, {0xD0, 0x02});  // BNE +2: target $8101, the next instruction is at $80FF
    EXPECT_EQ(m.exec(), c.cycles);
    EXPECT_EQ(m.cpu.regs.pc, c.pc_after);
}

// Zero is bit 1 of p: clear in 0x30, so the branch is taken, and set in 0x32, so it falls through
// to $80FF. A taken branch costs 2 + 1 cycles, and the move from page $80 to page $81 adds another
// in emulation mode only, hence 4 against 3.
INSTANTIATE_TEST_SUITE_P(Bne, BranchTiming,
                         ::testing::Values(BranchCase{"emulation_taken_cross", true, 0x30, 4, 0x8101},
                                           BranchCase{"native_taken_cross", false, 0x30, 3, 0x8101},
                                           BranchCase{"not_taken", true, 0x32, 2, 0x80FF}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A plain TEST that does not use the fixture above; the parameterized cases are registered under
// the prefix Bne/, so the shared suite name does not clash.
TEST(BranchTiming, TakenWithinThePageIsThree) {
    Machine m(6);
    // The offset counts from the next instruction: $8012 - 2 = $8010, in the same page, so
    // emulation mode adds nothing to the 2 + 1 cycles.
    m.code(0x008010, {0x80, 0xFE});  // BRA to itself
    EXPECT_EQ(m.exec(), 3u);
    EXPECT_EQ(m.cpu.regs.pc, 0x8010);
}

// ---- master cycles -------------------------------------------------------------------------

TEST(MasterCycles, LdaOfAFastRegisterFromSlowRom) {
    // The 8 is the default access time; the next line makes only the register page faster, so one
    // instruction mixes both speeds.
    Machine m(8);
    m.bus.set_access_time(0x002100, 0x0021FF, 6);
    m.code(0x008000, {0xAD, 0x00, 0x21});  // LDA $2100
    EXPECT_EQ(m.exec(), 4u);
    // Each cycle is charged 6 and each access adds what its own time exceeds 6 by. Counted per
    // access it is the same sum: three fetches at 8 and one data read at 6.
    EXPECT_EQ(m.bus.clock, 30u);  // 6 x 4 + 2 (opcode) + 2 + 2 (operand) + 0 (data)
}

// Checks when the time passes, not only how much: a device that is read has to see the clock near
// the end of the instruction. Were the 24 internal master cycles added last, the data read would
// be logged at 8 instead of 32, with an unchanged total.
TEST(MasterCycles, InternalTimeIsChargedBeforeTheFirstDataAccess) {
    Machine m(8);
    m.cpu.regs.db = 0x7E;
    m.code(0x008000, {0xAD, 0x34, 0x12});  // LDA $1234
    m.exec();
    // Operand bytes are not logged, so the three-byte instruction leaves two entries. The ASSERT
    // stops the test before the indexing below could run past the end.
    ASSERT_EQ(m.bus.log.size(), 2u);
    EXPECT_EQ(m.bus.log[0].clock, 2u);   // the opcode fetch
    EXPECT_EQ(m.bus.log[1].clock, 32u);  // 2 + operand 4 + 24 internal + its own 2
    EXPECT_EQ(m.bus.clock, 32u);
    EXPECT_EQ(m.bus.instructions_begun, 1u);
    EXPECT_FALSE(m.bus.in_instruction);
}

TEST(MasterCycles, DirectPagePointerBytesPayTheirAccessTime) {
    Machine m(8);
    // Slower than the code's memory, so the pointer bytes stand out in the total: each adds 12 - 6
    // = 6.
    m.bus.set_access_time(0x000000, 0x0000FF, 12);
    m.bus.load(0x000010, {0x00, 0x00, 0x7E});
    m.code(0x008000, {0xA7, 0x10});  // LDA [$10]
    EXPECT_EQ(m.exec(), 6u);
    // Six cycles at 6, then the excess of opcode, operand, three pointer bytes and data: 60 in
    // all, the same as 8 + 8 + 3 x 12 + 8.
    EXPECT_EQ(m.bus.clock, 36u + 2 + 2 + 3 * 6 + 2);
}

TEST(MasterCycles, StackAndVectorAccessesOfBrkPayTheirOwn) {
    Machine m(8);
    m.native();
    m.cpu.regs.s = 0x1FFF;
    m.code(0x008000, {0x00, 0x00});
    // In native mode all eight cycles are bus accesses, so the total below equals 8 x 8 = 64.
    EXPECT_EQ(m.exec(), 8u);
    // 48 internal + opcode 2 + signature 2 + four pushes and two vector reads at 2 each.
    EXPECT_EQ(m.bus.clock, 48u + 2 + 2 + 6 * 2);
}

// ---- the main processor's step -------------------------------------------------------------

TEST(Step, NmiIsTakenFromWai) {
    Machine m(8);
    m.native();
    m.cpu.regs.s = 0x1FFF;
    // The native-mode NMI vector. The code sits in bank 1 so that the pushed program bank and its
    // reset to 0 on entry can both be seen.
    m.poke16(0x00FFEA, 0x9000);
    m.code(0x018000, {0xCB});  // WAI
    m.cpu.step(m.bus);
    EXPECT_EQ(m.cpu.regs.run_state, RunState::WaitingForInterrupt);
    const std::uint64_t before = m.bus.clock;
    m.bus.nmi_pending = true;
    // This step only enters the handler; the first instruction at $9000 is left for the next step,
    // so pc still equals the vector.
    m.cpu.step(m.bus);
    EXPECT_EQ(m.cpu.regs.run_state, RunState::Running);
    EXPECT_EQ(m.cpu.regs.pc, 0x9000);
    EXPECT_EQ(m.cpu.regs.pb, 0);
    EXPECT_EQ(m.bus.memory[0x1FFF], 0x01);  // program bank
    EXPECT_EQ(m.bus.memory[0x1FFE], 0x80);  // return address: after WAI
    EXPECT_EQ(m.bus.memory[0x1FFD], 0x01);
    // Taking the NMI uses up the pending flag, so one request gives one entry, unlike the IRQ
    // level tested below.
    EXPECT_FALSE(m.bus.nmi_pending);
    EXPECT_EQ(m.cpu.nmi_count, 1u);
    // Entry takes 8 cycles in native mode; its four pushes and two vector reads each add 2, giving
    // 60.
    EXPECT_EQ(m.bus.clock - before, 48u + 6 * 2);
    EXPECT_EQ(m.bus.instructions_begun, 1u);  // only WAI; interrupt entry is not an instruction
}

TEST(Step, MaskedIrqEndsWaiWithoutTheHandler) {
    Machine m(8);
    m.cpu.regs.p |= flag::I;
    m.code(0x008000, {0xCB, 0xE8});  // WAI; INX
    m.cpu.step(m.bus);
    m.cpu.step(m.bus);  // still waiting: idles
    EXPECT_EQ(m.cpu.regs.run_state, RunState::WaitingForInterrupt);
    EXPECT_EQ(m.cpu.regs.pc, 0x8001);
    m.bus.irq = true;
    m.cpu.step(m.bus);
    EXPECT_EQ(m.cpu.regs.run_state, RunState::Running);
    EXPECT_EQ(m.cpu.regs.pc, 0x8002);
    EXPECT_EQ(m.cpu.regs.x, 1);
    EXPECT_EQ(m.cpu.irq_count, 0u);
}

// Nothing in this test lowers the line, so a second entry shows that it is sampled as a level and
// not used up.
TEST(Step, IrqIsALevelAndReentersAfterRti) {
    Machine m(8);
    m.poke16(0x00FFFE, 0x9000);
    m.bus.memory[0x9000] = 0x40;  // RTI
    m.cpu.regs.p = 0x30;          // I clear
    m.code(0x008000, {0xEA});
    m.bus.irq = true;
    m.cpu.step(m.bus);
    EXPECT_EQ(m.cpu.regs.pc, 0x9000);
    EXPECT_EQ(m.cpu.irq_count, 1u);
    EXPECT_EQ(m.bus.memory[0x01FD], 0x20);  // p with the break bit clear: an IRQ, not BRK
    m.cpu.step(m.bus);                      // RTI
    EXPECT_EQ(m.cpu.regs.pc, 0x8000);
    m.cpu.step(m.bus);  // still raised: in again before the NOP
    EXPECT_EQ(m.cpu.regs.pc, 0x9000);
    EXPECT_EQ(m.cpu.irq_count, 2u);
}

// With both requests raised the NMI goes first. The different handler addresses show which vector
// was read.
TEST(Step, NmiBeforeIrqAndEmulationVectors) {
    Machine m(8);
    m.poke16(0x00FFFA, 0xA000);
    m.poke16(0x00FFFE, 0xB000);
    m.cpu.regs.p = 0x30;
    m.code(0x008000, {0xEA});
    m.bus.irq = true;
    m.bus.nmi_pending = true;
    const std::uint64_t before = m.bus.clock;
    m.cpu.step(m.bus);
    EXPECT_EQ(m.cpu.regs.pc, 0xA000);
    EXPECT_EQ(m.bus.clock - before, 42u + 5 * 2);  // 7 x 6, three pushes and two vector reads
    // The return address is the NOP itself, which has not run. $01FC is S after emulation mode's
    // three pushes from $01FF; the program bank is not pushed.
    EXPECT_EQ(m.cpu.call_stack.back(), (CallStackEntry{0x008000, 0xA000, 0x01FC, CallKind::Interrupt}));
}

// Distances and results are in master cycles, counted from the clock after STP has run.
struct IdleCase {
    const char* name;
    std::uint64_t event_ahead;  // 0: due already
    std::uint64_t added;
};

class StoppedIdle : public ::testing::TestWithParam<IdleCase> {};

// A stopped processor skips ahead in one step instead of idling cycle by cycle, yet time still
// moves in whole 6-clock cycles.
TEST_P(StoppedIdle, AdvancesToTheNextEventInWholeCycles) {
    Machine m(8);
    m.code(0x008000, {0xDB});  // STP
    m.cpu.step(m.bus);
    ASSERT_EQ(m.cpu.regs.run_state, RunState::Stopped);
    m.bus.nmi_pending = true;
    const std::uint64_t before = m.bus.clock;
    m.bus.next_event = before + GetParam().event_ahead;
    m.cpu.step(m.bus);
    EXPECT_EQ(m.bus.clock - before, GetParam().added);
    EXPECT_TRUE(m.bus.nmi_pending) << "an NMI stays pending while stopped";
    EXPECT_EQ(m.cpu.regs.pc, 0x8001);
    // The idle step has to show the bus the address where the processor rests, behind the STP.
    EXPECT_EQ(m.bus.instruction_pc, 0x008001u);
}

// 13 rounds up to three cycles (18) and 12 is exactly two. An event already due still costs one
// cycle, so that a step cannot leave the clock standing.
INSTANTIATE_TEST_SUITE_P(Events, StoppedIdle,
                         ::testing::Values(IdleCase{"thirteen_ahead", 13, 18}, IdleCase{"due", 0, 6},
                                           IdleCase{"twelve_ahead", 12, 12}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The waiting state is set by hand, so no WAI runs and the clock starts at 0. With no event to aim
// for, the step adds a single cycle and leaves the NOP unexecuted.
TEST(Step, WaitingWithNothingScheduledAddsOneCycle) {
    Machine m(8);
    m.cpu.regs.run_state = RunState::WaitingForInterrupt;
    m.code(0x008000, {0xEA});
    m.cpu.step(m.bus);
    EXPECT_EQ(m.bus.clock, 6u);
    EXPECT_EQ(m.cpu.regs.pc, 0x8000);
}

// ---- SA-1 ----------------------------------------------------------------------------------

TEST(Sa1Variant, OperandsArePeekedAndNothingIsTimed) {
    Machine<FlatSa1Bus> m(8);
    m.cpu.regs.y = 0x20;
    // The pointer $20F0 plus Y = $20 gives $2110, a page crossing, so the count includes the extra
    // cycle.
    m.bus.load(0x000010, {0xF0, 0x20});
    m.code(0x008000, {0xB1, 0x10});  // LDA ($10),Y
    EXPECT_EQ(m.exec(), 6u);         // the same cycle count as on the S-CPU
    EXPECT_EQ(m.bus.reads, 2u);      // opcode and data
    EXPECT_EQ(m.bus.peeks, 3u);      // operand and pointer
    // The opcode fetch counts in reads but is logged under another kind, so only the data address
    // is listed here.
    EXPECT_EQ(m.addresses(Kind::read), (std::vector<std::uint32_t>{0x002110}));
    EXPECT_EQ(m.bus.clock, 0u);
    EXPECT_EQ(m.bus.instructions_begun, 0u);
}

// The handler address is an argument, so entry makes no vector read: the bus sees just the four
// native-mode pushes, and S goes from $07FF to $07FB.
TEST(Sa1Variant, InterruptEntryTakesTheHandlerFromItsRegister) {
    Machine<FlatSa1Bus> m(8);
    m.native();
    m.cpu.regs.s = 0x07FF;
    m.code(0x008123, {0xEA});
    m.cpu.interrupt_to(m.bus, 0x8800);
    EXPECT_EQ(m.cpu.regs.pc, 0x8800);
    EXPECT_EQ(m.bus.reads, 0u);
    EXPECT_EQ(m.bus.writes, 4u);
    EXPECT_EQ(m.cpu.regs.p & flag::I, flag::I);
    EXPECT_EQ(m.cpu.call_stack.back(), (CallStackEntry{0x008123, 0x8800, 0x07FB, CallKind::Interrupt}));
}

// A software interrupt, unlike the entry above, does fetch its handler through the native BRK
// vector at $FFE6. It reports the 8 cycles of the S-CPU while the bus clock stays at 0.
TEST(Sa1Variant, BrkReadsItsVectorFromMemory) {
    Machine<FlatSa1Bus> m(8);
    m.native();
    m.poke16(0x00FFE6, 0x8456);
    m.code(0x008000, {0x00, 0x00});
    EXPECT_EQ(m.exec(), 8u);
    EXPECT_EQ(m.cpu.regs.pc, 0x8456);
    EXPECT_EQ(m.bus.clock, 0u);
}

}  // namespace
}  // namespace zelvo::snes::cpu
