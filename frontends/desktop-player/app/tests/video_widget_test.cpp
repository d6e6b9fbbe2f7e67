/*
 * Checks how the video widget turns a frame into pixels on screen, on the OpenGL and the raster
 * path. Each test builds a widget, brings it to an exact size with the shared fixture, hands it a
 * synthetic frame and reads the result back through grab_frame. Because the frame's colours encode
 * their own coordinates, a wrong scale, offset or flip shows up as a wrong channel value. Tests
 * that need OpenGL skip themselves where the platform has none, and the widgets need the
 * QApplication that the test support provides.
 */
#include "video_widget.hpp"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace {

using zelvo::player::FrameView;
using zelvo::player::ShaderPaths;
using zelvo::player::VideoBackend;
using zelvo::player::VideoWidget;

// A frame whose every pixel tells where it is: red = x, green = y, blue 0x80, opaque.
std::vector<std::uint8_t> pattern(int width, int height) {
    // Rows are packed without padding, 4 bytes a pixel: in a 256-wide frame, pixel (17, 9) starts
    // at byte (9 * 256 + 17) * 4 = 9284.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            // Coordinates are stored modulo 256, so positions are unambiguous only for frames up
            // to 256 pixels a side, which holds for the sizes used here.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            // A constant non-zero blue keeps even pixel (0, 0) from being black, so the picture
            // can always be told from the bars.
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    }
    return bytes;
}

FrameView view_of(const std::vector<std::uint8_t>& bytes, int width, int height) {
    // The view only borrows the bytes, so callers keep the vector in a local that outlives it
    // rather than pass a temporary.
    return FrameView{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bytes};
}

class VideoWidgetTest : public ::testing::Test {
protected:
    // Shows the widget at the given size.
    static void show(VideoWidget& widget, int width, int height) {
        widget.resize(width, height);
        widget.show();
        ASSERT_TRUE(zelvo::player::testing::wait_exposed(&widget));
        // A window system may apply a resize late, and the tests address pixels by absolute
        // position, so nothing is grabbed before the size is the requested one.
        ASSERT_TRUE(zelvo::player::testing::process_events_until([&] { return widget.size() == QSize(width, height); },
                                                                 "the widget at its size"));
    }
};

// The backend, the frame and widget sizes, and the rectangle the picture is expected to fill, in
// widget pixels.
struct LetterboxCase {
    VideoBackend backend;
    int frame_w, frame_h, target_w, target_h;
    int view_x, view_y, view_w, view_h;
};

class Letterbox : public VideoWidgetTest, public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(Letterbox, ScalesUniformlyCentresAndPaintsBlackAround) {
    const LetterboxCase c = GetParam();
    if (c.backend == VideoBackend::Automatic && !VideoWidget::gpu_available())
        GTEST_SKIP() << "no OpenGL on this platform";
    VideoWidget widget(nullptr, {}, c.backend);
    // Past the skip, Automatic has to have chosen the GPU; otherwise the Gpu cases would silently
    // test the raster path again.
    EXPECT_EQ(widget.uses_gpu(), c.backend == VideoBackend::Automatic);
    show(widget, c.target_w, c.target_h);
    const auto bytes = pattern(c.frame_w, c.frame_h);
    widget.set_frame(view_of(bytes, c.frame_w, c.frame_h));
    const QImage image = widget.grab_frame();
    ASSERT_EQ(image.size(), QSize(c.target_w, c.target_h));
    EXPECT_TRUE(widget.last_error().isEmpty()) << widget.last_error().toStdString();
    // Whole-number scales only: the view width must be a multiple of the frame width, as in 512 /
    // 256 = 2.
    const int s = c.view_w / c.frame_w;
    // Every frame pixel sampled becomes an s×s block of its colour.
    for (const auto& [fx, fy] :
         {std::pair{0, 0}, std::pair{17, 9}, std::pair{c.frame_w - 1, c.frame_h - 1}, std::pair{100, 77}}) {
        for (int dy = 0; dy < s; ++dy) {
            for (int dx = 0; dx < s; ++dx) {
                // With the view at x = 256 and s = 2, frame pixel (17, 9) covers x 290 to 291 and
                // y 18 to 19. All four must match exactly, so smoothing between neighbours would
                // fail here.
                const QRgb pixel = image.pixel(c.view_x + fx * s + dx, c.view_y + fy * s + dy);
                EXPECT_EQ(qRed(pixel), fx & 0xFF) << fx << "," << fy;
                EXPECT_EQ(qGreen(pixel), fy & 0xFF) << fx << "," << fy;
                EXPECT_EQ(qBlue(pixel), 0x80);
            }
        }
    }
    // The bars beside or above and below the picture are black.
    const QPoint bars[] = {{c.view_x - 1, c.target_h / 2},
                           {0, 0},
                           {c.target_w - 1, c.target_h - 1},
                           {c.target_w / 2, c.view_y - 1},
                           {c.view_x + c.view_w, c.view_y + c.view_h}};
    for (const QPoint& bar : bars) {
        // A picture touching an edge has no bar there: with view_y = 0 the point above it has y =
        // -1 and is passed over.
        if (bar.x() < 0 || bar.y() < 0 || bar.x() >= c.target_w || bar.y() >= c.target_h) continue;
        if (bar.x() >= c.view_x && bar.x() < c.view_x + c.view_w && bar.y() >= c.view_y &&
            bar.y() < c.view_y + c.view_h)
            continue;
        // The mask drops alpha, leaving only the colour to compare.
        EXPECT_EQ(image.pixel(bar) & 0xFFFFFF, 0u) << bar.x() << "," << bar.y();
    }
}

