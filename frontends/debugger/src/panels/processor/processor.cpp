// The per-processor panels' home: each processor's registers, disassembly and call stack are asked of the core
// together (one shared refresh per processor), keyed by their snapshots and the view's own state, and drawn from
// them; the disassembly's line menu is its pop-up over the dock. The commands of the listing, the graph
// and the menu are here too.

#include "panels/processor/processor.hpp"

#include <algorithm>
#include <bit>
#include <chrono>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "disasm/cpu_view.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/torvel/widgets/debugger/callstack.hpp"
#include "zelvo/torvel/widgets/debugger/cpu.hpp"
#include "zelvo/torvel/widgets/disassembly/view.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;

// Joins the processor panels to the views in processors.views. A panel declaration names its
// processor by id, which index_of turns into an index, and the listeners built while rendering
// carry that index back into the Debugger commands, which check it against the number of views
// before use. A refresh updates a view, the key functions add its snapshots and interaction state
// to the memo key, and the render functions build widgets from the same view. A click, drag or
// menu choice then changes the view or the core, and the next key and render pick the change up.
std::optional<std::size_t> Processors::index_of(std::string_view cpu) const {
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i].cpu_id.view() == cpu) return i;
    return std::nullopt;
}

// The first registers panel visible in the active workspace settles the answer, even when its
// processor is unknown: no later panel is tried. Index 0 also stands for no registry and no such
// panel, so a caller can't take it as proof that a view exists.
std::size_t Debugger::active_cpu_index() const {
    if (!panels.registry) return 0;
    const std::string_view workspace = panels.active_workspace.view();
    for (const PanelDecl& decl : panels.registry->layout().panels) {
        if (decl.kind.id != PanelKind::Id::Registers || !decl.visible_in(workspace)) continue;
        return processors.index_of(decl.kind.cpu.view()).value_or(0);
    }
    return 0;
}

void Debugger::set_pc_here(std::size_t cpu, std::uint32_t address, Cx&) {
    if (cpu >= processors.views.size()) return;
    CpuView& view = processors.views[cpu];
    // The address came in by value, so closing the menu that supplied it doesn't affect it.
    view.context_menu.reset();
    core->set_pc(view.cpu_id.view(), address);
    // The view holds snapshots, so it has to read the core again after the write; otherwise it
    // would go on showing the old program counter.
    view.refresh(*core, false);
    set_status("pc set");
}

void Debugger::select_decode_mode(std::size_t cpu, SharedString value, Cx&) {
    if (cpu < processors.views.size()) disasm::select_decode_mode(processors.views[cpu], *core, value.view());
}

void Debugger::set_graph_mode(std::size_t cpu, bool graph, Cx&) {
    if (cpu < processors.views.size()) disasm::set_graph_mode(processors.views[cpu], *core, graph);
}

void Debugger::close_context_menus(Cx&) {
    // Every view is cleared because the callers, the menu's own dismissal and the copy entries,
    // carry no processor index.
    for (CpuView& view : processors.views) view.context_menu.reset();
}

void Debugger::copy_disasm_text(SharedString text, Cx& cx) {
    cx.app().write_to_clipboard(ui::ClipboardItem::plain(std::string(text.view())));
    close_context_menus(cx);
}

bool Debugger::click_disasm_line(std::size_t cpu, const std::shared_ptr<const DisasmListing>& shown,
                                 std::uint64_t row) {
    // The row counts in the listing that was bound when the panel was drawn, not in the view's
    // present one. A refresh between drawing and click may have replaced that, and the same row
    // number could then mean another line. The size test comes first, so an index out of range
    // gives false without touching a view.
    return cpu < processors.views.size() && disasm::line_click(processors.views[cpu], *shown, row);
}

bool Debugger::open_disasm_menu(std::size_t cpu, const std::shared_ptr<const DisasmListing>& shown, std::uint64_t row,
                                float x, float y) {
    return cpu < processors.views.size() && disasm::line_right_click(processors.views[cpu], *shown, row, {x, y});
}

bool Debugger::press_graph(std::size_t cpu, float x, float y, Cx& cx) {
    return cpu < processors.views.size() && disasm::graph_press(processors.views[cpu], {x, y}, cx.app().now());
}

bool Debugger::drag_graph(std::size_t cpu, float x, float y) {
    return cpu < processors.views.size() && disasm::graph_drag(processors.views[cpu], {x, y});
}

bool Debugger::size_graph(std::size_t cpu, const ui::Bounds& bounds) {
    return cpu < processors.views.size() && disasm::graph_size(processors.views[cpu], bounds.size);
}

