/*
 * Reads one game controller through SDL and reports its state each time it is polled. The
 * constructor starts the subsystem and opens a controller; polling then refreshes SDL, checks that
 * the pad is still attached and maps its buttons, sticks and triggers. The pad pointer is null
 * when there is nothing to read, and two remembered stick buttons carry over from one poll to the
 * next.
 */
#include "gamepad.hpp"

#include <SDL.h>

#include <fmt/format.h>

#include <cstdio>

#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/gamepad/gamepad.hpp"

namespace zelvo::player {

namespace {

bool axis_below(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return SDL_GameControllerGetAxis(pad, axis) < -axis_threshold;
}
bool axis_above(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return SDL_GameControllerGetAxis(pad, axis) > axis_threshold;
}
bool held(SDL_GameController* pad, SDL_GameControllerButton button) {
    return SDL_GameControllerGetButton(pad, button) != 0;
}

}  // namespace

Gamepad::Gamepad() {
    // Positional layout on every pad, Nintendo's included; Qt owns the process's signals.
    const auto started = gamepad::start_subsystem();
    // The destructor relies on this flag to stop the subsystem just when it was really started.
    // Failure is not fatal: the object stays usable and polls give the default state.
    initialised_ = started.has_value();
    if (!initialised_) {
        fmt::print(stderr, "Gamepad support disabled: {}\n", started.error());
        std::fflush(stderr);
        return;
    }
    // State is pulled once per frame; nothing reads SDL's event queue, so nothing may fill it.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerUpdate();
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // Joysticks that SDL has no controller mapping for are passed over, since the named
        // buttons and axes used here need one.
        if (!SDL_IsGameController(index)) continue;
        pad_ = SDL_GameControllerOpen(index);
        if (pad_ != nullptr) {
            const char* name = SDL_GameControllerName(pad_);
            fmt::print("Gamepad connected: {}\n", name != nullptr ? name : "Unknown gamepad");
            std::fflush(stdout);
        }
        // The search ends at the first controller found, even if opening it failed; a later one is
        // not tried.
        break;
    }
}

Gamepad::~Gamepad() {
    // The controller is closed before the subsystem that it belongs to is stopped.
    if (pad_ != nullptr) SDL_GameControllerClose(pad_);
    if (initialised_) gamepad::stop_subsystem();
}

GamepadState Gamepad::poll() {
    GamepadState state;
    if (pad_ == nullptr) return state;
    SDL_GameControllerUpdate();
    if (SDL_GameControllerGetAttached(pad_) == SDL_FALSE) {
        fmt::print("Gamepad disconnected\n");
        std::fflush(stdout);
        SDL_GameControllerClose(pad_);
        // The null pointer makes later polls return early and keeps the destructor from closing
        // the pad twice. This class opens a pad in its constructor alone, so one plugged in again
        // is not picked up.
        pad_ = nullptr;
        // Forgetting the held sticks leaves no stale press behind from the lost pad.
        left_stick_ = false;
        right_stick_ = false;
        return state;
    }
    // Several inputs can feed one button, and any of them holds it down. SDL's vertical axis grows
    // downward, so a stick pushed up is the negative side. Triggers rest at zero and grow when
    // pulled, so they are tested on the positive side alone.
    auto set = [&state](Button button, bool pressed) { state.buttons[static_cast<std::size_t>(button)] = pressed; };
    set(Button::Up, held(pad_, SDL_CONTROLLER_BUTTON_DPAD_UP) || axis_below(pad_, SDL_CONTROLLER_AXIS_LEFTY));
    set(Button::Down, held(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || axis_above(pad_, SDL_CONTROLLER_AXIS_LEFTY));
    set(Button::Left, held(pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || axis_below(pad_, SDL_CONTROLLER_AXIS_LEFTX));
    set(Button::Right, held(pad_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || axis_above(pad_, SDL_CONTROLLER_AXIS_LEFTX));
    // SDL names the face buttons after their Xbox places: its B is east, A south, Y north, X west.
    set(Button::A, held(pad_, SDL_CONTROLLER_BUTTON_B));
    set(Button::B, held(pad_, SDL_CONTROLLER_BUTTON_A));
    set(Button::X, held(pad_, SDL_CONTROLLER_BUTTON_Y));
    set(Button::Y, held(pad_, SDL_CONTROLLER_BUTTON_X));
    set(Button::L, held(pad_, SDL_CONTROLLER_BUTTON_LEFTSHOULDER) || axis_above(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    set(Button::R,
        held(pad_, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) || axis_above(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    set(Button::Start, held(pad_, SDL_CONTROLLER_BUTTON_START));
    set(Button::Select, held(pad_, SDL_CONTROLLER_BUTTON_BACK));

    const bool right = held(pad_, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    const bool left = held(pad_, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    // A quick save or load fires on the press and not while the stick is held: down for three
    // polls gives true, false, false, and it must be seen released before it can fire again.
    state.quick_save = right && !right_stick_;
    state.quick_load = left && !left_stick_;
    // The remembered values are updated after both comparisons; doing it earlier would compare
    // each press with itself and no press would be reported.
    right_stick_ = right;
    left_stick_ = left;
    return state;
}

}  // namespace zelvo::player
