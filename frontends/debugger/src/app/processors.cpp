// The Debugger's processor and breakpoint commands, and the render passes of the per-processor panels (registers,
// disassembly, call stack, the line context menu) and of the breakpoints panel.

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "disasm/breakpoints.hpp"
#include "disasm/cpu_view.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/widgets/debugger/breakpoints.hpp"
#include "zelvo/torvel/widgets/debugger/callstack.hpp"
#include "zelvo/torvel/widgets/debugger/cpu.hpp"
#include "zelvo/torvel/widgets/disassembly/view.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {
namespace {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;

// A pointer action on one processor's view: the redraw only when the action reports a change.
template <class F>
void on_view(const ui::WeakEntity<Debugger>& weak, ui::App& app, std::size_t cpu, F action) {
    // The lambda may capture by reference because it is used only during this call. The index is
    // checked again here since it was stored when the listener was made, and cpu_views may be
    // shorter by the time of the event.
    weak.update(app, [&](Debugger& self, Debugger::Cx& cx) {
        if (cpu < self.cpu_views.size() && action(self.cpu_views[cpu])) cx.notify();
    });
}

// The selection is kept as an address and turned into a row for each frame, so it follows its
// instruction when the listing is rebuilt. With lines at 0x100, 0x102 and 0x105 and 0x102
// selected, the result is 1. The first match wins; no selection, or an address the listing lacks,
// gives nullopt.
std::optional<std::uint64_t> selected_row(const CpuView& view) {
    if (!view.selected_address) return std::nullopt;
    const auto& lines = view.listing->lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].address == *view.selected_address) return i;
    }
    return std::nullopt;
}

}  // namespace

// The active processor is the one whose registers panel comes first in layout order among those
// visible in the current workspace. Without a registry or such a panel the answer is 0. That is
// also the answer when cpu_views is empty, so callers here index with at(), which throws instead
// of reading past the end.
std::size_t Debugger::active_cpu_index() const {
    if (!panels.registry) return 0;
    const std::string_view workspace = panels.active_workspace.view();
    for (const PanelDecl& decl : panels.registry->layout().panels) {
        if (decl.kind.id != PanelKind::Id::Registers || !decl.visible_in(workspace)) continue;
        for (std::size_t i = 0; i < cpu_views.size(); ++i) {
            if (cpu_views[i].cpu_id == decl.kind.cpu) return i;
        }
        // The first visible registers panel decides alone: if its processor has no view, the
        // search stops at 0 and does not try the next panel.
        return 0;
    }
    return 0;
}

// Carries the breakpoint list over to the processor views and the memory view. The commands below
// that change an entry end with this call; one that left it out would leave those views with the
// earlier state.
void Debugger::sync_breakpoints() { disasm::sync_breakpoints(breakpoints, cpu_views, memory.view); }

void Debugger::add_breakpoint(Cx& cx) {
    // An owned copy, so the text does not depend on the input field, which is cleared further
    // down.
    const std::string text(fields.breakpoint_input.read().text().view());
    const disasm::AddResult result = disasm::add_from_panel(breakpoints, cpu_views.at(active_cpu_index()), *core, text);
    if (result == disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);
        return;
    }
    // Only a real addition clears the field. After any other result the typed text stays, so it
    // can be corrected and tried again.
    if (result == disasm::AddResult::Added) {
        fields.breakpoint_input.update(cx.app(), [](torvel::TextInput& input, auto& c) { input.clear(c); });
    }
    sync_breakpoints();
}

// The processor menu passes kind 0 for execute, 1 for read and 2 for write. The index comes from a
// menu drawn earlier, hence the range check before use.
void Debugger::add_watchpoint(std::size_t cpu, std::uint32_t address, std::uint32_t length, std::uint8_t kind, Cx&) {
    if (cpu >= cpu_views.size()) return;
    if (disasm::add_watchpoint(breakpoints, cpu_views[cpu], *core, address, length, kind) ==
        disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);  // the menu stays open
        return;
    }
    cpu_views[cpu].context_menu.reset();
    sync_breakpoints();
}

