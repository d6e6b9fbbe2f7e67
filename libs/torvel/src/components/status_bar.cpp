// The status bar: left group (badge, title, a divider before each feature) and right group (status),
// pushed to the two ends of a 34 px strip.

#include "zelvo/torvel/components/status_bar.hpp"

#include "zelvo/torvel/components/primitives.hpp"

namespace zelvo::torvel::status_bar {

using namespace ui;

Element status_bar(const Theme& theme, const SystemSummary& summary) {
    Element left = div()
                       .flex_row()
                       .items_center()
                       .gap(rems(0.75f))
                       .child(div()
                                  .flex_row()
                                  .items_center()
                                  .height(px(18))
                                  .padding_x(rems(0.5f))
                                  .rounded(rems(0.25f))
                                  .bg(theme.accent_selection)
                                  .text_colour(theme.accent)
                                  .font_weight(600)
                                  .child(text(summary.system)));
    if (!summary.title.empty()) left.child(div().text_colour(theme.text_secondary).child(text(summary.title)));
    for (const SharedString& feature : summary.tags) {
        left.child(primitives::vertical_divider(theme));
        left.child(div().child(text(feature)));
    }

    Element right = div().flex_row().items_center().gap(rems(0.75f)).font_family(theme.mono_font);
    if (!summary.status.empty()) right.child(div().text_colour(theme.text_secondary).child(text(summary.status)));

    return div()
        .flex_row()
        .items_center()
        .justify_between()
        .height(px(34))
        .flex_none()
        .gap(rems(0.75f))
        .padding_left(rems(0.5f))
        .padding_right(rems(0.75f))
        .padding_y(px(0))
        .bg(theme.surface)
        .border_top(1)
        .border_colour(theme.border)
        .font_family(theme.ui_font)
        .text_xs()
        .text_colour(theme.text_muted)
        .child(std::move(left))
        .child(std::move(right));
}

}  // namespace zelvo::torvel::status_bar
