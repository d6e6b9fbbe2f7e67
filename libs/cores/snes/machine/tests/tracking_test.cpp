/*
 * Checks what the access trackers keep while small programs are stepped one instruction at a time.
 * Some tests go through the debugger's path, clear_debug_state, begin_tracking, steps,
 * end_tracking, and read the result from DebugState; others reset and collect the S-CPU bus
 * tracker directly. The last test looks only at a fresh EventLog.
 */
#include <gtest/gtest.h>

#include "test_cart.hpp"
#include "zelvo/snes/machine/debug_state.hpp"

namespace zelvo::snes {
namespace {

using mmio::access::AccessRegion;
using mmio::access::TrackingMode;
using test::make_core;

TEST(SnesTracking, LastAccessModeKeepsTheInstructionsDataAccessOnly) {
    // STA $0123; LDA $8000; BRA *
    auto core = make_core({}, {0x8D, 0x23, 0x01, 0xAD, 0x00, 0x80, 0x80, 0xFE});
    ASSERT_TRUE(core);
    DebugState state;
    clear_debug_state(*core, state);
    state.tracking = TrackingMode::LastAccess;
    begin_tracking(*core, state);
    // One step runs only the STA, so the last access must be its write and not a fetch of its code
    // bytes from ROM.
    core->step_instruction();
    end_tracking(*core, state);
    EXPECT_TRUE(state.access_set.accesses.empty());
    EXPECT_TRUE(state.access_set.reads.empty());
    EXPECT_TRUE(state.access_set.writes.empty());
    // The region is held as a plain byte because 255 stands for no access, hence the cast.
    EXPECT_EQ(state.access_set.last.region, static_cast<std::uint8_t>(AccessRegion::Wram));
    EXPECT_EQ(state.access_set.last.offset, 0x123u);
}

TEST(SnesTracking, FullModeRecordsDataAccessesWithTheirInstruction) {
    auto core = make_core({}, {0x8D, 0x23, 0x01, 0xAD, 0x00, 0x80, 0x80, 0xFE});
    ASSERT_TRUE(core);
    core->bus.tracker.reset(TrackingMode::Full);
    core->step_instruction();
    core->step_instruction();
    auto set = core->bus.tracker.collect();
    // Six code bytes were fetched as well, yet only the store and the load are recorded.
    ASSERT_EQ(set.accesses.size(), 2u);
    EXPECT_TRUE(set.accesses[0].write);
    EXPECT_EQ(set.accesses[0].address, 0x000123u);
    EXPECT_EQ(set.accesses[0].pc, 0x008000u);
    EXPECT_FALSE(set.accesses[1].write);
    EXPECT_EQ(set.accesses[1].region, AccessRegion::Rom);
    // STA absolute takes three bytes, so the LDA starts at $8003.
    EXPECT_EQ(set.accesses[1].pc, 0x008003u);
    EXPECT_LT(set.accesses[0].sequence, set.accesses[1].sequence);
}

TEST(SnesTracking, InterruptEntryRecordsNothing) {
    auto core = make_core({}, {0x58, 0x80, 0xFE});  // CLI; BRA *
    ASSERT_TRUE(core);
    core->bus.tracker.reset(TrackingMode::Full);
    // Set before the first step, so the interrupt is taken ahead of the CLI and PC ends at the
    // layout's default NMI address.
    core->io.nmi_pending = true;
    core->step_instruction();  // the NMI entry: pushes and the vector read
    ASSERT_EQ(core->cpu.regs.pc, 0x9000);
    auto set = core->bus.tracker.collect();
    EXPECT_TRUE(set.accesses.empty());
    // Even the last access stays unset: the tracker drops unforced accesses made outside an
    // instruction before it numbers them.
    EXPECT_FALSE(set.last.present());
}

TEST(SnesTracking, BothProcessorsShareOneSequence) {
    // The S-CPU stores to work RAM in a loop while the SPC700 runs its boot program.
    auto core = make_core({}, {0x8D, 0x00, 0x01, 0x80, 0xFB});
    ASSERT_TRUE(core);
    DebugState state;
    clear_debug_state(*core, state);
    // Compares the shared pointers, so both trackers must hold the same counter object, not merely
    // equal counts.
    EXPECT_EQ(core->apu_tracker.sequence_counter(), core->bus.tracker.sequence_counter());
    state.tracking = TrackingMode::Full;
    begin_tracking(*core, state);
    // The branch offset $FB is -5, from $8005 back to $8000. Each turn is two instructions, so 200
    // steps give about 100 stores and leave the SPC700 time to touch its own RAM.
    for (int i = 0; i < 200; ++i) core->step_instruction();
    end_tracking(*core, state);
    const auto& accesses = state.access_set.accesses;
    ASSERT_FALSE(accesses.empty());
    bool cpu = false;
    bool spc = false;
    // Strictly rising numbers show that the two records were merged in order and that no number
    // was given out twice.
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(accesses[i - 1].sequence, accesses[i].sequence);
        }
        (accesses[i].region == AccessRegion::AudioRam ? spc : cpu) = true;
    }
    EXPECT_TRUE(cpu);
    EXPECT_TRUE(spc);
    EXPECT_EQ(core->bus.tracker.mode(), TrackingMode::Off);

    // A reset gives each tracker its own counter; clearing the debug state joins them again.
    core->power_on();
    // With separate counters, numbers from the two processors could not be compared.
    EXPECT_NE(core->apu_tracker.sequence_counter(), core->bus.tracker.sequence_counter());
    clear_debug_state(*core, state);
    EXPECT_EQ(core->apu_tracker.sequence_counter(), core->bus.tracker.sequence_counter());
    // Clearing also drops the accesses collected by the run above.
    EXPECT_TRUE(state.access_set.accesses.empty());
}

// Needs no machine: the labels are already in place in a newly made log, with nothing watched and
// enabled at 0.
TEST(SnesTracking, EventLogLabels) {
    EventLog log;
    EXPECT_TRUE(log.watched.empty());
    EXPECT_EQ(log.scanline.view(), "scanline");
    EXPECT_EQ(log.hv.view(), "HV");
    EXPECT_TRUE(log.empty.empty());
    EXPECT_EQ(log.enabled, 0);
}

}  // namespace
}  // namespace zelvo::snes
