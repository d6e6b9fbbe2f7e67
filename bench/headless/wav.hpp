#pragma once
// Writes interleaved signed 16-bit samples as a RIFF WAVE file.

#include <cstdint>
#include <filesystem>
#include <span>

namespace zelvo::headless {

bool write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples, std::uint32_t sample_rate,
               std::uint16_t channels);

}  // namespace zelvo::headless
