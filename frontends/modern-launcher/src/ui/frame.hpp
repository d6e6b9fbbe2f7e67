#pragma once
// The helpers every screen fills the interface's draw list with, and the draw-list records under
// their interface names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/frame.hpp"
#include "prompts/input_device.hpp"
#include "settings/settings.hpp"

namespace zelvo::launcher::ui {

using draw::character_count;
using draw::error_icon_id;
using draw::icon_tint;
using draw::IconCommand;
using draw::ItemRange;
using draw::pack_rgba;
using draw::PromptGroup;
using draw::RectCommand;
using draw::srgb_to_linear;
using draw::TextAlign;
using draw::TextCommand;
using draw::TextStyle;
using draw::UiFrame;
using draw::warning_icon_id;
namespace colours = draw::colours;

struct Palette {
    std::uint32_t ink = 0;
    std::uint32_t tint18 = 0;
    std::uint32_t tint14 = 0;
    std::uint32_t tint035 = 0;
};

// The accent colour the App holds as three channels in 0..1, packed with opaque alpha.
std::uint32_t pack_accent(const std::array<float, 3>& accent);
void push_pill(UiFrame& frame, float x, float y, std::string_view label, std::uint32_t text_colour,
               std::uint32_t fill_colour);
// Notice banner; kind 0 is a warning, any other value an error.
void push_notice(UiFrame& frame, float x, float y, float width, float height, std::string_view message,
                 std::uint8_t kind);
// The height callers give a notice banner: three lines of text and the padding.
inline float notice_height(float text_scale) { return 3 * 18.2F * text_scale + 24; }

Palette theme_palette(std::uint32_t accent);

// The key shown for an action on the device of the last input, with a leading "Key" removed.
std::optional<std::string> binding_label(const Controls& controls, prompts::InputDevice device, Binding action);
std::string pretty_key_name(std::string_view name);
std::string region_text(std::uint8_t region_code);
std::string_view unknown_release_text();

}  // namespace zelvo::launcher::ui
