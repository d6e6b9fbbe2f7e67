// The audio output: linear-interpolation resampling into the ring on the producer's side, and the
// device callback that drains the ring in chunks of at most 64 frames and converts them.

#include "zelvo/audio/audio.hpp"

#include <array>
#include <cmath>
#include <cstring>

#include "zelvo/common/log.hpp"

namespace zelvo::audio {
namespace {

// Carries a core's samples to the device across two sides that meet in the ring. open() builds a
// heap-held Shared, gives its address and the two callbacks to the backend, then starts the
// stream. push_samples() resamples to stereo at the device's rate and pushes the result; fill()
// pops it when the device asks, and write_frames() converts it to the device's format and channel
// count. The stream has to stop before Shared goes away, because its callback reads that state
// until then.
constinit log::Target audio_log{"audio"};

// Bounds the stack buffer in fill, so a request of any length is served without allocating: 300
// frames go out as four chunks of 64 and one of 44.
constexpr std::size_t chunk_frames = 64;

// Uses only the consumer side of the ring, plus the format and channel count, which open sets
// before the stream exists.
void fill(void* user, std::span<std::byte> bytes) noexcept {
    auto& shared = *static_cast<AudioOutput::Shared*>(user);
    const std::size_t frame_bytes = shared.channels * sample_bytes(shared.format);
    // An unsupported format or zero channels gives a frame of no bytes, which would divide by zero
    // below.
    if (frame_bytes == 0) return;
    std::size_t frames = bytes.size() / frame_bytes;
    std::byte* out = bytes.data();
    std::array<std::int16_t, chunk_frames * 2> local;
    while (frames > 0) {
        const std::size_t f = std::min(frames, chunk_frames);
        const std::span<std::int16_t> chunk(local.data(), f * 2);
        // The count is in values, not frames, and may be short of f * 2.
        const std::size_t got = shared.ring.pop(chunk);
        // An underrun plays silence.
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got), chunk.end(), std::int16_t{0});
        write_frames(shared.format, shared.channels, chunk, out);
        out += f * frame_bytes;
        frames -= f;
    }
}

void report_error(void*, std::string_view text) { ZELVO_ERROR(audio_log, "audio output stream error err={}", text); }

// Copies bytes because `out` carries no alignment promise for T, and advances the caller's pointer
// to the next value.
template <typename T>
void put(std::byte*& out, T value) noexcept {
    std::memcpy(out, &value, sizeof(T));
    out += sizeof(T);
}

// One channel keeps the left value and drops the right; channels past the second get `silence`, a
// parameter because the quiet level of U16 is 0x8000 and not 0.
template <typename T, typename Convert>
void write_as(std::uint16_t channels, std::span<const std::int16_t> stereo, std::byte* out, T silence,
              Convert convert) noexcept {
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        put(out, convert(stereo[i]));
        if (channels >= 2) put(out, convert(stereo[i + 1]));
        for (std::uint16_t c = 2; c < channels; ++c) put(out, silence);
    }
}

}  // namespace

// Zero marks a format that cannot be played; fill tests for it.
std::size_t sample_bytes(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::F32: return 4;
        case SampleFormat::Other: return 0;
    }
    return 0;
}

void write_frames(SampleFormat format, std::uint16_t channels, std::span<const std::int16_t> stereo,
                  std::byte* out) noexcept {
    switch (format) {
        case SampleFormat::F32:
            // Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
            write_as<float>(channels, stereo, out, 0.0f,
                            [](std::int16_t v) { return static_cast<float>(v / 32768.0); });
            break;
        case SampleFormat::I16:
            write_as<std::int16_t>(channels, stereo, out, 0, [](std::int16_t v) { return v; });
            break;
        case SampleFormat::U16:
            // Shifts the signed range up by half, modulo 65536: -32768 becomes 0, 0 becomes 0x8000
            // and -1 becomes 0x7FFF.
            write_as<std::uint16_t>(channels, stereo, out, 0x8000, [](std::int16_t v) {
                return static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) + 0x8000u);
            });
            break;
        case SampleFormat::Other: break;
    }
}

std::expected<AudioOutput, std::string> AudioOutput::open(std::uint32_t sample_rate, std::uint8_t channels) {
    std::unique_ptr<AudioBackend> backend = make_sdl_backend();
    auto output = open(*backend, sample_rate, channels);
    // Moving the pointer leaves the backend object in place, so backend_ stays valid.
    if (output) output->owned_backend_ = std::move(backend);
    return output;
}