bool Debugger::hover_graph_edge(std::size_t cpu, bool found, std::uint64_t edge) {
    // Without a hit the edge number is ignored and the hover is cleared. Edge 0 is a real edge,
    // which is why the flag is separate.
    const std::optional<std::uint64_t> item = found ? std::optional(edge) : std::nullopt;
    return cpu < processors.views.size() && disasm::graph_hover(processors.views[cpu], item);
}

bool Debugger::jump_graph_edge(std::size_t cpu, float x, float y, Cx& cx) {
    if (cpu >= processors.views.size()) return false;
    CpuView& view = processors.views[cpu];
    // One reading of the clock serves both the pan that the click is tested against and the jump
    // itself, so both belong to the same moment of a running animation.
    const ui::Instant at = cx.app().now();
    return disasm::graph_jump(view, disasm::displayed_pan(view, at), {x, y}, at);
}

// Ends or continues each view's pan animation. Once pan_seconds have passed, the target becomes
// the resting pan and the start time is cleared, which also stops key_disassembly from adding the
// clock to its key. Until then another frame is asked for, since nothing else here would bring the
// next step of the movement.
void Debugger::settle_graph_pans(ui::Window& window, ui::Instant now) {
    for (CpuView& view : processors.views) {
        if (!view.pan_started) continue;
        if (now - *view.pan_started >= std::chrono::duration<float>(disasm::pan_seconds)) {
            view.pan = view.pan_to;
            view.pan_started.reset();
        } else {
            window.request_animation_frame();
        }
    }
}

namespace processor {
namespace {

// The processor view a per-processor panel declares; none when the core has no such processor.
const CpuView* declared_view(const Debugger& d, const PanelDecl& decl) {
    const std::optional<std::size_t> index = d.processors.index_of(decl.kind.cpu.view());
    // The pointer leads into processors.views, so it's for use within one call and must not be
    // kept across a change of that container.
    return index ? &d.processors.views[*index] : nullptr;
}

// Registers, disassembly and call stack of one processor are read together, once per refresh.
void refresh_processor(Debugger& d, const PanelDecl& decl, RefreshPass& pass) {
    if (const std::optional<std::size_t> index = d.processors.index_of(decl.kind.cpu.view())) pass.refresh_cpu(*index);
}

// Shifts present values up by one so that absence has a key of its own: none gives 0, row 0 gives
// 1, row 7 gives 8.
std::uint64_t optional_key(const std::optional<std::size_t>& value) { return value ? *value + 1 : 0; }

std::uint64_t point_key(ui::Point point) {
    // Packs the bits of x into the upper half and those of y into the lower, so (1.0, 2.0) gives
    // 0x3F80000040000000. The widening must come before the shift, as shifting a 32-bit value by
    // 32 is undefined. Bits are compared, not values: 0.0 and -0.0 give different keys.
    return std::uint64_t{std::bit_cast<std::uint32_t>(point.x)} << 32 | std::bit_cast<std::uint32_t>(point.y);
}

// The selection is held as an address and looked up in the present listing, so it stays on its
// instruction when a new listing puts that on another row. An address that isn't listed gives no
// row, and the first of several lines with the same address wins. The scan is linear and runs for
// the key as well as for the render.
std::optional<std::uint64_t> selected_row(const CpuView& view) {
    if (!view.selected_address) return std::nullopt;
    const auto& lines = view.listing->lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].address == *view.selected_address) return i;
    }
    return std::nullopt;
}

// The registers change with every step of the processor: its snapshot is kept while the core's answer is equal.
void key_registers(const Debugger& d, const PanelDecl& decl, ui::Instant, ui::MemoKey& key) {
    // An unknown processor adds nothing, in step with the empty element that render_registers
    // returns for it. The display name is included because it is the panel's title.
    if (const CpuView* view = declared_view(d, decl)) key.add(view->register_view).add(view->display_name.view());
}

void key_call_stack(const Debugger& d, const PanelDecl& decl, ui::Instant, ui::MemoKey& key) {
    if (const CpuView* view = declared_view(d, decl)) key.add(view->call_stack_rows).add(view->display_name.view());
}

