// The MMIO panel, the tree rows' toggles and the selection a linked structured panel is asked with.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;
namespace widgets = torvel::widgets;

void Debugger::toggle_row(SharedString panel, SharedString key, Cx& cx) {
    // The same sets the render reads through toggled_groups; nothing is fetched again.
    auto& sets = panel.view() == builtin::mmio.id ? panels.mmio_state : structured.groups;
    toggle_hidden(sets[std::string(panel.view())], std::move(key));
    cx.notify();
}

std::optional<SharedString> Debugger::mmio_preferred_group() const {
    // The first declaration with the active id names it.
    if (!panels.registry) return std::nullopt;
    for (const auto& workspace : panels.registry->layout().workspaces)
        if (workspace.id.view() == panels.active_workspace.view()) return workspace.badge;
    return std::nullopt;
}

void Debugger::render_mmio_panel(Cx& cx, std::unordered_map<std::string, ui::Element>& map) {
    // The workspace's register group goes first.
    std::optional<SharedString> preferred = mmio_preferred_group();
    torvel::KeySet open;
    for (const SharedString& key : toggled_groups(builtin::mmio.id)) open.insert(key);
    const auto snapshot = mmio_groups ? mmio_groups : std::make_shared<const std::vector<MmioGroup>>();
    torvel::MmioWidget widget = torvel::MmioWidget::make(snapshot)
                                    .set_list_state(panels.mmio_list)
                                    .set_focus_group(std::move(preferred))
                                    .set_expansion(std::move(open));
    widget.header.collapsed = is_hidden(builtin::mmio.id);
    widget.header.on_toggle = ui::bind(cx.weak_entity(), &Debugger::toggle_panel_id, SharedString(builtin::mmio.id));
    widget.on_toggle_row = ui::bind(cx.weak_entity(), &Debugger::toggle_mmio_register);
    map.insert_or_assign(std::string(builtin::mmio.id), std::move(widget).into_element());
}

void Debugger::toggle_mmio_register(SharedString key, Cx& cx) {
    toggle_hidden(panels.mmio_state[std::string(builtin::mmio.id)], std::move(key));
    cx.notify();
}

std::optional<std::uint64_t> Debugger::linked_selection(const PanelDecl& decl) const {
    if (!decl.link) return std::nullopt;
    const std::string_view link = decl.link->view();
    const GridSelections& grids = graphics.grids;
    if (link == builtin::tileset.id) return remembered_item(grids.tileset);
    if (link == builtin::tilemap.id) return remembered_item(grids.tilemap);
    if (link == builtin::sprites.id) return remembered_item(grids.sprites);
    if (link == builtin::bitmap.id) return remembered_item(grids.bitmap);
    // Any other linked panel is a table: its clicked row, the first one when none was chosen yet.
    return tables.selected(link);
}

}  // namespace zelvo::debugger::app
