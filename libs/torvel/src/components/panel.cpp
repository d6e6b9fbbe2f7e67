// The panel frame, built anew every frame from the caller's collapsed flag and header data.

#include "zelvo/torvel/components/panel.hpp"

#include "zelvo/ui/text.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace {

// The header's own buttons keep their clicks: one that reached the header would also toggle the panel.
Element keep_clicks(Element actions) {
    return div()
        .flex_row()
        .flex_none()
        .items_center()
        .on_click([](const ClickEvent&, Window& window, App&) { window.stop_propagation(); })
        .child(std::move(actions));
}

}  // namespace

Element Panel::into_element() && { return component(std::move(*this)); }

Element Panel::render(Window&, App& app) && {
    auto theme = GlobalTheme::get(app);
    const char* chevron = collapsed_ ? "icons/lucide/chevron-right.svg" : "icons/lucide/chevron-down.svg";
    bool has_options = static_cast<bool>(options_);
    if (actions_) actions_ = keep_clicks(std::move(*actions_));

    Element title = div().flex_row().items_center().gap(rems(0.5f)).min_width(px(0)).overflow_hidden();
    if (has_options) {
        title.flex_none();
    } else {
        title.flex_1();
    }
    if (icon_) title.child(svg(*icon_).flex_none().size(px(12)).text_colour(theme->text_muted));
    title.child(div()
                    .flex_none()
                    .text_xs()
                    .font_weight(600)
                    .text_colour(theme->text_secondary)
                    .whitespace_nowrap()
                    .child(text(SharedString(to_upper(title_)))));
    if (detail_) {
        title.child(div()
                        .flex_none()
                        .font_family(theme->mono_font)
                        .text_xs()
                        .text_colour(theme->text_muted)
                        .whitespace_nowrap()
                        .child(text(*detail_)));
    }

    Element right = div().flex_row().flex_none().items_center().gap(rems(0.5f));
    if (!has_options && actions_) right.child(std::move(*actions_));
    right.child(svg(chevron).size(px(12)).text_colour(theme->text_muted));

    Hsla hover_bg = theme->surface_raised;
    Element header = div()
                         .id(id_)
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .justify_between()
                         .height(px(36))
                         .padding_x(rems(0.75f))
                         .bg(theme->surface_alt)
                         .border_bottom(1)
                         .border_colour(theme->border)
                         .hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); })
                         .child(std::move(title));
    if (has_options) {
        header.gap(rems(0.5f));
        header.child(header_options::HeaderOptions(SharedString(id_.str() + "-options"), options_, std::move(actions_))
                         .into_element());
    }
    header.child(std::move(right));
    if (on_toggle_) header.on_click(std::move(*on_toggle_));

    Element frame = div()
                        .flex_col()
                        .bg(theme->surface)
                        .border(1)
                        .border_colour(theme->border)
                        .overflow_hidden()
                        .child(std::move(header));
    if (!collapsed_) {
        if (fill_ == 1) frame.flex_1();
        if (fill_ != 0) frame.min_height(px(0));
        if (body_) {
            Element b = div().flex_col().padding(rems(0.5f));
            if (fill_ != 0) b.flex_1().min_height(px(0));
            frame.child(std::move(b).child(std::move(*body_)));
        }
    }
    return frame;
}

}  // namespace zelvo::torvel
