// The breakpoints panel's home and the breakpoint commands: the panel's add, remove, enable and kind choice (its
// chooser a pop-up of the panel), and the adds of the disassembly and memory menus. Every change goes through
// `sync_breakpoints`, which hands the enabled entries to the processor and memory views. The panel is changed by
// commands alone, so it is keyed by the entries it lists.

#include "panels/breakpoints/breakpoints.hpp"

#include <algorithm>
#include <utility>

#include "app/debugger.hpp"
#include "disasm/breakpoints.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/widgets/debugger/breakpoints.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

// Breakpoint edits arrive here from the panel, the disassembly menu and the memory menu, and each
// changes the shared list first. This call then passes that list to the processor views and the
// memory view, so an edit that skips it leaves them on the old breakpoints. The panel half below
// rebuilds its rows from the same list and binds its buttons back to these commands.
void Debugger::sync_breakpoints() {
    disasm::sync_breakpoints(breakpoints, processors.views, memory.view.all_breakpoints);
}

void Debugger::add_breakpoint(Cx& cx) {
    // The text is copied out, so it does not depend on the field that is cleared further down.
    const std::string text(breakpoints.address_input.read().text().view());
    const disasm::AddResult result =
        disasm::add_from_panel(breakpoints, processors.views.at(active_cpu_index()), *core, text);
    // A refusal returns before the field is cleared, so the typed address stays for another try.
    if (result == disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);
        return;
    }
    // Only a real addition empties the field: "zz" adds no entry and stays, while " 8000 " adds
    // 0x8000 and is cleared.
    if (result == disasm::AddResult::Added) {
        breakpoints.address_input.update(cx.app(), [](torvel::TextInput& input, auto& c) { input.clear(c); });
    }
    sync_breakpoints();
}

void Debugger::add_watchpoint(std::size_t cpu, std::uint32_t address, std::uint32_t length, std::uint8_t kind, Cx&) {
    // An index past the last processor view is ignored, which keeps the unchecked indexing below
    // in range.
    if (cpu >= processors.views.size()) return;
    if (disasm::add_watchpoint(breakpoints, processors.views[cpu], *core, address, length, kind) ==
        disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);  // the menu stays open
        return;
    }
    processors.views[cpu].context_menu.reset();
    sync_breakpoints();
}

void Debugger::add_memory_breakpoint(SharedString label, std::uint32_t first, std::uint32_t last, std::uint8_t kind,
                                     Cx&) {
    // The menu closes before the add is tried, so unlike the disassembly menu it is gone even
    // after a refusal.
    memory.view.context_menu.reset();
    if (disasm::add_memory_breakpoint(breakpoints, processors.views.at(active_cpu_index()), *core,
                                      memory.view.region.id, std::move(label), first, last,
                                      kind) == disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);
        return;
    }
    sync_breakpoints();
}

void Debugger::remove_breakpoint(std::uint64_t id, Cx&) {
    disasm::remove(breakpoints, id);
    sync_breakpoints();
}

void Debugger::toggle_breakpoint(std::uint64_t id, Cx&) {
    disasm::switch_enabled(breakpoints, id);
    sync_breakpoints();
}

void Debugger::select_breakpoint_kind(SharedString text, Cx&) {
    // The text must be a kind's value, not its label: "write" sets kind 2 and closes the menu,
    // while "Write" matches nothing and leaves both the kind and the menu as they were.
    if (const std::optional<std::uint8_t> kind = disasm::breakpoint_kind_named(text.view())) {
        breakpoints.kind = *kind;
        breakpoints.kind_menu.reset();
    }
}

// The optional point is both the open flag and the place where the menu is drawn.
void Debugger::open_breakpoint_kind_menu(ui::Point at, Cx&) { breakpoints.kind_menu = at; }

void Debugger::click_breakpoint_kind(const ui::ClickEvent& event, Cx& cx) {
    open_breakpoint_kind_menu(event.up.position, cx);
}

