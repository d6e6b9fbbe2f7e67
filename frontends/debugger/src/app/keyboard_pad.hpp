#pragma once
// The keyboard pad: which key plays which button, by its position on the keyboard first and by the key's name
// when the position is not one of ours; and the four savestate keys. The Debugger's key handling is in
// keyboard_pad.cpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zelvo/core-api/records.hpp"
#include "zelvo/ui/input.hpp"

namespace zelvo::debugger::app {

struct PadKey {
    Button button;
    std::string_view code;  // the platform's key position
    std::string_view name;  // the key name the keystroke carries
};

inline constexpr std::array<PadKey, 12> pad_keys = {{
    {Button::Up, "ArrowUp", "up"},
    {Button::Down, "ArrowDown", "down"},
    {Button::Left, "ArrowLeft", "left"},
    {Button::Right, "ArrowRight", "right"},
    {Button::A, "KeyX", "x"},
    {Button::B, "KeyZ", "z"},
    {Button::X, "KeyS", "s"},
    {Button::Y, "KeyA", "a"},
    {Button::L, "KeyQ", "q"},
    {Button::R, "KeyW", "w"},
    {Button::Start, "Enter", "enter"},
    {Button::Select, "Backspace", "backspace"},
}};

// Every button once, in id order, and no position or name twice: a lookup can then never be ambiguous.
constexpr bool pad_keys_are_consistent() {
    for (std::size_t i = 0; i < pad_keys.size(); ++i) {
        if (static_cast<std::size_t>(pad_keys[i].button) != i) return false;
        for (std::size_t j = i + 1; j < pad_keys.size(); ++j) {
            if (pad_keys[i].code == pad_keys[j].code || pad_keys[i].name == pad_keys[j].name) return false;
        }
    }
    return pad_keys.size() == button_count;
}
static_assert(pad_keys_are_consistent());

std::optional<Button> button_for_key(std::string_view name, ui::PhysicalKey code);

enum class SlotKey : std::uint8_t { Save, Load, Previous, Next };
// F5 save, F8 load, F6 previous slot, F7 next slot; by name alone.
std::optional<SlotKey> slot_key_for(std::string_view name);

}  // namespace zelvo::debugger::app