std::expected<AudioOutput, std::string> AudioOutput::open(AudioBackend& backend, std::uint32_t sample_rate,
                                                          std::uint8_t channels) {
    // Gathers all the failures in one result, so a single warning below covers them. An early
    // return also destroys `out`, stopping a stream already built.
    auto opened = [&]() -> std::expected<AudioOutput, std::string> {
        if (!backend.has_default_device()) return std::unexpected(std::string("no default output device"));
        auto config = backend.default_output_config();
        if (!config) return std::unexpected("no default output config: " + config.error());
        AudioOutput out;
        out.config_ = *config;
        out.device_rate_ = config->sample_rate;
        // Two values per frame: 48000 Hz gives 9600 frames and so 19200 values.
        out.shared_ = std::make_unique<Shared>(2 * ring_frames(config->sample_rate));
        out.shared_->format = config->format;
        out.shared_->channels = config->channels;
        if (config->format == SampleFormat::Other) {
            return std::unexpected("unsupported sample format: " + config->format_name);
        }
        auto stream = backend.build_output_stream(*config, StreamCallbacks{out.shared_.get(), &fill, &report_error});
        if (!stream) return std::unexpected("failed to build output stream: " + stream.error());
        out.stream_ = std::move(*stream);
        if (auto played = out.stream_->play(); !played) {
            return std::unexpected("failed to start output stream: " + played.error());
        }
        out.channels_ = channels;
        // Input frames to advance per output frame, 32000 / 48000 = 0.667. A zero input rate
        // counts as 1, since a zero step would keep the loop in push_samples from ending.
        out.step_ =
            static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)) / static_cast<double>(out.device_rate_);
        out.backend_ = &backend;
        return out;
    }();
    if (!opened) ZELVO_WARN(audio_log, "audio output unavailable, playing silent: {}", opened.error());
    return opened;
}

// A memberwise move would replace shared_ before stream_, freeing the old ring while its callback
// could still run.
AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept {
    if (this != &other) {
        stream_.reset();  // the old callback must stop before its ring goes
        shared_ = std::move(other.shared_);
        scratch_ = std::move(other.scratch_);
        channels_ = other.channels_;
        step_ = other.step_;
        position_ = other.position_;
        device_rate_ = other.device_rate_;
        previous_ = other.previous_;
        config_ = std::move(other.config_);
        backend_ = other.backend_;
        owned_backend_ = std::move(other.owned_backend_);
        stream_ = std::move(other.stream_);
    }
    return *this;
}

// The stream closes its device before the backend that opened it shuts down.
AudioOutput::~AudioOutput() {
    stream_.reset();
    owned_backend_.reset();
}

// position_ is the place of the next output frame between previous_ (0) and the current input
// frame (1). With a step of 2/3 the first input frame yields outputs at 0 and 0.667, the second
// one at 0.333: three for two. Both fields persist, so a block boundary leaves no seam.
void AudioOutput::push_samples(std::span<const std::int16_t> samples) {
    // A moved-from output has no ring and ignores samples; zero channels would divide by zero
    // below.
    if (channels_ == 0 || !shared_) return;
    scratch_.clear();
    // A trailing partial frame is dropped, not kept for the next call.
    const std::size_t count = samples.size() - samples.size() % channels_;
    const auto lerp = [this](double prev, double cur) {
        const double v = std::clamp(prev + position_ * (cur - prev), -32768.0, 32767.0);
        return static_cast<std::int16_t>(v);  // truncates toward zero
    };
    for (std::size_t i = 0; i < count; i += channels_) {
        const std::int16_t left = samples[i];
        // Channels beyond the second are ignored.
        const std::int16_t right = channels_ == 1 ? samples[i] : samples[i + 1];
        while (position_ < 1.0) {
            scratch_.push_back(lerp(previous_.first, left));
            scratch_.push_back(lerp(previous_.second, right));
            position_ += step_;
        }
        // With a step above 1 the position can still be 1 or more here, and the next input frame
        // then yields no output.
        position_ -= 1.0;
        previous_ = {left, right};
    }
    // Keeps the oldest part that fits; the newest samples are dropped.
    shared_->ring.push(scratch_);
    if (stream_) stream_->poll();
}

std::chrono::nanoseconds AudioOutput::queued_duration() const {
    if (!shared_) return std::chrono::nanoseconds(0);
    const std::uint64_t frames = shared_->ring.size() / 2;
    return std::chrono::nanoseconds(frames * 1'000'000'000ull / std::max<std::uint32_t>(device_rate_, 1));
}

// The targets are 30% and 65% of the time a full ring lasts: 9600 frames at 48000 Hz last 200 ms,
// giving 60 ms and 130 ms.
std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> AudioOutput::latency_targets() const {
    const double full = static_cast<double>(ring_frames(device_rate_)) * 1e9 /
                        static_cast<double>(std::max<std::uint32_t>(device_rate_, 1));
    return {std::chrono::nanoseconds(std::llround(full * 0.3)), std::chrono::nanoseconds(std::llround(full * 0.65))};
}

}  // namespace zelvo::audio
