// The interface layer: rounded rectangles by pixel, the instance buffer, the font database's
// families and the glyph renderer.

#include <gtest/gtest.h>

#include "gl_fixture.hpp"
#include "renderer/ui_renderer.hpp"

namespace zelvo::launcher::renderer {
namespace {

using test::GlTest;
using test::pixel;

// Draws interface rectangles and text over a cleared compositor and checks single pixels, then
// checks which font faces are chosen and how shaped text is measured. UiTest::draw runs the order
// a frame needs: viewport, rectangles, text preparation, pass, draw, read back. TextTest adds a
// check that the embedded faces are built in, and its tests reach the font system through the
// renderer's interface layer, so they share the faces it has loaded.
class UiTest : public GlTest {
protected:
    std::vector<std::uint8_t> draw(std::span<const UiRectInstance> rects, float scale = 1) {
        auto& ui = *renderer->ui;
        ui.set_viewport(renderer->width, renderer->height, scale);
        ui.set_rectangles(rects);
        // Called with no areas and no icons, so the picture holds rectangles alone.
        EXPECT_TRUE(ui.prepare_text({}, {}));
        gpu::begin_pass(renderer->targets.compositor_pass.id(), renderer->width, renderer->height, true,
                        std::array<float, 4>{0, 0, 0, 1});
        ui.draw();
        return read_compositor();
    }
};

TEST_F(UiTest, SquareCornersWithRadiusZeroAndAPillWithHalfTheHeight) {
    // Each instance is x, y, width and height, then a linear colour, then the corner radius.
    const UiRectInstance rects[] = {
        {{20, 20, 100, 50}, {1, 0, 0, 1}, {0, 0, 0, 0}},
        {{150, 20, 100, 40}, {0, 1, 0, 1}, {20, 0, 0, 0}},
    };
    auto p = draw(rects);
    EXPECT_EQ(pixel(p, 320, 70, 45)[0], 255);
    EXPECT_EQ(pixel(p, 320, 20, 20)[0], 255);  // the square corner is covered
    // Last covered pixel: 20 + 100 - 1 = 119 across and 20 + 50 - 1 = 69 down. Column 120 is the
    // first one outside.
    EXPECT_EQ(pixel(p, 320, 119, 69)[0], 255);
    EXPECT_EQ(pixel(p, 320, 19, 20)[0], 0);
    EXPECT_EQ(pixel(p, 320, 120, 45)[0], 0);
    // The pill: its bounding-box corners are outside, its middle and the ends of its axis inside.
    EXPECT_EQ(pixel(p, 320, 150, 20)[1], 0);
    EXPECT_EQ(pixel(p, 320, 249, 59)[1], 0);
    EXPECT_EQ(pixel(p, 320, 200, 40)[1], 255);
    // The rounded end may be partly covered this close to the edge, so the test asks for a clear
    // green and not for full 255.
    EXPECT_EQ(pixel(p, 320, 151, 40)[1] > 100, true);
}

TEST_F(UiTest, HalfAlphaBlendsInLinearLight) {
    const UiRectInstance rects[] = {{{0, 0, 320, 180}, {1, 1, 1, 0.5f}, {0, 0, 0, 0}}};
    auto p = draw(rects);
    // Half of linear white encodes to byte 188; blending the encoded bytes instead would give
    // about 128.
    EXPECT_NEAR(pixel(p, 320, 160, 90)[0], test::srgb_byte(0.5), 1);
}

TEST_F(UiTest, PositionsAreLogicalPixelsScaledByTheDisplayFactor) {
    const UiRectInstance rects[] = {{{10, 10, 20, 20}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
    // At scale 2 the rectangle from 10 to 30 covers the physical pixels 20 to 59 on both axes.
    auto p = draw(rects, 2);
    EXPECT_EQ(pixel(p, 320, 20, 20)[2], 255);
    EXPECT_EQ(pixel(p, 320, 59, 59)[2], 255);
    EXPECT_EQ(pixel(p, 320, 60, 60)[2], 0);
    EXPECT_EQ(pixel(p, 320, 19, 30)[2], 0);
}

TEST_F(UiTest, AFrameWithoutRectanglesDrawsNothingAndMoreThanTheCapacityGrowsTheBuffer) {
    auto empty = draw({});
    for (std::size_t i = 0; i < empty.size(); i += 4) ASSERT_EQ(empty[i], 0);
    EXPECT_EQ(renderer->ui->instance_capacity(), 32u);
    std::vector<UiRectInstance> many(40, UiRectInstance{{0, 0, 4, 4}, {1, 1, 1, 1}, {0, 0, 0, 0}});
    // Rectangles start 8 pixels apart, so the last one begins at 39 * 8 = 312 and still lies
    // inside the 320-pixel target.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].rect[0] = static_cast<float>(i * 8);
    auto p = draw(many);
    EXPECT_GE(renderer->ui->instance_capacity(), 40u);
    EXPECT_EQ(renderer->ui->instance_count(), 40u);
    // Reading the last rectangle proves that the instances beyond the first 32 reached the
    // enlarged buffer.
    EXPECT_EQ(pixel(p, 320, 39 * 8 + 1, 1)[0], 255);
}

TEST(JapaneseFamilies, TheFirstInstalledPreferredFamilyIsChosen) {
    EXPECT_EQ(preferred_japanese_family([](std::string_view f) { return f == "IPAexGothic"; }), "IPAexGothic");
    // Meiryo stands before IPAexGothic in the preference table, so it wins when both are
    // installed.
    EXPECT_EQ(preferred_japanese_family([](std::string_view f) { return f == "Meiryo" || f == "IPAexGothic"; }),
              "Meiryo");
    EXPECT_EQ(preferred_japanese_family([](std::string_view) { return false; }), std::nullopt);
}

class TextTest : public UiTest {
protected:
    void SetUp() override {
        // Skipping before UiTest::SetUp means no window is made; TearDown then just resets empty
        // pointers.
        if (embedded_faces().empty()) GTEST_SKIP() << "built without the IBM Plex faces (run scripts/setup.sh)";
        UiTest::SetUp();
    }
};

TEST_F(TextTest, TheNoticeIsProducedExactlyWhenNoPreferredJapaneseFamilyIsInstalled) {
    auto& fonts = renderer->ui->fonts();
    const bool installed =
        preferred_japanese_family([&](std::string_view f) { return fonts.system_has_regular_face(f); }).has_value();
    EXPECT_EQ(renderer->ui->japanese_notice().has_value(), !installed);
    if (!installed) {
        EXPECT_EQ(*renderer->ui->japanese_notice(), japanese_font_notice);
    }
}

TEST_F(TextTest, GenericFamiliesAndWeightsPickTheEmbeddedFaces) {
    auto& fonts = renderer->ui->fonts();
    EXPECT_EQ(fonts.resolve_family("sans-serif"), "IBM Plex Sans");
    EXPECT_EQ(fonts.resolve_family("monospace"), "IBM Plex Mono");
    // The font system redirects sans-serif and monospace to embedded families, while serif keeps
    // its default name.
    EXPECT_EQ(fonts.resolve_family("serif"), "Times New Roman");
    auto sans = fonts.query("sans-serif", 400, FontStyle::normal);
    ASSERT_TRUE(sans);
    EXPECT_EQ(fonts.face(*sans).family, "IBM Plex Sans");
    EXPECT_TRUE(fonts.face(*sans).embedded);
    // An exact weight match scores 0, against |400 - 600| * 2 = 400 for the Regular face.
    auto bold = fonts.query("sans-serif", 600, FontStyle::normal);
    ASSERT_TRUE(bold);
    EXPECT_EQ(fonts.face(*bold).style_name, "SemiBold");
    auto mono = fonts.query("monospace", 400, FontStyle::normal);
    ASSERT_TRUE(mono);
    EXPECT_EQ(fonts.face(*mono).family, "IBM Plex Mono");
}

TEST_F(TextTest, ShapedBuffersMeasureTheirLines) {
    auto& fonts = renderer->ui->fonts();
    TextBuffer one(fonts, "Zelvo", {"sans-serif", 400, FontStyle::normal, 20, 26});
    TextBuffer two(fonts, "Zelvo\nZelvo Zelvo", {"sans-serif", 400, FontStyle::normal, 20, 26});
    TextBuffer mono(fonts, "iiii", {"monospace", 400, FontStyle::normal, 20, 26});
    TextBuffer mono_wide(fonts, "MMMM", {"monospace", 400, FontStyle::normal, 20, 26});
    EXPECT_EQ(one.glyphs().size(), 5u);
    EXPECT_GT(one.width(), 20.0f);
    EXPECT_EQ(two.line_count(), 2u);
    // Two lines of 26 pixels each.
    EXPECT_FLOAT_EQ(two.height(), 52.0f);
    // The second line holds the word twice plus a space, so it is wider than two single words.
    EXPECT_GT(two.width(), one.width() * 2);
    EXPECT_FLOAT_EQ(mono.width(), mono_wide.width());  // a monospaced face
    EXPECT_EQ(renderer->ui->icon_carrier().attributes().font_size, 16.0f);
    EXPECT_EQ(renderer->ui->icon_carrier().attributes().line_height, 20.0f);
}

TEST_F(TextTest, GlyphsAreDrawnInTheAreaColourAndCutToItsBounds) {
    auto& ui = *renderer->ui;
    TextBuffer text(ui.fonts(), "HHHHHHHH", {"sans-serif", 600, FontStyle::normal, 32, 40});
    // Bounds are left, top, right and bottom. The text starts at x = 10 and is cut at x = 80, well
    // before eight letters of this size end.
    const TextArea areas[] = {{&text, 10, 10, 1, {1, 1, 0, 1}, {0, 0, 80, 180}}};
    ui.set_viewport(renderer->width, renderer->height, 1);
    ui.set_rectangles({});
    ASSERT_TRUE(ui.prepare_text(areas, {}));
    EXPECT_GT(ui.text().glyph_count(), 0u);
    gpu::begin_pass(renderer->targets.compositor_pass.id(), renderer->width, renderer->height, true,
                    std::array<float, 4>{0, 0, 0, 1});
    ui.draw();
    auto p = read_compositor();
    int lit = 0;
    for (std::uint32_t y = 0; y < 180; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) {
            const auto c = pixel(p, 320, x, y);
            // Faint edge pixels are passed over; the bright ones must lie within the bounds and
            // the single 40-pixel line that starts at y = 10.
            if (c[0] > 128) {
                ++lit;
                EXPECT_LT(x, 80u);
                EXPECT_EQ(c[2], 0);  // yellow: no blue
                EXPECT_GE(y, 10u);
                EXPECT_LT(y, 50u);
            }
        }
    // Without this count an empty picture would pass, since the checks above run on lit pixels
    // alone.
    EXPECT_GT(lit, 100);
}

}  // namespace
}  // namespace zelvo::launcher::renderer
