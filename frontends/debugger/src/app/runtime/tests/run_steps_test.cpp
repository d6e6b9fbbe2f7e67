// The running tick's pieces with a fixed clock, a fake audio device and the real debug cores of the demo ROMs.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/runtime/run_steps.hpp"
#include "support.hpp"

namespace zelvo::debugger::app::runtime {
namespace {

using namespace std::chrono_literals;
using testing::demo_core;
using testing::FakeBackend;

constexpr Nanos p16 = 16ms;
// Far enough past the clock's epoch that a case can subtract a whole second and still have a
// positive time.
const Clock::time_point t0 = Clock::time_point{} + 1000s;

TEST(RunPacing, CatchUpIsClampedAndAudioSteersOneFrame) {
    struct Case {
        const char* name;
        Nanos lag;
        std::optional<QueueLevel> queue;
        std::uint32_t frames;
        Nanos lag_after_frames;  // now - deadline once the frames moved the deadline on
    };
    // The fields are queued, low and high: one level sits exactly on the high target, one is 1 ms
    // under the low target and one lies between them.
    const QueueLevel high{60ms, 20ms, 60ms};
    const QueueLevel low{19ms, 20ms, 60ms};
    const QueueLevel middle{40ms, 20ms, 60ms};
    const Case cases[] = {
        {"2.5 periods", 40ms, std::nullopt, 2, 8ms},
        {"exactly 3 periods", 48ms, std::nullopt, 3, 0ms},
        {"3.5 periods: the half is dropped", 56ms, std::nullopt, 3, 0ms},
        {"1 s stall", 1s, std::nullopt, 3, 0ms},
        {"ahead of the deadline", -5ms, std::nullopt, 0, -5ms},
        {"queue at the high target: one frame fewer, deadline not past now", 16ms, high, 0, 0ms},
        {"queue below the low target: one frame more", 0ms, low, 1, 0ms},
        {"queue between the targets", 16ms, middle, 1, 0ms},
        {"queue high with 2.5 periods due", 40ms, high, 1, 8ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A positive lag puts the deadline in the past, a negative one puts it ahead of t0.
        Clock::time_point deadline = t0 - c.lag;
        const std::uint32_t frames = pace(t0, deadline, p16, c.queue);
        EXPECT_EQ(frames, c.frames);
        // Moves the deadline on as run_tick does, one period per frame. With a full queue and 40
        // ms of lag, one frame alone would leave 24 ms; the expected 8 ms shows that pace also
        // moved the deadline by the period of the frame it dropped. With a low queue it moves the
        // deadline back by one period, so the extra frame ends level with now.
        deadline += frames * p16;
        EXPECT_EQ(t0 - deadline, c.lag_after_frames);
    }
}

TEST(RunPacing, NoFrameIntervalMeansSixteenMilliseconds) {
    EXPECT_EQ(frame_period(std::nullopt), 16ms);
    // A reported period passes through to the nanosecond, without rounding to milliseconds.
    EXPECT_EQ(frame_period(Nanos{16'639'265}), Nanos{16'639'265});
    // A zero period divides as 1 ns; the clamp to three periods has already pulled the deadline to now.
    Clock::time_point deadline = t0 - 1ms;
    EXPECT_EQ(pace(t0, deadline, Nanos{0}, std::nullopt), 0u);
    EXPECT_EQ(deadline, t0);
}

TEST(RunPacing, SleepKeepsItsScheduleUnlessAPeriodBehind) {
    Clock::time_point next = t0;
    // The schedule steps from t0 to t0 + 16 ms, and 4 ms of that have already gone.
    EXPECT_EQ(plan_sleep(t0 + 4ms, next, p16), 12ms);
    EXPECT_EQ(next, t0 + 16ms);
    // Late by less than a period: a 1 ms nap, schedule kept.
    EXPECT_EQ(plan_sleep(t0 + 40ms, next, p16), 1ms);
    // At 40 ms the 32 ms wake-up is 8 ms past, which is under one period, so the step is kept and
    // only the minimum sleep is left.
    EXPECT_EQ(next, t0 + 32ms);
    // A whole period behind: the schedule restarts at now.
    EXPECT_EQ(plan_sleep(t0 + 100ms, next, p16), 1ms);
    // The next step would have been 48 ms, which is 52 ms behind and so more than one period.
    EXPECT_EQ(next, t0 + 100ms);
}

TEST(RunTimingLines, WindowOfHalfASecondGivesFourOrFiveLines) {
    for (const bool with_audio : {false, true}) {
        SCOPED_TRACE(with_audio);
        RunTiming timing;
        Clock::time_point now = t0;
        // This call only opens the window at t0; the 30 intervals that follow are the ones
        // counted.
        EXPECT_FALSE(finish_tick(timing, now, 0ms, std::nullopt));  // first tick: no interval to count yet
        // 30 ticks of 17 ms, one frame each of 2 ms (one of 5 ms), woken 1 ms late each time.
        std::optional<std::vector<SharedString>> lines;
        for (int i = 0; i < 30; ++i) {
            timing.add_frame(i == 7 ? 5ms : 2ms);
            now += 17ms;
            // The last tick brings the window to 30 * 17 ms = 510 ms, the first length past half a
            // second.
            lines = finish_tick(timing, now, 1ms, with_audio ? std::optional<Nanos>(Nanos{42'600'000}) : std::nullopt);
            if (i < 29) {
                ASSERT_FALSE(lines) << i;
            }  // 29 * 17 ms = 493 ms < 0.5 s
        }
        ASSERT_TRUE(lines);
        std::vector<std::string> text;
        for (const auto& l : *lines) text.emplace_back(l.view());
        // core: 32 ms / 30 frames = 1.07; 30 frames in 0.51 s = 58.8 fps.
        std::vector<std::string> want = {"core 2.1ms (max 5.0)", "tick 17.0ms", "wake +1.0ms"};
        // The buffer line goes before the frame rate, and 42.6 ms rounds to 43. In the core line,
        // 29 frames of 2 ms and one of 5 ms make 63 ms, or 2.1 ms a frame.
        if (with_audio) want.emplace_back("buf 43ms");
        want.emplace_back("58.8 fps");
        EXPECT_EQ(text, want);
        // Closing a window must clear the counts and start the next one at the same instant, or
        // the next averages would mix two windows.
        EXPECT_EQ(timing.frames, 0u);
        EXPECT_EQ(timing.window_start, now);
        EXPECT_EQ(timing.core_max, 0ns);
    }
}

TEST(RunTimingLines, NothingWhileNoFrameRan) {
    RunTiming timing;
    Clock::time_point now = t0;
    // The last of these ticks is 1003 ms after t0, twice the window length, so the missing frames
    // are the only thing holding the lines back.
    for (int i = 0; i < 60; ++i, now += 17ms) EXPECT_FALSE(finish_tick(timing, now, 0ms, std::nullopt));
    EXPECT_EQ(timing.window_start, t0);  // the window keeps growing
    // A single frame is enough to close the overdue window on the next call.
    timing.add_frame(1ms);
    EXPECT_TRUE(finish_tick(timing, now, 0ms, std::nullopt));
}

TEST(RunStopWords, EachStopCodeHasItsWord) {
    // A completed frame must have no word, because run_tick treats any word as the end of the run.
    EXPECT_EQ(stop_word(StopReason::Completed), std::nullopt);
    EXPECT_EQ(stop_word(StopReason::BreakpointHit), "breakpoint");
    EXPECT_EQ(stop_word(StopReason::WatchedEvent), "event");
    EXPECT_EQ(stop_word(StopReason::TargetReached), "target reached");
    EXPECT_EQ(stop_word(StopReason::BudgetExhausted), "execution budget exhausted");
    EXPECT_EQ(stop_word(StopReason::Unsupported), "unsupported operation");
}

TEST(RunSaveRam, FlushEveryWholeSixtySeconds) {
    // One millisecond short is not yet due, while a check that comes late, at 95 s, still is.
    EXPECT_FALSE(save_ram_flush_due(t0 + 59s + 999ms, t0));
    EXPECT_TRUE(save_ram_flush_due(t0 + 60s, t0));
    EXPECT_TRUE(save_ram_flush_due(t0 + 95s, t0));
}

// ---- audio ----------------------------------------------------------------------------------

AudioFeed feed_for(FakeBackend& backend, std::optional<AudioSpec> format) {
    AudioFeed feed;
    feed.format = format;
    // The opener holds the backend by reference, so the backend must outlive the feed; the tests
    // declare it first for that reason.
    feed.opener = [&backend](std::uint32_t rate, std::uint8_t channels) {
        return audio::AudioOutput::open(backend, rate, channels);
    };
    return feed;
}

TEST(RunAudio, OutputOpensAtTheFirstSamplesAndQueuesThem) {
    FakeBackend backend;
    AudioFeed feed = feed_for(backend, AudioSpec{32000, 2});
    push_frame_audio(feed);  // a silent frame opens nothing
    EXPECT_FALSE(feed.output);
    EXPECT_EQ(backend.builds, 0);
    // Samples are interleaved, so 533 stereo frames take 1066 values; 533 / 32000 s is about 16.7
    // ms.
    feed.scratch.assign(2 * 533, 1000);  // one frame at 32 kHz, stereo
    push_frame_audio(feed);
    ASSERT_TRUE(feed.output);
    EXPECT_EQ(backend.builds, 1);
    const std::optional<QueueLevel> level = feed.queue_level();
    ASSERT_TRUE(level);
    // 533 source frames are about 16.6 ms at any device rate.
    EXPECT_GT(level->queued, 15ms);
    EXPECT_LT(level->queued, 18ms);
    EXPECT_LT(level->low, level->high);
}

TEST(RunAudio, AFailedOpenIsRememberedWithItsReason) {
    FakeBackend backend;
    backend.error = "no device";
    AudioFeed feed = feed_for(backend, AudioSpec{32000, 2});
    feed.scratch.assign(64, 1);
    push_frame_audio(feed);
    EXPECT_TRUE(feed.open_failed);
    ASSERT_TRUE(feed.open_error);
    EXPECT_NE(feed.open_error->find("no"), std::string::npos);
    // Clears the reason as run_tick does after showing it, so a reason found after the next push
    // could only come from a new attempt.
    feed.open_error.reset();
    push_frame_audio(feed);  // no second attempt
    EXPECT_FALSE(feed.open_error);
    // Without an output there is no queue level, which leaves pace to work from the deadline
    // alone.
    EXPECT_FALSE(feed.queue_level());

    // Samples with no known format give no rate or channel count to open with, and this too ends
    // as a failed open.
    AudioFeed formatless = feed_for(backend, std::nullopt);
    formatless.scratch.assign(64, 1);
    push_frame_audio(formatless);
    EXPECT_TRUE(formatless.open_failed);
}

TEST(RunAudio, ScopeAveragesChannelsAndKeepsTheNewest512) {
    AudioFeed feed;
    const AudioSpec stereo{32000, 2};
    // The first pair averages to 200, and the second stays at the negative limit, which scales to
    // exactly -1.
    feed.scratch = {100, 300, -32768, -32768, 7};  // the trailing half frame is ignored
    update_scope(stereo, feed);
    ASSERT_EQ(feed.scope.size(), 2u);
    EXPECT_FLOAT_EQ(feed.scope[0], 200.0f / 32768.0f);
    EXPECT_FLOAT_EQ(feed.scope[1], -1.0f);

    feed.scope.clear();
    feed.scratch.assign(1000, 0);
    // Both channels of frame n hold the value n, so a scope sample tells which frame it came from.
    for (std::size_t i = 0; i < feed.scratch.size(); ++i) feed.scratch[i] = static_cast<std::int16_t>(i / 2);
    update_scope(stereo, feed);
    // 500 samples still fit under the capacity of 512, so nothing is dropped until the second
    // batch makes 1000.
    EXPECT_EQ(feed.scope.size(), 500u);
    update_scope(stereo, feed);
    ASSERT_EQ(feed.scope.size(), 512u);
    // The newest 512: the last 12 of the first batch, then all 500 of the second.
    EXPECT_FLOAT_EQ(feed.scope.front(), 488.0f / 32768.0f);
    EXPECT_FLOAT_EQ(feed.scope.back(), 499.0f / 32768.0f);
    ASSERT_EQ(*feed.scope_snapshot, feed.scope);

    feed.scratch.clear();
    // Holding this pointer keeps the old snapshot alive, so the new one cannot reuse its address
    // and the pointer comparison below means something.
    const auto before = feed.scope_snapshot;
    update_scope(std::nullopt, feed);
    EXPECT_NE(feed.scope_snapshot, before);  // a fresh copy every frame, even without samples
    EXPECT_EQ(*feed.scope_snapshot, *before);
}

// ---- the frame's core run -------------------------------------------------------------------

std::vector<std::string> texts(const std::vector<scripting::ConsoleLine>& lines) {
    std::vector<std::string> out;
    // Puts the numeric level before the text, so one string comparison checks both.
    for (const auto& l : lines) out.push_back(fmt::format("{}:{}", static_cast<int>(l.level), l.text.view()));
    return out;
}

// Runs each test below against a real core for every system and demo ROM listed at the
// instantiation.
struct DemoRun : ::testing::TestWithParam<std::pair<System, const char*>> {
    void SetUp() override {
        core = demo_core(GetParam().first, GetParam().second);
        // A fatal failure here makes the framework skip the test body, so the tests can use the
        // core without checking it.
        ASSERT_TRUE(core);
        host = std::make_unique<scripting::ScriptHost>(*core);
    }
    // Runs the script, collects what it printed and checks that it left the host active, since a
    // script that failed to load would let the hook tests run without hooks. The printed lines
    // serve as the failure message. ASSERT returns only from this helper, so the calling test
    // carries on after a failure.
    void run_script(std::string_view text) {
        host->run_script(text, *core);
        for (auto& l : host->drain_console()) console.push_back(std::move(l));
        ASSERT_EQ(host->activity(), scripting::HostActivity::Active)
            << fmt::format("{}", fmt::join(texts(console), "\n"));
    }
    StopReason frame(std::span<const Breakpoint> user) {
        return run_frame_core(*core, host.get(), user, combined, console);
    }

    // The host is built from the core and declared after it, so it is destroyed first.
    std::unique_ptr<DebugCore> core;
    std::unique_ptr<scripting::ScriptHost> host;
    std::vector<Breakpoint> combined;
    std::vector<scripting::ConsoleLine> console;
};

TEST_P(DemoRun, WithoutAScriptAFrameCompletes) {
    // Makes host.get() null, which selects the plain run without hooks.
    host.reset();
    EXPECT_EQ(frame({}), StopReason::Completed);
    EXPECT_TRUE(console.empty());
}

TEST_P(DemoRun, HooksThatStopOnEveryInstructionExhaustTheFrameBudget) {
    // The hook range covers the whole 32-bit address space, so execution keeps stopping and the
    // 4096 runs are used up before the frame ends.
    run_script("n = 0\nzelvo.on_exec(0, 0xFFFFFFFF, function() n = n + 1 end)");
    // Drops anything the script load printed, so the exact comparison below sees only the budget
    // message.
    console.clear();
    EXPECT_EQ(frame({}), StopReason::BudgetExhausted);
    EXPECT_EQ(texts(console), std::vector<std::string>{"1:hook budget for this frame exhausted, pausing"});
    // Every run was dispatched to the hook (at least once per run).
    host->run_script("print(n >= 4096)", *core);
    // The counter is a script global that outlives the first run_script call. This second script
    // runs on the host directly, so its output is still waiting to be drained here.
    const std::vector<std::string> printed = texts(host->drain_console());
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "0:true");
}

TEST_P(DemoRun, APauseFromAHookStopsAsBreakpoint) {
    run_script("zelvo.on_frame(function() end)\nzelvo.on_exec(0, 0xFFFFFFFF, function() zelvo.pause() end)");
    // The stop comes from run_frame_core itself, without the request check that run_tick makes
    // after its frames.
    EXPECT_EQ(frame({}), StopReason::BreakpointHit);
}

TEST_P(DemoRun, AUserBreakpointHitUnderAScriptStopsAsBreakpoint) {
    // The empty frame hook is enough to make the host active, so the run takes the script path
    // with no execution hook to stop it.
    run_script("zelvo.on_frame(function() end)");
    const CpuInfo cpu = core->processors().front();
    // Spans every 32-bit address, so it hits wherever the ROM's code happens to run.
    const Breakpoint everywhere{cpu.id, cpu.region, 0, 0xFFFFFFFF, AccessKind::Execute};
    EXPECT_EQ(frame(std::span(&everywhere, 1)), StopReason::BreakpointHit);
}

TEST_P(DemoRun, AFrameUnderAScriptRunsWithTheUsersBreakpointsThenTheHooks) {
    run_script("zelvo.on_frame(function() end)\nzelvo.on_exec(0x10, 0x10, function() end)");
    const CpuInfo cpu = core->processors().front();
    // Never reached: the frame runs on, and the list it ran with stays for the next frame.
    const std::vector<Breakpoint> user = {Breakpoint{cpu.id, cpu.region, 0xFFFFFFF0, 0xFFFFFFF0, AccessKind::Write},
                                          Breakpoint{cpu.id, cpu.region, 0xFFFFFFF4, 0xFFFFFFF4, AccessKind::Read}};
    // With no hook breakpoints, the expected list would equal the user's list and prove nothing
    // about the merge.
    ASSERT_FALSE(host->hook_breakpoints().empty());
    (void)frame(user);
    // The order matters to the comparison: the user's breakpoints first, then those of the hooks.
    std::vector<Breakpoint> expected = user;
    expected.insert(expected.end(), host->hook_breakpoints().begin(), host->hook_breakpoints().end());
    EXPECT_EQ(combined, expected);
}

// The last argument names the instances, which the framework requires to be unique; a further
// system would need a name of its own.
INSTANTIATE_TEST_SUITE_P(
    Demos, DemoRun, ::testing::Values(std::pair{System::Snes, ZELVO_DEMO_SNES}, std::pair{System::Gba, ZELVO_DEMO_GBA}),
    [](const auto& param_info) { return param_info.param.first == System::Snes ? "snes" : "gba"; });

// ---- shown panels and access tracking -------------------------------------------------------

TEST(RunTracking, MemoryPanelsShownSetTheMode) {
    WorkspaceLayout layout;
    layout.workspaces = {models::workspace::WorkspaceDecl::make("cpu", "CPU", models::workspace::WorkspaceIcon{})};
    PanelDecl memory = PanelDecl::make("memory", "Memory", PanelKind::of(PanelKind::Id::Memory),
                                       models::workspace::Dock::Sidebar, true);
    layout.panels = {PanelDecl::make("controls", "Controls", PanelKind::of(PanelKind::Id::Controls),
                                     models::workspace::Dock::Sidebar, false),
                     memory};
    torvel::PanelIdSet hidden;
    // The shown memory panel sets the mode even though follow-access is off.
    EXPECT_EQ(tracking_mode(layout, "cpu", hidden, false), TrackingMode::Sets);
    hidden.insert(SharedString("memory"));
    EXPECT_EQ(tracking_mode(layout, "cpu", hidden, false), TrackingMode::Off);
    // With the memory panel hidden, the follow-access flag alone decides between the two remaining
    // modes.
    EXPECT_EQ(tracking_mode(layout, "cpu", hidden, true), TrackingMode::LastAccess);
    // A declared memory panel whose host panel is hidden does not count either.
    hidden = {SharedString("controls")};
    // Hiding the controls panel has no effect on the memory panel until a composition makes it the
    // host.
    EXPECT_TRUE(kind_shown(layout, "cpu", hidden, PanelKind::Id::Memory));
    layout.compositions = {models::workspace::Composition::make("cpu", "controls", "memory", 1)};
    EXPECT_FALSE(kind_shown(layout, "cpu", hidden, PanelKind::Id::Memory));
    EXPECT_EQ(tracking_mode(layout, "cpu", hidden, true), TrackingMode::LastAccess);
    // Nor one declared only for another workspace.
    layout.compositions.clear();
    // Index 1 is the memory panel; it is replaced by a copy tagged for the other workspace.
    layout.panels[1] = PanelDecl::tag_workspace(layout.panels[1], "ppu");
    // The memory panel is not hidden and no longer has a host, so only the workspace tag can keep
    // it from counting.
    EXPECT_FALSE(kind_shown(layout, "cpu", hidden, PanelKind::Id::Memory));
}

}  // namespace
}  // namespace zelvo::debugger::app::runtime
