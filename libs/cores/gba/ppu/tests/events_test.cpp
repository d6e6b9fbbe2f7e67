/*
 * Feeds video events to the PPU and checks the line counter, status flags, interrupt requests, DMA
 * starts, affine reference points and window trace that they leave behind. Most tests drive a
 * Machine, either with single events or with whole lines and frames, and results build up in the
 * same PPU from one event to the next. Window state is recorded per visible line, becomes the
 * previous list at vblank, and moves a revision number when it differs. Order therefore matters: a
 * frame has to close before its trace can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ppu_fixture.hpp"
#include "video_scene.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {
namespace {

using testing::Machine;

TEST(GbaPpuState, PowerOnValues) {
    const GbaPpu ppu;
    // The vertical count starts at 0 and so does the compare value, so the match flag, bit 2, is
    // already set.
    EXPECT_EQ(ppu.dispstat, 0x0004);
    EXPECT_EQ(ppu.vcount, 0);
    EXPECT_EQ(ppu.frame.size(), frame_pixels);
    const auto bytes = ppu.frame_bytes();
    EXPECT_EQ(bytes.size(), frame_pixels * 4);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(ppu.vram.size(), vram_size);
    EXPECT_TRUE(std::all_of(ppu.vram.begin(), ppu.vram.end(), [](std::uint8_t b) { return b == 0; }));
    // 0x100 is 1.0 in 8.8 fixed point, so both affine layers start with the identity matrix.
    EXPECT_EQ(ppu.bg2_params, (std::array<std::int16_t, 4>{0x100, 0, 0, 0x100}));
    EXPECT_EQ(ppu.bg3_params, (std::array<std::int16_t, 4>{0x100, 0, 0, 0x100}));
    EXPECT_TRUE(ppu.window_trace.empty());
    EXPECT_TRUE(ppu.window_trace_prev.empty());
    EXPECT_EQ(ppu.trace_revision, 0u);
}

TEST(GbaPpuEvents, VcountWrapsFrom227ToZeroAndMatchesCompare) {
    Machine m;
    m.ppu.dispstat = 0x0020;  // vcounter_irq, compare 0
    for (unsigned line = 0; line < 227; ++line) m.event(VideoEventKind::Scanline);
    EXPECT_EQ(m.ppu.vcount, 227);
    EXPECT_EQ(m.ppu.dispstat & dispstat::vcounter, 0);
    EXPECT_EQ(m.if_, 0);
    m.event(VideoEventKind::Scanline);
    EXPECT_EQ(m.ppu.vcount, 0);
    EXPECT_NE(m.ppu.dispstat & dispstat::vcounter, 0);
    EXPECT_EQ(m.if_, irq::vcounter);
}

TEST(GbaPpuEvents, VcounterFlagFollowsCompareValueOnlyOnItsLine) {
    Machine m;
    m.ppu.dispstat = 0x6400;  // compare 100, IRQ off
    for (unsigned line = 0; line < 228; ++line) {
        m.event(VideoEventKind::Scanline);
        const bool flag = (m.ppu.dispstat & dispstat::vcounter) != 0;
        EXPECT_EQ(flag, m.ppu.vcount == 100) << "VCOUNT " << m.ppu.vcount;
    }
    EXPECT_EQ(m.if_, 0) << "no request without vcounter_irq";
}

TEST(GbaPpuEvents, ScanlineKeepsHighByteAndClearsHblank) {
    Machine m;
    // Only the low byte counts lines, so 0x05 becomes 0x06 while 0x12 stays. The vblank flag also
    // survives, because a separate event clears it.
    m.ppu.vcount = 0x1205;
    m.ppu.dispstat |= dispstat::hblank | dispstat::vblank;
    m.event(VideoEventKind::Scanline);
    EXPECT_EQ(m.ppu.vcount, 0x1206);
    EXPECT_EQ(m.ppu.dispstat & dispstat::hblank, 0);
    EXPECT_NE(m.ppu.dispstat & dispstat::vblank, 0);
}

TEST(GbaPpuEvents, HblankIrqOnEveryLineAndHblankDmaOnVisibleLinesOnly) {
    Machine m;
    m.ppu.dispstat = dispstat::hblank_irq;
    m.cnt_h = {0xA000, 0x9000, 0x2000, 0xB000};  // HBlank, VBlank, HBlank but disabled, Special
    unsigned irqs = 0;
    unsigned dma_starts = 0;
    for (unsigned line = 0; line < lines_per_frame; ++line) {
        m.run_line([&](Machine& mm) {
            EXPECT_NE(mm.ppu.dispstat & dispstat::hblank, 0);
            if ((mm.if_ & irq::hblank) != 0) ++irqs;
            if (mm.active[0]) ++dma_starts;
            EXPECT_FALSE(mm.active[2]);
            EXPECT_FALSE(mm.active[3]);
            // Requests and channel starts stay set until cleared, so both are reset here;
            // otherwise one HBlank would be counted again on later lines.
            mm.if_ = 0;
            mm.active[0] = false;
        });
    }
    EXPECT_EQ(irqs, 228u);
    EXPECT_EQ(dma_starts, 160u);
    EXPECT_TRUE(m.active[1]) << "the VBlank channel started once at vblank";
    EXPECT_FALSE(m.active[3]) << "start timing Special is never triggered";
}

TEST(GbaPpuEvents, VblankFlagsIrqAndDma) {
    Machine m;
    m.ppu.dispstat = dispstat::vblank_irq;
    // Bit 15 enables a channel and bits 12-13 choose its timing. Channels 0 and 3 are enabled for
    // VBlank, channel 1 is enabled with immediate timing, and channel 2 has VBlank timing but is
    // disabled.
    m.cnt_h = {0x9000, 0x8000, 0x1000, 0x9200};
    for (unsigned line = 0; line < 160; ++line) m.run_line();
    EXPECT_EQ(m.ppu.vcount, 160);
    EXPECT_NE(m.ppu.dispstat & dispstat::vblank, 0);
    EXPECT_EQ(m.if_, irq::vblank);
    EXPECT_EQ(m.active, (std::array<bool, 4>{true, false, false, true}));
    for (unsigned line = 160; line < 227; ++line) m.run_line();
    EXPECT_EQ(m.ppu.vcount, 227);
    EXPECT_EQ(m.ppu.dispstat & dispstat::vblank, 0);
}

TEST(GbaPpuEvents, ReferencePointAdvancesPerDrawnLineAndReloadsAtVblank) {
    Machine m;
    m.ppu.bg2_params = {0x100, -3, 0, 7};
    m.ppu.bg3_params = {0x100, 5, 0, -2};
    // Reference points are 28-bit signed values, so 0x0FFFFF00 must load as -256.
    m.ppu.bg_ref = {0x0FFFFF00, 0x100, 0x200, 0x300};
    m.ppu.bg_ref_current = {10, 20, 30, 40};
    for (unsigned line = 0; line < 160; ++line) {
        m.event(VideoEventKind::Hblank);
        m.event(VideoEventKind::Scanline);
    }
    // Each drawn line adds the second and fourth matrix parameters to X and Y. For BG2 X that is
    // 10 - 3 * 160 = -470, and for BG2 Y 20 + 7 * 160 = 1140.
    EXPECT_EQ(m.ppu.bg_ref_current,
              (std::array<std::int32_t, 4>{10 - 3 * 160, 20 + 7 * 160, 30 + 5 * 160, 40 - 2 * 160}));
    m.event(VideoEventKind::Vblank);
    EXPECT_EQ(m.ppu.bg_ref_current, (std::array<std::int32_t, 4>{-256, 0x100, 0x200, 0x300}));
    // Lines 160-227 draw nothing and leave the reference points alone.
    m.event(VideoEventKind::Hblank);
    EXPECT_EQ(m.ppu.bg_ref_current[0], -256);
}

TEST(GbaPpuEvents, WritingBg2xMidFrameRestartsFromTheWrittenValue) {
    Machine m;
    m.ppu.bg2_params = {0x100, 0x10, 0, 0x100};
    for (unsigned line = 0; line < 10; ++line) m.run_line();
    EXPECT_EQ(m.ppu.bg_ref_current[0], 0x10 * 10);
    // The write replaces the running value at once instead of waiting for the vblank reload, so
    // the next line continues from 0x5000 to 0x5010.
    m.ppu.write_bg_ref(0, 0x5000, 0xFFFFFFFF);
    EXPECT_EQ(m.ppu.bg_ref_current[0], 0x5000);
    m.run_line();
    EXPECT_EQ(m.ppu.bg_ref_current[0], 0x5010);
}

TEST(GbaPpuTrace, FirstFrameBumpsPerLineThenIdenticalFramesLeaveRevision) {
    Machine m;
    m.ppu.dispctl = dispctl::enable_window0;
    m.ppu.winh[0] = 0x1020;
    for (unsigned line = 0; line < 160; ++line) m.run_line();
    // 160 lines with no completed frame, then the close against an empty previous list.
    EXPECT_EQ(m.ppu.trace_revision, 161u);
    ASSERT_EQ(m.ppu.window_trace_prev.size(), 160u);
    EXPECT_TRUE(m.ppu.window_trace.empty());
    ASSERT_TRUE(m.ppu.window_trace_prev[42].has_value());
    EXPECT_TRUE(m.ppu.window_trace_prev[42]->window0_enabled);
    EXPECT_EQ(m.ppu.window_trace_prev[42]->winh[0], 0x1020);
    for (unsigned line = 160; line < 228; ++line) m.run_line();
    m.run_frame();
    EXPECT_EQ(m.ppu.trace_revision, 161u) << "an identical frame changes nothing";
    m.ppu.hofs[1] = 0xFE01;  // masked to 0x001 in the trace
    m.run_frame();
    EXPECT_EQ(m.ppu.trace_revision, 162u);
    EXPECT_EQ(m.ppu.window_trace_prev[0]->hofs[1], 0x001);
    m.ppu.hofs[1] = 0x0001;  // same masked value
    m.run_frame();
    EXPECT_EQ(m.ppu.trace_revision, 162u);
}

TEST(GbaPpuTrace, MovingAnObjectWindowObjectChangesTheRevision) {
    Machine m;
    testing::Scene scene{m.ppu};
    scene.hide_all_objects();
    scene.fill_4bpp(object_tile_base, 1);
    scene.object(0, 0x0800 | 20, 50, 0);  // OBJ-window object on lines 20-27
    m.ppu.dispctl = dispctl::enable_obj | dispctl::enable_obj_window;
    m.run_frame();
    // The first frame has no finished list to compare with and raises the revision line by line.
    // The second gives a settled value to measure from.
    m.run_frame();
    const std::uint64_t settled = m.ppu.trace_revision;
    ASSERT_TRUE(m.ppu.window_trace_prev[20].has_value());
    EXPECT_EQ(m.ppu.window_trace_prev[20]->obj_window_mask[50], 1);
    EXPECT_EQ(m.ppu.window_trace_prev[19]->obj_window_mask[50], 0);
    m.run_frame();
    EXPECT_EQ(m.ppu.trace_revision, settled);
    scene.object(0, 0x0800 | 20, 51, 0);
    m.run_frame();
    // The one-pixel move alters the mask on eight lines, yet the revision rises once for the
    // frame.
    EXPECT_EQ(m.ppu.trace_revision, settled + 1);
}

TEST(GbaPpuEvents, KindNumbersOfTheEventHeap) {
    Machine m;
    // Raw numbers go in here to pin the numbering: 1 advances the line, 2 sets vblank, 3 clears it
    // and 0 sets hblank.
    m.ppu.handle_event(m.targets(), std::uint8_t{1});
    EXPECT_EQ(m.ppu.vcount, 1);
    m.ppu.handle_event(m.targets(), std::uint8_t{2});
    EXPECT_NE(m.ppu.dispstat & dispstat::vblank, 0);
    m.ppu.handle_event(m.targets(), std::uint8_t{3});
    EXPECT_EQ(m.ppu.dispstat & dispstat::vblank, 0);
    m.ppu.handle_event(m.targets(), std::uint8_t{0});
    EXPECT_NE(m.ppu.dispstat & dispstat::hblank, 0);
}

TEST(GbaPpuTrace, VblankWithEmptyTraceChangesNothing) {
    Machine m;
    m.ppu.vcount = 160;
    m.event(VideoEventKind::Vblank);
    EXPECT_TRUE(m.ppu.window_trace_prev.empty());
    EXPECT_EQ(m.ppu.trace_revision, 0u);
}

TEST(GbaPpuTrace, PartialFrameIsPaddedWithAbsentLines) {
    Machine m;
    m.ppu.vcount = 150;
    for (unsigned line = 150; line < 160; ++line) m.run_line();
    ASSERT_EQ(m.ppu.window_trace_prev.size(), 160u);
    EXPECT_FALSE(m.ppu.window_trace_prev[0].has_value());
    EXPECT_FALSE(m.ppu.window_trace_prev[149].has_value());
    EXPECT_TRUE(m.ppu.window_trace_prev[150].has_value());
}

}  // namespace
}  // namespace zelvo::gba::ppu
