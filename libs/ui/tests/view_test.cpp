// Views: what an un-notified view keeps across frames (its elements, layout, hit areas and paint), what makes it
// render again, and which windows a notification redraws.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/image.hpp"
#include "zelvo/ui/painter.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::ui {
namespace {

struct Panel {
    int value = 0;
    bool popover = false;
    FocusHandle focus = FocusHandle().tab_stop(true);
    ScrollHandle scroll = std::make_shared<ScrollState>();
};
struct Theme {
    Hsla ink = black();
};

constexpr Hsla hover_bg = {0.0f, 1.0f, 0.5f, 1.0f};
constexpr Hsla ring = {0.6f, 1.0f, 0.5f, 1.0f};

std::size_t quads_with(const PaintList& list, const Background& bg) {
    std::size_t n = 0;
    for (const Primitive& p : list.primitives)
        if (const auto* q = std::get_if<Quad>(&p); q && q->background == bg) ++n;
    return n;
}
std::size_t ring_quads(const PaintList& list) {
    std::size_t n = 0;
    for (const Primitive& p : list.primitives)
        if (const auto* q = std::get_if<Quad>(&p); q && !q->background && q->border_colour == ring) ++n;
    return n;
}

// Three panels side by side, each a view of its entity: a header, rows of texts, a button with a hover style and
// a focus ring, a scrolling list kept under an id, and a popover while the entity asks for one.
struct Dock {
    HeadlessHarness h{{600, 500}};
    std::vector<Entity<Panel>> panels;
    std::optional<Entity<Panel>> other;  // read by panel 0's render only
    std::vector<int> renders = std::vector<int>(3, 0);
    std::vector<int> clicks;

