/*
 * Reads a WAVE file held in memory and converts its samples for the output. open_wav() walks the
 * chunks and returns the format with a view of the data, copying no samples, so the file's bytes
 * must outlive the result. read_i16_samples() then checks the encoding and copies the samples out,
 * and resample_stereo_44100() interpolates linearly between neighbouring frames.
 */
#include "sound/wav.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace zelvo::launcher::sound {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Compares as many bytes as the tag has; the caller makes sure that they exist at `p`.
bool tag_is(const std::uint8_t* p, std::string_view tag) { return std::equal(tag.begin(), tag.end(), p); }

}  // namespace

std::expected<WavFile, std::string> open_wav(std::span<const std::uint8_t> bytes) {
    // The length test comes first, so both tags can be read. The RIFF size field between them is
    // not looked at.
    if (bytes.size() < 12 || !tag_is(bytes.data(), "RIFF") || !tag_is(bytes.data() + 8, "WAVE")) {
        return std::unexpected("not a RIFF WAVE file");
    }
    std::optional<WavFormat> format;
    std::optional<std::span<const std::uint8_t>> data;
    std::size_t at = 12;
    // Fewer than 8 bytes at the end cannot hold a chunk header and are ignored without an error.
    while (at + 8 <= bytes.size()) {
        const auto* header = bytes.data() + at;
        const std::uint32_t size = le32(header + 4);
        const std::size_t body = at + 8;
        // Compared with the bytes that remain rather than by adding to `body`, so a huge size
        // cannot wrap around.
        if (size > bytes.size() - body) {
            return std::unexpected("truncated WAVE chunk");
        }
        if (tag_is(header, "fmt ")) {
            // The bit depth is the last field read and ends at byte 16.
            if (size < 16) {
                return std::unexpected("WAVE format chunk is too short");
            }
            const auto* f = bytes.data() + body;
            format = WavFormat{le16(f), le16(f + 2), le32(f + 4), le16(f + 14)};
        } else if (tag_is(header, "data")) {
            data = bytes.subspan(body, size);
        }
        // Chunks are padded to an even size.
        at = body + size + (size & 1U);
    }
    if (!format) {
        return std::unexpected("WAVE file has no format chunk");
    }
    if (!data) {
        return std::unexpected("WAVE file has no data chunk");
    }
    if (format->channels == 0 || format->sample_rate == 0) {
        return std::unexpected("WAVE file has no channels or no sample rate");
    }
    return WavFile{*format, *data};
}

std::expected<std::vector<std::int16_t>, std::string> read_i16_samples(const WavFile& wav) {
    if (wav.format.format != 1 || wav.format.bits_per_sample != 16) {
        return std::unexpected("WAVE samples are not 16-bit integers");
    }
    if (wav.data.size() % 2 != 0) {
        return std::unexpected("WAVE data ends inside a sample");
    }
    std::vector<std::int16_t> samples(wav.data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(le16(wav.data.data() + 2 * i));
    }
    return samples;
}

std::vector<std::int16_t> resample_stereo_44100(std::span<const std::int16_t> samples, std::uint32_t channels,
                                                std::uint32_t rate) {
    if (channels == 0 || rate == 0 || samples.size() < channels) {
        return {};
    }
    // Samples after the last whole frame are dropped.
    const std::uint64_t n = samples.size() / channels;
    // Multiplied before dividing to keep the fraction until the end: 1000 frames at 48000 Hz give
    // 918.75, cut to 918.
    const std::uint64_t frames = n * 44100 / rate;
    std::vector<std::int16_t> out;
    out.reserve(frames * 2);
    for (std::uint64_t j = 0; j < frames; ++j) {
        const double g = static_cast<double>(j) * rate / 44100.0;
        const auto i0 = static_cast<std::uint64_t>(std::floor(g));
        // Past the last source frame there is no neighbour, so that frame is interpolated with
        // itself and held.
        const std::uint64_t i1 = std::min(i0 + 1, n - 1);
        const double f = g - std::trunc(g);
        for (std::uint32_t side = 0; side < 2; ++side) {
            // Mono feeds channel 0 to both sides.
            const std::uint32_t channel = side == 1 && channels >= 2 ? 1 : 0;
            const double s0 = samples[i0 * channels + channel];
            const double s1 = samples[i1 * channels + channel];
            const double value = std::clamp(std::round(s0 + (s1 - s0) * f), -32768.0, 32767.0);
            out.push_back(static_cast<std::int16_t>(value));
        }
    }
    return out;
}

}  // namespace zelvo::launcher::sound
