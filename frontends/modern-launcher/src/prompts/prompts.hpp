#pragma once
// Input prompts: the built-in key and button glyph set, the key labels as glyphs or drawn key caps,
// and the key lists of the Controls page.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/frame.hpp"
#include "prompts/glyph_table.hpp"
#include "prompts/input_device.hpp"

namespace zelvo::launcher::prompts {

// Content box of the drawn glyph within its 128 x 128 image, as fractions (right, bottom exclusive).
struct ContentRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<std::uint16_t> find_glyph(std::string_view name, InputDevice device);
ContentRect glyph_content(std::uint16_t id);

// "Vertical arrows" and "Arrows" expanded, then split at every " / " (empty pieces kept).
std::vector<std::string> label_pieces(std::string_view label);
std::string_view cap_caption(std::string_view piece);

float key_label_width(std::string_view label, float scale, InputDevice device);
void push_prompt(draw::UiFrame& frame, float x, float y, float height, std::string_view label, std::string_view action,
                 InputDevice device);

std::string key_list_text(std::span<const std::string> names);

}  // namespace zelvo::launcher::prompts