    Dock() {
        for (int i = 0; i < 3; ++i) panels.push_back(h.app().make<Panel>([](Context<Panel>&) { return Panel{}; }));
        other = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
        h.app().set_global(Theme{});
        h.set_root([this](Window&, App&) {
            Element row = div().flex_row().items_start().size_full();
            for (int i = 0; i < 3; ++i)
                row.child(view(panels[static_cast<std::size_t>(i)], [this, i](const Panel& p, Window&, App& app) {
                    ++renders[static_cast<std::size_t>(i)];
                    const int extra = i == 0 ? other->read().value : 0;
                    Element body = div()
                                       .id(ElementId("panel", static_cast<std::uint64_t>(i)))
                                       .flex_col()
                                       .flex_1()
                                       .text_colour(app.global<Theme>().ink)
                                       .child(text(fmt::format("value {} {}", p.value, extra))
                                                  .id(ElementId("value", static_cast<std::uint64_t>(i))));
                    for (int r = 0; r < 8; ++r) body.child(text(fmt::format("row {}", r)));
                    body.child(div()
                                   .id(ElementId("button", static_cast<std::uint64_t>(i)))
                                   .size(px(40))
                                   .bg(white())
                                   .hover([](Style& s) { s.background = solid_background(hover_bg); })
                                   .track_focus(p.focus)
                                   .focus_ring(ring)
                                   .on_click([this, i](const ClickEvent&, Window&, App&) { clicks.push_back(i); }));
                    Element list = div().id("list").height(px(40)).overflow_y_scroll();
                    for (int r = 0; r < 10; ++r)
                        list.child(div().height(px(20)).child(text(fmt::format("item {}", r))));
                    body.child(std::move(list));
                    Element moved = div().height(px(40)).overflow_y_scroll().track_scroll(p.scroll);
                    for (int r = 0; r < 10; ++r)
                        moved.child(div().height(px(20)).child(text(fmt::format("line {}", r))));
                    body.child(std::move(moved));
                    if (p.popover) body.child(div().deferred(1).absolute().size(px(30)).bg(hover_bg));
                    return body;
                }));
            return row;
        });
    }
    std::vector<int> rendered_since(const std::vector<int>& before) const {
        std::vector<int> d;
        for (std::size_t i = 0; i < renders.size(); ++i) d.push_back(renders[i] - before[i]);
        return d;
    }
    // A frame drawn for a reason outside the views (another window's notification, an animation elsewhere).
    void redraw() {
        h.window().refresh();
        h.run();
    }
    Point button(int i) const { return h.centre(ElementId("button", static_cast<std::uint64_t>(i))); }
};

TEST(Views, AnUnnotifiedViewIsNeitherRenderedLaidOutNorPaintedAgain) {
    Dock d;
    const std::size_t primitives = d.h.window().paint_list().primitives.size();
    const std::size_t states = d.h.window().element_state_count();
    d.redraw();  // the first frame laid out everything; this one and the next keep it all
    const std::vector<int> before = d.renders;
    const std::uint64_t calls1 = d.h.window().layout_engine().compute_calls();
    d.redraw();
    const auto& counts = d.h.window().last_frame_views();
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(counts.rendered, 0u);
    EXPECT_EQ(counts.kept, 3u);
    EXPECT_EQ(counts.layout_kept, 3u);
    EXPECT_EQ(counts.paint_kept, 3u);
    // The root and its row are sized again; nothing inside the views is.
    EXPECT_LE(d.h.window().layout_engine().compute_calls() - calls1, 2u + 3u * 2u);
    EXPECT_TRUE(d.h.window().last_frame_unchanged());
    EXPECT_EQ(d.h.window().paint_list().primitives.size(), primitives);
    // Per-element state (the lists' scroll offsets) lives on while no render asks for it.
    EXPECT_EQ(d.h.window().element_state_count(), states);
    // Kept elements answer queries and input as before.
    EXPECT_EQ(d.h.find(ElementId("value", 1))->text_content(), "value 0 0");
    d.h.click(d.button(2));
    EXPECT_EQ(d.clicks, (std::vector<int>{2}));
}

TEST(Views, NotifyingAnEntityRendersOnlyItsViewAndRedrawsOnlyWindowsThatShowIt) {
    Dock d;
    d.redraw();
    std::vector<int> before = d.renders;
    d.panels[1].update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
        p.value = 7;
        cx.notify();
    });
    d.h.run();
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(d.h.window().last_frame_views().kept, 2u);
    EXPECT_EQ(d.h.window().last_frame_views().paint_kept, 2u);
    EXPECT_EQ(d.h.find(ElementId("value", 1))->text_content(), "value 7 0");
    EXPECT_FALSE(d.h.window().last_frame_unchanged());

    // A second window showing only an entity of its own is not redrawn by the panels' notifications.
    Entity<Panel> own = d.h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    Window second(d.h.text_system(), {100, 100});
    second.attach(d.h.app());
    second.set_root([&](Window&, App&) { return text(fmt::format("{}", own.read().value)); });
    d.h.run();
    ASSERT_FALSE(second.needs_redraw());
    d.panels[0].update(d.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    EXPECT_FALSE(second.needs_redraw());
    EXPECT_TRUE(d.h.window().needs_redraw());
    d.h.run();
    own.update(d.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    EXPECT_TRUE(second.needs_redraw());
    EXPECT_FALSE(d.h.window().needs_redraw());
    d.h.run();
}

TEST(Views, WhatMakesAKeptViewRenderAgain) {
    struct Case {
        const char* what;
        std::function<void(Dock&)> change;
        std::vector<int> rendered;
    };
    const std::vector<Case> cases{
        {"an entity no view read",
         [](Dock& d) {
             d.h.app()
                 .make<Panel>([](Context<Panel>&) { return Panel{}; })
                 .update(d.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
         },
         {0, 0, 0}},
        {"its own entity",
         [](Dock& d) { d.panels[2].update(d.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); }); },
         {0, 0, 1}},
        {"another entity its render read",
         [](Dock& d) {
             d.other->update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
                 p.value = 3;
                 cx.notify();
             });
         },
         {1, 0, 0}},
        {"an entity its render read, dropped",
         [](Dock& d) {
             d.other.reset();
             d.other = d.h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
         },
         {1, 0, 0}},
        {"a global",
         [](Dock& d) { d.h.app().update_global<Theme>([](Theme& t, App&) { t.ink = white(); }); },
         {1, 1, 1}},
        {"the inherited text style",
         [](Dock& d) {
             TextStyle t;
             t.font_size = 20;
             d.h.window().set_default_text_style(t);
         },
         {1, 1, 1}},
        {"the window's size",
         [](Dock& d) {
             d.h.window().set_size({500, 300});
         },
         {1, 1, 1}},
        {"a scroll moved by code",
         [](Dock& d) {
             d.panels[1].read().scroll->set_offset({0, -5});
         },
         {0, 1, 0}},
        {"a wheel scroll inside it",
         [](Dock& d) {
             d.h.scroll_wheel(d.h.centre(ElementId("list")), {0, -5});
             d.h.mouse_move({599, 499});
         },
         {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dock d;
        d.redraw();
        const std::vector<int> before = d.renders;
        c.change(d);
        d.redraw();
        EXPECT_EQ(d.rendered_since(before), c.rendered);
        // And kept again in the frame after.
        const std::vector<int> after = d.renders;
        d.redraw();
        EXPECT_EQ(d.rendered_since(after), (std::vector<int>{0, 0, 0}));
    }
}

