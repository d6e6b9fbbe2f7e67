/*
 * Tests frame pacing, volume scaling and the life of a game session, from start through pause,
 * backup and quick save. The session tests run demo ROMs on real cores, with a temporary data
 * directory and a sink that counts samples in place of an audio device. Time is passed in as
 * made-up instants, so an hour can go by without waiting. Each test gets its own fixture, and with
 * it a fresh directory and fresh counters.
 */
#include "session/game.hpp"

#include <gtest/gtest.h>

#include <random>

#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::launcher::session {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// About 60.1 frames a second. The pacing cases are multiples or halves of it, so their expected
// deadlines are exact to the nanosecond.
constexpr std::chrono::nanoseconds interval{16'639'261};

// frames_due returns how many frames to run and moves the deadline it is given. Three is the most
// in one call; if a frame would still be due after that, the backlog is dropped and the deadline
// restarts from now.
TEST(FramePacing, BehindByTwoThreeAndFiveIntervals) {
    const Instant now{100s};
    struct Case {
        std::chrono::nanoseconds behind;
        int frames;
        Instant deadline;
    };
    const Case cases[] = {
        {interval * 2, 3, now - interval * 2 + interval * 3},  // due at -2, -1, 0: caught up
        {interval * 3, 3, now + interval},                     // still due after three: reset
        {interval * 5, 3, now + interval},
        {0ns, 1, now + interval},  // exactly at the deadline
        {interval / 2, 1, now - interval / 2 + interval},
    };
    // In the half-interval case the new deadline counts from the old one, not from now, so small
    // delays don't add up to a slower game.
    for (const auto& c : cases) {
        std::optional<Instant> deadline = now - c.behind;
        EXPECT_EQ(frames_due(deadline, now, interval), c.frames) << c.behind.count();
        EXPECT_EQ(deadline, c.deadline) << c.behind.count();
    }
    std::optional<Instant> early = now + 1ns;
    EXPECT_EQ(frames_due(early, now, interval), 0);
    EXPECT_EQ(early, now + 1ns);
    std::optional<Instant> none;
    EXPECT_EQ(frames_due(none, now, interval), 1);  // the first step runs at once
    EXPECT_EQ(none, now + interval);
}

// Halves round away from zero: 3 * 0.5 = 1.5 gives 2 and -1.5 gives -2, while -32768 * 0.8 =
// -26214.4 gives -26214. A NaN volume leaves the samples unchanged.
TEST(Volume, ScalesHalfAwayFromZeroAndClamps) {
    std::vector<std::int16_t> s = {3, -3, 1000, -32768, 32767};
    scale_samples(s, 0.5F);
    EXPECT_EQ(s, (std::vector<std::int16_t>{2, -2, 500, -16384, 16384}));
    s = {1000, -32768};
    scale_samples(s, 0.8F);
    EXPECT_EQ(s, (std::vector<std::int16_t>{800, -26214}));
    s = {7, -7};
    scale_samples(s, 1.0F);
    scale_samples(s, std::nanf(""));
    EXPECT_EQ(s, (std::vector<std::int16_t>{7, -7}));
}

// The count is shared with the fixture because the session drops its sink on pause, and the total
// must outlive it.
struct RecordingSink final : AudioSink {
    std::shared_ptr<std::size_t> pushed;
    explicit RecordingSink(std::shared_ptr<std::size_t> p) : pushed(std::move(p)) {}
    void push_samples(std::span<const std::int16_t> samples) override { *pushed += samples.size(); }
};

struct SessionFixture : ::testing::Test {
    fs::path data;
    std::shared_ptr<std::size_t> pushed = std::make_shared<std::size_t>(0);
    int opened = 0;
    std::optional<std::string> open_error;

    SessionFixture() {
        std::random_device device;
        data = fs::temp_directory_path() / ("zelvo-session-" + std::to_string(device()));
    }
    // A session declared in a test body is destroyed before this runs, so the directory isn't
    // removed under a live session.
    ~SessionFixture() override { fs::remove_all(data); }

    AudioOpener opener() {
        // The lambda holds the fixture's this pointer, so it must not outlive the test. A failed
        // open isn't counted in opened.
        return [this](std::uint32_t rate,
                      std::uint16_t channels) -> std::expected<std::unique_ptr<AudioSink>, std::string> {
            EXPECT_EQ(rate, 32000U);
            EXPECT_EQ(channels, 2U);
            if (open_error) {
                return std::unexpected(*open_error);
            }
            ++opened;
            return std::make_unique<RecordingSink>(pushed);
        };
    }

    worker::LoadedGame loaded(const char* rom, System system) {
        auto bytes = zelvo::core_factory::read_rom_limited(rom).value();
        worker::LoadedGame g;
        g.data_dir = data;
        // The hash has to be taken before the next line moves the bytes into the core.
        g.game = {core_factory::rom_identity(system, bytes).sha1, system};
        g.core = std::move(core_factory::new_core(system, std::move(bytes)).value());
        g.frame_interval = *g.core->frame_interval();
        g.system = system;
        g.notes = {"note"};
        return g;
    }
    fs::path sram(const Session& s) const {
        return data / storage::GameFile::relative_path(s.game, storage::GameFile::save_ram());
    }
};

