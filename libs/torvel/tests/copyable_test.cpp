/*
 * Checks an element that copies a text when clicked and covers its content with a "Copied" overlay
 * for one second. The fixture builds it in a headless window from a text and a boxed flag, and the
 * tests move the harness clock by hand, so the second passes without real waiting. They look at
 * the clipboard, at the children of the "pc" element and at its bounds, also inside a memo and
 * when the window goes away early.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/copyable.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using std::chrono::milliseconds;

struct CopyableTest : ::testing::Test {
    // Held by pointer so that a test can destroy the window and the application before the fixture
    // itself ends.
    std::unique_ptr<HeadlessHarness> h = std::make_unique<HeadlessHarness>(Size{300, 100});
    bool boxed = false;
    SharedString text = "$00:8000";
    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h->text_system()));
        // The theme has to be installed before the root is set, because the root closure reads it
        // from the application.
        theme::install(h->app(), Theme::dark());
        h->set_root([this](Window&, App& app) {
            auto theme = GlobalTheme::get(app);
            Copyable c = Copyable::make("pc", text).child(primitives::value_text(*theme, "PC 8000").id("value"));
            if (boxed) c = std::move(c).boxed();
            return div().flex_row().width(px(300)).child(std::move(c).into_element());
        });
    }
    // The content alone is one child; the overlay is added as a second one next to it.
    bool overlay() { return h->find("pc")->child_elements().size() == 2; }
};

TEST_F(CopyableTest, ClickCopiesAndShowsCopiedForOneSecondFromTheFirstClick) {
    Bounds before = *h->bounds("value");
    EXPECT_FALSE(overlay());
    h->click(h->centre("pc"));
    ASSERT_TRUE(h->platform().clipboard);
    EXPECT_EQ(h->platform().clipboard->text(), "$00:8000");
    ASSERT_TRUE(overlay());
    EXPECT_EQ(*h->bounds("value"), before) << "the content keeps its place while hidden";
    // The content stays in the tree at zero opacity, so it still takes its space and the row does
    // not jump.
    EXPECT_EQ(h->find("pc")->child_elements()[0].style_record().opacity, 0.0f);
    const Element& row = h->find("pc")->child_elements()[1].child_elements()[0];
    EXPECT_EQ(row.child_elements()[1].child_elements()[0].text_content().view(), "Copied");

    // The second click at 500 ms copies again but does not extend the overlay: it is still there
    // at 999 ms and gone at 1000 ms. The last step goes on to 1600 ms, past the 1500 ms at which a
    // second of its own would have ended.
    h->advance_clock(milliseconds(500));
    // Emptied so that the next check can tell a new copy from the first one.
    h->platform().clipboard.reset();
    h->click(h->centre("pc"));
    EXPECT_TRUE(h->platform().clipboard);
    h->advance_clock(milliseconds(499));
    EXPECT_TRUE(overlay());
    h->advance_clock(milliseconds(1));
    EXPECT_FALSE(overlay()) << "gone 1 s after the first click";
    h->advance_clock(milliseconds(600));
    EXPECT_FALSE(overlay());
    EXPECT_EQ(*h->bounds("value"), before);
}

// Inside a memo that nothing changes (as a debugger panel is while paused), the overlay still goes after its
// second, with the pointer resting on it and with the pointer gone.
TEST_F(CopyableTest, InsideAKeptMemoTheOverlayStillGoes) {
    // An owner without state and a constant memo key give the memo no reason of its own to build
    // again.
    struct Owner {};
    Entity<Owner> owner = h->app().make<Owner>([](Context<Owner>&) { return Owner{}; });
    h->set_root([&](Window&, App&) {
        return div().size_full().child(memo(owner.downgrade(), MemoKey{}, [](Owner&, Context<Owner>& cx, Window&) {
            auto theme = GlobalTheme::get(cx.app());
            return div().flex_row().width(px(300)).child(
                Copyable::make("pc", "$00:8000").child(primitives::value_text(*theme, "PC 8000")).into_element());
        }));
    });
    h->run();
    for (const bool pointer_stays : {true, false}) {
        SCOPED_TRACE(pointer_stays ? "pointer resting on it" : "pointer gone");
        h->click(h->centre("pc"));
        ASSERT_TRUE(overlay());
        // The far corner of the 300 by 100 window, away from the element.
        if (!pointer_stays) h->mouse_move({299, 99});
        h->advance_clock(milliseconds(1000));
        EXPECT_FALSE(overlay());
    }
}

// An empty text is still a copy: the clipboard then holds an empty string, which differs from
// holding nothing. Boxed, the element spans the 300 px row and its border takes the accent colour
// while the overlay shows.
TEST_F(CopyableTest, EmptyTextStillCopiesAndBoxedFillsTheRow) {
    text = "";
    boxed = true;
    h->window().refresh();
    h->run();
    EXPECT_FLOAT_EQ(h->bounds("pc")->size.width, 300);
    EXPECT_EQ(h->style("pc")->background->solid, GlobalTheme::get(h->app())->surface_raised);
    h->click(h->centre("pc"));
    ASSERT_TRUE(h->platform().clipboard);
    EXPECT_EQ(h->platform().clipboard->text(), "");
    EXPECT_TRUE(overlay());
    EXPECT_EQ(h->style("pc")->border_colour, GlobalTheme::get(h->app())->accent);
}

// The check is that destroying everything while the overlay's second is still running does not
// crash.
TEST_F(CopyableTest, ClosingTheWindowDuringTheSecondIsQuiet) {
    h->click(h->centre("pc"));
    EXPECT_TRUE(overlay());
    h.reset();  // the window and application go; the pending reset must not touch them
    SUCCEED();
}

}  // namespace
}  // namespace zelvo::torvel
