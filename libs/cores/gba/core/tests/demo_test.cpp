// The GBA demo program through the whole core: the ball at its start position over the tiled
// background, which scrolls by one pixel per frame.

#include <gtest/gtest.h>

#include <string>

#include "test_roms.hpp"

namespace {

using zelvo::gba::core::GbaCore;

std::uint32_t rgba(std::uint16_t bgr555) {
    auto expand = [](unsigned c) { return (c << 3) | (c >> 2); };
    const unsigned r = expand(bgr555 & 31), g = expand((bgr555 >> 5) & 31), b = expand((bgr555 >> 10) & 31);
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

TEST(GbaDemo, BallAndScrollingBackground) {
    const std::string path = ZELVO_DEMO_GBA;
    if (path.empty()) GTEST_SKIP() << "the demo ROM is not part of this build";
    auto rom = zelvo::gba::core::testing::read_file(path);
    ASSERT_FALSE(rom.empty());
    auto core = GbaCore::create(std::move(rom), zelvo::SharedString("zelvo-demo.gba"));
    for (int frame = 0; frame < 10; ++frame) core->run_frame();
    const auto before = std::vector<std::uint32_t>(core->frame().pixels.begin(), core->frame().pixels.end());
    core->run_frame();
    const auto after = std::vector<std::uint32_t>(core->frame().pixels.begin(), core->frame().pixels.end());

    auto colour = [&](std::uint32_t address) { return rgba(static_cast<std::uint16_t>(core->bus.peek16(address))); };
    // The ball's centre, at (112, 72) + (8, 8): object colour 2.
    const std::uint32_t ball = colour(0x05000204);
    EXPECT_EQ(after[80 * 240 + 120], ball);
    // Background colours only along the top rows, shifted left by one pixel from one frame to the
    // next.
    const std::uint32_t background[] = {colour(0x05000002), colour(0x05000004), colour(0x05000006), colour(0x05000008)};
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x + 1 < 240; ++x) {
            const std::uint32_t p = after[y * 240 + x];
            ASSERT_NE(std::find(std::begin(background), std::end(background), p), std::end(background))
                << x << "," << y << ": " << std::hex << p;
            ASSERT_EQ(p, before[y * 240 + x + 1]) << x << "," << y;
        }
    }
}

}  // namespace
