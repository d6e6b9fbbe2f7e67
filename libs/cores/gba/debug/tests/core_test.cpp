/*
 * Drives a GbaDebugCore over an all-zero cartridge image and checks the debugger-facing answers:
 * processor list, program counters, status text, breakpoint runs and the cartridge panel. Each
 * test builds its own core, so no machine state carries over from one test to the next.
 */
#include "zelvo/gba/debug/core.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo;
using gba::debug::GbaDebugCore;

// A ROM of zero words: ANDEQ r0, r0, r0 everywhere, so execution runs straight on from the
// cartridge entry at $08000000.
std::unique_ptr<GbaDebugCore> make_core() {
    return std::make_unique<GbaDebugCore>(std::vector<std::uint8_t>(0x1000, 0), SharedString("zero.gba"));
}

TEST(GbaDebugCore, OneProcessorWithTwoModes) {
    auto core = make_core();
    const auto cpus = core->processors();
    ASSERT_EQ(cpus.size(), 1u);
    EXPECT_EQ(cpus[0].id, "gba.arm7tdmi");
    EXPECT_EQ(cpus[0].name, "ARM7TDMI");
    EXPECT_EQ(cpus[0].region, "gba.bus");
    EXPECT_EQ(cpus[0].modes,
              (std::vector<LabeledId>{LabeledId::make("arm", "ARM"), LabeledId::make("thumb", "Thumb")}));
    EXPECT_TRUE(core->manifest().validate().has_value());
}

TEST(GbaDebugCore, ProgramCountersAndStatusLine) {
    auto core = make_core();
    EXPECT_EQ(core->pc("cart.sa1"), 0u);  // unknown ids answer 0
    EXPECT_EQ(core->fetch_pc("cart.sa1"), std::nullopt);
    // The base address is read after one step, so the test relies only on the distance between two
    // steps, one ARM word, and not on where the core starts.
    core->debug_step();
    const std::uint32_t at = core->pc("gba.arm7tdmi");
    core->debug_step();
    EXPECT_EQ(core->pc("gba.arm7tdmi"), at + 4);
    // r15 runs two ARM instructions ahead of the one in the execute stage.
    EXPECT_EQ(core->fetch_pc("gba.arm7tdmi"), at + 4 + 8);
    EXPECT_EQ(core->status_line("paused"), fmt::format("paused @ {:08X}", at + 4));
}

TEST(GbaDebugCore, RunStopsAtAnExecuteBreakpointThenReachesTheFrameEnd) {
    auto core = make_core();
    // The first entry names another processor: the run must pass 0x08000010 without stopping. The
    // second covers both its ends, 0x20 and 0x24.
    const std::vector<Breakpoint> breakpoints = {
        {"other", "gba.bus", 0x08000010, 0x08000010, AccessKind::Execute},
        {"gba.arm7tdmi", "gba.bus", 0x08000020, 0x08000024, AccessKind::Execute},
    };
    EXPECT_EQ(core->run_until_break(breakpoints), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("gba.arm7tdmi"), 0x08000020u);
    EXPECT_EQ(core->status_line("paused"), "paused @ 08000020");
    // This run starts on an address inside the breakpoint range. It must execute that instruction
    // before it tests again, or it would stop at 0x08000020 forever.
    EXPECT_EQ(core->run_until_break(breakpoints), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("gba.arm7tdmi"), 0x08000024u);
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);
    EXPECT_GT(core->pc("gba.arm7tdmi"), 0x08000024u);
}

TEST(GbaDebugCore, CoverArtGoesIntoTheCartridgePanel) {
    auto core = make_core();
    EXPECT_EQ(core->cartridge_panel().cover, nullptr);
    auto cover = std::make_shared<const Image>(Image{1, 1, {0, 0, 0, 255}});
    core->set_cover_art(cover);
    // Compares pointers, not pixels: the panel hands out the very image object it was given.
    EXPECT_EQ(core->cartridge_panel().cover, cover);
}

}  // namespace
