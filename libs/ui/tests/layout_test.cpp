// Flex layout against CSS results computed by hand (box-sizing border-box, as every element here).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/ui/image.hpp"
#include "zelvo/ui/layout.hpp"

namespace zelvo::ui {
namespace {

const Element* find(const Element& e, std::string_view id) {
    if (e.element_id() && e.element_id()->name == id) return &e;
    for (const Element& c : e.child_elements())
        if (const Element* f = find(c, id)) return f;
    return nullptr;
}

struct Expect {
    const char* id;
    Bounds bounds;
};

struct LayoutCase {
    const char* name;
    std::function<Element()> build;
    std::vector<Expect> expected;
};

Element box(const char* id) { return div().id(id); }

// A 40 x 20 picture inside 5 of padding and a border of 1: 52 x 32 as measured.
Element picture(const char* id) {
    static const std::shared_ptr<const Image> image =
        *Image::from_pixels(40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 0xff), PixelFormat::Rgba8);
    return img(image).id(id).padding(px(5)).border(1);
}

std::vector<LayoutCase> cases() {
    return {
        // free 600 - 300 = 300 shared 1:3 -> +75, +225
        {"grow_shares_free_space_by_factor",
         [] {
             return div()
                 .id("row")
                 .flex_row()
                 .width(px(600))
                 .height(px(50))
                 .child(box("a").width(px(100)).flex_grow(1))
                 .child(box("b").width(px(200)).flex_grow(3));
         },
         {{"a", bounds(0, 0, 175, 50)}, {"b", bounds(175, 0, 425, 50)}}},
        // overflow 300 shared by shrink x base: 200:400 -> -100, -200
        {"shrink_weighs_by_base_size",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(10))
                 .child(box("a").width(px(200)))
                 .child(box("b").width(px(400)));
         },
         {{"a", bounds(0, 0, 100, 10)}, {"b", bounds(100, 0, 200, 10)}}},
        // basis 0%: both start at 0 and split 600 evenly, whatever their content
        {"basis_zero_percent_ignores_content",
         [] {
             return div()
                 .flex_row()
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").flex_1().child(div().width(px(200))))
                 .child(box("b").flex_1());
         },
         {{"a", bounds(0, 0, 300, 10)}, {"b", bounds(300, 0, 300, 10)}}},
        // basis auto: bases 200 and 0, free 400 split evenly -> 400 and 200
        {"basis_auto_starts_from_content",
         [] {
             return div()
                 .flex_row()
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").flex_grow(1).child(div().width(px(200))))
                 .child(box("b").flex_grow(1));
         },
         {{"a", bounds(0, 0, 400, 10)}, {"b", bounds(400, 0, 200, 10)}}},
        // basis 0% has a minimum of 0: content of 400 does not keep the item from its 150 share
        {"basis_zero_percent_has_no_content_minimum",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(10))
                 .child(box("a").flex_1().child(div().width(px(400))))
                 .child(box("b").flex_1());
         },
         {{"a", bounds(0, 0, 150, 10)}, {"b", bounds(150, 0, 150, 10)}}},
        // basis auto keeps the content's min-content width (400) and overflows the row
        {"auto_basis_keeps_content_minimum",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(10))
                 .child(box("a").child(div().width(px(400))))
                 .child(box("b").width(px(100)));
         },
         {{"a", bounds(0, 0, 400, 10)}, {"b", bounds(400, 0, 0, 10)}}},
        // free 300 between three items: gaps of 150
        {"space_between",
         [] {
             return div()
                 .flex_row()
                 .justify_between()
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").width(px(100)))
                 .child(box("b").width(px(100)))
                 .child(box("c").width(px(100)));
         },
         {{"a", bounds(0, 0, 100, 10)}, {"b", bounds(250, 0, 100, 10)}, {"c", bounds(500, 0, 100, 10)}}},
        {"auto_margin_pushes_right",
         [] {
             return div()
                 .flex_row()
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").width(px(100)))
                 .child(box("b").width(px(100)).margin_left(auto_length()));
         },
         {{"a", bounds(0, 0, 100, 10)}, {"b", bounds(500, 0, 100, 10)}}},
        // block child 200 wide with auto side margins: (600 - 200) / 2 each
        {"auto_margins_centre_in_block",
         [] { return div().width(px(600)).child(box("a").width(px(200)).height(px(10)).margin_x(auto_length())); },
         {{"a", bounds(200, 0, 200, 10)}}},
        // 100 + 10 + 100 = 210; a third item would need 320 > 300, so it wraps; height 40 + 10 + 40
        {"wrap_onto_second_line",
         [] {
             return div()
                 .id("row")
                 .flex_row()
                 .flex_wrap()
                 .gap(px(10))
                 .width(px(300))
                 .child(box("a").size(px(100)).height(px(40)))
                 .child(box("b").width(px(100)).height(px(40)))
                 .child(box("c").width(px(100)).height(px(40)))
                 .child(box("d").width(px(100)).height(px(40)));
         },
         {{"row", bounds(0, 0, 300, 90)},
          {"a", bounds(0, 0, 100, 40)},
          {"b", bounds(110, 0, 100, 40)},
          {"c", bounds(0, 50, 100, 40)},
          {"d", bounds(110, 50, 100, 40)}}},
        // a would take 300 but stops at 100; b then takes the other 500
        {"max_clamp_refreezes",
         [] {
             return div()
                 .flex_row()
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").flex_grow(1).max_width(px(100)))
                 .child(box("b").flex_grow(1));
         },
         {{"a", bounds(0, 0, 100, 10)}, {"b", bounds(100, 0, 500, 10)}}},
        // overflow 100 shared 50/50 would leave a at 150 < 180: a frozen at 180, b gets 120
        {"min_clamp_refreezes",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(10))
                 .child(box("a").width(px(200)).min_width(px(180)))
                 .child(box("b").width(px(200)));
         },
         {{"a", bounds(0, 0, 180, 10)}, {"b", bounds(180, 0, 120, 10)}}},
        // content box 380 x 180: 50% and 25% of it, placed inside the padding
        {"percentage_of_definite_parent",
         [] {
             return div().width(px(400)).height(px(200)).padding(px(10)).child(
                 box("a").width(percent(50)).height(percent(25)));
         },
         {{"a", bounds(10, 10, 190, 45)}}},
        // the parent's height comes from its content, so 50% of it is not definite: auto (0)
        {"percentage_of_indefinite_parent_is_auto",
         [] { return div().width(px(400)).child(box("a").width(px(10)).height(percent(50))); },
         {{"a", bounds(0, 0, 10, 0)}}},
        // padding box 396 x 296 starting at the 2 px border
        {"absolute_insets",
         [] {
             return div()
                 .relative_position()
                 .width(px(400))
                 .height(px(300))
                 .border(2)
                 .child(box("tl").absolute().left(px(10)).top(px(20)).width(px(50)).height(px(60)))
                 .child(box("br").absolute().right(px(10)).bottom(px(20)).width(px(50)).height(px(60)))
                 .child(box("span").absolute().left(px(0)).right(px(0)).top(px(0)).height(px(18)))
                 .child(box("neg").absolute().left(px(-5)).top(px(-5)).width(px(10)).height(px(10)));
         },
         {{"tl", bounds(12, 22, 50, 60)},
          {"br", bounds(338, 218, 50, 60)},
          {"span", bounds(2, 2, 396, 18)},
          {"neg", bounds(-3, -3, 10, 10)}}},
        {"centred_both_axes",
         [] {
             return div().flex_row().items_center().justify_center().width(px(600)).height(px(100)).child(
                 box("a").width(px(100)).height(px(40)));
         },
         {{"a", bounds(250, 30, 100, 40)}}},
        {"column_fill_between_fixed",
         [] {
             return div()
                 .flex_col()
                 .width(px(200))
                 .height(px(600))
                 .child(box("a").height(px(100)))
                 .child(box("b").flex_1())
                 .child(box("c").height(px(100)));
         },
         {{"a", bounds(0, 0, 200, 100)}, {"b", bounds(0, 100, 200, 400)}, {"c", bounds(0, 500, 200, 100)}}},
        // (600 - 2 x 20) / 3 each
        {"gaps_between_equal_shares",
         [] {
             return div()
                 .flex_row()
                 .gap(px(20))
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").flex_1())
                 .child(box("b").flex_1())
                 .child(box("c").flex_1());
         },
         {{"a", bounds(0, 0, 560.0f / 3, 10)},
          {"b", bounds(560.0f / 3 + 20, 0, 560.0f / 3, 10)},
          {"c", bounds(2 * 560.0f / 3 + 40, 0, 560.0f / 3, 10)}}},
        // a row of auto width inside a column that does not stretch: 100 + 10 + 50
        {"max_content_width_of_row",
         [] {
             return div().flex_col().items_start().width(px(500)).child(box("row")
                                                                            .flex_row()
                                                                            .gap(px(10))
                                                                            .child(div().width(px(100)).height(px(5)))
                                                                            .child(div().width(px(50)).height(px(8))));
         },
         {{"row", bounds(0, 0, 160, 8)}}},
        {"row_reverse_starts_at_right",
         [] {
             return div()
                 .flex()
                 .flex_direction(FlexDirection::RowReverse)
                 .width(px(600))
                 .height(px(10))
                 .child(box("a").width(px(100)))
                 .child(box("b").width(px(100)));
         },
         {{"a", bounds(500, 0, 100, 10)}, {"b", bounds(400, 0, 100, 10)}}},
        // border-box: 100 - 2 x 10 padding - 2 x 1 border = 78
        {"padding_and_border_inside_width",
         [] { return div().width(px(100)).padding(px(10)).border(1).child(box("a").height(px(5))); },
         {{"a", bounds(11, 11, 78, 5)}}},
        {"rem_lengths",
         [] { return div().child(box("a").width(rems(2)).height(rems(0.75f))); },
         {{"a", bounds(0, 0, 32, 12)}}},
        {"display_none_takes_no_space",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(10))
                 .child(box("a").width(px(100)).hidden())
                 .child(box("b").width(px(100)));
         },
         {{"b", bounds(0, 0, 100, 10)}}},
        // The wrapping row's flex base is its max-content width, one line: 3 x 140 = 420; with the side's 100
        // that is 220 over 300. Only the wrapping row shrinks: 420 - 220 = 200. Its automatic minimum is its
        // min-content width, that of its widest item (140), so 200 stands. At 200 a second 140 does not fit
        // (280 > 200): three lines of 20, 60 high; the side stretches to the line's 60.
        {"wrapping_row_shrinks_and_wraps_inside_a_row",
         [] {
             return div()
                 .flex_row()
                 .width(px(300))
                 .child(box("wrap")
                            .flex_row()
                            .flex_wrap()
                            .child(box("a").width(px(140)).height(px(20)))
                            .child(box("b").width(px(140)).height(px(20)))
                            .child(box("c").width(px(140)).height(px(20))))
                 .child(box("side").width(px(100)).flex_none());
         },
         {{"wrap", bounds(0, 0, 200, 60)},
          {"a", bounds(0, 0, 140, 20)},
          {"b", bounds(0, 20, 140, 20)},
          {"c", bounds(0, 40, 140, 20)},
          {"side", bounds(200, 0, 100, 60)}}},
        // The column's height is auto in a block, so it is not definite: 50% of it acts as auto, and an empty
        // box is 0 high. The column is then 0 + 30 = 30 high and nothing shrinks: the fixed box keeps 30.
        {"percentage_height_in_auto_height_column_is_auto",
         [] {
             return div().width(px(300)).child(
                 box("col").flex_col().child(box("pct").height(percent(50))).child(box("fixed").height(px(30))));
         },
         {{"col", bounds(0, 0, 300, 30)}, {"pct", bounds(0, 0, 300, 0)}, {"fixed", bounds(0, 0, 300, 30)}}},
        // A flexed item of a definite-height column is definite: the column grows to the whole 200, so 50%
        // of it is 100 and the fixed box follows at 100.
        {"percentage_height_in_flexed_column_resolves",
         [] {
             return div().flex_col().width(px(300)).height(px(200)).child(box("col")
                                                                              .flex_col()
                                                                              .flex_1()
                                                                              .child(box("pct").height(percent(50)))
                                                                              .child(box("fixed").height(px(30))));
         },
         {{"col", bounds(0, 0, 300, 200)}, {"pct", bounds(0, 0, 300, 100)}, {"fixed", bounds(0, 100, 300, 30)}}},
        // align-content stretch: lines of 40 and 0 leave 140 of 180, 70 more for each: 110 and 70
        {"wrapped_lines_stretch_into_definite_height",
         [] {
             return div()
                 .flex_row()
                 .flex_wrap()
                 .width(px(200))
                 .height(px(180))
                 .child(box("a").width(px(150)).height(px(40)))
                 .child(box("b").width(px(150)));
         },
         {{"a", bounds(0, 0, 150, 40)}, {"b", bounds(0, 110, 150, 70)}}},
        // Measured leaves across the line: 52 x 32 centred in 100 at 34; capped at 24 high, centred at 38;
        // grown along the row to 300 - 52 - 52 = 196, its height still its content's.
        {"pictures_centred_in_a_row_keep_their_content_height",
         [] {
             return div()
                 .flex_row()
                 .items_center()
                 .width(px(300))
                 .height(px(100))
                 .child(picture("a"))
                 .child(picture("b").max_height(px(24)))
                 .child(picture("c").flex_grow(1));
         },
         {{"a", bounds(0, 34, 52, 32)}, {"b", bounds(52, 38, 52, 24)}, {"c", bounds(104, 34, 196, 32)}}},
        // Down a column: 52 wide centred in 200 at 74; capped at 30 wide, centred at 85; stretched to 200.
        {"pictures_centred_in_a_column_keep_their_content_width",
         [] {
             return div()
                 .flex_col()
                 .items_center()
                 .width(px(200))
                 .height(px(300))
                 .child(picture("a"))
                 .child(picture("b").max_width(px(30)))
                 .child(picture("c").self_align(Align::Stretch));
         },
         {{"a", bounds(74, 0, 52, 32)}, {"b", bounds(85, 32, 30, 32)}, {"c", bounds(0, 64, 200, 32)}}},
    };
}

