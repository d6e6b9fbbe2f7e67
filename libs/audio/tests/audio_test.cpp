// The audio output through a fake backend that drives the device callback by hand, the ring on
// its own, and a real stream through SDL2's disk driver measured with sox.

#include "zelvo/audio/audio.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/test-support/wait.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <thread>

namespace zelvo::audio {
namespace {

// No test here may reach a real sound card: the dummy driver unless a test picks another.
const bool dummy_driver = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

// A stream with no device behind it: play fails when given a text, and poll reports a loss once
// the test raises the flag it points to.
class FakeStream final : public OutputStream {
public:
    FakeStream(std::string play_error, StreamCallbacks callbacks, const bool* lost)
        : play_error_(std::move(play_error)), callbacks_(callbacks), lost_(lost) {}
    std::expected<void, std::string> play() override {
        if (!play_error_.empty()) return std::unexpected(play_error_);
        return {};
    }
    void poll() override {
        // Reports once however often it is polled, as the SDL stream does; the test of a lost
        // device counts the log lines.
        if (*lost_ && !reported_) {
            reported_ = true;
            callbacks_.error(callbacks_.user, "device unplugged");
        }
    }

private:
    std::string play_error_;
    StreamCallbacks callbacks_;
    // Points into the FakeBackend, so a test can raise the flag after the stream was built; the
    // backend must outlive the stream.
    const bool* lost_;
    bool reported_ = false;
};

// The fields set before open decide which step fails. The callbacks handed over at the build are
// kept, so pull can act as the device on the test's own thread, with no timing involved.
class FakeBackend final : public AudioBackend {
public:
    bool device = true;
    std::expected<StreamConfig, std::string> config = StreamConfig{48000, 2, SampleFormat::F32, "F32LE"};
    std::string build_error;
    std::string play_error;
    bool lost = false;
    StreamCallbacks callbacks;

    bool has_default_device() override { return device; }
    std::expected<StreamConfig, std::string> default_output_config() override { return config; }
    std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(const StreamConfig&,
                                                                                  StreamCallbacks cb) override {
        if (!build_error.empty()) return std::unexpected(build_error);
        // The user pointer in here is the output's Shared, so pull may only be called while that
        // output lives.
        callbacks = cb;
        return std::make_unique<FakeStream>(play_error, cb, &lost);
    }

