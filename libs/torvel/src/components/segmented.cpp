// The segmented control: options built each frame, the frame and the gliding pill painted beneath them from
// the selected option's laid-out box.

#include "zelvo/torvel/components/segmented.hpp"

#include <cmath>

#include "zelvo/common/fatal.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {

using namespace ui;

// Collects options, a selection and a change handler through chained calls that consume the
// builder, then turns them into a row of clickable options. into_element and into_memo both lead
// to render, which settles which option counts as selected and builds one child for each. The
// selected child carries an invisible probe that writes its box into a Measured shared with the
// background canvas. That canvas then paints the frame and the pill, easing the pill from the box
// kept in element state under the control's id, so the id must stay the same from frame to frame.
Segmented Segmented::option(std::string_view value, std::string_view icon, std::string_view label) && {
    options_.push_back({SharedString(value), SharedString(icon), SharedString(label), true});
    return std::move(*this);
}

Segmented Segmented::text_option(std::string value, SharedString label) && {
    options_.push_back({SharedString(std::move(value)), {}, std::move(label), true});
    return std::move(*this);
}

// The option is still laid out and drawn, in the faint text colour, but it gets no hover or click
// listener and effective_selection passes over it.
Segmented Segmented::disabled_option(std::string value, SharedString label) && {
    options_.push_back({SharedString(std::move(value)), {}, std::move(label), false});
    return std::move(*this);
}

// The value need not match an enabled option: render settles that through effective_selection.
Segmented Segmented::selected(std::string value) && {
    selected_ = SharedString(std::move(value));
    return std::move(*this);
}

// Held through a shared pointer so that each option's click listener and the deferred call in
// render share one handler.
Segmented Segmented::on_change(Handler handler) && {
    on_change_ = std::make_shared<const Handler>(std::move(handler));
    return std::move(*this);
}

// Looks for the selected value, then walks forward from it, wrapping round, to the first enabled
// option. With a, b (disabled) and c, selecting b starts at 1 and gives 2, which is c; were c
// disabled too, the walk would go on to (1 + 2) % 3 = 0, which is a. An unknown value starts at 0.
// The result is empty when there are no options or none is enabled.
std::optional<std::size_t> Segmented::effective_selection(const std::vector<SegmentOption>& options,
                                                          std::string_view selected) {
    if (options.empty()) return std::nullopt;
    std::size_t start = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value.view() == selected) {
            start = i;
            break;
        }
    }
    for (std::size_t k = 0; k < options.size(); ++k) {
        std::size_t i = (start + k) % options.size();
        if (options[i].enabled) return i;
    }
    return std::nullopt;
}

namespace segmented {

// Moves the pill one frame towards target. Each coordinate covers 35 % of what remains, so from 0
// to 100 it goes to 35, then 57.75, and lands exactly on the target once the gap is half a pixel
// or less. The moving flag is set if at least one of the four coordinates has yet to land.
Segmented::Persist step_indicator(const Bounds& target, const std::optional<Segmented::Persist>& previous,
                                  bool& moving) {
    moving = false;
    // With no earlier pill on screen there is nothing to glide from, so it appears at the target
    // at once.
    if (!previous || !previous->shown) return {target, true};
    auto ease = [&](float prev, float to) {
        float d = to - prev;
        if (std::fabs(d) > 0.5f) {
            moving = true;
            return prev + 0.35f * d;
        }
        return to;
    };
    const Bounds& p = previous->bounds;
    return {{{ease(p.origin.x, target.origin.x), ease(p.origin.y, target.origin.y)},
             {ease(p.size.width, target.size.width), ease(p.size.height, target.size.height)}},
            true};
}

}  // namespace segmented

namespace {

// Filled in by the selected option's probe at prepaint, read by the pill at paint (every prepaint of a frame
// runs before its paint).
struct Measured {
    // Stays empty when no option is selected, which tells the painter to leave the pill out.
    std::optional<Bounds> selected;
};

// Copied by value because the canvas paints after render has returned.
struct FrameColours {
    Hsla border, surface_raised, accent;
};

}  // namespace

// The id is copied first, since the move below empties this object.
Element Segmented::into_element() && {
    SharedString id = id_;
    return component(std::move(*this)).id(std::move(id));
}

namespace {

// The handler a kept control calls: the latest one it was given.
struct LatestChange {
    LatestCallback<void(const SharedString&, Window&, App&)> latest;
};

}  // namespace

Element Segmented::into_memo(Window& window) && {
    // Both the forwarded handler and the pill's position are looked up by id.
    if (id_.empty()) fatal("Segmented must have an id");
    // The kept content is not rebuilt when only the handler changes, so it is given a forwarder
    // that reaches the newest one. The suffix keeps this state apart from the pill's, which render
    // stores under the plain id.
    if (on_change_)
        on_change_ = window
                         .element_state_handle<LatestChange>(ElementId(SharedString(id_.str() + "-latest")),
                                                             [] { return LatestChange{}; })
                         ->latest.forward(on_change_);
    // The key has to cover whatever render reads. An input left out of it could change without the
    // control being built again.
    MemoKey key;
    // The option count fills the low bits and the presence of a handler sits at bit 32: three
    // options with a handler give 3 + 4294967296. Only the presence matters, because it decides
    // whether click listeners are attached.
    key.add(GlobalTheme::get(window.app()))
        .add(id_.view())
        .add(selected_.view())
        .add(std::uint64_t{options_.size()} | std::uint64_t{on_change_ != nullptr} << 32);
    for (const SegmentOption& o : options_)
        key.add(o.value.view()).add(o.icon.view()).add(o.label.view()).add(std::uint64_t{o.enabled});
    SharedString id = id_;
    // The builder is copied for each call because render consumes the object it runs on, while
    // this closure may be run again.
    return memo(std::move(key),
                [control = std::move(*this)](Window& w, App& a) { return Segmented(control).render(w, a); })
        .id(std::move(id));
}