// The smaller of the two ratios sets the scale: 1024 / 256 = 4 and 448 / 224 = 2 give 2, so the
// picture is 512 wide and starts at (1024 - 512) / 2 = 256.
INSTANTIATE_TEST_SUITE_P(Frames, Letterbox,
                         ::testing::Values(LetterboxCase{VideoBackend::Automatic, 256, 224, 1024, 448, 256, 0, 512,
                                                         448},
                                           LetterboxCase{VideoBackend::Automatic, 240, 160, 480, 480, 0, 80, 480, 320},
                                           LetterboxCase{VideoBackend::Raster, 256, 224, 1024, 448, 256, 0, 512, 448},
                                           LetterboxCase{VideoBackend::Raster, 240, 160, 480, 480, 0, 80, 480, 320}),
                         [](const ::testing::TestParamInfo<LetterboxCase>& case_info) {
                             const LetterboxCase& c = case_info.param;
                             // gtest wants unique names of letters, digits and underscores, such
                             // as Gpu256x224In1024x448.
                             return std::string(c.backend == VideoBackend::Raster ? "Raster" : "Gpu") +
                                    std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h) + "In" +
                                    std::to_string(c.target_w) + "x" + std::to_string(c.target_h);
                         });

class Blank : public VideoWidgetTest, public ::testing::WithParamInterface<VideoBackend> {};

TEST_P(Blank, WithoutFrameTheWidgetIsBlack) {
    if (GetParam() == VideoBackend::Automatic && !VideoWidget::gpu_available())
        GTEST_SKIP() << "no OpenGL on this platform";
    VideoWidget widget(nullptr, {}, GetParam());
    show(widget, 320, 240);
    const QImage before = widget.grab_frame();
    EXPECT_EQ(before.pixel(160, 120) & 0xFFFFFF, 0u);
    const auto bytes = pattern(256, 224);
    widget.set_frame(view_of(bytes, 256, 224));
    // An empty view takes the earlier frame away; the pattern set just before makes sure there is
    // something to clear.
    widget.set_frame(FrameView{});
    // Qt counts a 0×0 QSize as valid, so the widget has to report a negative dimension, as a
    // default QSize does.
    EXPECT_FALSE(widget.frame_size().isValid());
    EXPECT_EQ(widget.grab_frame().pixel(160, 120) & 0xFFFFFF, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Blank, ::testing::Values(VideoBackend::Automatic, VideoBackend::Raster),
                         [](const ::testing::TestParamInfo<VideoBackend>& case_info) {
                             return std::string(case_info.param == VideoBackend::Raster ? "Raster" : "Gpu");
                         });

TEST_F(VideoWidgetTest, NewFrameSizeRebuildsTheTexture) {
    if (!VideoWidget::gpu_available()) GTEST_SKIP() << "no OpenGL on this platform";
    VideoWidget widget;
    show(widget, 480, 320);
    const auto snes = pattern(256, 224);
    widget.set_frame(view_of(snes, 256, 224));
    // The image is discarded; grabbing makes the widget draw this frame before the next one
    // replaces it, so the count covers both.
    widget.grab_frame();
    widget.set_frame(view_of(snes, 256, 224));
    widget.grab_frame();
    EXPECT_EQ(widget.texture_builds(), 1) << "same size: the texture is kept";
    const auto gba = pattern(240, 160);
    widget.set_frame(view_of(gba, 240, 160));
    const QImage image = widget.grab_frame();
    EXPECT_EQ(widget.texture_builds(), 2);
    // 240×160 at scale 2 fills 480×320 exactly.
    EXPECT_EQ(qRed(image.pixel(2 * 239, 2 * 159)), 239);
    EXPECT_EQ(qGreen(image.pixel(2 * 239, 2 * 159)), 159);
}

TEST_F(VideoWidgetTest, MissingShaderLeavesBlackAndSaysWhy) {
    if (!VideoWidget::gpu_available()) GTEST_SKIP() << "no OpenGL on this platform";
    // Only the vertex shader's path is wrong, which is enough to keep the picture from being
    // drawn.
    VideoWidget widget(nullptr,
                       ShaderPaths{QStringLiteral(":/shaders/missing.vert"), QStringLiteral(":/shaders/video.frag")});
    show(widget, 512, 448);
    const auto bytes = pattern(256, 224);
    widget.set_frame(view_of(bytes, 256, 224));
    const QImage image = widget.grab_frame();
    EXPECT_TRUE(widget.last_error().startsWith(QStringLiteral("Failed to open shader file: ")))
        << widget.last_error().toStdString();
    // The centre would otherwise show frame pixel (128, 112), which is not black.
    EXPECT_EQ(image.pixel(256, 224) & 0xFFFFFF, 0u);
}

}  // namespace