TEST(Views, HoverFocusScrollAndPopoversInsideAKeptViewStillShow) {
    Dock d;
    d.redraw();
    const Background hovered = solid_background(hover_bg);
    ASSERT_EQ(quads_with(d.h.window().paint_list(), hovered), 0u);

    // Hover: the view under the pointer renders and paints its hover style; leaving takes it off again.
    std::vector<int> before = d.renders;
    d.h.mouse_move(d.button(1));
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(quads_with(d.h.window().paint_list(), hovered), 1u);
    d.h.mouse_move({599, 499});
    EXPECT_EQ(quads_with(d.h.window().paint_list(), hovered), 0u);
    before = d.renders;
    d.redraw();
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 0, 0}));

    // Focus by the keyboard: the ring shows around the first panel's button, then moves to the second's.
    EXPECT_TRUE(d.h.key_down("tab"));
    EXPECT_EQ(ring_quads(d.h.window().paint_list()), 1u);
    EXPECT_TRUE(d.panels[0].read().focus.is_focused(d.h.window()));
    EXPECT_TRUE(d.h.key_down("tab"));
    EXPECT_EQ(ring_quads(d.h.window().paint_list()), 1u);
    EXPECT_TRUE(d.panels[1].read().focus.is_focused(d.h.window()));
    d.h.window().blur();
    d.redraw();
    d.redraw();
    EXPECT_EQ(ring_quads(d.h.window().paint_list()), 0u);
    EXPECT_EQ(d.h.window().last_frame_views().paint_kept, 3u);

    // The scrolling list keeps its offset under its id through kept frames: wheel it, move away, keep.
    const Point list_at = d.h.centre(ElementId("list"));
    const float unscrolled = d.h.find("list")->child_elements()[0].bounds().top();
    d.h.scroll_wheel(list_at, {0, -15});
    d.h.mouse_move({599, 499});
    const float scrolled = d.h.find("list")->child_elements()[0].bounds().top();
    ASSERT_NE(scrolled, unscrolled);
    for (int i = 0; i < 3; ++i) d.redraw();
    d.panels[0].update(d.h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    d.h.run();
    EXPECT_FLOAT_EQ(d.h.find("list")->child_elements()[0].bounds().top(), scrolled);

    // A popover inside: the view renders every frame while it is open, and its layer is painted above.
    d.panels[2].update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
        p.popover = true;
        cx.notify();
    });
    d.h.run();
    before = d.renders;
    d.redraw();
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(quads_with(d.h.window().paint_list(), hovered), 1u);
    EXPECT_TRUE(std::holds_alternative<Quad>(d.h.window().paint_list().primitives.back()));
}

// A pointer resting where it was when a view was drawn keeps that view through frames drawn for others; a press
// there draws it again, and so does a change under the pointer that came from elsewhere, in paint.
TEST(Views, AViewUnderARestingPointerIsKeptUntilThePointerActs) {
    Dock d;
    d.redraw();
    const Background hovered = solid_background(hover_bg);
    d.h.mouse_move(d.button(1));
    std::vector<int> before = d.renders;
    d.panels[0].update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
        p.value = 1;
        cx.notify();
    });
    d.h.run();
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(d.h.window().last_frame_views().paint_kept, 2u);
    EXPECT_EQ(quads_with(d.h.window().paint_list(), hovered), 1u);
    before = d.renders;
    d.h.mouse_down(d.button(1));
    d.h.mouse_up(d.button(1));
    EXPECT_EQ(d.rendered_since(before), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(d.clicks, (std::vector<int>{1}));
    EXPECT_EQ(quads_with(d.h.window().paint_list(), hovered), 1u);

    // An overlay of another view comes over the resting pointer: the kept view is painted again, unhovered.
    HeadlessHarness h({200, 100});
    Entity<Panel> under = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    Entity<Panel> over = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    int under_renders = 0;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .child(view(under,
                        [&](const Panel&, Window& w, App&) {
                            ++under_renders;
                            // A press held in the window's state, not in an entity.
                            std::shared_ptr<int> presses = w.element_state_handle<int>("presses", [] { return 0; });
                            return div()
                                .id("under")
                                .size(px(40))
                                .bg(white())
                                .hover([](Style& s) { s.background = solid_background(hover_bg); })
                                .on_mouse_down(MouseButton::Left,
                                               [presses](const MouseDownEvent&, Window& window, App&) {
                                                   ++*presses;
                                                   window.refresh();
                                               })
                                .child(text(fmt::format("{}", *presses)));
                        }))
            .child(view(over, [](const Panel& p, Window&, App&) {
                Element e = div().absolute().top(px(0)).left(px(0)).size(px(60));
                if (p.popover) e.child(div().deferred(1).absolute().top(px(0)).left(px(0)).size(px(60)).block_mouse());
                return e;
            }));
    });
    h.run();
    h.mouse_move(h.centre(ElementId("under")));
    ASSERT_EQ(quads_with(h.window().paint_list(), hovered), 1u);
    h.mouse_down(h.centre(ElementId("under")));
    h.run();
    EXPECT_EQ(h.find(ElementId("under"))->child_elements()[0].text_content(), "1");
    const int renders = under_renders;
    over.update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.popover = true;
        cx.notify();
    });
    h.run();
    EXPECT_EQ(under_renders, renders);
    EXPECT_EQ(quads_with(h.window().paint_list(), hovered), 0u);
    over.update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.popover = false;
        cx.notify();
    });
    h.run();
    EXPECT_EQ(under_renders, renders);
    EXPECT_EQ(quads_with(h.window().paint_list(), hovered), 1u);
}

