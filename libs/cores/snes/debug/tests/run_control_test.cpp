#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "image.hpp"
#include "program.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace {

using namespace zelvo;
using snes::cartridge::SnesCartridge;
using snes::debug::SnesDebugCore;

constexpr std::uint64_t ntsc_frame = 357368;

std::unique_ptr<SnesDebugCore> core_from(std::vector<std::uint8_t> image) {
    auto cart = SnesCartridge::load(std::move(image));
    if (!cart) return nullptr;
    return std::make_unique<SnesDebugCore>(std::move(*cart), "test.sfc");
}

std::unique_ptr<SnesDebugCore> core_from_file([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    return core_from(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

#ifdef ZELVO_RUN_CONTROL_ROM
std::unique_ptr<SnesDebugCore> loop_core() { return core_from_file(ZELVO_RUN_CONTROL_ROM); }
#define NEED_LOOP_ROM()      \
    auto core = loop_core(); \
    ASSERT_NE(core, nullptr) << "run-control.sfc did not load"
#else
#define NEED_LOOP_ROM() GTEST_SKIP() << "the test programs are not assembled (ZELVO_BUILD_ROMS is off)"
#endif

Breakpoint bp(std::string_view cpu, std::string_view region, std::uint32_t first, std::uint32_t last,
              AccessKind kind = AccessKind::Execute) {
    return {SharedString(cpu), SharedString(region), first, last, kind};
}

AccessRecord execute_record(std::string_view cpu, std::string_view region, std::uint32_t pc) {
    return {Accessor::processor(SharedString(cpu)),
            SharedString(cpu),
            SharedString(region),
            pc,
            0,
            pc,
            AccessKind::Execute,
            BusWidth::Byte};
}

std::uint64_t now(SnesDebugCore& core) { return core.machine().scheduler.now; }

TEST(SnesRunControl, WithoutBreakpointsARunEndsAtTheNextFrameMultiple) {
    NEED_LOOP_ROM();
    ASSERT_EQ(core->machine().scheduler.cycles_per_frame, ntsc_frame);
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);
    EXPECT_EQ(now(*core) / ntsc_frame, 1u);
    // From (about) a boundary the run goes on to the next one: a whole frame.
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);
    EXPECT_EQ(now(*core) / ntsc_frame, 2u);
    // A breakpoint that never fires ends the run at the same place.
    const std::vector<Breakpoint> never{bp("cpu.65c816", "bus", 0x7F0000, 0x7FFFFF)};
    EXPECT_EQ(core->run_until_break(never), StopReason::Completed);
    EXPECT_EQ(now(*core) / ntsc_frame, 3u);
    EXPECT_TRUE(core->take_accesses().empty());
}

TEST(SnesRunControl, ExecuteBreakpointsCompareTheFullAddressInTheHomeRegion) {
    NEED_LOOP_ROM();
    // The loop runs at 80:8000 through the mirror bank: 00:8000 is the same ROM byte, but no hit.
    const std::vector<Breakpoint> bank0{bp("cpu.65c816", "bus", 0x008000, 0x008000),
                                        bp("cpu.65c816", "spc", 0x000000, 0xFFFFFF),  // not its home region
                                        bp("apu.spc700", "bus", 0x0000, 0xFFFF)};
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(core->run_until_break(bank0), StopReason::Completed);

    const std::vector<Breakpoint> mirror{bp("cpu.65c816", "bus", 0x808000, 0x808000)};
    EXPECT_EQ(core->run_until_break(mirror), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("cpu.65c816"), 0x808000u);
    EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("cpu.65c816", "bus", 0x808000)});
    EXPECT_TRUE(core->take_accesses().empty());
    // The next run executes the instruction under the breakpoint and comes back to it one pass on.
    const std::uint64_t before = now(*core);
    EXPECT_EQ(core->run_until_break(mirror), StopReason::BreakpointHit);
    EXPECT_GT(now(*core), before);
    EXPECT_EQ(core->pc("cpu.65c816"), 0x808000u);
}

