/*
 * Checks the building blocks that the screens share: pushing text, pills and notices into a
 * UiFrame, deriving a theme palette from one colour, and finding the label of the key bound to an
 * action. Sizes follow the text scale while paddings stay fixed, and most cases here pin down
 * which number belongs to which kind. Colours are packed with red in the lowest byte, except those
 * of icons.
 */
#include "ui/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvo::launcher::ui {
namespace {

using prompts::InputDevice;

TEST(UiFrame, PushedTextTakesTheUiScaleAndAOneLineBox) {
    UiFrame frame;
    frame.text_scale = 1.5F;
    auto& run = frame.push_text(10, 20, 300, 14, std::string_view("Title"), colours::primary_text);
    // 14 x 1.5 = 21, and a line is 1.3 times the font size: 27.3.
    EXPECT_FLOAT_EQ(run.size, 21);
    EXPECT_FLOAT_EQ(run.box_height, 27.3F);
    EXPECT_FLOAT_EQ(run.line_height, 27.3F);
    EXPECT_FALSE(run.v_centre);
    EXPECT_FALSE(run.anchor);
    EXPECT_EQ(run.style, TextStyle::Regular);
    EXPECT_EQ(run.align, TextAlign::Left);
    // The returned reference is the element in the list itself, so a caller can still change the
    // run, but only until the next push, which may move the list.
    EXPECT_EQ(&run, &frame.texts.back());
}

TEST(UiFrame, PillGrowsWithItsLabelAndTheScale) {
    struct Case {
        float scale;
        std::string_view label;
        float width, height;
    };
    // 13 characters: 7 * 13 + 28 = 119; the short label keeps the 96 minimum; at scale 2 the height
    // is 24 * 2 + 12 = 60. "Pokémon" counts seven characters, not its eight bytes.
    for (const auto& c : {Case{1, "12 / 40 Games", 119, 36}, Case{1, "0 / 0", 96, 36},
                          Case{2, "12 / 40 Games", 210, 60}, Case{1, "Pokémon Pokémon", 7 * 15 + 28, 36}}) {
        UiFrame frame;
        frame.text_scale = c.scale;
        push_pill(frame, 5, 6, c.label, 1, 2);
        ASSERT_EQ(frame.rects.size(), 1U);
        // At scale 2 only the characters double: 2 x 7 x 13 + 28 = 210. The short label would need
        // 7 x 5 + 28 = 63 and is raised to 96.
        EXPECT_FLOAT_EQ(frame.rects[0].width, c.width) << c.label;
        EXPECT_FLOAT_EQ(frame.rects[0].height, c.height) << c.label;
        EXPECT_FLOAT_EQ(frame.rects[0].radius, 12);
        const auto& text = frame.texts.at(0);
        // The padding of 28 is split evenly: 5 + 14 = 19.
        EXPECT_FLOAT_EQ(text.x, 19);
        EXPECT_FLOAT_EQ(text.max_width, c.width - 28);
        EXPECT_FLOAT_EQ(text.size, 13 * c.scale);
        EXPECT_FLOAT_EQ(text.box_height, c.height);
        EXPECT_TRUE(text.v_centre);
        EXPECT_EQ(text.style, TextStyle::Strong);
        EXPECT_EQ(text.align, TextAlign::Centre);
    }
}

TEST(UiFrame, NoticeBannerSnapsItsIconToPhysicalPixels) {
    UiFrame frame;
    frame.scale_factor = 2;
    const float h = notice_height(1);
    EXPECT_FLOAT_EQ(h, 78.6F);
    // The last argument picks the look: 0 gives the plain notice, and the 7 further down gives the
    // error colours and the other icon.
    push_notice(frame, 100, 50, 400, h, "Controller disconnected", 0);
    ASSERT_EQ(frame.rects.size(), 2U);
    EXPECT_EQ(frame.rects[0].colour, 0xc8f7fafcU);
    EXPECT_EQ(frame.rects[1].colour, 0x781ec4faU);
    ASSERT_EQ(frame.icons.size(), 1U);
    const auto& icon = frame.icons[0];
    EXPECT_EQ(icon.id, 0x8000);
    EXPECT_EQ(icon.colour, 0xffc48800U);  // 0xff0088c4 with red and blue exchanged
    EXPECT_FLOAT_EQ(icon.width, 20);
    EXPECT_FLOAT_EQ(icon.left, 116);
    EXPECT_FLOAT_EQ(icon.top, 79.5F);  // (50 + 29.3) * 2 = 158.6 rounds to 159
    const auto& text = frame.texts.at(0);
    // The text starts after the icon: 116 + 20 + 12 = 148. Its width of 336 ends 16 before the
    // right edge at 500.
    EXPECT_FLOAT_EQ(text.x, 148);
    EXPECT_FLOAT_EQ(text.y, 62);
    EXPECT_FLOAT_EQ(text.max_width, 336);
    EXPECT_FLOAT_EQ(text.box_height, h - 24);
    EXPECT_EQ(text.colour, 0xff00486eU);

    UiFrame error;
    push_notice(error, 0, 0, 300, h, "Cannot read", 7);
    EXPECT_EQ(error.rects[1].colour, 0x40323cdcU);
    EXPECT_EQ(error.icons[0].id, 0x8001);
    // Red sits above blue here as well: cc is the red byte and 2c the blue one.
    EXPECT_EQ(error.icons[0].colour, 0xffcc342cU);
    EXPECT_EQ(error.texts[0].colour, 0xff1a1e84U);
}

TEST(UiFrame, AccentIsPackedRedLowest) {
    // 0.5 x 255 = 127.5 is rounded up to 128, hex 80; cutting it off would give 7f.
    EXPECT_EQ(pack_accent({1.0F, 0.5F, 0.0F}), 0xff0080ffU);
    // Values outside 0 to 1 are clamped before packing, so they cannot spill into the neighbouring
    // bytes.
    EXPECT_EQ(pack_accent({-1.0F, 2.0F, 0.2F}), 0xff33ff00U);
}

// The sRGB decoding curve written out in double precision, so that the palette code is not checked
// against itself: a straight line up to 0.04045, a power of 2.4 above it.
double reference_linear(int byte) {
    const double x = byte / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

TEST(ThemePalette, BlackKeepsBlackInkAndTintsStayNearWhite) {
    const auto black = theme_palette(0xff000000U);
    EXPECT_EQ(black.ink, 0xff000000U);
    // The three greys match a base of 250 with 18, 14 and 3.5 percent of black mixed in: 250 x
    // 0.82 = 205, 250 x 0.86 = 215 and 250 x 0.965 = 241.25.
    EXPECT_EQ(black.tint18, pack_rgba(205, 205, 205));
    EXPECT_EQ(black.tint14, pack_rgba(215, 215, 215));
    EXPECT_EQ(black.tint035, pack_rgba(241, 241, 241));
    for (std::uint32_t r = 0; r < 256; r += 15) {
        for (std::uint32_t g = 0; g < 256; g += 51) {
            const auto palette = theme_palette(pack_rgba(r, g, 255 - r));
            for (int i = 0; i < 3; ++i) {
                // Takes out red, green and blue in turn. The limits are the tints of a channel at
                // 0 and at 255, so any mixture has to lie between them.
                const auto c = (palette.tint18 >> (8 * i)) & 0xffU;
                EXPECT_GE(c, 205U);
                EXPECT_LE(c, 251U);
            }
            EXPECT_EQ(palette.ink >> 24, 0xffU);
        }
    }
}

TEST(ThemePalette, WhiteInkDarkensByFourPercentStepsToTheContrastTarget) {
    // tint18 of white is 251 grey: target min(0.17, (0.965 + 0.05) / 4.5 - 0.05) = 0.17. Grey 255
    // truncated by 0.96 a step: ... 121, 116 (luminance 0.1746), 111 (0.1589).
    const auto palette = theme_palette(0xffffffffU);
    EXPECT_EQ(palette.tint18, pack_rgba(251, 251, 251));
    // Shows that 111 is the first step to pass and not merely one that does: 116 is still too
    // light, and 116 x 0.96 = 111.36 is cut to 111.
    EXPECT_GT(reference_linear(116), 0.17);
    EXPECT_LT(reference_linear(111), 0.17);
    EXPECT_EQ(palette.ink, pack_rgba(111, 111, 111));
}

TEST(ThemePalette, LinearChannelsFollowTheSrgbCurve) {
    // 10 / 255 = 0.039 falls on the straight part of the curve and 128 on the power part, so both
    // branches are covered.
    const auto c = srgb_to_linear(pack_rgba(10, 128, 255));
    EXPECT_NEAR(c[0], reference_linear(10), 1e-6);
    EXPECT_NEAR(c[1], reference_linear(128), 1e-6);
    EXPECT_NEAR(c[2], 1.0, 1e-6);
}

TEST(BindingLabel, UserMapThenBuiltInTableOfTheDevice) {
    struct Case {
        InputDevice device;
        std::map<std::string, Binding> user;
        Binding action;
        std::optional<std::string> label;
    };
    // The label is the key name without a leading "Key", so the bare name "Key" gives an empty
    // label, which is still a label and not nullopt. When a user entry hides the built-in key, the
    // next built-in key for the action is tried, as Space after Enter.
    const std::vector<Case> cases = {
        {InputDevice::Keyboard, {}, Binding::Launch, "Enter"},
        {InputDevice::Keyboard, {}, Binding::Up, "ArrowUp"},
        {InputDevice::Keyboard, {}, Binding::Flip, "F"},
        // A user entry for the built-in key hides it, whatever it binds.
        {InputDevice::Keyboard, {{"Enter", Binding::Disabled}}, Binding::Launch, "Space"},
        {InputDevice::Keyboard,
         {{"Enter", Binding::Disabled}, {"Space", Binding::Back}},
         Binding::Launch,
         std::nullopt},
        {InputDevice::Keyboard, {{"KeyZ", Binding::Launch}}, Binding::Launch, "Z"},
        // The first user key in ascending order.
        {InputDevice::Keyboard, {{"KeyB", Binding::Search}, {"KeyA", Binding::Search}}, Binding::Search, "A"},
        {InputDevice::Keyboard, {{"Key", Binding::Search}}, Binding::Search, ""},
        {InputDevice::Keyboard, {}, Binding::Previous, std::nullopt},
        {InputDevice::Gamepad, {}, Binding::Consoles, "Start"},
        {InputDevice::Gamepad, {{"KeyC", Binding::Launch}}, Binding::Consoles, "Start"},
        {InputDevice::Gamepad, {}, Binding::Fullscreen, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Fresh for each case, with the user entries going only into the map of the case's own
        // device.
        Controls controls;
        (cases[i].device == InputDevice::Keyboard ? controls.keyboard : controls.gamepad) = cases[i].user;
        EXPECT_EQ(binding_label(controls, cases[i].device, cases[i].action), cases[i].label) << "case " << i;
    }
}

TEST(BindingLabel, ConsoleKeysReadAsTheirDisplayNames) {
    const Controls controls;
    // Dereferences the label unchecked, so it is only for actions that have a built-in key on that
    // device.
    const auto show = [&](InputDevice device, Binding action) {
        return pretty_key_name(*binding_label(controls, device, action));
    };
    EXPECT_EQ(show(InputDevice::Keyboard, Binding::PreviousConsole), "Page Up");
    EXPECT_EQ(show(InputDevice::Keyboard, Binding::NextConsole), "Page Down");
    EXPECT_EQ(show(InputDevice::Gamepad, Binding::PreviousConsole), "LT");
    EXPECT_EQ(show(InputDevice::Gamepad, Binding::NextConsole), "RT");
    // Names are matched whole and with their case; anything else comes back unchanged.
    EXPECT_EQ(pretty_key_name("LeftTrigger"), "LeftTrigger");
    EXPECT_EQ(pretty_key_name("pageup"), "pageup");
}

TEST(UiFrame, RegionNamesComeFromTheCores) {
    EXPECT_EQ(region_text(0), "Japan");
    EXPECT_EQ(region_text(1), "North America");
    // A region code without a name is shown in hexadecimal behind a dollar sign, so it stays
    // recognisable.
    EXPECT_EQ(region_text(0x20), "Region $20");
    EXPECT_EQ(unknown_release_text(), "Unknown release");
}

}  // namespace
}  // namespace zelvo::launcher::ui