// Views inside views: an inner view's reads are the outer's too, and an inner view kept inside a kept outer one
// can be kept again when the outer renders later.
TEST(Views, ViewsInsideViews) {
    HeadlessHarness h({300, 200});
    auto make = [&] { return h.app().make<Panel>([](Context<Panel>&) { return Panel{}; }); };
    Entity<Panel> outer = make();
    std::vector<Entity<Panel>> inner{make(), make()};
    std::vector<int> renders(3, 0);  // outer, inner 0, inner 1
    h.set_root([&](Window&, App&) {
        return view(outer, [&](const Panel& o, Window&, App&) {
            ++renders[0];
            Element e = div().flex_col().child(text(fmt::format("outer {}", o.value)));
            for (std::size_t i = 0; i < inner.size(); ++i)
                e.child(view(inner[i], [&, i](const Panel& p, Window&, App&) {
                    ++renders[i + 1];
                    return div()
                        .id(ElementId("inner", i))
                        .child(text(fmt::format("inner {} {}", i, p.value)).id(ElementId("text", i)));
                }));
            return e;
        });
    });
    auto bump = [&](const Entity<Panel>& e) {
        e.update(h.app(), [](Panel& p, Context<Panel>& cx) {
            ++p.value;
            cx.notify();
        });
        h.run();
    };
    auto frame = [&] {
        const std::vector<int> before = renders;
        h.window().refresh();
        h.run();
        return std::vector<int>{renders[0] - before[0], renders[1] - before[1], renders[2] - before[2]};
    };
    auto since = [&](const std::vector<int>& before) {
        return std::vector<int>{renders[0] - before[0], renders[1] - before[1], renders[2] - before[2]};
    };
    EXPECT_EQ(frame(), (std::vector<int>{0, 0, 0}));
    std::vector<int> before = renders;
    bump(inner[0]);
    EXPECT_EQ(since(before), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(h.find(ElementId("text", 0))->text_content(), "inner 0 1");
    before = renders;
    bump(outer);
    EXPECT_EQ(since(before), (std::vector<int>{1, 0, 0}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), (std::vector<int>{0, 0, 0}));
    before = renders;
    bump(inner[1]);
    EXPECT_EQ(since(before), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(h.find(ElementId("text", 0))->text_content(), "inner 0 1");
    EXPECT_EQ(h.find(ElementId("text", 1))->text_content(), "inner 1 1");
    before = renders;
    bump(inner[0]);
    EXPECT_EQ(since(before), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(h.find(ElementId("text", 0))->text_content(), "inner 0 2");
    EXPECT_EQ(frame(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(h.window().last_frame_unchanged());
}

// Views as the root and as rows of a uniform list: what they show follows their entities.
TEST(Views, AtTheRootAndInListRows) {
    HeadlessHarness h({200, 100});
    Entity<Panel> root = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    std::vector<Entity<Panel>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(h.app().make<Panel>([](Context<Panel>&) { return Panel{}; }));
    int root_renders = 0;
    h.set_root([&](Window&, App&) {
        return view(root, [&](const Panel& p, Window&, App&) {
            ++root_renders;
            return div()
                .size_full()
                .flex_col()
                .child(text(fmt::format("root {}", p.value)).id("title"))
                .child(uniform_list("rows", rows.size(), [&](std::size_t first, std::size_t end, Window&, App&) {
                           std::vector<Element> out;
                           for (std::size_t i = first; i < end; ++i)
                               out.push_back(view(rows[i], [i](const Panel& r, Window&, App&) {
                                   return div().height(px(20)).child(
                                       text(fmt::format("row {} {}", i, r.value)).id(ElementId("row", i)));
                               }));
                           return out;
                       }).flex_1());
        });
    });
    // The list inside makes the root view render every frame; a frame with nothing notified changes nothing.
    const int renders = root_renders;
    h.window().refresh();
    h.run();
    EXPECT_EQ(root_renders, renders + 1);
    EXPECT_TRUE(h.window().last_frame_unchanged());
    rows[1].update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.value = 5;
        cx.notify();
    });
    EXPECT_TRUE(h.window().needs_redraw());
    h.run();
    EXPECT_EQ(h.find(ElementId("row", 1))->text_content(), "row 1 5");
    h.scroll_wheel({100, 60}, {0, -200});
    h.run();
    EXPECT_EQ(h.find(ElementId("row", 1)), nullptr);
    root.update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.value = 2;
        cx.notify();
    });
    h.run();
    EXPECT_EQ(h.find("title")->text_content(), "root 2");
}

// Rows of a uniform list that are memos of plain values: a row that shows what it showed is kept, with its layout
// and its paint, through frames, a change of another row and a scroll; only what changed is rastered.
TEST(Memos, AListsRowsAreKeptWhileTheyShowWhatTheyShowed) {
    HeadlessHarness h({200, 150});
    std::vector<int> values(40, 0);
    std::vector<int> renders(40, 0);
    const UniformListScrollHandle scroll = std::make_shared<UniformListState>();
    h.set_root([&](Window&, App&) {
        return div().size_full().flex_col().child(
            uniform_list("rows", values.size(),
                         [&](std::size_t first, std::size_t end, Window&, App&) {
                             std::vector<Element> out;
                             for (std::size_t i = first; i < end; ++i) {
                                 MemoKey key;
                                 key.add(static_cast<std::uint64_t>(values[i]));
                                 out.push_back(memo(std::move(key), [&renders, i, v = values[i]](Window&, App&) {
                                     ++renders[i];
                                     return div().height(px(30)).child(
                                         text(fmt::format("row {} {}", i, v)).id(ElementId("row", i)));
                                 }));
                             }
                             return out;
                         })
                .track_list_scroll(scroll)
                .flex_1());
    });
    h.run();
    const auto redraw = [&] {
        const std::vector<int> before = renders;
        h.window().refresh();
        h.run();
        std::vector<int> d;
        for (std::size_t i = 0; i < 6; ++i) d.push_back(renders[i] - before[i]);
        return d;
    };
    EXPECT_EQ(redraw(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.window().last_frame_views().inner_kept, 5u);
    EXPECT_EQ(h.window().last_frame_views().inner_rendered, 0u);
    EXPECT_EQ(h.window().last_frame_views().paint_kept, 5u);
    EXPECT_TRUE(h.window().last_frame_unchanged());

    values[2] = 7;
    EXPECT_EQ(redraw(), (std::vector<int>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(h.find(ElementId("row", 2))->text_content(), "row 2 7");
    // Rows 1 and 3 stand at 30–60 and 90–120: the changed area stays clear of their middles.
    ASSERT_FALSE(h.window().last_frame_damage().empty());
    for (const Bounds& d : h.window().last_frame_damage()) {
        EXPECT_GT(d.top(), 45);
        EXPECT_LT(d.bottom(), 105);
    }

    // Row 0 measures the rows: a new key there measures them again.
    values[0] = 1;
    EXPECT_EQ(redraw(), (std::vector<int>{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.find(ElementId("row", 0))->text_content(), "row 0 1");

    // One row further down: the rows still shown move along, the one that came into view is built.
    scroll->scroll->set_offset({0, -30});
    EXPECT_EQ(redraw(), (std::vector<int>{0, 0, 0, 0, 0, 1}));

    // Inside a memo that is kept but moved, the rows move along without being built again.
    HeadlessHarness h2({200, 200});
    Entity<Panel> owner = h2.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    float top = 10;
    int built = 0;
    h2.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .flex_col()
            .child(div().height(px(top)))
            .child(memo(owner.downgrade(), MemoKey{}, [&](Panel&, Context<Panel>&, Window&) {
                       return div().flex_col().flex_1().child(
                           uniform_list("rows", 10, [&](std::size_t first, std::size_t end, Window&, App&) {
                               std::vector<Element> out;
                               for (std::size_t i = first; i < end; ++i)
                                   out.push_back(memo(MemoKey{}, [&built, i](Window&, App&) {
                                       ++built;
                                       return div().height(px(30)).child(
                                           text(fmt::format("row {}", i)).id(ElementId("row", i)));
                                   }));
                               return out;
                           }).flex_1());
                   }).flex_1());
    });
    h2.run();
    const float at = h2.find(ElementId("row", 1))->bounds().top();
    const int built_before = built;
    top = 40;
    h2.window().refresh();
    h2.run();
    EXPECT_EQ(built, built_before);
    EXPECT_EQ(h2.window().last_frame_views().rendered, 0u);
    EXPECT_FLOAT_EQ(h2.find(ElementId("row", 1))->bounds().top(), at + 30);
    EXPECT_EQ(h2.find(ElementId("row", 1))->text_content(), "row 1");
    // Shorter now, the list showed a row fewer; taller again, that row is built anew, and then kept.
    EXPECT_EQ(h2.find(ElementId("row", 6)), nullptr);
    top = 10;
    h2.window().refresh();
    h2.run();
    EXPECT_EQ(built, built_before + 1);
    EXPECT_EQ(h2.find(ElementId("row", 6))->text_content(), "row 6");
    h2.window().refresh();
    h2.run();
    EXPECT_EQ(built, built_before + 1);
    EXPECT_EQ(h.find(ElementId("row", 0)), nullptr);
    EXPECT_EQ(h.find(ElementId("row", 5))->text_content(), "row 5 0");
    EXPECT_EQ(h.find(ElementId("row", 2))->text_content(), "row 2 7");
}

// Rows whose memo returns another memo, inside a memo that is kept: the inner memo stands at the outer one's
// place, so the row's element holds no record. A row that went out of view while the list was kept is built
// again later from what it shows, not from the elements that went with the last frame's rows; the rows keep
// their focus and their key listeners.
TEST(Memos, ARowWhoseMemoReturnsAMemoComesBackIntoViewWhileItsListIsKept) {
    HeadlessHarness h({200, 200});
    Entity<Panel> owner = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    std::vector<FocusHandle> focus(10);
    std::vector<std::string> log;
    float top = 10;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .flex_col()
            .child(div().height(px(top)))
            .child(memo(owner.downgrade(), MemoKey{}, [&](Panel&, Context<Panel>&, Window&) {
                       return div().flex_col().flex_1().child(
                           uniform_list("rows", focus.size(), [&](std::size_t first, std::size_t end, Window&, App&) {
                               std::vector<Element> out;
                               for (std::size_t i = first; i < end; ++i)
                                   out.push_back(memo(MemoKey{}, [&, i](Window&, App&) {
                                       return memo(MemoKey{}, [&, i](Window&, App&) {
                                           return div()
                                               .id(ElementId("row", i))
                                               .height(px(30))
                                               .track_focus(focus[i])
                                               .on_key_down([&log, i](const KeyDownEvent& e, Window& w, App&) {
                                                   log.push_back(fmt::format("row {} {}", i, e.keystroke.key));
                                                   w.stop_propagation();
                                               })
                                               .child(text(fmt::format("row {}", i)).id(ElementId("label", i)));
                                       });
                                   }));
                               return out;
                           }).flex_1());
                   }).flex_1());
    });
    h.run();
    // Moved down, the list shows a row fewer; moved back, that row is built again from its records. The memo
    // around the list is kept throughout, so the rows are taken along and built from the last frame's.
    for (const float t : {40.0f, 10.0f, 40.0f, 10.0f}) {
        SCOPED_TRACE(t);
        top = t;
        h.window().refresh();
        h.run();
        ASSERT_EQ(h.window().last_frame_views().rendered, 0u);
        ASSERT_NE(h.find(ElementId("row", 5)), nullptr);
        const Element* label = h.find(ElementId("label", 6));
        ASSERT_EQ(label != nullptr, t == 10);
        if (label) {
            EXPECT_EQ(label->text_content(), "row 6");
        }
    }
    for (const std::size_t i : {1, 6}) {
        SCOPED_TRACE(i);
        h.window().focus(focus[i]);
        EXPECT_TRUE(h.window().is_focused(focus[i]));
        EXPECT_TRUE(h.key_down("x"));
        EXPECT_EQ(log, (std::vector<std::string>{fmt::format("row {} x", i)}));
        log.clear();
    }
}

// Memos: parts of one entity, each kept while its key is the same, whatever else of the entity changed.
TEST(Memos, AMemoRendersAgainOnlyWhenItsKeyOrAnotherEntityItReadChanged) {
    struct Hub {
        int shown = 0, unshown = 0;
        std::shared_ptr<const std::vector<int>> rows = std::make_shared<const std::vector<int>>(40, 1);
    };
    HeadlessHarness h{{400, 300}};
    Entity<Hub> hub = h.app().make<Hub>([](Context<Hub>&) { return Hub{}; });
    Entity<Panel> other = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    int renders = 0, rows_built = 0;
    h.set_root([&](Window&, App&) {
        const Hub& now = hub.read();
        MemoKey key;
        key.add(static_cast<std::uint64_t>(now.shown)).add(now.rows);
        return div()
            .size_full()
            .flex_col()
            .child(text(fmt::format("outside {}", now.unshown)).id("outside"))
            .child(memo(hub.downgrade(), std::move(key), [&](Hub& self, Context<Hub>&, Window&) {
                ++renders;
                std::shared_ptr<const std::vector<int>> rows = self.rows;
                // As the toolkit's widgets do: a component, which the memo keeps as what it renders.
                struct Widget {
                    Element body;
                    Element render(Window&, App&) && { return std::move(body); }
                };
                return component(Widget{
                    div()
                        .id("part")
                        .flex_col()
                        .flex_1()
                        .child(text(fmt::format("shown {} {}", self.shown, other.read().value)).id("shown"))
                        .child(uniform_list(ElementId("rows"), rows->size(),
                                            [rows, &rows_built](std::size_t first, std::size_t end, Window&, App&) {
                                                std::vector<Element> out;
                                                for (std::size_t i = first; i < end; ++i) {
                                                    ++rows_built;
                                                    out.push_back(text(fmt::format("row {} {}", i, (*rows)[i])));
                                                }
                                                return out;
                                            })
                                   .flex_1())});
            }));
    });
    h.run();
    ASSERT_EQ(renders, 1);
    const auto change = [&](auto f) {
        hub.update(h.app(), [&](Hub& self, Context<Hub>& cx) {
            f(self);
            cx.notify();
        });
        h.run();
    };
    // What the key does not hold: the window is drawn again, the memo and its list's rows are kept.
    int built = rows_built;
    change([](Hub& self) { self.unshown = 1; });
    EXPECT_EQ(h.find("outside")->text_content(), "outside 1");
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(rows_built, built);
    EXPECT_EQ(h.window().last_frame_views().paint_kept, 1u);
    EXPECT_NE(h.find(ElementId("rows")), nullptr);
    // A value, a new snapshot, and another entity the render read: each renders it once.
    const struct {
        const char* what;
        std::function<void()> change;
        const char* shown;
    } cases[] = {
        {"a value in the key", [&] { change([](Hub& self) { self.shown = 2; }); }, "shown 2 0"},
        {"a new snapshot",
         [&] { change([](Hub& self) { self.rows = std::make_shared<const std::vector<int>>(40, 2); }); }, "shown 2 0"},
        {"another entity read",
         [&] {
             other.update(h.app(), [](Panel& p, Context<Panel>& cx) {
                 p.value = 9;
                 cx.notify();
             });
             h.run();
         },
         "shown 2 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = renders;
        c.change();
        EXPECT_EQ(renders, before + 1);
        EXPECT_EQ(h.find("shown")->text_content(), c.shown);
    }
    EXPECT_EQ(h.find(ElementId("rows"))->child_elements().front().text_content(), "row 0 2");
    // A scroll of the kept list builds its rows again.
    const int before = renders;
    h.scroll_wheel({100, 150}, {0, -200});
    h.run();
    EXPECT_EQ(renders, before + 1);
}

// The damage of a frame: only what changed is rastered again, and the picture is the one a full raster gives.
TEST(Damage, RasteringTheChangedAreasGivesThePictureOfAFullRaster) {
    Dock d;
    QImage picture;
    d.h.renderer().render_changes(d.h.window(), picture, white());
    ASSERT_EQ(d.h.window().last_frame_damage().size(), 1u);  // the first frame: all of it
    const auto change = [&](auto f) {
        f();
        d.h.run();
        d.h.renderer().render_changes(d.h.window(), picture, white());
        EXPECT_EQ(picture, d.h.render(white()));
    };
    const auto panel_box = [&](int i) { return d.h.find(ElementId("panel", static_cast<std::uint64_t>(i)))->bounds(); };
    // A value in the middle panel: the damage stays inside that panel, give or take the margin of its glyphs.
    change([&] {
        d.panels[1].update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
            p.value = 12345;
            cx.notify();
        });
    });
    ASSERT_FALSE(d.h.window().last_frame_damage().empty());
    for (const Bounds& b : d.h.window().last_frame_damage()) {
        EXPECT_GE(b.left(), panel_box(1).left() - 10);
        EXPECT_LE(b.right(), panel_box(1).right() + 10);
    }
    // A scroll moves what a clip shows; a hover paints another background; a popover draws above the others.
    change([&] { d.h.scroll_wheel(d.h.centre(ElementId("panel", 2)) + Point{0, 150}, {0, -30}); });
    change([&] { d.h.mouse_move(d.button(0)); });
    change([&] {
        d.panels[0].update(d.h.app(), [](Panel& p, Context<Panel>& cx) {
            p.popover = true;
            cx.notify();
        });
    });
    // Nothing changed: no damage, and the picture stays.
    d.redraw();
    EXPECT_TRUE(d.h.window().last_frame_damage().empty());
}

// A window that starts with an opaque box over all of it has its changed areas painted whole without clearing
// them first; one under a translucent box, or scaled, still clears them. Either way the areas come out as a full
// raster, whatever the picture held there before (here: magenta).
TEST(Damage, AnOpaqueWindowBoxPaintsTheChangedAreasWhole) {
    const struct {
        const char* what;
        Hsla background;
        bool covers;
    } cases[] = {{"opaque", rgb(0x204060), true}, {"translucent", rgba(0x20406080), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessHarness h{{160, 80}};
        int value = 1;
        h.set_root([&](Window&, App&) {
            return div()
                .size_full()
                .bg(c.background)
                .padding(px(10))
                .child(text(SharedString(fmt::format("value {}", value))));
        });
        h.run();
        EXPECT_EQ(Renderer::covers_window(h.window().paint_list(), {160, 80}, 1), c.covers);
        EXPECT_FALSE(Renderer::covers_window(h.window().paint_list(), {160, 80}, 2));
        EXPECT_FALSE(Renderer::covers_window(h.window().paint_list(), {161, 80}, 1));
        QImage picture;
        h.renderer().render_changes(h.window(), picture, white());
        picture.fill(QColor(255, 0, 255));
        value = 22;
        h.window().refresh();
        h.run();
        ASSERT_FALSE(h.window().last_frame_damage().empty());
        h.renderer().render_changes(h.window(), picture, white());
        const QImage full = h.render(white());
        int differ = 0;
        for (const Bounds& b : h.window().last_frame_damage())
            for (int y = static_cast<int>(std::ceil(b.top())); y < static_cast<int>(b.bottom()); ++y)
                for (int x = static_cast<int>(std::ceil(b.left())); x < static_cast<int>(b.right()); ++x)
                    differ += picture.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

// The damage passes over what a kept view painted as in the frame before, wherever its stretch now stands in the
// list, but for the texture it shows (its pixels change behind the list); a view that moved is painted afresh. A
// panel of rows first, whose row count and width change, then a kept panel with a texture between two texts.
TEST(Damage, AKeptViewsPaintIsPassedOverButForItsTexture) {
    HeadlessHarness h{{400, 200}};
    Entity<Panel> rows = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    Entity<Panel> kept = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    auto texture = std::make_shared<Texture>(4, 4, PixelFormat::Rgba8);
    const auto fill = [&](std::uint8_t red) {
        std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
        for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = red, pixels[i + 3] = 255;
        ASSERT_TRUE(texture->write(pixels));
    };
    fill(0x40);
    h.set_root([&](Window&, App&) {
        return div()
            .flex_row()
            .items_start()
            .size_full()
            .child(view(rows,
                        [](const Panel& p, Window&, App&) {
                            // Ten and more: wider, so the panel beside it moves.
                            Element body =
                                div().id("rows").flex_col().width(px(p.value >= 10 ? 160 : 120)).height(px(180));
                            for (int r = 0; r < p.value % 10; ++r)
                                body.child(div().bg(rgb(0x2040a0)).child(text(fmt::format("row {}", r))));
                            return body;
                        }))
            .child(view(kept, [texture](const Panel&, Window&, App&) {
                return div()
                    .id("kept")
                    .flex_col()
                    .flex_1()
                    .child(text("above").bg(rgb(0xa0c0e0)))
                    .child(surface(texture).id("screen").size(px(40)).margin_left(px(100)))
                    .child(text("below"));
            }));
    });
    h.run();
    QImage picture;
    h.renderer().render_changes(h.window(), picture, white());
    const auto within = [](const Bounds& b, const Bounds& box, float margin) {
        return b.left() >= box.left() - margin && b.right() <= box.right() + margin && b.top() >= box.top() - margin &&
               b.bottom() <= box.bottom() + margin;
    };
    const struct {
        const char* what;
        int rows;
        std::uint8_t red;  // the texture's pixels
        bool moves;        // the kept panel stands elsewhere
    } cases[] = {
        {"more rows before it: its stretch stands later in the list", 6, 0x40, false},
        {"fewer rows before it and new pixels in its texture", 3, 0xc0, false},
        {"a wider panel before it: it moves", 14, 0xc0, true},
        {"back where it was, and the texture written again", 5, 0x80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.red);
        const Bounds screen_before = h.find("screen")->bounds();
        rows.update(h.app(), [&](Panel& p, Context<Panel>& cx) {
            p.value = c.rows;
            cx.notify();
        });
        h.run();
        EXPECT_EQ(h.window().last_frame_views().paint_kept, c.moves ? 0u : 1u);
        const Bounds screen = h.find("screen")->bounds();
        EXPECT_EQ(screen != screen_before, c.moves);
        bool screen_damaged = false;
        for (const Bounds& b : h.window().last_frame_damage()) {
            screen_damaged = screen_damaged || within(screen, b, 0);
            // Of a kept panel only its texture is rastered again.
            if (!c.moves) {
                EXPECT_TRUE(within(b, h.find("rows")->bounds(), 10) || within(b, screen, 2));
            }
        }
        EXPECT_TRUE(screen_damaged);
        h.renderer().render_changes(h.window(), picture, white());
        EXPECT_EQ(picture, h.render(white()));
    }
}

}  // namespace
}  // namespace zelvo::ui
