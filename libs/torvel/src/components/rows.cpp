// Expander, detail rows and the empty-inspector line, all 22 px high with the same top padding so a list
// does not jump when it switches between them.

#include "zelvo/torvel/components/rows.hpp"

#include "zelvo/torvel/components/primitives.hpp"

namespace zelvo::torvel::rows {

using namespace ui;

Element expander(const Theme& theme, bool has_children, bool expanded) {
    Element e = div().flex_none().size(px(12));
    if (has_children) {
        e.child(svg(expanded ? "icons/lucide/chevron-down.svg" : "icons/lucide/chevron-right.svg")
                    .size(px(12))
                    .text_colour(theme.text_muted));
    }
    return e;
}

Element detail_row(Element left, Element right) {
    return div()
        .flex()
        .items_center()
        .gap(rems(0.5f))
        .padding_left(rems(0.25f))
        .padding_right(rems(0.25f))
        .padding_top(px(6))
        .height(px(22))
        .child(std::move(left))
        .child(div().flex_1())
        .child(std::move(right));
}

Element label_detail_row(const Theme& theme, std::string label, Element value) {
    return detail_row(primitives::label(theme, std::move(label)), std::move(value));
}

Element empty_inspector(const Theme& theme, SharedString text) {
    return div().flex().items_center().height(px(22)).padding_top(px(6)).child(
        primitives::empty_state(theme, std::move(text)));
}

}  // namespace zelvo::torvel::rows