TEST_F(SessionFixture, RunsFramesWithScaledAudioAndBacksUpOnPause) {
    const Instant t0{50s};
    auto s = Session::start(loaded(ZELVO_DEMO_SNES, System::Snes), 0.5F, t0, opener());
    EXPECT_EQ(s.messages, (std::vector<std::string>{"note"}));
    EXPECT_EQ(opened, 1);
    EXPECT_FLOAT_EQ(s.display_aspect(), 4.0F / 3.0F);
    EXPECT_EQ(s.step(t0), 1);
    EXPECT_EQ(s.frame_counter, 2U);
    EXPECT_GT(*pushed, 0U);
    // Ten intervals late, but the limit of three frames per step holds, so the counter goes from 2
    // to 5.
    EXPECT_EQ(s.step(t0 + interval * 10), 3);
    EXPECT_EQ(s.frame_counter, 5U);
    s.set_paused(true);
    EXPECT_FALSE(s.audio);
    s.set_paused(false);
    EXPECT_EQ(opened, 2);
    // The SNES demo keeps no battery save RAM: nothing to write.
    EXPECT_EQ(s.backup_save_ram(), Backup::NothingToWrite);
}

// Deleting the file between steps makes its return proof of a new write. The hour spent paused
// leaves the periodic backup overdue, so the first step after resuming writes it and sets the next
// one 60 s from that step, not from the old schedule.
TEST_F(SessionFixture, SaveRamIsWrittenOnPauseAndEverySixtySeconds) {
    const Instant t0{50s};
    auto s = Session::start(loaded(ZELVO_DEMO_GBA, System::Gba), 1.0F, t0, opener());
    s.step(t0);
    ASSERT_FALSE(fs::exists(sram(s)));
    s.set_paused(true);
    EXPECT_TRUE(fs::exists(sram(s)));
    EXPECT_FALSE(s.audio);
    fs::remove(sram(s));
    s.set_paused(true);  // already paused: no second backup
    EXPECT_FALSE(fs::exists(sram(s)));
    EXPECT_EQ(s.step(t0 + 1h), 0);
    EXPECT_FALSE(fs::exists(sram(s)));  // no periodic backup while paused
    s.set_paused(false);
    // The periodic backup runs 60 s after the start, then 60 s after that.
    EXPECT_EQ(s.step(t0 + 1h), 1);
    EXPECT_TRUE(fs::exists(sram(s)));
    EXPECT_EQ(s.backup_at, t0 + 1h + 60s);
}

TEST_F(SessionFixture, SilentAtVolumeZeroAndAudioFailureIsAMessage) {
    auto quiet = Session::start(loaded(ZELVO_DEMO_SNES, System::Snes), 0.0F, Instant{}, opener());
    EXPECT_FALSE(quiet.audio);
    quiet.set_paused(true);
    // Resuming is another point where a stream could open, so the zero count covers both start and
    // resume.
    quiet.set_paused(false);
    EXPECT_EQ(opened, 0);
    open_error = "no device";
    auto failed = Session::start(loaded(ZELVO_DEMO_SNES, System::Snes), 1.0F, Instant{}, opener());
    EXPECT_EQ(failed.messages, (std::vector<std::string>{"note", "Audio unavailable: no device"}));
    // The GBA core has no audio: no stream, no message.
    auto gba = Session::start(loaded(ZELVO_DEMO_GBA, System::Gba), 1.0F, Instant{}, opener());
    // open_error is still set here, so a single message shows that the opener wasn't asked at all.
    EXPECT_EQ(gba.messages.size(), 1U);
    EXPECT_FLOAT_EQ(gba.display_aspect(), 1.5F);
    EXPECT_EQ(gba.backup_save_ram(), Backup::Written);
}

TEST_F(SessionFixture, DisabledPersistenceReportsOnEveryBackup) {
    auto s = Session::start(loaded(ZELVO_DEMO_GBA, System::Gba), 1.0F, Instant{}, opener());
    s.save_ram_persistence.disable();
    s.set_paused(true);
    EXPECT_EQ(s.messages.back(),
              "Backup on pause failed: Save RAM persistence is disabled because restoring the "
              "existing backup failed");
    s.set_paused(false);
    // One second past the first periodic backup, due 60 s after the start.
    s.step(Instant{} + 61s);
    EXPECT_TRUE(s.messages.back().starts_with("Periodic backup failed: "));
    EXPECT_FALSE(fs::exists(sram(s)));
}

TEST_F(SessionFixture, QuickSaveAndLoad) {
    auto s = Session::start(loaded(ZELVO_DEMO_SNES, System::Snes), 1.0F, Instant{}, opener());
    EXPECT_EQ(s.quick_load(), Session::LoadOutcome::NoState);
    ASSERT_TRUE(s.quick_save());
    s.step(Instant{} + 1s);
    const auto counter = s.frame_counter;
    EXPECT_EQ(s.quick_load(), Session::LoadOutcome::Loaded);
    // Loading doesn't rewind the counter; it goes up by one. The cleared deadline makes the next
    // step run a frame at once.
    EXPECT_EQ(s.frame_counter, counter + 1);
    EXPECT_FALSE(s.next_frame_at);
    // A state of the other console is refused with the envelope's text.
    auto gba = Session::start(loaded(ZELVO_DEMO_GBA, System::Gba), 1.0F, Instant{}, opener());
    // Points the GBA session at the file the SNES session saved, so the load finds a state and has
    // to refuse it.
    gba.game = s.game;
    const auto refused = gba.quick_load();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Load failed: ")) << refused.error();
}

}  // namespace
}  // namespace zelvo::launcher::session