// Returns true only if the menu was open, so a second call in a row gives false.
bool Debugger::close_breakpoint_kind_menu() { return std::exchange(breakpoints.kind_menu, std::nullopt).has_value(); }

namespace breakpoint_panel {
namespace {

using models::workspace::PanelDecl;

// The processor names of the rows and the kind the panel adds, then each entry as its row shows it. The address
// field is an entity of its own, drawn again by its own changes.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    // Whatever `render` reads from the list has to be in this key, or a change to it would not
    // redraw the panel.
    const BreakpointList& list = d.breakpoints;
    key.add(std::uint64_t{list.kind}).add(list.entries.size());
    for (const auto& [cpu, name] : list.processors) key.add(cpu.view()).add(name.view());
    for (const BreakpointEntry& e : list.entries) {
        // The kind fills the low eight bits and the enabled flag sits above them, so the two
        // cannot collide: an enabled kind 2 gives 0x102.
        key.add(e.id).add(std::uint64_t{e.kind} | std::uint64_t{e.enabled} << 8);
        key.add(e.cpu.view()).add(e.label.view()).add(e.register_label.view());
    }
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const BreakpointList& list = d.breakpoints;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::vector<torvel::BreakpointRow> rows;
    rows.reserve(list.entries.size());
    for (const BreakpointEntry& e : list.entries) {
        // Stays empty when no listed processor has the entry's id.
        SharedString name;
        for (const auto& [cpu, display] : list.processors) {
            if (cpu == e.cpu) {
                name = display;
                break;
            }
        }
        rows.push_back(torvel::BreakpointRow{e.id, e.label, e.register_label, std::move(name), e.kind, e.enabled});
    }
    torvel::BreakpointsWidget widget =
        torvel::BreakpointsWidget::make(std::move(rows), list.kind).track_scroll(d.scroll_handle_for(decl.id.view()));
    // The header is moved out, wrapped and put back, so the widget keeps its own header content.
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    widget.address_input = d.breakpoints.address_input;
    using ClickAction = torvel::BreakpointsWidget::ClickAction;
    using KeyAction = torvel::BreakpointsWidget::KeyAction;
    // The handlers hold a weak handle, so a drawn panel does not keep the Debugger alive.
    widget.on_add = ClickAction(ui::bind(weak, &Debugger::add_breakpoint));
    widget.on_kind_click = ClickAction(ui::bind(weak, &Debugger::click_breakpoint_kind));
    // The row actions pass the entry's id, which still names the same entry after others are
    // removed.
    widget.on_remove = KeyAction(ui::bind(weak, &Debugger::remove_breakpoint));
    widget.on_toggle_enabled = KeyAction(ui::bind(weak, &Debugger::toggle_breakpoint));
    return std::move(widget).into_element();
}

// The kind chooser the panel's kind button opens.
void popups(const Debugger& d, const PanelDecl&, Debugger::Cx& cx, std::vector<ui::Element>& overlays) {
    if (!d.breakpoints.kind_menu) return;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    // The order follows the kind numbers, because the current kind is used as an index below, and
    // each value must be a text `select_breakpoint_kind` accepts.
    static const torvel::combobox::ComboOption kinds[] = {{SharedString("execute"), SharedString("PC")},
                                                          {SharedString("read"), SharedString("Read")},
                                                          {SharedString("write"), SharedString("Write")}};
    // The index is capped at 2, so a larger kind shows as write instead of reading past the array.
    overlays.push_back(
        torvel::combobox::menu(*theme, kinds, kinds[std::min<std::size_t>(d.breakpoints.kind, 2)].value.view(),
                               ui::bind(weak, &Debugger::select_breakpoint_kind), *d.breakpoints.kind_menu,
                               ui::bind(weak, &Debugger::close_breakpoint_kind_menu)));
}

}  // namespace

}  // namespace breakpoint_panel

const PanelHome breakpoints_home{
    .key = &breakpoint_panel::key, .render = &breakpoint_panel::render, .popups = &breakpoint_panel::popups};
}  // namespace zelvo::debugger::app
