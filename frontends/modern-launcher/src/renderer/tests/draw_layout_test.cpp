/*
 * Feeds small hand-built frames and made-up text measurements to lay_out_interface and checks the
 * positions, sizes and colours that come back. Anchors, plate fits and prompt groups refer to a
 * frame's texts, rectangles and icons by index, and measured[i] belongs to texts[i]. Rectangles
 * that show nothing leave no instance, so an instance's index can differ from that of its
 * rectangle. The expected numbers are worked out by hand from the inputs.
 */
#include "renderer/draw_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvo::launcher::renderer {

using draw::PromptGroup;
using draw::RectCommand;
namespace {

// The text itself does not matter, because its height and ink come from the MeasuredText given
// beside it. The box height is the room the run may take, not its measured height.
TextCommand run(float x, float y, float box_height, float line_height) {
    TextCommand text;
    text.text = "x";
    text.x = x;
    text.y = y;
    text.size = 14;
    text.colour = 0xff000000U;
    text.max_width = 100;
    text.box_height = box_height;
    text.line_height = line_height;
    return text;
}

// Opaque unless told otherwise, since a rectangle with zero alpha gets no instance.
RectCommand rect(float x, float y, float w, float h, std::uint32_t colour = 0xff000000U) {
    return RectCommand::plain(x, y, w, h, colour);
}

TEST(DrawLayout, AnchorsStackRunsAndCentringUsesTheMeasuredHeight) {
    UiFrame frame;
    frame.texts = {run(10, 20, 40, 18), run(10, 500, 30, 18), run(10, 300, 30, 18), run(10, 400, 30, 18)};
    frame.texts[0].v_centre = true;
    // Replaces the run's own y of 500 with a place 6 below the bottom of run 0. That bottom counts
    // from the centred top, so the result is 31 + 18 + 6 = 55 and not 20 + 18 + 6 = 44.
    frame.texts[1].anchor = {{0, 6.0F}};
    frame.texts[2].anchor = {{2, 6.0F}};  // itself: ignored
    frame.texts[3].anchor = {{5, 6.0F}};  // later: ignored
    const std::vector<MeasuredText> measured = {{18, {}}, {18, {}}, {18, {}}, {18, {}}};
    const auto layout = lay_out_interface(frame, measured);
    EXPECT_FLOAT_EQ(layout.texts[0].top, 20);
    EXPECT_FLOAT_EQ(layout.texts[0].centred_top, 31);  // (40 - 18) / 2 lower
    EXPECT_FLOAT_EQ(layout.texts[1].top, 31 + 18 + 6);
    EXPECT_FLOAT_EQ(layout.texts[2].top, 300);
    EXPECT_FLOAT_EQ(layout.texts[3].top, 400);
}

TEST(DrawLayout, PromptRowEndsAtItsRightAndSharesOneVerticalOffset) {
    UiFrame frame;
    frame.rects = {rect(0, 0, 40, 20), rect(0, 0, 60, 30), rect(0, 0, 50, 20), rect(0, 0, 10, 10, 0x00ffffffU)};
    PromptGroup group{.items = {}, .right = 1000, .bottom = 700, .gap = 12};
    for (std::size_t i = 0; i < 4; ++i) {
        // An item is three first indices (rectangle, text, icon) followed by three end indices,
        // each one past the last. Here item i owns rectangle i and no text or icon.
        group.items.push_back({i, 0, 0, i + 1, 0, 0});
    }
    frame.prompt_groups.push_back(group);
    const auto layout = lay_out_interface(frame, {});
    // The transparent fourth item has no bounds and is neither placed nor drawn.
    ASSERT_EQ(layout.instances.size(), 3U);
    const auto& a = layout.instances[0].rect;
    const auto& b = layout.instances[1].rect;
    const auto& c = layout.instances[2].rect;
    EXPECT_FLOAT_EQ(a[0], 826);  // 1000 - (150 + 2 * 12)
    // 826 + 40 + 12, and the next starts at 878 + 60 + 12 = 950. The transparent item adds neither
    // width nor a gap.
    EXPECT_FLOAT_EQ(b[0], 878);
    EXPECT_FLOAT_EQ(c[0], 950);
    EXPECT_FLOAT_EQ(c[0] + c[2], 1000);
    // The lowest bottom in the row, 30, is moved to 700, which gives the shared offset of 670.
    EXPECT_FLOAT_EQ(b[1] + b[3], 700);
    EXPECT_FLOAT_EQ(a[1], 670);  // the shorter item moves by the same 670 and stops at 690
    EXPECT_FLOAT_EQ(a[1] + a[3], 690);
}

TEST(DrawLayout, PromptItemsAreMeasuredByInkAndIcons) {
    UiFrame frame;
    frame.texts = {run(0, 0, 36, 18)};
    frame.icons = {IconCommand{
        .colour = {}, .metadata = 0, .left = 2, .top = 4, .width = 21, .height = 21, .id = 5, .snap = true}};
    // Item 0: the icon (2..23); item 1: the text, whose ink lies 3..33 across and 10..24 down.
    frame.prompt_groups.push_back(
        {.items = {{0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 1, 1}}, .right = 500, .bottom = 100, .gap = 14});
    const std::vector<MeasuredText> measured = {{18, Box{3, 10, 33, 24}}};
    const auto layout = lay_out_interface(frame, measured);
    // Widths 21 and 30 with a gap of 14: the row starts at 500 - 65 = 435; the lowest bottom is the
    // icon's 25, so both move down by 75.
    EXPECT_FLOAT_EQ(layout.icons[0].left, 435);
    // The icon's own top of 4 plus the shared 75.
    EXPECT_FLOAT_EQ(layout.icons[0].top, 79);
    // The ink, not the run's origin, must start at 435 + 21 + 14 = 470. It lies 3 to the right of
    // the origin, so x becomes 467.
    EXPECT_FLOAT_EQ(layout.texts[0].x, 435 + 21 + 14 - 3);
    EXPECT_FLOAT_EQ(layout.texts[0].top, 75);
    EXPECT_FLOAT_EQ(layout.texts[0].centred_top, 75);
}

TEST(DrawLayout, PlatesShrinkToTheirTexts) {
    struct Case {
        const char* name;
        std::vector<TextCommand> texts;
        // Index of the first text the plate fits and one past the last; an end beyond the list is
        // cut to the texts there are.
        std::pair<std::size_t, std::size_t> fit;
        std::optional<float> height;  // none: the plate is not drawn
    };
    auto clipped = [](float line_height) {
        auto text = run(0, 100, 60, line_height);
        text.clip_bottom = 110;
        return text;
    };
    // Heights count from the plate's top at 100, so the deeper of two texts gives 130 + 18 + 8 -
    // 100 = 56.
    const std::vector<Case> cases = {
        // Bottoms are limited by the measured height: 100 + 18 then the 8 padding.
        {"one text", {run(0, 100, 60, 18)}, {0, 1}, 26},
        {"deepest of two", {run(0, 100, 60, 18), run(0, 130, 60, 18)}, {0, 2}, 56},
        {"empty range", {run(0, 100, 60, 18)}, {0, 0}, std::nullopt},
        {"range past the texts", {run(0, 100, 60, 18)}, {0, 9}, 26},
        // A clip 10 below the top keeps no line of 18, one line of 10 (with the 0.001 tolerance).
        {"clipped away", {clipped(18)}, {0, 1}, std::nullopt},
        {"one clipped line", {clipped(10)}, {0, 1}, 18},
    };
    for (const auto& c : cases) {
        UiFrame frame;
        frame.texts = c.texts;
        auto plate = rect(0, 100, 200, 300);
        plate.fit = c.fit;
        plate.fit_padding = 8;
        frame.rects = {plate};
        // Each text measures 18 high, even the one with lines of 10. Its clip at 110 then ends it
        // before 118, and with the padding the plate is 110 + 8 - 100 = 18 high.
        std::vector<MeasuredText> measured(c.texts.size(), MeasuredText{18, {}});
        const auto layout = lay_out_interface(frame, measured);
        if (!c.height) {
            EXPECT_TRUE(layout.instances.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(layout.instances.size(), 1U) << c.name;
        EXPECT_FLOAT_EQ(layout.instances[0].rect[3], *c.height) << c.name;
    }
}

TEST(DrawLayout, CentredPlateMovesItsTexts) {
    UiFrame frame;
    frame.texts = {run(0, 100, 40, 18)};
    auto plate = rect(0, 100, 200, 300);
    plate.fit = {{0, 1}};
    // The plate shrinks to the text's 18 first and is then centred: 250 - 9 = 241. Its text moves
    // by the same 141, from 100 to 241.
    plate.centre_y = 250;
    frame.rects = {plate};
    const std::vector<MeasuredText> measured = {{18, {}}};
    auto layout = lay_out_interface(frame, measured);
    ASSERT_EQ(layout.instances.size(), 1U);
    EXPECT_FLOAT_EQ(layout.instances[0].rect[3], 18);
    EXPECT_FLOAT_EQ(layout.instances[0].rect[1], 241);
    EXPECT_FLOAT_EQ(layout.texts[0].top, 241);
    // The bottom limit moves along with the text: 241 plus the box height of 40.
    EXPECT_FLOAT_EQ(*layout.text_bottoms[0], 281);

    // Kept inside the given rectangle.
    frame.rects[0].centre_y = 1000;
    layout = lay_out_interface(frame, measured);
    // Centring on 1000 would leave the rectangle, which spans 100 to 400, so the plate stops at
    // 400 - 18 = 382.
    EXPECT_FLOAT_EQ(layout.instances[0].rect[1], 382);
}

TEST(DrawLayout, InstancesInLinearLightWithBoundedRadius) {
    UiFrame frame;
    // The colour's lowest byte is red and its highest alpha: 0x80ff8000 has red 0, green 128, blue
    // 255 and alpha 128.
    auto rounded = rect(5, 6, 30, 20, 0x80ff8000U);
    rounded.radius = 40;
    // The other three have no width, a negative height and zero alpha, so one instance remains.
    frame.rects = {rounded, rect(0, 0, 0, 10), rect(0, 0, 10, -1), rect(0, 0, 10, 10, 0x00ffffffU)};
    frame.rects[1].radius = -3;
    const auto layout = lay_out_interface(frame, {});
    ASSERT_EQ(layout.instances.size(), 1U);
    const auto& instance = layout.instances[0];
    // The radius of 40 is limited to half the shorter side, 20 / 2.
    EXPECT_FLOAT_EQ(instance.parameters[0], 10);
    EXPECT_FLOAT_EQ(instance.color[0], 0);
    // Green is decoded from sRGB, 128 / 255 becoming about 0.216, whereas alpha is only divided by
    // 255.
    EXPECT_NEAR(instance.color[1], std::pow((128 / 255.0 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_FLOAT_EQ(instance.color[2], 1);
    EXPECT_FLOAT_EQ(instance.color[3], 128.0F / 255.0F);
    EXPECT_EQ(instance.rect, (std::array<float, 4>{5, 6, 30, 20}));
}

TEST(DrawLayout, ClippedRunsKeepWholeLines) {
    UiFrame frame;
    auto two = run(0, 0, 100, 20);
    two.clip_bottom = 45;
    auto none = run(0, 0, 100, 20);
    none.clip_bottom = 19;
    frame.texts = {two, none, run(0, 0, 30, 20)};
    const auto layout = lay_out_interface(frame, std::vector<MeasuredText>(3));
    // Two whole lines of 20 fit above 45 and the third is dropped. A clip at 19 holds no line and
    // gives no bottom, while the unclipped run keeps its full box height of 30, although that is
    // not a whole number of lines.
    EXPECT_EQ(layout.text_bottoms[0], 40);
    EXPECT_EQ(layout.text_bottoms[1], std::nullopt);
    EXPECT_EQ(layout.text_bottoms[2], 30);
}

}  // namespace
}  // namespace zelvo::launcher::renderer
