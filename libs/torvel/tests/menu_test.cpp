/*
 * Drives the context menu and the modal popover in a headless 400 by 300 window and checks their
 * place, colours, presses, keys and focus. The root closure reads open_at, entries and modal
 * whenever it is built, so a test sets these, then calls start(), or refresh() and run() once the
 * root is set. Listeners append to log, which lets a test compare the order of events as well as
 * their number. The dismiss callback clears open_at and asks for a refresh, and that is how a menu
 * disappears.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

struct MenuTest : ::testing::Test {
    HeadlessHarness h{{400, 300}};
    Theme theme = Theme::dark();
    std::vector<std::string> log;
    // Anchor of the menu and its open flag in one: while it is empty the root has no menu child.
    std::optional<Point> open_at;
    int entries = 3;
    bool modal = false;
    FocusHandle before;  // the focus when the menu opens

    // A fatal failure in SetUp makes gtest skip the test body, so no layout is measured without
    // the fonts.
    void SetUp() override { ASSERT_TRUE(assets::register_fonts(h.text_system())); }
    void start() {
        h.set_root([this](Window&, App&) {
            Element root = div()
                               .size_full()
                               .relative_position()
                               .child(div().id("under").size(px(400)).on_mouse_down(
                                   MouseButton::Left,
                                   [this](const MouseDownEvent&, Window&, App&) { log.push_back("under pressed"); }))
                               .child(div().id("before").size(px(10)).track_focus(before));
            // The menu is the last child of the root, after the 400 px "under" square that covers
            // the whole window.
            if (open_at) {
                auto dismiss = [this](Window& w, App&) {
                    log.push_back("dismiss");
                    open_at.reset();
                    w.refresh();
                };
                if (modal) {
                    root.child(menu::modal_popover(theme, *open_at, div().size(px(100)).id("settings"), dismiss));
                } else {
                    std::vector<menu::MenuEntry> list;
                    for (int i = 0; i < entries; ++i) {
                        // The name is local to the loop, so the listener captures it by value; it
                        // runs long after the loop has ended.
                        std::string name = "Entry " + std::to_string(i);
                        list.push_back({SharedString(name),
                                        [this, name](const ClickEvent&, Window&, App&) { log.push_back(name); }});
                    }
                    root.child(menu::context_menu(theme, *open_at, std::move(list), dismiss));
                }
            }
            return root;
        });
    }
};

TEST_F(MenuTest, ContextMenuSitsAtTheAnchorOrIsMovedInsideBySixPixels) {
    open_at = Point{100, 80};
    start();
    Bounds b = *h.bounds("context-menu");
    EXPECT_EQ(b.origin, (Point{100, 80}));
    EXPECT_FLOAT_EQ(b.size.width, 182) << "180 px list inside a 1 px border";
    // From 390 the 182 px menu would reach 572. It is moved until its right edge is at 400 - 6 =
    // 394, and its bottom edge at 300 - 6 = 294.
    open_at = Point{390, 290};
    h.window().refresh();
    h.run();
    b = *h.bounds("context-menu");
    EXPECT_FLOAT_EQ(b.right(), 394);
    EXPECT_FLOAT_EQ(b.bottom(), 294);
}

TEST_F(MenuTest, PressOutsideDismissesFirstInsideDoesNot) {
    open_at = Point{100, 80};
    start();
    // Choosing an entry runs only the entry's listener. Nothing clears open_at, so the menu is
    // still there for the presses below.
    h.click(h.centre(ElementId("menu-item", 1)));
    EXPECT_EQ(log, (std::vector<std::string>{"Entry 1"}));
    Bounds b = *h.bounds("context-menu");
    h.mouse_down({b.origin.x + 5, b.origin.y + 2});  // the list's padding
    h.mouse_up({b.origin.x + 5, b.origin.y + 2});
    EXPECT_EQ(log.size(), 1u);
    h.mouse_down({20, 20}, MouseButton::Left);
    // The order matters: the menu hears the press first, and the press still goes on to the
    // element under it.
    EXPECT_EQ(log, (std::vector<std::string>{"Entry 1", "dismiss", "under pressed"}));
    EXPECT_EQ(h.find("context-menu"), nullptr);
}

TEST_F(MenuTest, RightButtonOutsideDismissesToo) {
    open_at = Point{100, 80};
    start();
    h.mouse_down({20, 20}, MouseButton::Right);
    // "under" listens to the left button only, so the dismissal is the single entry.
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss"}));
}

TEST_F(MenuTest, EmptyMenuAndRowHover) {
    entries = 0;
    open_at = Point{10, 10};
    start();
    Bounds b = *h.bounds("context-menu");
    EXPECT_FLOAT_EQ(b.size.width, 182);
    // 2 px of border and 8 px of padding remain when there are no rows.
    EXPECT_FLOAT_EQ(b.size.height, 2 + 8);
    entries = 2;
    h.window().refresh();
    h.run();
    Point row = h.centre(ElementId("menu-item", 0));
    h.mouse_move(row);
    // The highlight is looked up among the painted quads by the row's exact bounds; if several
    // match, the last one painted is kept.
    const Quad* hovered = nullptr;
    for (const Primitive& p : h.window().paint_list().primitives)
        if (const Quad* q = std::get_if<Quad>(&p); q && q->bounds == *h.bounds(ElementId("menu-item", 0))) hovered = q;
    ASSERT_NE(hovered, nullptr);
    EXPECT_EQ(hovered->background->solid, theme.accent_selection);
    EXPECT_EQ(h.text_style(ElementId("menu-item", 1))->colour, theme.text_secondary);
}

TEST_F(MenuTest, KeyboardHighlightsChoosesAndDismissesThenGivesTheFocusBack) {
    // Started with open_at empty, so that "before" can hold the focus first and the menu has
    // something to give it back to.
    start();
    before.focus(h.window());
    open_at = Point{100, 80};
    h.window().refresh();
    h.run();
    EXPECT_FALSE(h.window().is_focused(before)) << "the open menu takes the keys";
    // The background is optional: an empty one means the row is not highlighted.
    auto lit = [&](int i) { return h.style(ElementId("menu-item", static_cast<std::uint64_t>(i)))->background; };
    EXPECT_FALSE(lit(0)) << "nothing highlighted before an arrow";
    // With no row highlighted there is nothing to choose, and the key is reported as not handled.
    EXPECT_FALSE(h.key_down("enter"));
    EXPECT_TRUE(h.key_down("down"));
    ASSERT_TRUE(lit(0));
    EXPECT_EQ(lit(0)->solid, theme.accent_selection);
    EXPECT_EQ(h.text_style(ElementId("menu-item", 0))->colour, theme.accent);
    h.key_down("down");
    EXPECT_FALSE(lit(0));
    EXPECT_TRUE(lit(1));
    h.key_down("up");
    // From row 1 the first "up" goes to row 0 and the second wraps to row 2, the last of three.
    h.key_down("up");
    EXPECT_TRUE(lit(2)) << "wraps from the first row to the last";
    h.key_down("home");
    EXPECT_TRUE(lit(0));
    h.key_down("end");
    EXPECT_TRUE(lit(2));
    // One up from row 2 is row 1, which is why Enter, and then Space, log "Entry 1".
    h.key_down("up");
    EXPECT_TRUE(h.key_down("enter"));
    EXPECT_EQ(log, (std::vector<std::string>{"Entry 1"}));
    h.key_down("space");
    EXPECT_EQ(log, (std::vector<std::string>{"Entry 1", "Entry 1"}));
    EXPECT_TRUE(h.key_down("escape"));
    EXPECT_EQ(log, (std::vector<std::string>{"Entry 1", "Entry 1", "dismiss"}));
    EXPECT_EQ(h.find("context-menu"), nullptr);
    EXPECT_TRUE(h.window().is_focused(before));
    // opened again: a fresh highlight
    open_at = Point{100, 80};
    h.window().refresh();
    h.run();
    // Row 1 was highlighted when Escape closed the menu, so a kept highlight would show here.
    EXPECT_FALSE(lit(0));
    EXPECT_FALSE(lit(1));
}

TEST_F(MenuTest, EscapeDismissesTheModal) {
    modal = true;
    start();
    before.focus(h.window());
    open_at = Point{300, 50};
    h.window().refresh();
    h.run();
    EXPECT_FALSE(h.key_down("down")) << "a modal keeps the arrows for its controls";
    EXPECT_TRUE(h.key_down("escape"));
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss"}));
    EXPECT_TRUE(h.window().is_focused(before));
}

TEST_F(MenuTest, TallerThanTheWindowItScrolls) {
    entries = 40;
    open_at = Point{10, 100};
    start();
    Bounds b = *h.bounds("context-menu");
    // The anchor's y of 100 is given up: the height is capped at 300 - 2 * 6 = 288, which leaves
    // only y = 6 for the top. The other rows are reached by scrolling.
    EXPECT_FLOAT_EQ(b.top(), 6);
    EXPECT_FLOAT_EQ(b.size.height, 288);
    EXPECT_GT(h.find("context-menu")->scroll_max().height, 0);
}

TEST_F(MenuTest, ModalBackdropDismissesPanelDoesNot) {
    modal = true;
    open_at = Point{300, 50};
    start();
    Bounds panel = *h.bounds("popover");
    // The modal's anchor is its top-right corner, unlike the context menu's, which is the top-left
    // one.
    EXPECT_FLOAT_EQ(panel.right(), 300);
    EXPECT_FLOAT_EQ(panel.top(), 50);
    EXPECT_EQ(h.style("popover")->box_shadows.size(), 2u);
    h.click(h.centre("settings"));
    EXPECT_TRUE(log.empty());
    h.mouse_down({20, 250});
    // The point is over "under" too, yet "under pressed" is absent: the backdrop keeps the press,
    // where a context menu lets it through.
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss"}));
}

// A root that takes the keyboard back on every press, before anything under the pointer (as a view that owns the
// keys does), and a modal with a control that takes clicks and one that takes the focus for itself (as a text
// field does): after a press on either, Escape still closes the modal.
TEST_F(MenuTest, APressInsideTheModalKeepsEscapeWithIt) {
    FocusHandle field;
    bool open = false;
    int ticked = 0;
    h.set_root([&](Window&, App&) {
        // The capture phase runs before the pressed element's own listener, so "before" takes the
        // focus first and "field" can then take it for itself.
        Element root = div().size_full().relative_position().track_focus(before).mouse_down_listener(
            std::nullopt, DispatchPhase::Capture, Hit::Anywhere,
            [&](const MouseDownEvent&, Window& w, App&) { before.focus(w); });
        if (open) {
            Element content =
                div()
                    .flex_col()
                    .child(
                        div().id("toggle").size(px(40)).on_click([&](const ClickEvent&, Window&, App&) { ++ticked; }))
                    .child(div().id("field").size(px(40)).track_focus(field).on_mouse_down(
                        MouseButton::Left, [&](const MouseDownEvent&, Window& w, App&) { field.focus(w); }));
            root.child(menu::modal_popover(theme, Point{300, 50}, std::move(content), [&](Window& w, App&) {
                open = false;
                w.refresh();
            }));
        }
        return root;
    });
    for (const std::string_view pressed : {"toggle", "field"}) {
        SCOPED_TRACE(pressed);
        // Each pass begins with the modal closed and the focus on "before", so the modal opens
        // from the same state both times.
        before.focus(h.window());
        open = true;
        h.window().refresh();
        h.run();
        h.click(h.centre(ElementId(SharedString(pressed))));
        h.run();
        EXPECT_TRUE(open);
        EXPECT_EQ(h.window().is_focused(field), pressed == "field") << "the field keeps what it took";
        EXPECT_TRUE(h.key_down("escape"));
        h.run();
        EXPECT_FALSE(open) << "Escape did not close the modal";
        if (pressed == "toggle") {
            EXPECT_TRUE(h.window().is_focused(before)) << "the keyboard goes back where it was";
        }
    }
    // Only the first pass presses the toggle, so one tick shows that its click arrived once
    // despite the focus change.
    EXPECT_EQ(ticked, 1);
}

}  // namespace
}  // namespace zelvo::torvel
