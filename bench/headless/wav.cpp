/*
 * Builds the complete file in memory, a 44-byte header followed by the samples, and writes it out
 * in one call. The helpers only append to one byte vector, so the order of the calls is the file's
 * layout. Numbers are split by shifts, low byte first, whatever the host's byte order.
 */
#include "wav.hpp"

#include <fstream>
#include <vector>

namespace zelvo::headless {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so `t` must have at least four.
void tag(std::vector<std::uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }

}  // namespace

bool write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples, std::uint32_t sample_rate,
               std::uint16_t channels) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data_bytes);
    tag(out, "RIFF");
    // Counts what follows this field: 4 for "WAVE", 24 for the format chunk and 8 for the data
    // chunk's header, plus the samples.
    put32(out, 36 + data_bytes);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, channels);
    put32(out, sample_rate);
    // Bytes per second: 32000 Hz stereo gives 32000 * 2 * 2 = 128000, and the next field, one
    // sample for each channel, gives 4.
    put32(out, sample_rate * channels * 2);
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    tag(out, "data");
    put32(out, data_bytes);
    for (const std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A failed open also ends here as false, since writing to a failed stream does nothing.
    return static_cast<bool>(file);
}

}  // namespace zelvo::headless
