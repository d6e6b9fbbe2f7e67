// The copyable's look in both forms, the copy on click and the reset of its flag one second later.

#include "zelvo/torvel/components/copyable.hpp"

#include "zelvo/ui/app.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace copyable {

// Every click starts its own reset and the flag is a plain boolean, so the overlay goes 1 s after the first of
// a series of clicks.
void reset_copied(App& app, WindowHandle window, std::shared_ptr<Copyable::Copied> state) {
    // The task owns a share of the state, so the flag it clears is still valid if the element is
    // no longer drawn by then. It carries a window handle, not the reference, and gets the window
    // back through update when it runs.
    app.spawn_after(copied_duration,
                    [window = std::move(window), state = std::move(state)](App& a) {
                        window.update(a, [&](Window& w, App&) {
                            state->copied = false;
                            w.state_changed(state.get());
                        });
                    })
        .detach();
}

// Called from the click handler that render installs. The flag is raised before state_changed, so
// the frame that follows reads it as true and draws the overlay; the reset is started last, with
// its own copy of the shared pointer.
void copy_to_clipboard(const SharedString& text, const std::shared_ptr<Copyable::Copied>& state, Window& window,
                       App& app) {
    app.write_to_clipboard(ClipboardItem::plain(text.str()));
    state->copied = true;
    window.state_changed(state.get());
    reset_copied(app, window.handle(), state);
}

}  // namespace copyable

// The id is copied out first because the whole object is then moved into the component, which
// would leave id_ moved from.
Element Copyable::into_element() && {
    SharedString id = id_;
    return component(std::move(*this)).id(std::move(id));
}

Element Copyable::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    // The object is consumed by each render, so the flag lives in window state under the element's
    // id and is found there again next frame.
    auto state = window.element_state_handle<Copied>(ElementId(id_), [] { return Copied{}; });
    bool copied = state->copied;
    Hsla selection = theme->accent_selection, accent = theme->accent;

    Element root = div()
                       .id(id_)
                       .cursor(CursorStyle::PointingHand)
                       .relative_position()
                       .on_click([text = text_, state](const ClickEvent&, Window& w, App& a) {
                           copyable::copy_to_clipboard(text, state, w, a);
                       });
    if (boxed_) {
        root.flex_1().min_width(px(0)).flex().items_center().justify_center();
        root.padding_y(rems(0.25f)).padding_x(rems(0.5f)).border(1).rounded(rems(0.25f));
        root.bg(copied ? selection : theme->surface_raised).border_colour(copied ? accent : theme->border);
        root.hover([selection, accent](Style& s) {
            s.background = solid_background(selection);
            s.border_colour = accent;
        });
    } else {
        root.padding_y(rems(0.125f)).padding_x(rems(0.375f)).rounded(rems(0.375f));
        if (copied) root.bg(selection);
        root.hover([selection](Style& s) { s.background = solid_background(selection); });
    }
    Element holder = div().width(full());
    // The content is hidden by opacity, not left out, so it still takes its space and the box
    // keeps its size while the overlay shows.
    if (copied) holder.opacity(0);
    if (content_) holder.child(std::move(*content_));
    root.child(std::move(holder));
    if (copied) {
        // Absolute with zero insets, the overlay covers the relatively positioned root and adds
        // nothing to its layout size.
        root.child(div().absolute().inset(px(0)).flex().items_center().justify_center().child(
            div()
                .flex()
                .items_center()
                .gap(rems(0.25f))
                .text_colour(accent)
                .child(svg("icons/lucide/check.svg").size(px(12)).text_colour(accent))
                .child(div().text_xs().child(text("Copied")))));
    }
    return root;
}

}  // namespace zelvo::torvel
