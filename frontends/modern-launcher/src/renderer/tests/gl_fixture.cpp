// The GL test fixture and golden-image comparison.

#include "gl_fixture.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/testing/test_display.hpp"
#include "zelvo/common/png.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace zelvo::launcher::renderer::test {

// Builds a window and renderer on a test display for a renderer test, replays the scene and
// resolve steps of a frame, and compares the pixels read back with stored PNG images. SetUp makes
// the event loop and open builds the window and renderer on it, so the loop has to exist before
// open runs. A test writes its globals, draws between begin_scene and end_scene, then reads the
// compositor as packed RGBA rows, the layout that pixel and expect_matches_golden index.
void GlTest::SetUp() {
    if (!test_support::ensure_test_display()) GTEST_SKIP() << "Xvfb is not available";
    auto created = platform::EventLoop::create();
    ASSERT_TRUE(created) << created.error().text();
    loop = std::move(*created);
    open(320, 180);
}

void GlTest::open(std::uint32_t width, std::uint32_t height) {
    // The renderer was created on the window, so it is released first; TearDown keeps the same
    // order and ends with the loop.
    renderer.reset();
    window.reset();
    auto w = loop->create_window({"renderer test", width, height, 0, 0, true});
    ASSERT_TRUE(w) << w.error().text();
    window = *w;
    // The renderer is sized from what the window reports, which need not be the size asked for.
    auto [pw, ph] = window->inner_size();
    auto r = Renderer::create(window, pw, ph, artwork_budget_medium);
    ASSERT_TRUE(r) << r.error().text();
    renderer = std::move(*r);
}

void GlTest::TearDown() {
    renderer.reset();
    window.reset();
    loop.reset();
}

void GlTest::write_globals(const Globals& globals) {
    renderer->scene_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&globals), sizeof(globals)});
}

void GlTest::begin_scene(std::array<float, 4> clear, bool contours) {
    gpu::begin_pass(renderer->targets.scene_pass.id(), renderer->width, renderer->height, true, clear, 1.0f);
    if (contours) {
        renderer->contours_pipeline.bind();
        gpu::set_bind_group(0, renderer->scene_bind_group);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
}

void GlTest::end_scene() {
    if (renderer->targets.msaa)
        gpu::resolve(renderer->targets.scene_pass.id(), renderer->targets.compositor_pass.id(), renderer->width,
                     renderer->height);
}

std::vector<std::uint8_t> GlTest::read_compositor() const {
    return gpu::read_pixels(renderer->targets.compositor_pass.id(), renderer->width, renderer->height);
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
    // Widened to size_t before multiplying. Pixel (10, 10) of a 320-wide picture starts at byte
    // (10 * 320 + 10) * 4 = 12840; x and y are not range-checked.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

std::uint8_t srgb_byte(double c) {
    // For example 0.2 takes the power branch, gives 0.4845 and becomes byte 124.
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

void expect_matches_golden(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                           std::uint32_t height, int tolerance) {
    const std::filesystem::path out_dir = ZELVO_RENDERER_OUTPUT_DIR;
    std::filesystem::create_directories(out_dir);
    // Written before the comparison, so a failing test leaves its actual picture to look at.
    ASSERT_TRUE(png::write_rgba(out_dir / (name + ".png"), rgba, width, height));
    const std::filesystem::path golden = std::filesystem::path(ZELVO_RENDERER_GOLDEN_DIR) / (name + ".png");
    const char* update = std::getenv("ZELVO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(png::write_rgba(golden, rgba, width, height));
        return;
    }
    int gw = 0, gh = 0, channels = 0;
    stbi_uc* data = stbi_load(golden.c_str(), &gw, &gh, &channels, 4);
    ASSERT_NE(data, nullptr) << "no golden image " << golden;
    ASSERT_EQ(static_cast<std::uint32_t>(gw), width);
    ASSERT_EQ(static_cast<std::uint32_t>(gh), height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(rgba[i + c]) - int(data[i + c])) > tolerance) {
                // A pixel counts once, however many of its channels are off.
                ++differing;
                break;
            }
    }
    stbi_image_free(data);
    // At 320x180 this is 230400 / 4 / 200, so up to 288 pixels may differ.
    EXPECT_LE(differing, rgba.size() / 4 / 200)
        << name << ": " << differing << " pixels differ; see " << (out_dir / (name + ".png"));
}

}  // namespace zelvo::launcher::renderer::test
