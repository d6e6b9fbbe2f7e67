/*
 * Checks the push counts, the volume scaling and the peak normalisation against exact values, so a
 * changed rounding, queue target or clamp fails here.
 */
#include "sound/cue_math.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::sound {
namespace {

TEST(CueMath, SamplesPushedPerTick) {
    EXPECT_EQ(samples_to_push(30'000'000, 100'000), 882U);  // ceil(0.010 * 44100) = 441 frames
    EXPECT_EQ(samples_to_push(0, 100'000), 3528U);
    EXPECT_EQ(samples_to_push(0, 882), 882U);  // a short cue goes whole
    EXPECT_EQ(samples_to_push(40'000'000, 100'000), 0U);
    EXPECT_EQ(samples_to_push(2'000'000'000, 100'000), 0U);
    EXPECT_EQ(samples_to_push(39'999'999, 100'000), 2U);  // ceil(0.0441) = 1 frame
    EXPECT_EQ(samples_to_push(0, 0), 0U);
}

TEST(CueMath, VolumeScaling) {
    // The old contents show that scale_into() replaces the vector's samples rather than appending
    // to them.
    std::vector<std::int16_t> out = {9, 9, 9};
    const std::vector<std::int16_t> in = {1000, -32768, 32767};
    scale_into(in, 0.8F, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{800, -26214, 26214}));  // -26214.4 and 26213.6
    // A volume of 1.7 is cut to a gain of 1, so the samples come back unchanged.
    scale_into(in, 1.7F, out);
    EXPECT_EQ(out, in);
}

TEST(CueMath, LaunchCuePeakAtHalfScale) {
    std::vector<std::int16_t> samples = {100, -200, 50, 0};
    normalise_to_half_scale(samples);
    // gain 16383.5 / 200: 8191.75 -> 8192, -16383.5 -> -16384 (away from zero), 4095.875 -> 4096.
    EXPECT_EQ(samples, (std::vector<std::int16_t>{8192, -16384, 4096, 0}));
    // The peak is 32768, taken from the negative sample, so the positive one ends just below half
    // scale.
    std::vector<std::int16_t> loudest = {-32768, 32767};
    normalise_to_half_scale(loudest);
    EXPECT_EQ(loudest, (std::vector<std::int16_t>{-16384, 16383}));  // 16383.0 from 32767 * 0.49998
    // With a peak of 0 the function returns before dividing by it.
    std::vector<std::int16_t> silence = {0, 0};
    normalise_to_half_scale(silence);
    EXPECT_EQ(silence, (std::vector<std::int16_t>{0, 0}));
}

}  // namespace
}  // namespace zelvo::launcher::sound
