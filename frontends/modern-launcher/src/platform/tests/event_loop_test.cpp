// The loop's order of callbacks, redraw requests, wake-up times and the translation of SDL's key,
// text and composition events, on a private X server.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/event_loop.hpp"
#include "platform/testing/test_display.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::platform {
namespace {

// Keeps the callbacks' names in calls and the events themselves in events, both in arrival order,
// so a test can compare the whole sequence after run returns. A test steers the loop through the
// two hooks; an empty hook is skipped.
struct Recorder : Application {
    std::vector<std::string> calls;
    std::vector<WindowEvent> events;
    std::function<void(EventLoop&)> on_resumed;
    std::function<void(EventLoop&, int)> on_wait;
    // Number of about_to_wait calls already finished. on_wait gets it before the increment, so its
    // first call sees 0.
    int waits = 0;

    void resumed(EventLoop& loop) override {
        calls.push_back("resumed");
        if (on_resumed) on_resumed(loop);
    }
    void window_event(EventLoop&, const WindowEvent& event) override {
        // Only redraws are named in calls. Other events, such as those the X server causes, go
        // into events alone and cannot upset an expected order.
        if (std::holds_alternative<RedrawRequested>(event)) calls.push_back("redraw");
        events.push_back(event);
    }
    void about_to_wait(EventLoop& loop) override {
        calls.push_back("wait");
        if (on_wait) on_wait(loop, waits);
        ++waits;
    }
    void exiting(EventLoop&) override { calls.push_back("exiting"); }

    // Copies the events of one type, in arrival order, and leaves the recording as it was.
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto p = std::get_if<T>(&e)) out.push_back(*p);
        return out;
    }
};

class EventLoopTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs; it then resets
        // two null pointers, which does nothing.
        if (!::zelvo::launcher::test_support::ensure_test_display()) GTEST_SKIP() << "Xvfb is not available";
        auto created = EventLoop::create();
        ASSERT_TRUE(created) << created.error().text();
        loop = std::move(*created);
        auto w = loop->create_window({"test", 320, 240, 0, 0, true});
        ASSERT_TRUE(w) << w.error().text();
        window = *w;
        // Creating the window queues SDL events of its own. They are thrown away here so that they
        // do not mix with those a test pushes.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
    }
    void TearDown() override {
        // The window goes first, while the loop that created it still exists.
        window.reset();
        loop.reset();
    }

    // The event is zeroed and only the scan code names the key, so the loop has to identify it by
    // position. SDL_PushEvent copies the event, which lets it live on the stack.
    static void push_key(Uint32 type, SDL_Scancode scancode, bool repeat) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.repeat = repeat ? 1 : 0;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void push_text(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Copying at most one byte less than the array holds leaves the zeroed last byte as the
        // terminator; longer text is cut.
        std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
        SDL_PushEvent(&e);
    }
    // The start position counts characters, as the composition test shows: it pushes 1 and expects
    // a byte offset of 3.
    static void push_editing(const char* text, int start) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, text, sizeof(e.edit.text) - 1);
        e.edit.start = start;
        SDL_PushEvent(&e);
    }

    std::unique_ptr<EventLoop> loop;
    std::shared_ptr<Window> window;
};

// The request made in resumed gives the first redraw and the one made at wait 0 gives the second.
// Nothing is requested at wait 1, so wait 2 follows with no redraw between them, and exit there
// ends the run. Waiting until now keeps the loop from sleeping.
TEST_F(EventLoopTest, ResumesOnceRedrawsOnRequestAndEndsWithExiting) {
    Recorder app;
    app.on_resumed = [&](EventLoop&) { window->request_redraw(); };
    app.on_wait = [&](EventLoop& l, int n) {
        if (n == 0) window->request_redraw();
        if (n < 3) l.set_wait_until(std::chrono::steady_clock::now());
        if (n == 2) l.exit();
    };
    loop->run(app);
    const std::vector<std::string> expected = {"resumed", "redraw", "wait", "redraw", "wait", "wait", "exiting"};
    EXPECT_EQ(app.calls, expected);
}

