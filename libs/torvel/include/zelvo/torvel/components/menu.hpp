#pragma once
// Floating surfaces: the bordered popover panel, the context menu built from it, the modal panel over a dimmed
// backdrop, and the menu row. The caller decides whether one is open and builds it every frame while it is;
// an open context menu or modal holds the keyboard focus (given back when it closes): the menu's rows are
// highlighted by Up and Down and chosen by Enter, and Escape dismisses either.

#include <functional>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::menu {

using DismissHandler = std::function<void(ui::Window&, ui::App&)>;

// The distance every floating surface keeps from the window's edges.
inline constexpr float window_margin = 6;

struct MenuEntry {
    SharedString label;
    ui::ClickListener on_click;
};

ui::Element popover(const Theme& theme, const char* id, ui::Element content);
ui::Element menu_item(const Theme& theme, std::size_t index, MenuEntry entry);
// The keyboard highlight of a menu row: the row's hover look.
std::function<void(ui::Style&)> row_highlight(const Theme& theme);
ui::Element context_menu(const Theme& theme, ui::Point anchor, std::vector<MenuEntry> entries,
                         DismissHandler on_dismiss);
ui::Element modal_popover(const Theme& theme, ui::Point anchor, ui::Element content, DismissHandler on_dismiss);

// A popover in an anchored layer above the window: the given corner at the anchor, kept the margin inside the
// window and scrolling when taller than the window allows; a press outside it calls the dismiss handler
// (capture phase, before the element under the pointer) unless `keep` says the press is exempt.
ui::Element anchored_popover(const Theme& theme, const char* id, ui::Point anchor, ui::AnchorCorner corner,
                             ui::Element content, DismissHandler on_dismiss, std::function<bool(ui::Point)> keep = {});

}  // namespace zelvo::torvel::menu
