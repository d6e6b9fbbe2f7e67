/*
 * Checks the collapsible panel and the header options that fold into a menu when their row is too
 * narrow. In the panel tests the root calls the current build function for each frame, so a test
 * replaces it, or changes what it captures, and refreshes. The options tests change widths in
 * their fixture and call relayout(). Both roots count the clicks that reach them in outer, which
 * tells a click kept by a control from one that passed through. The element lookups follow fixed
 * child positions, so they depend on the order in which a panel lays out its header.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/header_options.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

struct PanelTest : ::testing::Test {
    HeadlessHarness h{{500, 400}};
    // Makes the panel for the next frame. It has to be set before start(), since the root calls it
    // without a check.
    std::function<Panel()> build;
    int toggles = 0, outer = 0;
    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        // Panel::make takes no theme, so one is installed on the app before a root is built.
        theme::install(h.app(), Theme::dark());
    }
    void start() {
        h.set_root([this](Window&, App&) {
            return div()
                .id("column")
                .flex_col()
                .size_full()
                .on_click([this](const ClickEvent&, Window&, App&) { ++outer; })
                .child(build().into_element());
        });
    }
    // The frame is the element around the header "p" and the body. The root builds a new tree on a
    // refresh, so ask for it again after one.
    const Element* frame() { return &h.find("column")->child_elements()[0]; }
    // Right only for a panel without an icon: an icon would be the first child of the title row
    // and push the title to index 1.
    const Element& title_text() { return h.find("p")->child_elements()[0].child_elements()[0].child_elements()[0]; }
};

TEST_F(PanelTest, TitleInCapitalsByTheFullCaseRules) {
    build = [] { return Panel::make("p", "Save States"); };
    start();
    EXPECT_EQ(title_text().text_content().view(), "SAVE STATES");
    // One letter can become two in capitals, as ß becomes SS, so a letter-by-letter conversion
    // would fail here; accented letters must change too.
    build = [] { return Panel::make("p", "Straße für Étienne"); };
    h.window().refresh();
    h.run();
    EXPECT_EQ(title_text().text_content().view(), "STRASSE FÜR ÉTIENNE");
    EXPECT_FLOAT_EQ(h.bounds("p")->size.height, 36);
    EXPECT_EQ(h.find("p")->child_elements()[0].child_elements().size(), 1u) << "no icon, no detail";
}

TEST_F(PanelTest, FillModesAndCollapse) {
    struct Case {
        std::uint8_t fill;
        bool collapsed;
        bool frame_grows, frame_min0, body_grows;
        const char* chevron;
    };
    // Mode 0 keeps the natural height, mode 1 makes the frame and the body grow, and mode 2 makes
    // only the body grow while the frame may shrink to nothing. In the last row collapsed
    // overrides mode 1, and the frame stops growing.
    for (const Case& c : {Case{0, false, false, false, false, "icons/lucide/chevron-down.svg"},
                          Case{1, false, true, true, true, "icons/lucide/chevron-down.svg"},
                          Case{2, false, false, true, true, "icons/lucide/chevron-down.svg"},
                          Case{1, true, false, false, false, "icons/lucide/chevron-right.svg"}}) {
        build = [&] {
            return Panel::make("p", "Log").fill(c.fill).collapsed(c.collapsed).body(div().id("body-content"));
        };
        // The root is set in the first pass only; later passes refresh it, so the same panel goes
        // from one mode to the next.
        if (!h.find("column")) {
            start();
        } else {
            h.window().refresh();
            h.run();
        }
        const Style& f = frame()->style_record();
        // Growing means both a factor of 1 and a basis of zero, so that the height comes from the
        // free space and not from the content.
        EXPECT_EQ(f.flex_grow == 1 && f.flex_basis == relative(0), c.frame_grows) << int(c.fill);
        EXPECT_EQ(f.min_height == px(0), c.frame_min0) << int(c.fill);
        const Element* header = h.find("p");
        EXPECT_EQ(header->child_elements().back().child_elements().back().icon_path().view(), c.chevron);
        if (c.collapsed) {
            EXPECT_EQ(h.find("body-content"), nullptr);
            EXPECT_FLOAT_EQ(h.bounds("column")->size.height, 400);
            // The 36 px header and 1 px of border above and below make 38.
            EXPECT_FLOAT_EQ(frame()->bounds().size.height, 38) << "header plus the frame's borders";
        } else {
            ASSERT_NE(h.find("body-content"), nullptr);
            // The body follows the header, so it is the frame's second child and exists only while
            // the panel is open.
            const Style& b = frame()->child_elements()[1].style_record();
            EXPECT_EQ(b.flex_grow == 1 && b.min_height == px(0), c.body_grows) << int(c.fill);
        }
        if (c.fill == 1 && !c.collapsed) {
            EXPECT_FLOAT_EQ(frame()->bounds().size.height, 400);
        }
    }
}

TEST_F(PanelTest, HeaderClickTogglesOnlyWithAHandler) {
    build = [] { return Panel::make("p", "Memory").icon("icons/lucide/memory-stick.svg").detail("$7E0000"); };
    start();
    // Icon, title and detail, where a bare panel has the title alone.
    EXPECT_EQ(h.find("p")->child_elements()[0].child_elements().size(), 3u);
    h.click(h.centre("p"));
    EXPECT_EQ(toggles, 0);
    build = [this] {
        return Panel::make("p", "Memory").on_toggle([this](const ClickEvent&, Window&, App&) { ++toggles; });
    };
    h.window().refresh();
    h.run();
    h.click(h.centre("p"));
    EXPECT_EQ(toggles, 1);
}

// A header of plain values is built again only when one of them changed, not with its body; a kept header calls
// the toggle of the latest frame.
TEST_F(PanelTest, AHeaderIsBuiltAgainOnlyWhenWhatItShowsChanged) {
    // The build closure captures these locals by reference, so changing one and refreshing is
    // enough to show a different panel.
    int body = 0, first_toggles = 0;
    std::string title = "Memory";
    std::optional<std::string> detail;
    bool collapsed = false;
    bool latest_toggle = false;
    build = [&] {
        Panel p = Panel::make("p", SharedString(title))
                      .icon("icons/lucide/memory-stick.svg")
                      .collapsed(collapsed)
                      .on_toggle([&](const ClickEvent&, Window&, App&) { ++(latest_toggle ? toggles : first_toggles); })
                      .body(div().id("body-content").child(text(SharedString(std::to_string(body)))));
        if (detail) p = std::move(p).detail(SharedString(*detail));
        return p;
    };
    start();
    // A reference, not a copy: it is read again after each run and then gives the counts of the
    // latest frame.
    const Window::ViewCounts& views = h.window().last_frame_views();
    // The changes add up from case to case. By the last one the title is "Memory Bus", the detail
    // is set and the body has changed twice.
    const struct {
        const char* what;
        std::function<void()> change;
        bool header_built;
    } cases[] = {
        {"the body", [&] { ++body; }, false},
        {"the toggle listener", [&] { latest_toggle = true; }, false},
        {"the title", [&] { title = "Memory Bus"; }, true},
        {"a detail", [&] { detail = "$7E0000"; }, true},
        {"the body again", [&] { ++body; }, false},
        {"the collapsed flag", [&] { collapsed = true; }, true},
    };
    for (const auto& c : cases) {
        c.change();
        h.window().refresh();
        h.run();
        // One view is counted per frame, either rendered or kept, and that is the header. The body
        // can change without adding to these counts.
        EXPECT_EQ(views.rendered, c.header_built ? 1u : 0u) << c.what;
        EXPECT_EQ(views.kept, c.header_built ? 0u : 1u) << c.what;
    }
    const auto& title_row = h.find("p")->child_elements()[0].child_elements();
    ASSERT_EQ(title_row.size(), 3u) << "icon, title and detail";
    EXPECT_EQ(title_row[1].child_elements()[0].text_content().view(), "MEMORY BUS");
    EXPECT_EQ(h.find("body-content"), nullptr) << "collapsed";
    h.click(h.centre("p"));
    EXPECT_EQ(first_toggles, 0);
    EXPECT_EQ(toggles, 1);
    // A click on the header toggles the panel and also goes on to the column, unlike a click on a
    // button inside the header.
    EXPECT_EQ(outer, 1);
}

// Options controls of a fixed width, so the fold test compares known numbers.
header_options::OptionsBuilder fixed_options(float width) {
    // The id differs between the inline controls and those in the menu, so a test can tell which
    // were built. flex_none keeps the width as given, since shrinking would hide the overflow that
    // makes the header fold.
    return std::make_shared<const std::function<Element(bool, const Theme&)>>([width](bool in_menu, const Theme&) {
        return div().id(in_menu ? "opts-menu" : "opts").flex_none().width(px(width)).height(px(20));
    });
}

struct HeaderOptionsTest : ::testing::Test {
    HeadlessHarness h{{500, 300}};
    // Width of the box around the header options. It is narrower than the 500 px window, so the
    // fold depends on the box and not on the window.
    float row_width = 200;
    float options_width = 200;
    bool with_actions = false;
    int outer = 0;
    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        theme::install(h.app(), Theme::dark());
    }
    void start() {
        h.set_root([this](Window&, App&) {
            std::optional<Element> actions;
            // Left empty unless asked for, so the tests without actions measure the options alone.
            if (with_actions) actions.emplace(div().id("acts").flex_none().width(px(30)).height(px(20)));
            return div()
                .size_full()
                .on_click([this](const ClickEvent&, Window&, App&) { ++outer; })
                .child(div()
                           .flex_row()
                           .width(px(row_width))
                           .child(header_options::HeaderOptions("hdr", fixed_options(options_width), std::move(actions))
                                      .into_element()));
        });
    }
    // The button exists only while the options are folded, so finding it is the test for that.
    bool folded() { return h.find("header-options-button") != nullptr; }
    void relayout() {
        h.window().refresh();
        h.run();
    }
};

TEST_F(HeaderOptionsTest, ExactFitIsInlineOnePixelMoreFolds) {
    start();
    EXPECT_FALSE(folded());
    ASSERT_NE(h.find("opts"), nullptr);
    EXPECT_FLOAT_EQ(h.bounds("opts")->right(), 200) << "flush right";
    // 200 px in a 200 px row still fits, so the limit itself counts as inline; 201 is the first
    // width that folds.
    options_width = 201;
    relayout();
    EXPECT_TRUE(folded());
    EXPECT_FLOAT_EQ(h.bounds("header-options-button")->size.width, 26);
    EXPECT_FLOAT_EQ(h.bounds("header-options-button")->right(), 200);
}

TEST_F(HeaderOptionsTest, ActionsCountTowardsTheWidthAndStayVisible) {
    with_actions = true;
    options_width = 162;  // 162 + 8 + 30 = 200
    start();
    EXPECT_FALSE(folded());
    // 163 + 8 + 30 = 201, one pixel too many. The options fold, but the actions stay in the row.
    options_width = 163;
    relayout();
    EXPECT_TRUE(folded());
    ASSERT_NE(h.find("acts"), nullptr);
    // The 8 px gap that separates the actions from the inline options also separates them from the
    // button.
    EXPECT_FLOAT_EQ(h.bounds("acts")->right() + 8, h.bounds("header-options-button")->left());
}

TEST_F(HeaderOptionsTest, MenuOpensClosesOnceAndKeepsClicksInside) {
    options_width = 300;
    start();
    ASSERT_TRUE(folded());
    h.click(h.centre("header-options-button"));
    ASSERT_NE(h.find("header-options-menu"), nullptr);
    EXPECT_EQ(outer, 0);
    Bounds menu = *h.bounds("header-options-menu");
    // 300 of controls, 2 * 8 of padding and 2 * 1 of border make 318.
    EXPECT_FLOAT_EQ(menu.size.width, 318) << "300 px controls, 0.5 rem padding, border";
    // Aligned with the box's right edge at 200, the menu would begin at 200 - 318 = -118, so it is
    // moved to 6 px from the window's edge.
    EXPECT_FLOAT_EQ(menu.left(), 6) << "its top-right corner at the box's right edge would leave the window";
    EXPECT_FLOAT_EQ(menu.top(), h.bounds("hdr")->bottom() + 4);
    h.click(h.centre("header-options-content"));
    EXPECT_EQ(outer, 0) << "clicks in the menu stop there";
    EXPECT_NE(h.find("header-options-menu"), nullptr);
    // The button lies outside the menu, so this click could close the menu as a press outside and
    // then open it again as a click on the button. It must count once.
    h.click(h.centre("header-options-button"));
    EXPECT_EQ(h.find("header-options-menu"), nullptr) << "closed once, not reopened";

    h.click(h.centre("header-options-button"));
    EXPECT_TRUE(h.key_down("escape"));
    EXPECT_EQ(h.find("header-options-menu"), nullptr);
    // Enter opens the menu again because the button has the focus once more after Escape.
    EXPECT_TRUE(h.key_down("enter"));
    EXPECT_NE(h.find("header-options-menu"), nullptr);
    // The menu spans 6 to 324 across, so x = 450 is outside it.
    h.mouse_down({450, 250});
    h.mouse_up({450, 250});
    EXPECT_EQ(h.find("header-options-menu"), nullptr) << "a press outside closes";
}

TEST_F(HeaderOptionsTest, WideningWhileOpenClosesAndClearsTheButtonsFocus) {
    options_width = 300;
    start();
    h.click(h.centre("header-options-button"));
    ASSERT_NE(h.find("header-options-menu"), nullptr);
    // The click on the button left the focus set; the check further down needs something to be
    // cleared.
    EXPECT_TRUE(h.window().focused());
    // The 300 px of controls fit in 400, so the button goes away while its menu is open, and the
    // menu and the focus must go with it.
    row_width = 400;
    relayout();
    EXPECT_FALSE(folded());
    EXPECT_EQ(h.find("header-options-menu"), nullptr);
    EXPECT_FALSE(h.window().focused());
    // Folding again brings back the button only. This shows that the open state was reset, not
    // just hidden while the options were inline.
    row_width = 200;
    relayout();
    EXPECT_TRUE(folded());
    EXPECT_EQ(h.find("header-options-menu"), nullptr) << "stays closed";
}

TEST_F(PanelTest, OptionsTakeTheActionsIntoTheirElement) {
    build = [] {
        return Panel::make("p", "Tiles")
            .options(fixed_options(40))
            .actions(div().id("zoom").width(px(20)).height(px(10)));
    };
    start();
    ASSERT_NE(h.find("p-options"), nullptr);
    ASSERT_NE(h.find("zoom"), nullptr);
    const Element* header = h.find("p");
    // The right group would have a second child if the zoom action were placed there as well as in
    // the options element.
    EXPECT_EQ(header->child_elements().back().child_elements().size(), 1u) << "right group holds only the chevron";
}

TEST_F(PanelTest, AButtonInTheHeaderNeverTogglesThePanel) {
    // With options the actions sit in the options' element, without them in the right group: both keep clicks.
    int pressed = 0;
    for (const bool with_options : {false, true}) {
        SCOPED_TRACE(with_options);
        build = [&] {
            Panel p = Panel::make("p", "Console")
                          .on_toggle([this](const ClickEvent&, Window&, App&) { ++toggles; })
                          .actions(div().id("trash").width(px(20)).height(px(20)).on_click(
                              [&](const ClickEvent&, Window&, App&) { ++pressed; }));
            if (with_options) p = std::move(p).options(fixed_options(40));
            return p;
        };
        // Reset for each pass, because the three counts outlive the loop body and are compared
        // with exact numbers.
        toggles = pressed = outer = 0;
        start();
        ASSERT_NE(h.find("trash"), nullptr);
        h.click(h.centre("trash"));
        EXPECT_EQ(pressed, 1);
        // The action keeps its click: neither the header's toggle nor the column's listener hears
        // it, wherever the action is placed.
        EXPECT_EQ(toggles, 0);
        EXPECT_EQ(outer, 0);
        h.click(h.centre("p"));  // the header itself still toggles
        EXPECT_EQ(toggles, 1);
    }
}

}  // namespace
}  // namespace zelvo::torvel
