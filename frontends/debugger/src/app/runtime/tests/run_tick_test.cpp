// Whole ticks with a test's clock: the frames a tick runs, its stops and their words, the running refresh, the
// timing lines, the save-RAM schedule and the notices of a missing audio device or a failed save.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/runtime/run_tick.hpp"
#include "support.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/test-support/read_only.hpp"

namespace zelvo::debugger::app::runtime {
namespace {

using namespace std::chrono_literals;
using testing::demo_core;
using testing::FakeBackend;

// A function-local static, because the log sink is a plain function pointer with no state of its
// own. It outlives each test, so every user clears it before attaching the sink.
std::vector<std::string>& logged() {
    static std::vector<std::string> lines;
    return lines;
}
// Keeps lines at warn or above whose target begins with the debugger's prefix, so chatter from the
// core or the libraries cannot upset the exact counts. The level is written as its number, which
// is the 3 or 4 in the expected lines.
void sink(std::string_view target, log::Level level, std::string_view message) {
    if (level >= log::Level::warn && target.starts_with("zelvo_debugger"))
        logged().push_back(fmt::format("{} {} {}", target, static_cast<int>(level), message));
}

// Records what a tick asks of its host, in order. Save-RAM flushes are counted apart from `calls`,
// so the expected call lists hold panel work only. Time moves only when a test changes `clock`.
class FakeHost final : public TickHost {
public:
    Clock::time_point clock = Clock::time_point{} + 5000s;
    std::vector<std::string> calls;
    std::vector<std::string> console;
    std::vector<std::string> statuses;
    int flushes = 0;

    Clock::time_point now() override { return clock; }
    void append_console_lines(std::vector<scripting::ConsoleLine> lines) override {
        // The level goes first as a number: a script's print arrives as "0:nmi", the budget
        // message as "1:hook budget ...".
        for (const auto& l : lines) console.push_back(fmt::format("{}:{}", static_cast<int>(l.level), l.text.view()));
    }
    void flush_save_ram() override { ++flushes; }
    void clear_view_caches() override { calls.emplace_back("clear"); }
    // The flag becomes part of the text, so a test can tell the refresh of a running tick from the
    // full one at a stop.
    void refresh_panels(bool all_shown) override { calls.emplace_back(all_shown ? "refresh all" : "refresh live"); }
    void follow_memory_access() override { calls.emplace_back("follow"); }
    void set_status(std::string_view word) override { statuses.emplace_back(word); }
};

// Drives `run_tick` with a real core and a fake host. SetUp leaves the session started at the
// host's current time, with no script, breakpoint or scope unless the test adds one.
struct Tick : ::testing::Test {
    void SetUp() override {
        session = RunSession{};
        host = FakeHost{};
        logged().clear();
        log::set_test_sink(&sink);
        core = demo_core(System::Snes, ZELVO_DEMO_SNES);
        ASSERT_TRUE(core);
        session.audio.format = core->audio_spec();
        // The opener reads `backend` when it is called, and that happens during a tick. A test can
        // therefore still set `backend.error` after SetUp has run.
        session.audio.opener = [this](std::uint32_t rate, std::uint8_t channels) {
            return audio::AudioOutput::open(backend, rate, channels);
        };
        // The save-RAM schedule counts from this point, so the first write falls due 60 s after
        // the fixture's start time.
        session.last_save_ram_flush = host.clock;
        session.start(host.clock);
    }
    void TearDown() override { log::set_test_sink(nullptr); }

    TickEnd tick(Nanos wake_late = 0ns) {
        return run_tick(session, TickInput{*core, script.get(), breakpoints, TrackingMode::Off, scope}, host,
                        wake_late);
    }
    // Loads a script and empties its console, so that `host.console` later holds only lines
    // produced during ticks. The scripts used here register a hook, which has to leave the host
    // active.
    void with_script(std::string_view text) {
        script = std::make_unique<scripting::ScriptHost>(*core);
        script->run_script(text, *core);
        script->drain_console();
        ASSERT_EQ(script->activity(), scripting::HostActivity::Active);
    }

