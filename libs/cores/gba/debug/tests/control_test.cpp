#include <gtest/gtest.h>

#include "processor.hpp"
#include "zelvo/gba/debug/core.hpp"

namespace {

using namespace zelvo;
using gba::debug::GbaDebugCore;

using gba::debug::testing::cpu_id;

std::unique_ptr<GbaDebugCore> core_running(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> rom(0x1000);
    std::size_t at = 0;
    for (const std::uint32_t w : words) {
        for (unsigned b = 0; b < 4; ++b) rom[at + b] = static_cast<std::uint8_t>(w >> (8 * b));
        at += 4;
    }
    return std::make_unique<GbaDebugCore>(std::move(rom), SharedString("control.gba"));
}

// mov r0, #0x05000000; mov r1, #0x02040000; str r2, [r0, #0x402]; ldr r3, [r1, #0x10]; b .
std::unique_ptr<GbaDebugCore> store_program() {
    return core_running({0xE3A00405, 0xE3A01781, 0xE5802402, 0xE5913010, 0xEAFFFFFE});
}

Breakpoint bp(std::string_view region, std::uint32_t address, AccessKind kind, std::string_view cpu = cpu_id) {
    return {SharedString(cpu), SharedString(region), address, address, kind};
}

TEST(GbaRunControl, ExecuteBreakpointStopsAndTheNextRunStepsOffIt) {
    auto core = store_program();
    const Breakpoint at4[] = {bp("gba.bus", 0x08000004, AccessKind::Execute)};
    EXPECT_EQ(core->run_until_break(at4), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc(cpu_id), 0x08000004u);
    const auto hits = core->take_accesses();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (AccessRecord{Accessor::processor("gba.arm7tdmi"), "gba.arm7tdmi", "gba.bus", 0x08000004, 0,
                                     0x08000004, AccessKind::Execute, BusWidth::Byte}));
    EXPECT_TRUE(core->take_accesses().empty());
    // The next run executes the instruction and stops at the following breakpoint.
    const Breakpoint both[] = {bp("gba.bus", 0x08000004, AccessKind::Execute),
                               bp("gba.bus", 0x08000008, AccessKind::Execute)};
    EXPECT_EQ(core->run_until_break(both), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc(cpu_id), 0x08000008u);
    // After set_pc the marker is gone: a run there stops at once.
    core->set_pc(cpu_id, 0x08000004);
    const std::uint64_t cycles = core->machine().cycles;
    EXPECT_EQ(core->run_until_break(at4), StopReason::BreakpointHit);
    EXPECT_EQ(core->machine().cycles, cycles);
    EXPECT_EQ(core->pc(cpu_id), 0x08000004u);
}

TEST(GbaRunControl, IgnoredExecuteBreakpointsLetTheFrameComplete) {
    auto core = store_program();
    const Breakpoint ignored[] = {bp("gba.rom", 0x08000004, AccessKind::Execute),
                                  bp("gba.bus", 0x08000004, AccessKind::Execute, "cpu.65c816"),
                                  {"gba.arm7tdmi", "gba.bus", 0x08000008, 0x08000004, AccessKind::Execute}};
    EXPECT_EQ(core->run_until_break(ignored), StopReason::Completed);
    EXPECT_EQ(core->pc(cpu_id), 0x08000010u);
}

TEST(GbaRunControl, WatchpointsMatchTheBusAndTheFoldedRegion) {
    {
        auto core = store_program();
        const Breakpoint palette[] = {bp("gba.bus", 0x05000402, AccessKind::Write),
                                      bp("gba.palette", 0x05000002, AccessKind::Write)};
        EXPECT_EQ(core->run_until_break(palette), StopReason::BreakpointHit);
        const auto hits = core->take_accesses();
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].region, "gba.bus");
        // The word store goes to the aligned address; the breakpoints cover one of its bytes.
        EXPECT_EQ(hits[0].address, 0x05000400u);
        EXPECT_EQ(hits[1].region, "gba.palette");
        EXPECT_EQ(hits[1].address, 0x05000000u);
        EXPECT_EQ(hits[1].kind, AccessKind::Write);
        EXPECT_EQ(hits[1].width, BusWidth::Word);
        EXPECT_EQ(hits[1].pc, 0x08000008u);
    }
    {
        // No specific region holds the external RAM mirror: only the bus breakpoint matches.
        auto core = store_program();
        const Breakpoint ewram[] = {bp("gba.ewram", 0x02000010, AccessKind::Read)};
        EXPECT_EQ(core->run_until_break(ewram), StopReason::Completed);
        auto again = store_program();
        const Breakpoint bus[] = {bp("gba.ewram", 0x02000010, AccessKind::Read),
                                  bp("gba.bus", 0x02040012, AccessKind::Read)};
        EXPECT_EQ(again->run_until_break(bus), StopReason::BreakpointHit);
        const auto hits = again->take_accesses();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].address, 0x02040010u);
        EXPECT_EQ(hits[0].pc, 0x0800000Cu);
    }
}