TEST(SnesRunControl, OneRecordPerProcessorMainProcessorFirst) {
    NEED_LOOP_ROM();
    const std::vector<Breakpoint> in_bank80{bp("cpu.65c816", "bus", 0x808000, 0x80FFFF)};
    ASSERT_EQ(core->run_until_break(in_bank80), StopReason::BreakpointHit);
    core->take_accesses();
    // Both main-processor breakpoints cover its next address; the sound CPU's covers all of its,
    // and fires too in the steps in which the sound CPU ran an instruction.
    const std::vector<Breakpoint> both{bp("apu.spc700", "spc", 0x0000, 0xFFFF),
                                       bp("cpu.65c816", "bus", 0x800000, 0x80FFFF),
                                       bp("cpu.65c816", "bus", 0x808000, 0x80FFFF)};
    std::vector<AccessRecord> hits;
    for (int stop = 0; stop < 20 && hits.size() < 2; ++stop) {
        ASSERT_EQ(core->run_until_break(both), StopReason::BreakpointHit);
        hits = core->take_accesses();
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0], execute_record("cpu.65c816", "bus", core->pc("cpu.65c816")));
    }
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], execute_record("cpu.65c816", "bus", core->pc("cpu.65c816")));
    EXPECT_EQ(hits[1], execute_record("apu.spc700", "spc", core->pc("apu.spc700")));

    // A one-address breakpoint on the sound CPU fires where it stands after a main step.
    core->debug_step();
    EXPECT_TRUE(core->take_accesses().empty());  // a step drops the hit records
    core->debug_step();
    const std::vector<Breakpoint> everywhere{bp("apu.spc700", "spc", 0x0000, 0xFFFF)};
    ASSERT_EQ(core->run_until_break(everywhere), StopReason::BreakpointHit);
    const std::uint32_t spc_pc = core->pc("apu.spc700");
    core->take_accesses();
    const std::vector<Breakpoint> one{bp("apu.spc700", "spc", spc_pc, spc_pc)};
    // The boot ROM waits for the main processor in a two-instruction loop, so it comes back.
    ASSERT_EQ(core->run_until_break(one), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("apu.spc700"), spc_pc);
    EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("apu.spc700", "spc", spc_pc)});
}

TEST(SnesRunControl, WatchpointsByBackingLocationAndByBusAddress) {
    NEED_LOOP_ROM();
    // Program order: STA a:$0000 (bus 00:0000), then STA f:$7E0000, both work-RAM byte 0.
    const std::vector<Breakpoint> points{bp("cpu.65c816", "bus", 0x7E0000, 0x7E0000, AccessKind::Write),
                                         bp("cpu.65c816", "wram", 0x0000, 0x0000, AccessKind::Write),
                                         bp("cpu.65c816", "wram", 0x0000, 0x00FF, AccessKind::Write)};
    ASSERT_EQ(core->run_until_break(points), StopReason::BreakpointHit);
    const Accessor cpu = Accessor::processor(SharedString("cpu.65c816"));
    // Two watchpoints of one region give one record; the bus address 00:0000 is not 7E:0000.
    const std::uint32_t first_store = 0x00800C;  // after SEI CLC XCE SEP LDA STA LDA (1+1+1+2+2+3+2)
    EXPECT_EQ(core->take_accesses(), (std::vector<AccessRecord>{{cpu, "cpu.65c816", "wram", 0x0000, 0x42, first_store,
                                                                 AccessKind::Write, BusWidth::Byte}}));
    ASSERT_EQ(core->run_until_break(points), StopReason::BreakpointHit);
    EXPECT_EQ(core->take_accesses(),
              (std::vector<AccessRecord>{
                  {cpu, "cpu.65c816", "bus", 0x7E0000, 0x42, first_store + 3, AccessKind::Write, BusWidth::Byte},
                  {cpu, "cpu.65c816", "wram", 0x0000, 0x42, first_store + 3, AccessKind::Write, BusWidth::Byte}}));
    // Watchpoints record nothing of their own: with tracking off the run leaves no marks, and
    // with tracking on its marks are the mode's.
    const auto& set = core->debug_state().access_set;
    EXPECT_TRUE(set.accesses.empty());
    EXPECT_TRUE(set.writes.empty());
    EXPECT_FALSE(set.last.present());
    core->reset();
    core->set_access_tracking(TrackingMode::Sets);
    ASSERT_EQ(core->run_until_break(points), StopReason::BreakpointHit);
    EXPECT_TRUE(set.accesses.empty());
    EXPECT_TRUE(set.writes.contains({snes::mmio::access::AccessRegion::Wram, 0}));
    EXPECT_TRUE(set.last.present());
}

TEST(SnesRunControl, SoundCpuAccessesHitOnlyItsOwnRegion) {
    NEED_LOOP_ROM();
    // The boot ROM polls its port $F4; the main processor never reads 00:00F0-00:00FF.
    const std::vector<Breakpoint> on_bus{bp("cpu.65c816", "bus", 0x0000F0, 0x0000FF, AccessKind::Read)};
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(core->run_until_break(on_bus), StopReason::Completed);
    EXPECT_TRUE(core->take_accesses().empty());

    const std::vector<Breakpoint> on_spc{bp("cpu.65c816", "spc", 0x00F4, 0x00F4, AccessKind::Read)};
    ASSERT_EQ(core->run_until_break(on_spc), StopReason::BreakpointHit);
    const auto hits = core->take_accesses();
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].initiator, Accessor::processor(SharedString("apu.spc700")));
    EXPECT_EQ(hits[0].cpu, "apu.spc700");
    EXPECT_EQ(hits[0].region, "spc");
    EXPECT_EQ(hits[0].address, 0x00F4u);
    EXPECT_EQ(hits[0].kind, AccessKind::Read);
}

