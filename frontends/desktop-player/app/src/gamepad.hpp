#pragma once
// The first gamepad, read through SDL's game-controller layer once per frame with its events
// switched off. Buttons map by position (east A, south B, north X, west Y), so the layout stays
// the same whatever the labels on the pad say; the stick clicks give quick-save and quick-load
// edges.

#include <array>

struct _SDL_GameController;

namespace zelvo::player {

struct GamepadState {
    std::array<bool, 12> buttons{};  // by Button id
    bool quick_save = false;         // right stick clicked since the last poll
    bool quick_load = false;         // left stick clicked since the last poll
    friend bool operator==(const GamepadState&, const GamepadState&) = default;
};

// Strict thresholds: an axis beyond ±16384, not at it, counts as pressed.
inline constexpr int axis_threshold = 16384;

class Gamepad {
public:
    Gamepad();
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    // The pad's state now; all clear without a pad. A pad that went away is released for good.
    GamepadState poll();
    bool has_pad() const noexcept { return pad_ != nullptr; }

private:
    _SDL_GameController* pad_ = nullptr;
    bool initialised_ = false;
    bool left_stick_ = false;
    bool right_stick_ = false;
};

}  // namespace zelvo::player