// Memory is not shown per processor, so the entry is made for the active one, in the region the
// memory view shows at the time of the call. Unlike add_watchpoint, the menu is closed first, so a
// refusal leaves only the status message.
void Debugger::add_memory_breakpoint(SharedString label, std::uint32_t first, std::uint32_t last, std::uint8_t kind,
                                     Cx&) {
    memory.view.context_menu.reset();
    if (disasm::add_memory_breakpoint(breakpoints, cpu_views.at(active_cpu_index()), *core, memory.view.region.id,
                                      std::move(label), first, last, kind) == disasm::AddResult::Refused) {
        set_status(disasm::data_watchpoint_refused);
        return;
    }
    sync_breakpoints();
}

// Entries are named by id and not by row, so a click on a row drawn earlier still means the same
// entry after others were added or removed.
void Debugger::remove_breakpoint(std::uint64_t id, Cx&) {
    disasm::remove(breakpoints, id);
    sync_breakpoints();
}

void Debugger::toggle_breakpoint(std::uint64_t id, Cx&) {
    disasm::switch_enabled(breakpoints, id);
    sync_breakpoints();
}

// A text that names no kind changes nothing and leaves the menu open; a known one sets the kind
// and closes it.
void Debugger::select_breakpoint_kind(SharedString text, Cx&) {
    if (const std::optional<std::uint8_t> kind = disasm::breakpoint_kind_named(text.view())) {
        breakpoints.kind = *kind;
        breakpoints.kind_menu.reset();
    }
}

// The stored point is both the menu's position and its open state: setting it opens the menu,
// resetting it closes it.
void Debugger::open_breakpoint_kind_menu(ui::Point at, Cx&) { breakpoints.kind_menu = at; }

void Debugger::set_pc_here(std::size_t cpu, std::uint32_t address, Cx&) {
    if (cpu >= cpu_views.size()) return;
    CpuView& view = cpu_views[cpu];
    view.context_menu.reset();
    core->set_pc(view.cpu_id.view(), address);
    // The refresh has to follow set_pc, because the view reads the core again; refreshed earlier,
    // it would still show the old position.
    view.refresh(*core, false);
    set_status("pc set");
}

// The value is the option key built in render_processor_panels: "live", or "mode:" followed by the
// mode's id. Both places must keep to the same format.
void Debugger::select_decode_mode(std::size_t cpu, SharedString value, Cx&) {
    if (cpu < cpu_views.size()) disasm::select_decode_mode(cpu_views[cpu], *core, value.view());
}

void Debugger::set_graph_mode(std::size_t cpu, bool graph, Cx&) {
    if (cpu < cpu_views.size()) disasm::set_graph_mode(cpu_views[cpu], *core, graph);
}

// Closes the menu of every processor, not just the one clicked, and asks for no redraw itself; the
// listeners in render_processor_menus call notify after it. The memory view's menu is not touched.
void Debugger::close_context_menus(Cx&) {
    for (CpuView& view : cpu_views) view.context_menu.reset();
}

// Ends graph glides whose time is up by making the target the resting position. While one is still
// under way it asks for another animation frame, so drawing goes on until the last glide settles
// and then stops. This work is kept apart from render_processor_panels, which is const and only
// samples the position.
void Debugger::settle_graph_pans(ui::Window& window, Clock::time_point now) {
    for (CpuView& view : cpu_views) {
        if (!view.pan_started) continue;
        if (now - *view.pan_started >= std::chrono::duration<float>(disasm::pan_seconds)) {
            view.pan = view.pan_to;
            view.pan_started.reset();
        } else {
            window.request_animation_frame();
        }
    }
}

