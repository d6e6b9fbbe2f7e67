/*
 * Drives a combobox trigger and its menu in a headless window with clicks and keys. The fixture
 * plays the caller: it owns the options, the selected value and the open flag, and its root
 * closure builds the tree from them for each frame. The callbacks write that state, add a line to
 * the log and ask for a refresh, so a test can check both the order of the calls and what is drawn
 * afterwards. State that a test changes by hand needs a refresh and a run before it shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

struct ComboTest : ::testing::Test {
    HeadlessHarness h{{400, 300}};
    Theme theme = Theme::dark();
    std::vector<combobox::ComboOption> options = {{"execute", "PC"}, {"read", "Read"}, {"write", "Write"}};
    std::string selected = "execute";
    bool open = false;
    std::vector<std::string> log;

    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        h.set_root([this](Window&, App&) {
            std::string label;
            // The loop does not stop at a match, so of two options with the same value the later
            // label is shown. A value that matches none leaves the label empty.
            for (const auto& o : options)
                if (o.value.view() == selected) label = o.label.str();
            Element root = div().size_full().child(div().flex_row().padding(px(20)).child(
                combobox::trigger(theme, "bp-kind", SharedString(label), [this](const ClickEvent&, Window& w, App&) {
                    open = !open;
                    log.push_back("trigger");
                    w.refresh();
                })));
            if (open) {
                // The trigger built above has no layout yet, so the menu is placed from the bounds
                // the harness already holds, 4 px below the trigger's bottom edge. Without such
                // bounds an empty rectangle is used.
                Bounds t = h.bounds("bp-kind").value_or(Bounds{});
                root.child(combobox::menu(
                    theme, options, selected,
                    [this](const SharedString& v, Window& w, App&) {
                        log.push_back("select " + v.str());
                        // The open flag is cleared along with the choice, before the refresh, so
                        // the next tree has no menu.
                        selected = v.str();
                        open = false;
                        w.refresh();
                    },
                    {t.left(), t.bottom() + 4},
                    [this](Window& w, App&) {
                        log.push_back("dismiss");
                        open = false;
                        w.refresh();
                    }));
            }
            return root;
        });
    }
};

// The highlight starts at the selected row and wraps at both ends. From row 1, two downs go to 2
// and then 0, which picks "execute"; from row 0, one up goes to 2. Enter on the untouched
// highlight still reports a selection, and escape leaves the choice alone.
TEST_F(ComboTest, KeyboardStartsAtTheCurrentChoice) {
    selected = "read";
    h.window().refresh();
    h.run();
    h.click(h.centre("bp-kind"));
    ASSERT_NE(h.find("combobox-menu"), nullptr);
    EXPECT_TRUE(h.key_down("enter"));
    EXPECT_EQ(log, (std::vector<std::string>{"trigger", "select read"}));
    EXPECT_EQ(h.find("combobox-menu"), nullptr);
    h.click(h.centre("bp-kind"));
    h.key_down("down");
    h.key_down("down");
    h.key_down("enter");
    EXPECT_EQ(log, (std::vector<std::string>{"trigger", "select read", "trigger", "select execute"}));
    h.click(h.centre("bp-kind"));
    h.key_down("up");
    EXPECT_EQ(h.text_style(ElementId("combo-option", 2))->colour, theme.accent) << "the highlight";
    EXPECT_EQ(h.text_style(ElementId("combo-option", 1))->colour, theme.text_secondary);
    h.key_down("escape");
    EXPECT_EQ(log.back(), "dismiss");
    EXPECT_EQ(selected, "execute");
}

TEST_F(ComboTest, OpenSelectAndDismiss) {
    EXPECT_FLOAT_EQ(h.bounds("bp-kind")->size.height, 24);
    h.click(h.centre("bp-kind"));
    ASSERT_NE(h.find("combobox-menu"), nullptr);
    // The selected row carries the check mark and the accent.
    const Element* row0 = h.find(ElementId("combo-option", 0));
    // An unselected row has its label as sole child, so counting children is enough to tell
    // whether the check mark is there.
    EXPECT_EQ(row0->child_elements().size(), 2u);
    EXPECT_EQ(h.text_style(ElementId("combo-option", 0))->colour, theme.accent);
    EXPECT_EQ(h.find(ElementId("combo-option", 1))->child_elements().size(), 1u);
    h.click(h.centre(ElementId("combo-option", 2)));
    EXPECT_EQ(log, (std::vector<std::string>{"trigger", "select write"}));
    EXPECT_EQ(h.find("combobox-menu"), nullptr);
    EXPECT_EQ(h.find("bp-kind")->child_elements()[0].child_elements()[0].text_content().view(), "Write");

    h.click(h.centre("bp-kind"));
    // The point lies near the window's far corner, outside the menu. The press alone dismisses it,
    // and four log entries prove that this was reported once: trigger, select, trigger, dismiss.
    h.mouse_down({390, 290});
    EXPECT_EQ(log.back(), "dismiss");
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(ComboTest, UnknownSelectionHighlightsNothingAndDuplicatesBothShow) {
    selected = "none";
    options.push_back({"read", "Read again"});
    open = true;
    h.window().refresh();
    h.run();
    h.window().refresh();
    h.run();
    // One child in each row means that no row has a check mark.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(h.find(ElementId("combo-option", i))->child_elements().size(), 1u) << i;
    // Rows are matched by value, not by position, so both "read" options, at 1 and 3, get the
    // mark.
    selected = "read";
    h.window().refresh();
    h.run();
    EXPECT_EQ(h.find(ElementId("combo-option", 1))->child_elements().size(), 2u);
    EXPECT_EQ(h.find(ElementId("combo-option", 3))->child_elements().size(), 2u);
    EXPECT_GE(h.bounds("combobox-menu")->size.width, 162);
}

// A trigger built with nullopt for its handler must not swallow the click, or the handler of the
// element around it would not run.
TEST(ComboTrigger, WithoutHandlerDoesNothingOnClick) {
    HeadlessHarness h({200, 100});
    int outer = 0;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .on_click([&](const ClickEvent&, Window&, App&) { ++outer; })
            .child(combobox::trigger(Theme::dark(), "log-level", "Info", std::nullopt));
    });
    h.click(h.centre("log-level"));
    EXPECT_EQ(outer, 1) << "the click passes on untouched";
}

}  // namespace
}  // namespace zelvo::torvel
