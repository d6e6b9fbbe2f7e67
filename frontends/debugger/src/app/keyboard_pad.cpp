// The keyboard pad: the game's buttons held from the keyboard while the debugger view has the focus, the
// savestate keys, and the buttons let go when the keyboard leaves the view.

#include "app/keyboard_pad.hpp"

#include <algorithm>
#include <utility>

#include "app/debugger.hpp"

namespace zelvo::debugger::app {

// Position goes first so that the buttons keep their place on other layouts: code KeyZ with name
// "y" gives B. The name decides only when the code is absent or not in the table.
std::optional<Button> button_for_key(std::string_view name, ui::PhysicalKey code) {
    if (code) {
        for (const PadKey& key : pad_keys) {
            if (key.code == *code) return key.button;
        }
    }
    for (const PadKey& key : pad_keys) {
        if (key.name == name) return key.button;
    }
    return std::nullopt;
}

std::optional<SlotKey> slot_key_for(std::string_view name) {
    if (name == "f5") return SlotKey::Save;
    if (name == "f8") return SlotKey::Load;
    if (name == "f6") return SlotKey::Previous;
    if (name == "f7") return SlotKey::Next;
    return std::nullopt;
}

bool Debugger::handle_key(const ui::Keystroke& keystroke, ui::PhysicalKey code, bool pressed,
                          std::optional<ui::FocusId> focused, Cx& cx) {
    if (!focused || *focused != focus.id()) return false;
    // Savestate keys are matched before the modifiers are looked at, so F5 with control still
    // saves. Their release is consumed as well, but does nothing.
    if (auto slot_key = slot_key_for(keystroke.key)) {
        if (pressed) {
            switch (*slot_key) {
                case SlotKey::Save: save_state(savestates.selected, cx); break;
                case SlotKey::Load: load_state(savestates.selected, cx); break;
                case SlotKey::Previous: select_slot(false, cx); break;
                case SlotKey::Next: select_slot(true, cx); break;
            }
        }
        return true;
    }
    const ui::Modifiers& mods = keystroke.modifiers;
    // Combinations with control, alt or super are left for others to handle; shift does not matter
    // here.
    if (mods.control || mods.alt || mods.super) return false;
    const std::optional<Button> button = button_for_key(keystroke.key, code);
    if (!button) return false;
    const std::vector<ControllerInfo> controllers = core->controllers();
    if (controllers.empty() || !controllers.front().has_button(*button)) return false;
    core->set_button(controllers.front().port, *button, pressed);
    const auto id = static_cast<std::uint8_t>(*button);
    auto held = std::ranges::find(held_buttons, id);
    // Key repeat sends further presses, so an id is added only once and a single release removes
    // it.
    if (pressed && held == held_buttons.end()) held_buttons.push_back(id);
    if (!pressed && held != held_buttons.end()) held_buttons.erase(held);
    return true;
}

void Debugger::release_held_buttons_unless_focused(ui::Window& window) {
    if (focus.is_focused(window) || held_buttons.empty()) return;
    // The list is emptied before anything else, so a later call finds nothing to release, even
    // when no controller is there. The releases go to the first controller's port, as the presses
    // in handle_key do.
    std::vector<std::uint8_t> taken = std::exchange(held_buttons, {});
    std::vector<ControllerInfo> controllers = core->controllers();
    if (controllers.empty()) return;
    for (std::uint8_t button : taken) core->set_button(controllers.front().port, static_cast<Button>(button), false);
}

}  // namespace zelvo::debugger::app
