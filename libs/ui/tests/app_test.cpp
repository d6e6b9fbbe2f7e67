// The application model: entities with notify and typed events, subscriptions, globals with observers,
// deferral, foreground tasks and timers on the fake clock, weak window handles, per-element state of views and
// one-shot components, and the frame loop that redraws on notifications.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

using Log = std::vector<std::string>;

enum class CounterEvent : std::uint8_t { Changed, Reset };

// Each bump queues two effects, the typed event first and the notification second, and the tests
// below rely on that order. Subscribers get the event's value, while observers are only told that
// something changed.
struct Counter {
    int value = 0;
    void bump(Context<Counter>& cx) {
        ++value;
        cx.emit_event(CounterEvent::Changed);
        cx.notify();
    }
    Element render(Window&, App&) const { return div().id("counter").child(text(SharedString(std::to_string(value)))); }
};

// Effects wait in a queue until the outermost update returns, so handlers read the entity as it
// stands then, not as it was when the effect was raised. Two bumps from 0 therefore log "changed
// 2" twice and never "changed 1". The two notifications aren't merged either: each is delivered
// after the event of its own bump.
TEST(AppModel, EventsAndObserversRunAfterTheUpdateThatCausedThem) {
    HeadlessHarness h({100, 100});
    Log log;
    Entity<Counter> counter = h.app().make<Counter>([](Context<Counter>&) { return Counter{}; });
    Subscription sub = h.app().subscribe<Counter, CounterEvent>(counter, [&](const Entity<Counter>& c,
                                                                             const CounterEvent& e, App&) {
        log.push_back(std::string(e == CounterEvent::Changed ? "changed " : "reset ") + std::to_string(c.read().value));
    });
    Subscription obs = h.app().observe<Counter>(
        counter, [&](const Entity<Counter>& c, App&) { log.push_back("notified " + std::to_string(c.read().value)); });
    counter.update(h.app(), [&](Counter& c, Context<Counter>& cx) {
        c.bump(cx);
        c.bump(cx);
        // nothing is delivered while the update runs
        log.push_back("in update");
    });
    EXPECT_EQ(log, (Log{"in update", "changed 2", "notified 2", "changed 2", "notified 2"}));
    // a handler may update the emitter again: its effects follow
    log.clear();
    Subscription again = h.app().subscribe<Counter, CounterEvent>(
        counter, [&](const Entity<Counter>& c, const CounterEvent& e, App& app) {
            // The check for Changed stops the handler from answering its own Reset without end.
            // The Reset it emits is still delivered before the outer update returns, and sub logs
            // it as "reset 3".
            if (e == CounterEvent::Changed && c.read().value == 3)
                c.update(app, [](Counter&, Context<Counter>& cx) { cx.emit_event(CounterEvent::Reset); });
        });
    counter.update(h.app(), [](Counter& c, Context<Counter>& cx) { c.bump(cx); });
    EXPECT_EQ(log, (Log{"changed 3", "notified 3", "reset 3"}));
    // dropped subscriptions hear nothing
    log.clear();
    sub.reset();
    obs.reset();
    // The subscription in again is still alive here, but the value is now 4, so its condition
    // fails and the log stays empty.
    counter.update(h.app(), [](Counter& c, Context<Counter>& cx) { c.bump(cx); });
    EXPECT_TRUE(log.empty());
}

TEST(AppModel, EntitiesLiveWhileAHandleDoes) {
    HeadlessHarness h({100, 100});
    // The optional lets the test drop the only strong handle at a chosen point. The weak handle
    // doesn't keep the entity alive, so after the reset both upgrade and update report failure
    // instead of running the callback.
    auto e = std::make_optional(h.app().make<Counter>([](Context<Counter>&) { return Counter{5}; }));
    WeakEntity<Counter> weak = e->downgrade();
    EXPECT_TRUE(weak.update(h.app(), [](Counter& c, Context<Counter>&) { ++c.value; }));
    EXPECT_EQ(e->read().value, 6);
    e.reset();
    EXPECT_FALSE(weak.upgrade());
    EXPECT_FALSE(weak.update(h.app(), [](Counter&, Context<Counter>&) {}));
}

struct Theme {
    int accent = 0;
};

// An observer may be registered before the global exists. Setting the global and updating it in
// place both reach the observer before the call returns, and -1 marks that nothing has been seen
// yet.
TEST(AppModel, GlobalsByTypeWithObservers) {
    HeadlessHarness h({100, 100});
    EXPECT_FALSE(h.app().has_global<Theme>());
    EXPECT_EQ(h.app().try_global<Theme>(), nullptr);
    int seen = -1;
    Subscription s = h.app().observe_global<Theme>([&](App& app) { seen = app.global<Theme>().accent; });
    h.app().set_global(Theme{3});
    EXPECT_EQ(seen, 3);
    h.app().update_global<Theme>([](Theme& t, App&) { t.accent = 7; });
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(h.app().global<Theme>().accent, 7);
    s.reset();
    h.app().set_global(Theme{9});
    EXPECT_EQ(seen, 7);
}

TEST(AppModel, DeferRunsAtTheEndOfTheUpdate) {
    HeadlessHarness h({100, 100});
    Log log;
    h.app().update([&](App& app) {
        app.defer([&](App&) { log.push_back("deferred"); });
        // A nested update doesn't flush the queue; only the end of the outermost one does, so
        // "deferred" comes last. With no update running, as in the defer further down, the
        // callback has run by the time defer returns.
        app.update([&](App&) { log.push_back("nested"); });
        log.push_back("end of update");
    });
    EXPECT_EQ(log, (Log{"nested", "end of update", "deferred"}));
    h.app().defer([&](App&) { log.push_back("outside"); });
    EXPECT_EQ(log.back(), "outside");
}