TEST(SnesRunControl, NmiAndBreakpointInOneStep) {
    NEED_LOOP_ROM();
    auto& m = core->machine();
    const std::uint32_t handler = m.peek(0xFFEA, 0) | m.peek(0xFFEB, 0) << 8;
    const std::vector<SharedString> nmi{"nmi"};
    core->watch_events(nmi);
    const std::vector<Breakpoint> at_handler{bp("cpu.65c816", "bus", handler, handler)};
    StopReason reason = StopReason::Completed;
    for (int frame = 0; frame < 3 && reason == StopReason::Completed; ++frame)
        reason = core->run_until_break(at_handler);
    ASSERT_EQ(reason, StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("cpu.65c816"), handler);
    EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("cpu.65c816", "bus", handler)});
    const auto events = core->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "nmi");
    EXPECT_EQ(events[0].detail, "vblank");
    EXPECT_EQ(events[0].value, m.scheduler.current_line());
    EXPECT_EQ(events[0].pc, handler);
    EXPECT_TRUE(core->take_events().empty());

    // Without the breakpoint the next NMI stops the run as an event.
    ASSERT_EQ(core->run_until_break({}), StopReason::Completed);  // back to the frame's end
    reason = StopReason::Completed;
    for (int frame = 0; frame < 2 && reason == StopReason::Completed; ++frame) reason = core->run_until_break({});
    EXPECT_EQ(reason, StopReason::WatchedEvent);
    EXPECT_EQ(core->take_events().size(), 1u);
}

TEST(SnesRunControl, ScanlineEventsAndTheWatchBaselines) {
    NEED_LOOP_ROM();
    auto& m = core->machine();
    const std::vector<SharedString> lines{"scanline"};
    core->watch_events(lines);
    const std::uint32_t armed = core->debug_state().seen_scanline;
    EXPECT_EQ(armed, m.scheduler.current_line());
    while (m.scheduler.current_line() == armed) core->debug_step();  // steps record no events
    EXPECT_TRUE(core->debug_state().pending_events.empty());
    core->watch_events(lines);  // the same list: the baseline stays
    EXPECT_EQ(core->debug_state().seen_scanline, armed);
    const std::vector<SharedString> more{"scanline", "nmi"};
    core->watch_events(more);  // a different list re-arms
    EXPECT_EQ(core->debug_state().seen_scanline, m.scheduler.current_line());

    ASSERT_EQ(core->run_until_break({}), StopReason::WatchedEvent);
    const auto events = core->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "scanline");
    EXPECT_EQ(events[0].detail, "");
    EXPECT_EQ(events[0].value, m.scheduler.current_line());
    EXPECT_EQ(events[0].value, (now(*core) / 1364) % (ntsc_frame / 1364));
    EXPECT_EQ(events[0].pc, core->pc("cpu.65c816"));

    // Ids the core does not know record nothing but still make the run step by step.
    const std::vector<SharedString> unknown{"dma"};
    core->watch_events(unknown);
    EXPECT_EQ(core->debug_state().events.enabled, 0);
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);
    EXPECT_TRUE(core->take_events().empty());
}

// The IRQ event's detail names the timers NMITIMEN enables: H (bit 4), V (bit 5), both, or none
// for an IRQ the timers did not raise (here the cartridge's line).
struct IrqCase {
    std::uint8_t nmitimen;
    bool cartridge_line;
    std::string_view detail;
};

class SnesIrqEvent : public testing::TestWithParam<IrqCase> {};

TEST_P(SnesIrqEvent, DetailNamesTheTimer) {
    const IrqCase& c = GetParam();
    auto core = core_from(snes::debug::test::image({}));  // NOPs everywhere, every vector at $8000
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    m.write(0x4207, 0x00, 100);  // HTIME dot 100
    m.write(0x4208, 0x00, 0);
    m.write(0x4209, 0x00, 20);  // VTIME line 20
    m.write(0x420A, 0x00, 0);
    m.write(0x4200, 0x00, c.nmitimen);
    m.io.coprocessor_irq = c.cartridge_line;
    m.cpu.regs.p &= static_cast<std::uint8_t>(~0x04);
    const std::vector<SharedString> irq{"irq"};
    core->watch_events(irq);
    ASSERT_EQ(core->run_until_break({}), StopReason::WatchedEvent);
    const auto events = core->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "irq");
    EXPECT_EQ(events[0].detail, c.detail);
    EXPECT_EQ(events[0].value, m.scheduler.current_line());
    EXPECT_EQ(events[0].pc, core->pc("cpu.65c816"));
}

