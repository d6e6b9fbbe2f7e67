// The primitives and the checkbox: fixed sizes and theme colours, no state of their own.

#include "zelvo/torvel/components/primitives.hpp"

#include <algorithm>

namespace zelvo::torvel::primitives {

using namespace ui;

// One colour serves both the text and, at 15% alpha, the background behind it. The parameter hides
// the function of the same name, hence the qualified ui::text here and in the functions below.
Element mono_text(SharedString text, Hsla colour) {
    return div()
        .padding_x(rems(0.25f))
        .rounded(rems(0.25f))
        .whitespace_nowrap()
        .font_family("IBM Plex Mono")
        .text_xs()
        .bg(colour.with_alpha(0.15f))
        .text_colour(colour)
        .child(ui::text(std::move(text)));
}

// Active and inactive chips differ in colours alone; border, padding and weight are the same, so
// switching one does not move its neighbours.
Element flag_chip(const Theme& theme, SharedString text, bool active) {
    return div()
        .flex_none()
        .padding_x(rems(0.25f))
        .border(1)
        .border_colour(theme.border)
        .rounded(rems(0.25f))
        .whitespace_nowrap()
        .font_family(theme.mono_font)
        .text_xs()
        .font_weight(500)
        .bg(active ? theme.accent_selection : theme.surface_raised)
        .text_colour(active ? theme.accent : theme.text_muted)
        .child(ui::text(std::move(text)));
}

Element vertical_divider(const Theme& theme) { return div().width(px(1)).height(px(12)).bg(theme.border_strong); }

// Height is fixed but width and padding are left open, so callers finish the returned element: the
// header options button sets a width, icon_label_button adds padding and a label.
Element icon_button(const Theme& theme, const char* id, SharedString icon, ui::ClickListener on_click) {
    Hsla hover_bg = theme.surface_alt;
    return div()
        .id(id)
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .height(px(24))
        .bg(theme.surface_raised)
        .border(1)
        .border_colour(theme.border)
        .rounded(rems(0.375f))
        .cursor(CursorStyle::PointingHand)
        .hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); })
        .on_click(std::move(on_click))
        .child(svg(std::move(icon)).size(px(12)).text_colour(theme.text_secondary));
}

Element icon_label_button(const Theme& theme, const char* id, SharedString icon, SharedString label_text,
                          ui::ClickListener on_click) {
    return icon_button(theme, id, std::move(icon), std::move(on_click))
        .gap(rems(0.25f))
        .padding_x(rems(0.5f))
        .child(div().text_xs().text_colour(theme.text_secondary).child(ui::text(std::move(label_text))));
}

// The order of arguments matters for NaN: std::max(0.0f, NaN) returns its first argument, so an
// undefined fraction draws an empty bar. Otherwise -0.2 gives 0, 0.4 stays and 1.7 gives 1.
float meter_fill(float fraction) { return std::min(std::max(0.0f, fraction), 1.0f); }

// Tone 0 maps to colour 9, tone 5 to 14 and tone 33 to 42, the last; tone 200 gives 42 as well.
// Colours 0 to 8 are never returned.
std::size_t meter_colour_index(std::uint8_t tone) {
    // Tones above 33 would read past the 43 colours of the theme; they take the last one.
    return 9 + std::min<std::size_t>(tone, Theme::colour_count - 10);
}

// The outer box is the track and takes the free width, at least 6 px; the inner one is a share of
// that width, so the fill follows the track when it is resized.
Element meter_bar(const Theme& theme, float fraction, std::uint8_t tone) {
    return div()
        .flex_1()
        .min_width(px(6))
        .height(px(6))
        .bg(theme.surface_raised)
        .rounded(rems(0.25f))
        .child(div()
                   .height(full())
                   .width(relative(meter_fill(fraction)))
                   .rounded(rems(0.25f))
                   .bg(theme.colour(meter_colour_index(tone))));
}

