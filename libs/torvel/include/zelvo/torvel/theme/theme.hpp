#pragma once
// The colours and font families every Torvel view draws with: two built-in themes (dark and light), an accent
// recolouring, and the application global that holds the current theme.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/colour.hpp"

namespace zelvo::torvel {

using ui::Hsla;

struct Theme {
    SharedString ui_font;
    SharedString mono_font;

    Hsla background;
    Hsla surface;
    Hsla surface_raised;
    Hsla surface_alt;
    Hsla border;
    Hsla border_strong;
    Hsla text;
    Hsla text_secondary;
    Hsla text_muted;
    Hsla text_faint;
    Hsla accent;
    Hsla accent_selection;
    Hsla accent_wash;
    Hsla accent_bright;
    Hsla accent_contrast;
    Hsla accent_soft;
    Hsla accent_strong;
    Hsla accent_alt;
    Hsla success;
    Hsla warning;
    Hsla error;
    Hsla danger;
    Hsla info;
    Hsla blue_tint;
    Hsla blue_mid;
    Hsla green_tint;
    Hsla green_mid;
    Hsla red_tint;
    Hsla red_mid;
    Hsla palette_green;
    Hsla palette_grey;
    Hsla palette_olive;
    Hsla palette_tan;
    Hsla palette_pink;
    Hsla palette_blue;
    Hsla palette_orange;
    Hsla palette_purple;
    Hsla palette_teal;
    Hsla palette_cyan;
    Hsla palette_lavender;
    Hsla palette_brown;
    Hsla palette_salmon;
    Hsla palette_slate;

    // The ring around the element that holds the keyboard focus; follows the accent. Not one of the numbered
    // colours of the table.
    Hsla focus;

    bool light = false;

    static constexpr std::size_t colour_count = 43;

    static Theme dark();
    static Theme light_theme();
    static Theme for_mode(bool light);
    static Theme with_accent(Theme theme, Hsla accent);

    // The colour field numbered as in the table of the theme (0 background … 42 palette_slate).
    const Hsla& colour(std::size_t index) const;
};

// The application global holding the installed theme.
struct GlobalTheme {
    std::shared_ptr<const Theme> theme;
    static constexpr std::string_view type_name = "torvel::theme::GlobalTheme";
    // A new reference to the installed theme; stops the program when none was installed.
    static std::shared_ptr<const Theme> get(const ui::App& app);
};

namespace theme {

// 0xRRGGBB as an opaque colour; the top byte is ignored.
Hsla hex_color(std::uint32_t rrggbb);

struct GuestPreset {
    std::string_view name;
    std::uint32_t colour;
};
inline constexpr std::array<std::uint32_t, 8> accent_palette = {0xA55CFF, 0xFF8FC7, 0x7DB9FF, 0x5FD0C5,
                                                                0x9EDE8F, 0xF2D06B, 0xFFB27A, 0xFF8B8B};
inline constexpr std::array<GuestPreset, 3> guest_presets = {
    GuestPreset{"Moss", 0x78866B}, GuestPreset{"Orchid", 0xD7B4F3}, GuestPreset{"Pistachio", 0x93C572}};
inline constexpr std::uint8_t max_accent_index = 10;

// 0xRRGGBB of an accent index 0 to 10; a larger index stops the program.
std::uint32_t accent_preset(std::uint8_t index);

// The theme of a mode with an accent index applied (index 0 keeps the mode's own accent colours).
Theme build(bool light, std::uint8_t accent_index);

void install(ui::App& app, Theme theme);

}  // namespace theme
}  // namespace zelvo::torvel
