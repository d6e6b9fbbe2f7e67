#pragma once
// The built-in prompt glyph set: which key and button names each of the 58 images depicts, for which
// device, and the rows its drawing fills (columns are always 16 to 111 of the 128 x 128 image). The
// build-time glyph generator draws the images to these boxes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prompts/input_device.hpp"

namespace zelvo::launcher::prompts {

inline constexpr std::size_t glyph_count = 58;
inline constexpr std::uint32_t glyph_size = 128;

struct PromptGlyph {
    std::array<std::string_view, 2> names;  // the second empty for one name
    InputDevice device;
    std::uint8_t first_row;  // drawn rows [first_row, end_row); columns are always 16..111
    std::uint8_t end_row;
};

namespace glyph_table_detail {
constexpr PromptGlyph key(std::string_view name, std::uint8_t top = 16, std::uint8_t end = 112) {
    return {{name, {}}, InputDevice::Keyboard, top, end};
}
constexpr PromptGlyph pad(std::string_view name, std::uint8_t top = 16, std::uint8_t end = 112) {
    return {{name, {}}, InputDevice::Gamepad, top, end};
}

}  // namespace glyph_table_detail

// The glyph id is the index; the order decides which entry wins a repeated name.
inline constexpr std::array<PromptGlyph, glyph_count> PROMPT_GLYPHS = {
    glyph_table_detail::key("ArrowLeft"),
    glyph_table_detail::key("ArrowRight"),
    glyph_table_detail::key("ArrowUp"),
    glyph_table_detail::key("ArrowDown"),
    glyph_table_detail::key("Escape"),
    PromptGlyph{{"Enter", "NumpadEnter"}, InputDevice::Keyboard, 16, 112},
    glyph_table_detail::key("Tab"),
    glyph_table_detail::key("F2"),
    glyph_table_detail::key("Slash"),
    glyph_table_detail::key("Backspace", 32, 96),
    glyph_table_detail::key("Delete"),
    glyph_table_detail::key("PageUp"),
    glyph_table_detail::key("PageDown"),
    glyph_table_detail::key("Space", 36, 92),
    glyph_table_detail::key("A"),
    glyph_table_detail::key("B"),
    glyph_table_detail::key("C"),
    glyph_table_detail::key("D"),
    glyph_table_detail::key("E"),
    glyph_table_detail::key("F"),
    glyph_table_detail::key("G"),
    glyph_table_detail::key("H"),
    glyph_table_detail::key("I"),
    glyph_table_detail::key("J"),
    glyph_table_detail::key("K"),
    glyph_table_detail::key("L"),
    glyph_table_detail::key("M"),
    glyph_table_detail::key("N"),
    glyph_table_detail::key("O"),
    glyph_table_detail::key("P"),
    glyph_table_detail::key("Q"),
    glyph_table_detail::key("R"),
    glyph_table_detail::key("S"),
    glyph_table_detail::key("T"),
    glyph_table_detail::key("U"),
    glyph_table_detail::key("V"),
    glyph_table_detail::key("W"),
    glyph_table_detail::key("X"),
    glyph_table_detail::key("Y"),
    glyph_table_detail::key("Z"),
    glyph_table_detail::pad("South"),
    glyph_table_detail::pad("East"),
    glyph_table_detail::pad("West"),
    glyph_table_detail::pad("North"),
    glyph_table_detail::pad("D-pad"),
    glyph_table_detail::pad("DPadUp"),
    glyph_table_detail::pad("DPadDown"),
    glyph_table_detail::pad("DPadLeft"),
    glyph_table_detail::pad("DPadRight"),
    glyph_table_detail::pad("Select"),
    glyph_table_detail::pad("Start"),
    glyph_table_detail::pad("LeftThumb", 8, 112),
    glyph_table_detail::pad("RightThumb", 8, 112),
    glyph_table_detail::pad("LeftTrigger", 32, 96),
    glyph_table_detail::pad("RightTrigger", 32, 96),
    glyph_table_detail::pad("LeftTrigger2", 20, 108),
    glyph_table_detail::pad("RightTrigger2", 20, 108),
    glyph_table_detail::pad("Mode"),
};

}  // namespace zelvo::launcher::prompts
