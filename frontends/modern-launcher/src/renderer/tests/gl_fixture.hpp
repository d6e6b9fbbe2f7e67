#pragma once
// A window with a renderer on the tests' private X server, and helpers that draw and read back the
// passes the way a frame does: scene (background and models) into the multisampled target, resolved
// into the compositor, then the interface drawn over it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.hpp"
#include "renderer/renderer.hpp"
#include "renderer/uniforms.hpp"

namespace zelvo::launcher::renderer::test {

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Window and renderer at a size; a test may call it again to start over.
    void open(std::uint32_t width, std::uint32_t height);

    void write_globals(const Globals& globals);
    // Clears the scene target to `clear` (linear) with depth 1 and draws the contour background.
    void begin_scene(std::array<float, 4> clear, bool contours);
    // Resolves the scene into the compositor.
    void end_scene();
    std::vector<std::uint8_t> read_compositor() const;

    std::unique_ptr<platform::EventLoop> loop;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<Renderer> renderer;
};

// Writes the picture as <name>.png into the test output folder, then compares it with the golden
// image of that name: at most 0.5 % of the pixels may differ by more than `tolerance` in a channel.
// With ZELVO_UPDATE_GOLDEN=1 the golden is written instead.
void expect_matches_golden(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                           std::uint32_t height, int tolerance = 2);

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y);

// sRGB encoding of a linear value, as a byte (for expected pixel values computed by hand).
std::uint8_t srgb_byte(double linear);

}  // namespace zelvo::launcher::renderer::test
