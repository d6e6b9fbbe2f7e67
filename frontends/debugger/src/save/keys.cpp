/*
 * Finds what a pressed key stands for: a pad button through a walk of the pad key table, or a slot
 * action through fixed key names, with no value when nothing matches.
 */
#include "save/keys.hpp"

namespace zelvo::debugger::save {

std::optional<Button> button_for_key(std::string_view name, ui::PhysicalKey code) {
    // The physical code is tried against the whole table before any name is, so a code match wins
    // over a name match in an earlier row.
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

}  // namespace zelvo::debugger::save