    // Members are destroyed from the last to the first: the session and its audio output go before
    // the backend that opened it, and the script host goes before the core it was built on.
    FakeBackend backend;
    std::unique_ptr<DebugCore> core;
    std::unique_ptr<scripting::ScriptHost> script;
    std::vector<Breakpoint> breakpoints;
    bool scope = false;
    RunSession session;
    FakeHost host;
};

// With no time passed no frame is due, yet the tick still sets the status and refreshes the live
// panels. After a stall of one second the tick runs three frames, and 3 frames in a 1 s window
// read as "3.0 fps".
TEST_F(Tick, TheFirstTickRunsNothingAndAStallRunsExactlyThreeFrames) {
    EXPECT_EQ(tick(), TickEnd::Continue);
    EXPECT_EQ(session.timing.frames, 0u);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"running"});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"refresh live", "follow"}));

    host.clock += 1s;
    EXPECT_EQ(tick(), TickEnd::Continue);
    EXPECT_EQ(session.run_deadline, host.clock);  // a test clock does not move during the frames
    // The second tick closed a window of one second.
    ASSERT_FALSE(session.timing_lines.empty());
    EXPECT_EQ(session.timing_lines.back().view(), "3.0 fps");
}

TEST_F(Tick, FourTimingLinesWithoutSoundFiveWithIt) {
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound);
        // Gives each pass a fresh session, host and core. Timing left from the silent pass would
        // otherwise leak into the one with sound.
        SetUp();
        // Marks the device as already failed, so no output is opened and the "buf" line stays out.
        if (!sound) session.audio.open_failed = true;
        ASSERT_EQ(tick(), TickEnd::Continue);  // as a run starts: no frame is due yet
        // Each step is exactly one frame period. Forty of them must be enough to close a timing
        // window, or there would be no lines to check.
        for (int i = 0; i < 40; ++i) {
            host.clock += core->frame_interval().value();
            ASSERT_EQ(tick(), TickEnd::Continue);
        }
        ASSERT_FALSE(session.timing_lines.empty());
        std::vector<std::string> lines;
        for (const auto& l : session.timing_lines) lines.emplace_back(l.view());
        ASSERT_EQ(lines.size(), sound ? 5u : 4u) << fmt::format("{}", fmt::join(lines, " | "));
        EXPECT_TRUE(lines[0].starts_with("core ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with("tick ")) << lines[1];
        EXPECT_TRUE(lines[2].starts_with("wake +")) << lines[2];
        if (sound) {
            EXPECT_TRUE(lines[3].starts_with("buf ")) << lines[3];
        }
        // The interval is in nanoseconds: 20,000,000 ns would give 50.0. Below, `std::stod` reads
        // only the leading number of a line such as "48.3 fps".
        const double fps = 1e9 / static_cast<double>(core->frame_interval()->count());
        if (!sound) {
            // One frame per tick of exactly one frame period: the core's own rate.
            EXPECT_EQ(lines.back(), fmt::format("{:.1f} fps", fps));
        } else {
            // The fake device plays nothing, so its queue stays above the high target and ticks skip frames.
            EXPECT_LT(std::stod(lines.back()), fps - 5) << lines.back();
        }
    }
}

