// The player window's picture drawn on the GPU: the demo ROM's frame, pixel-doubled, with black
// bars when the window is wider than the picture.

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "player_window.hpp"
#include "support.hpp"
#include "video_widget.hpp"

namespace {

using zelvo::player::PlayerWindow;
using zelvo::player::VideoWidget;
namespace t = zelvo::player::testing;

TEST(PlayerVideo, DemoFrameIsDrawnPixelDoubledBetweenBlackBars) {
    if (!VideoWidget::gpu_available()) GTEST_SKIP() << "no OpenGL on this platform";
    if (const auto why = t::core_unavailable(0)) GTEST_SKIP() << *why;
#if defined(ZELVO_DEMO_SNES)
    PlayerWindow window(zelvo::player::System::Snes, QStringLiteral(ZELVO_DEMO_SNES), QStringLiteral("Demo"));
    window.show();
    ASSERT_TRUE(t::wait_exposed(&window));
    // Pausing stops the frame timer, so the explicit ticks alone advance the game and the grabbed
    // image belongs to the frame read from the core.
    window.pause_action()->setChecked(true);
    for (int i = 0; i < 5; ++i) window.tick();
    ASSERT_TRUE(window.video()->uses_gpu());
    // Scale 2 of a 256 by 224 frame.
    ASSERT_EQ(window.video()->size(), QSize(512, 448));
    window.resize(window.width() + 200, window.height());
    // The layout follows the resize through the event loop, so the test waits for the new width:
    // 512 + 200 = 712.
    ASSERT_TRUE(t::process_events_until([&] { return window.video()->width() == 712; }, "the widened video widget"));
    const QImage image = window.video()->grab_frame();
    ASSERT_EQ(image.size(), QSize(712, 448));
    const auto frame = window.core().frame();
    // The picture is centred: (712 - 512) / 2 = 100. Column 99 is the last of the left bar and
    // column 612 the first of the right one.
    constexpr int view_x = 100;
    EXPECT_EQ(image.pixel(view_x - 1, 200) & 0xFFFFFF, 0u) << "left bar";
    EXPECT_EQ(image.pixel(view_x + 512, 200) & 0xFFFFFF, 0u) << "right bar";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 10}, std::pair{128, 112}, std::pair{255, 223}}) {
        // Four bytes per pixel, row by row: point (10, 10) starts at byte (10 * 256 + 10) * 4 =
        // 10280.
        const auto* p = &frame.rgba[static_cast<std::size_t>((y * 256 + x) * 4)];
        for (int d = 0; d < 4; ++d) {
            // Bit 0 of d picks the column and bit 1 the row, so d covers the 2 by 2 block of one
            // source pixel. For (255, 223) these are columns 610 and 611 and rows 446 and 447, the
            // picture's last corner.
            const QRgb pixel = image.pixel(view_x + x * 2 + (d & 1), y * 2 + (d >> 1));
            EXPECT_EQ(qRed(pixel), p[0]) << x << "," << y;
            EXPECT_EQ(qGreen(pixel), p[1]) << x << "," << y;
            EXPECT_EQ(qBlue(pixel), p[2]) << x << "," << y;
        }
    }
#endif
}

}  // namespace