    // Runs the device callback for `frames` frames and returns the raw buffer.
    template <typename T>
    std::vector<T> pull(std::size_t frames) {
        const auto& c = *config;
        // Starts from ones, so a zero in the result proves that the callback wrote silence and did
        // not just leave the buffer alone. T has to match the configured format, as the frame
        // count follows from its size.
        std::vector<T> out(frames * c.channels, T{1});
        callbacks.data(callbacks.user, std::span(reinterpret_cast<std::byte*>(out.data()), out.size() * sizeof(T)));
        return out;
    }
};

// The name matters only in the message for an unsupported format, so a filler will do.
StreamConfig config(std::uint32_t rate, std::uint16_t channels, SampleFormat format) {
    return {rate, channels, format, "x"};
}

TEST(SpscRing, KeepsOrderAcrossTheWrap) {
    // Nine slots are allocated for eight values: one stays empty so that a full ring differs from
    // an empty one.
    SpscRing ring(8);
    std::vector<std::int16_t> in{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring.push(in), 6u);
    std::vector<std::int16_t> out(4);
    EXPECT_EQ(ring.pop(out), 4u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 4}));
    // The head is at slot 6 and the tail at 4, so (4 + 9 - 6 - 1) % 9 = 6 values fit. Three go to
    // slots 6 to 8 and three wrap to slots 0 to 2.
    EXPECT_EQ(ring.push(std::vector<std::int16_t>{7, 8, 9, 10, 11, 12}), 6u);
    EXPECT_EQ(ring.free_space(), 0u);
    std::vector<std::int16_t> rest(10);
    // Asks for more than is there: five values come from slots 4 to 8, then three from the start.
    EXPECT_EQ(ring.pop(rest), 8u);
    EXPECT_EQ(std::vector<std::int16_t>(rest.begin(), rest.begin() + 8),
              (std::vector<std::int16_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

// Blocks of 7 values go in and up to 5 come out, so the two indexes move out of step, and pushes
// into a full ring and pops from a nearly empty one can both be partial.
TEST(SpscRing, TwoThreadsPassEveryValueInOrder) {
    SpscRing ring(64);
    constexpr int total = 200000;
    std::thread producer([&] {
        std::int16_t next = 0;
        int sent = 0;
        while (sent < total) {
            std::array<std::int16_t, 7> block;
            // The block is rebuilt from `next` each round, so values the ring did not take are
            // offered again.
            for (auto& v : block) v = static_cast<std::int16_t>(next + (&v - block.data()));
            const std::size_t want = std::min<std::size_t>(block.size(), static_cast<std::size_t>(total - sent));
            const std::size_t n = ring.push(std::span(block.data(), want));
            // The 16-bit counter wraps three times in 200000 values; the consumer's `expect` wraps
            // the same way, so the comparison still holds.
            next = static_cast<std::int16_t>(next + n);
            sent += static_cast<int>(n);
        }
    });
    int received = 0;
    std::int16_t expect = 0;
    // A flag instead of an early exit keeps the consumer draining; otherwise the producer would
    // spin on a full ring and the join would never return.
    bool in_order = true;
    while (received < total) {
        std::array<std::int16_t, 5> got;
        const std::size_t n = ring.pop(got);
        for (std::size_t i = 0; i < n; ++i) {
            in_order = in_order && got[i] == expect;
            expect = static_cast<std::int16_t>(expect + 1);
        }
        received += static_cast<int>(n);
    }
    producer.join();
    EXPECT_TRUE(in_order);
}

// Each backend fails one step later in open than the one before, so each step's own prefix and the
// backend's text are checked.
TEST(AudioOutput, OpenFailuresCarryTheirTexts) {
    FakeBackend none;
    none.device = false;
    EXPECT_EQ(AudioOutput::open(none, 32000, 2).error(), "no default output device");
    FakeBackend no_config;
    no_config.config = std::unexpected(std::string("busy"));
    EXPECT_EQ(AudioOutput::open(no_config, 32000, 2).error(), "no default output config: busy");
    FakeBackend s32;
    s32.config = StreamConfig{48000, 2, SampleFormat::Other, "S32LE"};
    // The text carries the configuration's format name, as the enum only says Other.
    EXPECT_EQ(AudioOutput::open(s32, 32000, 2).error(), "unsupported sample format: S32LE");
    FakeBackend build;
    build.build_error = "nope";
    EXPECT_EQ(AudioOutput::open(build, 32000, 2).error(), "failed to build output stream: nope");
    FakeBackend start;
    start.play_error = "stopped";
    EXPECT_EQ(AudioOutput::open(start, 32000, 2).error(), "failed to start output stream: stopped");
}

TEST(AudioOutput, ResamplesThirtyTwoToFortyEightKilohertz) {
    FakeBackend backend;
    backend.config = config(48000, 2, SampleFormat::I16);
    auto out = AudioOutput::open(backend, 32000, 2);
    ASSERT_TRUE(out) << out.error();
    EXPECT_DOUBLE_EQ(out->step(), 32000.0 / 48000.0);
    // 200 input frames give 300 output frames (3 per 2), the first interpolated from (0, 0).
    std::vector<std::int16_t> in;
    for (int i = 0; i < 200; ++i) {
        // A constant level makes each output after the first input frame equal to it, whatever the
        // position.
        in.push_back(3000);
        in.push_back(-3000);
    }
    out->push_samples(in);
    // Turns the duration back into frames; the tolerance of one allows for rounding in the
    // position.
    const std::int64_t frames = out->queued_duration().count() * 48000 / 1'000'000'000;
    EXPECT_NEAR(static_cast<double>(frames), 300.0, 1.0);
    const auto got = backend.pull<std::int16_t>(4);
    // The first output sits at position 0, which is the previous frame, still (0, 0).
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0);
    EXPECT_NEAR(got[2], 2000, 1);  // two thirds of the way from 0 to the first frame
    EXPECT_NEAR(got[3], -2000, 1);
    // The third output lies between two equal input frames, so no rounding can shift it.
    EXPECT_EQ(got[4], 3000);
    EXPECT_EQ(got[5], -3000);
}

// Feeds the same ramp whole and in two parts, which must give identical output.
TEST(AudioOutput, PositionCarriesBetweenCalls) {
    FakeBackend a;
    a.config = config(48000, 2, SampleFormat::I16);
    FakeBackend b;
    b.config = config(48000, 2, SampleFormat::I16);
    auto whole = AudioOutput::open(a, 32000, 2);
    auto split = AudioOutput::open(b, 32000, 2);
    std::vector<std::int16_t> in;
    for (int i = 0; i < 30; ++i) {
        in.push_back(static_cast<std::int16_t>(i * 100));
        in.push_back(static_cast<std::int16_t>(-i * 100));
    }
    whole->push_samples(in);
    // 14 values are seven frames, an odd number, so the cut falls where the position is about
    // 0.333 and not back at 0; both it and the previous frame must carry over.
    split->push_samples(std::span(in).first(14));
    split->push_samples(std::span(in).subspan(14));
    // 30 input frames give about 45 output frames, so pulling 50 also compares where the silence
    // starts.
    EXPECT_EQ(a.pull<std::int16_t>(50), b.pull<std::int16_t>(50));
}

TEST(AudioOutput, MonoIsDuplicatedAndOddStereoCountIgnored) {
    FakeBackend mono;
    mono.config = config(32000, 2, SampleFormat::I16);
    auto m = AudioOutput::open(mono, 32000, 1);
    m->push_samples(std::vector<std::int16_t>{100, 200});
    // At equal rates the step is 1 and each input frame puts out the one before it: first (0, 0),
    // then 100 on both sides, while 200 waits as the previous frame.
    EXPECT_EQ(mono.pull<std::int16_t>(2), (std::vector<std::int16_t>{0, 0, 100, 100}));

    FakeBackend odd;
    odd.config = config(32000, 2, SampleFormat::I16);
    auto o = AudioOutput::open(odd, 32000, 2);
    // The 3 has no right-hand partner, so one whole frame is left, lasting 31250 ns.
    o->push_samples(std::vector<std::int16_t>{1, 2, 3});
    EXPECT_EQ(o->queued_duration(), std::chrono::nanoseconds(1'000'000'000 / 32000));
}

TEST(AudioOutput, OverflowKeepsTheOldestPart) {
    FakeBackend backend;
    // A fifth of 8000 is 1600, below the minimum size.
    backend.config = config(8000, 2, SampleFormat::I16);  // ring of 2048 frames
    auto out = AudioOutput::open(backend, 8000, 2);
    std::vector<std::int16_t> in;
    // Each value is its own index, so the output shows which frames survived; 3000 are offered and
    // 2048 fit.
    for (int i = 0; i < 3000; ++i) {
        in.push_back(static_cast<std::int16_t>(i));
        in.push_back(static_cast<std::int16_t>(i));
    }
    out->push_samples(in);
    EXPECT_EQ(out->queued_duration(), std::chrono::nanoseconds(2048ll * 1'000'000'000 / 8000));
    // One frame more than the ring holds, to reach the silence behind it. Output runs one frame
    // late, so frame 2047 carries input 2046.
    const auto got = backend.pull<std::int16_t>(2049);
    EXPECT_EQ(got[0], 0);            // the delayed first frame, from (0, 0)
    EXPECT_EQ(got[2 * 2047], 2046);  // the oldest 2048 frames arrived, in order
    EXPECT_EQ(got[2 * 2048], 0);     // then silence
}

TEST(AudioOutput, UnderrunAndNothingPushedPlaySilence) {
    FakeBackend backend;
    auto out = AudioOutput::open(backend, 32000, 2);
    EXPECT_EQ(out->queued_duration(), std::chrono::nanoseconds(0));
    const auto got = backend.pull<float>(300);  // several chunks of 64 frames
    for (const float v : got) EXPECT_EQ(v, 0.0f);
}

// Calls the conversion directly with the extremes, where a wrong offset or scale would show.
TEST(AudioOutput, ConvertsToEachFormatWithExtraChannelsSilent) {
    const std::vector<std::int16_t> stereo{-32768, 16384, 32767, -1};
    std::array<std::uint16_t, 12> u16{};
    // Two frames of three channels fill six of the twelve values; index 2 and index 5 are the
    // extra channel at the unsigned midpoint.
    write_frames(SampleFormat::U16, 3, stereo, reinterpret_cast<std::byte*>(u16.data()));
    EXPECT_EQ(u16[0], 0x0000);
    EXPECT_EQ(u16[1], 0xC000);
    EXPECT_EQ(u16[2], 0x8000);
    EXPECT_EQ(u16[3], 0xFFFF);
    EXPECT_EQ(u16[4], 0x7FFF);
    EXPECT_EQ(u16[5], 0x8000);

    std::array<float, 12> f32{};
    write_frames(SampleFormat::F32, 6, std::span(stereo).first(2), reinterpret_cast<std::byte*>(f32.data()));
    // Exact comparison is sound here: -32768 and 16384 divided by 32768 are exact in binary.
    EXPECT_EQ(f32[0], -1.0f);
    EXPECT_EQ(f32[1], 0.5f);
    for (int c = 2; c < 6; ++c) EXPECT_EQ(f32[static_cast<std::size_t>(c)], 0.0f);

    std::array<std::int16_t, 2> one{};
    write_frames(SampleFormat::I16, 1, stereo, reinterpret_cast<std::byte*>(one.data()));
    EXPECT_EQ(one[0], -32768);  // a one-channel device gets the left channel only
    EXPECT_EQ(one[1], 32767);
}

TEST(AudioOutput, SixChannelDeviceThroughTheCallback) {
    FakeBackend backend;
    backend.config = config(32000, 6, SampleFormat::U16);
    auto out = AudioOutput::open(backend, 32000, 2);
    out->push_samples(std::vector<std::int16_t>{10, 20, 30, 40});
    const auto got = backend.pull<std::uint16_t>(3);
    // Three frames of six channels: the delayed (0, 0), then 10 and 20 as 0x800A and 0x8014 with
    // four silent channels, then an underrun. The frame 30, 40 is still held as the previous one.
    const std::vector<std::uint16_t> want{0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x800A, 0x8014, 0x8000,
                                          0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    EXPECT_EQ(got, want);
}

// The sink gets no state argument, so the lines collect here and the test clears them first.
std::vector<std::string> logged;
void capture(std::string_view target, log::Level level, std::string_view message) {
    // Keeps errors only, so a warning from open would not be counted.
    if (target == "audio" && level == log::Level::error) logged.emplace_back(message);
}

TEST(AudioOutput, LostDeviceIsLoggedAndPlaybackGoesOn) {
    log::set_test_sink(&capture);
    logged.clear();
    FakeBackend backend;
    auto out = AudioOutput::open(backend, 32000, 2);
    ASSERT_TRUE(out);
    // push_samples polls the stream after queueing, so the first push below reports the loss and
    // the second finds it already reported.
    backend.lost = true;
    out->push_samples(std::vector<std::int16_t>{1, 1});
    out->push_samples(std::vector<std::int16_t>{2, 2});
    log::set_test_sink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("audio output stream error")) << logged[0];
    EXPECT_NE(logged[0].find("device unplugged"), std::string::npos);
    // A lost device does not stop push_samples from queueing.
    EXPECT_GT(out->queued_duration().count(), 0);
}

TEST(AudioOutput, LatencyTargets) {
    struct Case {
        std::uint32_t rate;
        std::int64_t low_ns;
        std::int64_t high_ns;
    };
    // 48000 Hz has a ring of 9600 frames, 200 ms; 8000 Hz gets the minimum of 2048 frames, 256 ms.
    // 30% and 65% of those are the expected values; the input rate plays no part.
    for (const Case c : {Case{48000, 60'000'000, 130'000'000}, Case{8000, 76'800'000, 166'400'000}}) {
        FakeBackend backend;
        backend.config = config(c.rate, 2, SampleFormat::F32);
        auto out = AudioOutput::open(backend, 32000, 2);
        ASSERT_TRUE(out);
        const auto [low, high] = out->latency_targets();
        EXPECT_EQ(low.count(), c.low_ns) << c.rate;
        EXPECT_EQ(high.count(), c.high_ns) << c.rate;
    }
    EXPECT_EQ(ring_frames(48000), 9600u);
    EXPECT_EQ(ring_frames(8000), 2048u);
}

TEST(AudioOutput, DummyDriverOpensOrFailsCleanly) {
    // With SDL_AUDIODRIVER=dummy and no sound card, the output either opens or reports a text.
    auto out = AudioOutput::open(32000, 2);
    if (out) {
        // 640 values are 320 stereo frames, 10 ms at 32000 Hz.
        out->push_samples(std::vector<std::int16_t>(640, 100));
        EXPECT_GT(out->device_rate(), 0u);
    } else {
        EXPECT_FALSE(out.error().empty());
    }
}

// Runs a command and returns what it wrote to standard output and standard error.
std::string run(const std::string& command) {
    std::string out;
    // If the command cannot be started the result is an empty string, the same as no output.
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// Runs the whole path through SDL into a file: a known tone is pushed, the raw file is awaited,
// and sox measures its frequency and level.
TEST(AudioOutput, DiskDriverWritesThePushedTone) {
    if (run("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    // The process id keeps test runs at the same time from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / fmt::format("zelvo-audio-{}.raw", ::getpid());
    // A file left from before could satisfy the size check below too early.
    std::filesystem::remove(file);
    const char* old_driver = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv that follows may invalidate the pointer; old_driver then only
    // tells whether the variable was set.
    const std::string saved = old_driver ? old_driver : "";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    StreamConfig used;
    {
        // The output lives in this inner scope, so the device is closed before sox reads the file.
        auto out = AudioOutput::open(32000, 2);
        ASSERT_TRUE(out) << out.error();
        used = out->device_config();
        // 150 ms of a 1 kHz tone at 32 kHz, pushed in frames of 10 ms.
        std::vector<std::int16_t> tone;
        for (int i = 0; i < 4800; ++i) {
            // One period is 32 samples, and the peak is 12000 / 32768, about 0.37 of full scale.
            const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 32000.0));
            tone.push_back(v);
            tone.push_back(v);
        }
        // Fifteen pushes of 320 frames. The ring holds about 200 ms or more at any device rate, so
        // the 150 ms fit even if nothing is drained meanwhile.
        for (std::size_t at = 0; at < tone.size(); at += 640) out->push_samples(std::span(tone).subspan(at, 640));
        // The driver writes the file at the device's pace, silence once the queue is empty: twice the tone's length
        // on disk after the last queued sample holds all of it.
        const std::uintmax_t bytes_per_second =
            std::uintmax_t{used.sample_rate} * used.channels * (used.format == SampleFormat::F32 ? 4 : 2);
        EXPECT_TRUE(test_support::wait_until(
            [&] {
                // The file may not exist yet; the error code makes that another round of waiting
                // and not an exception.
                std::error_code ec;
                const std::uintmax_t size = std::filesystem::file_size(file, ec);
                return out->queued_duration() == std::chrono::nanoseconds::zero() && !ec &&
                       size >= bytes_per_second * 300 / 1000;
            },
            "the tone written by the disk driver"));
    }
    if (old_driver)
        ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(std::filesystem::exists(file));
    ASSERT_GT(std::filesystem::file_size(file), 0u);
    // The file is raw samples with no header, so sox has to be told the rate, encoding, width and
    // channels.
    const char* encoding = used.format == SampleFormat::F32
                               ? "floating-point"
                               : (used.format == SampleFormat::I16 ? "signed-integer" : "unsigned-integer");
    const int bits = used.format == SampleFormat::F32 ? 32 : 16;
    // Only the first channel is measured. sox prints the statistics on standard error, which run
    // folds into its result.
    const std::string stat = run(fmt::format("sox -t raw -r {} -e {} -b {} -c {} '{}' -n remix 1 stat",
                                             used.sample_rate, encoding, bits, used.channels, file.string()));
    // Removed before the checks, so a failed one leaves no file behind.
    std::filesystem::remove(file);
    // The label has to match sox's own spacing exactly.
    const auto at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    const double frequency = std::strtod(stat.c_str() + at + std::strlen("Rough   frequency:"), nullptr);
    EXPECT_NEAR(frequency, 1000.0, 30.0) << stat;
    const auto max_at = stat.find("Maximum amplitude:");
    ASSERT_NE(max_at, std::string::npos);
    // Linear interpolation can lower the peaks a little, so the limit sits below the pushed 0.37.
    EXPECT_GT(std::strtod(stat.c_str() + max_at + std::strlen("Maximum amplitude:"), nullptr), 0.3);
}

}  // namespace
}  // namespace zelvo::audio