INSTANTIATE_TEST_SUITE_P(Timers, SnesIrqEvent,
                         testing::Values(IrqCase{0x10, false, "H"}, IrqCase{0x20, false, "V"},
                                         IrqCase{0x30, false, "HV"}, IrqCase{0x00, true, "none"}));

TEST(SnesRunControl, TargetsAndHookableEvents) {
    auto plain = core_from(snes::debug::test::image({}));
    ASSERT_NE(plain, nullptr);
    const std::vector<LabeledId> base{LabeledId::make("scanline", "Line"), LabeledId::make("nmi", "NMI"),
                                      LabeledId::make("irq", "IRQ"), LabeledId::make("spc", "SPC"),
                                      LabeledId::make("dsp", "DSP")};
    EXPECT_EQ(plain->step_targets(), base);
    auto with_gsu = base;
    with_gsu.push_back(LabeledId::make("gsu", "GSU"));
    EXPECT_EQ(core_from(snes::debug::test::image({.chipset = 0x13}))->step_targets(), with_gsu);
    auto with_sa1 = base;
    with_sa1.push_back(LabeledId::make("sa1", "SA-1"));
    EXPECT_EQ(core_from(snes::debug::test::image({.map_mode = 0x23, .chipset = 0x34}))->step_targets(), with_sa1);
    EXPECT_EQ(plain->hook_events(),
              (std::vector<LabeledId>{LabeledId::make("scanline", "Scanline"), LabeledId::make("nmi", "NMI (vblank)"),
                                      LabeledId::make("irq", "IRQ (H/V timer)")}));
}

TEST(SnesRunControl, RunToEvent) {
    NEED_LOOP_ROM();
    auto& m = core->machine();
    const std::uint64_t start = now(*core);
    for (std::string_view target : {"foo", "", "sa1", "gsu", "DSP"})
        EXPECT_EQ(core->run_to_event(target), StopReason::Unsupported) << target;
    EXPECT_EQ(now(*core), start);  // nothing ran

    const std::uint64_t samples = m.apu.dsp_sample_count;
    EXPECT_EQ(core->run_to_event("dsp"), StopReason::TargetReached);
    EXPECT_EQ(m.apu.dsp_sample_count, samples + 1);
    // One DSP sample is 672 master cycles; the run stops within one step of it.
    EXPECT_LT(now(*core) - start, 672u + 100u);

    const std::uint64_t line = m.scheduler.current_line();
    EXPECT_EQ(core->run_to_event("scanline"), StopReason::TargetReached);
    EXPECT_NE(m.scheduler.current_line(), line);
    const std::uint64_t nmis = m.cpu.nmi_count;
    EXPECT_EQ(core->run_to_event("nmi"), StopReason::TargetReached);
    EXPECT_EQ(m.cpu.nmi_count, nmis + 1);
    EXPECT_EQ(core->run_to_event("spc"), StopReason::TargetReached);

    // The loop never enables a timer IRQ.
    const std::uint64_t before = now(*core);
    EXPECT_EQ(core->run_to_event("irq"), StopReason::BudgetExhausted);
    EXPECT_GE(now(*core) - before, 2'000'000u);
    EXPECT_LT(now(*core) - before, 2'000'000u + 1000u);
}

TEST(SnesRunControl, RunToEventStepsTheSuperFxAlone) {
    auto core = core_from(snes::debug::test::image({.chipset = 0x13}));
    ASSERT_NE(core, nullptr);
    auto& fx = core->machine().superfx;
    const std::uint64_t start = now(*core);
    // GO clear: the run waits for the SuperFX to be started, which the NOP program never does.
    EXPECT_EQ(core->run_to_event("gsu"), StopReason::BudgetExhausted);

    fx.sfr |= snes::superfx::sfr_bit::go;
    fx.scmr |= 0x18;  // the ROM and RAM buses belong to the SuperFX
    fx.r[15] = 0x8000;
    fx.pipeline = 0x01;  // NOP
    const std::uint64_t clock = now(*core);
    EXPECT_EQ(core->run_to_event("gsu"), StopReason::TargetReached);
    EXPECT_EQ(fx.r[15], 0x8001);  // one instruction, the next one fetched
    EXPECT_GT(fx.carried_cycles, 0u);
    EXPECT_EQ(now(*core), clock);  // the main processor did not move
    EXPECT_GT(clock, start);
}

