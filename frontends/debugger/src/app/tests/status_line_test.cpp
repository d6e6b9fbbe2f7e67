// The status line while the game runs: a key's message stays long enough to be read before the run's own
// "running" comes back, as it does while paused; a reset takes the last run's timing figures away.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/runtime/run_tick.hpp"
#include "app/tests/demo_debugger.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;

class StatusLine : public test::DemoDebuggerTest {
protected:
    StatusLine() : DemoDebuggerTest("status-line") {}
    ui::Entity<Debugger> start(const char* rom) {
        ui::Entity<Debugger> d = make_demo(rom);
        // No sound device in tests: the run goes on silently, as with a failed open. The view takes the keys as
        // it does when the program opens a game.
        d.update(h.app(), [](Debugger& self, Debugger::Cx&) {
            self.run.audio.open_failed = true;
            self.claim_focus = true;
        });
        show(d);
        return d;
    }
    void click(std::string_view id) {
        ASSERT_TRUE(h.find(ui::ElementId(SharedString(id)))) << id;
        h.click(h.centre(ui::ElementId(SharedString(id))));
        h.run();
    }
    static std::string word(const ui::Entity<Debugger>& d) {
        const std::string_view s = d.read().summary.status.view();
        return std::string(s.substr(0, s.find(" @ ")));
    }
};

// The messages of the slot keys, as the slot list names them: the quick slot first, then 0 to 9.
TEST_F(StatusLine, ASlotKeysMessageIsShownWhileRunningAsWhilePaused) {
    struct Case {
        const char* key;
        const char* message;
    } cases[] = {{"f8", "Quick is empty"}, {"f7", "Slot 0 selected"}, {"f5", "saved Slot 0"}, {"f6", "Quick selected"}};
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "paused");
        ui::Entity<Debugger> d = start(ZELVO_DEMO_SNES);
        if (running) click("ctrl-run");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            run_for(100ms);
            ASSERT_EQ(d.read().run.running, running);
            EXPECT_TRUE(h.key_down(c.key));
            EXPECT_EQ(word(d), c.message);
            // Well into the time a message is held, the run has gone on ticking under it.
            run_for(runtime::notice_hold / 2);
            EXPECT_EQ(word(d), c.message);
            run_for(runtime::notice_hold);
            EXPECT_EQ(word(d), running ? "running" : c.message);
        }
        if (running) click("ctrl-pause");
    }
}

// A message that a press gives while running is held the same way, and a pause replaces it at once; a run
// started again does not bring it back.
TEST_F(StatusLine, PauseReplacesAHeldMessageAndTheNextRunStartsWithoutIt) {
    ui::Entity<Debugger> d = start(ZELVO_DEMO_SNES);
    click("ctrl-run");
    run_for(50ms);
    click("ctrl-load-state");
    EXPECT_EQ(word(d), "Quick is empty");
    run_for(200ms);
    EXPECT_EQ(word(d), "Quick is empty");
    click("ctrl-pause");
    EXPECT_EQ(word(d), "paused");
    // Given and paused before a tick could show it: the next run does not show it either.
    click("ctrl-run");
    run_for(50ms);
    EXPECT_EQ(word(d), "running");
    click("ctrl-load-state");
    click("ctrl-pause");
    click("ctrl-run");
    EXPECT_EQ(word(d), "running");
    run_for(50ms);
    EXPECT_EQ(word(d), "running");
}

TEST_F(StatusLine, AResetLeavesNoTimingFiguresOfTheRunItEnded) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        SCOPED_TRACE(rom);
        ui::Entity<Debugger> d = start(rom);
        click("ctrl-run");
        run_for(1100ms);
        const auto shown = [&] { return test::status_bar_texts(d.read()).left; };
        const auto has_fps = [](const std::vector<std::string>& texts) {
            return std::ranges::any_of(texts, [](const std::string& t) { return t.ends_with(" fps"); });
        };
        ASSERT_TRUE(has_fps(shown())) << fmt::format("{}", fmt::join(shown(), " | "));
        click("ctrl-reset");
        EXPECT_EQ(word(d), "reset");
        EXPECT_TRUE(d.read().run.timing_lines.empty());
        EXPECT_FALSE(has_fps(shown())) << fmt::format("{}", fmt::join(shown(), " | "));
        run_for(1100ms);
        EXPECT_FALSE(has_fps(shown())) << "the ended run came back";
        // The next run measures afresh.
        click("ctrl-run");
        run_for(1100ms);
        EXPECT_TRUE(has_fps(shown()));
        click("ctrl-pause");
    }
}

}  // namespace
}  // namespace zelvo::debugger::app
