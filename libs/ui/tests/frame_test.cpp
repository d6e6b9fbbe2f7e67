// A frame's phases: custom elements and canvases, per-element state, hover and cursor styles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

struct Probe {
    std::vector<std::string> phases;
    Bounds prepaint_bounds;
    float layout_line_height = 0;
    float painted_value = 0;
};

struct LayoutState {
    float line_height;
};
struct PrepaintState {
    float doubled_width;
};

// Like a text field: full width, one line high, drawing a quad from what prepaint worked out.
class Field final : public CustomElement<LayoutState, PrepaintState> {
public:
    explicit Field(Probe& p) : probe_(p) {}
    LayoutState request_layout(Style& style, Window& window) override {
        probe_.phases.push_back("layout");
        style.width = full();
        style.height = px(window.line_height());
        return {window.line_height()};
    }
    PrepaintState prepaint(const Bounds& b, LayoutState& state, Window&) override {
        probe_.phases.push_back("prepaint");
        probe_.prepaint_bounds = b;
        probe_.layout_line_height = state.line_height;
        return {b.size.width * 2};
    }
    void paint(const Bounds& b, LayoutState&, PrepaintState& state, Window& window) override {
        probe_.phases.push_back("paint");
        probe_.painted_value = state.doubled_width;
        window.paint_quad(Quad{b, solid_background(rgb(0x00ff00)), {}, {}, BorderStyle::Solid, {}, 1});
    }

private:
    Probe& probe_;
};

// Sized by its content through measure.
class Badge final : public CustomElement<int, int> {
public:
    int request_layout(Style&, Window&) override { return 7; }
    std::optional<Size> measure(Size, const int& n) override { return Size{10.0f * static_cast<float>(n), 12}; }
    int prepaint(const Bounds&, int&, Window&) override { return 0; }
    void paint(const Bounds&, int&, int&, Window&) override {}
};

TEST(Frame, CustomElementRunsThreePhasesWithTypedState) {
    HeadlessHarness h({300, 100});
    Probe probe;
    h.draw(div().size_full().padding(px(10)).text_size(px(12)).child(
        div().id("box").child(custom(std::make_unique<Field>(probe)).id("field"))));
    EXPECT_EQ(probe.phases, (std::vector<std::string>{"layout", "prepaint", "paint"}));
    // 100% of the 280 px content box, 1.618034 x 12 high
    EXPECT_EQ(probe.prepaint_bounds.origin, (Point{10, 10}));
    EXPECT_NEAR(probe.prepaint_bounds.size.width, 280, 1e-4);
    EXPECT_NEAR(probe.prepaint_bounds.size.height, 19.416408, 1e-4);
    EXPECT_NEAR(probe.layout_line_height, 19.416408, 1e-4);
    EXPECT_NEAR(probe.painted_value, 560, 1e-3);
    EXPECT_EQ(*h.bounds("field"), probe.prepaint_bounds);
    QImage img = h.render(white());
    EXPECT_EQ(img.pixelColor(100, 15), QColor(0, 255, 0));
}

TEST(Frame, MeasuredCustomElementAndCanvas) {
    HeadlessHarness h({300, 100});
    Bounds seen;
    int painted = 0;
    h.draw(div()
               .size_full()
               .flex_row()
               .items_start()
               .child(custom(std::make_unique<Badge>()).id("badge"))
               .child(canvas(
                          [&](const Bounds& b, Window&) {
                              seen = b;
                              return 42;
                          },
                          [&](const Bounds&, int& v, Window&) { painted = v; })
                          .id("canvas")
                          .width(px(30))
                          .height(px(20))));
    EXPECT_EQ(*h.bounds("badge"), bounds(0, 0, 70, 12));
    EXPECT_EQ(seen, bounds(70, 0, 30, 20));
    EXPECT_EQ(painted, 42);
}

struct FrameCounter {
    int frames = 0;
};

// Counts the frames it was drawn in, in state kept under its id.
class Counting final : public CustomElement<int, int> {
public:
    explicit Counting(int& out) : out_(out) {}
    int request_layout(Style&, Window& w) override {
        out_ = ++w.element_state<FrameCounter>("counter").frames;
        return 0;
    }
    int prepaint(const Bounds&, int&, Window&) override { return 0; }
    void paint(const Bounds&, int&, int&, Window&) override {}

private:
    int& out_;
};

// As tall as the room it is offered, up to 30: under a min-content height it offers nothing.
class RoomFiller final : public CustomElement<int, int> {
public:
    int request_layout(Style&, Window&) override { return 0; }
    std::optional<Size> measure(Size room, const int&) override { return Size{10, std::min(room.height, 30.0f)}; }
    int prepaint(const Bounds&, int&, Window&) override { return 0; }
    void paint(const Bounds&, int&, int&, Window&) override {}
};

