// The pop-ups over the dock: the settings page, then the pop-ups of the panels shown, in the layout's order of
// their panels (the breakpoint kind chooser, a disassembly's line menu, the memory panel's region chooser and
// context menu, the log panel's choosers). Each panel's are drawn by its home.

#include <algorithm>
#include <utility>

#include "app/debugger.hpp"
#include "panels/home.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

void Debugger::render_popups(ui::Window& window, const torvel::PanelIdSet& requested, Cx& cx,
                             std::vector<ui::Element>& overlays) {
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    if (settings_position) overlays.push_back(render_settings(*theme, window, *settings_position, cx));
    // A kind's pop-ups belong to its record (one per processor for the per-processor kinds): of two panels of the
    // same kind shown at once, the first draws them.
    const std::vector<PanelDecl>& declared = panels.registry->layout().panels;
    const auto shown = [&](const PanelDecl& decl) { return requested.contains(decl.id.view()); };
    for (auto it = declared.begin(); it != declared.end(); ++it) {
        const PanelHome& home = home_of(it->kind.id);
        if (!home.popups || !shown(*it)) continue;
        if (std::any_of(declared.begin(), it,
                        [&](const PanelDecl& earlier) { return earlier.kind == it->kind && shown(earlier); }))
            continue;
        home.popups(*this, *it, cx, overlays);
    }
}

}  // namespace zelvo::debugger::app
