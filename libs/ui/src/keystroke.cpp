// Keystroke texts: modifiers joined to a key by "-", as the key bindings write them.

#include <array>

#include <fmt/format.h>

#include "zelvo/ui/input.hpp"

namespace zelvo::ui {
namespace {

// Turns keystroke texts into modifiers and one key, and back. Parsing takes modifiers off the
// front, dash by dash, until the key remains, which must be a listed name or a single printable
// ASCII character. Writing uses one fixed order of modifiers.
constexpr std::array<std::string_view, 26> named_keys{
    "backspace", "delete", "left", "right", "up", "down", "home", "end", "pageup", "pagedown", "enter", "tab", "escape",
    "space",     "f1",     "f2",   "f3",    "f4", "f5",   "f6",   "f7",  "f8",     "f9",       "f10",   "f11", "f12"};

bool known_key(std::string_view key) {
    if (key.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(key[0]);
        // Space goes by its name, and capitals are refused: a shifted letter is written "shift-a".
        return c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z');
    }
    for (std::string_view k : named_keys)
        if (k == key) return true;
    return false;
}

}  // namespace

std::expected<Keystroke, KeystrokeError> Keystroke::parse(std::string_view text) {
    if (text.empty()) return std::unexpected(KeystrokeError{"empty keystroke"});
    Keystroke k;
    std::string_view rest = text;
    for (;;) {
        // For "ctrl--" the first dash ends the modifier and the second stays as the key. "ctrl-"
        // and "-a" stop here whole and fail as unknown keys.
        const std::size_t dash = rest.find('-');
        // A dash at the very end is the key itself ("ctrl--").
        if (dash == std::string_view::npos || dash + 1 == rest.size() || dash == 0) break;
        const std::string_view m = rest.substr(0, dash);
        if (m == "cmd" || m == "ctrl") {
            k.modifiers.control = true;
        } else if (m == "alt") {
            k.modifiers.alt = true;
        } else if (m == "shift") {
            k.modifiers.shift = true;
        } else if (m == "super") {
            k.modifiers.super = true;
        } else {
            return std::unexpected(KeystrokeError{fmt::format("unknown modifier \"{}\" in \"{}\"", m, text)});
        }
        rest.remove_prefix(dash + 1);
    }
    if (!known_key(rest))
        return std::unexpected(KeystrokeError{fmt::format("unknown key \"{}\" in \"{}\"", rest, text)});
    k.key = std::string(rest);
    return k;
}

// Equal keystrokes give equal texts, however they were typed: "shift-cmd-a" comes back as
// "ctrl-shift-a".
std::string Keystroke::to_string() const {
    std::string s;
    if (modifiers.control) s += "ctrl-";
    if (modifiers.alt) s += "alt-";
    if (modifiers.shift) s += "shift-";
    if (modifiers.super) s += "super-";
    return s + key;
}

}  // namespace zelvo::ui
