// The run controls panel: the button row and, when the core has step targets, the row of until buttons.

#include "zelvo/torvel/widgets/debugger/controls.hpp"

#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace controls {

// Draws the run controls as a row of icon buttons and, when there are targets, a second row of
// until chips. icon_button treats the presence of a listener as the enabled state: without one the
// icon is faint and gets no hover, pointer or click. render moves each handler from the widget
// into its button, so a widget can be rendered once only. The until handler is copied instead,
// because each chip needs it.
Element icon_button(const Theme& t, const char* id, SharedString icon, bool active,
                    std::optional<ui::ClickListener> on_click) {
    const bool live = on_click.has_value();
    // Fill and border follow the active state alone, while the icon's colour looks at the listener
    // first. An active button without a listener therefore keeps its accent fill under a faint
    // icon.
    const Hsla fill = active ? t.accent : t.surface_raised;
    const Hsla border = active ? t.accent : t.border;
    const Hsla ink = !live ? t.text_faint : active ? t.accent_contrast : t.text_secondary;
    Element b = div()
                    .id(id)
                    .flex()
                    .items_center()
                    .justify_center()
                    .width(px(28))
                    .height(px(28))
                    .flex_shrink(0)
                    .rounded(rems(0.375f))
                    .border(1)
                    .border_colour(border)
                    .bg(fill)
                    .child(svg(std::move(icon)).width(px(14)).height(px(14)).text_colour(ink));
    if (live) {
        // An active button gets no hover style, which would replace its accent fill while the
        // pointer is over it.
        if (!active) {
            // The colour is copied into the closure, so the hover style keeps no reference to the
            // theme.
            const Hsla hover = t.surface_alt;
            b.hover([hover](Style& s) { s.background = solid_background(hover); });
        }
        // Dereferencing the optional is valid only inside this branch, where it is known to hold a
        // listener.
        b.cursor(CursorStyle::PointingHand).on_click(std::move(*on_click));
    }
    return b;
}

}  // namespace controls

Element ControlsWidget::into_element() && { return ui::component(std::move(*this)); }

Element ControlsWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    Element buttons = div().flex_row().items_center().gap(rems(0.25f));
    // Run is active while running is true and pause while it is false, so exactly one of the two
    // is highlighted.
    buttons.child(controls::icon_button(t, "ctrl-run", "icons/lucide/play.svg", running, std::move(on_run)));
    buttons.child(controls::icon_button(t, "ctrl-pause", "icons/lucide/pause.svg", !running, std::move(on_pause)));
    buttons.child(controls::icon_button(t, "ctrl-step", "icons/lucide/step-forward.svg", false, std::move(on_step)));
    buttons.child(controls::icon_button(t, "ctrl-reset", "icons/lucide/rotate-ccw.svg", false, std::move(on_reset)));
    buttons.child(div().width(px(1)).height(px(18)).flex_shrink(0).margin_x(rems(0.25f)).bg(t.border));
    buttons.child(
        controls::icon_button(t, "ctrl-save-state", "icons/lucide/save.svg", false, std::move(on_save_state)));
    buttons.child(
        controls::icon_button(t, "ctrl-load-state", "icons/lucide/history.svg", false, std::move(on_load_state)));

    Element body = div().flex_col().gap(rems(0.5f)).child(std::move(buttons));
    // With no targets the whole row is left out, label included, and the body spends no gap on it.
    if (!targets.empty()) {
        Element row = div().flex_row().flex_wrap().items_center().gap(rems(0.25f));
        row.child(primitives::label(t, "UNTIL"));
        const Hsla hover_fill = t.accent_selection, hover_border = t.accent;
        // The target's id names the chip's element and is also what the handler receives: target
        // "x" becomes element "until-x" and calls back with "x". The ids should therefore differ
        // within the list.
        for (const auto& target : targets) {
            Element chip = div()
                               .id(ElementId(SharedString("until-" + target.id.str())))
                               .padding_y(rems(0.125f))
                               .padding_x(rems(0.375f))
                               .rounded(rems(0.375f))
                               .border(1)
                               .border_colour(t.border)
                               .bg(t.surface_raised)
                               .text_size(rems(0.75f))
                               .text_colour(t.text_secondary)
                               .cursor(CursorStyle::PointingHand)
                               .hover([hover_fill, hover_border](Style& s) {
                                   s.background = solid_background(hover_fill);
                                   s.border_colour = hover_border;
                               })
                               .child(text(target.label));
            // The handler and the id are captured by value for each chip, so a click depends
            // neither on the widget nor on the loop variable.
            if (on_until)
                chip.on_click(
                    [cb = on_until, id = target.id](const ClickEvent&, Window& w, App& a) { (*cb)(id, w, a); });
            row.child(std::move(chip));
        }
        body.child(std::move(row));
    }
    // Its buttons are what a run needs: the column's other panels give way before it does.
    return header.frame().body(std::move(body)).render(window, app).flex_none();
}

}  // namespace zelvo::torvel
