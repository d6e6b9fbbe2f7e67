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

// Every built-in glyph fills exactly its content box and has its legend cut out of the middle.
TEST(BuiltInGlyphs, ContentBoxesAndCutOutLegends) {
    for (std::uint16_t id = 0; id < glyph_count; ++id) {
        const auto& image = glyph_image(id);
        const auto& glyph = PROMPT_GLYPHS[id];
        ASSERT_EQ(image.width, 96U) << id;
        ASSERT_EQ(image.height, static_cast<std::uint32_t>(glyph.end_row - glyph.first_row)) << id;
        EXPECT_FLOAT_EQ(image.content.left, 16.0F / 128) << id;
        EXPECT_FLOAT_EQ(image.content.top, glyph.first_row / 128.0F) << id;
        EXPECT_FLOAT_EQ(image.content.right, 112.0F / 128) << id;
        EXPECT_FLOAT_EQ(image.content.bottom, glyph.end_row / 128.0F) << id;
        std::size_t holes = 0, solid = 0;
        for (std::uint32_t y = image.height / 6; y < image.height * 5 / 6; ++y) {
            for (std::uint32_t x = image.width / 6; x < image.width * 5 / 6; ++x) {
                const auto* px = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
                if (px[3] == 0) ++holes;
                if (px[3] == 255) ++solid;
                ASSERT_TRUE(px[3] == 0 || (px[0] == 43 && px[1] == 39 && px[2] == 49)) << id;
            }
        }
        EXPECT_GT(holes, 20U) << "glyph " << id << " has no legend cut out";
        EXPECT_GT(solid, holes) << id;
    }
    // The shared cap of Enter and NumpadEnter.
    EXPECT_EQ(find_glyph("NumpadEnter", InputDevice::Keyboard), 5);
}

TEST(IconRasterizer, GlyphsAtTheirOwnSizeOrResampled) {
    const auto& w = glyph_image(36);
    const auto exact = rasterize_icon(36, w.width, w.height, 1);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->mask);
    EXPECT_EQ(exact->pixels, w.rgba);
    const auto small = rasterize_icon(36, 24, 24, 1);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixels.size(), 24U * 24 * 4);
    for (const std::uint16_t id :
         {std::uint16_t{58}, std::uint16_t{60}, std::uint16_t{0x7fff}, std::uint16_t{0x8002}}) {
        EXPECT_FALSE(rasterize_icon(id, 24, 24, 1)) << id;
    }
}

TEST(IconRasterizer, AlertIconsAsCoverageMasks) {
    const auto error = rasterize_icon(0x8001, 24, 24, 1);
    if (!error) GTEST_SKIP() << "built without the lucide-static icons (run scripts/setup.sh)";
    ASSERT_TRUE(error->mask);
    ASSERT_EQ(error->pixels.size(), 24U * 24);
    const auto at = [&](int x, int y) { return error->pixels[static_cast<std::size_t>(y) * 24 + x]; };
    // circle-alert: a ring of radius 10 stroked 2 wide about (12, 12) and a bar from y 8 to 12.
    EXPECT_GT(at(2, 12), 128);   // on the ring
    EXPECT_EQ(at(6, 12), 0);     // between the ring and the bar
    EXPECT_GT(at(11, 10), 100);  // on the bar
    EXPECT_EQ(at(0, 0), 0);
    const auto warning = rasterize_icon(0x8000, 48, 48, 2);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->pixels.size(), 48U * 48);
    EXPECT_FALSE(rasterize_icon(0x8000, 0, 24, 1));
}

}  // namespace
}  // namespace zelvo::launcher::prompts