// A column too short for its items, which shrink: each item is sized for its content and for its minimum, at the
// least. A tree that reads no room along its height is the same under both sizings and is measured once for them;
// a custom element below reads the room, and is measured for each.
TEST(Frame, AHeightThatReadsNoRoomIsMeasuredOnceForTheMinimumAndTheContent) {
    struct Case {
        const char* name;
        bool filler;
        float item_height;  // the items' laid-out height
        std::uint64_t max_sizings;
    };
    // Ten items of one row of two texts, 14.562 px high at 9 px (line height 1.618034), in 60 px: they would
    // shrink to 6 px each, but not below their content, so they keep 14.562. A filler beside the texts offers no
    // height at its minimum, so the item's minimum is still the texts': measured with the room of its content
    // (30), it would stay 30 high. The sizings: 402 and 482 when every sizing of the minimum measured the tree
    // again, 322 and 442 with the trees of texts measured once for both.
    const Case cases[] = {
        {"texts only", false, 14.562306f, 330u},
        {"texts and a filler", true, 14.562306f, 450u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHarness h({200, 100});
        Element column = div().id("column").flex_col().height(px(60)).text_size(px(9));
        for (int i = 0; i < 10; ++i) {
            Element row = div()
                              .id(ElementId("item", static_cast<std::uint64_t>(i)))
                              .flex_row()
                              .child(div().child(text("name")))
                              .child(div().child(text("value")));
            if (c.filler) row.child(custom(std::make_unique<RoomFiller>()));
            column.child(div().flex_col().child(std::move(row)));
        }
        const std::uint64_t before = h.window().layout_engine().compute_calls();
        h.draw(div().size_full().child(std::move(column)));
        const std::uint64_t sizings = h.window().layout_engine().compute_calls() - before;
        for (std::uint64_t i = 0; i < 10; ++i) {
            const std::optional<Bounds> b = h.bounds(ElementId("item", i));
            ASSERT_TRUE(b);
            EXPECT_NEAR(b->size.height, c.item_height, 1e-3);
        }
        EXPECT_LE(sizings, c.max_sizings);
    }
}

TEST(Frame, ElementStateLastsWhileDrawn) {
    HeadlessHarness h({100, 100});
    int frames = 0;
    auto with = [&](const char* parent) {
        return div().size_full().child(div().id(parent).child(custom(std::make_unique<Counting>(frames))));
    };
    h.draw(with("a"));
    h.draw(with("a"));
    EXPECT_EQ(frames, 2);
    // under another parent id it is another element
    h.draw(with("b"));
    EXPECT_EQ(frames, 1);
    // a frame without it drops the state
    h.draw(div());
    h.draw(with("b"));
    EXPECT_EQ(frames, 1);
}

TEST(Frame, HoverGroupHoverAndCursor) {
    HeadlessHarness h({200, 100});
    auto build = [] {
        return div().size_full().flex_row().child(
            div()
                .id("button")
                .group("row")
                .width(px(100))
                .height(px(40))
                .bg(rgb(0x111111))
                .cursor(CursorStyle::PointingHand)
                .text_colour(rgb(0x222222))
                .hover([](Style& s) {
                    s.background = solid_background(rgb(0x333333));
                    s.text.colour = rgb(0x444444);
                })
                .child(div()
                           .id("mark")
                           .size(px(10))
                           .bg(rgb(0x555555))
                           .group_hover("row", [](Style& s) { s.background = solid_background(rgb(0x666666)); }))
                .child(text("x")));
    };
    auto colours = [&] {
        std::vector<Hsla> out;
        for (const Primitive& p : h.window().paint_list().primitives) {
            if (auto* q = std::get_if<Quad>(&p)) out.push_back(q->background->solid);
            if (auto* t = std::get_if<TextPrimitive>(&p)) out.push_back(t->line->runs()[0].colour);
        }
        return out;
    };
    h.draw(build());
    EXPECT_EQ(colours(), (std::vector<Hsla>{rgb(0x111111), rgb(0x555555), rgb(0x222222)}));
    EXPECT_EQ(h.window().cursor(), CursorStyle::Arrow);
    h.window().set_mouse_position(Point{50, 30});
    h.draw(build());
    // the hovered text colour reaches the text inside
    EXPECT_EQ(colours(), (std::vector<Hsla>{rgb(0x333333), rgb(0x666666), rgb(0x444444)}));
    EXPECT_EQ(h.window().cursor(), CursorStyle::PointingHand);
    // the layout does not move with the hover
    EXPECT_EQ(*h.bounds("mark"), bounds(0, 0, 10, 10));
    // the right edge is outside the box
    h.window().set_mouse_position(Point{100, 30});
    h.draw(build());
    EXPECT_EQ(colours()[0], rgb(0x111111));
}

TEST(Frame, AnimationFrameRequest) {
    HeadlessHarness h({10, 10});
    h.draw(div().child(canvas(
        [](const Bounds&, Window& w) {
            w.request_animation_frame();
            return 0;
        },
        [](const Bounds&, int&, Window&) {})));
    EXPECT_TRUE(h.window().take_animation_frame_request());
    EXPECT_FALSE(h.window().take_animation_frame_request());
}

}  // namespace
}  // namespace zelvo::ui
