#include "app/debugger.hpp"

#include "disasm/cpu_view.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::Dock;
using models::workspace::PanelDecl;
using torvel::DockSlot;
using torvel::PanelIdSet;
using torvel::PanelView;

PanelElementsCell::Borrow::Borrow(PanelElementsCell& cell) : cell_(cell) {
    if (cell_.borrowed) fatal("the panel element map was borrowed twice");
    cell_.borrowed = true;
}

ui::Element RegisteredPanel::render(ui::Window& /*window*/, ui::Context<RegisteredPanel>& /*cx*/) {
    PanelElementsCell::Borrow built(*elements);
    if (index >= built->size() || !(*built)[index]) return ui::div();
    ui::Element element = std::move(*(*built)[index]);
    (*built)[index].reset();
    return element;
}

void toggle_hidden(PanelIdSet& set, SharedString key) {
    if (auto it = set.find(key.view()); it != set.end()) {
        set.erase(it);
    } else {
        set.insert(std::move(key));
    }
}

Debugger::Debugger(std::unique_ptr<DebugCore> owned, GameKey key, Cx& cx)
    : core(std::move(owned)),
      game_key(std::move(key)),
      breakpoints{BreakpointList{}, cx.app().make<torvel::TextInput>([](ui::Context<torvel::TextInput>& c) {
                      return torvel::TextInput::make(c, "address...");
                  })},
      script(ScriptPanels::make(cx.app(), game_key.system == System::Gba ? std::string_view{} : starter_script)),
      fields{cx.app().make<torvel::TextInput>(
                 [](ui::Context<torvel::TextInput>& c) { return torvel::TextInput::make(c, "go to..."); }),
             cx.app().make<torvel::TextInput>(
                 [](ui::Context<torvel::TextInput>& c) { return torvel::TextInput::make(c, "filter messages..."); }),
             cx.app().make<torvel::TextInput>([](ui::Context<torvel::TextInput>& c) {
                 return torvel::TextInput::make(c, "Anonymous").with_printable_ascii_only().with_masked();
             })} {}