// A loop that only reads work RAM (the processor's direct path, and a loop the run skips as idle
// once it repeats): a watchpoint on a byte next to the read one lets the frame complete, one on it
// stops at the first pass, by bus address and by region alike.
TEST(GbaRunControl, WatchpointsNextToTheAccessedBytesStayQuiet) {
    // mov r1, #0x03000000; 1: ldr r3, [r1, #0x10]; b 1b
    const auto program = [] { return core_running({0xE3A01403, 0xE5913010, 0xEAFFFFFD}); };
    for (const Breakpoint& quiet :
         {bp("gba.bus", 0x03000014, AccessKind::Read), bp("gba.iwram", 0x0300000F, AccessKind::Read),
          bp("gba.bus", 0x03000010, AccessKind::Write)}) {
        auto core = program();
        EXPECT_EQ(core->run_until_break(std::span(&quiet, 1)), StopReason::Completed) << quiet.region.view();
        EXPECT_TRUE(core->take_accesses().empty());
    }
    for (const Breakpoint& loud :
         {bp("gba.bus", 0x03000013, AccessKind::Read), bp("gba.iwram", 0x03000010, AccessKind::Read)}) {
        auto core = program();
        core->run_frame();
        EXPECT_EQ(core->run_until_break(std::span(&loud, 1)), StopReason::BreakpointHit) << loud.region.view();
        const auto hits = core->take_accesses();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].address, 0x03000010u);
        EXPECT_EQ(hits[0].pc, 0x08000004u);
    }
}

// A run with data watchpoints only looks at nothing between steps; one that also has an execute
// breakpoint tests every step. Both stop after the same steps with the same records.
TEST(GbaRunControl, WatchpointsStopAlikeWithAndWithoutAnExecuteBreakpoint) {
    // mov r0, #0x03000000; 1: ldr r1, [r0]; add r1, r1, #1; str r1, [r0]; strb r1, [r0, #5]; b 1b
    const auto program = [] {
        return core_running({0xE3A00403, 0xE5901000, 0xE2811001, 0xE5801000, 0xE5C01005, 0xEAFFFFFA});
    };
    const Breakpoint never = bp("gba.bus", 0x08000800, AccessKind::Execute);
    for (const Breakpoint& watch :
         {bp("gba.bus", 0x03000002, AccessKind::Write), bp("gba.iwram", 0x03000005, AccessKind::Write),
          bp("gba.bus", 0x03000000, AccessKind::Read)}) {
        auto watching = program();
        auto stepping = program();
        const Breakpoint alone[] = {watch};
        const Breakpoint with_execute[] = {watch, never};
        for (int stop = 0; stop < 5; ++stop) {
            SCOPED_TRACE(testing::Message() << watch.region.view() << " " << watch.first << ", stop " << stop);
            ASSERT_EQ(watching->run_until_break(alone), StopReason::BreakpointHit);
            ASSERT_EQ(stepping->run_until_break(with_execute), StopReason::BreakpointHit);
            const auto hits = watching->take_accesses();
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits, stepping->take_accesses());
            EXPECT_EQ(watching->pc(cpu_id), stepping->pc(cpu_id));
            EXPECT_EQ(watching->machine().cycles, stepping->machine().cycles);
            EXPECT_EQ(watching->machine().cpu.regs, stepping->machine().cpu.regs);
        }
    }
}

TEST(GbaRunControl, EventsStopRunsBeforeTheFrameEnds) {
    auto core = store_program();
    const SharedString vblank[] = {SharedString("gba.vblank"), SharedString("nope")};
    core->watch_events(vblank);
    EXPECT_EQ(core->run_until_break({}), StopReason::WatchedEvent);
    const auto events = core->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "gba.vblank");
    // An empty list stops the recording and drops what is pending.
    // Just after the vblank its end comes first; a whole frame later the watched vblank does.
    EXPECT_EQ(core->run_to_event("gba.vblank_end"), StopReason::TargetReached);
    EXPECT_EQ(core->run_to_event("gba.vblank_end"), StopReason::WatchedEvent);
    core->watch_events({});
    EXPECT_TRUE(core->take_events().empty());
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);

    EXPECT_EQ(core->run_to_event("gba.vblank_end"), StopReason::TargetReached);
    EXPECT_EQ(core->run_to_event("gba.hblank"), StopReason::TargetReached);
    EXPECT_EQ(core->run_to_event("gba.hblank "), StopReason::Unsupported);
    EXPECT_EQ(core->step_targets(),
              (std::vector<LabeledId>{LabeledId::make("gba.hblank", "HBLANK"), LabeledId::make("gba.vblank", "VBLANK"),
                                      LabeledId::make("gba.scanline", "Scanline")}));
    ASSERT_EQ(core->hook_events().size(), 4u);
    EXPECT_EQ(core->hook_events()[3], LabeledId::make("gba.vblank_end", "VBLANK end"));
}

