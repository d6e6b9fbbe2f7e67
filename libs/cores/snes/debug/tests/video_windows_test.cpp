// The SNES window overlays and viewports, from the registers and the frame's row log.

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

TEST_F(VideoTest, AWindowOverTheWholeFrameIsOneRun) {
    EXPECT_TRUE(video->overlays(SharedString("snes.map.0")).empty());
    // Window 1 on BG2, edges 16 and 79, main screen only, before any row was drawn.
    reg(0x2123, 0x20);
    reg(0x2126, 16);
    reg(0x2127, 79);
    reg(0x212E, 0x02);
    EXPECT_TRUE(video->overlays(SharedString("snes.map.0")).empty());
    const auto shapes = video->overlays(SharedString("snes.map.1"));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].label, "W1 M");
    EXPECT_EQ(shapes[0].index, 0u);
    EXPECT_FALSE(shapes[0].alt_rects.has_value());
    EXPECT_EQ(shapes[0].rects, (std::vector<OverlayRect>{{16, 0, 64, 224, false, true}}));

    reg(0x2127, 10);  // right edge below the left
    EXPECT_EQ(video->overlays(SharedString("snes.map.1"))[0].rects,
              (std::vector<OverlayRect>{{16, 0, 0, 224, false, true}}));
}

TEST_F(VideoTest, OverlayLabelsNameTheScreensInversionAndVariation) {
    struct Case {
        std::uint8_t w12sel, tmw, tsw;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {0x02, 0x00, 0x00, {"W1 off"}}, {0x08, 0x00, 0x00, {"W2 off"}},           {0x03, 0x01, 0x01, {"W1 M/S INV"}},
        {0x02, 0x00, 0x01, {"W1 S"}},   {0x0E, 0x01, 0x00, {"W1 M", "W2 M INV"}},
    };
    for (const auto& c : cases) {
        reg(0x2123, c.w12sel);
        reg(0x212E, c.tmw);
        reg(0x212F, c.tsw);
        const auto shapes = video->overlays(SharedString("snes.map.0"));
        ASSERT_EQ(shapes.size(), c.labels.size()) << int{c.w12sel};
        for (std::size_t i = 0; i < shapes.size(); ++i) EXPECT_EQ(shapes[i].label, c.labels[i]);
        if (shapes.size() == 2) {
            EXPECT_EQ(shapes[1].index, 1u);
        }
    }
}

TEST_F(VideoTest, OverlaysFollowTheRowLogLineByLine) {
    reg(0x2105, 0x01);
    reg(0x2123, 0x02);  // window 1 on BG1
    reg(0x212E, 0x01);
    for (unsigned row = 0; row < 224; ++row) {
        reg(0x2126, static_cast<std::uint8_t>(row));
        reg(0x2127, static_cast<std::uint8_t>(row + 10));
        draw_row(row);
    }
    ppu().vblank_start();
    auto shapes = video->overlays(SharedString("snes.map.0"));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].label, "W1 M");
    ASSERT_EQ(shapes[0].rects.size(), 224u);
    EXPECT_EQ(shapes[0].rects[100], (OverlayRect{100, 100, 11, 1, false, true}));

    // The next frame: fixed edges, and the sub screen joins halfway down. The masking flag stays
    // on, so the runs merge into one, but the state varies.
    reg(0x2126, 20);
    reg(0x2127, 40);
    for (unsigned row = 0; row < 224; ++row) {
        if (row == 112) reg(0x212F, 0x01);
        draw_row(row);
    }
    // Before vblank the last completed frame still answers.
    EXPECT_EQ(video->overlays(SharedString("snes.map.0"))[0].rects.size(), 224u);
    ppu().vblank_start();
    shapes = video->overlays(SharedString("snes.map.0"));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].label, "W1 VAR");
    EXPECT_EQ(shapes[0].rects, (std::vector<OverlayRect>{{20, 0, 21, 224, false, true}}));

    // A short log: rows it does not reach take the registers as they stand.
    ppu().frame_snapshots.resize(100);
    reg(0x2126, 50);
    reg(0x212F, 0x00);
    shapes = video->overlays(SharedString("snes.map.0"));
    EXPECT_EQ(shapes[0].rects,
              (std::vector<OverlayRect>{{20, 0, 21, 100, false, true}, {50, 100, 0, 124, false, true}}));
}

TEST_F(VideoTest, ModeSevenAndMissingLayersLimitOverlaysAndViewports) {
    reg(0x2123, 0x22);  // window 1 on BG1 and BG2
    reg(0x2105, 0x06);
    EXPECT_EQ(video->overlays(SharedString("snes.map.1")).size(), 1u);  // BG2 is missing from mode 6
    EXPECT_FALSE(video->viewport(SharedString("snes.map.1")).has_value());
    EXPECT_TRUE(video->viewport(SharedString("snes.map.0")).has_value());
    reg(0x2105, 0x07);
    draw_row(3);
    reg(0x2105, 0x01);
    EXPECT_TRUE(video->overlays(SharedString("snes.map.0")).empty());
    EXPECT_FALSE(video->viewport(SharedString("snes.map.0")).has_value());
    EXPECT_EQ(video->overlays(SharedString("snes.map.1")).size(), 1u);
}

}  // namespace
