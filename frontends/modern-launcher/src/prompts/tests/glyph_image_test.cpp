#include "prompts/glyph_image.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::prompts {
namespace {

TEST(GlyphImage, CropToVisiblePixelsInTheInk) {
    // 8 x 6, white pixels at (2,1) and (5,3), one faint (alpha 1) at (3,4); a transparent but
    // coloured pixel at (7,5) does not count.
    std::vector<std::uint8_t> rgba(8 * 6 * 4, 0);
    const auto set = [&](int x, int y, std::uint8_t a) {
        auto* px = &rgba[(y * 8 + x) * 4];
        px[0] = px[1] = px[2] = 255;
        px[3] = a;
    };
    set(2, 1, 255);
    set(5, 3, 128);
    set(3, 4, 1);
    set(7, 5, 0);
    const auto image = crop_glyph(rgba, 8, 6);
    EXPECT_EQ(image.width, 4U);
    EXPECT_EQ(image.height, 4U);
    EXPECT_FLOAT_EQ(image.content.left, 2.0F / 8);
    EXPECT_FLOAT_EQ(image.content.top, 1.0F / 6);
    EXPECT_FLOAT_EQ(image.content.right, 6.0F / 8);
    EXPECT_FLOAT_EQ(image.content.bottom, 5.0F / 6);
    ASSERT_EQ(image.rgba.size(), 64U);
    EXPECT_EQ(std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + 4),
              (std::vector<std::uint8_t>{43, 39, 49, 255}));
    EXPECT_EQ(image.rgba[(2 * 4 + 3) * 4 + 3], 128);  // (5,3) in the crop at (3,2)
    EXPECT_EQ(image.rgba[(1 * 4 + 0) * 4 + 3], 0);

    // The crop at its own size comes back unchanged; another size is resampled.
    EXPECT_EQ(glyph_pixels(image, 4, 4), image.rgba);
    EXPECT_EQ(glyph_pixels(image, 8, 8).size(), 256U);
}

TEST(GlyphImage, InvisibleImageGivesAnEmptyCrop) {
    const std::vector<std::uint8_t> clear(4 * 4 * 4, 0);
    const auto image = crop_glyph(clear, 4, 4);
    EXPECT_EQ(image.width, 0U);
    EXPECT_EQ(image.height, 0U);
    EXPECT_FLOAT_EQ(image.content.left, 1);
    EXPECT_FLOAT_EQ(image.content.top, 1);
    EXPECT_FLOAT_EQ(image.content.right, 0);
    EXPECT_FLOAT_EQ(image.content.bottom, 0);
    EXPECT_EQ(glyph_pixels(image, 3, 2), std::vector<std::uint8_t>(24, 0));
}

}  // namespace
}  // namespace zelvo::launcher::prompts
