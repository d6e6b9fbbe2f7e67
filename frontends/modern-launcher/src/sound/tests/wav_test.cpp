/*
 * Builds small WAVE files in memory and runs them through the reader, then checks the conversion
 * to stereo on plain sample vectors. The helpers append little-endian fields to a byte vector, and
 * wav_file() puts them together with extra chunks around the ones that matter, so each successful
 * open also proves that unknown chunks are skipped.
 */
#include "sound/wav.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace zelvo::launcher::sound {
namespace {

// Writes the lowest byte first: 48000, or 0xBB80, becomes 80 BB 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void tag(std::vector<std::uint8_t>& out, std::string_view t) { out.insert(out.end(), t.begin(), t.end()); }

// A file laid out like the launch cue: JUNK, fmt, data, then a trailing LIST chunk.
std::vector<std::uint8_t> wav_file(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                   const std::vector<std::int16_t>& samples, std::uint16_t format = 1) {
    // The body is built first because the RIFF size field, written ahead of it, counts everything
    // from the WAVE tag on.
    std::vector<std::uint8_t> body;
    tag(body, "WAVE");
    tag(body, "JUNK");
    put32(body, 28);
    body.insert(body.end(), 28, 0);
    tag(body, "fmt ");
    put32(body, 16);
    put16(body, format);
    put16(body, channels);
    put32(body, rate);
    // The byte rate and, below it, the bytes per frame: 192000 and 4 for 16-bit stereo at 48000
    // Hz. open_wav() reads neither.
    put32(body, rate * channels * bits / 8);
    put16(body, static_cast<std::uint16_t>(channels * bits / 8));
    put16(body, bits);
    tag(body, "data");
    // Two bytes per sample whatever `bits` says, so the 8-bit case differs in its header fields
    // only.
    put32(body, static_cast<std::uint32_t>(samples.size() * 2));
    for (const auto s : samples) put16(body, static_cast<std::uint16_t>(s));
    tag(body, "LIST");
    // The stated size leaves out the pad byte: 3 here, with 4 bytes following.
    put32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});  // odd size, one pad byte
    std::vector<std::uint8_t> file;
    tag(file, "RIFF");
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(Wav, ReadsTheFormatAndSamples) {
    const std::vector<std::int16_t> samples = {1, -2, 32767, -32768, 300, -300};
    const auto bytes = wav_file(2, 48000, 16, samples);
    const auto wav = open_wav(bytes);
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_EQ(wav->format.channels, 2);
    EXPECT_EQ(wav->format.sample_rate, 48000U);
    EXPECT_EQ(wav->format.bits_per_sample, 16);
    // Comparing the expected with a vector also fails if it holds an error.
    EXPECT_EQ(read_i16_samples(*wav), samples);
}

TEST(Wav, RefusesWhatItCannotRead) {
    const std::vector<std::int16_t> samples = {1, 2};
    // Four bytes are fewer than the 12 of the RIFF header, so the tag alone is not enough.
    EXPECT_FALSE(open_wav(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}));
    auto truncated = wav_file(2, 48000, 16, samples);
    // One of the chunk's three stated bytes is left, so its size exceeds what remains.
    truncated.resize(truncated.size() - 3);  // inside the LIST chunk's body
    const auto cut = open_wav(truncated);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "truncated WAVE chunk");
    // The reader borrows the file's bytes: they must outlive it.
    const auto eight_bit_bytes = wav_file(2, 48000, 8, samples);
    const auto eight_bit = open_wav(eight_bit_bytes);
    // open_wav() accepts any sample encoding; the refusal comes from read_i16_samples(), for 8
    // bits here and for format 3 below.
    ASSERT_TRUE(eight_bit);
    EXPECT_FALSE(read_i16_samples(*eight_bit));
    const auto floating_bytes = wav_file(2, 48000, 16, samples, 3);
    const auto floating = open_wav(floating_bytes);
    ASSERT_TRUE(floating);
    EXPECT_FALSE(read_i16_samples(*floating));
    EXPECT_FALSE(open_wav(wav_file(0, 48000, 16, samples)));
}

TEST(Wav, ConversionToStereoAt44100) {
    // 192,250 frames at 48 kHz: floor(192250 * 44100 / 48000) = 176,629 frames.
    const std::vector<std::int16_t> launch(192250 * 2, 5);
    EXPECT_EQ(resample_stereo_44100(launch, 2, 48000).size(), 176629U * 2);

    // Mono is duplicated; 44100 Hz is a plain copy.
    const std::vector<std::int16_t> mono = {10, -20, 30};
    EXPECT_EQ(resample_stereo_44100(mono, 1, 44100), (std::vector<std::int16_t>{10, 10, -20, -20, 30, 30}));

    // 22050 Hz doubles: frame 1 lies halfway between 0 and 100 (50), frame 3 past the end holds 100.
    const std::vector<std::int16_t> slow = {0, 100};
    EXPECT_EQ(resample_stereo_44100(slow, 1, 22050), (std::vector<std::int16_t>{0, 0, 50, 50, 100, 100, 100, 100}));
    // Halves round away from zero: between -1 and -2 gives -2.
    const std::vector<std::int16_t> halves = {-1, -2};
    // Index 2 is the left sample of frame 1, where the interpolated value is -1.5.
    EXPECT_EQ(resample_stereo_44100(halves, 1, 22050)[2], -2);

    // A third channel is ignored.
    const std::vector<std::int16_t> three = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(resample_stereo_44100(three, 3, 44100), (std::vector<std::int16_t>{1, 2, 4, 5}));

    // No channels, no rate, and three samples that do not fill one frame of four channels each
    // give an empty result.
    EXPECT_TRUE(resample_stereo_44100(mono, 0, 44100).empty());
    EXPECT_TRUE(resample_stereo_44100(mono, 1, 0).empty());
    EXPECT_TRUE(resample_stereo_44100(mono, 4, 44100).empty());
}

}  // namespace
}  // namespace zelvo::launcher::sound