#ifdef ZELVO_SA1_LOOP_ROM
TEST(SnesRunControl, Sa1BreakpointStopsInsideItsCatchUp) {
    auto core = core_from_file(ZELVO_SA1_LOOP_ROM);
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    // Held in reset until the S-CPU releases it: the run waits for the SA-1's registers to move.
    EXPECT_TRUE(m.sa1.held());
    EXPECT_EQ(core->run_to_event("sa1"), StopReason::TargetReached);
    EXPECT_FALSE(m.sa1.held());
    const std::uint32_t loop = m.sa1.vectors[0];

    // Running: one SA-1 instruction, the master clock unchanged.
    const std::uint32_t pc = core->pc("cart.sa1");
    const std::uint64_t clock = now(*core);
    EXPECT_EQ(core->run_to_event("sa1"), StopReason::TargetReached);
    EXPECT_NE(core->pc("cart.sa1"), pc);
    EXPECT_EQ(now(*core), clock);

    // The SA-1 runs several NOPs per S-CPU instruction; every stop finds it on the breakpoint.
    const std::uint32_t target = loop + 5;
    const std::vector<Breakpoint> at{bp("cart.sa1", "sa1", target, target)};
    // A full catch-up never leaves the SA-1 clock behind the master clock; a stop inside it does.
    int behind = 0;
    for (int stop = 0; stop < 5; ++stop) {
        ASSERT_EQ(core->run_until_break(at), StopReason::BreakpointHit) << stop;
        EXPECT_EQ(core->pc("cart.sa1"), target) << stop;
        behind += m.sa1.clock < now(*core) ? 1 : 0;
        EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("cart.sa1", "sa1", target)});
    }
    EXPECT_GT(behind, 0);
    // On the wrong region an SA-1 breakpoint never fires.
    const std::vector<Breakpoint> elsewhere{bp("cart.sa1", "bus", 0, 0xFFFFFF)};
    EXPECT_EQ(core->run_until_break(elsewhere), StopReason::Completed);
}

TEST(SnesRunControl, AHeldSa1FetchesNothingAndABusyLoopOnABreakpointStillEndsItsFrames) {
    auto core = core_from_file(ZELVO_SA1_LOOP_ROM);
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    // Held in reset, the SA-1 stands on its first address without executing it; it then runs its
    // loop elsewhere, so a breakpoint there never fires.
    ASSERT_TRUE(m.sa1.held());
    const std::uint32_t held_at = core->pc("cart.sa1");
    const std::vector<Breakpoint> on_held{bp("cart.sa1", "sa1", held_at, held_at)};
    EXPECT_EQ(core->run_until_break(on_held), StopReason::Completed);
    EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{});
    EXPECT_FALSE(m.sa1.held());
    EXPECT_NE(core->pc("cart.sa1"), held_at);

    // The S-CPU now spins on one branch. With a breakpoint on it every step stops, and the frames
    // still end: the stop in whose step the boundary fell is followed by "frame complete".
    const std::uint32_t spin = core->pc("cpu.65c816");
    const std::vector<Breakpoint> on_spin{bp("cpu.65c816", "bus", spin, spin)};
    for (std::uint64_t frame = 2; frame <= 4; ++frame) {
        int hits = 0;
        StopReason reason;
        while ((reason = core->run_until_break(on_spin)) == StopReason::BreakpointHit && hits < 100000) ++hits;
        ASSERT_EQ(reason, StopReason::Completed) << frame;
        EXPECT_GT(hits, 1000) << frame;
        EXPECT_EQ(now(*core) / ntsc_frame, frame);
        EXPECT_EQ(core->pc("cpu.65c816"), spin);
    }
}
#endif

