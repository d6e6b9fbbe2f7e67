// The built-in themes as constants, the accent recolouring and the application global.

#include "zelvo/torvel/theme/theme.hpp"

#include <algorithm>

#include "zelvo/common/fatal.hpp"

namespace zelvo::torvel {
namespace {

// One colour of a built-in theme: 0xRRGGBB and its alpha byte.
struct Constant {
    // Only the low 24 bits count, since built_in shifts the value left by 8 to make room for the
    // alpha.
    std::uint32_t rgb;
    // Opaque unless a row says otherwise; only rows 11 and 12 do.
    std::uint8_t alpha = 0xFF;
};

// The order of the two members matters, because the table's rows are filled by position: dark
// first, then light.
struct Pair {
    Constant dark;
    Constant light;
};

// In field order, 0 background to 42 palette_slate.
constexpr std::array<Pair, Theme::colour_count> constants = {{
    {{0x000000}, {0xEAEAEC}},
    {{0x0A0A0C}, {0xFBFBFC}},
    {{0x111114}, {0xF1F1F3}},
    {{0x0E0E11}, {0xF3F3F5}},
    {{0x232328}, {0xDADADE}},
    {{0x3A3A42}, {0xBCBCC2}},
    {{0xF0F0F3}, {0x18181C}},
    {{0xABABB2}, {0x4C4C54}},
    {{0x6C6C74}, {0x8A8A92}},
    {{0x4A4A52}, {0xA6A6AE}},
    {{0xA55CFF}, {0x7C3AED}},
    {{0xA55CFF, 0x3A}, {0x7C3AED, 0x26}},
    {{0xA55CFF, 0x12}, {0x7C3AED, 0x12}},
    {{0xB985FF}, {0x6A28D9}},
    {{0xFFFFFF}, {0xFFFFFF}},
    {{0x4A2F7A}, {0xCDB4F5}},
    {{0x7D5BB8}, {0x9D7FD0}},
    {{0xA55CFF}, {0x7C3AED}},
    {{0x6CC98A}, {0x1F9D57}},
    {{0xD9B46A}, {0xB5800F}},
    {{0xEE8A86}, {0xD23B39}},
    {{0xE5484D}, {0xDC2626}},
    {{0x7BB8F4}, {0x356FA8}},
    {{0x1D3A5C}, {0xC3DBF5}},
    {{0x3F6FA8}, {0x5A8FC0}},
    {{0x1E3D2B}, {0xC8ECD0}},
    {{0x4F9E6A}, {0x4F9E63}},
    {{0x5C2329}, {0xF3C7C4}},
    {{0xA84F54}, {0xC2706C}},
    {{0x86C98F}, {0x1F8A3B}},
    {{0x86868F}, {0x6C6C74}},
    {{0x64645F}, {0x82826A}},
    {{0xD7B87E}, {0x9A5A12}},
    {{0xE6A0C0}, {0xB83A78}},
    {{0x8FBDE6}, {0x2F6FB0}},
    {{0xE6B58F}, {0xB5651F}},
    {{0xC6A8EC}, {0x7A3AC4}},
    {{0x8FE0CF}, {0x12806A}},
    {{0x7FD4D4}, {0x1F8A8A}},
    {{0xA79BCF}, {0x5F4FA0}},
    {{0x9C8A5E}, {0x8A7340}},
    {{0xF0A995}, {0xC26A4F}},
    {{0x6C6C74}, {0x8A8A92}},
}};

// The colour fields are laid out one after another from `background`, so a field number indexes them.
Hsla* colours(Theme& t) { return &t.background; }
const Hsla* colours(const Theme& t) { return &t.background; }
// Stops the build if a colour is added or removed between the two fields without a matching
// colour_count. It cannot notice two fields trading places, so the table and the field order must
// be kept in step by hand.
static_assert(offsetof(Theme, palette_slate) - offsetof(Theme, background) == (Theme::colour_count - 1) * sizeof(Hsla));

Theme built_in(bool light) {
    Theme t;
    t.ui_font = "IBM Plex Sans";
    t.mono_font = "IBM Plex Mono";
    Hsla* out = colours(t);
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const Constant& c = light ? constants[i].light : constants[i].dark;
        // Packs the colour as 0xRRGGBBAA: 0xA55CFF with alpha 0x3A becomes 0xA55CFF3A.
        out[i] = ui::rgba((c.rgb << 8) | c.alpha);
    }
    // Must follow the loop, which is what fills in the accent.
    t.focus = t.accent;
    t.light = light;
    return t;
}

}  // namespace

Theme Theme::dark() { return built_in(false); }
Theme Theme::light_theme() { return built_in(true); }
Theme Theme::for_mode(bool light) { return light ? light_theme() : dark(); }

// Works on its own copy and replaces only the accent family and the focus colour; surfaces, text
// and palette stay as they were.
Theme Theme::with_accent(Theme theme, Hsla accent) {
    theme.accent = accent;
    theme.accent_selection = accent.with_alpha(0.23f);
    theme.accent_wash = accent.with_alpha(0.07f);
    // Same hue and saturation, lighter by 0.12 and capped at full lightness: 0.50 becomes 0.62,
    // and 0.95 becomes 1.0.
    theme.accent_bright = {accent.h, accent.s, std::min(accent.l + 0.12f, 1.0f), accent.a};
    // Content drawn on the accent turns dark once the accent's lightness passes 0.62; at exactly
    // 0.62 it is still white.
    theme.accent_contrast = accent.l > 0.62f ? theme::hex_color(0x101014) : theme::hex_color(0xFFFFFF);
    theme.accent_soft = accent.with_alpha(0.30f);
    theme.accent_strong = accent.with_alpha(0.65f);
    theme.accent_alt = accent;
    theme.focus = accent;
    return theme;
}

// The reference points into this theme and is valid only as long as the theme is.
const Hsla& Theme::colour(std::size_t index) const {
    if (index >= colour_count) fatal("theme colour index out of range");
    return colours(*this)[index];
}

// A theme must have been installed first, otherwise this is fatal. The caller shares ownership, so
// its theme stays alive even if another is installed meanwhile.
std::shared_ptr<const Theme> GlobalTheme::get(const ui::App& app) {
    if (!app.has_global<GlobalTheme>()) fatal(std::string("no state of type ").append(type_name).append(" exists"));
    return app.global<GlobalTheme>().theme;
}

namespace theme {

Hsla hex_color(std::uint32_t rrggbb) { return ui::rgb(rrggbb & 0xFFFFFF); }

// One numbering runs over two tables: the first index past accent_palette is entry 0 of
// guest_presets. max_accent_index has to stay within the two tables' combined length.
std::uint32_t accent_preset(std::uint8_t index) {
    if (index < accent_palette.size()) return accent_palette[index];
    if (index <= max_accent_index) return guest_presets[index - accent_palette.size()].colour;
    fatal("accent preset index out of range");
}

// Index 0 means the built-in accent with its hand-set shades, so the first entry of accent_palette
// is not used here.
Theme build(bool light, std::uint8_t accent_index) {
    Theme t = Theme::for_mode(light);
    if (accent_index != 0) t = Theme::with_accent(std::move(t), hex_color(accent_preset(accent_index)));
    return t;
}

// Installs a new immutable object and leaves the old one untouched, so code still holding the
// earlier theme sees no change.
void install(ui::App& app, Theme theme) {
    app.set_global(GlobalTheme{std::make_shared<const Theme>(std::move(theme))});
}

}  // namespace theme
}  // namespace zelvo::torvel
