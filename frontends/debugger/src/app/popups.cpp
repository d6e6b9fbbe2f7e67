// The pop-ups over the dock, in their fixed order: the settings page, the breakpoint kind chooser, the memory
// panel's region chooser and context menu, then the log panel's choosers.

#include <algorithm>
#include <utility>

#include "app/debugger.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

void Debugger::render_popups(ui::Window& window, Cx& cx, std::vector<ui::Element>& overlays) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    if (settings_position) overlays.push_back(render_settings(*theme, window, *settings_position, cx));
    if (breakpoints.kind_menu) {
        static const torvel::combobox::ComboOption kinds[] = {{SharedString("execute"), SharedString("PC")},
                                                              {SharedString("read"), SharedString("Read")},
                                                              {SharedString("write"), SharedString("Write")}};
        overlays.push_back(
            torvel::combobox::menu(*theme, kinds, kinds[std::min<std::size_t>(breakpoints.kind, 2)].value.view(),
                                   ui::bind(weak, &Debugger::select_breakpoint_kind), *breakpoints.kind_menu,
                                   ui::bind(weak, &Debugger::close_breakpoint_kind_menu)));
    }
    render_memory_popups(*this, cx, overlays);
    render_log_popups(*this, cx, overlays);
}

}  // namespace zelvo::debugger::app