// The S-CPU sends the SA-1 an IRQ now and then; the SA-1 has it masked and waits for it with WAI,
// so each request ends the wait and the instruction after the WAI (which counts the wakes in I-RAM)
// runs. A breakpoint there stops before it runs, once per wake, and the run keeps the timing of a
// run without breakpoints.
TEST(SnesRunControl, AnSa1BreakpointAfterAMaskedWakeHitsBeforeTheInstructionRuns) {
    const std::vector<std::uint8_t> program{
        // S-CPU at $8000.
        0x78,              // sei
        0xA9, 0x20,        // lda #<sa1
        0x8D, 0x03, 0x22,  // sta $2203   CRV
        0xA9, 0x80,        // lda #>sa1
        0x8D, 0x04, 0x22,  // sta $2204
        0x9C, 0x00, 0x22,  // stz $2200   CCNT: the SA-1 leaves reset
        0xA2, 0x00,        // loop: ldx #0
        0xCA,              // delay: dex
        0xD0, 0xFD,        // bne delay
        0xA9, 0x80,        // lda #$80
        0x8D, 0x00, 0x22,  // sta $2200   IRQ to the SA-1
        0x80, 0xF4,        // bra loop
        0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
        // SA-1 at $8020.
        0x78,              // sei
        0xA9, 0x80,        // lda #$80
        0x8D, 0x0A, 0x22,  // sta $220A   CIE: the S-CPU's IRQ
        0xA9, 0xFF,        // lda #$FF
        0x8D, 0x2A, 0x22,  // sta $222A   CIWP: I-RAM writable
        0xCB,              // wait: wai
        0xEE, 0x00, 0x30,  // inc $3000   (the breakpoint)
        0xA9, 0x80,        // lda #$80
        0x8D, 0x0B, 0x22,  // sta $220B   CIC: the request is done
        0x80, 0xF5,        // bra wait
    };
    ASSERT_EQ(program[0x20], 0x78);
    auto core = snes::debug::test::core_with(program, snes::debug::test::sa1_cart);
    auto plain = snes::debug::test::core_with(program, snes::debug::test::sa1_cart);
    ASSERT_NE(core, nullptr);
    ASSERT_NE(plain, nullptr);
    auto& m = core->machine();
    constexpr std::uint32_t after_wai = 0x00802C;
    const std::vector<Breakpoint> at{bp("cart.sa1", "sa1", after_wai, after_wai)};

    int hits = 0, completed = 0, calls = 0;
    while (completed < 3 && calls < 2000) {
        ++calls;
        const StopReason reason = core->run_until_break(at);
        if (reason == StopReason::Completed) {
            ++completed;
            continue;
        }
        ASSERT_EQ(reason, StopReason::BreakpointHit);
        ++hits;
        // Standing on it, not yet run: the count is that of the earlier wakes.
        EXPECT_EQ(core->pc("cart.sa1"), after_wai);
        EXPECT_EQ(m.sa1.cpu.regs.run_state, snes::cpu::RunState::Running);
        ASSERT_EQ(m.sa1.iram[0], (hits - 1) & 0xFF) << hits;
        EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("cart.sa1", "sa1", after_wai)});
    }
    ASSERT_EQ(completed, 3);
    EXPECT_GT(hits, 10);
    EXPECT_LT(hits, 256);
    EXPECT_EQ(m.sa1.iram[0], hits);

    for (int frame = 0; frame < 3; ++frame) plain->run_frame();
    EXPECT_EQ(plain->machine().sa1.iram[0], hits);
    const auto stopped = core->save_state();
    const auto straight = plain->save_state();
    ASSERT_TRUE(stopped.has_value());
    ASSERT_TRUE(straight.has_value());
    EXPECT_TRUE(*stopped == *straight) << "the stops changed the machine's timing";
}

// SLEEP and STOP do not halt this SPC700: the next instruction runs after their 7 cycles. Until then
// the SPC700 stands on it for several main-processor steps, which is no execution of it: a
// breakpoint there hits once per run of it, before it runs.
TEST(SnesRunControl, AnSpcBreakpointHitsOncePerExecutionAfterSleepOrStop) {
    for (const std::uint8_t opcode : {std::uint8_t{0xEF}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(opcode == 0xEF ? "sleep" : "stop");
        auto core = snes::debug::test::core_with({0x78, 0x80, 0xFE});  // sei; bra *
        ASSERT_NE(core, nullptr);
        auto& apu = core->machine().apu;
        // $0200: sleep or stop; inc $10 (the breakpoint); bra $0200.
        const std::array<std::uint8_t, 5> spc_program{opcode, 0xAB, 0x10, 0x2F, 0xFB};
        std::ranges::copy(spc_program, apu.ram.begin() + 0x0200);
        apu.ram[0x10] = 0;
        apu.cpu.pc = 0x0200;
        const std::vector<Breakpoint> at{bp("apu.spc700", "spc", 0x0201, 0x0201)};

        int hits = 0, completed = 0, calls = 0;
        while (completed < 2 && calls < 10000) {
            ++calls;
            const StopReason reason = core->run_until_break(at);
            if (reason == StopReason::Completed) {
                ++completed;
                continue;
            }
            ASSERT_EQ(reason, StopReason::BreakpointHit);
            ++hits;
            EXPECT_EQ(core->pc("apu.spc700"), 0x0201u);
            ASSERT_EQ(apu.ram[0x10], (hits - 1) & 0xFF) << hits;
            EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("apu.spc700", "spc", 0x0201)});
        }
        ASSERT_EQ(completed, 2);
        // One pass is 7 + 4 + 4 SPC700 cycles of 1/1024000 s: about 1137 passes a frame.
        EXPECT_GT(hits, 2000);
        EXPECT_LT(hits, 2600);
    }
}