// Everything the disassembly panel shows besides the listing's own lines: the marks, the program counter's rows,
// the selection, the graph's mode, pan, size and hovered edge, the decode selector and the follow switch.
void key_disassembly(const Debugger& d, const PanelDecl& decl, ui::Instant now, ui::MemoKey& key) {
    const CpuView* found = declared_view(d, decl);
    if (!found) return;
    const CpuView& view = *found;
    // State that render_disassembly newly comes to read belongs in this chain too, or a change in
    // it alone would leave the key equal.
    key.add(view.listing)
        .add(view.breakpoint_marks)
        .add(view.display_name.view())
        .add(view.pc_annotation.value_or(SharedString()).view());
    // Optional values are shifted by one, as in optional_key, so that none differs from the first.
    // The two switches share one number, graph mode in bit 0 and following in bit 1: a followed
    // linear listing gives 2, a followed graph 3.
    key.add(optional_key(view.pc_line))
        .add(optional_key(view.fetch_pc_line))
        .add(optional_key(selected_row(view)))
        .add(view.hovered_node ? *view.hovered_node + 1 : 0)
        .add(view.mode_index ? *view.mode_index + 1 : 0)
        .add(std::uint64_t{view.graph_mode} | std::uint64_t{disasm::following(view)} << 1)
        .add(point_key(disasm::displayed_pan(view, now)))
        .add(point_key({view.graph_size.width, view.graph_size.height}));
    // A pan animation moves the graph with the clock.
    if (view.pan_started) key.add(static_cast<std::uint64_t>(now.time_since_epoch().count()));
}

ui::Element render_registers(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const CpuView* view = declared_view(d, decl);
    if (!view) return ui::div();
    torvel::CpuWidget registers = torvel::CpuWidget::make(view->register_view);
    // The title is set before dock_header takes the header by move and hands back the one to keep.
    registers.header.title = view->display_name;
    registers.header = dock_header(std::move(registers.header), d, decl, cx);
    // The registers keep their content height: a wrapper of the column's full height would take the room of the
    // panels below it in the same column.
    return ui::div().width(ui::full()).flex_col().child(std::move(registers).into_element());
}

ui::Element render_call_stack(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const CpuView* view = declared_view(d, decl);
    if (!view) return ui::div();
    // The widget is built anew at each render, so its scroll handle comes from the Debugger,
    // looked up by panel id, and the position outlives the widget.
    torvel::CallStackWidget stack =
        torvel::CallStackWidget::make(view->call_stack_rows).track_scroll(d.scroll_handle_for(decl.id.view()));
    stack.header.title = SharedString(fmt::format("{} Call Stack", view->display_name.view()));
    stack.header = dock_header(std::move(stack.header), d, decl, cx);
    return std::move(stack).into_element();
}

ui::Element render_disassembly(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    // The index is kept here rather than just the view, because the listeners below need it to
    // find the view again when they fire.
    const std::optional<std::size_t> index = d.processors.index_of(decl.kind.cpu.view());
    if (!index) return ui::div();
    const std::size_t i = *index;
    const CpuView& view = d.processors.views[i];
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();

    torvel::DisassemblyWidget widget = torvel::DisassemblyWidget::make(view.listing, view.list_scroll);
    widget.header.title = SharedString(fmt::format("{} Disassembly", view.display_name.view()));
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    widget.pc_row = view.pc_line;
    widget.fetch_row = view.fetch_pc_line;
    widget.selected_row = selected_row(view);
    widget = std::move(widget).set_pc_annotation(view.pc_annotation).set_breakpoint_marks(view.breakpoint_marks);
    // The cache lives in the view and is lent to each new widget, so it lasts from one render to
    // the next.
    widget = std::move(widget).set_cache(view.graph_cache);
    widget.mode = view.graph_mode ? torvel::DisasmViewMode::Graph : torvel::DisasmViewMode::Linear;
    widget.follow_pc = disasm::following(view) ? 1 : 0;
    widget.hovered_edge = view.hovered_node;
    // The same function supplies the pan for the key and for jump_graph_edge, so a click during an
    // animation is tested against a position worked out as the drawn one is.
    widget.graph_pan = disasm::displayed_pan(view, cx.app().now());
    // This is the size last stored through size_graph, which the widget reports to by
    // on_graph_bounds below. A changed size therefore reaches the drawing one render later, by way
    // of the key.
    widget.graph_viewport = view.graph_size;

    // Bound arguments come first and the widget's own follow: the index and the listing are fixed
    // here, and the row arrives with the click.
    widget.on_select = ui::bind(weak, &Debugger::click_disasm_line, i, view.listing);
    widget.on_context_menu = ui::bind(weak, &Debugger::open_disasm_menu, i, view.listing);
    widget.on_mode_change = ui::bind(weak, &Debugger::set_graph_mode, i);
    widget.on_pan_start = ui::bind(weak, &Debugger::press_graph, i);
    widget.on_pan_move = ui::bind(weak, &Debugger::drag_graph, i);
    widget.on_graph_bounds = ui::bind(weak, &Debugger::size_graph, i);
    widget.on_edge_hover = ui::bind(weak, &Debugger::hover_graph_edge, i);
    widget.on_edge_click = ui::bind(weak, &Debugger::jump_graph_edge, i);

    // A processor without decode modes gets no selector at all.
    if (!view.modes.empty()) {
        torvel::Segmented selector = torvel::Segmented::make(SharedString(fmt::format("{}-decode", decl.id.view())));
        selector = std::move(selector).option("live", "", "Live");
        for (const LabeledId& mode : view.modes) {
            // The prefix keeps mode ids apart from the fixed "live" option: a mode whose id is
            // also "live" becomes "mode:live". select_decode_mode receives these prefixed values.
            selector = std::move(selector).option(fmt::format("mode:{}", mode.id.view()), "", mode.label.view());
        }
        // An index that is unset or past the end falls back to "live": with three modes, 0 to 2
        // select a mode and 3 doesn't. The test also guards the element access below.
        const bool has_mode = view.mode_index && *view.mode_index < view.modes.size();
        selector = std::move(selector)
                       .selected(has_mode ? fmt::format("mode:{}", view.modes[*view.mode_index].id.view())
                                          : std::string("live"))
                       .on_change(ui::bind(weak, &Debugger::select_decode_mode, i));
        widget.decode_selector = std::move(selector);
    }
    return ui::div().size_full().flex_col().child(std::move(widget).into_element());
}

