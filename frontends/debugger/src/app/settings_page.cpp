// The settings page: a floating column over a dimmed backdrop that closes it, anchored where the title bar's
// "settings" button was clicked. It keeps no state of its own; every row reads the Debugger anew.

#include "app/debugger.hpp"
#include "disasm/cpu_view.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

namespace {

ui::Element section_title(const torvel::Theme& theme, const char* title) {
    return ui::div().text_size(ui::rems(0.75f)).text_colour(theme.text_muted).child(ui::text(title));
}

}  // namespace

// One round colour button. `index` counts through the plain presets and then the guest ones, and
// it serves as element id, colour lookup and argument of the click. The border is always 2 px wide
// and merely transparent when not selected, so choosing a swatch does not shift its neighbours.
ui::Element Debugger::render_accent_swatch(const torvel::Theme& theme, std::uint8_t index, bool selected,
                                           Cx& cx) const {
    return ui::div()
        .id(ui::ElementId("accent", index))
        .size(ui::px(16))
        .rounded_full()
        .bg(torvel::theme::hex_color(torvel::theme::accent_preset(index)))
        .border(2)
        .border_colour(selected ? theme.text : theme.text.with_alpha(0))
        .cursor(ui::CursorStyle::PointingHand)
        .on_click(ui::bind(cx.weak_entity(), &Debugger::select_accent, index));
}

// Builds the page from top to bottom, as children appear in the order they are added, and wraps
// the finished column in a popover at `at`. The method is const: a click goes through a bound
// command that changes the Debugger, and the next render shows the result.
ui::Element Debugger::render_settings(const torvel::Theme& theme, ui::Window& window, ui::Point at, Cx& cx) const {
    using Pref = Preference;
    // The handlers hold a weak handle, so the page's elements do not keep the Debugger alive.
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    // `command` is `auto` because each bound command may have its own type; the shared callback
    // gives them a common one. `checked` is only what to draw now, and the command does the
    // flipping.
    auto toggle_row = [&](const char* id, const char* label, bool checked, auto command) {
        return torvel::primitives::checkbox(
            theme, {id, label, checked, ui::SharedCallback<void(ui::Window&, ui::App&)>(std::move(command))});
    };
    // Binds the preference into the command, so one method serves all the rows that flip a plain
    // preference.
    auto pref = [&](Pref which) { return ui::bind(weak, &Debugger::toggle_preference, which); };

    ui::Element column = ui::div()
                             .id("settings-content")
                             .flex_col()
                             .gap(ui::rems(0.5f))
                             .min_width(ui::px(150))
                             .max_height(ui::px(650))
                             .overflow_y_scroll();
    // The first processor view speaks for all of them. The two disassembly commands act on every
    // view, and saving preferences also reads the front one.
    const CpuView& first = processors.views.front();
    // Asks `disasm::following` and not the stored `follow_pc`, so the box is unticked while a
    // graph jump has suspended following. `toggle_follow_pc` makes the same test, so a click does
    // what the box suggests.
    column.child(section_title(theme, "DISASSEMBLY"))
        .child(toggle_row("set-follow", "Follow PC", disasm::following(first),
                          ui::bind(weak, &Debugger::toggle_follow_pc)))
        .child(toggle_row("set-bytes", "Show bytes", first.show_bytes, ui::bind(weak, &Debugger::toggle_show_bytes)))
        .child(section_title(theme, "PANELS"))
        .child(
            toggle_row("set-live-refresh", "Live refresh while running", prefs.live_refresh, pref(Pref::LiveRefresh)))
        .child(toggle_row("set-grid-inline-details", "Show stats in view", prefs.grid_inline_details,
                          pref(Pref::GridInlineDetails)))
        .child(toggle_row("set-grid-hover-details", "Show stats on hover", prefs.grid_hover_details,
                          pref(Pref::GridHoverDetails)))
        .child(toggle_row("set-grid-pin-popup", "Pin popup on click", prefs.grid_pin_popup, pref(Pref::GridPinPopup)))
        .child(section_title(theme, "LOG"))
        .child(toggle_row("set-log-show", "Show log panel", prefs.show_log, pref(Pref::ShowLog)))
        .child(toggle_row("set-log-dedup", "Drop repeated logs", log.view.deduplicate->load(),
                          pref(Pref::DeduplicateLogs)));

    ui::Element palette = ui::div().flex_row().items_center().gap(ui::rems(0.5f)).padding_y(ui::rems(0.25f));
    for (std::uint8_t i = 0; i < torvel::theme::accent_palette.size(); ++i)
        palette.child(render_accent_swatch(theme, i, prefs.accent == i, cx));
    ui::Element guests = ui::div().flex_row().items_center().gap(ui::rems(0.75f));
    // Guest colours continue the numbering after the plain palette: with 8 plain accents, guest 2
    // would be index 10. Without the offset it would share its element id and its accent with
    // plain swatch 2.
    for (std::uint8_t g = 0; g < torvel::theme::guest_presets.size(); ++g) {
        const auto index = static_cast<std::uint8_t>(torvel::theme::accent_palette.size() + g);
        guests.child(ui::div()
                         .flex_row()
                         .items_center()
                         .gap(ui::rems(0.5f))
                         .child(render_accent_swatch(theme, index, prefs.accent == index, cx))
                         .child(ui::div()
                                    .text_size(ui::rems(0.75f))
                                    .text_colour(theme.text_secondary)
                                    .child(ui::text(torvel::theme::guest_presets[g].name))));
    }
    column.child(section_title(theme, "ACCENT"))
        .child(std::move(palette))
        .child(section_title(theme, "SPECIAL GUEST COLORS"))
        .child(std::move(guests));

    // Clear only empties the field; the stored key stays as it is until Save is pressed. Show is
    // the inverse of the field's mask, and unlike the rows above it changes the input alone and
    // saves no preference.
    ui::Element controls =
        ui::div()
            .flex_row()
            .items_center()
            .gap(ui::rems(0.25f))
            .child(torvel::primitives::icon_label_button(theme, "artwork-key-save", "icons/lucide/save.svg", "Save",
                                                         ui::bind(weak, &Debugger::save_api_key_field)))
            .child(torvel::primitives::icon_label_button(theme, "artwork-key-clear", "icons/lucide/trash-2.svg",
                                                         "Clear", ui::bind(weak, &Debugger::clear_api_key_field)))
            .child(torvel::primitives::icon_label_button(theme, "artwork-key-get", "icons/lucide/link-2.svg", "Get key",
                                                         ui::bind(weak, &Debugger::open_account_page)))
            .child(toggle_row("artwork-key-show", "Show", !fields.api_key_input.read().masked(),
                              ui::bind(weak, &Debugger::toggle_api_key_mask)));
    // The text field is an entity owned by the Debugger and only drawn here, so what was typed
    // survives each rebuild of the page.
    column.child(section_title(theme, "ARTWORK"))
        .child(torvel::TextInput::render(fields.api_key_input, window, cx.app()))
        .child(std::move(controls));

    // Closing runs `close_settings`, which clears the stored position and takes the keyboard focus
    // back from the key field.
    return torvel::menu::modal_popover(theme, at, std::move(column), ui::bind(weak, &Debugger::close_settings));
}

}  // namespace zelvo::debugger::app
