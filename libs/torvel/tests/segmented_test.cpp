/*
 * Checks a segmented selector at three levels: the rule that picks the effective option, the
 * easing step of its selection pill, and whole frames drawn through a headless harness. The
 * fixture keeps the state that its root closure reads on a rebuild, so a test changes a field,
 * refreshes and runs. A change report travels back through the handler, which stores the new value
 * and asks for another frame. Results are read from the recorded calls, the clicks that reach the
 * parent, and the painted quads, which are picked out by colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

// A selected option that is enabled stays; a disabled one gives way to the next enabled option,
// starting again from the front after the last. With nothing enabled there is no result at all.
TEST(Segmented, EffectiveSelectionSkipsDisabledOptionsAndWraps) {
    auto opts = [](std::vector<bool> enabled) {
        std::vector<SegmentOption> out;
        const char* names[] = {"a", "b", "c"};
        // There are three names, so a case may list at most three flags.
        for (std::size_t i = 0; i < enabled.size(); ++i) out.push_back({names[i], {}, names[i], enabled[i]});
        return out;
    };
    struct Case {
        std::vector<bool> enabled;
        const char* selected;
        std::optional<std::size_t> want;
    };
    // With b disabled, {true, false, true} moves forward to index 2, while {true, false} runs off
    // the end and wraps to 0. An empty or unknown value such as "zz" falls back to index 0.
    for (const Case& c : {Case{{true, false, true}, "b", 2}, Case{{false, true}, "b", 1}, Case{{true, false}, "b", 0},
                          Case{{false, false}, "b", std::nullopt}, Case{{}, "", std::nullopt},
                          Case{{true, true}, "", 0}, Case{{true, true}, "zz", 0}}) {
        EXPECT_EQ(Segmented::effective_selection(opts(c.enabled), c.selected), c.want) << c.selected;
    }
}

// A frame leaves 65% of the remaining distance: from 0 towards 100 the origin goes to 35, then
// 57.75. After frame 13 about 0.37 is left; frame 14 would leave about 0.24, but lands exactly on
// the target and reports that motion has ended.
TEST(Segmented, EasingClosesThirtyFivePercentPerFrameAndSnaps) {
    std::optional<Segmented::Persist> p = Segmented::Persist{bounds(0, 0, 40, 20), true};
    Bounds target = bounds(100, 0, 40, 20);
    for (int frame = 1; frame <= 14; ++frame) {
        bool moving = false;
        // The result is fed back in as the previous position, so the steps compound.
        p = segmented::step_indicator(target, p, moving);
        if (frame <= 13) {
            EXPECT_NEAR(p->bounds.origin.x, 100 * (1 - std::pow(0.65, frame)), 1e-3) << frame;
            EXPECT_TRUE(moving);
        } else {
            EXPECT_EQ(p->bounds.origin.x, 100);
            EXPECT_FALSE(moving);
        }
    }
    // Starts as true so that the check below proves the call itself clears it.
    bool moving = true;
    EXPECT_EQ(segmented::step_indicator(target, std::nullopt, moving).bounds, target);
    EXPECT_FALSE(moving);
    // A false flag in Persist counts as having no earlier position: the target is returned at once
    // instead of easing from the empty bounds.
    EXPECT_EQ(segmented::step_indicator(target, Segmented::Persist{{}, false}, moving).bounds, target);
}

// Set the fields before start(); a later change shows only once the window is refreshed and run.
struct SegmentedView : ::testing::Test {
    HeadlessHarness h{{400, 100}};
    // Owned by the test, not by the control: the handler writes it and the next build passes it
    // back in.
    std::string selected;
    std::vector<std::string> calls;
    // Counts clicks that the control let through to its parent.
    int outer_clicks = 0;
    bool b_enabled = true;
    bool handler = true;
    bool in_memo = false;
    float left = 10;

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test measures text without
        // its fonts.
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        theme::install(h.app(), Theme::dark());
    }
    void start() {
        h.set_root([this](Window&, App&) {
            Segmented s = Segmented::make("mode").option("linear", "icons/lucide/list.svg", "Linear");
            // The disabled variant keeps the same place between the other two, so the order of
            // options does not depend on the flag.
            s = b_enabled ? std::move(s).text_option("graph", "Graph") : std::move(s).disabled_option("graph", "Graph");
            s = std::move(s).text_option("tiles", "Tiles").selected(selected);
            if (handler) {
                s = std::move(s).on_change([this](const SharedString& v, Window& w, App&) {
                    calls.push_back(v.str());
                    selected = v.str();
                    // Asks for a frame in which the closure passes the new selection to the
                    // control.
                    w.refresh();
                });
            }
            Element control = std::move(s).into_element();
            if (in_memo) {
                // A view around the control kept while what it shows stays.
                MemoKey key;
                // The key covers the selection and the enabled flag. The left padding can stay out
                // of it because it belongs to the outer div, which is outside the memo.
                key.add(std::string_view(selected)).add(std::uint64_t{b_enabled});
                // The shared pointer lets this non-mutable lambda move the element out. That
                // empties it, so a closure can deliver its element once; the next build makes a
                // new one.
                control = memo(std::move(key), [c = std::make_shared<Element>(std::move(control))](Window&, App&) {
                    return std::move(*c);
                });
            }
            return div()
                .id("outer")
                .size_full()
                .flex_row()
                .padding_left(px(left))
                .items_start()
                .on_click([this](const ClickEvent&, Window&, App&) { ++outer_clicks; })
                .child(std::move(control));
        });
    }
    std::vector<Quad> quads(Hsla colour) {
        std::vector<Quad> out;
        for (const Primitive& p : h.window().paint_list().primitives)
            if (const Quad* q = std::get_if<Quad>(&p); q && q->background && q->background->solid == colour)
                out.push_back(*q);
        return out;
    }
    Hsla accent() { return GlobalTheme::get(h.app())->accent; }
    // The id must belong to something drawn, since the result is dereferenced unchecked.
    Bounds option(const char* id) { return *h.bounds(id); }
};

TEST_F(SegmentedView, CorrectsAnUnsetSelectionAfterTheUpdateAndDrawsThePillOnIt) {
    start();
    // The empty selection resolves to the first enabled option, and the control reports that
    // through the handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"linear"}));
    ASSERT_NE(h.find("mode-linear"), nullptr);
    ASSERT_NE(h.find("mode-graph"), nullptr);
    auto pills = quads(accent());
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(pills[0].bounds, option("mode-linear")) << "first appearance: no glide";
    EXPECT_EQ(pills[0].corner_radii.top_left, 4);
    EXPECT_FALSE(h.app().next_wake()) << "no animation frames while idle";
    h.run();
    // The handler stored "linear", so a further run finds nothing left to correct.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SegmentedView, DisabledSelectionMovesOnOnceAndClicksStopAtTheOption) {
    selected = "graph";
    b_enabled = false;
    start();
    // Graph is disabled, so the selection moves forward to tiles rather than back to linear.
    EXPECT_EQ(calls, (std::vector<std::string>{"tiles"}));
    h.window().refresh();
    h.run();
    EXPECT_EQ(calls.size(), 1u);

    h.click(h.centre("mode-graph"));
    EXPECT_EQ(calls.size(), 1u) << "disabled option takes no click";
    // The click on the disabled option went through to the parent.
    EXPECT_EQ(outer_clicks, 1);
    h.click(h.centre("mode-tiles"));
    EXPECT_EQ(calls.back(), "tiles") << "the selected option reports itself again";
    // Still 1, because the enabled option kept its click from the parent.
    EXPECT_EQ(outer_clicks, 1);
}

TEST_F(SegmentedView, PillGlidesToANewSelectionAndFollowsTheControlWithoutGliding) {
    selected = "linear";
    start();
    Bounds from = option("mode-linear");
    h.click(h.centre("mode-tiles"));
    Bounds to = option("mode-tiles");
    auto pill = quads(accent());
    ASSERT_EQ(pill.size(), 1u);
    // The frame drawn by the click already holds the first easing step, 35% of the way.
    EXPECT_NEAR(pill[0].bounds.origin.x, from.origin.x + 0.35f * (to.origin.x - from.origin.x), 1e-3);
    ASSERT_TRUE(h.app().next_wake());
    // Forty steps are ample: the easing test above covers a distance of 100 in fourteen.
    for (int i = 0; i < 40; ++i) h.advance_clock(std::chrono::milliseconds(16));
    EXPECT_EQ(quads(accent())[0].bounds, to);
    EXPECT_FALSE(h.app().next_wake());

    // Shifts the whole control by 50 px with the selection unchanged, which must not start a
    // glide.
    left = 60;
    h.window().refresh();
    h.run();
    EXPECT_EQ(quads(accent())[0].bounds, option("mode-tiles")) << "moved with the control at once";
}

// The memo key changes once, at the click. The later frames carry the same key, yet the pill must
// still reach its end.
TEST_F(SegmentedView, PillGlidesToTheEndInsideAViewKeptAroundIt) {
    selected = "linear";
    in_memo = true;
    start();
    h.click(h.centre("mode-tiles"));
    for (int i = 0; i < 40; ++i) h.advance_clock(std::chrono::milliseconds(16));
    EXPECT_EQ(quads(accent())[0].bounds, option("mode-tiles"));
    EXPECT_FALSE(h.app().next_wake());
}

TEST_F(SegmentedView, WithoutHandlerClicksPassOn) {
    handler = false;
    start();
    h.click(h.centre("mode-graph"));
    EXPECT_EQ(outer_clicks, 1);
    // The unset selection has nobody to be reported to, and the control still draws.
    EXPECT_TRUE(calls.empty());
}

TEST(SegmentedEmpty, FrameWithoutPill) {
    HeadlessHarness h({200, 50});
    theme::install(h.app(), Theme::dark());
    auto theme = GlobalTheme::get(h.app());
    h.set_root([](Window&, App&) { return div().flex_row().child(Segmented::make("none").into_element()); });
    // With no options to add to it, the control is 4 by 4.
    EXPECT_EQ(h.bounds("none")->size, (Size{4, 4}));
    int frames = 0, pills = 0;
    for (const Primitive& p : h.window().paint_list().primitives) {
        if (const Quad* q = std::get_if<Quad>(&p); q && q->background) {
            // Adds the comparison as 0 or 1, so the frame's background must be painted exactly
            // once and the pill's not at all.
            frames += q->background->solid == theme->surface_raised;
            pills += q->background->solid == theme->accent;
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(pills, 0);
}

}  // namespace
}  // namespace zelvo::torvel
