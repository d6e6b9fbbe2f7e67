#pragma once
// The launcher's two built-in sound cues, decoded once to interleaved stereo at 44100 Hz, and the
// player that keeps about 40 ms of the current cue queued in its own audio output.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "zelvo/audio/audio.hpp"

namespace zelvo::launcher::sound {

inline constexpr std::uint8_t no_cue = 255;
inline constexpr std::uint8_t launch_cue = 6;  // ids 0 to 5 play the selection cue

struct DecodedCues {
    std::vector<std::int16_t> selection;  // interleaved stereo, 44100 Hz
    std::vector<std::int16_t> launch;     // interleaved stereo, 44100 Hz, peak at half scale
};

std::expected<DecodedCues, Error> decode_bundled_cues();

struct CuePlayer {
    std::optional<audio::AudioOutput> output;  // absent until a cue plays and after every stop
    std::vector<std::int16_t> scratch;
    std::optional<DecodedCues> cues;
    std::optional<std::chrono::steady_clock::time_point> last_cue_time;
    std::uint8_t current = no_cue;
    std::uint64_t position = 0;  // samples (two per frame) of the current cue already pushed
    bool disabled = false;       // decoding or opening the output failed: silent for the rest of the run
    // Where outputs are opened: null for the system's device, a fake in tests (must outlive the player).
    audio::AudioBackend* backend = nullptr;

    // Tops the output up to about 40 ms of the current cue scaled by the volume (0 to 1); a volume
    // of 0 or less stops the player.
    void pump(float volume);
    // Drops the output (silencing what it still had queued) and forgets the current cue.
    void stop();
    // Starts cue `id` as the application asks for it: a volume of 0 or less stops; a playing launch
    // cue is stopped first; ids 0 and 1 are dropped within 100 ms of the last cue, ids 2 to 5
    // within 50 ms; the cues are decoded and the output opened (44100 Hz stereo) on first use, a
    // failure of either disabling the player; then the cue starts from its beginning and is pumped once.
    void play(std::uint8_t id, float volume, std::chrono::steady_clock::time_point now);
};

}  // namespace zelvo::launcher::sound
