// The custom title bar and its buttons.

#include "zelvo/torvel/components/window.hpp"

#include "zelvo/ui/app.hpp"

namespace zelvo::torvel::window {

using namespace ui;

// Wraps controls that sit on the draggable title bar. Stopping the left press here keeps it from
// reaching the handlers of the bar around it, so pressing a control is not taken as dragging the
// window.
Element no_drag_region() {
    return div().flex_row().items_center().height(full()).block_mouse().on_mouse_down(
        MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
}

// The id also names the hover group, which lets the icon change colour when the pointer is
// anywhere on the 46 px button and not just on the 15 px icon. Two buttons sharing an id would
// share that group as well.
Element titlebar_button(const char* id, SharedString icon, Hsla hover_bg, const Theme& theme, ClickListener on_click) {
    // Copied out of the theme because the hover callback is stored in the element and may run
    // after the theme reference has gone.
    Hsla hover_icon = theme.text;
    return div()
        .id(id)
        .group(id)
        .width(px(46))
        .height(full())
        .flex_row()
        .items_center()
        .justify_center()
        .hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); })
        .on_click(std::move(on_click))
        .child(
            svg(std::move(icon)).size(px(15)).text_colour(theme.text_secondary).group_hover(id, [hover_icon](Style& s) {
                s.text.colour = hover_icon;
            }));
}

Element window_chrome(const Theme& theme, Element left_slot, Element right_slot) {
    // The three buttons take 138 px together and sit in one region that does not drag. Minimize
    // and zoom act on the window, while close quits the whole application.
    Element buttons = no_drag_region()
                          .child(titlebar_button("win-min", "icons/titlebar-minimize.svg", theme.surface_raised, theme,
                                                 [](const ClickEvent&, Window& w, App&) { w.minimize(); }))
                          .child(titlebar_button("win-max", "icons/titlebar-maximize.svg", theme.surface_raised, theme,
                                                 [](const ClickEvent&, Window& w, App&) { w.zoom(); }))
                          .child(titlebar_button("win-close", "icons/titlebar-close.svg", theme.danger, theme,
                                                 [](const ClickEvent&, Window&, App& a) { a.quit(); }));
    // The entire bar is a drag area and only the slots and buttons opt out, so the title and the
    // empty space still move the window. The left, centre and right regions each take an equal
    // share: while their contents fit, a 1200 px bar gives 400 px to each and the title is centred
    // at 600, however unequal the slots are. The right slot comes before the buttons, which keeps
    // them at the window's edge.
    return div()
        .flex_row()
        .items_center()
        .height(px(36))
        .flex_none()
        .bg(theme.surface)
        .border_bottom(1)
        .border_colour(theme.border)
        .font_family(theme.ui_font)
        .window_drag_area()
        // The slot's padding sits inside the region, so the three regions share the bar exactly and the title stays
        // centred.
        .child(div()
                   .id("titlebar-left")
                   .flex_1()
                   .height(full())
                   .flex_row()
                   .items_center()
                   .child(no_drag_region().padding_x(rems(0.5f)).child(std::move(left_slot))))
        .child(div()
                   .id("titlebar-centre")
                   .flex_1()
                   .height(full())
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .child(div()
                              .id("titlebar-title")
                              .text_size(rems(0.875f))
                              .font_weight(600)
                              .text_colour(theme.text_secondary)
                              .child(text(title))))
        .child(div()
                   .id("titlebar-right")
                   .flex_1()
                   .height(full())
                   .flex_row()
                   .items_center()
                   .justify_end()
                   .child(no_drag_region().padding_x(rems(0.5f)).child(std::move(right_slot)))
                   .child(std::move(buttons)));
}

}  // namespace zelvo::torvel::window