TEST(AppModel, TimersRunOnTheClockAndKeepOnlyAWeakWindow) {
    // Held by pointer so that the harness, and its window with it, can be destroyed while the
    // handle lives on.
    auto h = std::make_unique<HeadlessHarness>(Size{100, 100});
    Log log;
    WindowHandle handle = h->window().handle();
    h->app()
        .spawn_after(std::chrono::seconds(1),
                     [&](App& app) {
                         log.push_back(handle.update(app, [](Window&, App&) {}) ? "window open" : "window closed");
                     })
        .detach();
    Task cancelled = h->app().spawn_after(std::chrono::milliseconds(500), [&](App&) { log.push_back("never"); });
    cancelled.cancel();
    {
        Task dropped = h->app().spawn([&](App&) { log.push_back("dropped"); });
    }
    h->app().spawn([&](App&) { log.push_back("soon"); }).detach();
    h->run();
    EXPECT_EQ(log, (Log{"soon"}));
    h->advance_clock(std::chrono::milliseconds(999));
    EXPECT_EQ(log, (Log{"soon"}));
    ASSERT_TRUE(h->app().next_wake());
    // The timer was set for 1000 ms and the clock has moved 999 ms, so the next wake is 1 ms away.
    // The cancelled timer at 500 ms left no entry behind.
    EXPECT_EQ(*h->app().next_wake(), h->platform().now() + std::chrono::milliseconds(1));
    h->advance_clock(std::chrono::milliseconds(1));
    EXPECT_EQ(log, (Log{"soon", "window open"}));
    EXPECT_TRUE(handle.is_open());
    h.reset();
    EXPECT_FALSE(handle.is_open());
}

// A view whose render keeps per-element state for a one-shot component.
struct CountBadge {
    SharedString label;
    // The state starts at 0 and is raised before it is shown, so the first frame reads "seen 1".
    // The component is consumed by its render, so a count that must last across frames can't live
    // in its own fields.
    Element render(Window& w, App&) && {
        auto renders = w.element_state_handle<int>("badge-state", [] { return 0; });
        ++*renders;
        return div().child(text(SharedString(label.str() + " " + std::to_string(*renders))));
    }
};

struct Panel {
    bool show_badge = true;
    int renders = 0;
    Element render(Window&, App&) {
        ++renders;
        Element root = div().size_full();
        if (show_badge) root.child(component(CountBadge{"seen"}).id("badge"));
        return root;
    }
};

TEST(AppModel, NotifyRedrawsAndStateLivesUnderTheComponentId) {
    HeadlessHarness h({200, 100});
    Entity<Panel> panel = h.app().make<Panel>([](Context<Panel>&) { return Panel{}; });
    // The root is drawn as part of set_root, which is why one render is counted before any run.
    h.set_root(
        [&](Window& w, App& a) { return panel.update(a, [&](Panel& p, Context<Panel>&) { return p.render(w, a); }); });
    auto badge_text = [&] {
        const Element* b = h.find("badge");
        return b ? b->child_elements()[0].text_content().str() : std::string();
    };
    EXPECT_EQ(panel.read().renders, 1);
    EXPECT_EQ(badge_text(), "seen 1");
    // nothing changed: no frame
    h.run();
    EXPECT_EQ(panel.read().renders, 1);
    // A notification alone asks for a frame, even though no field of the panel changed.
    panel.update(h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
    h.run();
    EXPECT_EQ(panel.read().renders, 2);
    EXPECT_EQ(badge_text(), "seen 2");
    // a frame without the badge drops its state; drawn again it starts over
    panel.update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.show_badge = false;
        cx.notify();
    });
    // This run must draw a frame without the badge before it is shown again. Without it no frame
    // would lack the badge, and its state would have no reason to be dropped.
    h.run();
    panel.update(h.app(), [](Panel& p, Context<Panel>& cx) {
        p.show_badge = true;
        cx.notify();
    });
    h.run();
    EXPECT_EQ(badge_text(), "seen 1");
}

TEST(AppModel, AnimationFramesComeEverySixteenMilliseconds) {
    HeadlessHarness h({50, 50});
    int frames = 0;
    bool animate = true;
    h.set_root([&](Window&, App&) {
        ++frames;
        return div().size_full().child(canvas(
            [&](const Bounds&, Window& w) {
                // Each frame asks for the next one while it is being drawn, so the animation lasts
                // only as long as this keeps being called.
                if (animate) w.request_animation_frame();
                return 0;
            },
            [](const Bounds&, int&, Window&) {}));
    });
    EXPECT_EQ(frames, 1);
    h.advance_clock(std::chrono::milliseconds(10));
    EXPECT_EQ(frames, 1);
    h.advance_clock(std::chrono::milliseconds(6));
    EXPECT_EQ(frames, 2);
    // The second frame, at 16 ms, has already asked for a third, so one more still comes at 32 ms.
    // That one asks for nothing, and the count stays at 3 however far the clock moves.
    animate = false;
    h.advance_clock(std::chrono::milliseconds(16));
    EXPECT_EQ(frames, 3);
    h.advance_clock(std::chrono::milliseconds(100));
    EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace zelvo::ui
