#pragma once
// A small RIFF WAVE reader for the launch cue (PCM only; chunks other than "fmt " and "data" are
// skipped) and the conversion of any cue to interleaved stereo at the output rate of 44100 Hz.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zelvo::launcher::sound {

struct WavFormat {
    std::uint16_t format = 0;  // 1: integer PCM
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
};

struct WavFile {
    WavFormat format;
    std::span<const std::uint8_t> data;  // the "data" chunk, borrowed from the file bytes
};

std::expected<WavFile, std::string> open_wav(std::span<const std::uint8_t> bytes);
// The samples of 16-bit integer PCM, little-endian, interleaved.
std::expected<std::vector<std::int16_t>, std::string> read_i16_samples(const WavFile& wav);

std::vector<std::int16_t> resample_stereo_44100(std::span<const std::int16_t> samples, std::uint32_t channels,
                                                std::uint32_t rate);

}  // namespace zelvo::launcher::sound
