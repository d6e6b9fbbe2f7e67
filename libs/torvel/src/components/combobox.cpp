// The combo box's trigger and its menu of options.

#include "zelvo/torvel/components/combobox.hpp"

#include "zelvo/ui/menu_keys.hpp"

namespace zelvo::torvel::combobox {

using namespace ui;

// Builds the closed control: the label and a chevron. Without on_click it looks the same but has
// no click listener.
Element trigger(const Theme& theme, const char* id, SharedString label, std::optional<ClickListener> on_click) {
    // Copied out of the theme because the hover callback runs after this function returns, when
    // the reference may no longer be valid.
    Hsla hover_bg = theme.surface_alt, hover_border = theme.border_strong;
    Element e =
        div()
            .id(id)
            .flex_row()
            .items_center()
            .gap(rems(0.5f))
            .height(px(24))
            .padding_x(rems(0.5f))
            .bg(theme.surface_raised)
            .border(1)
            .border_colour(theme.border)
            .rounded(rems(0.375f))
            .cursor(CursorStyle::PointingHand)
            .hover([hover_bg, hover_border](Style& s) {
                s.background = solid_background(hover_bg);
                s.border_colour = hover_border;
            })
            .child(div().font_family(theme.ui_font).text_xs().text_colour(theme.text).child(text(std::move(label))))
            .child(svg("icons/lucide/chevron-down.svg").size(px(11)).text_colour(theme.text_muted));
    if (on_click) e.on_click(std::move(*on_click));
    return e;
}

// Builds a row for each option, wraps the list for keyboard use and places it in a popover at the
// anchor. The options are read only while building, since the click listeners keep their own
// copies of the values.
Element menu(const Theme& theme, std::span<const ComboOption> options, std::string_view selected,
             SelectHandler on_select, Point anchor, menu::DismissHandler on_dismiss) {
    // Every row's listener needs the handler, so they share one copy, which lives as long as the
    // last of them.
    auto handler = std::make_shared<const SelectHandler>(std::move(on_select));
    Hsla hover_bg = theme.accent_selection, hover_text = theme.accent;
    Element list = div().flex_col().min_width(px(160)).padding_y(rems(0.25f));
    // The first option whose value matches. With duplicate values every match gets the check mark,
    // but only the first becomes the starting highlight. With no match it stays empty.
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ComboOption& o = options[i];
        bool is_selected = o.value.view() == selected;
        if (is_selected && !current) current = i;
        Element row = div()
                          .id(ElementId("combo-option", i))
                          .flex_row()
                          .items_center()
                          .justify_between()
                          .gap(rems(0.75f))
                          .padding_x(rems(0.5f))
                          .padding_y(rems(0.25f))
                          .text_xs()
                          .cursor(CursorStyle::PointingHand)
                          .text_colour(is_selected ? theme.accent : theme.text_secondary)
                          .hover([hover_bg, hover_text](Style& s) {
                              s.background = solid_background(hover_bg);
                              s.text.colour = hover_text;
                          })
                          .on_click([handler, value = o.value](const ClickEvent&, Window& w, App& a) {
                              // An empty handler is allowed and makes the click do nothing. The
                              // row only reports its value and does not call on_dismiss itself.
                              if (*handler) (*handler)(value, w, a);
                          })
                          .child(div().font_family(theme.ui_font).child(text(o.label)));
        // The check mark is the row's second child, so justify_between pushes it to the right
        // edge, opposite the label.
        if (is_selected) {
            row.bg(theme.accent_selection);
            row.child(svg("icons/lucide/check.svg").size(px(10)).text_colour(theme.accent));
        }
        list.child(std::move(row));
    }
    // The current choice starts highlighted, so Enter keeps it and the arrows move from it.
    Element keyed = keyboard_menu("combobox-menu-keys", std::move(list),
                                  MenuKeys{menu::row_highlight(theme), on_dismiss, true, current});
    // on_dismiss is moved only here, after MenuKeys has taken its copy. Moving it earlier would
    // leave one of the two ways to close the menu without a handler.
    return menu::anchored_popover(theme, "combobox-menu", anchor, AnchorCorner::TopLeft, std::move(keyed),
                                  std::move(on_dismiss));
}

}  // namespace zelvo::torvel::combobox
