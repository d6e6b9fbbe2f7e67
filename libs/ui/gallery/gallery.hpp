#pragma once
// The UI layer's demonstration window: a title bar that drags the window, a virtualised list of 10,000 rows,
// a one-line text field with an input method, a row of buttons, a checkbox and a menu popover that a button
// opens. The field, the popover button and the checkbox are tab stops with focus rings; the popover's menu is
// usable from the keyboard.

#include <string>

#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::ui::gallery {

struct Field {
    std::string text;
    std::size_t caret = 0;  // byte offset
    std::optional<std::pair<std::size_t, std::size_t>> marked;
    FocusHandle focus;
};

struct Gallery {
    UniformListScrollHandle list = std::make_shared<UniformListState>();
    std::size_t rows = 10'000;
    std::optional<std::size_t> selected_row;
    Field field;
    bool popover_open = false;
    int clicks = 0;
    bool show_addresses = false;
    FocusHandle popover_button_focus;
    FocusHandle checkbox_focus;

    Element render(Window& window, App& app, const Entity<Gallery>& self);
};

// Registers the field's key bindings ("GalleryField": backspace, left, right, home, end).
void bind_keys(App& app);
Entity<Gallery> make_gallery(App& app);
// The root of the window's frames.
Element render_root(const Entity<Gallery>& gallery, Window& window, App& app);

}  // namespace zelvo::ui::gallery
