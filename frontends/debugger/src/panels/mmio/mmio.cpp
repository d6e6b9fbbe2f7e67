// The memory-mapped register panel: the core's register groups, the active workspace's group first, and a click
// on a register opening or closing its fields.

#include "panels/mmio/mmio.hpp"

#include <algorithm>
#include <string_view>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

std::optional<SharedString> Debugger::mmio_preferred_group() const {
    // The first declaration with the active id names it.
    if (!panels.registry) return std::nullopt;
    for (const auto& workspace : panels.registry->layout().workspaces)
        if (workspace.id.view() == panels.active_workspace.view()) return workspace.badge;
    return std::nullopt;
}

void Debugger::toggle_mmio_register(SharedString key, Cx& cx) {
    toggle_hidden(mmio.open, std::move(key));
    cx.notify();
}

namespace mmio_panel {

using models::workspace::PanelDecl;

// A core that keeps its answer gives the same pointer while no register changed, so the contents are compared only
// for a new pointer; an equal new answer still leaves the held one, which the panel's key holds.
void refresh(Debugger& d, const PanelDecl&, RefreshPass&) {
    std::shared_ptr<const std::vector<MmioGroup>> groups = d.core->shared_mmio_registers();
    if (groups != d.mmio.groups && !(*groups == *d.mmio.groups)) d.mmio.groups = std::move(groups);
}

void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key.add(d.mmio.groups);
    key.add(d.mmio_preferred_group().value_or(SharedString()).view());
    // The open registers in a fixed order, so two equal sets give equal keys.
    std::vector<std::string_view> open;
    open.reserve(d.mmio.open.size());
    for (const SharedString& register_key : d.mmio.open) open.push_back(register_key.view());
    std::ranges::sort(open);
    key.add(std::uint64_t{open.size()});
    for (const std::string_view register_key : open) key.add(register_key);
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    torvel::KeySet open;
    for (const SharedString& register_key : d.toggled_groups(builtin::mmio.id)) open.insert(register_key);
    torvel::MmioWidget widget = torvel::MmioWidget::make(d.mmio.groups)
                                    .set_list_state(d.mmio.list)
                                    .set_focus_group(d.mmio_preferred_group())
                                    .set_expansion(std::move(open));
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    widget.on_toggle_row = ui::bind(cx.weak_entity(), &Debugger::toggle_mmio_register);
    return std::move(widget).into_element();
}

}  // namespace mmio_panel

const PanelHome mmio_home{&mmio_panel::refresh, &mmio_panel::key, &mmio_panel::render};

}  // namespace zelvo::debugger::app
