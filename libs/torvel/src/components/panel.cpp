// The panel frame, built anew every frame from the caller's collapsed flag and header data; a header of plain
// values is a memo of them.

#include "zelvo/torvel/components/panel.hpp"

#include "zelvo/ui/text.hpp"
#include "zelvo/ui/view.hpp"
#include "zelvo/ui/window.hpp"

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

// The header bar: icon, title, detail, the actions or the options menu, and the chevron.
Element header_bar(const Theme& theme, const SharedString& id, const SharedString& title_text,
                   const std::optional<SharedString>& icon, const std::optional<SharedString>& detail,
                   const header_options::OptionsBuilder& options, std::optional<Element> actions, bool collapsed) {
    const char* chevron = collapsed ? "icons/lucide/chevron-right.svg" : "icons/lucide/chevron-down.svg";
    const bool has_options = static_cast<bool>(options);
    if (actions) actions = keep_clicks(std::move(*actions));

    Element title = div().flex_row().items_center().gap(rems(0.5f)).min_width(px(0)).overflow_hidden();
    if (has_options) {
        title.flex_none();
    } else {
        title.flex_1();
    }
    if (icon) title.child(svg(*icon).flex_none().size(px(12)).text_colour(theme.text_muted));
    title.child(div()
                    .flex_none()
                    .text_xs()
                    .font_weight(600)
                    .text_colour(theme.text_secondary)
                    .whitespace_nowrap()
                    .child(text(SharedString(to_upper(title_text)))));
    if (detail) {
        title.child(div()
                        .flex_none()
                        .font_family(theme.mono_font)
                        .text_xs()
                        .text_colour(theme.text_muted)
                        .whitespace_nowrap()
                        .child(text(*detail)));
    }

    Element right = div().flex_row().flex_none().items_center().gap(rems(0.5f));
    if (!has_options && actions) right.child(std::move(*actions));
    right.child(svg(chevron).size(px(12)).text_colour(theme.text_muted));

    Hsla hover_bg = theme.surface_raised;
    Element header = div()
                         .id(id)
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .justify_between()
                         .height(px(Panel::header_height))
                         .padding_x(rems(0.75f))
                         .bg(theme.surface_alt)
                         .border_bottom(1)
                         .border_colour(theme.border)
                         .hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); })
                         .child(std::move(title));
    if (has_options) {
        header.gap(rems(0.5f));
        header.child(header_options::HeaderOptions(SharedString(id.str() + "-options"), options, std::move(actions))
                         .into_element());
    }
    header.child(std::move(right));
    return header;
}

// The toggle a kept header calls: the latest one its panel was given.
struct HeaderToggle {
    LatestCallback<void(const ClickEvent&, Window&, App&)> latest;
};

}  // namespace

Element Panel::into_element() && { return component(std::move(*this)); }

Element Panel::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    Element header;
    if (!id_.empty() && !actions_ && (kept_key_ || !options_)) {
        // A header of plain values is a memo of them: a body that changes does not build it again. Its click
        // goes through one callback that stays the same and calls the toggle given last, kept under the panel's
        // id (a panel without one builds its header each time, so two of them never share a toggle). A header
        // with options is one when its caller keys what they show.
        SharedCallback<void(const ClickEvent&, Window&, App&)> toggle;
        if (on_toggle_) {
            toggle = window.element_state_handle<HeaderToggle>(ElementId(id_), [] { return HeaderToggle{}; })
                         ->latest.forward(std::make_shared<const ClickListener>(std::move(*on_toggle_)));
        }
        MemoKey key = kept_key_ ? std::move(*kept_key_) : MemoKey();
        key.add(theme)
            .add(id_.view())
            .add(title_.view())
            .add(std::uint64_t{icon_.has_value()} | std::uint64_t{detail_.has_value()} << 1 |
                 std::uint64_t{collapsed_} << 2 | std::uint64_t{toggle != nullptr} << 3 |
                 std::uint64_t{kept_key_.has_value()} << 4 | std::uint64_t{static_cast<bool>(options_)} << 5 |
                 std::uint64_t{static_cast<bool>(kept_actions_)} << 6);
        if (icon_) key.add(icon_->view());
        if (detail_) key.add(detail_->view());
        header = memo(std::move(key), [theme, id = id_, title = title_, icon = icon_, detail = detail_,
                                       options = std::move(options_), actions = std::move(kept_actions_),
                                       collapsed = collapsed_, toggle](Window&, App&) {
            std::optional<Element> shown;
            if (actions) shown = actions();
            Element bar = header_bar(*theme, id, title, icon, detail, options, std::move(shown), collapsed);
            if (toggle) bar.on_click([toggle](const ClickEvent& e, Window& w, App& a) { (*toggle)(e, w, a); });
            return bar;
        });
    } else {
        header = header_bar(*theme, id_, title_, icon_, detail_, options_, std::move(actions_), collapsed_);
        if (on_toggle_) header.on_click(std::move(*on_toggle_));
    }

    Element frame = div()
                        .flex_col()
                        .bg(theme->surface)
                        .border(frame_border)
                        .border_colour(theme->border)
                        .overflow_hidden()
                        .child(std::move(header));
    if (!collapsed_) {
        if (fill_ == 1) frame.flex_1();
        if (fill_ != 0) frame.min_height(px(0));
        if (body_) {
            Element b = div().flex_col().padding(rems(body_padding_rems));
            if (fill_ != 0) b.flex_1().min_height(px(0));
            frame.child(std::move(b).child(std::move(*body_)));
        }
    }
    return frame;
}

}  // namespace zelvo::torvel
