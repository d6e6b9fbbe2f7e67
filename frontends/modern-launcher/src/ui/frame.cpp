/*
 * Provides the colour arithmetic, small widgets and key labels that the screens share. Colours are
 * packed with channel 0 in the low byte and alpha in the top one, and both the packing and the
 * unpacking here rely on that order. The widgets append plates first and text last, sized in
 * logical pixels from the frame's text scale. Key labels are looked up in the user's bindings
 * first and in the built-in tables second.
 */
#include "ui/frame.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "settings/bindings.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::ui {

namespace {

// Relative luminance from linear channels. The weights add up to 1, so white gives 1 and black 0.
float luminance(std::uint32_t colour) {
    const auto c = srgb_to_linear(colour);
    return 0.2126F * c[0] + 0.7152F * c[1] + 0.0722F * c[2];
}

std::uint32_t channel(std::uint32_t colour, int index) { return (colour >> (8 * index)) & 0xffU; }

}  // namespace

// Channels outside 0..1 are clamped before rounding, so none can spill into its neighbour's byte;
// 0.5 becomes 128.
std::uint32_t pack_accent(const std::array<float, 3>& accent) {
    std::uint32_t packed = 0xff000000U;
    for (int i = 0; i < 3; ++i) {
        const float scaled = std::round(std::clamp(accent[i], 0.0F, 1.0F) * 255.0F);
        packed |= static_cast<std::uint32_t>(std::clamp(scaled, 0.0F, 255.0F)) << (8 * i);
    }
    return packed;
}

// The width is estimated at 7 units a character plus 14 of padding on each side, and never drops
// below 96. At text scale 1, 12 characters give 112, while 9 would give 91 and so get 96.
// library_prompts reserves room for the game counter with the same formula, so the two must change
// together.
void push_pill(UiFrame& frame, float x, float y, std::string_view label, std::uint32_t text_colour,
               std::uint32_t fill_colour) {
    const float s = frame.text_scale;
    const auto c = static_cast<float>(character_count(label));
    const float width = std::max(96.0F, 7 * c * s + 28);
    const float height = std::max(36.0F, 24 * s + 12);
    frame.rects.push_back(RectCommand::plain(x, y, width, height, fill_colour, 12));
    auto& run = frame.push_text(x + 14, y, width - 28, 13, label, text_colour);
    run.box_height = height;
    run.v_centre = true;
    run.style = TextStyle::Strong;
    run.align = TextAlign::Centre;
}

void push_notice(UiFrame& frame, float x, float y, float w, float h, std::string_view message, std::uint8_t kind) {
    const bool error = kind != 0;
    const float s = frame.text_scale;
    const float f = frame.scale_factor;
    frame.rects.push_back(RectCommand::plain(x, y, w, h, colours::notice_plate, 12));
    // The tint is laid over the opaque-sized plate of the same shape, so the order of these two
    // pushes matters.
    frame.rects.push_back(RectCommand::plain(x, y, w, h, error ? colours::error_tint : colours::warning_tint, 12));
    // Every error kind shows the error circle; only the two notice icons exist.
    const float side = std::round(20 * s * f) / f;
    // Position and size are rounded in physical pixels and divided back by the scale factor, which
    // puts the icon's edges on whole pixels.
    frame.icons.push_back({.colour = icon_tint(error ? colours::error_icon : colours::warning_icon),
                           .metadata = 0,
                           .left = std::round((x + 16) * f) / f,
                           .top = std::round((y + (h - 20 * s) / 2) * f) / f,
                           .width = side,
                           .height = side,
                           .id = error ? error_icon_id : warning_icon_id,
                           .snap = true});
    // The text starts after 16 of padding, the 20-unit icon and a gap of 12, and its width leaves
    // 16 free on the right. At text scale 1 it begins 48 from the banner's left edge.
    const float text_x = x + 16 + 20 * s + 12;
    auto& run = frame.push_text(text_x, y + 12, x + w - 16 - text_x, 14, message,
                                error ? colours::error_text : colours::warning_text);
    run.box_height = h - 24;
    run.v_centre = true;
}

