// The launcher's cues as its actions ask for them, heard through a fake audio device.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/launcher.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;
using session::Command;
using session::CommandKind;

// play() reports success and does nothing, so a built output counts as started without any sound.
class FakeStream final : public audio::OutputStream {
public:
    std::expected<void, std::string> play() override { return {}; }
};

class FakeDevice final : public audio::AudioBackend {
public:
    // Read on each has_default_device() call, so a test can take the device away and bring it back
    // midway.
    bool device = true;
    int opened = 0;
    // Counts the device questions. The last test compares two readings to show that a disabled
    // player no longer asks.
    int asked = 0;

    bool has_default_device() override {
        ++asked;
        return device;
    }
    std::expected<audio::StreamConfig, std::string> default_output_config() override {
        return audio::StreamConfig{44100, 2, audio::SampleFormat::I16, "S16LE"};
    }
    std::expected<std::unique_ptr<audio::OutputStream>, std::string> build_output_stream(
        const audio::StreamConfig&, audio::StreamCallbacks) override {
        ++opened;
        return std::make_unique<FakeStream>();
    }
};

struct Cues : ::testing::Test {
    Instant t0{100s};
    // Declared before the launcher because the launcher's cue player keeps a pointer to it;
    // members are destroyed in reverse order, so the device outlives its user.
    FakeDevice device;
    Launcher l{Settings{}, "/nonexistent/settings.toml", t0};

    Cues() {
        l.app.cues.backend = &device;
        worker::LibraryScanResult result;
        for (int i = 0; i < 10; ++i) {
            GameEntry g;
            g.title = fmt::format("Game {}", i);
            // Pads the number with zeros to 40 digits, the length of a SHA-1 in hex, which gives
            // each game an identity of its own.
            g.sha1 = fmt::format("{:040}", i);
            result.games.push_back(g);
        }
        l.apply_scan_result(std::move(result), t0);
    }
    void act(CommandKind kind, Instant at, int delta = 0) { l.perform_action(Command::step(kind, delta), at); }
    const sound::CuePlayer& cues() const { return l.app.cues; }
};

TEST_F(Cues, SelectionCuesKeepTheirGuardWhileTheSelectionStillMoves) {
    act(CommandKind::Move, t0, 1);
    ASSERT_TRUE(cues().output);
    EXPECT_EQ(cues().current, 0);
    EXPECT_EQ(cues().last_cue_time, t0);
    // 60 ms later: the selection moves, the cue is within its 100 ms guard.
    act(CommandKind::Move, t0 + 60ms, 1);
    EXPECT_EQ(l.app.selected_game, 2U);
    EXPECT_EQ(cues().last_cue_time, t0);
    // The guard counts from the last cue that played, not from the one dropped at 60 ms: 110 ms
    // after t0 is past 100 ms, although the dropped request is 50 ms old.
    act(CommandKind::Move, t0 + 110ms, 1);
    EXPECT_EQ(cues().last_cue_time, t0 + 110ms);
    // The later cue reuses the output that the first one opened.
    EXPECT_EQ(device.opened, 1);
}

TEST_F(Cues, MenuActivationsFiftyMillisecondsApartBothPlay) {
    act(CommandKind::OpenSettings, t0);
    EXPECT_EQ(cues().current, 2);
    act(CommandKind::Move, t0 + 200ms, 1);  // "Quality"
    act(CommandKind::Activate, t0 + 260ms);
    EXPECT_EQ(cues().last_cue_time, t0 + 260ms);
    EXPECT_EQ(cues().current, 2);
    // 60 ms after the activation at 260 ms, which the 100 ms guard of the selection cue would
    // drop; activations have a shorter one.
    act(CommandKind::Activate, t0 + 320ms);
    EXPECT_EQ(cues().last_cue_time, t0 + 320ms);
    act(CommandKind::Activate, t0 + 360ms);  // 40 ms: dropped
    EXPECT_EQ(cues().last_cue_time, t0 + 320ms);
}

TEST_F(Cues, AnyCueInterruptsTheLaunchSound) {
    l.play_cue(sound::launch_cue, t0);
    ASSERT_TRUE(cues().output);
    EXPECT_EQ(cues().current, sound::launch_cue);
    // 10 ms later the selection cue is guarded, but the launch sound stops all the same.
    act(CommandKind::Move, t0 + 10ms, 1);
    EXPECT_FALSE(cues().output);
    EXPECT_EQ(cues().current, sound::no_cue);
    act(CommandKind::Move, t0 + 150ms, 1);
    ASSERT_TRUE(cues().output);
    EXPECT_EQ(cues().current, 0);
    // One output for the launch sound and one for the selection cue after it.
    EXPECT_EQ(device.opened, 2);
}

TEST_F(Cues, SilenceClosesTheOutputAndAMissingDeviceIsNotAskedAgain) {
    act(CommandKind::Move, t0, 1);
    ASSERT_TRUE(cues().output);
    l.app.settings.volume = 0;
    act(CommandKind::Move, t0 + 200ms, 1);
    EXPECT_FALSE(cues().output);
    EXPECT_EQ(cues().current, sound::no_cue);
    l.app.settings.volume = 0.5F;
    act(CommandKind::Move, t0 + 400ms, 1);
    EXPECT_TRUE(cues().output);
    EXPECT_EQ(device.opened, 2);

    // The command line's mute silences cues as a zero volume does.
    l.overrides.mute = true;
    // This also prepares the next step: with the output closed, the move at 800 ms has to open a
    // new one and so finds the device missing.
    act(CommandKind::Move, t0 + 600ms, 1);
    EXPECT_FALSE(cues().output);
    l.overrides.mute = false;

    device.device = false;
    act(CommandKind::Move, t0 + 800ms, 1);
    EXPECT_TRUE(cues().disabled);
    EXPECT_FALSE(cues().output);
    const int asked = device.asked;
    device.device = true;
    // The device is back, but the disabled state stays, so the count of questions does not change.
    act(CommandKind::Move, t0 + 1000ms, -1);
    EXPECT_FALSE(cues().output);
    EXPECT_EQ(device.asked, asked);
}

}  // namespace
}  // namespace zelvo::launcher::app
