/*
 * Lays out and paints the shared building blocks (meters, buttons, chips, labels, checkbox) on a
 * headless window and checks their boxes, colours and callbacks. A test either hands one finished
 * element to h.draw or installs a builder with h.set_root, which lets the tree be built again when
 * input or state changes. Elements are then looked up by id, and what was really painted is read
 * from the window's paint list. One dark theme feeds both the elements and the expectations, so
 * colours are compared with theme fields and not with literals.
 */
#include <gtest/gtest.h>

#include <memory>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

struct Fixture : ::testing::Test {
    HeadlessHarness h{{400, 200}};
    Theme theme = Theme::dark();
    void SetUp() override {
        h.set_asset_source(std::make_shared<Assets>());
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to measure
        // text without the fonts.
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
    }
    // The painted box of an element (with its hover style, if any, applied).
    const Quad* painted(const ElementId& id) {
        // Quads are matched by exact bounds, since the search has no id to go by. The last match
        // wins, which is the one painted on top when several quads share the same box. The result
        // points into the window's paint list, so copy the quad if it must outlive the next draw.
        // Null means an unknown id or no quad of that size.
        auto b = h.bounds(id);
        if (!b) return nullptr;
        const Quad* found = nullptr;
        for (const Primitive& p : h.window().paint_list().primitives)
            if (const Quad* q = std::get_if<Quad>(&p); q && q->bounds == *b) found = q;
        return found;
    }
};

using Primitives = Fixture;

TEST_F(Primitives, MeterFillIsTheClampedFractionOfItsTrack) {
    struct Case {
        float fraction;
        float track;
        float fill;
    };
    // Fractions outside 0 to 1 are clamped: -0.5 gives an empty fill and 1.7 a full one of 200 px.
    // The two 0.25 cases give 50 of 200 and 30 of 120, so the fill follows the track's laid-out
    // width and no fixed one.
    for (const Case& c : {Case{-0.5f, 200, 0}, Case{1.7f, 200, 200}, Case{0.25f, 200, 50}, Case{0.25f, 120, 30}}) {
        h.draw(div().flex_row().width(px(c.track)).child(primitives::meter_bar(theme, c.fraction, 1).id("m")));
        const Element* m = h.find("m");
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->bounds().size.width, c.track);
        EXPECT_FLOAT_EQ(m->bounds().size.height, 6);
        EXPECT_FLOAT_EQ(m->child_elements()[0].bounds().size.width, c.fill) << c.fraction;
    }
    // No free space in the row: the track keeps its 6 px.
    h.draw(div()
               .flex_row()
               .width(px(100))
               .child(div().flex_none().width(px(100)))
               .child(primitives::meter_bar(theme, 1, 1).id("m")));
    // The sibling is flex_none and takes all 100 px, so the meter's share of the row is zero and
    // these 6 px are a width it does not give up.
    EXPECT_FLOAT_EQ(h.bounds("m")->size.width, 6);
}

TEST_F(Primitives, MeterToneIndexesTheThemeFromTextFaintAndIsClamped) {
    struct Case {
        std::uint8_t tone;
        Hsla Theme::*field;
    };
    // Tone 33 is the last one with a colour of its own. 34 and 255 land on the same palette_slate,
    // so a too large tone never reads past the theme's colours.
    for (const Case& c :
         {Case{0, &Theme::text_faint}, Case{1, &Theme::accent}, Case{9, &Theme::success}, Case{13, &Theme::info},
          Case{33, &Theme::palette_slate}, Case{34, &Theme::palette_slate}, Case{255, &Theme::palette_slate}}) {
        h.draw(div().flex_row().width(px(100)).child(primitives::meter_bar(theme, 1, c.tone).id("m")));
        const auto& fill = h.find("m")->child_elements()[0].style_record().background;
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->solid, theme.*c.field) << int(c.tone);
    }
}

