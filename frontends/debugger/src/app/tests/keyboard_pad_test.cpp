// The keyboard pad's keys: a button by the key's position first, then by its name, and the savestate keys by name.

#include <optional>

#include <gtest/gtest.h>

#include "app/keyboard_pad.hpp"

namespace zelvo::debugger::app {
namespace {

TEST(PadKeys, PositionFirstThenName) {
    using ui::PhysicalKey;
    struct Case {
        const char* name;
        PhysicalKey code;
        std::optional<Button> button;
    } cases[] = {
        {"z", PhysicalKey("KeyY"), Button::B},  // unlisted position: the name decides
        {"y", PhysicalKey("KeyZ"), Button::B},  // listed position: the name does not matter
        {"x", std::nullopt, Button::A},
        {"q", PhysicalKey("KeyA"), Button::Y},
        {"up", PhysicalKey("ArrowUp"), Button::Up},
        {"enter", PhysicalKey("Enter"), Button::Start},
        {"backspace", std::nullopt, Button::Select},
        {"s", PhysicalKey("KeyS"), Button::X},
        {"k", PhysicalKey("KeyK"), std::nullopt},
        {"f5", PhysicalKey("F5"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(button_for_key(c.name, c.code), c.button) << c.name;
    EXPECT_EQ(slot_key_for("f5"), SlotKey::Save);
    EXPECT_EQ(slot_key_for("f8"), SlotKey::Load);
    EXPECT_EQ(slot_key_for("f6"), SlotKey::Previous);
    EXPECT_EQ(slot_key_for("f7"), SlotKey::Next);
    EXPECT_FALSE(slot_key_for("f9"));
}

}  // namespace
}  // namespace zelvo::debugger::app
