// The status bar: left group (badge, title, a divider before each feature) and right group (status),
// pushed to the two ends of a 34 px strip.

#include "zelvo/torvel/components/status_bar.hpp"

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel::status_bar {

using namespace ui;

Element status_bar(const std::shared_ptr<const Theme>& theme_handle, const SystemSummary& summary) {
    return status_bar(theme_handle, std::make_shared<const SystemSummary>(summary));
}

Element status_bar(const std::shared_ptr<const Theme>& theme_handle, std::shared_ptr<const SystemSummary> shown) {
    const Theme& theme = *theme_handle;
    const SystemSummary& summary = *shown;
    // Each group is a memo of its texts: the strip is drawn again only where a text changed (the run status
    // and the timings, not the badge and the features, while a game runs).
    MemoKey left_key;
    left_key.add(theme_handle).add(summary.system.view()).add(summary.title.view());
    for (const SharedString& feature : summary.tags) left_key.add(feature.view());
    Element left = memo(std::move(left_key), [theme_handle, shown](Window&, App&) {
        const Theme& t = *theme_handle;
        const SystemSummary& texts = *shown;
        Element group = div()
                            .flex_row()
                            .items_center()
                            .gap(rems(0.75f))
                            .child(div()
                                       .flex_row()
                                       .items_center()
                                       .height(px(18))
                                       .padding_x(rems(0.5f))
                                       .rounded(rems(0.25f))
                                       .bg(t.accent_selection)
                                       .text_colour(t.accent)
                                       .font_weight(600)
                                       .child(text(texts.system)));
        if (!texts.title.empty()) group.child(div().text_colour(t.text_secondary).child(text(texts.title)));
        for (const SharedString& feature : texts.tags) {
            group.child(primitives::vertical_divider(t));
            group.child(div().child(text(feature)));
        }
        return group;
    });

    MemoKey right_key;
    right_key.add(theme_handle).add(summary.status.view());
    Element right = memo(std::move(right_key), [theme_handle, status = summary.status](Window&, App&) {
        const Theme& t = *theme_handle;
        Element group = div().flex_row().items_center().gap(rems(0.75f)).font_family(t.mono_font);
        if (!status.empty()) group.child(div().text_colour(t.text_secondary).child(text(status)));
        return group;
    });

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
