/*
 * Pins the built-in dark and light themes, the colours derived from an accent, the accent presets
 * and the installing of a global theme. Colours are read either by table index or by named field,
 * and indices 10 to 17 are the slots an accent may change. Expected values are packed hex colours
 * or HSLA literals, compared with a tolerance, while fields carried over from one theme to another
 * must match exactly.
 */
#include <gtest/gtest.h>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using ui::rgb;
using ui::rgba;

// Compares channel by channel, since hex colours become floating-point HSLA and may round. The
// 1e-5 tolerance is far below one 8-bit alpha step, 1/255 or about 0.004, so neighbouring alpha
// values still fail.
void expect_colour(const Hsla& got, const Hsla& want, const char* what) {
    EXPECT_NEAR(got.h, want.h, 1e-5) << what;
    EXPECT_NEAR(got.s, want.s, 1e-5) << what;
    EXPECT_NEAR(got.l, want.l, 1e-5) << what;
    EXPECT_NEAR(got.a, want.a, 1e-5) << what;
}

TEST(Theme, BuiltInConstantsFontsAndFlag) {
    struct Case {
        std::size_t index;
        std::uint32_t dark, light;  // 0xRRGGBBAA
    };
    // Rows of the colour table, the translucent ones among them.
    const Case cases[] = {{0, 0x000000FF, 0xEAEAECFF},  {6, 0xF0F0F3FF, 0x18181CFF},  {10, 0xA55CFFFF, 0x7C3AEDFF},
                          {11, 0xA55CFF3A, 0x7C3AED26}, {12, 0xA55CFF12, 0x7C3AED12}, {15, 0x4A2F7AFF, 0xCDB4F5FF},
                          {21, 0xE5484DFF, 0xDC2626FF}, {33, 0xE6A0C0FF, 0xB83A78FF}, {42, 0x6C6C74FF, 0x8A8A92FF}};
    Theme d = Theme::dark(), l = Theme::light_theme();
    for (const Case& c : cases) {
        expect_colour(d.colour(c.index), rgba(c.dark), "dark");
        expect_colour(l.colour(c.index), rgba(c.light), "light");
    }
    // Ties a named field to its table slot: this is the dark value of row 42 above, without the
    // alpha byte.
    expect_colour(d.palette_slate, rgb(0x6C6C74), "named field is the last");
    EXPECT_EQ(d.ui_font.view(), "IBM Plex Sans");
    EXPECT_EQ(l.mono_font.view(), "IBM Plex Mono");
    EXPECT_FALSE(d.light);
    EXPECT_TRUE(l.light);
    EXPECT_TRUE(Theme::for_mode(true).light);
    EXPECT_FALSE(Theme::for_mode(false).light);
}

TEST(Theme, WithAccentDerivesEightFieldsOnly) {
    Theme base = Theme::light_theme();
    Hsla accent{0.5f, 0.8f, 0.62f, 1};
    Theme t = Theme::with_accent(base, accent);
    expect_colour(t.accent, accent, "accent");
    expect_colour(t.accent_alt, accent, "alt");
    expect_colour(t.accent_selection, accent.with_alpha(0.23f), "selection");
    expect_colour(t.accent_wash, accent.with_alpha(0.07f), "wash");
    expect_colour(t.accent_soft, accent.with_alpha(0.30f), "soft");
    expect_colour(t.accent_strong, accent.with_alpha(0.65f), "strong");
    // Lightness rises by 0.12, here from 0.62 to 0.74; hue, saturation and alpha stay.
    expect_colour(t.accent_bright, {0.5f, 0.8f, 0.74f, 1}, "bright");
    expect_colour(t.accent_contrast, rgb(0xFFFFFF), "lightness 0.62 is not above the threshold");
    expect_colour(t.focus, accent, "the focus ring follows the accent");
    expect_colour(Theme::dark().focus, rgba(0xA55CFFFF), "the built-in accent, table row 10");
    // With 0.62 giving white above, this pins the switch to dark contrast between the two
    // lightness values.
    expect_colour(Theme::with_accent(base, {0.5f, 0.8f, 0.63f, 1}).accent_contrast, rgb(0x101014), "0.63");
    Theme bright = Theme::with_accent(base, {0.1f, 0.5f, 0.95f, 0.5f});
    // 0.95 + 0.12 would be 1.07, so lightness stops at 1.0; the accent's alpha of 0.5 is kept.
    expect_colour(bright.accent_bright, {0.1f, 0.5f, 1.0f, 0.5f}, "capped, own alpha");
    for (std::size_t i = 0; i < Theme::colour_count; ++i) {
        if (i >= 10 && i <= 17) continue;
        EXPECT_EQ(t.colour(i), base.colour(i)) << i;
    }
    EXPECT_EQ(t.ui_font.view(), base.ui_font.view());
    EXPECT_EQ(t.mono_font.view(), base.mono_font.view());
    EXPECT_TRUE(t.light);
}

TEST(Theme, AccentPresetsAndBuild) {
    Theme light0 = theme::build(true, 0);
    Theme light = Theme::light_theme();
    // Preset 0 keeps the mode's own accent colours instead of deriving them. Light row 11 has
    // alpha 0x26, about 0.149, which none of the derived alphas equals.
    for (std::size_t i = 10; i <= 17; ++i) EXPECT_EQ(light0.colour(i), light.colour(i));
    expect_colour(theme::build(true, 1).accent, rgb(0xFF8FC7), "preset 1 light");
    expect_colour(theme::build(false, 1).accent, rgb(0xFF8FC7), "preset 1 dark");
    EXPECT_EQ(theme::accent_preset(0), 0xA55CFFu);
    EXPECT_EQ(theme::accent_preset(7), 0xFF8B8Bu);
    EXPECT_EQ(theme::accent_preset(8), 0x78866Bu);
    EXPECT_EQ(theme::accent_preset(10), 0x93C572u);
    expect_colour(theme::hex_color(0xAB7C3AED), theme::hex_color(0x7C3AED), "top byte ignored");
    // Index 10 is the last preset, so 11 must stop the program.
    EXPECT_DEATH(theme::accent_preset(11), "out of range");
}

TEST(Theme, InstallReplacesTheGlobalAndOldReferencesKeepTheirTheme) {
    ui::HeadlessHarness h({100, 100});
    // Has to run before the first install, because reading the global is fatal only while none
    // exists.
    EXPECT_DEATH(GlobalTheme::get(h.app()), "no state of type torvel::theme::GlobalTheme exists");
    int changes = 0;
    auto sub = h.app().observe_global<GlobalTheme>([&](ui::App&) { ++changes; });
    theme::install(h.app(), Theme::dark());
    auto first = GlobalTheme::get(h.app());
    theme::install(h.app(), Theme::light_theme());
    EXPECT_FALSE(first->light);
    EXPECT_TRUE(GlobalTheme::get(h.app())->light);
    // Creating the global counts as a change too, so two installs give two notifications.
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace zelvo::torvel