void Debugger::render_processor_panels(const torvel::PanelIdSet& requested, Cx& cx,
                                       std::unordered_map<std::string, ui::Element>& map) const {
    if (requested.empty()) return;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    // Read once, so the graphs of all processors are sampled at the same instant of their glides.
    const Clock::time_point now = cx.app().now();
    for (std::size_t i = 0; i < cpu_views.size(); ++i) {
        const CpuView& view = cpu_views[i];
        // The processor's id is itself the id of its registers panel, and the other panels add a
        // suffix. A processor "a" has "a", "a.disasm" and "a.callstack".
        const std::string cpu_id(view.cpu_id.view());
        auto toggle = [&](const std::string& id) {
            return ui::ClickListener(ui::bind(weak, &Debugger::toggle_panel_id, SharedString(id)));
        };

        if (requested.contains(cpu_id)) {
            torvel::CpuWidget registers = torvel::CpuWidget::make(view.register_view);
            registers.header.id = view.cpu_id;
            registers.header.title = view.display_name;
            registers.header.on_toggle = toggle(cpu_id);
            registers.header.collapsed = is_hidden(cpu_id);
            // The registers keep their content height: a wrapper of the column's full height would take the room
            // of the panels below it in the same column.
            map.insert_or_assign(cpu_id,
                                 ui::div().width(ui::full()).flex_col().child(std::move(registers).into_element()));
        }

        const std::string disasm_id = cpu_id + ".disasm";
        // Leaves the rest of this iteration to the disassembly alone; code for another panel of
        // this processor would have to stand above this line.
        if (!requested.contains(disasm_id)) continue;

        torvel::DisassemblyWidget widget = torvel::DisassemblyWidget::make(view.listing, view.list_scroll);
        widget.header.id = SharedString(disasm_id);
        widget.header.title = SharedString(fmt::format("{} Disassembly", view.display_name.view()));
        widget.header.on_toggle = toggle(disasm_id);
        widget.header.collapsed = is_hidden(disasm_id);
        widget.pc_row = view.pc_line;
        widget.fetch_row = view.fetch_pc_line;
        widget.selected_row = selected_row(view);
        widget = std::move(widget).set_pc_annotation(view.pc_annotation).set_breakpoint_marks(view.breakpoint_marks);
        widget = std::move(widget).set_cache(view.graph_cache);
        widget.mode = view.graph_mode ? torvel::DisasmViewMode::Graph : torvel::DisasmViewMode::Linear;
        widget.follow_pc = disasm::following(view) ? 1 : 0;
        widget.hovered_edge = view.hovered_node;
        // The position along the glide at this moment, not the stored view.pan, which takes the
        // target's value only when settle_graph_pans ends the glide.
        widget.graph_pan = disasm::displayed_pan(view, now);
        widget.graph_viewport = view.graph_size;

        // A row counts in the listing this frame drew, which the running core may replace before the click.
        widget.on_select = shared<void(std::uint64_t, ui::Window&, ui::App&)>(
            [weak, i, shown = view.listing](std::uint64_t row, ui::Window&, ui::App& app) {
                on_view(weak, app, i, [&](CpuView& v) { return disasm::line_click(v, *shown, row); });
            });
        widget.on_context_menu = shared<void(std::uint64_t, float, float, ui::Window&, ui::App&)>(
            [weak, i, shown = view.listing](std::uint64_t row, float x, float y, ui::Window&, ui::App& app) {
                on_view(weak, app, i, [&](CpuView& v) { return disasm::line_right_click(v, *shown, row, {x, y}); });
            });
        // The index is bound now and the widget adds the bool on a click, which together make up
        // set_graph_mode's arguments.
        widget.on_mode_change = ui::bind(weak, &Debugger::set_graph_mode, i);
        widget.on_pan_start =
            shared<void(float, float, ui::Window&, ui::App&)>([weak, i](float x, float y, ui::Window&, ui::App& app) {
                // The press passes the time of the event. The now above belongs to the frame and
                // would be too old by the time the button goes down.
                on_view(weak, app, i, [&](CpuView& v) { return disasm::graph_press(v, {x, y}, app.now()); });
            });
        widget.on_pan_move =
            shared<void(float, float, ui::Window&, ui::App&)>([weak, i](float x, float y, ui::Window&, ui::App& app) {
                on_view(weak, app, i, [&](CpuView& v) { return disasm::graph_drag(v, {x, y}); });
            });
        // The size measured on screen comes back this way and is read as graph_viewport by a later
        // frame. The action must report a change only for a new size: if it did so for an equal
        // one, each frame would ask for the next without end.
        widget.on_graph_bounds = shared<void(const ui::Bounds&, ui::Window&, ui::App&)>(
            [weak, i](const ui::Bounds& bounds, ui::Window&, ui::App& app) {
                on_view(weak, app, i, [&](CpuView& v) { return disasm::graph_size(v, bounds.size); });
            });
        widget.on_edge_hover = shared<void(bool, std::uint64_t, ui::Window&, ui::App&)>(
            [weak, i](bool found, std::uint64_t edge, ui::Window&, ui::App& app) {
                // The edge number means something only when found is true. Otherwise nullopt is
                // passed on, so that leaving an edge clears the hover instead of picking whatever
                // number came along.
                const std::optional<std::uint64_t> item = found ? std::optional(edge) : std::nullopt;
                on_view(weak, app, i, [&](CpuView& v) { return disasm::graph_hover(v, item); });
            });
        widget.on_edge_click =
            shared<void(float, float, ui::Window&, ui::App&)>([weak, i](float x, float y, ui::Window&, ui::App& app) {
                on_view(weak, app, i, [&](CpuView& v) {
                    // One time serves both as the moment the shown position is computed and as the
                    // start of the jump. The jump therefore sets out from where the graph is seen,
                    // even when the click lands in the middle of an earlier glide; two clock
                    // readings could make it skip.
                    const Clock::time_point at = app.now();
                    return disasm::graph_jump(v, disasm::displayed_pan(v, at), {x, y}, at);
                });
            });

        // A processor without decode modes gets no selector at all. The "mode:" prefix keeps a
        // mode whose own id is "live" apart from the Live option.
        if (!view.modes.empty()) {
            torvel::Segmented selector = torvel::Segmented::make(SharedString(disasm_id + "-decode"));
            selector = std::move(selector).option("live", "", "Live");
            for (const LabeledId& mode : view.modes) {
                selector = std::move(selector).option(fmt::format("mode:{}", mode.id.view()), "", mode.label.view());
            }
            // An unset index and one past the end both select Live. With two modes, index 1
            // selects the second, while index 2 fails the test and gives "live" instead of reading
            // outside the list.
            const bool has_mode = view.mode_index && *view.mode_index < view.modes.size();
            selector = std::move(selector)
                           .selected(has_mode ? fmt::format("mode:{}", view.modes[*view.mode_index].id.view())
                                              : std::string("live"))
                           .on_change(ui::bind(weak, &Debugger::select_decode_mode, i));
            widget.decode_selector = std::move(selector);
        }
        // This panel takes all the room it is given, in contrast to the registers, whose wrapper
        // sets only the width.
        map.insert_or_assign(disasm_id, ui::div().size_full().flex_col().child(std::move(widget).into_element()));
    }
}