TEST_F(Tick, AScriptThatStopsOnEveryInstructionPausesOnTheBudget) {
    // The hook covers the whole address range, so it fires on each instruction and uses up the
    // frame's hook budget long before the frame can end.
    with_script("zelvo.on_exec(0, 0xFFFFFFFF, function() end)");
    tick();
    host.clock += 40ms;
    // A planted line, so that the check for empty timing lines below proves the stop cleared them
    // and not merely that none had been made.
    session.timing_lines = {SharedString("core 1.0ms (max 1.0)")};
    EXPECT_EQ(tick(), TickEnd::Stopped);
    EXPECT_FALSE(session.running);
    EXPECT_EQ(host.statuses.back(), "execution budget exhausted");
    EXPECT_EQ(host.console, std::vector<std::string>{"1:hook budget for this frame exhausted, pausing"});
    // The first two calls come from the running tick. The stop then drops the view caches before
    // refreshing every shown panel, so the panels are rebuilt from the stopped state.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"refresh live", "follow", "clear", "refresh all", "follow"}));
    EXPECT_TRUE(session.timing_lines.empty());
    // The frame cut short by the stop is not counted as run.
    EXPECT_EQ(session.timing.frames, 0u);
    // A stopped session's next tick touches nothing.
    host.calls.clear();
    EXPECT_EQ(tick(), TickEnd::Idle);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Tick, APauseAskedByAnEventHookStopsAsBreakpoint) {
    with_script("zelvo.on_event('nmi', function() print('nmi') zelvo.pause() end)");
    host.clock += 40ms;  // two frames due; the first one's vblank pauses
    EXPECT_EQ(tick(), TickEnd::Stopped);
    EXPECT_EQ(host.statuses.back(), "breakpoint");
    EXPECT_EQ(session.timing.frames, 0u);
    // One line only: had the second due frame run too, its NMI would have printed again.
    EXPECT_EQ(host.console, std::vector<std::string>{"0:nmi"});
}

TEST_F(Tick, AUserBreakpointStopsTheRun) {
    const CpuInfo cpu = core->processors().front();
    // Spans all execute addresses of the first processor, so whichever instruction runs first hits
    // it and the test needs no knowledge of the demo ROM.
    breakpoints = {Breakpoint{cpu.id, cpu.region, 0, 0xFFFFFFFF, AccessKind::Execute}};
    host.clock += 20ms;
    EXPECT_EQ(tick(), TickEnd::Stopped);
    EXPECT_EQ(host.statuses.back(), "breakpoint");
}

TEST_F(Tick, SaveRamIsWrittenAtTheFirstTickSixtyWholeSecondsOn) {
    host.clock += 59s;
    // Moving the deadline up to the present leaves no backlog from the jump in time, so only the
    // save-RAM schedule is exercised. The writes counted are 0 at 59 s, 1 at 60 s and still 1 at
    // 90 s, which is just 30 s after the last write.
    session.run_deadline = host.clock;
    tick();
    EXPECT_EQ(host.flushes, 0);
    host.clock += 1s;
    session.run_deadline = host.clock;
    tick();
    EXPECT_EQ(host.flushes, 1);
    host.clock += 30s;
    session.run_deadline = host.clock;
    tick();
    EXPECT_EQ(host.flushes, 1);
}

TEST_F(Tick, AMissingAudioDeviceIsShownOnceAndLoggedOnce) {
    backend.error = "no default output device";
    // Four ticks, 68 ms in all, stay well inside the notice's hold time. The failure must be
    // reported by the first of them and not repeated by the other three.
    for (int i = 0; i < 4; ++i) {
        host.clock += 17ms;
        tick();
    }
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_NE(logged()[0].find("zelvo_debugger::app::actions 3 no audio output: "), std::string::npos) << logged()[0];
    // Held for a few seconds, not overwritten by "running" at the next ticks.
    ASSERT_EQ(host.statuses.size(), 1u);
    EXPECT_TRUE(host.statuses[0].starts_with("no audio output: ")) << host.statuses[0];
    // Once the hold time has passed, the next tick puts the ordinary word back, although there is
    // still no output.
    host.clock += notice_hold;
    tick();
    EXPECT_EQ(host.statuses.back(), "running");
    EXPECT_FALSE(session.audio.output);
}

TEST_F(Tick, AStandingSaveRamFaultReplacesRunningUntilItClears) {
    // Sets both words directly, without a real failed save. The one-time notice is shown first,
    // the standing one takes the place of "running" after the hold, and the tick after the reset
    // shows "running" at once.
    session.notice = "save RAM not saved: I/O error on /data: Not a directory";
    session.standing_notice = "running, save RAM not saved";
    host.clock += 17ms;
    tick();
    host.clock += notice_hold;
    tick();
    session.standing_notice.reset();
    host.clock += 17ms;
    tick();
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"save RAM not saved: I/O error on /data: Not a directory",
                                                       "running, save RAM not saved", "running"}));
}