// The line menu a right click opened on the processor's listing; the first processor's adds data watchpoints too.
void disassembly_popups(const Debugger& d, const PanelDecl& decl, Debugger::Cx& cx,
                        std::vector<ui::Element>& overlays) {
    const std::optional<std::size_t> index = d.processors.index_of(decl.kind.cpu.view());
    // The index is tested first, so the view is read only for a known processor; with no menu open
    // nothing is added to the overlays.
    if (!index || !d.processors.views[*index].context_menu) return;
    const std::size_t i = *index;
    const DisasmMenu& menu = *d.processors.views[i].context_menu;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    const auto copy = [&](SharedString text) {
        return ui::ClickListener(ui::bind(weak, &Debugger::copy_disasm_text, std::move(text)));
    };
    // The last argument of add_watchpoint carries the kind: 0 for execute here, 1 for read and 2
    // for write below. Each range starts at the line's address and spans the line's length.
    std::vector<torvel::menu::MenuEntry> entries = {
        {SharedString("Copy Address"), copy(menu.address_text)},
        {SharedString("Copy Bytes"), copy(menu.bytes_text)},
        {SharedString("Copy Disassembly"), copy(menu.text)},
        {SharedString("Set PC to here"), ui::bind(weak, &Debugger::set_pc_here, i, menu.address)},
        {SharedString("Add execute breakpoint"),
         ui::bind(weak, &Debugger::add_watchpoint, i, menu.address, std::uint32_t{menu.length}, std::uint8_t{0})},
    };
    // Index 0 is the first entry in processors.views; its menu has seven entries, the others'
    // five.
    if (i == 0) {
        entries.push_back(
            {SharedString("Add read breakpoint"),
             ui::bind(weak, &Debugger::add_watchpoint, i, menu.address, std::uint32_t{menu.length}, std::uint8_t{1})});
        entries.push_back(
            {SharedString("Add write breakpoint"),
             ui::bind(weak, &Debugger::add_watchpoint, i, menu.address, std::uint32_t{menu.length}, std::uint8_t{2})});
    }
    // Dismissing the menu runs close_context_menus, which clears the state this function tests, so
    // the next pass adds no overlay.
    overlays.push_back(torvel::menu::context_menu(*theme, menu.at, std::move(entries),
                                                  ui::bind(weak, &Debugger::close_context_menus)));
}

}  // namespace

}  // namespace processor

const PanelHome registers_home{&processor::refresh_processor, &processor::key_registers, &processor::render_registers};
// Designated initialisers must follow the order in which PanelHome declares its members. The other
// homes here are filled by position, so reordering those members would affect them as well.
const PanelHome disassembly_home{.refresh = &processor::refresh_processor,
                                 .key = &processor::key_disassembly,
                                 .render = &processor::render_disassembly,
                                 .popups = &processor::disassembly_popups};
// The call stack's rows come with its processor's registers or disassembly, never on their own.
const PanelHome call_stack_home{nullptr, &processor::key_call_stack, &processor::render_call_stack};
}  // namespace zelvo::debugger::app
