#include <gtest/gtest.h>

#include <functional>

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::gba::debug::testing;
namespace video = zelvo::gba::debug::video;
using zelvo::gba::ppu::WindowTraceLine;

using Overlays = VideoFixture;

OverlayRect rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool hidden = false) {
    return OverlayRect{x, y, w, h, false, hidden};
}

OverlayShape group(unsigned index, std::vector<OverlayRect> visible, std::vector<OverlayRect> shapes) {
    constexpr std::string_view labels[] = {"WIN0", "WIN1", "OBJ", "OUT"};
    return OverlayShape{std::move(visible), std::move(shapes), SharedString(labels[index]), index};
}

// A traced line: mode 0 with BG0 on, WIN0 over the whole screen, BG0 shown inside it.
WindowTraceLine traced() {
    WindowTraceLine line{};
    line.window0_enabled = true;
    line.winh = {0x00F0, 0};
    line.winv = {0x00A0, 0};
    line.winin = 0x003F;
    line.winout = 0x003F;
    line.dispctl = 0x2100;
    return line;
}

void trace_frame(gba::core::GbaCore& m, const std::function<void(unsigned, WindowTraceLine&)>& edit) {
    m.ppu.window_trace_prev.assign(160, std::nullopt);
    for (unsigned y = 0; y < 160; ++y) {
        WindowTraceLine line = traced();
        edit(y, line);
        m.ppu.window_trace_prev[y] = line;
    }
}

TEST_F(Overlays, NoneWithoutWindowsOrTextLayers) {
    reg(0x04000000, 0x0100);
    EXPECT_TRUE(core->overlays(SharedString("gba.bg0")).empty());
    reg(0x04000000, 0x2100);
    EXPECT_FALSE(core->overlays(SharedString("gba.bg0")).empty());
    EXPECT_TRUE(core->overlays(SharedString("gba.tiles.0")).empty());
    reg(0x04000000, 0x2101);
    EXPECT_TRUE(core->overlays(SharedString("gba.bg2")).empty());
    EXPECT_FALSE(core->overlays(SharedString("gba.bg1")).empty());
    reg(0x04000000, 0x2102);
    EXPECT_TRUE(core->overlays(SharedString("gba.bg2")).empty());
    for (std::uint16_t mode = 3; mode < 8; ++mode) {
        reg(0x04000000, 0x2100 | mode);
        for (const auto id : video::map_ids) EXPECT_TRUE(core->overlays(SharedString(id)).empty());
    }
}

// The frame as the picture unit traced it: WIN0 over the whole screen on every line.
TEST_F(Overlays, WholeScreenWindowFromADrawnFrame) {
    reg(0x04000040, 0x00F0);
    reg(0x04000044, 0x00A0);
    reg(0x04000048, 0x003F);
    reg(0x04000000, 0x2100);
    core->run_frame();
    core->run_frame();
    ASSERT_EQ(m.ppu.window_trace_prev.size(), 160u);
    ASSERT_TRUE(m.ppu.window_trace_prev[159]);
    const std::vector<OverlayShape> expected = {group(0, {rect(0, 0, 240, 160)}, {rect(0, 0, 240, 160)})};
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")), expected);
    // The layer not enabled in the window, or not on at all: the same region, hidden.
    trace_frame(m, [](unsigned, WindowTraceLine& l) { l.winin = 0x003E; });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{group(0, {rect(0, 0, 240, 160, true)}, {rect(0, 0, 240, 160)})}));
    trace_frame(m, [](unsigned, WindowTraceLine& l) { l.dispctl = 0x2000; });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{group(0, {rect(0, 0, 240, 160, true)}, {rect(0, 0, 240, 160)})}));
}

