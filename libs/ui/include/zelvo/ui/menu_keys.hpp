#pragma once
// Keyboard use of a menu or popover. While it is shown it holds the focus (taken when it first shows unless
// an element inside it was given the focus, taken back by a press inside it that no element inside it takes,
// and given back when it goes): Up and Down move a highlight over
// its items (the elements inside it that take clicks, in tree order, wrapping around), Home and End go to the
// first and last, Enter or Space clicks the highlighted item, and Escape dismisses it.

#include <cstddef>
#include <functional>
#include <optional>

#include "zelvo/ui/element.hpp"

namespace zelvo::ui {

struct MenuKeys {
    // Laid over the highlighted item's style.
    std::function<void(Style&)> highlight;
    std::function<void(Window&, App&)> dismiss;
    // False for a panel of controls: Escape only, the arrows stay with the controls.
    bool navigate = true;
    // The item highlighted when the menu first shows (a combo box's current choice).
    std::optional<std::size_t> initial;
};

// The menu with its keyboard handling; its highlight and focus are kept under the id (within the ids around it)
// while it is shown.
Element keyboard_menu(ElementId state_id, Element menu, MenuKeys keys);

}  // namespace zelvo::ui
