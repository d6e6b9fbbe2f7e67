#pragma once
// The audio output: resamples a core's interleaved 16-bit samples to the default output device's
// rate, queues them in a lock-free ring, and feeds the device from the audio library's callback
// thread in its own sample format, playing silence when the ring runs dry.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/audio/ring_buffer.hpp"

namespace zelvo::audio {

enum class SampleFormat : std::uint8_t { I16, U16, F32, Other };

// A device stream's configuration: its rate, channel count and sample format.
struct StreamConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    std::string format_name;  // the library's name, for the unsupported-format message
};

// What the device callback is handed: the fill routine, its state and the error routine.
struct StreamCallbacks {
    void* user = nullptr;
    // Fills `bytes` (a whole number of frames in the stream's format).
    void (*data)(void* user, std::span<std::byte> bytes) noexcept = nullptr;
    void (*error)(void* user, std::string_view text) = nullptr;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;  // stops playback
    virtual std::expected<void, std::string> play() = 0;
    // Called from the producer's thread; reports a lost device through the error routine.
    virtual void poll() {}
};

// The audio library behind the output: the default device, its configuration, and streams.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual bool has_default_device() = 0;
    virtual std::expected<StreamConfig, std::string> default_output_config() = 0;
    virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        const StreamConfig& config, StreamCallbacks callbacks) = 0;
};

// The system's audio device through SDL2.
std::unique_ptr<AudioBackend> make_sdl_backend();

// Ring capacity in stereo frames: max(2048, device rate / 5).
constexpr std::size_t ring_frames(std::uint32_t device_rate) noexcept {
    return std::max<std::size_t>(2048, device_rate / 5);
}

// Converts one chunk (at most 64 frames) of stereo values into `out` for a device of `channels`
// channels in `format`; exposed for the callback's tests.
void write_frames(SampleFormat format, std::uint16_t channels, std::span<const std::int16_t> stereo,
                  std::byte* out) noexcept;
std::size_t sample_bytes(SampleFormat format) noexcept;

class AudioOutput {
public:
    // Opens the default device through SDL2.
    static std::expected<AudioOutput, std::string> open(std::uint32_t sample_rate, std::uint8_t channels);
    // Opens through a given backend (tests pass a fake). The backend must outlive the output.
    static std::expected<AudioOutput, std::string> open(AudioBackend& backend, std::uint32_t sample_rate,
                                                        std::uint8_t channels);

    AudioOutput(AudioOutput&&) noexcept = default;
    AudioOutput& operator=(AudioOutput&& other) noexcept;
    ~AudioOutput();

    // Resamples interleaved input samples and queues them; what does not fit is dropped.
    void push_samples(std::span<const std::int16_t> samples);
    std::chrono::nanoseconds queued_duration() const;
    std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> latency_targets() const;

    std::uint32_t device_rate() const noexcept { return device_rate_; }
    const StreamConfig& device_config() const noexcept { return config_; }
    double step() const noexcept { return step_; }

    // The state the device callback reads; kept at a fixed address.
    struct Shared {
        explicit Shared(std::size_t capacity) : ring(capacity) {}
        SpscRing ring;
        SampleFormat format = SampleFormat::F32;
        std::uint16_t channels = 2;
    };

private:
    AudioOutput() = default;

    std::unique_ptr<Shared> shared_;
    std::vector<std::int16_t> scratch_;
    std::uint8_t channels_ = 0;
    double step_ = 1.0;
    double position_ = 0.0;
    std::uint32_t device_rate_ = 0;
    std::pair<std::int16_t, std::int16_t> previous_{0, 0};
    StreamConfig config_;
    AudioBackend* backend_ = nullptr;
    std::unique_ptr<AudioBackend> owned_backend_;
    // Declared last so it stops before the ring and the backend go away.
    std::unique_ptr<OutputStream> stream_;
};

}  // namespace zelvo::audio