TEST_F(Overlays, WrappedEmptyAndOverlappingWindows) {
    reg(0x04000000, 0x2100);
    trace_frame(m, [](unsigned, WindowTraceLine& l) { l.winh[0] = 0xC828; });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{
                  group(0, {rect(0, 0, 40, 160), rect(200, 0, 40, 160)}, {rect(0, 0, 40, 160), rect(200, 0, 40, 160)}),
                  group(3, {rect(40, 0, 160, 160)}, {})}));
    // Start equal to end covers nothing: every pixel falls outside (BG0 hidden there).
    trace_frame(m, [](unsigned, WindowTraceLine& l) {
        l.winh[0] = 0x5050;
        l.winout = 0x003E;
    });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")), (std::vector{group(3, {rect(0, 0, 240, 160, true)}, {})}));
    // WIN0 over 0-99 wins over WIN1 over 50-149; each window's own shape is whole.
    trace_frame(m, [](unsigned, WindowTraceLine& l) {
        l.window1_enabled = true;
        l.winh = {0x0064, 0x3296};
        l.winv = {0x00A0, 0x00A0};
        l.winin = 0x3E3F;
    });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{group(0, {rect(0, 0, 100, 160)}, {rect(0, 0, 100, 160)}),
                           group(1, {rect(100, 0, 50, 160, true)}, {rect(50, 0, 100, 160)}),
                           group(3, {rect(150, 0, 90, 160)}, {})}));
}

TEST_F(Overlays, ObjectWindowOnlyWhereEnabled) {
    reg(0x04000000, 0x2100);
    trace_frame(m, [](unsigned y, WindowTraceLine& l) {
        l.window0_enabled = false;
        for (unsigned x = 10; x < 20; ++x) l.obj_window_mask[x] = 1;
        if (y < 80) {
            l.obj_window_enabled = true;
        } else {
            l.window1_enabled = true;  // an empty WIN1 keeps the line classified
            l.winh[1] = 0x4040;
        }
        l.winout = 0x3F3E;
    });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{
                  group(2, {rect(10, 0, 10, 80)}, {rect(10, 0, 10, 80)}),
                  group(3, {rect(0, 0, 10, 80, true), rect(20, 0, 220, 80, true), rect(0, 80, 240, 80, true)}, {})}));
}

TEST_F(Overlays, ScrollWrapAndLinesThatDoNotCount) {
    reg(0x04000000, 0x2100);
    reg(0x04000010, 16);  // the viewport at x 16
    trace_frame(m, [](unsigned y, WindowTraceLine& l) { l.hofs[0] = y < 80 ? 16 : 24; });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{
                  group(0, {rect(0, 0, 240, 80), rect(8, 80, 240, 80)}, {rect(0, 0, 240, 80), rect(8, 80, 240, 80)})}));
    // Scrolled down by 200 on a 256-line map: the region reaches the bottom and goes on at the top.
    reg(0x04000010, 0);
    trace_frame(m, [](unsigned, WindowTraceLine& l) { l.vofs[0] = 200; });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0"))[0].rects,
              (std::vector{rect(0, 200, 240, 56), rect(0, 0, 240, 104)}));
    // Lines 80-89 in a bitmap mode break the region in two.
    trace_frame(m, [](unsigned y, WindowTraceLine& l) {
        if (y >= 80 && y < 90) l.dispctl = 0x2103;
    });
    EXPECT_EQ(core->overlays(SharedString("gba.bg0"))[0].rects,
              (std::vector{rect(0, 0, 240, 80), rect(0, 90, 240, 70)}));
}

// Without a trace, the OBJ-window mask of a line comes from the objects as they are now.
TEST_F(Overlays, LiveObjectWindowMask) {
    patch(0x06010020, std::vector<std::uint8_t>(32, 0x11));  // object tile 1: every pixel 1
    patch16(0x07000000, 0x0800);                             // y 0, OBJ window mode, 8 x 8
    patch16(0x07000002, 10);
    patch16(0x07000004, 1);
    reg(0x0400004A, 0x0100);  // BG0 shown in the OBJ window only
    reg(0x04000000, 0x9100);
    m.ppu.window_trace_prev.clear();
    m.ppu.window_trace.clear();
    EXPECT_EQ(
        core->overlays(SharedString("gba.bg0")),
        (std::vector{group(2, {rect(10, 0, 8, 8)}, {rect(10, 0, 8, 8)}),
                     group(3, {rect(0, 0, 10, 8, true), rect(18, 0, 222, 8, true), rect(0, 8, 240, 152, true)}, {})}));
}

// Before a first frame completes, the lines traced so far; the rest from the registers now.
TEST_F(Overlays, PartialFrameFallsBackToTheRegisters) {
    reg(0x04000000, 0x0100);  // no window enabled now
    m.ppu.window_trace_prev.clear();
    m.ppu.window_trace.assign(10, traced());
    EXPECT_EQ(core->overlays(SharedString("gba.bg0")),
              (std::vector{group(0, {rect(0, 0, 240, 10)}, {rect(0, 0, 240, 10)})}));
}

}  // namespace
