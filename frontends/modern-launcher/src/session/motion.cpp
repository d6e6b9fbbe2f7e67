/*
 * Moves the launcher's animation forward by elapsed seconds and works out when the loop should
 * wake. select sets the scroll target and swaps flip angles, update steps the springs and the
 * transition clock, and flip_of, is_animating and transition_pose read that shared state without
 * changing it. update ends Returning by itself, while Launching and EnteringGame last until code
 * outside update changes them. The index spring and the tint ease stand apart from Motion and keep
 * their own state between calls.
 */
#include "session/motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo::launcher::session {

namespace {

constexpr float two_pi = 2.0F * std::numbers::pi_v<float>;

// Cubic ease, flat at both ends. The clamp lets callers pass times before the start or past the
// end: 0.25 gives 0.0625 * 2.5 = 0.156.
float smooth(float x) {
    const float c = std::clamp(x, 0.0F, 1.0F);
    return c * c * (3.0F - 2.0F * c);
}

// fmod keeps the sign of its input, so a negative angle gets one turn added: -1 becomes about
// 5.28. NaN and infinity become 0 and can't persist in the running angle.
float wrap_spin(float spin) {
    if (!std::isfinite(spin)) {
        return 0;
    }
    float r = std::fmod(spin, two_pi);
    if (r < 0) {
        r += two_pi;
    }
    return r;
}

}  // namespace

bool Spring::moving() const { return std::fabs(vel) > 0.0001F || std::fabs(target - pos) > 0.0001F; }

void Spring::step(float dt, float omega) {
    if (!moving()) {
        pos = target;
        vel = 0;
        return;
    }
    // Exact solution for the whole step, so a long dt can't make it blow up. From 0 to 1 with
    // omega 12 and dt 0.1: x = -1, b = -12, e = 0.301, giving pos = 1 - 2.2 * 0.301 = 0.34.
    const float x = pos - target;
    const float b = vel + omega * x;
    const float e = std::exp(-omega * dt);
    pos = target + (x + b * dt) * e;
    vel = (vel - omega * b * dt) * e;
}

bool IndexSpring::update(std::uint8_t new_key, std::uint64_t new_value, float dt, bool reduced) {
    const auto v = static_cast<float>(new_value);
    const auto distance = new_value > value ? new_value - value : value - new_value;
    // Key 255 means no position to glide from, so the first update lands at once. So does a change
    // of key or a jump of more than 3: 2 to 5 glides, 2 to 6 doesn't.
    if (new_key == 255 || reduced || key != new_key || key == 255 || distance > 3) {
        key = new_key;
        value = new_value;
        pos = v;
        vel = 0;
        return false;
    }
    value = new_value;
    const float d = pos - v;
    if (std::fabs(d) < 0.001F && std::fabs(vel) < 0.005F) {
        pos = v;
        vel = 0;
        return false;
    }
    const float h = std::isfinite(dt) && dt > 0 ? dt : 0;
    // Underdamped, with decay 18 and frequency 22, so it can overshoot slightly; 808 is 18² + 22².
    // An unusable dt became 0 above, which leaves position and velocity as they were.
    const float sn = std::sin(22.0F * h);
    const float cs = std::cos(22.0F * h);
    const float e = std::exp(-18.0F * h);
    const float old_vel = vel;
    pos = v + (sn * (old_vel + 18.0F * d) / 22.0F + d * cs) * e;
    vel = (cs * old_vel - sn * (18.0F * old_vel + 808.0F * d) / 22.0F) * e;
    return true;
}

void Motion::reset(std::size_t selected, ViewMode layout, bool reduced) {
    flip_states.clear();
    scroll = Spring::settled(static_cast<float>(selected));
    flip = Spring::settled(0);
    row_weight = Spring::settled(layout == ViewMode::Row ? 1.0F : 0.0F);
    column_weight = Spring::settled(layout == ViewMode::Column ? 1.0F : 0.0F);
    ribbon_weight = Spring::settled(layout == ViewMode::Ribbon ? 1.0F : 0.0F);
    transition_elapsed = 0;
    transition_origin = {0, 0, 0};
    reduced_motion = reduced;
    transition = Transition::Idle;
    spin = reduced ? 0.0F : wrap_spin(spin);
}

void Motion::update(float dt) {
    // Written as a negated test so that NaN is rejected too.
    if (!(dt > 0) || !std::isfinite(dt)) {
        return;
    }
    scroll.step(dt, 12);
    // Runs after the scroll step: a kept turn is dropped once scroll is a full position from its
    // box.
    std::erase_if(flip_states,
                  [&](const auto& entry) { return !(std::fabs(static_cast<float>(entry.first) - scroll.pos) < 1.0F); });
    flip.step(dt, 16);
    row_weight.step(dt, 12);
    column_weight.step(dt, 12);
    ribbon_weight.step(dt, 12);
    transition_elapsed += dt;
    if (!reduced_motion && transition == Transition::Idle) {
        spin = wrap_spin(spin + 0.55F * dt);
    } else if (transition == Transition::Returning && transition_elapsed >= return_duration()) {
        transition = Transition::Idle;
        transition_elapsed = 0;
    }
}

