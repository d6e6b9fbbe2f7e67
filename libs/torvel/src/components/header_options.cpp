// The header options element. Our layout decides sizes after the tree is built, so the element measures on
// each frame (its box, the controls' max-content width in an off-screen copy, the actions' width) and builds
// the next frame's form from those; a change of measurement asks for that next frame at once.

#include "zelvo/torvel/components/header_options.hpp"

#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/ui/app.hpp"

namespace zelvo::torvel::header_options {

using namespace ui;

bool folds(float inline_width, std::optional<float> actions_width, float box_width) {
    float needed = inline_width + (actions_width ? *actions_width + actions_gap : 0);
    return needed > box_width;
}

void MenuState::toggle(Window& window) {
    if (open) {
        open = false;
    } else {
        // The UI layer names the focused element by id only, so the handle that had the focus cannot be kept:
        // closing through the inline form clears the focus instead of giving it back.
        saved_focus.reset();
        open = true;
    }
    window.focus(focus_handle);
    window.state_changed(this);
}

void MenuState::close(Window& window) {
    if (!open) return;
    open = false;
    if (window.contains_focused(focus_handle)) window.focus(focus_handle);
    window.state_changed(this);
}

namespace {

// A zero-cost child that reports its parent's laid-out box at prepaint.
Element probe(std::function<void(const Bounds&, Window&)> report) {
    return canvas(
               [report = std::move(report)](const Bounds& b, Window& w) {
                   report(b, w);
                   return 0;
               },
               [](const Bounds&, int, Window&) {})
        .absolute()
        .inset(px(0));
}

}  // namespace

Element HeaderOptions::into_element() && {
    SharedString id = id_;
    return component(std::move(*this)).id(std::move(id));
}

Element HeaderOptions::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    auto state = window.element_state_handle<MenuState>(ElementId(id_), [] { return MenuState{}; });
    bool has_actions = actions_.has_value();
    bool folded = state->box && state->inline_width &&
                  folds(*state->inline_width, has_actions ? std::optional<float>(state->actions_width) : std::nullopt,
                        state->box->size.width);

    float min_width = button_width + (has_actions ? state->actions_width + actions_gap : 0);
    Element box = div()
                      .id(id_)
                      .relative_position()
                      .flex_row()
                      .items_center()
                      .justify_end()
                      .gap_x(px(actions_gap))
                      .height(px(24))
                      .min_height(px(24))
                      .flex_grow(1)
                      .flex_shrink(1)
                      .min_width(px(min_width));
    auto remeasure = [state](auto MenuState::*field, auto value, Window& w) {
        if (!((*state).*field) || *((*state).*field) != value) {
            (*state).*field = value;
            w.state_changed(state.get());
        }
    };
    box.child(probe([state, remeasure](const Bounds& b, Window& w) { remeasure(&MenuState::box, b, w); }));
    // The inline controls at their max-content size, out of sight, to decide the next frame's form.
    // After the shown form in tree order, so lookups by id find the shown controls first.
    auto measure_copy = [&] {
        return div()
            .absolute()
            .left(px(-100000))
            .top(px(0))
            .opacity(0)
            .focus_inert()  // the shown controls share its ids and focus handles: focus goes to those
            .whitespace_nowrap()
            .flex_row()
            .child((*builder_)(false, *theme))
            .child(probe([state, remeasure](const Bounds& b, Window& w) {
                remeasure(&MenuState::inline_width, b.size.width, w);
            }));
    };
    if (actions_) {
        box.child(div()
                      .flex_none()
                      .relative_position()
                      .child(std::move(*actions_))
                      .child(probe([state](const Bounds& b, Window& w) {
                          if (state->actions_width != b.size.width) {
                              state->actions_width = b.size.width;
                              w.state_changed(state.get());
                          }
                      })));
    }

    if (!folded) {
        box.child((*builder_)(false, *theme));
        box.child(measure_copy());
        if (state->open) {
            state->open = false;
            if (window.is_focused(state->focus_handle)) {
                if (state->saved_focus) {
                    window.focus(*state->saved_focus);
                } else {
                    window.blur();
                }
            }
        }
        return box;
    }

    Element button = primitives::icon_button(*theme, "header-options-button", "icons/lucide/sliders-horizontal.svg",
                                             [state](const ClickEvent&, Window& w, App&) {
                                                 w.stop_propagation();
                                                 state->toggle(w);
                                             });
    button.width(px(button_width))
        .track_focus(state->focus_handle)
        .on_key_down([state](const KeyDownEvent& e, Window& w, App&) {
            const std::string& key = e.keystroke.key;
            if (key == "tab") {
                if (e.keystroke.modifiers.shift) {
                    w.focus_previous();
                } else {
                    w.focus_next();
                }
            } else if (key == "enter" || key == "space") {
                state->open = !state->open;
                w.state_changed(state.get());
            } else if (key == "escape") {
                state->close(w);
            } else {
                return;
            }
            w.stop_propagation();
        });
    box.child(std::move(button));
    box.child(measure_copy());
    if (state->open && state->box) {
        Bounds b = *state->box;
        Element content = div()
                              .id("header-options-content")
                              .padding(rems(0.5f))
                              .min_width(px(160))
                              .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); })
                              .child((*builder_)(true, *theme));
        Bounds button_rect{{b.right() - button_width, b.top()}, {button_width, b.size.height}};
        box.child(menu::anchored_popover(
            *theme, "header-options-menu", {b.right(), b.bottom() + 4}, AnchorCorner::TopRight, std::move(content),
            [state](Window& w, App&) { state->close(w); }, [button_rect](Point p) { return button_rect.contains(p); }));
    }
    return box;
}

}  // namespace zelvo::torvel::header_options
