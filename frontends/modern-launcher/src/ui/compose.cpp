/*
 * Turns the application's state into one frame of rectangles and texts, in units independent of
 * the display's scale. compose() settles the launch states first, as they replace the normal
 * screens, and then picks the builder for the current screen. The menu screens share one page
 * builder, which fixes the header and the footer from the window's edges and fits the rows in
 * between. The application is only read here, so scrolling and layout are worked out anew for each
 * frame.
 */
#include "ui/compose.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/menu_rows.hpp"
#include "prompts/prompts.hpp"
#include "ui/screens.hpp"

namespace zelvo::launcher::ui {

namespace {

using app::Screen;
using prompts::InputDevice;

// Library and Search fall through to the empty title, since compose() does not send them to the
// menu page.
std::string_view page_title(Screen screen) {
    switch (screen) {
        case Screen::Consoles: return "Consoles";
        case Screen::Appearance: return "Appearance";
        case Screen::Settings: return "Settings";
        case Screen::Folders: return "Folders";
        case Screen::Controls: return "Controls";
        case Screen::Paused: return "Paused";
        default: return "";
    }
}

// The text is a view into the application's state, so a notice is good only while that state stays
// unchanged.
struct Notice {
    std::string_view text;
    std::uint8_t kind = 0;
};

std::optional<Notice> page_notice(const app::App& app, std::chrono::steady_clock::time_point now) {
    // On the Controls screen its own notice goes ahead of the general status; an empty one lets
    // the status through.
    if (app.screen == Screen::Controls && app.input.controls_notice && !app.input.controls_notice->empty()) {
        return Notice{*app.input.controls_notice, 1};
    }
    if (app.status.live(now)) return Notice{app.status.text, app.status.kind};
    return std::nullopt;
}

std::string page_subtitle(const app::App& app) {
    switch (app.screen) {
        case Screen::Consoles: {
            const auto& controls = app.settings.controls;
            const auto previous = binding_label(controls, app.input.device, Binding::PreviousConsole);
            const auto next = binding_label(controls, app.input.device, Binding::NextConsole);
            // The key hint needs both labels; if the current device lacks either, a general
            // sentence takes its place.
            if (!previous || !next) return "Choose a console to browse its games";
            return pretty_key_name(*previous) + " / " + pretty_key_name(*next) + ": previous / next console";
        }
        case Screen::Appearance:
            if (const auto* game = app.selected())
                return std::string(app::console_name(game->system)) + " / " + game->title;
            return "";
        case Screen::Folders:
            if (!app.folders) return "Choose Home to start again";
            if (app.folders->path.empty()) return "Drives";
            return app.folders->path;
        default: return "";
    }
}

void push_menu_page(UiFrame& frame, const app::App& app, std::chrono::steady_clock::time_point now) {
    const float w = frame.size[0];
    const float h = frame.size[1];
    const float ts = frame.text_scale;
    const auto palette = theme_palette(pack_accent(app.accent));
    const auto device = app.input.device;
    const Screen screen = app.screen;
    const auto notice = page_notice(app, now);

    // The limits grow with the text: at a text scale of 1.5 a window narrower than 1080 or lower
    // than 750 is compact.
    const bool compact = w < 720 * ts || h < 500 * ts;
    const float top = compact ? 16.0F : 36.0F;
    // Outside the compact layout the column is centred at 880 wide once the window exceeds 976: a
    // width of 1280 gives a margin of 200. Below that the margin stays at 48 and the column
    // shrinks.
    float x = compact ? 24.0F : std::max(48.0F, (w - 880) / 2);
    const float title_size = compact ? 24.0F : 32.0F;
    float cw = std::max(1.0F, w - 2 * x);
    bool two_line = cw < 640 * ts;
    const float ll = 22.1F * ts;
    float dl = 19.5F * ts;
    // At a text scale of 1 a two-line row is 79.7 high and a single-line row 44.
    float rh = two_line ? 19.5F * ts + 2 * 22.1F * ts + 16 : 44 * ts;
    const float hh = 2 * 14.3F * ts;
    const float bh = notice ? notice_height(ts) : 0.0F;
    // The footer is placed from the bottom up, and a notice moves it higher by its own height and
    // a gap of 12. The rows thus lose room instead of being covered.
    const float hy = notice ? h - top - hh - bh - 12 : h - top - hh;
    const float lt = top + 1.3F * title_size * ts + 16;
    const float lb = hy - 12;

    const bool has_subtitle_line =
        screen == Screen::Consoles || screen == Screen::Appearance || screen == Screen::Folders;
    float sh = has_subtitle_line ? 16.9F * ts : 0.0F;
    // The subtitle gives way when not even one row would fit beneath it.
    if (lb - lt < rh + sh + 6) sh = 0;

    const float root_ts = std::sqrt(ts);
    // The square root lets these limits grow more slowly than the text: a scale of 2 asks for
    // about 1414 by 792, not 2000 by 1120.
    if (screen == Screen::Appearance && w >= 1000 * root_ts && h >= 560 * root_ts) {
        // The page keeps to the left so the selected game's box stays in view beside it.
        x = 48;
        cw = 0.48F * w - 48;
        two_line = true;
        // Room for two value lines of 19.5 each; the row height below is raised to match.
        dl = 39 * ts;
        rh = 22.1F * ts + 39 * ts + 16;
    } else {
        frame.rects.push_back(RectCommand::plain(0, 0, w, h, palette.tint035, 0));
    }

    frame.push_text(x, top, 0.75F * cw, title_size, page_title(screen), colours::primary_text).style =
        TextStyle::Strong;

    const auto rows = app::menu_rows(app);
    const std::size_t n = rows.size();
    const std::size_t sel = app.selected_row;
    const float rt = sh > 0 ? lt + sh + 6 : lt;
    // At least one row, even in a tiny window, which also keeps `visible - 1` below from wrapping.
    // A room of 300 with rows of 44 gives 6.
    const auto visible = static_cast<std::size_t>(std::max(1.0F, std::floor((lb - rt) / rh)));
    // Scrolling follows from the selection alone: with 6 rows visible and row 8 selected, the list
    // starts at row 3 and the selected row is the last one shown.
    const std::size_t first = sel >= visible ? sel - (visible - 1) : 0;

    // The arrows appear when rows are hidden above or below; an empty list reads 0 / 0.
    const std::string counter = std::string(first > 0 ? "\u2191 " : "") + std::to_string(n == 0 ? 0 : sel + 1) + " / " +
                                std::to_string(n) + (first + visible < n ? " \u2193" : "");
    frame.push_text(x + 0.75F * cw, top + 6, 0.25F * cw, 11, counter, colours::secondary_text).align = TextAlign::Right;
    if (sh > 0) frame.push_text(x, lt, cw, 13, page_subtitle(app), colours::secondary_text);

    float p = static_cast<float>(sel);
    // The animated position counts only if it belongs to this screen and heads for the selected
    // row; otherwise the highlight sits on that row at once.
    if (app.list_animation.screen == screen && app.list_animation.target == sel) p = app.list_animation.position;
    // Keeps the highlight inside the visible rows while the animation is still outside them:
    // position 2.4 in a list starting at row 3 gives 0.
    const float r = std::min(static_cast<float>(visible - 1), std::max(0.0F, p - static_cast<float>(first)));
    const float highlight_y = rt + r * rh + 3;
    frame.rects.push_back(RectCommand::plain(x - 12, highlight_y, cw + 24, rh - 6, palette.tint18, 8));
    frame.rects.push_back(RectCommand::plain(x - 12, highlight_y + 8, 3, rh - 22, palette.ink, 1.5F));

    for (std::size_t i = first; i < n && i < first + visible; ++i) {
        const auto& row = rows[i];
        const float ry = rt + static_cast<float>(i - first) * rh;
        const bool selected = i == sel;
        const auto label_colour = selected ? palette.ink : colours::primary_text;
        const auto label_style = selected ? TextStyle::Strong : TextStyle::Regular;
        const auto push_label = [&](float y, float max_width, float box) {
            auto& label = frame.push_text(x, y, max_width, 17, row.label, label_colour);
            label.style = label_style;
            label.box_height = box;
            label.v_centre = true;
        };
        if (row.value.empty()) {
            push_label(ry, cw, rh);
        } else if (two_line) {
            // Taken before push_label() appends, so it is the index of the label that the second
            // line is anchored to.
            const std::size_t label_index = frame.texts.size();
            push_label(ry + (rh - ll - dl - 6) / 2, cw, ll);
            std::string second = row.value;
            // The row index is cast straight to a button, so the first 12 Controls rows must keep
            // the order of GameButton.
            if (screen == Screen::Controls && i < 12) {
                const auto button = static_cast<GameButton>(i);
                second = (device == InputDevice::Gamepad ? "Controller: " : "Keyboard: ") +
                         app::game_button_keys(app.settings.controls, device, button);
            }
            auto& line = frame.push_text(x, ry + ll + 3, cw, 15, std::move(second), colours::secondary_text);
            line.anchor = std::pair{label_index, 6.0F};
            line.box_height = dl;
        } else {
            // The label gets 56% of the width and the value 43%, leaving a gap of 1% between them.
            push_label(ry, 0.56F * cw, rh);
            auto& value = frame.push_text(x + 0.57F * cw, ry, 0.43F * cw, 15, row.value, colours::secondary_text);
            value.box_height = rh;
            value.v_centre = true;
            value.align = TextAlign::Right;
        }
    }

    // While a binding is being captured, this two-line text takes the place of the key hints; the
    // footer's height is two lines of 14.3.
    if (app.input.rebinding) {
        frame.push_text(x, hy, cw, 11, "Press a new key or button.\nEscape / East: cancel", colours::secondary_text)
            .box_height = hh;
    } else {
        const bool pad = device == InputDevice::Gamepad;
        struct Item {
            std::string_view glyph, label;
        };
        const Item adjust{pad ? "D-pad" : (screen == Screen::Consoles ? "Vertical arrows" : "Arrows"),
                          screen == Screen::Consoles ? "Choose" : "Adjust"};
        const Item items[] = {adjust, {pad ? "South" : "Enter", "Select"}, {pad ? "East" : "Escape", "Back"}};
        float widths[3];
        float sum = 0;
        for (int k = 0; k < 3; ++k) {
            // The label's width is an estimate of 7 units per character plus 14: "Select" adds 56
            // at a text scale of 1.
            widths[k] = prompts::key_label_width(items[k].glyph, ts, device) +
                        ts * (14 + 7 * static_cast<float>(character_count(items[k].label)));
            sum += widths[k];
        }
        float cursor = x;
        // If the three hints are too wide together, the first one is left out, so Select and Back
        // remain.
        for (int k = sum > cw ? 1 : 0; k < 3; ++k) {
            prompts::push_prompt(frame, cursor, hy, hh, items[k].glyph, items[k].label, device);
            cursor += widths[k];
        }
    }

    if (notice) push_notice(frame, x, hy + hh + 12, cw, bh, notice->text, notice->kind);
}

}  // namespace

UiFrame compose(const app::App& app, std::uint32_t width, std::uint32_t height, float scale_factor,
                std::chrono::steady_clock::time_point now) {
    // A scale that is zero, negative, infinite or NaN would spoil the divisions below, so 1 is
    // used instead. At 1.5, a width of 1920 pixels becomes 1280 units.
    const float scale = std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1.0F;
    UiFrame frame;
    frame.size = {static_cast<float>(width) / scale, static_cast<float>(height) / scale};
    frame.scale_factor = scale;
    frame.text_scale = app.settings.text_scale;
    const float w = frame.size[0];
    const float h = frame.size[1];

    // In this state the frame holds nothing but the cancel hint, and not even that until the delay
    // has passed; reduced motion shortens the delay.
    if (app.launch_state == 1) {
        const float shown_after = app.launch_reduced_motion ? 0.15F : 1.54F;
        if (app.launch_elapsed >= shown_after) {
            frame.push_text(24, 0.4F * h, w - 48, 15, "Back / Escape to cancel", colours::launch_line).align =
                TextAlign::Centre;
        }
        return frame;
    }
    if (app.launch_state == 3) {
        // The picture is the renderer's; a message of the game (a quick load without a state, a
        // failed save) still shows over it.
        push_game_notice(frame, app, now);
        return frame;
    }

    switch (app.screen) {
        case Screen::Library: push_library_screen(frame, app, now); break;
        // Without search state the frame is returned empty.
        case Screen::Search:
            if (app.search) push_search_overlay(frame, app, *app.search);
            break;
        case Screen::Consoles:
        case Screen::Appearance:
        case Screen::Settings:
        case Screen::Folders:
        case Screen::Controls:
        case Screen::Paused: push_menu_page(frame, app, now); break;
    }
    return frame;
}

}  // namespace zelvo::launcher::ui