// Adds one panel per processor whose stack is requested. The scroll handle is looked up by panel
// id, so the stacks of two processors do not share a position.
void Debugger::render_call_stack_panels(const torvel::PanelIdSet& requested, Cx& cx,
                                        std::unordered_map<std::string, ui::Element>& map) const {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    for (const CpuView& view : cpu_views) {
        const std::string stack_id = std::string(view.cpu_id.view()) + ".callstack";
        if (!requested.contains(stack_id)) continue;
        torvel::CallStackWidget stack =
            torvel::CallStackWidget::make(view.call_stack_rows).track_scroll(scroll_handle_for(stack_id));
        stack.header.id = SharedString(stack_id);
        stack.header.title = SharedString(fmt::format("{} Call Stack", view.display_name.view()));
        stack.header.on_toggle = ui::bind(weak, &Debugger::toggle_panel_id, SharedString(stack_id));
        stack.header.collapsed = is_hidden(stack_id);
        map.insert_or_assign(stack_id, std::move(stack).into_element());
    }
}

// Builds an overlay for each processor whose context_menu is set. The listeners take what they
// need from the menu record by value, because they run after this frame, when that record may
// already have been reset.
void Debugger::render_processor_menus(Cx& cx, std::vector<ui::Element>& overlays) const {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    for (std::size_t i = 0; i < cpu_views.size(); ++i) {
        const CpuView& view = cpu_views[i];
        if (!view.context_menu) continue;
        const DisasmMenu& menu = *view.context_menu;
        // Makes a listener that owns its text. The clipboard is written inside the update, so
        // nothing is copied once the Debugger is gone, and notify is called here because
        // close_context_menus does not do it.
        auto copy = [weak](SharedString text) {
            return ui::ClickListener([weak, text](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                weak.update(app, [&](Debugger& self, Cx& c) {
                    app.write_to_clipboard(ui::ClipboardItem::plain(std::string(text.view())));
                    self.close_context_menus(c);
                    c.notify();
                });
            });
        };
        // Address, bytes and text come from the menu record and not from the current listing, so
        // the entries stay with the line the menu was opened on even if the listing has moved on.
        std::vector<torvel::menu::MenuEntry> entries = {
            {SharedString("Copy Address"), copy(menu.address_text)},
            {SharedString("Copy Bytes"), copy(menu.bytes_text)},
            {SharedString("Copy Disassembly"), copy(menu.text)},
            {SharedString("Set PC to here"), ui::bind(weak, &Debugger::set_pc_here, i, menu.address)},
            {SharedString("Add execute breakpoint"),
             ui::bind(weak, &Debugger::add_watchpoint, i, menu.address, std::uint32_t{menu.length}, std::uint8_t{0})},
        };
        // Only the first processor is offered read and write breakpoints: its menu has seven
        // entries, those of the others five. The last number bound is the kind that add_watchpoint
        // receives.
        if (i == 0) {
            entries.push_back(
                {SharedString("Add read breakpoint"), ui::bind(weak, &Debugger::add_watchpoint, i, menu.address,
                                                               std::uint32_t{menu.length}, std::uint8_t{1})});
            entries.push_back(
                {SharedString("Add write breakpoint"), ui::bind(weak, &Debugger::add_watchpoint, i, menu.address,
                                                                std::uint32_t{menu.length}, std::uint8_t{2})});
        }
        overlays.push_back(
            torvel::menu::context_menu(*theme, menu.at, std::move(entries), [weak](ui::Window&, ui::App& app) {
                weak.update(app, [](Debugger& self, Cx& c) {
                    self.close_context_menus(c);
                    c.notify();
                });
            }));
    }
}

