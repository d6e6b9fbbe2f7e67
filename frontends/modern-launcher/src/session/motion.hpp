#pragma once
// The launcher's animation state and its frame pacing: closed-form spring steps, the highlight
// springs of menus and the on-screen keyboard, the screen transitions, and when the loop redraws
// and wakes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "settings/settings.hpp"

namespace zelvo::launcher::session {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline constexpr std::chrono::nanoseconds REDRAW_INTERVAL{16'666'667};
inline constexpr std::chrono::milliseconds LONGEST_WAIT{16};
inline constexpr std::chrono::milliseconds SHORTEST_WAIT{1};

// A critically damped spring.
struct Spring {
    float pos = 0, vel = 0, target = 0;
    void step(float dt, float omega);
    bool moving() const;
    static Spring settled(float value) { return {value, 0, value}; }
};

struct IndexSpring {
    std::uint64_t value = 0;
    float pos = 0, vel = 0;
    std::uint8_t key = 255;
    // True while the highlight still moves.
    bool update(std::uint8_t key, std::uint64_t value, float dt, bool reduced);
};

enum class Transition : std::uint8_t { Idle = 0, Launching = 1, EnteringGame = 2, Returning = 3 };

struct Motion {
    std::vector<std::pair<std::uint64_t, float>> flip_states;
    Spring scroll, flip, row_weight, column_weight, ribbon_weight;
    float transition_elapsed = 0;
    float spin = 0;
    std::array<float, 3> transition_origin{};
    bool reduced_motion = false;
    Transition transition = Transition::Idle;

    // Everything back to rest on `selected` with the layout's weight at 1; the spin kept in [0, 2π).
    void reset(std::size_t selected, ViewMode layout, bool reduced);
    void update(float dt);
    // The selection moved to `index`: a turned box that is left keeps turning back from where it was,
    // and a box selected again starts from the turn it kept.
    void select(std::size_t index);
    // The flip of the box at `index`: the flip spring's for the selected box, a kept turn, else 0.
    float flip_of(std::size_t index) const;
    bool is_animating() const;
    std::array<float, 3> transition_pose() const;
    // Seconds the launch runs before the game may start, and the return.
    float launch_duration() const { return reduced_motion ? 0.15F : 1.54F; }
    float return_duration() const { return reduced_motion ? 0.15F : 0.58F; }
};

// Seconds between two instants as f32, zero when the clock went backwards.
float seconds_between(Instant earlier, Instant later);

// When the loop wakes: 16 ms ahead, earlier for a running game's frame deadline or a due redraw,
// never sooner than 1 ms.
Instant wake_time(Instant now, std::optional<Instant> running_frame_deadline, bool dirty, Instant next_redraw);

// The tint eases toward its target; true when it moved.
bool ease_tint(std::array<float, 3>& tint, const std::array<float, 3>& target, float dt, bool reduced);

}  // namespace zelvo::launcher::session