TEST_F(EventLoopTest, WaitsUntilTheGivenInstantWhenNothingHappens) {
    Recorder app;
    std::chrono::steady_clock::time_point asked{}, woke{};
    app.on_wait = [&](EventLoop& l, int n) {
        if (n == 0) {
            // A part of a millisecond as well: SDL's own waits come in whole ones.
            asked = std::chrono::steady_clock::now() + std::chrono::microseconds(40'600);
            l.set_wait_until(asked);
        } else {
            woke = std::chrono::steady_clock::now();
            l.exit();
        }
    };
    loop->run(app);
    // A wait cut to 40 ms would end 0.6 ms early and fail here. There is no upper bound, so a slow
    // machine does not fail the test.
    EXPECT_GE(woke, asked);
}

TEST_F(EventLoopTest, ARedrawRequestedBeforeTheWaitIsDrawnWithoutWaiting) {
    Recorder app;
    app.on_wait = [&](EventLoop& l, int n) {
        if (n == 0) {
            window->request_redraw();
            // Far beyond any test's time: a loop that waited for it would be woken only by the watchdog below.
            l.set_wait_until(std::chrono::steady_clock::now() + std::chrono::hours(24));
        } else {
            l.exit();
        }
    };
    // ran tells the watchdog that the loop has returned; woken records that the watchdog had to
    // step in. Both are atomic because two threads use them.
    std::atomic<bool> ran = false, woken = false;
    std::thread watchdog([&] {
        if (!zelvo::test_support::wait_until([&] { return ran.load(); }, "the loop's end")) {
            woken = true;
            // Any event ends the long wait, so a loop that sleeps too early fails the test instead
            // of hanging it.
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            SDL_PushEvent(&event);
        }
    });
    loop->run(app);
    ran = true;
    // Joined before woken is read, so its value is final.
    watchdog.join();
    EXPECT_FALSE(woken) << "the loop waited for its instant before drawing";
    EXPECT_EQ(app.calls, (std::vector<std::string>{"resumed", "wait", "redraw", "wait", "exiting"}));
}

// Events pushed during resume are taken in the second iteration (the first does not wait).
void run_two_iterations(EventLoop& loop, Recorder& app) {
    // Replaces any on_wait the test has set. The wait until now makes the second iteration start
    // at once, and the second call, n == 1, ends the loop.
    app.on_wait = [](EventLoop& l, int n) {
        if (n >= 1) l.exit();
        l.set_wait_until(std::chrono::steady_clock::now());
    };
    loop.run(app);
}

TEST_F(EventLoopTest, KeyPressesCarryTheirCodeRepeatFlagAndProducedText) {
    Recorder app;
    app.on_resumed = [&](EventLoop&) {
        // Each text event directly follows the press it belongs to, the order in which the loop is
        // expected to pair them.
        push_key(SDL_KEYDOWN, SDL_SCANCODE_A, false);
        push_text("a");
        push_key(SDL_KEYDOWN, SDL_SCANCODE_A, true);
        push_text("a");
        push_key(SDL_KEYUP, SDL_SCANCODE_A, false);
        push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, false);
    };
    run_two_iterations(*loop, app);
    auto keys = app.all<KeyboardInput>();
    // Six events went in; the two text events are folded into the presses before them, which
    // leaves four.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].key.code, "KeyA");
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_FALSE(keys[0].repeat);
    EXPECT_EQ(keys[0].text, "a");
    EXPECT_TRUE(keys[1].repeat);
    EXPECT_EQ(keys[1].text, "a");
    EXPECT_FALSE(keys[2].pressed);
    EXPECT_EQ(keys[2].text, "");
    EXPECT_EQ(keys[3].key.code, "Escape");
    EXPECT_EQ(keys[3].text, "");
    for (const auto& k : keys) EXPECT_FALSE(k.synthetic);
    // No text arrived on its own, so there is no commit.
    EXPECT_TRUE(app.all<Ime>().empty());
}

TEST_F(EventLoopTest, CompositionEventsReachTheAppOnlyWhileTheInputMethodIsAllowed) {
    Recorder app;
    // Taken while the input method is off: dropped.
    app.on_resumed = [&](EventLoop&) { push_editing("ignored", 0); };
    // One step per iteration. The input method is turned on only at n == 1, when the event pushed
    // during resume has already been taken with it off.
    app.on_wait = [&](EventLoop& l, int n) {
        if (n == 1) {
            window->set_ime_allowed(true);
            push_editing("\xe3\x81\x8b\xe3\x81\x82", 1);  // two kana, cursor after the first
        } else if (n == 2) {
            // No key press comes before this text, so it arrives as a commit and not as the text
            // of a key.
            push_text("\xe3\x81\x8b");
        } else if (n == 3) {
            window->set_ime_allowed(false);
            push_editing("late", 0);
        } else if (n == 4) {
            l.exit();
        }
        // Each step sets a new instant, so the loop comes round again even when no event is
        // queued.
        l.set_wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    };
    loop->run(app);
    auto ime_events = app.all<Ime>();
    // Neither "ignored" nor "late" leaves an event; switching the input method on and off adds one
    // each.
    ASSERT_EQ(ime_events.size(), 4u);
    EXPECT_EQ(ime_events[0].kind, Ime::Kind::enabled);
    EXPECT_EQ(ime_events[1].kind, Ime::Kind::preedit);
    EXPECT_EQ(ime_events[1].text, "\xe3\x81\x8b\xe3\x81\x82");
    ASSERT_TRUE(ime_events[1].cursor);
    // The cursor is a byte offset into the UTF-8 text: the first kana takes three bytes, so
    // character 1 becomes byte 3.
    EXPECT_EQ(ime_events[1].cursor->first, 3u);
    EXPECT_EQ(ime_events[2].kind, Ime::Kind::commit);
    EXPECT_EQ(ime_events[2].text, "\xe3\x81\x8b");
    EXPECT_EQ(ime_events[3].kind, Ime::Kind::disabled);
}

TEST_F(EventLoopTest, WindowReportsItsPhysicalSizeAndGoesBorderlessFullscreen) {
    auto [w, h] = window->inner_size();
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    // At a scale of 1 the physical size equals the 320 x 240 that SetUp asked for.
    EXPECT_DOUBLE_EQ(window->scale_factor(), 1.0);
    EXPECT_FALSE(window->is_fullscreen());
    window->set_fullscreen(true);
    EXPECT_TRUE(window->is_fullscreen());
    window->set_fullscreen(false);
    EXPECT_FALSE(window->is_fullscreen());
}

}  // namespace
}  // namespace zelvo::launcher::platform
