/*
 * Checks the inspector rows and the scroll shadows, first as laid-out boxes, then as a rule on
 * plain numbers and last as painted gradients. The shadow tests turn on one ScrollState, which the
 * scrolled list fills during layout and the shadow reads to decide which edges to shade. Its
 * offset is negative when scrolled down.
 */
#include <gtest/gtest.h>

#include <memory>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

TEST(Rows, ExpanderKeepsItsPlaceWithoutChildren) {
    HeadlessHarness h({200, 100});
    Theme theme = Theme::dark();
    h.draw(div()
               .flex_row()
               .child(rows::expander(theme, false, true).id("leaf"))
               .child(rows::expander(theme, true, true).id("open"))
               .child(rows::expander(theme, true, false).id("shut")));
    // An entry without children still takes the full 12 by 12 px, so the text after it lines up
    // with that of its expandable neighbours.
    EXPECT_EQ(h.bounds("leaf")->size, (Size{12, 12}));
    EXPECT_TRUE(h.find("leaf")->child_elements().empty());
    EXPECT_EQ(h.find("open")->child_elements()[0].icon_path().view(), "icons/lucide/chevron-down.svg");
    EXPECT_EQ(h.find("shut")->child_elements()[0].icon_path().view(), "icons/lucide/chevron-right.svg");
}

TEST(Rows, DetailRowPinsLabelLeftAndValueRightAndMatchesTheEmptyLine) {
    HeadlessHarness h({300, 100});
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    Theme theme = Theme::dark();
    h.draw(
        div()
            .flex_col()
            .width(px(240))
            .child(
                rows::label_detail_row(theme, "Address", primitives::value_text(theme, "$7E:0000").id("v")).id("row"))
            .child(rows::empty_inspector(theme, "Select a color to inspect").id("empty")));
    Bounds row = *h.bounds("row");
    EXPECT_FLOAT_EQ(row.size.height, 22);
    EXPECT_FLOAT_EQ(h.find("row")->child_elements()[0].bounds().origin.x, row.origin.x + 4);
    EXPECT_FLOAT_EQ(h.bounds("v")->right(), row.right() - 4);
    // The placeholder line is as tall as a detail row and starts at the same padding, so the panel
    // does not jump when a selection replaces it.
    EXPECT_EQ(h.bounds("empty")->size.height, row.size.height);
    EXPECT_EQ(h.style("empty")->padding.top, h.style("row")->padding.top);
}

TEST(ScrollShadow, VisibilityAtTheEnds) {
    using scroll_shadow::Edge;
    struct Case {
        float max, y;  // y: how far scrolled down
        bool top, bottom;
    };
    // A shadow needs more than a sliver of hidden content: 0.4 px hidden above or below shows
    // nothing, while 0.6 px (100 - 99.4) does. With a max of 0 there is nothing to scroll, so even
    // a stray offset of 5 shows no shadow.
    for (const Case& c : {Case{0, 0, false, false}, Case{0, 5, false, false}, Case{100, 0, false, true},
                          Case{100, 1, true, true}, Case{100, 0.4f, false, true}, Case{100, 100, true, false},
                          Case{100, 99.6f, true, false}, Case{100, 99.4f, true, true}}) {
        ScrollState s;
        s.max = {0, c.max};
        s.offset = {0, -c.y};
        EXPECT_EQ(scroll_shadow::visible(s, Edge::Top), c.top) << c.max << " " << c.y;
        EXPECT_EQ(scroll_shadow::visible(s, Edge::Bottom), c.bottom) << c.max << " " << c.y;
    }
}

TEST(ScrollShadow, PaintsGradientsOverScrolledContent) {
    HeadlessHarness h({200, 200});
    auto handle = std::make_shared<ScrollState>();
    bool light = false;
    auto gradients = [&] {
        std::vector<Background> out;
        for (const Primitive& p : h.window().paint_list().primitives)
            if (const Quad* q = std::get_if<Quad>(&p);
                q && q->background && q->background->kind == Background::Kind::LinearGradient)
                out.push_back(*q->background);
        return out;
    };
    h.set_root([&](Window&, App&) {
        Theme theme = Theme::for_mode(light);
        Element list = div().id("list").flex_col().height(px(100)).overflow_y_scroll().track_scroll(handle);
        for (int i = 0; i < 10; ++i) list.child(div().flex_none().height(px(30)));
        return div().flex_col().size_full().child(scroll_shadow::scroll_shadow(std::move(list), handle, theme));
    });
    h.window().refresh();
    h.run();
    // Ten rows of 30 px make 300 px in a 100 px list, which leaves 200 px to scroll. At the top
    // only the lower edge hides content, so a single gradient is expected.
    ASSERT_EQ(handle->max.height, 200);
    auto g = gradients();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].gradient.angle_degrees, 180);
    EXPECT_NEAR(g[0].gradient.to.colour.a, 0x48 / 255.0f, 1e-6);
    EXPECT_EQ(g[0].gradient.from.colour, transparent_black());

    // Scrolled down by 1 px, content is hidden at both ends. The upper shadow is painted first and
    // has angle 0, opposite to the lower one's 180.
    handle->set_offset({0, -1});
    // The builder reads this flag on every rebuild, so the next frame uses the light theme, whose
    // shadow is fainter: 24 / 255 against 72 / 255.
    light = true;
    h.window().refresh();
    h.run();
    g = gradients();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].gradient.angle_degrees, 0);
    EXPECT_NEAR(g[0].gradient.to.colour.a, 0x18 / 255.0f, 1e-6);
}

}  // namespace
}  // namespace zelvo::torvel
