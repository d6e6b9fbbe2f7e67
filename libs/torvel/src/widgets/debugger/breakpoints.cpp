// The breakpoints panel: toolbar and list.

#include "zelvo/torvel/widgets/debugger/breakpoints.hpp"

#include <algorithm>
#include <string>

#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace breakpoints {

namespace {
// Keeps both three-entry tables below in range: a kind of 7 is treated as 2 and shows as "Write".
std::size_t clamp_kind(std::uint8_t kind) { return std::min<std::size_t>(kind, 2); }
}  // namespace

const char* kind_label(std::uint8_t kind) {
    static constexpr const char* labels[] = {"PC", "Read", "Write"};
    return labels[clamp_kind(kind)];
}

// The table holds pointers to members, so one static table serves whichever theme is passed. Its
// order must match the labels above. The result refers into that theme.
const Hsla& kind_colour(const Theme& t, std::uint8_t kind) {
    static constexpr Hsla Theme::*colours[] = {&Theme::error, &Theme::blue_mid, &Theme::green_mid};
    return t.*colours[clamp_kind(kind)];
}

}  // namespace breakpoints

Element BreakpointsWidget::into_element() && { return ui::component(std::move(*this)); }

// Consumes the widget: it builds the toolbar and the list, joins them in a body and hands that to
// the header's frame. Callbacks copy what they need, because they run after the widget is gone.
Element BreakpointsWidget::render(Window& window, App& app) && {
    // Held for the whole render, since t and the row colours are references into this theme.
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // Taken now because the rows are cleared before the frame needs the number.
    const std::size_t count = rows.size();
    // A state made here serves this render alone; an owner that wants the scroll position to last
    // must supply its own.
    if (!scroll) scroll = std::make_shared<ScrollState>();

    Element toolbar = div().flex_row().items_center().gap(rems(0.25f));
    std::optional<ClickListener> kind_click;
    // Without a callback the selector still hovers and shows the pointer; the click does nothing.
    kind_click.emplace([cb = on_kind_click](const ClickEvent& e, Window& w, App& a) {
        if (cb) (*cb)(e, w, a);
    });
    // Shows the current kind and reports the click; the widget itself never changes the kind.
    toolbar.child(combobox::trigger(t, "bp-kind", breakpoints::kind_label(kind), std::move(kind_click)));
    if (address_input) toolbar.child(TextInput::render(*address_input, window, app));
    // Like the selector, this button is shown with or without a callback.
    toolbar.child(primitives::icon_button(t, "bp-add", "icons/lucide/plus.svg",
                                          [cb = on_add](const ClickEvent& e, Window& w, App& a) {
                                              if (cb) (*cb)(e, w, a);
                                          })
                      .width(px(26)));

    Element list = div().id("bp-list").flex_col();
    // A panel that takes its height from the column scrolls its list; a natural one shows it all.
    const bool fill = header.height != HeightMode::Natural;
    // The zero basis and minimum height let the list become shorter than its rows; without them it
    // would grow to fit and there would be nothing to scroll.
    if (fill)
        list.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0)).overflow_y_scroll().track_scroll(scroll);
    // The sizing is repeated because a natural panel skipped it above, and the message needs the
    // free space to be centred in.
    if (rows.empty()) {
        list.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0)).items_center().justify_center().child(
            div()
                .padding(rems(0.25f))
                .text_size(rems(0.75f))
                .text_colour(t.text_faint)
                .child(text(SharedString(widgets::info::breakpoints.empty))));
    }
    // The key tells the rows' elements and callbacks apart, so two rows with the same key would
    // share element ids.
    for (BreakpointRow& r : rows) {
        const Hsla& colour = breakpoints::kind_colour(t, r.kind);
        Element dot = div()
                          .id(ElementId(SharedString("bp-dot"), r.key))
                          .width(px(13))
                          .height(px(13))
                          .flex_grow(0)
                          .flex_shrink(0)
                          .border(1)
                          .rounded(rems(0.25f));
        // An enabled breakpoint is a filled square in its kind's colour; a disabled one is only an
        // outline, and its address is dimmed below.
        if (r.enabled) {
            dot.bg(colour).border_colour(colour);
        } else {
            dot.border_colour(t.border_strong);
        }
        // Unlike the toolbar controls, the square offers no pointer or click unless a callback is
        // set. The key is copied, as the rows do not outlive this call.
        if (on_toggle_enabled)
            dot.cursor(CursorStyle::PointingHand)
                .on_click(
                    [cb = on_toggle_enabled, key = r.key](const ClickEvent&, Window& w, App& a) { (*cb)(key, w, a); });
        Element row = div()
                          .flex_row()
                          .items_center()
                          .gap(rems(0.5f))
                          .padding_x(rems(0.25f))
                          .padding_y(px(3))
                          .child(std::move(dot))
                          .child(div()
                                     .font_family(t.mono_font)
                                     .text_size(rems(0.75f))
                                     .text_colour(r.enabled ? t.text : t.text_faint)
                                     .child(text(r.address)));
        if (!r.detail.empty()) row.child(div().text_size(rems(0.75f)).text_colour(t.text_muted).child(text(r.detail)));
        // An empty stretching cell that pushes the processor name, kind and remove button to the
        // right edge.
        row.child(div().flex_grow(1).flex_shrink(1).flex_basis(px(0)));
        if (!r.cpu.empty()) row.child(primitives::mono_text(r.cpu, t.text_muted).rounded(rems(0.25f)));
        row.child(primitives::mono_text(breakpoints::kind_label(r.kind), colour).rounded(rems(0.25f)));
        if (on_remove) {
            // Copied by value because the hover callback can run after this render has released
            // the theme.
            const Hsla strong = t.danger;
            row.child(
                div()
                    .id(ElementId(SharedString("bp-remove"), r.key))
                    .flex_row()
                    .flex_grow(0)
                    .flex_shrink(0)
                    .items_center()
                    .justify_center()
                    .width(px(16))
                    .height(px(16))
                    .cursor(CursorStyle::PointingHand)
                    .text_colour(t.error)
                    .hover([strong](Style& s) { s.text.colour = strong; })
                    .on_click([cb = on_remove, key = r.key](const ClickEvent&, Window& w, App& a) { (*cb)(key, w, a); })
                    .child(svg("icons/lucide/trash-2.svg").width(px(13)).height(px(13))));
        }
        list.child(std::move(row));
    }
    // Safe for the handlers only because each one captured its own copy of the key.
    rows.clear();

    Element body = div().flex_col().gap(rems(0.5f)).child(std::move(toolbar));
    // The body must be able to shrink as well; if it kept its content's height, the list inside
    // would never be forced to scroll.
    if (fill) {
        body.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0));
        body.child(
            scroll_shadow::scroll_shadow(std::move(list), scroll, t).flex_grow(1).flex_shrink(1).flex_basis(px(0)));
    } else {
        body.child(std::move(list));
    }
    // The frame is rendered at once, with the row count as its detail text, and the finished
    // element is returned.
    return header.frame().detail(SharedString(std::to_string(count))).body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