TEST(Layout, HandComputedTable) {
    for (const LayoutCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Element root = c.build();
        LayoutEngine engine;
        engine.layout(root, {1000, 1000}, 16);
        for (const Expect& e : c.expected) {
            SCOPED_TRACE(e.id);
            const Element* el = find(root, e.id);
            ASSERT_NE(el, nullptr);
            const Bounds& b = el->bounds();
            EXPECT_NEAR(b.left(), e.bounds.left(), 0.01);
            EXPECT_NEAR(b.top(), e.bounds.top(), 0.01);
            EXPECT_NEAR(b.size.width, e.bounds.size.width, 0.01);
            EXPECT_NEAR(b.size.height, e.bounds.size.height, 0.01);
        }
    }
}

TEST(Layout, ScrollingContainerReportsRangeAndMovesContent) {
    auto handle = std::make_shared<ScrollState>();
    handle->offset = {0, -30};
    // Flex items of 60 would shrink to fit; a block container's children keep their heights.
    auto build = [&] {
        return div()
            .id("list")
            .width(px(100))
            .height(px(100))
            .overflow_y_scroll()
            .track_scroll(handle)
            .child(box("a").height(px(60)))
            .child(box("b").height(px(60)))
            .child(box("c").height(px(60)));
    };
    Element root = build();
    LayoutEngine engine;
    engine.layout(root, {1000, 1000}, 16);
    // 180 of content in 100: 80 to scroll
    EXPECT_FLOAT_EQ(handle->max.height, 80);
    EXPECT_FLOAT_EQ(find(root, "a")->bounds().top(), -30);
    EXPECT_FLOAT_EQ(find(root, "c")->bounds().top(), 90);
    EXPECT_FLOAT_EQ(find(root, "c")->bounds().size.height, 60);
    // an offset past the end is pulled back to the range
    handle->offset = {0, -500};
    Element again = build();
    engine.layout(again, {1000, 1000}, 16);
    EXPECT_FLOAT_EQ(handle->offset.y, -80);
}

