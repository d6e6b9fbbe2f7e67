// What every panel home shares: the header the dock shows and the refresh pass's shared work.

#include "panels/home.hpp"

#include <algorithm>

#include "app/debugger.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

void RefreshPass::refresh_cpu(std::size_t index) {
    if (std::ranges::find(cpu_views, index) == cpu_views.end()) cpu_views.push_back(index);
}

torvel::PanelHeader dock_header(torvel::PanelHeader header, const Debugger& debugger,
                                const models::workspace::PanelDecl& decl, ui::Context<Debugger>& cx) {
    header.id = decl.id;
    if (header.title.view().empty()) header.title = decl.title;
    header.collapsed = debugger.is_hidden(decl.id.view());
    header.on_toggle = ui::ClickListener(ui::bind(cx.weak_entity(), &Debugger::toggle_panel_id, decl.id));
    return header;
}

}  // namespace zelvo::debugger::app