void Motion::select(std::size_t index) {
    const float target = scroll.target;
    std::uint64_t old = 0;
    // Converting an out-of-range float to an integer is undefined, so large targets saturate
    // first; negative and NaN targets leave old at 0.
    if (target >= 18446744073709551615.0F) {
        old = UINT64_MAX;
    } else if (target > 0) {
        old = static_cast<std::uint64_t>(target);
    }
    const auto wanted = static_cast<std::uint64_t>(index);
    if (wanted != old) {
        float kept = 0;
        for (const auto& [i, angle] : flip_states) {
            if (i == wanted) {
                kept = angle;
                break;
            }
        }
        // The wanted box's turn was read above, before this erase. Removing both entries keeps one
        // entry per box at most, and the turn of the box being left is stored again if it is
        // visible and near.
        std::erase_if(flip_states, [&](const auto& e) { return e.first == old || e.first == wanted; });
        if (flip.pos > 0.0001F && std::fabs(static_cast<float>(old) - scroll.pos) < 1.0F) {
            flip_states.emplace_back(old, flip.pos);
        }
        flip.pos = kept;
        flip.vel = 0;
    }
    scroll.target = static_cast<float>(index);
    // Also runs when the same box is selected again, so that box turns back to its front.
    flip.target = 0;
    if (reduced_motion) {
        flip.pos = 0;
        flip.vel = 0;
        scroll = Spring::settled(static_cast<float>(index));
        flip_states.clear();
    }
}

float Motion::flip_of(std::size_t index) const {
    const std::uint64_t current = scroll.target > 0 ? static_cast<std::uint64_t>(std::floor(scroll.target)) : 0;
    if (index == current) {
        return flip.pos;
    }
    for (const auto& [i, angle] : flip_states) {
        if (i == index) {
            return angle;
        }
    }
    return 0;
}

bool Motion::is_animating() const {
    if (scroll.moving() || flip.moving() || row_weight.moving() || column_weight.moving() || ribbon_weight.moving()) {
        return true;
    }
    switch (transition) {
        case Transition::Idle: return false;
        case Transition::Launching: return transition_elapsed < launch_duration();
        case Transition::EnteringGame: return transition_elapsed < 0.26F;
        case Transition::Returning: return true;
    }
    return false;
}

std::array<float, 3> Motion::transition_pose() const {
    const float t = transition_elapsed;
    switch (transition) {
        case Transition::Idle: return {0, 0, 0};
        case Transition::Launching:
            if (reduced_motion) {
                return {0, 1, smooth(t / 0.15F)};
            }
            // The second part waits for the first: at 0.32 s the pose is {0.5, 0, 1}, at 1.1 s it
            // is {1, 0.5, 1}. Both are done by 1.44 s, within the 1.54 s launch.
            return {smooth(t / 0.64F), smooth((t - 0.76F) / 0.68F), 1};
        case Transition::EnteringGame: return {0, 1, 1 - smooth(t / 0.26F)};
        case Transition::Returning: {
            // Falls from 1 to 0, scaling the stored origin so the return starts from that pose
            // without a jump.
            const float r = 1 - smooth(t / return_duration());
            const auto& o = transition_origin;
            if (reduced_motion) {
                return {o[0] * r, 1, o[2] * r};
            }
            return {o[0] * r, o[1] * r, o[2]};
        }
    }
    return {0, 0, 0};
}

float seconds_between(Instant earlier, Instant later) {
    if (later <= earlier) {
        return 0;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier).count();
    return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9F;
}

Instant wake_time(Instant now, std::optional<Instant> running_frame_deadline, bool dirty, Instant next_redraw) {
    auto wake = now + LONGEST_WAIT;
    if (running_frame_deadline) {
        wake = std::min(wake, *running_frame_deadline);
    }
    if (dirty) {
        wake = std::min(wake, next_redraw);
    }
    // Applied last so an overdue deadline can't make the loop spin: one 5 ms in the past still
    // gives now + 1 ms.
    return std::max(wake, now + SHORTEST_WAIT);
}

bool ease_tint(std::array<float, 3>& tint, const std::array<float, 3>& target, float dt, bool reduced) {
    // The exponential makes the result independent of frame rate; 0.1 s covers about half the gap.
    // The 0.25 s cap limits one call to about 83% after a stall.
    const float k = reduced ? 1.0F : 1.0F - std::exp(-7.0F * std::min(std::max(dt, 0.0F), 0.25F));
    bool moved = false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(tint[i] - target[i]) > 0.0005F) {
            tint[i] += (target[i] - tint[i]) * k;
            moved = true;
        } else {
            tint[i] = target[i];
        }
    }
    return moved;
}

}  // namespace zelvo::launcher::session
