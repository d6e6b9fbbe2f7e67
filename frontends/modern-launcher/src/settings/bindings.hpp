#pragma once
// Input names and the built-in bindings that the user's entries in `Controls` override one input at
// a time. Keys are named by their physical position, gamepad buttons by the gamepad layer's names
// (face buttons by compass position); names compare byte for byte.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "settings/settings.hpp"

namespace zelvo::launcher {

extern const std::array<std::string_view, 194> KEYBOARD_KEY_NAMES;
inline constexpr std::array<std::string_view, 20> GAMEPAD_BUTTON_NAMES = {
    "South",        "East",         "North",         "West",     "C",         "Z",      "LeftTrigger",
    "LeftTrigger2", "RightTrigger", "RightTrigger2", "Select",   "Start",     "Mode",   "LeftThumb",
    "RightThumb",   "DPadUp",       "DPadDown",      "DPadLeft", "DPadRight", "Unknown"};

template <typename V>
using BindingRow = std::pair<std::string_view, V>;

// Rows in the order the key labels take them where an action has several.
inline constexpr std::array<BindingRow<Binding>, 25> DEFAULT_KEYBOARD_BINDINGS = {{
    {"ArrowUp", Binding::Up},           {"KeyW", Binding::Up},
    {"ArrowDown", Binding::Down},       {"KeyS", Binding::Down},
    {"ArrowLeft", Binding::Left},       {"KeyA", Binding::Left},
    {"ArrowRight", Binding::Right},     {"KeyD", Binding::Right},
    {"Enter", Binding::Launch},         {"Space", Binding::Launch},
    {"Escape", Binding::Back},          {"KeyF", Binding::Flip},
    {"Tab", Binding::CycleView},        {"KeyP", Binding::Pause},
    {"Pause", Binding::Pause},          {"F5", Binding::QuickSave},
    {"F8", Binding::QuickLoad},         {"F2", Binding::Settings},
    {"F11", Binding::Fullscreen},       {"KeyQ", Binding::PreviousLetter},
    {"KeyE", Binding::NextLetter},      {"PageUp", Binding::PreviousConsole},
    {"PageDown", Binding::NextConsole}, {"KeyC", Binding::Consoles},
    {"Slash", Binding::Search},
}};

inline constexpr std::array<BindingRow<Binding>, 17> DEFAULT_GAMEPAD_BINDINGS = {{
    {"DPadUp", Binding::Up},
    {"DPadDown", Binding::Down},
    {"DPadLeft", Binding::Left},
    {"DPadRight", Binding::Right},
    {"South", Binding::Launch},
    {"East", Binding::Back},
    {"West", Binding::Flip},
    {"North", Binding::CycleView},
    {"Start", Binding::Consoles},
    {"Select", Binding::Settings},
    {"Mode", Binding::Pause},
    {"LeftThumb", Binding::Search},
    {"RightThumb", Binding::Settings},
    {"LeftTrigger", Binding::PreviousLetter},
    {"RightTrigger", Binding::NextLetter},
    {"LeftTrigger2", Binding::PreviousConsole},
    {"RightTrigger2", Binding::NextConsole},
}};

inline constexpr std::array<BindingRow<GameButton>, 12> DEFAULT_GAME_KEYBOARD = {{
    {"ArrowUp", GameButton::Up},
    {"ArrowDown", GameButton::Down},
    {"ArrowLeft", GameButton::Left},
    {"ArrowRight", GameButton::Right},
    {"KeyZ", GameButton::B},
    {"KeyX", GameButton::A},
    {"KeyA", GameButton::Y},
    {"KeyS", GameButton::X},
    {"KeyQ", GameButton::L},
    {"KeyW", GameButton::R},
    {"Enter", GameButton::Start},
    {"Backspace", GameButton::Select},
}};

inline constexpr std::array<BindingRow<GameButton>, 12> DEFAULT_GAME_GAMEPAD = {{
    {"DPadUp", GameButton::Up},
    {"DPadDown", GameButton::Down},
    {"DPadLeft", GameButton::Left},
    {"DPadRight", GameButton::Right},
    {"South", GameButton::B},
    {"East", GameButton::A},
    {"West", GameButton::Y},
    {"North", GameButton::X},
    {"LeftTrigger", GameButton::L},
    {"RightTrigger", GameButton::R},
    {"Start", GameButton::Start},
    {"Select", GameButton::Select},
}};

enum class InputKind : std::uint8_t { Keyboard, Gamepad };

// The user's entry for the input when there is one (`Disabled` included), else the first built-in
// row of that name, else none.
std::optional<Binding> resolve_action(const Controls& controls, InputKind kind, std::string_view name);
std::optional<GameButton> resolve_game_button(const Controls& controls, InputKind kind, std::string_view name);

// What an input does while a game runs: the pad button it feeds, or else the launcher action it
// still performs during a game (back, pause, quick_save, quick_load, settings, fullscreen).
struct InGameInput {
    std::optional<GameButton> button;  // never Disabled
    std::optional<Binding> action;     // only set when no button is fed
};
InGameInput resolve_in_game(const Controls& controls, InputKind kind, std::string_view name);

}  // namespace zelvo::launcher
