// The full-screen programs, checked pixel by pixel against values worked out by hand from their
// formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gl_fixture.hpp"

namespace zelvo::launcher::renderer {
namespace {

using test::GlTest;
using test::pixel;
using test::srgb_byte;

Globals flat_globals(std::array<float, 3> accent, bool contours) {
    Globals g;
    g.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    g.viewport = {320, 180, 1, 0};
    g.effects = {contours ? 1.0f : 0.0f, 1, 0, 1};
    g.theme_tint = {accent[0], accent[1], accent[2], 1};
    return g;
}

TEST_F(GlTest, ContoursOffGiveTheFlatAccentWash) {
    const std::array<float, 3> accent{0.2f, 0.4f, 0.8f};
    write_globals(flat_globals(accent, false));
    begin_scene({0, 0, 0, 1}, true);
    end_scene();
    auto pixels = read_compositor();
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t expected = srgb_byte(0.955 * 0.925 + accent[c] * 0.075);
        for (auto [x, y] : {std::pair{0u, 0u}, {160u, 90u}, {319u, 179u}})
            EXPECT_NEAR(pixel(pixels, 320, x, y)[c], expected, 1) << c;
    }
    EXPECT_EQ(pixel(pixels, 320, 10, 10)[3], 255);
}

TEST_F(GlTest, ContoursOnDrawDarkerLinesThatFadeTowardsTheFooter) {
    const std::array<float, 3> accent{0.5f, 0.5f, 0.5f};
    write_globals(flat_globals(accent, true));
    begin_scene({0, 0, 0, 1}, true);
    end_scene();
    auto pixels = read_compositor();
    const std::uint8_t wash = srgb_byte(0.955 * 0.925 + 0.5 * 0.075);
    int darker_top = 0;
    for (std::uint32_t y = 0; y < 150; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) darker_top += pixel(pixels, 320, x, y)[0] + 3 < wash;
    EXPECT_GT(darker_top, 100);
    // No pixel is lighter than the wash.
    for (std::size_t i = 0; i < pixels.size(); i += 4) ASSERT_LE(pixels[i], wash + 1);
}

// A background whose inputs did not change is copied from the cache into every sample: the same
// bytes as drawing it, first for the frame that fills the cache and then for the frames that copy it;
// new inputs or a new size draw the new background.
TEST_F(GlTest, TheCachedBackgroundIsTheDrawnBackground) {
    const auto frame = [&](const Globals& g) {
        write_globals(g);
        begin_scene({0, 0, 0, 1}, false);
        renderer->draw_background(g, renderer->targets.scene_pass);
        end_scene();
        return read_compositor();
    };
    Globals g = flat_globals({0.3f, 0.5f, 0.2f}, true);
    g.effects[2] = std::sin(0.7f);
    g.effects[3] = std::cos(0.7f);
    const auto drawn = frame(g);
    EXPECT_FALSE(renderer->background.filled);
    EXPECT_EQ(frame(g), drawn);
    EXPECT_TRUE(renderer->background.filled);
    EXPECT_EQ(frame(g), drawn);

    Globals moved = g;
    moved.effects[2] = std::sin(0.8f);
    moved.effects[3] = std::cos(0.8f);
    const auto drifted = frame(moved);
    EXPECT_NE(drifted, drawn);
    EXPECT_EQ(frame(moved), drifted);
    EXPECT_EQ(frame(moved), drifted);
    Globals tinted = moved;
    tinted.theme_tint = {0.6f, 0.1f, 0.1f, 1};
    EXPECT_NE(frame(tinted), drifted);

    // Without contours the drift does not show, so a drifting flat wash stays cached.
    Globals flat = flat_globals({0.3f, 0.5f, 0.2f}, false);
    const auto wash = frame(flat);
    flat.effects[2] = 0.5f;
    EXPECT_EQ(frame(flat), wash);
    EXPECT_TRUE(renderer->background.filled);

    ASSERT_TRUE(renderer->resize(400, 300));
    g.viewport = {400, 300, 1, 0};
    const auto resized = frame(g);
    EXPECT_EQ(resized.size(), 400u * 300u * 4u);
    EXPECT_EQ(frame(g), resized);
    EXPECT_EQ(frame(g), resized);
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

class IrisTest : public GlTest {
protected:
    // Draws the iris over a white compositor and returns the picture.
    std::vector<std::uint8_t> draw(float cx, float cy, float radius, float fade) {
        Iris iris{{static_cast<float>(renderer->width), static_cast<float>(renderer->height), cx, cy},
                  {radius, fade, 0, 0}};
        renderer->iris_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&iris), sizeof(iris)});
        gpu::begin_pass(renderer->targets.compositor_pass.id(), renderer->width, renderer->height, true,
                        std::array<float, 4>{1, 1, 1, 1});
        renderer->iris_pipeline.bind();
        gpu::set_bind_group(0, renderer->iris_bind_group);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return read_compositor();
    }
};

