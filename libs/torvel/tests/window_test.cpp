/*
 * Checks the title bar in a headless window 900 wide: its layout, where a press starts a window
 * move, and what its buttons ask of the platform. The root builder reads `filled` at each redraw,
 * so a test that sets it must refresh and run before measuring. Input goes to the centres of
 * elements found by id, and results come from bounds, painted quads or the platform's recorded
 * state.
 */
#include <gtest/gtest.h>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/window.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

struct ChromeTest : ::testing::Test {
    HeadlessHarness h{{900, 200}};
    Theme theme = Theme::dark();
    bool filled = false;
    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        h.set_root([this](Window&, App&) {
            Element left = div(), right = div();
            if (filled) {
                left.child(div().id("slot-button").width(px(120)).height(px(20)));
                right.child(div().width(px(60)).height(px(20)));
            }
            return div().flex_col().size_full().child(window::window_chrome(theme, std::move(left), std::move(right)));
        });
    }
    // Matches a quad to the element by exactly equal bounds and takes the first one with a
    // background; without a match it returns a default colour. The id must exist, as its bounds
    // are dereferenced unchecked.
    Hsla painted_bg(const char* id) {
        for (const Primitive& p : h.window().paint_list().primitives)
            if (const Quad* q = std::get_if<Quad>(&p); q && q->bounds == *h.bounds(id) && q->background)
                return q->background->solid;
        return {};
    }
};

TEST_F(ChromeTest, ThirdsKeepTheTitleCentred) {
    for (bool f : {false, true}) {
        filled = f;
        h.window().refresh();
        h.run();
        // A third of 900 whether the slots are empty or hold unequal widths of 120 and 60, which
        // keeps the title's centre at 450.
        EXPECT_FLOAT_EQ(h.bounds("titlebar-left")->size.width, 300);
        EXPECT_FLOAT_EQ(h.bounds("titlebar-right")->size.width, 300);
        Bounds title = *h.bounds("titlebar-title");
        EXPECT_NEAR(title.left() + title.size.width / 2, 450, 0.5);
        EXPECT_FLOAT_EQ(h.bounds("win-close")->right(), 900);
        EXPECT_FLOAT_EQ(h.bounds("win-close")->size.width, 46);
    }
    EXPECT_EQ(h.find("titlebar-title")->child_elements()[0].text_content().view(), "Zelvo Debugger");
}

TEST_F(ChromeTest, DragAreaExceptSlotsAndButtons) {
    filled = true;
    h.window().refresh();
    h.run();
    h.mouse_down(h.centre("titlebar-title"));
    h.mouse_up(h.centre("titlebar-title"));
    EXPECT_EQ(h.platform().moves_started, 1);
    h.mouse_down(h.centre("slot-button"));
    h.mouse_up(h.centre("slot-button"));
    h.mouse_down(h.centre("win-min"));
    h.mouse_up(h.centre("win-min"));
    // The count is cumulative: still 1 means neither the slot button nor the minimise button
    // started another move.
    EXPECT_EQ(h.platform().moves_started, 1);
    EXPECT_TRUE(h.platform().minimized);
}

TEST_F(ChromeTest, ButtonsZoomQuitAndHover) {
    h.click(h.centre("win-max"));
    EXPECT_TRUE(h.platform().maximized);
    h.click(h.centre("win-max"));
    EXPECT_FALSE(h.platform().maximized) << "restored";
    h.mouse_move(h.centre("win-close"));
    EXPECT_EQ(painted_bg("win-close"), theme.danger);
    h.mouse_move(h.centre("win-min"));
    EXPECT_EQ(painted_bg("win-min"), theme.surface_raised);
    h.click(h.centre("win-close"));
    EXPECT_TRUE(h.platform().quit_requested);
}

}  // namespace
}  // namespace zelvo::torvel