Element Segmented::render(Window& window, App& app) && {
    if (id_.empty()) fatal("Segmented must have an id");
    auto theme = GlobalTheme::get(app);
    std::vector<SegmentOption> options = std::move(options_);
    std::optional<std::size_t> sel = effective_selection(options, selected_);
    // The requested value was unknown or disabled and another option took its place. The owner is
    // told as if the user had picked it, but through defer, so that the handler does not run in
    // the middle of this render.
    if (sel && options[*sel].value.view() != selected_.view()) {
        selected_ = options[*sel].value;
        if (on_change_) {
            app.defer([handler = on_change_, value = selected_, win = window.handle()](App& a) {
                // Dropped without a word when the window has gone.
                win.update(a, [&](Window& w, App& a2) { (*handler)(value, w, a2); });
            });
        }
    }

    // Survives between frames and holds the pill's last box, relative to the frame.
    auto persist =
        window.element_state_handle<std::optional<Persist>>(ElementId(id_), [] { return std::optional<Persist>(); });
    // Made anew on each render, so a box measured for an earlier selection cannot linger.
    auto measured = std::make_shared<Measured>();
    FrameColours colours{theme->border, theme->surface_raised, theme->accent};

    Element control = div().id(id_).flex_row().items_center().padding(px(2)).gap_x(px(2)).gap_y(px(0));
    // Added before the options so that it is painted beneath them; being absolute, it takes no
    // place in the row.
    control.child(canvas([](const Bounds& b, Window&) { return b; },
                         [measured, persist, colours](const Bounds&, Bounds& frame, Window& w) {
                             Quad q;
                             q.bounds = frame;
                             q.background = solid_background(colours.surface_raised);
                             q.border_widths = Edges<float>::all(1);
                             q.border_colour = colours.border;
                             q.corner_radii = Corners<float>::all(6);
                             w.paint_quad(q);
                             // Marking the pill as not shown makes the next selection appear in
                             // place instead of gliding from an old box.
                             if (!measured->selected) {
                                 *persist = Persist{{}, false};
                                 return;
                             }
                             const Bounds& s = *measured->selected;
                             // Kept relative to the frame, so moving the whole control does not
                             // set the pill gliding. A frame at x 100 with the option at 140 gives
                             // 40, and the origin is added back when painting.
                             Bounds target{{s.origin.x - frame.origin.x, s.origin.y - frame.origin.y}, s.size};
                             bool moving = false;
                             Persist next = segmented::step_indicator(target, *persist, moving);
                             // Keeps frames coming until the pill has landed, then stops asking.
                             if (moving) w.request_animation_frame();
                             Quad pill;
                             pill.bounds = {
                                 {frame.origin.x + next.bounds.origin.x, frame.origin.y + next.bounds.origin.y},
                                 next.bounds.size};
                             pill.background = solid_background(colours.accent);
                             pill.corner_radii = Corners<float>::all(4);
                             w.paint_quad(pill);
                             *persist = next;
                         })
                      .absolute()
                      .inset(px(0)));

    for (std::size_t i = 0; i < options.size(); ++i) {
        SegmentOption& o = options[i];
        // An empty selection equals no index, so then no option is marked.
        bool selected = sel == i;
        Hsla fg = !o.enabled ? theme->text_faint : selected ? theme->accent_contrast : theme->text_secondary;
        Element e = div()
                        .id(SharedString(id_.str() + "-" + o.value.str()))
                        .relative_position()
                        .flex()
                        .items_center()
                        .justify_center()
                        .gap(rems(0.25f))
                        .padding_y(px(1))
                        .padding_x(rems(0.5f))
                        .rounded(rems(0.25f))
                        .text_xs()
                        .text_colour(fg);
        if (!o.icon.empty()) e.child(svg(o.icon).size(px(12)).text_colour(fg));
        e.child(text(o.label));
        if (o.enabled) {
            e.cursor(CursorStyle::PointingHand);
            // The selected option gets no hover background, as it would be painted over the pill.
            if (!selected) {
                Hsla hover_bg = theme->surface_alt;
                e.hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); });
            }
            // The listener is attached to the selected option as well, so clicking it calls the
            // handler again with the same value.
            if (on_change_) {
                e.on_click([handler = on_change_, value = o.value](const ClickEvent&, Window& w, App& a) {
                    w.stop_propagation();
                    (*handler)(value, w, a);
                });
            }
        }
        if (selected) {
            // Paints nothing. Stretched over the option by the zero inset, it reports the option's
            // own box for the pill.
            e.child(canvas(
                        [measured](const Bounds& b, Window&) {
                            measured->selected = b;
                            return 0;
                        },
                        [](const Bounds&, int, Window&) {})
                        .absolute()
                        .inset(px(0)));
        }
        control.child(std::move(e));
    }
    return control;
}

}  // namespace zelvo::torvel
