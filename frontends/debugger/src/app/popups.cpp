// The pop-ups over the dock: the settings page, then the pop-ups of the panels shown, in the layout's order of
// their panels (the breakpoint kind chooser, a disassembly's line menu, the memory panel's region chooser and
// context menu, the log panel's choosers). Each panel's are drawn by its home.

#include <algorithm>
#include <utility>

#include "app/debugger.hpp"
#include "panels/home.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

void Debugger::render_popups(ui::Window& window, const DockShape& shape, Cx& cx, std::vector<ui::Element>& overlays) {
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    if (settings_position) overlays.push_back(render_settings(*theme, window, *settings_position, cx));
    // A kind's pop-ups belong to its record (one per processor for the per-processor kinds): of two panels of the
    // same kind shown at once, the first draws them.
    const std::vector<PanelDecl>& declared = panels.registry->layout().panels;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const PanelDecl& decl = declared[i];
        const PanelHome& home = home_of(decl.kind.id);
        if (!home.popups || !shape.drawn[i]) continue;
        bool earlier_shown = false;
        for (std::size_t j = 0; j < i && !earlier_shown; ++j)
            earlier_shown = shape.drawn[j] && declared[j].kind == decl.kind;
        if (earlier_shown) continue;
        home.popups(*this, decl, cx, overlays);
    }
}

}  // namespace zelvo::debugger::app
