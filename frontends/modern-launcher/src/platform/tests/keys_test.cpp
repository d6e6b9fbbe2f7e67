// Scan codes are named by keyboard position, the names the bindings and prompts are keyed by.

#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include "platform/keys.hpp"

namespace zelvo::launcher::platform {
namespace {

TEST(KeyNames, PositionsGetTheirStandardCodeNames) {
    // Several names differ from SDL's own: the GUI keys are called Super, the grave key is
    // Backquote, and the keypad's Enter is kept apart from the main one.
    const std::pair<SDL_Scancode, std::string_view> cases[] = {
        {SDL_SCANCODE_A, "KeyA"},
        {SDL_SCANCODE_Z, "KeyZ"},
        {SDL_SCANCODE_1, "Digit1"},
        {SDL_SCANCODE_0, "Digit0"},
        {SDL_SCANCODE_UP, "ArrowUp"},
        {SDL_SCANCODE_LEFT, "ArrowLeft"},
        {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_ESCAPE, "Escape"},
        {SDL_SCANCODE_BACKSPACE, "Backspace"},
        {SDL_SCANCODE_F11, "F11"},
        {SDL_SCANCODE_SLASH, "Slash"},
        {SDL_SCANCODE_GRAVE, "Backquote"},
        {SDL_SCANCODE_APOSTROPHE, "Quote"},
        {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
        {SDL_SCANCODE_RGUI, "SuperRight"},
        {SDL_SCANCODE_SPACE, "Space"},
    };
    // The scan code is printed on a mismatch, since all cases share this one line.
    for (const auto& [scancode, name] : cases) EXPECT_EQ(key_code_name(scancode), name) << scancode;
}

TEST(KeyNames, UnnamedPositionsStayUnidentifiedAndCompareByScanCode) {
    EXPECT_EQ(key_code_name(SDL_SCANCODE_UNKNOWN), "");
    // One value below the range; SDL_NUM_SCANCODES is the first one past it.
    EXPECT_EQ(key_code_name(-1), "");
    EXPECT_EQ(key_code_name(SDL_NUM_SCANCODES), "");
    const PhysicalKey a = physical_key(SDL_SCANCODE_APP1), b = physical_key(SDL_SCANCODE_APP1),
                      c = physical_key(SDL_SCANCODE_APP2);
    // Both APP keys have an empty code, so only the native scan code tells them apart.
    EXPECT_FALSE(a.identified());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(physical_key(SDL_SCANCODE_A), physical_key(SDL_SCANCODE_A));
    // One identified side is enough to compare codes: "KeyA" against an empty one.
    EXPECT_FALSE(physical_key(SDL_SCANCODE_A) == a);
}

}  // namespace
}  // namespace zelvo::launcher::platform
