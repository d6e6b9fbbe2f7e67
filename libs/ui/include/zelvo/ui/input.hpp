#pragma once
// Input events as the window dispatches them: mouse presses, releases, moves and wheel turns with their
// modifiers and click count, key presses and releases as keystrokes with the key's position, dropped files, and
// the phases of dispatch.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {

// Capture runs from the back of the painted frame to the front (from the root down to the focused element
// for keys); bubble runs the other way. Stopping propagation in either ends both.
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

// "cmd" names the platform modifier; on Linux it is the Control key, so a binding written with "cmd-" and one
// written with "ctrl-" name the same keystroke here.
struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct MouseDownEvent {
    Point position;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
    // 1 for a single press, 2 for a double press, 3 or more for further quick presses at the same spot.
    std::uint32_t click_count = 1;
};

struct MouseUpEvent {
    Point position;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
    std::uint32_t click_count = 1;
};

struct MouseMoveEvent {
    Point position;
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
};

// Wheel turns in logical pixels: positive y moves the content down (towards the start).
struct ScrollWheelEvent {
    Point position;
    Point delta;
    Modifiers modifiers;
};

// A press followed by a release of the same button over the same element.
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    std::uint32_t click_count() const { return down.click_count; }
    const Modifiers& modifiers() const { return up.modifiers; }
};

struct KeystrokeError {
    std::string message;
};

// A key with its modifiers: "ctrl-shift-left". Keys are lower case: a letter or digit, a punctuation character,
// or one of the named keys (backspace, delete, left, right, up, down, home, end, pageup, pagedown, enter, tab,
// escape, space, f1 to f12).
struct Keystroke {
    Modifiers modifiers;
    std::string key;

    static std::expected<Keystroke, KeystrokeError> parse(std::string_view text);
    std::string to_string() const;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// The key's position on the keyboard as the platform names it, whatever the layout makes it type: "KeyX",
// "Digit1", "ArrowUp", "Enter", "Backspace", "F5", "ShiftLeft". The names are those of the platform's key table
// (static text); none for a key the table does not know.
using PhysicalKey = std::optional<std::string_view>;

struct KeyDownEvent {
    Keystroke keystroke;
    // The text the key types, when it types any (a key held with Control or Alt types nothing).
    std::string text;
    // A press repeated by the platform while the key stays down.
    bool is_held = false;
    PhysicalKey code;
};

// The release of a key; the platform's repeated releases of a held key are not delivered.
struct KeyUpEvent {
    Keystroke keystroke;
    PhysicalKey code;
};

// Files dropped on the window: their local paths, in the order the drag carried them.
struct FileDropEvent {
    Point position;
    std::vector<std::string> paths;
};

}  // namespace zelvo::ui
