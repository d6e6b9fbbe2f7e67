// The built-in binding tables' companions: the key names and the rule that resolves an input.

#include "settings/bindings.hpp"

#include <algorithm>

namespace zelvo::launcher {
namespace {

// Linear scan from the top, so if a name stood in two rows the earlier one would win. An unlisted
// name gives no value, not a default action.
template <typename V, std::size_t N>
std::optional<V> first_row(const std::array<BindingRow<V>, N>& rows, std::string_view name) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == name; });
    if (it == rows.end()) return std::nullopt;
    return it->second;
}

// A user entry hides the built-in row completely, even when its value is Disabled: the lookup
// stops there and hands Disabled to the caller. That is how a default can be switched off without
// editing the tables.
template <typename V, std::size_t N>
std::optional<V> resolve(const std::map<std::string, V>& user, const std::array<BindingRow<V>, N>& rows,
                         std::string_view name) {
    // The map is keyed by std::string with the default ordering, which cannot look up a
    // string_view, hence the temporary string.
    if (const auto it = user.find(std::string(name)); it != user.end()) return it->second;
    return first_row(rows, name);
}

// An allow-list: navigation, search, launch and Disabled fall to the default and do nothing during
// a game. A new Binding stays inert there until it is added here.
bool acts_during_game(Binding action) noexcept {
    switch (action) {
        case Binding::Back:
        case Binding::Pause:
        case Binding::QuickSave:
        case Binding::QuickLoad:
        case Binding::Settings:
        case Binding::Fullscreen: return true;
        default: return false;
    }
}

}  // namespace

// The resolvers below do not consult this list; they match against the user maps and the default
// tables. The size is part of the type and is repeated in the header's declaration, so adding a
// name means changing both. Too many names fail to compile, but too few would leave empty names at
// the end without an error.
const std::array<std::string_view, 194> KEYBOARD_KEY_NAMES = {
    "Backquote",
    "Backslash",
    "BracketLeft",
    "BracketRight",
    "Comma",
    "Digit0",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "Equal",
    "IntlBackslash",
    "IntlRo",
    "IntlYen",
    "KeyA",
    "KeyB",
    "KeyC",
    "KeyD",
    "KeyE",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyI",
    "KeyJ",
    "KeyK",
    "KeyL",
    "KeyM",
    "KeyN",
    "KeyO",
    "KeyP",
    "KeyQ",
    "KeyR",
    "KeyS",
    "KeyT",
    "KeyU",
    "KeyV",
    "KeyW",
    "KeyX",
    "KeyY",
    "KeyZ",
    "Minus",
    "Period",
    "Quote",
    "Semicolon",
    "Slash",
    "AltLeft",
    "AltRight",
    "Backspace",
    "CapsLock",
    "ContextMenu",
    "ControlLeft",
    "ControlRight",
    "Enter",
    "SuperLeft",
    "SuperRight",
    "ShiftLeft",
    "ShiftRight",
    "Space",
    "Tab",
    "Convert",
    "KanaMode",
    "Lang1",
    "Lang2",
    "Lang3",
    "Lang4",
    "Lang5",
    "NonConvert",
    "Delete",
    "End",
    "Help",
    "Home",
    "Insert",
    "PageDown",
    "PageUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "ArrowUp",
    "NumLock",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadBackspace",
    "NumpadClear",
    "NumpadClearEntry",
    "NumpadComma",
    "NumpadDecimal",
    "NumpadDivide",
    "NumpadEnter",
    "NumpadEqual",
    "NumpadHash",
    "NumpadMemoryAdd",
    "NumpadMemoryClear",
    "NumpadMemoryRecall",
    "NumpadMemoryStore",
    "NumpadMemorySubtract",
    "NumpadMultiply",
    "NumpadParenLeft",
    "NumpadParenRight",
    "NumpadStar",
    "NumpadSubtract",
    "Escape",
    "Fn",
    "FnLock",
    "PrintScreen",
    "ScrollLock",
    "Pause",
    "BrowserBack",
    "BrowserFavorites",
    "BrowserForward",
    "BrowserHome",
    "BrowserRefresh",
    "BrowserSearch",
    "BrowserStop",
    "Eject",
    "LaunchApp1",
    "LaunchApp2",
    "LaunchMail",
    "MediaPlayPause",
    "MediaSelect",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "Power",
    "Sleep",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "AudioVolumeUp",
    "WakeUp",
    "Meta",
    "Hyper",
    "Turbo",
    "Abort",
    "Resume",
    "Suspend",
    "Again",
    "Copy",
    "Cut",
    "Find",
    "Open",
    "Paste",
    "Props",
    "Select",
    "Undo",
    "Hiragana",
    "Katakana",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "F25",
    "F26",
    "F27",
    "F28",
    "F29",
    "F30",
    "F31",
    "F32",
    "F33",
    "F34",
    "F35",
};

// The two devices have separate user maps and tables, so the same text, such as Pause, can mean
// something on one and nothing on the other. A kind other than Keyboard takes the gamepad side.
std::optional<Binding> resolve_action(const Controls& controls, InputKind kind, std::string_view name) {
    return kind == InputKind::Keyboard ? resolve(controls.keyboard, DEFAULT_KEYBOARD_BINDINGS, name)
                                       : resolve(controls.gamepad, DEFAULT_GAMEPAD_BINDINGS, name);
}

std::optional<GameButton> resolve_game_button(const Controls& controls, InputKind kind, std::string_view name) {
    return kind == InputKind::Keyboard ? resolve(controls.game_keyboard, DEFAULT_GAME_KEYBOARD, name)
                                       : resolve(controls.game_gamepad, DEFAULT_GAME_GAMEPAD, name);
}

// The pad button is tried first and the launcher action only when no button is fed. By default the
// gamepad's Select feeds the Select button, so its Settings action is hidden during a game. If the
// user sets Select to Disabled in game_gamepad, the first test fails and the input opens Settings
// instead.
InGameInput resolve_in_game(const Controls& controls, InputKind kind, std::string_view name) {
    InGameInput input;
    if (const auto button = resolve_game_button(controls, kind, name); button && *button != GameButton::Disabled) {
        input.button = button;
        return input;
    }
    // F5 has no default game button and resolves to QuickSave, which passes. Enter with its game
    // button disabled resolves to Launch, which is filtered out, so both fields stay empty.
    if (const auto action = resolve_action(controls, kind, name); action && acts_during_game(*action)) {
        input.action = action;
    }
    return input;
}

}  // namespace zelvo::launcher