TEST(GbaRegisters, ViewModesAndBankedWrites) {
    auto core = store_program();
    auto view = core->registers(cpu_id);
    ASSERT_EQ(view.registers.size(), 17u);  // System mode: no SPSR
    EXPECT_EQ(view.registers[13].name, "SP");
    EXPECT_EQ(view.registers[15].name, "PC");
    EXPECT_EQ(view.registers[15].highlight, 5);
    EXPECT_EQ(view.registers[12].name, "R12");
    EXPECT_EQ(view.registers[16].name, "CPSR");
    EXPECT_EQ(view.mode, "ARM / System");
    ASSERT_EQ(view.flags.size(), 7u);
    EXPECT_EQ(view.flags[6].name, "T");
    EXPECT_TRUE(core->registers("gba.bus").registers.empty());

    const std::uint32_t system_sp = core->machine().cpu.regs[13];
    EXPECT_FALSE(core->set_register(cpu_id, "SPSR", 0x1F));  // System has none
    EXPECT_FALSE(core->set_register(cpu_id, "CPSR", 0x15));  // no such mode
    ASSERT_TRUE(core->set_register(cpu_id, "cpsr", 0x13));
    view = core->registers(cpu_id);
    EXPECT_EQ(view.mode, "ARM / Supervisor");
    ASSERT_EQ(view.registers.size(), 18u);
    EXPECT_EQ(view.registers[17].name, "SPSR");
    ASSERT_TRUE(core->set_register(cpu_id, "sp", 0x03007F00));
    EXPECT_TRUE(core->set_register(cpu_id, "SPSR", 0x10));
    EXPECT_EQ(core->registers(cpu_id).registers[17].value, 0x10u);
    ASSERT_TRUE(core->set_register(cpu_id, "CPSR", 0x10));
    EXPECT_EQ(core->machine().cpu.regs[13], system_sp);  // User and System share their registers
    EXPECT_EQ(core->registers(cpu_id).mode, "ARM / User");
    EXPECT_EQ(core->registers(cpu_id).registers.size(), 17u);
    ASSERT_TRUE(core->set_register(cpu_id, "CPSR", 0x13));
    EXPECT_EQ(core->machine().cpu.regs[13], 0x03007F00u);  // the Supervisor bank came back
}

TEST(GbaRegisters, RegisterNames) {
    auto core = store_program();
    EXPECT_TRUE(core->set_register(cpu_id, "r+7", 77));
    EXPECT_EQ(core->machine().cpu.regs[7], 77u);
    EXPECT_TRUE(core->set_register(cpu_id, "R15", 0x08000102));
    EXPECT_EQ(core->machine().cpu.regs[15], 0x08000100u);
    for (const char* bad : {"R16", "R-1", "R", "R+", "R1x", "X0", ""})
        EXPECT_FALSE(core->set_register(cpu_id, bad, 1)) << bad;
    EXPECT_FALSE(core->set_register("gba.bus", "R0", 1));
    EXPECT_TRUE(core->set_register(cpu_id, "pc", 0x08000003));
    EXPECT_EQ(core->machine().cpu.regs[15], 0x08000000u);
    for (const auto& slot : core->machine().cpu.pipeline) EXPECT_EQ(slot.valid, 0u);
    EXPECT_EQ(core->status_line("paused"), "paused @ 08000000");
}

TEST(GbaCallStack, NewestFirstWithTheOlderFramesCounted) {
    // 65 calls, each to the instruction after the next: bl +0 over a word never executed.
    std::vector<std::uint8_t> rom(0x1000);
    for (unsigned i = 0; i < 65; ++i) {
        rom[8 * i + 3] = 0xEB;  // bl 0x0: target + 8
    }
    rom[8 * 65] = 0xFE, rom[8 * 65 + 1] = 0xFF, rom[8 * 65 + 2] = 0xFF, rom[8 * 65 + 3] = 0xEA;
    auto core = std::make_unique<GbaDebugCore>(std::move(rom), SharedString("calls.gba"));
    for (int i = 0; i < 200 && core->pc(cpu_id) != 0x08000000 + 8 * 65; ++i) core->debug_step();
    ASSERT_EQ(core->pc(cpu_id), 0x08000000u + 8 * 65);
    const auto rows = core->call_stack(cpu_id);
    ASSERT_EQ(rows.size(), 66u);  // PC, 64 frames, the count of the rest
    EXPECT_EQ(rows[0].label, "PC");
    EXPECT_EQ(rows[0].address, "08000208");
    EXPECT_EQ(rows[1].label, "BL ARM");
    EXPECT_EQ(rows[1].address, "08000208");
    EXPECT_EQ(rows[1].detail, "from 08000200, return 08000204");
    EXPECT_EQ(rows[65].label, "...");
    EXPECT_EQ(rows[65].note, "1 older observed frames");
    EXPECT_EQ(rows[65].address, "");
    EXPECT_TRUE(core->call_stack("gba.bus").empty());
    core->set_pc(cpu_id, 0x08000000);
    EXPECT_EQ(core->call_stack(cpu_id).size(), 1u);
}

}  // namespace
