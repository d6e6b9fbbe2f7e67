#pragma once
// The debugger's own title bar: the product title centred between two caller slots, and the minimise,
// maximise and close buttons; the bar is the window's drag area except where controls sit.

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::window {

inline constexpr const char* title = "Zelvo Debugger";

ui::Element window_chrome(const Theme& theme, ui::Element left_slot, ui::Element right_slot);
ui::Element titlebar_button(const char* id, SharedString icon, Hsla hover_bg, const Theme& theme,
                            ui::ClickListener on_click);
ui::Element no_drag_region();

}  // namespace zelvo::torvel::window
