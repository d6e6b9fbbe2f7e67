// The keyboard side of menus: a component that keeps the highlight and the focus handle under its id.

#include "zelvo/ui/menu_keys.hpp"

#include <memory>
#include <vector>

#include "zelvo/ui/window.hpp"

namespace zelvo::ui {
namespace {

struct MenuKeyState {
    FocusHandle focus;
    std::optional<std::size_t> highlighted;
    std::size_t count = 0;
    bool shown = false;
};

// Items are the outermost elements that take clicks; a click area inside an item belongs to it.
void collect_items(Element& e, std::vector<Element*>& items) {
    for (Element& c : e.child_elements()) {
        if (c.interactive() && !c.interactive()->click.empty())
            items.push_back(&c);
        else
            collect_items(c, items);
    }
}

// A field inside the menu that was given the focus as it opened keeps it.
bool holds_focus(const Element& e, const Window& window) {
    if (e.interactive() && e.interactive()->focus && window.is_focused(*e.interactive()->focus)) return true;
    for (const Element& c : e.child_elements())
        if (holds_focus(c, window)) return true;
    return false;
}

struct KeyboardMenu {
    ElementId id;
    Element menu;
    MenuKeys keys;

    Element render(Window& window, App&) && {
        auto state = window.element_state_handle<MenuKeyState>(id, [] { return MenuKeyState{}; });
        std::vector<Element*> items;
        collect_items(menu, items);
        state->count = items.size();
        if (!state->shown) {
            state->shown = true;
            state->highlighted = keys.initial;
            if (!holds_focus(menu, window)) window.focus_returning(state->focus);
        }
        if (state->highlighted && *state->highlighted >= items.size()) state->highlighted.reset();
        auto clicks = std::make_shared<std::vector<std::vector<Listener<ClickEvent>>>>();
        clicks->reserve(items.size());
        for (Element* item : items) clicks->push_back(item->interactive()->click);
        if (state->highlighted && keys.highlight) keys.highlight(items[*state->highlighted]->style_record());
        const bool navigate = keys.navigate;
        menu.track_focus(state->focus)
            // A press inside keeps the keyboard here: bubbling, after the listeners around the menu that take it
            // for themselves in the capture phase, and after a field inside that took it for itself.
            .mouse_down_listener(std::nullopt, DispatchPhase::Bubble, Hit::Inside,
                                 [state](const MouseDownEvent&, Window& w, App&) {
                                     if (!w.contains_focused(state->focus)) w.focus_returning(state->focus);
                                 })
            .on_key_down(
                [state, clicks, navigate, dismiss = std::move(keys.dismiss)](const KeyDownEvent& e, Window& w, App& a) {
                    const Keystroke& k = e.keystroke;
                    if (k.modifiers != Modifiers{}) return;
                    const std::size_t n = state->count;
                    auto highlight = [&](std::size_t i) {
                        state->highlighted = i;
                        w.refresh();
                    };
                    if (k.key == "escape") {
                        if (dismiss) dismiss(w, a);
                    } else if (!navigate) {
                        return;
                    } else if (k.key == "down" || k.key == "up") {
                        if (n > 0) {
                            const bool down = k.key == "down";
                            if (!state->highlighted)
                                highlight(down ? 0 : n - 1);
                            else
                                highlight(down ? (*state->highlighted + 1) % n : (*state->highlighted + n - 1) % n);
                        }
                    } else if (k.key == "home" || k.key == "end") {
                        if (n > 0) highlight(k.key == "home" ? 0 : n - 1);
                    } else if (k.key == "enter" || k.key == "space") {
                        if (!state->highlighted || *state->highlighted >= clicks->size()) return;
                        const ClickEvent click{};
                        for (const auto& f : (*clicks)[*state->highlighted]) f(click, w, a);
                    } else {
                        return;
                    }
                    w.stop_propagation();
                });
        return std::move(menu);
    }
};

}  // namespace

Element keyboard_menu(ElementId state_id, Element menu, MenuKeys keys) {
    return component(KeyboardMenu{std::move(state_id), std::move(menu), std::move(keys)});
}

}  // namespace zelvo::ui
