// Popovers, context menus and the modal panel, placed by anchored layers painted above the tree.

#include "zelvo/torvel/components/menu.hpp"

#include <algorithm>
#include <memory>

#include "zelvo/ui/menu_keys.hpp"

namespace zelvo::torvel::menu {

using namespace ui;

// The frame shared by anchored_popover and modal_popover: it sets surface, border and corners but
// no position or size limit, which those callers add.
Element popover(const Theme& theme, const char* id, Element content) {
    return div()
        .id(id)
        .block_mouse()
        .bg(theme.surface)
        .border(1)
        .border_colour(theme.border_strong)
        .rounded(rems(0.375f))
        .child(std::move(content));
}

// The index becomes part of the element id, so rows of one list stay distinct. The colours are
// copied into the hover closure because it is called after this function returns, when the theme
// reference may no longer hold.
Element menu_item(const Theme& theme, std::size_t index, MenuEntry entry) {
    Hsla hover_bg = theme.accent_selection, hover_text = theme.accent;
    return div()
        .id(ElementId("menu-item", index))
        .padding_x(rems(0.5f))
        .padding_y(rems(0.25f))
        .text_xs()
        .text_colour(theme.text_secondary)
        .cursor(CursorStyle::PointingHand)
        .hover([hover_bg, hover_text](Style& s) {
            s.background = solid_background(hover_bg);
            s.text.colour = hover_text;
        })
        .on_click(std::move(entry.on_click))
        .child(text(std::move(entry.label)));
}

// Uses the same two colours as the hover style in menu_item, so a row reached by keyboard looks
// like one under the pointer; change them together.
std::function<void(Style&)> row_highlight(const Theme& theme) {
    return [bg = theme.accent_selection, fg = theme.accent](Style& s) {
        s.background = solid_background(bg);
        s.text.colour = fg;
    };
}

namespace {

// Sized against the window at render time, so a surface taller than the window scrolls inside it.
struct AnchoredPopover {
    Element panel;
    Point anchor;
    AnchorCorner corner;
    DismissHandler on_dismiss;
    // Tells which points outside the panel must not dismiss it. The header options menu passes its
    // button's rectangle: otherwise the press would close the menu and the click that follows
    // would toggle it open again.
    std::function<bool(Point)> keep;

    Element render(Window& window, App&) && {
        // The margin is taken off at top and bottom: with a margin of 8, a 600 px window would
        // leave 584. In a window smaller than both margins the result is 0, never negative.
        float room = std::max(0.0f, window.size().height - 2 * window_margin);
        panel.max_height(px(room)).overflow_y_scroll();
        auto dismiss = std::make_shared<DismissHandler>(std::move(on_dismiss));
        panel.on_mouse_down_out([dismiss, keep = std::move(keep)](const MouseDownEvent& e, Window& w, App& a) {
            // An empty keep exempts nothing, so every press outside reaches the dismiss handler,
            // which may itself be empty.
            if (keep && keep(e.position)) return;
            if (*dismiss) (*dismiss)(w, a);
        });
        return anchored()
            .anchor(corner)
            .position(anchor)
            .snap_to_window(window_margin)
            .deferred(1)
            .child(std::move(panel));
    }
};

}  // namespace

// Only the frame is built here; the height limit and the outside-press handler are added when the
// component renders, since the window's size is needed.
Element anchored_popover(const Theme& theme, const char* id, Point anchor, AnchorCorner corner, Element content,
                         DismissHandler on_dismiss, std::function<bool(Point)> keep) {
    return component(AnchoredPopover{popover(theme, id, std::move(content)), anchor, corner, std::move(on_dismiss),
                                     std::move(keep)});
}

// Dismissal has two routes, the keyboard menu and a press outside. MenuKeys therefore gets a copy
// of on_dismiss, and the original is moved only in the later call; moving it earlier would leave
// the second route empty.
Element context_menu(const Theme& theme, Point anchor, std::vector<MenuEntry> entries, DismissHandler on_dismiss) {
    Element list = div().flex_col().min_width(px(180)).padding_y(rems(0.25f));
    for (std::size_t i = 0; i < entries.size(); ++i) list.child(menu_item(theme, i, std::move(entries[i])));
    Element keyed = keyboard_menu("context-menu-keys", std::move(list),
                                  MenuKeys{row_highlight(theme), on_dismiss, true, std::nullopt});
    return anchored_popover(theme, "context-menu", anchor, AnchorCorner::TopLeft, std::move(keyed),
                            std::move(on_dismiss));
}

// Unlike anchored_popover, this dismisses through a left press on its own full-window layer, so it
// needs no outside-press handler on the panel. The keyboard wrapper takes its copy of on_dismiss
// before the layer's closure moves the original, and it gets no row highlight because the content
// is free-form.
Element modal_popover(const Theme& theme, Point anchor, Element content, DismissHandler on_dismiss) {
    Element panel = popover(theme, "popover",
                            keyboard_menu("popover-keys", div().padding(rems(0.5f)).child(std::move(content)),
                                          MenuKeys{{}, on_dismiss, false, std::nullopt}));
    Hsla shade = black().with_alpha(0.1f);
    panel.shadow({{shade, {0, 10}, 15, -3}, {shade, {0, 4}, 6, -4}});
    return div()
        .absolute()
        .inset(px(0))
        .size_full()
        .bg(black().with_alpha(0.45f))
        // A press on the dimmed window belongs to the modal, not to the controls beneath it, and so does Tab.
        .block_mouse()
        .trap_focus()
        .deferred(1)
        .on_mouse_down(MouseButton::Left,
                       [on_dismiss = std::move(on_dismiss)](const MouseDownEvent&, Window& w, App& a) {
                           if (on_dismiss) on_dismiss(w, a);
                       })
        .child(anchored()
                   .anchor(AnchorCorner::TopRight)
                   .position(anchor)
                   .snap_to_window(window_margin)
                   .child(std::move(panel)));
}

}  // namespace zelvo::torvel::menu
