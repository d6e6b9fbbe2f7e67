#pragma once
// The arithmetic of the cue player: the launch cue's loudness, how much of a cue goes to the
// output per tick (about 40 ms ahead of the device), and the volume applied on the way.

#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::launcher::sound {

// Scales the samples so that the peak magnitude lands at half of full scale; silence is kept.
void normalise_to_half_scale(std::span<std::int16_t> samples);

// Samples (two per frame) to push with `queued_ns` of audio waiting in the output and `remaining`
// samples of the cue left: enough to reach 40 ms, nothing when 40 ms or more are queued.
std::uint64_t samples_to_push(std::uint64_t queued_ns, std::uint64_t remaining);

// Copies the samples into `out` scaled by the volume (at most 1).
void scale_into(std::span<const std::int16_t> samples, float volume, std::vector<std::int16_t>& out);

}  // namespace zelvo::launcher::sound