TEST_F(IrisTest, FullyOpenLeavesEveryPixelAndFadeOneDarkensAll) {
    auto open_iris = draw(0.5f, 0.5f, 1.1f, 0);
    for (std::size_t i = 0; i < open_iris.size(); i += 4) ASSERT_EQ(open_iris[i], 255) << i / 4;
    auto faded = draw(0.5f, 0.5f, 1.1f, 1);
    for (std::size_t i = 0; i < faded.size(); i += 4) ASSERT_EQ(faded[i], 0) << i / 4;
}

TEST_F(IrisTest, RadiusOneDarkensTheCornersAndZeroLeavesOnlyTheCentre) {
    auto one = draw(0.5f, 0.5f, 1.0f, 0);
    // The corner pixel's centre (0.5, 0.5) lies inside the circle through the corner (0, 0) by
    // 183.576 - 182.894 = 0.682 px, so edge = smoothstep(-1.5, 1.5, -0.682) = 0.183 of black.
    EXPECT_NEAR(pixel(one, 320, 0, 0)[0],
                srgb_byte(1 - smoothstep(-1.5, 1.5, std::hypot(159.5, 89.5) - std::hypot(160.0, 90.0))), 2);
    EXPECT_LT(pixel(one, 320, 0, 0)[0], 240);
    EXPECT_EQ(pixel(one, 320, 160, 90)[0], 255);
    auto closed = draw(0.5f, 0.5f, 0.0f, 0);
    EXPECT_EQ(pixel(closed, 320, 10, 10)[0], 0);
    EXPECT_EQ(pixel(closed, 320, 100, 90)[0], 0);
    // Pixel (160, 90) has its centre 0.707 px from the circle's centre (160, 90).
    EXPECT_NEAR(pixel(closed, 320, 160, 90)[0], srgb_byte(1 - smoothstep(-1.5, 1.5, std::sqrt(0.5))), 2);
}

TEST_F(GlTest, GamePictureAtOpacityZeroIsTransparent) {
    std::vector<std::uint8_t> frame(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < frame.size(); i += 4) frame[i] = 255;  // opaque red
    for (std::size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    renderer->upload_game_picture(4, 4, frame);
    for (float opacity : {0.0f, 1.0f}) {
        Presentation p{{opacity, 0, 0, 0}};
        renderer->game_opacity_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&p), sizeof(p)});
        gpu::begin_pass(renderer->targets.compositor_pass.id(), renderer->width, renderer->height, true,
                        std::array<float, 4>{0, 0, 1, 1});
        renderer->core_framebuffer_pipeline.bind();
        gpu::set_bind_group(0, renderer->game_picture->bind_group);
        gpu::set_bind_group(1, renderer->game_opacity_bind_group);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        auto pixels = read_compositor();
        const auto centre = pixel(pixels, 320, 160, 90);
        if (opacity == 0) {
            EXPECT_EQ(centre[0], 0);
            EXPECT_EQ(centre[2], 255);
        } else {
            EXPECT_EQ(centre[0], 255);
            EXPECT_EQ(centre[2], 0);
        }
    }
}

// The frame's present pass puts every byte of the compositor on the window, its first row at the top
// (the window reads back bottom row first), whether or not the window framebuffer is sRGB.
TEST_F(GlTest, ThePresentPassShowsTheCompositorUprightByteForByte) {
    const std::uint32_t w = renderer->width, h = renderer->height;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(y), p[1] = static_cast<std::uint8_t>(x),
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 255;
        }
    renderer->targets.compositor.write_region(0, 0, w, h, picture);
    ASSERT_EQ(read_compositor(), picture);
    renderer->record_present();
    glReadBuffer(GL_BACK);
    const auto shown = gpu::read_pixels(0, w, h);
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::size_t differing_rows = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        differing_rows += !std::equal(shown.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row),
                                      shown.begin() + static_cast<std::ptrdiff_t>((h - y) * row),
                                      picture.begin() + static_cast<std::ptrdiff_t>(y * row));
    EXPECT_EQ(differing_rows, 0u);
}

TEST_F(GlTest, PresentCopiesTheCompositorsSrgbBytesOntoTheWindow) {
    // A linear 0.2 grey stored as sRGB reads back as byte 124 from either kind of window surface.
    gpu::begin_pass(renderer->targets.compositor_pass.id(), renderer->width, renderer->height, true,
                    std::array<float, 4>{0.2f, 0.5f, 0.05f, 1});
    auto source = read_compositor();
    EXPECT_NEAR(pixel(source, 320, 5, 5)[0], srgb_byte(0.2), 1);
    gpu::begin_pass(0, renderer->width, renderer->height, renderer->configuration->srgb);
    renderer->present_pipeline->bind();
    gpu::set_bind_group(0, renderer->targets.compositor_bind_group);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glReadBuffer(GL_BACK);
    auto shown = gpu::read_pixels(0, renderer->width, renderer->height);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(shown, 320, 5, 5)[c], pixel(source, 320, 5, 5)[c], 1) << c;
}

}  // namespace
}  // namespace zelvo::launcher::renderer