TEST_F(Primitives, IconButtonSizeHoverAndClick) {
    int clicks = 0;
    auto on_click = [&](const ClickEvent&, Window&, App&) { ++clicks; };
    // The builder runs again when the window redraws, so it captures on_click by reference and
    // both buttons share the one click counter.
    h.set_root([&](Window&, App&) {
        return div()
            .flex_row()
            .child(primitives::icon_button(theme, "plain", "icons/lucide/play.svg", on_click))
            .child(primitives::icon_button(theme, "wide", "icons/lucide/play.svg", on_click).width(px(26)));
    });
    Bounds plain = *h.bounds("plain");
    EXPECT_FLOAT_EQ(plain.size.width, 14);
    EXPECT_FLOAT_EQ(plain.size.height, 24);
    const Element* wide = h.find("wide");
    Bounds icon = wide->child_elements()[0].bounds();
    // The icon is centred: 12 px in a 26 px wide button leaves 7 px on each side, and in the 24 px
    // height it leaves 6 px above and below.
    EXPECT_FLOAT_EQ(icon.origin.x - wide->bounds().origin.x, 7);
    EXPECT_FLOAT_EQ(icon.origin.y - wide->bounds().origin.y, 6);

    ASSERT_NE(painted("plain"), nullptr);
    EXPECT_EQ(painted("plain")->background->solid, theme.surface_raised);
    h.mouse_move(h.centre("plain"));
    EXPECT_EQ(painted("plain")->background->solid, theme.surface_alt);
    EXPECT_EQ(painted("plain")->border_colour, theme.border);
    // The second button is the control: hovering one must not restyle the other.
    EXPECT_EQ(painted("wide")->background->solid, theme.surface_raised);
    // This point lies well outside both buttons, which together cover 40 by 24 px, so the hover
    // style has to go away again.
    h.mouse_move({300, 150});
    EXPECT_EQ(painted("plain")->background->solid, theme.surface_raised);
    h.click(h.centre("wide"));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Primitives, IconLabelButtonAddsLabelGapAndPadding) {
    h.draw(primitives::icon_label_button(theme, "save", "icons/lucide/save.svg", "Save",
                                         [](const ClickEvent&, Window&, App&) {}));
    const Element* b = h.find("save");
    ASSERT_EQ(b->child_elements().size(), 2u);
    // The label is wrapped: the button's second child is a container and the text is that
    // container's first child.
    EXPECT_EQ(b->child_elements()[1].child_elements()[0].text_content().view(), "Save");
    EXPECT_EQ(b->style_record().padding.left, rems(0.5f));
    EXPECT_EQ(b->style_record().column_gap, rems(0.25f));
}

TEST_F(Primitives, FlagChipStateChangesColoursOnly) {
    h.draw(div().flex_row().child(primitives::flag_chip(theme, "N", false).id("chip")));
    Bounds off = *h.bounds("chip");
    // Copied by value, because the next draw replaces the paint list that painted() points into.
    const Quad off_quad = *painted("chip");
    h.draw(div().flex_row().child(primitives::flag_chip(theme, "N", true).id("chip")));
    // Equal bounds in both states mean that switching a flag never shifts the chips beside it.
    EXPECT_EQ(*h.bounds("chip"), off);
    const Quad* on = painted("chip");
    EXPECT_EQ(off_quad.background->solid, theme.surface_raised);
    EXPECT_EQ(on->background->solid, theme.accent_selection);
    EXPECT_EQ(on->border_colour, off_quad.border_colour);
    EXPECT_EQ(h.text_style("chip")->colour, theme.accent);
}

TEST_F(Primitives, MonoTextBadgeTintsItsBackgroundFromTheTextColour) {
    // A half-transparent colour keeps the two alphas apart: the text keeps its 0.5 while the
    // background gets 0.15 of the same hue.
    Hsla half = theme.warning.with_alpha(0.5f);
    h.draw(primitives::mono_text("edited", half).id("b"));
    EXPECT_EQ(h.text_style("b")->colour.a, 0.5f);
    EXPECT_EQ(h.style("b")->background->solid, theme.warning.with_alpha(0.15f));
    EXPECT_EQ(h.text_style("b")->font_family.view(), "IBM Plex Mono");
}

