// The background executor: work on a worker thread, its result on the UI thread through the frame
// loop, cancelled with its handle or its entity, kept by detach, and woken through Qt's event loop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>

#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

using namespace std::chrono_literals;

// The headless tests share one order: spawn the work, block until wait_for_background reports it
// finished, then run the frame loop and check what the continuation wrote into captured locals.
// Waiting and running are separate steps, so a finished result can be observed before its
// delivery. The last test uses a real Qt platform and pumps its events instead.
struct Answer {
    std::thread::id worker;
    std::vector<int> values;
};

TEST(Background, WorkRunsOffTheUiThreadAndItsResultOnIt) {
    HeadlessHarness h({50, 50});
    const std::thread::id ui = std::this_thread::get_id();
    std::optional<Answer> got;
    std::thread::id delivered_on;
    BackgroundTask task = h.app().spawn_background(
        [] {
            return Answer{std::this_thread::get_id(), {1, 2, 3}};
        },
        [&](Answer a, App&) {
            delivered_on = std::this_thread::get_id();
            got = std::move(a);
        });
    // Pending lasts until delivery, not until the work ends, so this holds even if the worker has
    // already finished.
    EXPECT_TRUE(task.is_pending());
    ASSERT_TRUE(h.app().wait_for_background(test_support::wait_bound));
    EXPECT_FALSE(got.has_value());  // only the frame loop delivers
    // A finished result makes the app due at once, so a loop sleeping until next_wake does not
    // sleep past it.
    EXPECT_EQ(h.app().next_wake(), h.platform().now());
    h.run();
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(got->worker, ui);
    EXPECT_EQ(delivered_on, ui);
    EXPECT_EQ(got->values, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(task.is_pending());
}

TEST(Background, DroppedHandleCancelsDeliveryAndReleasesTheContinuationOnTheUiThread) {
    HeadlessHarness h({50, 50});
    auto witness = std::make_shared<int>(0);
    int delivered = 0;
    // Holds the worker in its loop until the handle is gone, so the cancel surely comes before the
    // work ends. It is declared outside the block because the worker still reads it afterwards.
    std::atomic<bool> release{false};
    {
        BackgroundTask task = h.app().spawn_background(
            [&release] {
                while (!release.load()) std::this_thread::sleep_for(1ms);
                return 7;
            },
            [&delivered, witness](int, App&) { ++delivered; });
        // One count is the local, the other the copy captured by the continuation.
        EXPECT_EQ(witness.use_count(), 2);
    }
    EXPECT_EQ(witness.use_count(), 1);  // released by the drop, not later by a worker
    release = true;
    ASSERT_TRUE(h.app().wait_for_background(test_support::wait_bound));
    h.run();
    EXPECT_EQ(delivered, 0);

    // detached: delivered without a handle
    h.app().spawn_background([] { return 1; }, [&](int v, App&) { delivered += v; }).detach();
    ASSERT_TRUE(h.app().wait_for_background(test_support::wait_bound));
    h.run();
    EXPECT_EQ(delivered, 1);
}

struct Holder {
    int value = 0;
    BackgroundTask job;
};

TEST(Background, EntityBoundResultIsDroppedWhenTheEntityIsGone) {
    HeadlessHarness h({50, 50});
    auto kept = h.app().make<Holder>([](Context<Holder>&) { return Holder{}; });
    auto gone = std::optional(h.app().make<Holder>([](Context<Holder>&) { return Holder{}; }));
    int reached = 0;
    for (auto* e : {&kept, &*gone}) {
        e->update(h.app(), [&](Holder&, Context<Holder>& cx) {
            cx.spawn_background([] { return 5; },
                                [&reached](Holder& self, int v, Context<Holder>& inner) {
                                    self.value = v;
                                    ++reached;
                                    inner.notify();
                                })
                .detach();
        });
    }
    // Both jobs are detached, so no handle can cancel them: only the loss of this entity keeps
    // reached at 1 instead of 2.
    gone.reset();
    ASSERT_TRUE(h.app().wait_for_background(test_support::wait_bound));
    h.run();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(kept.read().value, 5);
}

TEST(Background, WorkerWakesTheQtEventLoop) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin when the application is made, so the variable must be set
    // first; the 0 keeps a value already in the environment.
    ensure_gui_application();
    QtPlatform platform;
    App app(platform);
    platform.set_app(&app);
    bool delivered = false;
    app.spawn_background([] { return std::string("done"); }, [&](std::string s, App&) { delivered = s == "done"; })
        .detach();
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            // Nothing here runs the app's frame loop directly, so delivery has to come through
            // Qt's events.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return delivered;
        },
        "the result delivered through Qt's event loop", {.interval = std::chrono::milliseconds(0)}));
    // The app is declared after the platform and destroyed before it, so the platform must let go
    // of its pointer first.
    platform.set_app(nullptr);
}

}  // namespace
}  // namespace zelvo::ui