TEST_F(Tick, TheScopeChangesOnlyWhileItsPanelIsShown) {
    // Kept to show that a tick with the panel hidden publishes no new snapshot, even though audio
    // is running.
    const auto before = session.audio.scope_snapshot;
    host.clock += 17ms;
    tick();
    EXPECT_TRUE(session.audio.scope.empty());
    EXPECT_EQ(session.audio.scope_snapshot, before);
    scope = true;
    host.clock += 17ms;
    tick();
    EXPECT_NE(session.audio.scope_snapshot, before);
    EXPECT_EQ(session.audio.scope.size(), 512u);  // a 32 kHz frame has more than 512 stereo pairs
    // The published snapshot must hold the same samples as the working buffer.
    EXPECT_EQ(*session.audio.scope_snapshot, session.audio.scope);
}

TEST(SaveRamFlushTest, NothingBeforeTheRestoreAndOneReportPerDistinctFault) {
    logged().clear();
    log::set_test_sink(&sink);
    auto core = demo_core(System::Gba, ZELVO_DEMO_GBA);
    ASSERT_TRUE(core);
    const auto persistence = storage::SaveRamPersistence::create();
    SaveRamFlush state;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelvo-run-tick-test";
    const GameKey key{"0123456789abcdef0123456789abcdef01234567", System::Gba};
    // The second argument says whether the backup has been restored. While it is false the flush
    // does nothing, so a fresh core's RAM cannot overwrite a backup not yet read.
    EXPECT_EQ(flush_save_ram(*core, false, persistence, dir, key, state), std::nullopt);
    persistence.disable();
    EXPECT_EQ(flush_save_ram(*core, true, persistence, dir, key, state),
              "save RAM not saved: Save RAM persistence is disabled because restoring the existing backup failed");
    // `state` remembers the last fault, so the same one again yields neither a status text nor a
    // second log line.
    EXPECT_EQ(flush_save_ram(*core, true, persistence, dir, key, state), std::nullopt);
    EXPECT_EQ(logged(), std::vector<std::string>{"zelvo_debugger::app::actions 4 writing save ram: Save RAM "
                                                 "persistence is disabled because restoring the existing backup "
                                                 "failed"});
    // There is no fixture here to detach the sink in its TearDown.
    log::set_test_sink(nullptr);
}

// On a read-only data folder the status names the save RAM file and the system's reason.
TEST(SaveRamFlushTest, AReadOnlyDataFolderIsNamedWithTheFile) {
    auto core = demo_core(System::Gba, ZELVO_DEMO_GBA);
    ASSERT_TRUE(core);
    const auto persistence = storage::SaveRamPersistence::create();
    // `mkdtemp` needs the six trailing X characters and replaces them in place, so `dir` may only
    // be taken from the string after the call.
    std::string folder = (std::filesystem::temp_directory_path() / "zelvo-run-tick-ro-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path dir = folder;
    const GameKey key{"0123456789abcdef0123456789abcdef01234567", System::Gba};
    SaveRamFlush state;
    // A flush into the writable folder has to succeed first, so the later fault can only come from
    // the read-only state.
    ASSERT_EQ(flush_save_ram(*core, true, persistence, dir, key, state), std::nullopt);
    // The outer result fails only when the read-only mount cannot be made. A flush that reports
    // nothing becomes "nothing shown" and fails the comparison instead of skipping the test.
    const auto shown = zelvo::test_support::run_with_read_only(
        dir, [&] { return flush_save_ram(*core, true, persistence, dir, key, state).value_or("nothing shown"); });
    const std::filesystem::path sram = dir / storage::GameFile::relative_path(key, storage::GameFile::save_ram());
    // Removed before the skip, which returns from the test at once.
    std::filesystem::remove_all(dir);
    if (!shown) GTEST_SKIP() << "no read-only mount here: " << shown.error();
    EXPECT_EQ(*shown, "save RAM not saved: I/O error on " + sram.string() + ": Read-only file system");
}

}  // namespace
}  // namespace zelvo::debugger::app::runtime
