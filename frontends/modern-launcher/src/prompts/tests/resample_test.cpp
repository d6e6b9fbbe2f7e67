/*
 * Checks the two-pass resampler against an independent, slower calculation of the same filter. The
 * kernel is tested at known points first, then whole images are compared pixel by pixel with the
 * direct two-dimensional sum, and finally flat, hard-edged and zero-width cases are covered. The
 * comparison works because the weights are products of a horizontal and a vertical factor, so
 * normalising once over both axes equals normalising each pass.
 */
#include "prompts/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelvo::launcher::prompts {
namespace {

// The resampled value straight from the two-dimensional sum of the definition: every source pixel
// weighted by the kernel of both distances (widened when shrinking), normalised over the taps that
// lie inside the image.
double reference(const std::vector<std::uint8_t>& image, std::uint32_t w, std::uint32_t h, std::uint32_t ow,
                 std::uint32_t oh, std::uint32_t x, std::uint32_t y, int channel) {
    const auto kernel = [](double t) {
        t = std::abs(t);
        if (t == 0) return 1.0;
        if (t >= 3) return 0.0;
        return std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * std::sin(std::numbers::pi * t / 3) /
               (std::numbers::pi * t / 3);
    };
    const double rx = double(w) / ow, ry = double(h) / oh;
    const double sx = std::max(rx, 1.0), sy = std::max(ry, 1.0);
    // Maps the centre of the output pixel into source coordinates; for 9 to 4, x = 0 lands at
    // 0.625.
    const double cx = (x + 0.5) * rx - 0.5, cy = (y + 0.5) * ry - 0.5;
    double value = 0, total = 0;
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
            const double weight = kernel((j - cy) / sy) * kernel((i - cx) / sx);
            value += weight * image[(j * w + i) * 4 + channel];
            total += weight;
        }
    }
    return value / total;
}

// The wave repeats about every 9 bytes, out of step with the 4 channels, so a mixed-up channel,
// row or column shows in the comparison. Staying clear of 0 and 255 matters because the reference
// does not clamp.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> image(w * h * 4);
    for (std::uint32_t i = 0; i < w * h * 4; ++i) {
        image[i] = static_cast<std::uint8_t>(100 + 60 * std::sin(i * 0.7));  // 40..160: no clamping
    }
    return image;
}

// Zeros at the whole distances 1 and 2 mean that an axis of unchanged size keeps its samples.
TEST(Lanczos, KernelValues) {
    EXPECT_DOUBLE_EQ(lanczos3(0), 1);
    EXPECT_NEAR(lanczos3(1), 0, 1e-12);
    EXPECT_NEAR(lanczos3(2), 0, 1e-12);
    EXPECT_DOUBLE_EQ(lanczos3(3), 0);
    // sinc(0.5) sinc(1/6) = (2 / pi) * (3 / pi) * sin(pi / 6) * 2 = 6 / pi^2.
    EXPECT_NEAR(lanczos3(0.5), 6 / (std::numbers::pi * std::numbers::pi), 1e-12);
    EXPECT_NEAR(lanczos3(-0.5), lanczos3(0.5), 1e-15);
}

TEST(Lanczos, ShrinkAndGrowMatchTheDirectSum) {
    struct Case {
        std::uint32_t w, h, ow, oh;
    };
    // In order: both axes shrink, both grow, only the height shrinks, only the width grows.
    for (const auto& c : {Case{9, 7, 4, 3}, Case{5, 4, 11, 9}, Case{8, 8, 8, 3}, Case{6, 6, 13, 6}}) {
        const auto image = pattern(c.w, c.h);
        const auto out = resample_lanczos3(image, c.w, c.h, c.ow, c.oh);
        ASSERT_EQ(out.size(), std::size_t{c.ow} * c.oh * 4);
        for (std::uint32_t y = 0; y < c.oh; ++y) {
            for (std::uint32_t x = 0; x < c.ow; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const double expected = reference(image, c.w, c.h, c.ow, c.oh, x, y, ch);
                    // Rounding to a byte accounts for up to 0.5; the remaining 0.01 allows for
                    // float error in the two passes.
                    EXPECT_NEAR(out[(y * c.ow + x) * 4 + ch], expected, 0.51)
                        << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Lanczos, FlatImagesStayFlatAndRingingIsClamped) {
    std::vector<std::uint8_t> flat(7 * 5 * 4, 200);
    // Shrinks one axis and grows the other; the level holds at the borders only because each tap
    // list is normalised to sum 1.
    for (const auto v : resample_lanczos3(flat, 7, 5, 3, 12)) {
        EXPECT_EQ(v, 200);
    }
    // A hard edge from 0 to 255 overshoots on both sides when enlarged; the result stays in range
    // and keeps both extremes.
    std::vector<std::uint8_t> edge(8 * 1 * 4);
    for (std::uint32_t x = 4; x < 8; ++x) {
        for (int c = 0; c < 4; ++c) edge[x * 4 + c] = 255;
    }
    const auto out = resample_lanczos3(edge, 8, 1, 32, 1);
    // The first pixel is centred at source -0.375 and draws on samples 0 to 2, all 0; the last, at
    // 7.375, draws on 5 to 7, all 255.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[31 * 4], 255);
    EXPECT_TRUE(resample_lanczos3(edge, 8, 1, 0, 4).empty());
}

}  // namespace
}  // namespace zelvo::launcher::prompts