#ifdef ZELVO_DEMO_SNES
// The demo's main loop waits for the vblank NMI with WAI once per frame: a breakpoint on the
// instruction after it hits when the handler returns there, once a frame, and never while the
// processor waits.
TEST(SnesRunControl, ABreakpointAfterWaiHitsOnceAFrameAndTheFramesComplete) {
    auto core = core_from_file(ZELVO_DEMO_SNES);
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    for (int i = 0; i < 300 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i)
        core->debug_step();
    for (int i = 0; i < 120 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i) core->run_frame();
    ASSERT_EQ(m.cpu.regs.run_state, snes::cpu::RunState::WaitingForInterrupt);
    const std::uint32_t after_wai = core->pc("cpu.65c816");
    const std::vector<Breakpoint> at{bp("cpu.65c816", "bus", after_wai, after_wai)};
    const std::uint64_t first_frame = now(*core) / ntsc_frame;
    int hits = 0, completed = 0, calls = 0;
    while (completed < 10 && calls < 100) {
        ++calls;
        const StopReason reason = core->run_until_break(at);
        if (reason == StopReason::Completed) {
            ++completed;
            continue;
        }
        ASSERT_EQ(reason, StopReason::BreakpointHit);
        ++hits;
        EXPECT_EQ(m.cpu.regs.run_state, snes::cpu::RunState::Running);
        EXPECT_EQ(core->take_accesses(), std::vector<AccessRecord>{execute_record("cpu.65c816", "bus", after_wai)});
    }
    EXPECT_EQ(completed, 10);
    EXPECT_EQ(hits, 10);
    EXPECT_EQ(now(*core) / ntsc_frame, first_frame + 10);
}

// A run with nothing to test between steps takes the plain frame's idle steps (the demo waits
// for its NMI every frame), and so does one with a breakpoint that never hits, testing after each
// of them; one with an SPC700 breakpoint steps finely. Each frame all of them leave the machine and
// the picture that single machine steps leave, and the same access marks, in every tracking mode.
TEST(SnesRunControl, ARunWithoutBreakpointsMatchesTheSteppedRun) {
    const std::vector<Breakpoint> never{bp("cpu.65c816", "bus", 0x7FFFFF, 0x7FFFFF)};
    const std::vector<Breakpoint> never_spc{bp("apu.spc700", "spc", 0x10000, 0x10000)};
    for (const TrackingMode mode : {TrackingMode::Off, TrackingMode::LastAccess, TrackingMode::Sets}) {
        auto plain = core_from_file(ZELVO_DEMO_SNES);
        auto stepped = core_from_file(ZELVO_DEMO_SNES);
        auto spc_stepped = core_from_file(ZELVO_DEMO_SNES);
        auto single = core_from_file(ZELVO_DEMO_SNES);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(stepped, nullptr);
        ASSERT_NE(spc_stepped, nullptr);
        ASSERT_NE(single, nullptr);
        plain->set_access_tracking(mode);
        stepped->set_access_tracking(mode);
        spc_stepped->set_access_tracking(mode);
        for (int frame = 0; frame < 8; ++frame) {
            ASSERT_EQ(plain->run_until_break({}), StopReason::Completed);
            ASSERT_EQ(stepped->run_until_break(never), StopReason::Completed);
            ASSERT_EQ(spc_stepped->run_until_break(never_spc), StopReason::Completed);
            const std::uint64_t boundary = ntsc_frame * (now(*single) / ntsc_frame + 1);
            while (now(*single) < boundary) single->machine().step_instruction();
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", frame " << frame);
            ASSERT_EQ(now(*plain), now(*single));
            ASSERT_EQ(now(*stepped), now(*single));
            ASSERT_EQ(now(*spc_stepped), now(*single));
            const auto state = single->save_state().value();
            ASSERT_EQ(plain->save_state().value(), state);
            ASSERT_EQ(stepped->save_state().value(), state);
            ASSERT_EQ(spc_stepped->save_state().value(), state);
            const FrameView a = plain->frame();
            const FrameView b = stepped->frame();
            ASSERT_TRUE(std::ranges::equal(a.bytes(), b.bytes()));
            ASSERT_TRUE(std::ranges::equal(single->frame().bytes(), b.bytes()));
            EXPECT_EQ(plain->last_access(), stepped->last_access());
            for (const MemoryRegion& region : plain->memory_regions()) {
                if (region.id == "bus") continue;  // its bytes are the other regions' bytes
                EXPECT_EQ(plain->access_map(region.id, 0, region.size), stepped->access_map(region.id, 0, region.size))
                    << region.id.view();
            }
        }
        if (mode == TrackingMode::Sets) {
            const auto& set = plain->debug_state().access_set;
            EXPECT_FALSE(set.reads.empty());
            EXPECT_FALSE(set.writes.empty());
        }
    }
}