TEST(Layout, AnchoredContentStaysInsideTheWindow) {
    Element root = div().size_full().child(
        anchored().position({980, 500}).snap_to_window(6).child(box("menu").width(px(100)).height(px(50))));
    LayoutEngine engine;
    engine.layout(root, {1000, 800}, 16);
    // 980 + 100 would pass the right edge: moved to 1000 - 6 - 100
    EXPECT_EQ(find(root, "menu")->bounds(), bounds(894, 500, 100, 50));
}

TEST(Layout, RowsOfLeavesInAShrinkingColumnKeepTheirHeightWithoutAnotherSizing) {
    // A panel body that overflows: its rows would shrink, but no further than their content, which a row of
    // fixed leaves has measured already.
    Element body = div().flex_col().height(px(100));
    for (int r = 0; r < 20; ++r) {
        Element row = div().id(SharedString("row" + std::to_string(r))).flex_row().gap(px(4));
        for (int c = 0; c < 3; ++c)
            row.child(svg("icon.svg").size(px(c == 1 ? 14 : 12)).margin_top(px(c == 2 ? 3 : 0)));
        body.child(std::move(row));
    }
    LayoutEngine engine;
    engine.layout(body, {400, 300}, 16);
    for (int r = 0; r < 20; ++r) {
        const Element* row = find(body, "row" + std::to_string(r));
        ASSERT_NE(row, nullptr);
        EXPECT_FLOAT_EQ(row->bounds().top(), 15.0f * static_cast<float>(r));
        EXPECT_FLOAT_EQ(row->bounds().size.height, 15);
        EXPECT_FLOAT_EQ(row->bounds().size.width, 400);
    }
    // A row is sized for its content and laid out, and not a third time for its minimum (121 sizings).
    EXPECT_LE(engine.compute_calls(), 1u + 20u * 5u);
}

}  // namespace
}  // namespace zelvo::ui