TEST_F(Primitives, EmptyStateFillCentresInTheFreeSpace) {
    h.draw(div()
               .flex_col()
               .size(px(300))
               .child(div().height(px(100)))
               .child(primitives::empty_state_fill(theme, "No script output").id("fill")));
    // The 300 px column less the 100 px block leaves 200 px starting at y = 100, so the message
    // must centre on x = 300 / 2 = 150 and y = 100 + 200 / 2 = 200.
    Bounds fill = *h.bounds("fill");
    EXPECT_FLOAT_EQ(fill.origin.y, 100);
    EXPECT_FLOAT_EQ(fill.size.height, 200);
    Bounds msg = h.find("fill")->child_elements()[0].bounds();
    EXPECT_NEAR(msg.origin.x + msg.size.width / 2, 150, 0.5);
    EXPECT_NEAR(msg.origin.y + msg.size.height / 2, 200, 0.5);
}

TEST_F(Primitives, TextKindsBuildTheSameLabel) {
    std::string owned = "Count";
    std::vector<Element> built;
    built.push_back(primitives::label(theme, "Count"));
    built.push_back(primitives::label(theme, SharedString("Count")));
    built.push_back(primitives::label(theme, std::move(owned)));
    for (Element& e : built) {
        h.draw(std::move(e).id("l"));
        EXPECT_EQ(h.find("l")->text_content().view(), "Count");
        EXPECT_EQ(h.text_style("l")->colour, theme.text_muted);
        EXPECT_FLOAT_EQ(h.text_style("l")->font_size, 12);
    }
}

TEST_F(Primitives, CheckboxTogglesByClickAndFocusedKeys) {
    bool checked = false;
    int outer_clicks = 0, toggles = 0;
    auto toggle = std::make_shared<const std::function<void(Window&, App&)>>([&](Window& w, App&) {
        ++toggles;
        checked = !checked;
        // The tick depends on the captured flag, so the tree has to be built again before the
        // change can be seen.
        w.refresh();
    });
    h.set_root([&](Window&, App&) {
        return div()
            .id("outer")
            .size_full()
            .on_click([&](const ClickEvent&, Window&, App&) { ++outer_clicks; })
            .child(primitives::checkbox(theme, {"show-grid", "Show grid", checked, toggle}));
    });
    const Element* row = h.find("show-grid");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->child_elements()[0].child_elements().empty());
    // The label, not the box.
    Bounds label = row->child_elements()[1].bounds();
    h.click({label.origin.x + label.size.width / 2, label.origin.y + label.size.height / 2});
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(outer_clicks, 0);
    // Looked up again because the toggle rebuilt the tree and the old pointer belongs to the
    // previous one.
    row = h.find("show-grid");
    ASSERT_EQ(row->child_elements()[0].child_elements().size(), 1u);
    EXPECT_EQ(row->child_elements()[0].child_elements()[0].icon_path().view(), "icons/lucide/check.svg");

    // The click focused the row without a ring; Tab, which keeps it there (the only tab stop), shows the ring.
    auto ring = [&]() -> const Quad* {
        // The ring is an unfilled quad in the focus colour, 3 px outside the row on each side,
        // hence 6 px wider. With a 2 px border that leaves a 1 px gap around the row.
        const Bounds r = h.find("show-grid")->bounds();
        for (const Primitive& p : h.window().paint_list().primitives)
            if (const Quad* q = std::get_if<Quad>(&p); q && !q->background && q->border_colour == theme.focus &&
                                                       q->bounds.left() == r.left() - 3 &&
                                                       q->bounds.size.width == r.size.width + 6)
                return q;
        return nullptr;
    };
    EXPECT_EQ(ring(), nullptr);
    EXPECT_TRUE(h.key_down("tab"));
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(ring()->border_widths, Edges<float>::all(2));
    EXPECT_TRUE(h.key_down("enter"));
    EXPECT_TRUE(h.key_down("space", " "));
    // One click, Enter and Space make three toggles. The letter and the second Tab below add none,
    // and three flips from false end at true.
    EXPECT_EQ(toggles, 3);
    h.key_down("a", "a");
    h.key_down("tab");
    EXPECT_EQ(toggles, 3);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace zelvo::torvel