// While the main processor waits in WAI, a run that tests the SPC700 stops after the main-processor
// step in which the SPC700 ran its first instruction (an execute breakpoint everywhere) or made its
// first read (a read watchpoint on all of audio RAM), as single machine steps find it: its idle
// steps do not wait past the sound unit's events.
TEST(SnesRunControl, ARunTestingTheSoundUnitWhileTheProcessorWaitsStopsAtItsFirstStep) {
    struct Case {
        const char* name;
        Breakpoint breakpoint;
    };
    const Case cases[] = {
        {"execute", bp("apu.spc700", "spc", 0x0000, 0xFFFF)},
        {"read", bp("apu.spc700", "spc", 0x0000, 0xFFFF, AccessKind::Read)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = core_from_file(ZELVO_DEMO_SNES);
        auto single = core_from_file(ZELVO_DEMO_SNES);
        ASSERT_NE(run, nullptr);
        ASSERT_NE(single, nullptr);
        for (auto* core : {run.get(), single.get()}) {
            auto& m = core->machine();
            for (int i = 0; i < 120 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i)
                core->run_frame();
            for (int i = 0; i < 300 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i)
                core->machine().step_instruction();
            ASSERT_EQ(m.cpu.regs.run_state, snes::cpu::RunState::WaitingForInterrupt);
        }
        ASSERT_EQ(now(*run), now(*single));
        // Several runs in a row, each from where the last stopped.
        for (int stop = 0; stop < 6; ++stop) {
            const std::vector<Breakpoint> at{c.breakpoint};
            const StopReason reason = run->run_until_break(at);
            snes::SnesMachine& m = single->machine();
            if (c.breakpoint.kind == AccessKind::Execute) {
                const std::uint64_t due = m.scheduler.due_of(snes::scheduler::SnesEventKind::Spc700);
                while (m.scheduler.due_of(snes::scheduler::SnesEventKind::Spc700) == due) m.step_instruction();
            } else {
                m.apu_tracker.reset(TrackingMode::Full);
                m.apu_tracker.set_in_instruction(true);
                const auto read = [&] {
                    const auto all = m.apu_tracker.accesses();
                    return std::ranges::any_of(all, [](const auto& a) { return !a.write; });
                };
                while (!read()) m.step_instruction();
                m.apu_tracker.reset(TrackingMode::Off);
            }
            SCOPED_TRACE(testing::Message() << "stop " << stop);
            ASSERT_EQ(reason, StopReason::BreakpointHit);
            EXPECT_FALSE(run->take_accesses().empty());
            ASSERT_EQ(now(*run), now(*single));
            ASSERT_EQ(run->pc("apu.spc700"), single->pc("apu.spc700"));
        }
    }
}

// A step while the main processor waits in WAI ends where the wait does: in the vblank handler, which the demo
// enters once a frame. A step that only let time pass to the next event looked like a step doing nothing.
TEST(SnesRunControl, AStepWhileWaitingRunsUntilTheInterruptIsEntered) {
    auto core = core_from_file(ZELVO_DEMO_SNES);
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    for (int i = 0; i < 120 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i) core->run_frame();
    for (int i = 0; i < 300 && m.cpu.regs.run_state != snes::cpu::RunState::WaitingForInterrupt; ++i)
        core->debug_step();
    ASSERT_EQ(m.cpu.regs.run_state, snes::cpu::RunState::WaitingForInterrupt);
    const std::uint32_t waiting_at = core->pc("cpu.65c816");
    const std::uint64_t nmis = m.cpu.nmi_count;
    const std::uint64_t before = now(*core);
    core->debug_step();
    EXPECT_EQ(m.cpu.regs.run_state, snes::cpu::RunState::Running);
    EXPECT_EQ(m.cpu.nmi_count, nmis + 1);
    EXPECT_NE(core->pc("cpu.65c816"), waiting_at);
    EXPECT_LE(now(*core) - before, ntsc_frame);
    // A running processor's step is one instruction, as before.
    const std::uint64_t at = now(*core);
    core->debug_step();
    EXPECT_LT(now(*core) - at, ntsc_frame / 100);
}
#endif

}  // namespace
