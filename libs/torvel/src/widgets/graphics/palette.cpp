/*
 * Renders a palette as rows of colour swatches in a scrolling panel, with a line below that
 * describes the selected colour. The selection is a (row, column) pair used twice: to highlight
 * while the rows are built, and, after a bounds check, to look up the colour for that line. Clicks
 * only report a position through on_select; the highlight comes from the selection held by the
 * widget. The panel frame is completed last, with its caption, resource selector and body.
 */
#include "zelvo/torvel/widgets/graphics/palette.hpp"

#include <fmt/format.h>

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"

namespace zelvo::torvel::widgets {

using namespace ui;

Element PaletteWidget::render(Window&, App& app) && {
    // The handle stays in a local so that the theme reference taken from it remains valid for the
    // whole call.
    const auto theme_handle = GlobalTheme::get(app);
    const Theme& theme = *theme_handle;
    // A static empty view gives the reference below something lasting to bind to when no palette
    // is set.
    static const PaletteView no_palette;
    const PaletteView& view = palette ? *palette : no_palette;

    Element grid_el = div()
                          .id("palette-grid")
                          .flex_col()
                          .gap(px(2))
                          .flex_1()
                          .min_height(px(0))
                          .overflow_y_scroll()
                          .track_scroll(scroll);
    if (view.rows.empty()) {
        grid_el.items_center().justify_center().child(
            primitives::empty_state(theme, SharedString(info::palette.empty)));
    } else {
        for (std::size_t r = 0; r < view.rows.size(); ++r) {
            const bool row_selected = selection && selection->first == r;
            // The border is present in both states and merely transparent when not selected, so
            // selecting a row does not shift the layout.
            Element row = div()
                              .id(ElementId(SharedString(), r))
                              .flex_row()
                              .gap(px(2))
                              .padding(px(1))
                              .border(1)
                              .rounded(rems(0.25f))
                              .border_colour(row_selected ? theme.accent : transparent_black());
            for (std::size_t c = 0; c < view.rows[r].size(); ++c) {
                const PaletteColor& colour = view.rows[r][c];
                const bool picked = row_selected && selection->second == c;
                // The channels are packed as 0xRRGGBB: r 0x12, g 0x34, b 0x56 gives 0x123456.
                Element swatch = div()
                                     .id(ElementId(SharedString(), c))
                                     .flex_1()
                                     .height(px(18))
                                     .bg(rgb(std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b))
                                     .border(1)
                                     .border_colour(picked ? theme.accent : theme.border);
                // Without a handler the swatch gets no pointer cursor, hover effect or click, so
                // it does not look selectable.
                if (on_select) {
                    // Copied by value because the hover function is kept in the element and may
                    // run after this call's theme reference is gone. The click handler likewise
                    // copies the callback, r and c, so each swatch reports its own position.
                    const Hsla strong = theme.accent_bright;
                    swatch.cursor(CursorStyle::PointingHand)
                        .hover([strong](Style& s) { s.border_colour = strong; })
                        .on_click([cb = on_select, r, c](const ClickEvent&, Window& w, App& a) { (*cb)(r, c, w, a); });
                }
                row.child(std::move(swatch));
            }
            grid_el.child(std::move(row));
        }
    }
    Element body = div().flex_col().flex_1().min_height(px(0)).child(
        scroll_shadow::scroll_shadow(std::move(grid_el), scroll, theme).flex_1());
    // An empty palette gets neither the detail line nor the prompt, since the empty state above
    // already fills the body.
    if (!view.rows.empty()) {
        // The selection can point outside the current view, for example after a switch to a
        // smaller palette. Both indices are checked, row first, and a stale one falls through to
        // the prompt.
        if (selection && selection->first < view.rows.size() &&
            selection->second < view.rows[selection->first].size()) {
            const PaletteColor& c = view.rows[selection->first][selection->second];
            body.child(rows::detail_row(
                primitives::label(
                    theme, SharedString(fmt::format("Palette {}, color {}", selection->first, selection->second))),
                primitives::value_text(
                    theme, SharedString(fmt::format("{} → #{:02X}{:02X}{:02X}", models::debugger::format_hex(c.raw, 16),
                                                    c.r, c.g, c.b)))));
        } else {
            body.child(rows::empty_inspector(theme, "Select a color to inspect"));
        }
    }
    Panel panel = header.frame();
    if (!view.caption.empty()) panel = std::move(panel).detail(view.caption);
    // A selector is shown only when there is a choice to make, from two resources up.
    if (resources.size() >= 2)
        panel = std::move(panel).actions(
            grid::resource_selector("palette-resources", resources, selected_resource, on_select_resource));
    // A collapsed panel keeps its caption and selector, and the body built above is dropped.
    if (header.is_collapsed()) return std::move(panel).into_element();
    return std::move(panel).body(std::move(body)).into_element();
}

}  // namespace zelvo::torvel::widgets
