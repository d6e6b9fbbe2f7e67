#include "sound/cue_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace zelvo::launcher::sound {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(BundledCues, DecodeToStereoAt44100) {
    auto cues = decode_bundled_cues();
    ASSERT_TRUE(cues) << cues.error().text();
    // The click is 441 mono frames at 44100 Hz, duplicated to both channels.
    ASSERT_EQ(cues->selection.size(), 2U * 441);
    for (std::size_t i = 0; i < cues->selection.size(); i += 2) {
        ASSERT_EQ(cues->selection[i], cues->selection[i + 1]) << i;
    }
    EXPECT_TRUE(std::any_of(cues->selection.begin(), cues->selection.end(), [](auto s) { return s != 0; }));
    // 192250 frames at 48000 Hz: floor(192250 * 44100 / 48000) = 176629 frames.
    EXPECT_EQ(cues->launch.size(), 2U * 176629);
    int peak = 0;
    for (const auto s : cues->launch) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_EQ(peak, 16384);  // round(16383.5), away from zero
}

// An audio device at the cues' own rate, so queued frames are the frames pushed.
class FakeStream final : public audio::OutputStream {
public:
    std::expected<void, std::string> play() override { return {}; }
};

class FakeBackend final : public audio::AudioBackend {
public:
    bool device = true;
    int opened = 0;
    audio::StreamCallbacks callbacks;

    bool has_default_device() override { return device; }
    std::expected<audio::StreamConfig, std::string> default_output_config() override {
        return audio::StreamConfig{44100, 2, audio::SampleFormat::I16, "S16LE"};
    }
    std::expected<std::unique_ptr<audio::OutputStream>, std::string> build_output_stream(
        const audio::StreamConfig&, audio::StreamCallbacks cb) override {
        ++opened;
        callbacks = cb;
        return std::make_unique<FakeStream>();
    }
    // The device plays `frames` frames of the queue.
    void drain(std::size_t frames) {
        std::vector<std::int16_t> out(frames * 2);
        callbacks.data(callbacks.user, std::as_writable_bytes(std::span(out)));
    }
};

class CuePlayerTest : public ::testing::Test {
protected:
    FakeBackend backend;
    CuePlayer player;
    Clock::time_point t0 = Clock::now();

    void SetUp() override { player.backend = &backend; }
    std::int64_t queued_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(player.output->queued_duration()).count();
    }
};

TEST_F(CuePlayerTest, SelectionCueGoesWholeAndEndsWhenTheQueueRunsDry) {
    player.play(0, 1.0F, t0);
    ASSERT_TRUE(player.output);
    EXPECT_EQ(player.current, 0);
    EXPECT_EQ(player.position, 882U);  // shorter than 40 ms: pushed at once
    EXPECT_EQ(queued_ms(), 10);
    player.pump(1.0F);  // still draining: the cue stays current
    EXPECT_EQ(player.current, 0);
    backend.drain(441);
    player.pump(1.0F);
    EXPECT_EQ(player.current, no_cue);
    EXPECT_EQ(player.position, 0U);
    EXPECT_TRUE(player.output);  // kept open for the next cue
}

TEST_F(CuePlayerTest, LaunchCueKeepsFortyMillisecondsQueued) {
    player.play(launch_cue, 1.0F, t0);
    EXPECT_EQ(player.position, 3528U);  // 2 x ceil(0.040 x 44100)
    player.pump(1.0F);
    EXPECT_EQ(player.position, 3528U);  // 40 ms queued: nothing more
    backend.drain(441);                 // 30 ms left
    player.pump(1.0F);
    EXPECT_EQ(player.position, 3528U + 882U);
    EXPECT_EQ(queued_ms(), 40);
}

TEST_F(CuePlayerTest, VolumeScalesPushedSamplesAndZeroStops) {
    player.play(launch_cue, 0.5F, t0);
    const auto& launch = player.cues->launch;
    ASSERT_EQ(player.scratch.size(), 3528U);
    for (std::size_t i = 0; i < player.scratch.size(); ++i) {
        const float want = std::round(static_cast<float>(launch[i]) * 0.5F);
        ASSERT_EQ(player.scratch[i], static_cast<std::int16_t>(want)) << i;
    }
    player.pump(0.0F);
    EXPECT_FALSE(player.output);
    EXPECT_EQ(player.current, no_cue);
    player.play(2, 1.0F, t0 + 1s);  // a positive volume opens a new output
    EXPECT_EQ(backend.opened, 2);
    EXPECT_EQ(player.current, 2);
}

TEST_F(CuePlayerTest, RepeatGuardByCueId) {
    player.play(0, 1.0F, t0);
    backend.drain(441);
    player.pump(1.0F);
    player.play(0, 1.0F, t0 + 80ms);  // within 100 ms of the last cue
    EXPECT_EQ(player.current, no_cue);
    player.play(2, 1.0F, t0 + 80ms);  // 50 ms guard
    EXPECT_EQ(player.current, 2);
    backend.drain(441);
    player.pump(1.0F);
    player.play(3, 1.0F, t0 + 120ms);  // 40 ms after cue 2: dropped, the guard counts from the last played
    EXPECT_EQ(player.current, no_cue);
    player.play(1, 1.0F, t0 + 50ms);  // a clock reading earlier counts as no time passed
    EXPECT_EQ(player.current, no_cue);
}

TEST_F(CuePlayerTest, ANewCueStopsAPlayingLaunchCueOnly) {
    player.play(0, 1.0F, t0);
    player.play(launch_cue, 1.0F, t0 + 10ms);  // never held back, and the click's output stays
    EXPECT_EQ(player.current, launch_cue);
    EXPECT_EQ(backend.opened, 1);
    EXPECT_EQ(player.position, 3528U - 882U);  // the click's 10 ms were still queued

    player.play(0, 1.0F, t0 + 20ms);  // stops the jingle, then the guard drops the click
    EXPECT_FALSE(player.output);
    EXPECT_EQ(player.current, no_cue);

    player.play(launch_cue, 1.0F, t0 + 30ms);
    player.play(0, 1.0F, t0 + 180ms);  // stops the jingle and plays
    EXPECT_EQ(player.current, 0);
    EXPECT_EQ(player.position, 882U);
    EXPECT_EQ(backend.opened, 3);
}

TEST_F(CuePlayerTest, NoDeviceDisablesForTheRun) {
    backend.device = false;
    player.play(0, 1.0F, t0);
    EXPECT_TRUE(player.disabled);
    EXPECT_FALSE(player.output);
    backend.device = true;
    player.play(2, 1.0F, t0 + 1s);
    EXPECT_FALSE(player.output);
    EXPECT_EQ(backend.opened, 0);
}

}  // namespace
}  // namespace zelvo::launcher::sound