Debugger Debugger::make(std::unique_ptr<DebugCore> core, GameKey game_key,
                        std::shared_ptr<logging::LogBuffer> log_buffer, logging::DedupFlag log_options, Cx& cx) {
    ui::App& app = cx.app();
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();

    // One view per processor, in the core's order.
    std::vector<CpuInfo> processors = core->processors();
    if (processors.empty()) fatal(no_processor_message);

    // The fields and the editor (made in the constructor) and their subscriptions.
    Debugger d(std::move(core), std::move(game_key), cx);
    d.processors.views.reserve(processors.size());
    for (const CpuInfo& cpu : processors) d.processors.views.push_back(CpuView::for_processor(cpu));
    for (CpuView& view : d.processors.views) view.refresh(*d.core, true);

    using torvel::TextInputEvent;
    auto copy_log_filter = [weak](const ui::Entity<torvel::TextInput>& field, const TextInputEvent&, ui::App& a) {
        ui::bind(weak, &Debugger::set_log_filter, std::string(field.read().text().view())).run(a);
    };
    d.subscriptions_.push_back(
        app.subscribe<torvel::TextInput, TextInputEvent>(d.fields.log_filter_input, copy_log_filter));
    // Enter in the breakpoint address field adds, as the add button does, and Enter in the memory jump field
    // jumps; typing alone changes nothing.
    d.subscriptions_.push_back(app.subscribe<torvel::TextInput, TextInputEvent>(
        d.fields.goto_input, [weak](const ui::Entity<torvel::TextInput>&, const TextInputEvent& event, ui::App& a) {
            if (event == TextInputEvent::Submit) ui::bind(weak, &Debugger::jump_to_typed_address).run(a);
        }));
    d.subscriptions_.push_back(app.subscribe<torvel::TextInput, TextInputEvent>(
        d.breakpoints.address_input,
        [weak, field = d.breakpoints.address_input.downgrade()](const ui::Entity<torvel::TextInput>&,
                                                                const TextInputEvent& event, ui::App& a) {
            if (event != TextInputEvent::Submit || !field.upgrade()) return;
            ui::bind(weak, &Debugger::add_breakpoint).run(a);
        }));
    d.subscribe_script_panels(weak, app);

    // The breakpoint panel's processor choice (a second call, as the contract allows it to differ).
    for (const CpuInfo& cpu : d.core->processors()) d.breakpoints.processors.emplace_back(cpu.id, cpu.name);

    // The run-until targets of the controls panel.
    for (const LabeledId& target : d.core->step_targets())
        d.run_controls.step_targets.emplace_back(target.id, target.label);

    // The script workspace goes last; a layout without one keeps its order.
    WorkspaceLayout layout = d.core->manifest();
    (void)layout.move_workspace_last("script");
    d.panels.active_workspace = layout.workspaces.empty() ? SharedString() : layout.workspaces.front().id;

    // The output opens at the first samples of a run; a core without a format stays silent.
    d.run.audio.format = d.core->audio_spec();
    d.run.audio.open_failed = !d.run.audio.format;

    // A layout that does not validate stops the program; a valid one gets one view per declared panel.
    d.panels.panel_elements = std::make_shared<PanelElementsCell>();
    if (auto valid = layout.validate(); !valid) {
        fatal(fmt::format("{}: ManifestError {{ message: \"{}\" }}", invalid_manifest_message, valid.error().message));
    }
    const PanelElements cell = d.panels.panel_elements;
    cell->built.resize(layout.panels.size());
    std::size_t declared = 0;
    ++d.panels.registry_build;
    d.panels.registry = torvel::DockRegistry::build(std::move(layout), [&](const PanelDecl& decl) {
        ui::Entity<RegisteredPanel> view = app.make<RegisteredPanel>([&](ui::Context<RegisteredPanel>&) {
            return RegisteredPanel{decl.id, declared, cell};
        });
        ++declared;
        return PanelView::of(std::move(view));
    });

    // Each panel's scroll state; a repeated id keeps the last state.
    for (const PanelDecl& decl : d.panels.registry->layout().panels) {
        d.panels.panel_scroll.insert_or_assign(std::string(decl.id.view()), std::make_shared<ui::ScrollState>());
    }

    // The status line, the cartridge record and the MMIO registers as the core has them now.
    d.summary = torvel::SystemSummary::from_core(d.core->system_info());
    d.set_status("paused");
    d.cartridge.cover.panel = std::make_shared<const CartridgePanel>(d.core->cartridge_panel());
    d.mmio.groups = d.core->shared_mmio_registers();

    // The screen's first picture, when the core has one.
    if (FrameView frame = d.core->frame(); !frame.pixels.empty()) {
        d.framebuffer.image = torvel::widgets::FrameImage::from_rgba(frame);
    }

    // The memory panel over the core's regions, its first page read.
    d.memory.view = MemoryView::over(d.core->memory_regions());
    d.memory.view.load_page(0, *d.core);

    // The log panel over the captured log.
    d.log.view = logging::LogViewState::make(std::move(log_buffer), std::move(log_options));
    d.refresh_log();

    // The script host of this core.
    d.script_host = std::make_unique<scripting::ScriptHost>(*d.core);

    // The data folder, the log hidden, and the run's clocks.
    d.data_dir = storage::base_dir();
    d.panels.hidden_panels.insert(SharedString(builtin::log.id));
    d.run.run_deadline = runtime::Clock::now();
    d.run.last_save_ram_flush = d.run.run_deadline;

    // Preferences: with no record nothing is applied and no theme installed.
    if (std::optional<preferences::Preferences> record = preferences::load_preferences()) {
        preferences::ApplyHooks hooks;
        hooks.cpu_views = [&d](bool follow_pc, bool show_bytes) {
            for (CpuView& view : d.processors.views) {
                if (view.follow_pc != follow_pc) disasm::set_follow_pc(view, *d.core, follow_pc);
                if (view.show_bytes != show_bytes) disasm::toggle_show_bytes(view);
            }
        };
        hooks.refresh_log = [&d] { d.refresh_log(); };
        preferences::apply(app, *record, d.prefs, *d.log.view.deduplicate, hooks);
    }

    // Every shown panel's data, with no change marks.
    d.refresh_panels(true, false, cx);
    return d;
}

Debugger::~Debugger() {
    if (!core) return;  // moved from
    if (run.run_task) run.run_task->cancel();
    flush_save_ram();
    if (panels.panel_elements) {
        PanelElementsCell::Borrow built(*panels.panel_elements);
        built->clear();
    }
    script_host.reset();
    subscriptions_.clear();
    panels = PanelState{};
    processors.views.clear();
    memory = MemoryPanel{};
    framebuffer.image.reset();
    cartridge = {};
    core.reset();
    run.audio.output.reset();
}

void Debugger::flush_save_ram() {
    if (!core) return;
    if (auto notice = runtime::flush_save_ram(*core, game_data_restored, save_ram_persistence, data_dir, game_key,
                                              run.save_ram_flush))
        run.notice = std::move(notice);
    run.standing_notice = runtime::save_ram_standing_notice(run.save_ram_flush);
}