// Turns the breakpoint list into rows and connects the panel's buttons to the commands above. The
// function is const; changes to the list happen later, in the listeners.
void Debugger::render_breakpoints_panel(const torvel::PanelIdSet& requested, Cx& cx,
                                        std::unordered_map<std::string, ui::Element>& map) const {
    static constexpr std::string_view id = builtin::breakpoints.id;
    if (!requested.contains(id)) return;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::vector<torvel::BreakpointRow> rows;
    rows.reserve(breakpoints.entries.size());
    for (const BreakpointEntry& e : breakpoints.entries) {
        SharedString name;
        // Finds the display name for the entry's processor id, taking the first match. An id that
        // is not in the list leaves the name empty, and the row is still shown.
        for (const auto& [cpu, display] : breakpoints.processors) {
            if (cpu == e.cpu) {
                name = display;
                break;
            }
        }
        // The values are given by position, so their order must match the fields of BreakpointRow.
        // The id goes along so that a row can be traced back to its entry.
        rows.push_back(torvel::BreakpointRow{e.id, e.label, e.register_label, std::move(name), e.kind, e.enabled});
    }
    torvel::BreakpointsWidget widget =
        torvel::BreakpointsWidget::make(std::move(rows), breakpoints.kind).track_scroll(scroll_handle_for(id));
    widget.header.collapsed = is_hidden(id);
    widget.header.on_toggle = ui::bind(weak, &Debugger::toggle_panel_id, SharedString(id));
    // The same input that add_breakpoint reads and clears, so the add button needs to pass no
    // text.
    widget.address_input = fields.breakpoint_input;
    using ClickAction = torvel::BreakpointsWidget::ClickAction;
    using KeyAction = torvel::BreakpointsWidget::KeyAction;
    widget.on_add = ClickAction(ui::bind(weak, &Debugger::add_breakpoint));
    // Written out instead of bound because the menu needs the click's position: it opens where the
    // pointer was released. The redraw is requested here since open_breakpoint_kind_menu only
    // stores the point.
    widget.on_kind_click = ClickAction(shared<void(const ui::ClickEvent&, ui::Window&, ui::App&)>(
        [weak](const ui::ClickEvent& event, ui::Window&, ui::App& app) {
            weak.update(app, [&](Debugger& self, Cx& c) {
                self.open_breakpoint_kind_menu(event.up.position, c);
                c.notify();
            });
        }));
    // No id is bound here or in the next line; the widget supplies it when a row's button is used,
    // so one listener serves all rows.
    widget.on_remove = KeyAction(ui::bind(weak, &Debugger::remove_breakpoint));
    widget.on_toggle_enabled = KeyAction(ui::bind(weak, &Debugger::toggle_breakpoint));
    map.insert_or_assign(std::string(id), std::move(widget).into_element());
}

}  // namespace zelvo::debugger::app