// Returned without children: the caller adds the header's cells.
Element header_strip(const Theme& theme) {
    return div()
        .padding_x(rems(0.25f))
        .padding_bottom(px(3))
        .margin_bottom(px(3))
        .border_bottom(1)
        .border_colour(theme.border);
}

// The text styles itself: a box around it would be laid out, painted and hit-tested too, and panels hold
// hundreds of these.
Element label(const Theme& theme, SharedString text) {
    return ui::text(std::move(text)).text_xs().text_colour(theme.text_muted);
}

Element value_text(const Theme& theme, SharedString text) {
    return ui::text(std::move(text)).font_family(theme.mono_font).text_xs().text_colour(theme.text_secondary);
}

Element empty_state(const Theme& theme, SharedString text) {
    return div().padding(rems(0.25f)).text_xs().text_colour(theme.text_faint).child(ui::text(std::move(text)));
}

// Grows by flex_1, so it fills the space only inside a flex parent; the message is then centred on
// both axes.
Element empty_state_fill(const Theme& theme, SharedString text) {
    return div().flex().flex_1().items_center().justify_center().child(empty_state(theme, std::move(text)));
}

namespace {

// The checkbox row needs a focus handle that outlives frames, so it is drawn as a component keeping the
// handle under the row's id.
struct CheckboxRow {
    // The colours are copied because the row is rendered after checkbox returns, and a kept theme
    // reference could dangle by then.
    struct Colours {
        Hsla accent, accent_contrast, border_strong, text_secondary, focus;
    } theme_colours;
    CheckboxItem item;

    Element render(Window& window, App&) && {
        // The closure makes the handle only when none is stored under this id; later frames get
        // the same one back, so focus survives the rebuilding of the row.
        auto focus = window.element_state_handle<FocusHandle>(ElementId(item.id), [] {
            FocusHandle h;
            h.tab_index(0).tab_stop(true);
            return h;
        });
        Element box =
            div().size(px(13)).flex_none().flex().items_center().justify_center().rounded(rems(0.25f)).border(1);
        if (item.checked) {
            box.border_colour(theme_colours.accent);
            box.bg(theme_colours.accent);
            box.child(svg("icons/lucide/check.svg").size(px(9)).text_colour(theme_colours.accent_contrast));
        } else {
            box.border_colour(theme_colours.border_strong);
        }
        // The handler is shared by mouse and keyboard. Neither path changes item.checked: the
        // caller has to record the toggle and pass the new value in the next item.
        auto on_click = item.on_toggle;
        auto on_key = item.on_toggle;
        return div()
            .id(item.id)
            .flex()
            .items_center()
            .gap(rems(0.25f))
            .cursor(CursorStyle::PointingHand)
            .track_focus(*focus)
            .focus_ring(theme_colours.focus)
            .on_click([on_click](const ClickEvent&, Window& w, App& a) {
                // Stopped before the handler is checked, so a row without one still keeps its
                // click from a clickable parent, such as a panel header that would toggle.
                w.stop_propagation();
                if (on_click && *on_click) (*on_click)(w, a);
            })
            .on_key_down([on_key](const KeyDownEvent& e, Window& w, App& a) {
                const std::string& key = e.keystroke.key;
                // Other keys return before propagation is stopped, so Tab and the like still reach
                // the handlers further up.
                if (key != "enter" && key != "space") return;
                w.stop_propagation();
                if (on_key && *on_key) (*on_key)(w, a);
            })
            .child(std::move(box))
            .child(div().text_xs().text_colour(theme_colours.text_secondary).child(ui::text(item.label)));
    }
};

}  // namespace

// The colours are matched to the fields of Colours by position. All five have the same type, so a
// swapped pair would compile and merely draw wrongly; keep both lists in the same order.
Element checkbox(const Theme& theme, const CheckboxItem& item) {
    return component(CheckboxRow{
        {theme.accent, theme.accent_contrast, theme.border_strong, theme.text_secondary, theme.focus}, item});
}

}  // namespace zelvo::torvel::primitives
