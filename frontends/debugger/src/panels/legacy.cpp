// The kinds of panel still drawn by the Debugger's shared render passes, until each has a home of its own.

#include <algorithm>

#include "app/debugger.hpp"
#include "panels/home.hpp"

namespace zelvo::debugger::app::legacy {

using models::workspace::PanelDecl;
using Id = models::workspace::PanelKind::Id;

void refresh(Debugger& d, const PanelDecl& decl, RefreshPass& /*pass*/) {
    switch (decl.kind.id) {
        case Id::Mmio: {
            std::vector<MmioGroup> groups = d.core->mmio_registers();
            if (!d.mmio_groups || !(*d.mmio_groups == groups))
                d.mmio_groups = std::make_shared<const std::vector<MmioGroup>>(std::move(groups));
            break;
        }
        case Id::Memory: d.reload_memory_pages(); break;
        case Id::Log:
            if (d.prefs.show_log) d.refresh_log();
            break;
        default: break;
    }
}

void key(const Debugger& d, const PanelDecl& decl, Clock::time_point /*now*/, ui::MemoKey& key) {
    key.add(d.command_notified_at);
    switch (decl.kind.id) {
        case Id::Mmio: key.add(d.mmio_groups); break;
        case Id::Memory:
            // Following accesses scrolls the list from the tick.
            if (d.memory.follow_access) {
                key.add(d.run.ticks);
                break;
            }
            key.add(d.memory.region.id.view()).add(d.memory.window_first_row);
            for (const CachedPage& page : d.memory.pages)
                if (page.page_region.view() == d.memory.region.id.view())
                    key.add(page.page_first_row).add(page.page_rows);
            break;
        // What a running frame refreshes in place or anew each time: drawn again for every frame of the run.
        case Id::Log: key.add(d.run.ticks); break;
        default: break;  // the kinds with a home of their own
    }
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window& window, Debugger::Cx& cx) {
    return d.render_panel_by_passes(decl.id, window, cx);
}

extern const PanelHome home;
const PanelHome home{&refresh, &key, &render};

}  // namespace zelvo::debugger::app::legacy
