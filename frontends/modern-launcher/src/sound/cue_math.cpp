/*
 * Holds the sample arithmetic of cue playback and keeps no state between calls; both scaling
 * functions round and clamp through the same helper, so an overshoot saturates instead of
 * wrapping.
 */
#include "sound/cue_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zelvo::launcher::sound {

namespace {

std::int16_t clamp_i16(float value) {
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0F, 32767.0F));
}

}  // namespace

void normalise_to_half_scale(std::span<std::int16_t> samples) {
    std::uint32_t peak = 0;
    for (const auto s : samples) {
        // Widened to 32 bits first, because the magnitude of -32768 does not fit in 16.
        peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(s))));
    }
    if (peak == 0) {
        return;
    }
    const float gain = 16383.5F / static_cast<float>(peak);
    for (auto& s : samples) {
        s = clamp_i16(static_cast<float>(s) * gain);
    }
}

std::uint64_t samples_to_push(std::uint64_t queued_ns, std::uint64_t remaining) {
    constexpr std::uint64_t ahead_ns = 40'000'000;
    if (queued_ns >= ahead_ns) {
        return 0;
    }
    // Rounded up so that a partial frame still counts: with 15 ms queued, 25 ms are missing,
    // 1102.5 frames become 1103, and 2206 samples are pushed.
    const auto frames =
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(ahead_ns - queued_ns) / 1e9 * 44100.0));
    return std::min(remaining, 2 * frames);
}

void scale_into(std::span<const std::int16_t> samples, float volume, std::vector<std::int16_t>& out) {
    out.clear();
    const float gain = std::min(volume, 1.0F);
    for (const auto s : samples) {
        out.push_back(clamp_i16(static_cast<float>(s) * gain));
    }
}

}  // namespace zelvo::launcher::sound