// Derives three pale backgrounds from the accent and an ink dark enough to read on the strongest
// of them.
Palette theme_palette(std::uint32_t accent) {
    const auto tint = [accent](float f) {
        std::uint32_t packed = 0xff000000U;
        for (int i = 0; i < 3; ++i) {
            const auto c = static_cast<float>(channel(accent, i));
            // Moves each channel from 250 towards the accent by the share f. A channel of 0 at
            // 0.18 becomes 205, and at 0.035 it becomes 241.
            const float value = std::clamp(std::round((c - 250.0F) * f + 250.0F), 0.0F, 255.0F);
            packed |= static_cast<std::uint32_t>(value) << (8 * i);
        }
        return packed;
    };
    Palette palette{.ink = 0, .tint18 = tint(0.18F), .tint14 = tint(0.14F), .tint035 = tint(0.035F)};
    // Solves the contrast ratio (tint + 0.05) / (ink + 0.05) = 4.5 for the ink's luminance, capped
    // at 0.17. A tint luminance of 0.85 gives 0.9 / 4.5 - 0.05 = 0.15. The channels of tint18 are
    // at least 205, so the target stays above 0 and the loop below can reach it.
    const float target = std::min(0.17F, (luminance(palette.tint18) + 0.05F) / 4.5F - 0.05F);
    std::uint32_t ink = accent | 0xff000000U;
    // Darkening by 4 % a step ends: a channel at 0 stays there and luminance falls to 0.
    while (luminance(ink) > target) {
        std::uint32_t next = 0xff000000U;
        for (int i = 0; i < 3; ++i) {
            const float scaled = std::clamp(static_cast<float>(channel(ink, i)) * 0.96F, 0.0F, 255.0F);
            // The cast truncates, so every channel above 0 drops by at least 1 a step. Rounding
            // would hold 12 at 12, since 12 x 0.96 is 11.52.
            next |= static_cast<std::uint32_t>(scaled) << (8 * i);
        }
        ink = next;
    }
    palette.ink = ink;
    return palette;
}

// The first user binding for the action wins, in the map's own order. Without one, the built-in
// table for the device is searched, and nullopt means no key reaches the action.
std::optional<std::string> binding_label(const Controls& controls, prompts::InputDevice device, Binding action) {
    const bool keyboard = device == prompts::InputDevice::Keyboard;
    const auto& user = keyboard ? controls.keyboard : controls.gamepad;
    std::optional<std::string_view> found;
    for (const auto& [key, bound] : user) {
        if (bound == action) {
            found = key;
            break;
        }
    }
    const auto search_builtin = [&](const auto& table) {
        for (const auto& [key, bound] : table) {
            // A built-in key that the user has bound to something else no longer triggers this
            // action, so it is passed over.
            if (bound == action && !user.contains(std::string(key))) {
                found = key;
                return;
            }
        }
    };
    if (!found) {
        if (keyboard) {
            search_builtin(DEFAULT_KEYBOARD_BINDINGS);
        } else {
            search_builtin(DEFAULT_GAMEPAD_BINDINGS);
        }
    }
    if (!found) {
        return std::nullopt;
    }
    std::string_view key = *found;
    if (key.size() >= 3 && key.starts_with("Key")) {
        key.remove_prefix(3);
    }
    return std::string(key);
}

// Names without an entry here come back unchanged.
std::string pretty_key_name(std::string_view name) {
    if (name == "PageUp") return "Page Up";
    if (name == "PageDown") return "Page Down";
    if (name == "LeftTrigger2") return "LT";
    if (name == "RightTrigger2") return "RT";
    return std::string(name);
}

std::string region_text(std::uint8_t region_code) { return Region::from_code(region_code).display(); }

std::string_view unknown_release_text() { return "Unknown release"; }

}  // namespace zelvo::launcher::ui
