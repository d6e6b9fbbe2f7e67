/*
 * Covers the way from a core's system information to the status bar: first the conversion into a
 * summary, then the strip drawn from it. The fixture's builder reads the summary on a draw, so a
 * test assigns a new one and calls show() again after the first start(). Elements are found by
 * position: the strip holds a left group with badge, title and features, and a right group with
 * the status.
 */
#include <gtest/gtest.h>

#include <memory>

#include "image.hpp"
#include "views_support.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/torvel/components/status_bar.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

TEST(SystemSummaryFromCore, FieldsOfTheRealCores) {
    auto snes = snes::debug::test::make_core();
    ASSERT_NE(snes, nullptr);
    SystemInfo info = snes->system_info();
    ASSERT_FALSE(info.tags.empty()) << "the SNES core reports its map, video standard and ROM size";
    // Copied before info is moved into the conversion, since its strings may be gone afterwards.
    const std::vector<SharedString> tags = info.tags;
    const SharedString name = info.name, rom = info.rom_name;
    SystemSummary s = SystemSummary::from_core(std::move(info));
    EXPECT_EQ(s.tags, tags);
    EXPECT_EQ(s.system, "SNES");
    // The title comes from the ROM name; the system name goes into the badge.
    EXPECT_EQ(s.title, rom);
    // The conversion leaves the status blank, for whoever shows the bar to fill in.
    EXPECT_TRUE(s.status.empty());

    // A ROM of 1024 zero bytes is enough here, as only the descriptive fields are read.
    gba::debug::GbaDebugCore gba(std::vector<std::uint8_t>(0x400, 0), SharedString("bar.gba"));
    SystemSummary g = SystemSummary::from_core(gba.system_info());
    EXPECT_TRUE(g.tags.empty()) << "a core with no tags gives an empty tag list";
    EXPECT_EQ(g.system, "GBA");
    EXPECT_TRUE(g.status.empty());

    // Empty strings pass through unchanged: the blank tag is kept, so two tags go in and two come
    // out.
    SystemSummary e = SystemSummary::from_core(SystemInfo{{SharedString(""), SharedString("x")}, "", ""});
    EXPECT_EQ(e.tags.size(), 2u);
    EXPECT_TRUE(e.tags[0].empty() && e.system.empty() && e.title.empty() && e.status.empty());
}

// The accessors search the tree again on a call, so after show() they give the new frame's
// elements. They need start() to have run, because the "bar" element is dereferenced unchecked.
struct StatusBarTest : test::ViewHarness {
    SystemSummary summary;
    void start() {
        build = [this] {
            // The strip gets the globally installed theme, while the expectations use the
            // fixture's own theme field; the two must agree.
            return div().id("bar").width(full()).child(status_bar::status_bar(GlobalTheme::get(h.app()), summary));
        };
        show();
    }
    const Element& strip() { return h.find("bar")->child_elements()[0]; }
    const Element& left() { return strip().child_elements()[0]; }
    const Element& right() { return strip().child_elements()[1]; }
};

TEST_F(StatusBarTest, BadgeTitleFeaturesAndStatus) {
    // In order: features, system, title, status.
    summary = {{"LoROM", "NTSC", "1 MB"}, "SNES", "PANEL TEST", "paused $00:8000"};
    start();
    EXPECT_FLOAT_EQ(strip().bounds().size.height, 34);
    EXPECT_EQ(strip().style_record().background, solid_background(theme.surface));
    EXPECT_FLOAT_EQ(strip().style_record().border_widths.top, 1);
    EXPECT_FLOAT_EQ(strip().style_record().border_widths.bottom, 0);
    EXPECT_EQ(test::texts_of(left()), (std::vector<std::string>{"SNES", "PANEL TEST", "LoROM", "NTSC", "1 MB"}));
    const auto& items = left().child_elements();
    // Three features give 1 + 1 + 3 * 2 = 8 children.
    ASSERT_EQ(items.size(), 8u) << "badge, title, then a divider before each feature";
    const Element& badge = items[0];
    EXPECT_EQ(badge.style_record().background, solid_background(theme.accent_selection));
    EXPECT_EQ(badge.text_style().colour, theme.accent);
    EXPECT_EQ(badge.text_style().font_weight, 600);
    EXPECT_FLOAT_EQ(badge.bounds().size.height, 18);
    EXPECT_EQ(items[1].text_style().colour, theme.text_secondary);
    // Dividers sit at the even places from 2 on, so the features are at 3, 5 and 7.
    for (std::size_t i : {2u, 4u, 6u}) {
        EXPECT_FLOAT_EQ(items[i].bounds().size.width, 1);
        EXPECT_FLOAT_EQ(items[i].bounds().size.height, 12);
        EXPECT_EQ(items[i].style_record().background, solid_background(theme.border_strong));
    }
    EXPECT_EQ(items[3].text_style().colour, theme.text_muted);
    EXPECT_EQ(items[3].text_style().font_family, theme.ui_font);
    EXPECT_EQ(test::texts_of(right()), std::vector<std::string>{"paused $00:8000"});
    EXPECT_EQ(right().child_elements()[0].text_style().font_family, theme.mono_font);
    EXPECT_EQ(right().child_elements()[0].text_style().colour, theme.text_secondary);
    // 0.75 rem is 12 px at 16 px to the rem.
    EXPECT_FLOAT_EQ(right().bounds().right(), strip().bounds().right() - 12) << "right end, inside 0.75 rem";
}

TEST_F(StatusBarTest, EmptyFieldsAndLightTheme) {
    // No title, two features: badge, divider, feature, divider, feature. No status: an empty right group.
    summary = {{"A", "B"}, "GBA", "", ""};
    start();
    EXPECT_EQ(left().child_elements().size(), 5u);
    // The right group is still there without a status, so the two positions stay valid.
    EXPECT_TRUE(right().child_elements().empty());
    // Less than the 12 px kept free at the right: 0.5 rem is 8 px.
    EXPECT_FLOAT_EQ(left().bounds().origin.x, strip().bounds().origin.x + 8) << "left end, after 0.5 rem";

    // No features and an empty name: the badge alone, an 18 px pill of padding only.
    summary = {{}, "", "", ""};
    // The builder set by start() is still in place, so drawing again is enough to pick up the new
    // summary.
    show();
    ASSERT_EQ(left().child_elements().size(), 1u);
    EXPECT_FLOAT_EQ(left().child_elements()[0].bounds().size.height, 18);
    EXPECT_FLOAT_EQ(left().child_elements()[0].bounds().size.width, 16);

    // A title of spaces is shown; the light theme only changes colours.
    summary = {{}, "SNES", "  ", "run"};
    // Both copies change together: this one for the expected colours, the installed one below for
    // the colours drawn.
    theme = Theme::light_theme();
    theme::install(h.app(), theme);
    show();
    // Badge and title: only a title of no characters is left out, and two spaces are not trimmed
    // away.
    EXPECT_EQ(left().child_elements().size(), 2u);
    EXPECT_EQ(strip().style_record().background, solid_background(theme.surface));
    EXPECT_EQ(left().child_elements()[0].style_record().background, solid_background(theme.accent_selection));
    EXPECT_FLOAT_EQ(strip().bounds().size.height, 34);
}

}  // namespace
}  // namespace zelvo::torvel