void Debugger::set_status(std::string_view word) {
    set_run_status(word);
    if (run.running) run.notice = std::string(word);
}

void Debugger::set_run_status(std::string_view word) {
    // Set with every running frame: the text the status already holds is kept, and so is what it is shown by.
    std::string line = core->status_line(word);
    if (summary.status.view() != line) summary.status = SharedString(std::move(line));
}

void Debugger::select_workspace(SharedString id, Cx& cx) {
    panels.active_workspace = std::move(id);
    // The newly shown panels have had nothing fetched for them while hidden.
    refresh_panels(false, false, cx);
    cx.notify();
}

void Debugger::toggle_panel_id(SharedString id, Cx& cx) {
    if (panels.registry) {
        if (auto host = panels.registry->layout().host_of(panels.active_workspace.view(), id.view())) id = *host;
    }
    toggle_hidden(panels.hidden_panels, id);
    // A panel coming back into view gets fresh content (the refresh skips those that wait while hidden); hiding
    // never refreshes.
    if (!panels.hidden_panels.contains(id.view())) refresh_waiting_panels();
    cx.notify();
}

ui::ScrollHandle Debugger::scroll_handle_for(std::string_view id) const {
    if (auto it = panels.panel_scroll.find(std::string(id)); it != panels.panel_scroll.end()) return it->second;
    return std::make_shared<ui::ScrollState>();
}

PanelIdSet Debugger::toggled_groups(std::string_view id) const {
    if (id == builtin::mmio.id) return mmio.open;
    const auto& sets = structured.groups;
    if (auto it = sets.find(std::string(id)); it != sets.end()) return it->second;
    return {};
}

PanelIdSet Debugger::requested_panel_ids() const {
    PanelIdSet ids;
    if (!panels.registry) return ids;
    for (const PanelDecl& decl : panels.registry->layout().panels) {
        if (decl.visible_in(panels.active_workspace.view())) ids.insert(decl.id);
    }
    if (!prefs.show_log) {
        if (auto it = ids.find(builtin::log.id); it != ids.end()) ids.erase(it);
    }
    return ids;
}

bool Debugger::is_hidden(std::string_view id) const {
    if (panels.hidden_panels.contains(id)) return true;
    if (!panels.registry) return false;
    auto host = panels.registry->layout().host_of(panels.active_workspace.view(), id);
    return host && panels.hidden_panels.contains(host->view());
}

std::array<std::vector<DockSlot>, 4> Debugger::dock_regions(const PanelIdSet& requested) const {
    std::array<std::vector<DockSlot>, 4> regions;
    if (!panels.registry || requested.empty()) return regions;
    const torvel::DockRegistry& registry = *panels.registry;
    const WorkspaceLayout& layout = registry.layout();
    const std::string_view workspace = panels.active_workspace.view();

    // Host id to the composition that pairs it with a requested companion here; a later one replaces an earlier.
    std::unordered_map<std::string_view, const models::workspace::Composition*> companions;
    for (const auto& c : layout.compositions) {
        if (c.workspace.view() != workspace || !requested.contains(c.host.view()) ||
            !requested.contains(c.companion.view())) {
            continue;
        }
        companions.insert_or_assign(c.host.view(), &c);
    }
    std::unordered_set<std::string_view> companion_ids;
    for (const auto& [host, c] : companions) companion_ids.insert(c->companion.view());

    for (std::size_t region = 0; region < regions.size(); ++region) {
        std::vector<DockSlot>& items = regions[region];
        items.reserve(4);
        for (const PanelDecl* decl : layout.resolve_dock(workspace, static_cast<Dock>(region))) {
            const std::string_view id = decl->id.view();
            if (!requested.contains(id) || companion_ids.contains(id)) continue;
            const torvel::DockEntry* entry = registry.find_panel(id);
            if (entry == nullptr) continue;
            DockSlot slot{std::nullopt, entry->view, DockSlot::no_companion, is_hidden(id)};
            if (auto it = companions.find(id); it != companions.end()) {
                slot.mode = it->second->mode;
                if (const torvel::DockEntry* c = registry.find_panel(it->second->companion.view())) {
                    slot.companion = c->view;
                }
            }
            items.push_back(std::move(slot));
        }
        std::ranges::stable_partition(items, [](const DockSlot& s) { return !s.collapsed; });
    }
    return regions;
}

}  // namespace zelvo::debugger::app
