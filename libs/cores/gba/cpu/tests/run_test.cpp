// The run loop against single steps: the same programs on two processors, one stepped, one run
// in chunks of every length (falling back to a step where the run takes none), must agree after
// every chunk, and the run must report exactly the flushes the steps show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "cpu_fixture.hpp"

namespace zelvo::gba::cpu::test {
namespace {

using Flush = std::tuple<std::uint32_t, std::uint32_t, bool>;  // address, opcode, Thumb

// Keeps every flush, so the run skips no pass of a loop.
struct FlushLog {
    std::vector<Flush> flushes;
    bool flushed(std::uint32_t address, std::uint32_t opcode, bool thumb) {
        flushes.emplace_back(address, opcode, thumb);
        return true;
    }
};

// One step, noting a flush the way the system step recognises one: the decode slot held an
// instruction and the step left every slot empty.
void step_noting_flush(Arm7& cpu, TestBus& bus, FlushLog& log) {
    const PipelineSlot decode = cpu.pipeline[1];
    const bool thumb = cpu.thumb();
    cpu.step(bus);
    if (decode.valid != 0 && (cpu.pipeline[0].valid | cpu.pipeline[1].valid | cpu.pipeline[2].valid) == 0)
        log.flushed(decode.address, decode.opcode, thumb);
}

void expect_same_processor(const Arm7& a, const Arm7& b, const std::string& where) {
    ASSERT_EQ(std::memcmp(a.pipeline.data(), b.pipeline.data(), sizeof a.pipeline), 0) << where;
    ASSERT_EQ(a.regs, b.regs) << where;
    ASSERT_EQ(a.cpsr, b.cpsr) << where;
    ASSERT_EQ(a.spsr, b.spsr) << where;
    ASSERT_EQ(a.banked, b.banked) << where;
    ASSERT_EQ(a.user_banked, b.user_banked) << where;
}

class RunMatchesSteps : public ::testing::TestWithParam<const char*> {};

TEST_P(RunMatchesSteps, OverASelfCheckProgram) {
    auto vectors = read_file(ZELVO_GBA_CPU_TEST_ROMS "/vectors.bin");
    auto rom = read_file(std::string(ZELVO_GBA_CPU_TEST_ROMS "/") + GetParam());
    ASSERT_FALSE(vectors.empty());
    ASSERT_FALSE(rom.empty());
    TestBus stepped_bus, run_bus;
    Arm7 stepped, run;
    for (auto* bus : {&stepped_bus, &run_bus}) {
        bus->place_bytes(0, vectors);
        bus->rom.resize(std::max<std::size_t>(rom.size(), bus->rom.size()));
        bus->place_bytes(CODE, rom);
    }
    stepped.power_on();
    run.power_on();
    run_bus.run_flags = &run.run_flags;
    FlushLog stepped_log, run_log;
    std::uint32_t seed = 7;
    std::uint64_t steps = 0;
    while (stepped_bus.peek32(0x02000100) != 0x600D && steps < 100000) {
        seed = seed * 1103515245u + 12345u;
        const std::uint64_t chunk = 1 + (seed >> 16) % 40;
        // The pc the debugger showed at the start of the chunk's last step, both ways.
        std::uint32_t stepped_shown = 0, run_shown = 0;
        for (std::uint64_t i = 0; i < chunk; ++i) {
            stepped_shown = stepped.current_pc();
            step_noting_flush(stepped, stepped_bus, stepped_log);
        }
        for (std::uint64_t left = chunk; left != 0;) {
            const Arm7::RunResult ran = run.run(run_bus, left, run_log);
            if (ran.steps == 0) {
                run_shown = run.current_pc();
                step_noting_flush(run, run_bus, run_log);
                --left;
            } else {
                left -= ran.steps;
                run_shown = ran.current_pc;
            }
        }
        steps += chunk;
        expect_same_processor(stepped, run, "after " + std::to_string(steps) + " steps");
        ASSERT_EQ(run_shown, stepped_shown) << "after " << steps << " steps";
        if (HasFatalFailure()) return;
        ASSERT_EQ(stepped_bus.cycles, run_bus.cycles);
        ASSERT_EQ(stepped_bus.ewram, run_bus.ewram) << "after " << steps << " steps";
        ASSERT_EQ(stepped_bus.iwram, run_bus.iwram) << "after " << steps << " steps";
    }
    ASSERT_EQ(stepped_bus.peek32(0x02000100), 0x600Du) << "the program did not finish";
    EXPECT_EQ(run_log.flushes, stepped_log.flushes);
    EXPECT_GT(run_log.flushes.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Roms, RunMatchesSteps, ::testing::Values("arm_selfcheck.gba", "thumb_selfcheck.gba"),
                         [](const ::testing::TestParamInfo<const char*>& rom) {
                             std::string name = rom.param;
                             return name.substr(0, name.find('.'));
                         });

// Passes of a loop that reads and comes back to the same state are skipped; the machine must end
// where single steps leave it, at any number of steps, and memory changed between runs must be
// seen by the next pass.
struct LoopCase {
    const char* name;
    bool thumb;
    std::vector<std::uint32_t> code;  // words (ARM) or halfwords (Thumb), then b .
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class IdleLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(IdleLoop, EndsWhereSingleStepsEnd) {
    const LoopCase& c = GetParam();
    TestBus stepped_bus, run_bus;
    Arm7 stepped, run;
    for (auto* cpu : {&stepped, &run}) {
        cpu->power_on();
        cpu->regs[1] = 0x02000000;
        if (c.thumb) cpu->cpsr |= CPSR_T;
    }
    for (auto* bus : {&stepped_bus, &run_bus}) {
        std::uint32_t at = CODE;
        for (std::uint32_t word : c.code) {
            if (c.thumb) {
                bus->poke16(at, static_cast<std::uint16_t>(word));
                at += 2;
            } else {
                bus->poke32(at, word);
                at += 4;
            }
        }
    }
    run_bus.run_flags = &run.run_flags;
    Arm7::NoRunHooks hooks;
    std::uint64_t steps = 0;
    for (const std::uint64_t chunk : {1u, 2u, 7u, 1000u, 4093u, 50000u, 3u, 20011u}) {
        for (std::uint64_t i = 0; i < chunk; ++i) stepped.step(stepped_bus);
        for (std::uint64_t left = chunk; left != 0;) {
            const std::uint64_t ran = run.run(run_bus, left, hooks).steps;
            ASSERT_NE(ran, 0u);
            left -= ran;
        }
        steps += chunk;
        expect_same_processor(stepped, run, "after " + std::to_string(steps) + " steps");
        if (HasFatalFailure()) return;
        ASSERT_EQ(stepped_bus.cycles, run_bus.cycles);
        ASSERT_EQ(stepped_bus.ewram, run_bus.ewram);
        // The word the polling loops read changes between two runs.
        if (steps > 5000 && stepped_bus.peek32(0x02000000) == 0) {
            stepped_bus.poke32(0x02000000, 1);
            run_bus.poke32(0x02000000, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, IdleLoop,
    ::testing::Values(LoopCase{"branch_to_itself", false, {0xEAFFFFFE}},
                      // 1: ldr r0, [r1]; cmp r0, #0; beq 1b; then add r2, r2, #1 forever
                      LoopCase{"arm_poll", false, {0xE5910000, 0xE3500000, 0x0AFFFFFC, 0xE2822001, 0xEAFFFFFD}},
                      // 1: ldr r0, [r1]; cmp r0, #0; beq 1b; then adds r2, #1 forever
                      LoopCase{"thumb_poll", true, {0x6808, 0x2800, 0xD0FC, 0x3201, 0xE7FD}},
                      // The same store every pass: not skipped, still the same machine.
                      LoopCase{"storing", false, {0xE5812004, 0xE5910000, 0xE3500000, 0x0AFFFFFB, 0xEAFFFFFE}},
                      // subs r3, r3, #1; bne 1b with r3 counting down from 0 (wraps): the registers change.
                      LoopCase{"counting", false, {0xE2533001, 0x1AFFFFFD, 0xEAFFFFFE}}),
    [](const ::testing::TestParamInfo<LoopCase>& loop) { return std::string(loop.param.name); });

class Run : public CpuTest {
protected:
    Arm7::NoRunHooks hooks;
    void SetUp() override {
        CpuTest::SetUp();
        bus.run_flags = &cpu.run_flags;
    }
};

TEST_F(Run, TakesExactlyTheStepsAskedForAndAddsThemToTheClock) {
    arm({0xE2800001, 0xE2800001, 0xE2800001, 0xE2800001});  // add r0, r0, #1 (x4), then b .
    const Arm7::RunResult ran = cpu.run(bus, 5, hooks);
    EXPECT_EQ(ran.steps, 5u);
    EXPECT_EQ(bus.cycles, 5u);
    EXPECT_EQ(cpu.regs[0], 3u);  // two refill steps, then three instructions
    // The pc the debugger showed at the start of the fifth step: the instruction it executed.
    EXPECT_EQ(ran.current_pc, CODE + 8);
    EXPECT_EQ(cpu.current_pc(), CODE + 12);
    EXPECT_EQ(cpu.pipeline[0].address, CODE + 8);
    EXPECT_EQ(cpu.pipeline[2].address, CODE + 16);
}

TEST_F(Run, LeavesDmaAndTakeableInterruptsToTheStep) {
    arm({0xE2800001});
    bus.dma_cost = 8;
    EXPECT_EQ(cpu.run(bus, 10, hooks).steps, 0u);
    bus.dma_cost = 0;
    bus.ime = 1;
    bus.ie = bus.if_ = 1;
    EXPECT_EQ(cpu.run(bus, 10, hooks).steps, 0u);
    // Masked by the I bit, a requested interrupt does not stop the run.
    cpu.cpsr |= CPSR_I;
    EXPECT_EQ(cpu.run(bus, 10, hooks).steps, 10u);
    EXPECT_EQ(bus.cycles, 10u);
}

TEST_F(Run, EndsAfterAnMsrSoTheUnmaskedInterruptIsTakenNext) {
    // mov r0, #0x1F; msr cpsr_c, r0 (System, I clear); add r1, r1, #1 ...
    arm({0xE3A0001F, 0xE121F000, 0xE2811001, 0xE2811001});
    cpu.cpsr |= CPSR_I;
    bus.ime = 1;
    bus.ie = bus.if_ = 1;
    const Arm7::RunResult ran = cpu.run(bus, 100, hooks);
    EXPECT_EQ(ran.steps, 4u);  // two refills, the MOV, the MSR
    EXPECT_EQ(cpu.cpsr & CPSR_I, 0u);
    EXPECT_EQ(cpu.run(bus, 100, hooks).steps, 0u);
    cpu.step(bus);
    EXPECT_EQ(cpu.mode(), static_cast<std::uint32_t>(Mode::irq));
    EXPECT_EQ(cpu.regs[1], 0u);
}

TEST_F(Run, EndsAfterAWriteThatMayChangeTheInterruptLine) {
    // mov r0, #0x04000000; add r0, r0, #0x800; mov r1, #1; str r1, [r0] (raises IF bit 0); add ...
    arm({0xE3A00301, 0xE2800B02, 0xE3A01001, 0xE5801000, 0xE2822001, 0xE2822001});
    bus.ime = 1;
    bus.ie = 1;
    EXPECT_EQ(cpu.run(bus, 100, hooks).steps, 6u);
    EXPECT_EQ(bus.if_, 1u);
    EXPECT_EQ(cpu.run(bus, 100, hooks).steps, 0u);
}

TEST_F(Run, StopsAtAStateChangeAndGoesOnInTheOtherState) {
    // add r0, pc, #1 (the Thumb code 4 bytes on, | 1); bx r0; then Thumb: movs r1, #9; b .
    arm({0xE28F0001, 0xE12FFF10, 0xE7FE2109});
    FlushLog log;
    EXPECT_EQ(cpu.run(bus, 100, log).steps, 4u);
    EXPECT_TRUE(cpu.thumb());
    ASSERT_EQ(log.flushes.size(), 1u);
    EXPECT_EQ(log.flushes[0], Flush(CODE + 4, 0xE12FFF10, false));
    EXPECT_EQ(cpu.run(bus, 3, log).steps, 3u);
    EXPECT_EQ(cpu.regs[1], 9u);
}

TEST_F(Run, RefusesAPipelineTheStepsCouldNotHaveLeft) {
    arm({0xE2800001});
    cpu.step(bus);
    cpu.step(bus);
    cpu.pipeline[1].address += 4;  // a hand-made state
    EXPECT_EQ(cpu.run(bus, 10, hooks).steps, 0u);
    cpu.step(bus);
    cpu.pipeline[1].valid = 1;  // decode filled, fetch empty
    cpu.pipeline[2].valid = 0;
    EXPECT_EQ(cpu.run(bus, 10, hooks).steps, 0u);
}

// A CPSR restore without a flush (TST with Rd = r15 in a mode with an SPSR) switches to Thumb
// with two ARM words in the pipeline: each runs as its low halfword, and fetching goes on at the
// second word's high half.
TEST_F(Run, ArmWordsLeftInThePipelineRunAsTheirLowHalvesInThumbState) {
    arm({0xE321F0D3,     // msr cpsr_c, #0xD3 (Supervisor)
         0xE3A000BF,     // mov r0, #0xBF (System, Thumb, IRQs masked)
         0xE16FF000,     // msr spsr_fsxc, r0
         0xE110F000,     // tst r0, r0 with Rd = r15
         0xFFFF2005,     // movs r0, #5 | (never runs)
         0x2207'2106,    // movs r1, #6 | movs r2, #7
         0xE7FE'46C0});  // mov r8, r8 | b .
    for (int i = 0; i < 12; ++i) cpu.step(bus);
    EXPECT_TRUE(cpu.thumb());
    EXPECT_EQ(cpu.mode(), static_cast<std::uint32_t>(Mode::system));
    EXPECT_EQ(cpu.regs[0], 5u);
    EXPECT_EQ(cpu.regs[1], 6u);
    EXPECT_EQ(cpu.regs[2], 7u);
}

}  // namespace
}  // namespace zelvo::gba::cpu::test
