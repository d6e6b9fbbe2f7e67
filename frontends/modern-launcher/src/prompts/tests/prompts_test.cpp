/*
 * Checks the prompt code from name lookup up to the finished draw commands. The first tests pin
 * glyph ids, content boxes, label widths and key list text as plain values. The last two push a
 * whole prompt into a fresh frame and read back its icons, rects and texts, one with a doubled
 * scale factor and one with an enlarged text scale, so that pixel rounding and text scaling are
 * each exercised apart from the other.
 */
#include "prompts/prompts.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::prompts {
namespace {

// The ids are table positions, so inserting or reordering entries breaks these numbers: A is 14,
// and W, 22 letters later, is 36. "KeyW" finds nothing because the lookup does not strip the "Key"
// prefix as the key list does.
TEST(PromptGlyphs, LookupByNameAndDevice) {
    EXPECT_EQ(find_glyph("W", InputDevice::Keyboard), 36);
    EXPECT_EQ(find_glyph("A", InputDevice::Keyboard), 14);
    EXPECT_EQ(find_glyph("Z", InputDevice::Keyboard), 39);
    EXPECT_EQ(find_glyph("KeyW", InputDevice::Keyboard), std::nullopt);
    EXPECT_EQ(find_glyph("Enter", InputDevice::Keyboard), 5);
    EXPECT_EQ(find_glyph("NumpadEnter", InputDevice::Keyboard), 5);
    EXPECT_EQ(find_glyph("South", InputDevice::Gamepad), 40);
    EXPECT_EQ(find_glyph("South", InputDevice::Keyboard), std::nullopt);
    EXPECT_EQ(find_glyph("Slash", InputDevice::Gamepad), std::nullopt);
    EXPECT_EQ(find_glyph("enter", InputDevice::Keyboard), std::nullopt);
    EXPECT_EQ(find_glyph("", InputDevice::Keyboard), std::nullopt);
    EXPECT_EQ(find_glyph("Mode", InputDevice::Gamepad), 57);
    EXPECT_EQ(find_glyph("D-pad", InputDevice::Gamepad), 44);
}

TEST(PromptGlyphs, ContentBoxes) {
    struct Case {
        std::string_view name;
        InputDevice device;
        float top, bottom;
    };
    for (const auto& c :
         {Case{"Enter", InputDevice::Keyboard, 16, 112}, Case{"Backspace", InputDevice::Keyboard, 32, 96},
          Case{"Space", InputDevice::Keyboard, 36, 92}, Case{"LeftTrigger", InputDevice::Gamepad, 32, 96},
          Case{"RightTrigger", InputDevice::Gamepad, 32, 96}, Case{"LeftThumb", InputDevice::Gamepad, 8, 112},
          Case{"RightThumb", InputDevice::Gamepad, 8, 112}, Case{"LeftTrigger2", InputDevice::Gamepad, 20, 108},
          Case{"RightTrigger2", InputDevice::Gamepad, 20, 108}, Case{"Q", InputDevice::Keyboard, 16, 112}}) {
        // The optional is dereferenced unchecked, so every case must name a glyph that exists for
        // its device.
        const auto box = glyph_content(*find_glyph(c.name, c.device));
        EXPECT_FLOAT_EQ(box.left, 16.0F / 128) << c.name;
        EXPECT_FLOAT_EQ(box.right, 112.0F / 128) << c.name;
        EXPECT_FLOAT_EQ(box.top, c.top / 128) << c.name;
        EXPECT_FLOAT_EQ(box.bottom, c.bottom / 128) << c.name;
    }
}

TEST(PromptLabels, WidthsOfGlyphsAndKeyCaps) {
    struct Case {
        std::string_view label;
        InputDevice device;
        float width;
    };
    // Caps follow 6 * characters + 14 with a floor of 26: F11 gives 32, while X on the gamepad
    // would be 20 and is raised to 26. "Arrows" has no gamepad glyphs, so its two expanded names
    // are measured as caps of 9 and 10 characters. The trailing empty piece of "A / " still takes
    // a cap of 26.
    for (const auto& c :
         {Case{"F5", InputDevice::Keyboard, 26}, Case{"F11", InputDevice::Keyboard, 32},
          Case{"X", InputDevice::Keyboard, 28}, Case{"X", InputDevice::Gamepad, 26},
          Case{"Arrows", InputDevice::Keyboard, 56}, Case{"Vertical arrows", InputDevice::Keyboard, 56},
          Case{"Arrows", InputDevice::Gamepad, 6 * 9 + 14 + 6 * 10 + 14},
          Case{"Backspace", InputDevice::Gamepad, 6 * 4 + 14}, Case{"Slash", InputDevice::Gamepad, 26},
          Case{"A / ", InputDevice::Keyboard, 28 + 26}, Case{"Home / End", InputDevice::Keyboard, 38 + 32}}) {
        EXPECT_FLOAT_EQ(key_label_width(c.label, 1, c.device), c.width) << c.label;
    }
    EXPECT_FLOAT_EQ(key_label_width("F11", 1.5F, InputDevice::Keyboard), 48);
    EXPECT_EQ(label_pieces("A /  / B"), (std::vector<std::string>{"A", "", "B"}));
}

TEST(PromptLabels, KeyListText) {
    const std::vector<std::string> keys = {"KeyA", "ArrowLeft"};
    EXPECT_EQ(key_list_text(keys), "A, ArrowLeft");
    EXPECT_EQ(key_list_text({}), "Unbound");
    // Shorter than the "Key" prefix, so it must come through uncut.
    const std::vector<std::string> short_name = {"Ke"};
    EXPECT_EQ(key_list_text(short_name), "Ke");
}

TEST(PushPrompt, GlyphIsCentredInItsCellOnPhysicalPixels) {
    draw::UiFrame frame;
    frame.scale_factor = 2;
    push_prompt(frame, 0, 0, 36, "Space", "Play", InputDevice::Keyboard);
    ASSERT_EQ(frame.icons.size(), 1U);
    const auto& icon = frame.icons[0];
    // 96 x 56 of 128 in a 28-unit cell: 21 x 12.25, rounded up to half units: 21 x 12.5.
    EXPECT_EQ(icon.id, 13);
    EXPECT_FALSE(icon.colour);
    EXPECT_FLOAT_EQ(icon.width, 21);
    EXPECT_FLOAT_EQ(icon.height, 12.5F);
    // (28 - 21) / 2 = 3.5 is already 7 whole physical pixels at scale factor 2, so rounding leaves
    // it alone.
    EXPECT_FLOAT_EQ(icon.left, 3.5F);
    EXPECT_FLOAT_EQ(icon.top, 12);  // (4 + 7.75) * 2 = 23.5 rounds to 24
    ASSERT_EQ(frame.texts.size(), 1U);
    const auto& action = frame.texts[0];
    EXPECT_EQ(action.text, "Play");
    // The label's 28 plus a gap of 4; the width below is 7 * 4 characters + 8.
    EXPECT_FLOAT_EQ(action.x, 32);
    EXPECT_FLOAT_EQ(action.max_width, 36);
    EXPECT_FLOAT_EQ(action.box_height, 36);
    EXPECT_TRUE(action.v_centre);
    // The ink 43, 39, 49 is 2b, 27, 31 in hex: red sits in the lowest byte and alpha in the
    // highest.
    EXPECT_EQ(action.colour, 0xff31272bU);
    EXPECT_TRUE(frame.rects.empty());
}

TEST(PushPrompt, KeyCapsTouchAndCarryWhiteCaptions) {
    draw::UiFrame frame;
    frame.text_scale = 1.5F;
    push_prompt(frame, 10, 0, 36, "F5 / Delete", "Save", InputDevice::Keyboard);
    ASSERT_EQ(frame.rects.size(), 1U);  // Delete has a glyph
    const auto& cap = frame.rects[0];
    EXPECT_FLOAT_EQ(cap.x, 10);
    EXPECT_FLOAT_EQ(cap.y, 1.5F);  // cell top (36 - 42) / 2 plus 3 * 1.5
    // F5 is 26 wide at scale 1, so 39 here; the height is the cell of 42 less 3 * 1.5 at top and
    // bottom.
    EXPECT_FLOAT_EQ(cap.width, 39);
    EXPECT_FLOAT_EQ(cap.height, 33);
    EXPECT_FLOAT_EQ(cap.radius, 6);
    // Texts are pushed in drawing order: the cap's caption first, the action last.
    const auto& caption = frame.texts.at(0);
    EXPECT_EQ(caption.text, "F5");
    EXPECT_FLOAT_EQ(caption.x, 14.5F);
    EXPECT_FLOAT_EQ(caption.max_width, 30);
    EXPECT_FLOAT_EQ(caption.size, 15);
    EXPECT_EQ(caption.colour, 0xffffffffU);
    EXPECT_EQ(caption.style, draw::TextStyle::Strong);
    EXPECT_EQ(caption.align, draw::TextAlign::Centre);
    ASSERT_EQ(frame.icons.size(), 1U);
    EXPECT_EQ(frame.icons[0].id, 10);
    EXPECT_FLOAT_EQ(frame.icons[0].width, 32);  // 31.5 rounded up to a whole pixel
    // The second cell starts at 10 + 39 = 49, and the icon is centred in it: 49 + (42 - 32) / 2.
    EXPECT_FLOAT_EQ(frame.icons[0].left, 54);
    // Start, F5 cap, Delete cell, then the gap of 4 * 1.5.
    EXPECT_FLOAT_EQ(frame.texts.at(1).x, 10 + 39 + 42 + 6);
}

}  // namespace
}  // namespace zelvo::launcher::prompts
