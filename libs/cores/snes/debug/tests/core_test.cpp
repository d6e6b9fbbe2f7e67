#include "zelvo/snes/debug/core.hpp"

#include <gtest/gtest.h>

#include "image.hpp"

namespace {

using namespace zelvo;
using snes::debug::SnesDebugCore;

using snes::debug::test::make_core;

TEST(SnesDebugCore, ProcessorsFollowTheCartridge) {
    auto plain = make_core();
    ASSERT_NE(plain, nullptr);
    const auto cpus = plain->processors();
    ASSERT_EQ(cpus.size(), 2u);
    EXPECT_EQ(cpus[0], CpuInfo::make("cpu.65c816", "65C816", "bus"));
    EXPECT_EQ(cpus[1], CpuInfo::make("apu.spc700", "SPC700", "spc"));

    auto sa1 = make_core({.map_mode = 0x23, .chipset = 0x34});
    ASSERT_NE(sa1, nullptr);
    ASSERT_EQ(sa1->processors().size(), 3u);
    EXPECT_EQ(sa1->processors()[2], CpuInfo::make("cart.sa1", "65C816", "sa1"));

    auto gsu = make_core({.chipset = 0x13});
    ASSERT_NE(gsu, nullptr);
    ASSERT_EQ(gsu->processors().size(), 3u);
    EXPECT_EQ(gsu->processors()[2], CpuInfo::make("cart.gsu", "GSU", "gsu"));
}

TEST(SnesDebugCore, ProgramCounterStatusAndStep) {
    auto core = make_core();
    EXPECT_EQ(core->pc("cpu.65c816"), 0x008000u);
    EXPECT_EQ(core->pc("unknown"), 0x008000u);  // unknown ids answer for the main processor
    EXPECT_EQ(core->status_line("paused"), "paused @ 00:8000");
    core->debug_step();  // one NOP
    EXPECT_EQ(core->pc("cpu.65c816"), 0x008001u);
    EXPECT_EQ(core->status_line("running"), "running @ 00:8001");
    EXPECT_EQ(core->pc("apu.spc700"), 0xFFC0u);  // the sound CPU starts in its boot ROM
}

TEST(SnesDebugCore, RunStopsAtAnExecuteBreakpointAndResumesToTheSameFrameEnd) {
    auto core = make_core();
    const std::vector<Breakpoint> breakpoints = {
        {"apu.spc700", "bus", 0x8008, 0x8008, AccessKind::Execute},  // another processor's
        {"cpu.65c816", "bus", 0x8010, 0x8010, AccessKind::Read},     // not an execute breakpoint
        {"cpu.65c816", "bus", 0x8010, 0x8011, AccessKind::Execute},
    };
    EXPECT_EQ(core->run_until_break(breakpoints), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("cpu.65c816"), 0x8010u);
    // Resuming executes the instruction under the breakpoint first, then stops at the next one.
    EXPECT_EQ(core->run_until_break(breakpoints), StopReason::BreakpointHit);
    EXPECT_EQ(core->pc("cpu.65c816"), 0x8011u);

    // Without the breakpoints the run ends at the frame boundary the first run was heading for.
    auto reference = make_core();
    reference->run_frame();
    EXPECT_EQ(core->run_until_break({}), StopReason::Completed);
    EXPECT_EQ(core->machine().scheduler.now / core->machine().scheduler.cycles_per_frame,
              reference->machine().scheduler.now / reference->machine().scheduler.cycles_per_frame);
    EXPECT_EQ(core->pc("cpu.65c816"), reference->pc("cpu.65c816"));
}

TEST(SnesDebugCore, CartridgePanelAndRegisterNames) {
    auto core = make_core();
    EXPECT_EQ(core->cartridge_panel().title, "PANEL TEST           ");
    auto cover = std::make_shared<const Image>(Image{1, 1, {1, 2, 3, 4}});
    core->set_cover_art(cover);
    EXPECT_EQ(core->cartridge_panel().cover, cover);
    core->reset();  // the panel and its cover survive a reset
    EXPECT_EQ(core->cartridge_panel().cover, cover);
    EXPECT_EQ(core->register_name_at(0x2100), "INIDISP");
    EXPECT_EQ(core->register_name_at(0x7E210D), "M7HOFS");
    EXPECT_EQ(core->register_name_at(0x213E), "");
    EXPECT_TRUE(core->manifest().validate().has_value());
}

}  // namespace
