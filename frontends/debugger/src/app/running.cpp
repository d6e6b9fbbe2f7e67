// The Debugger's running state, its run loop on the foreground executor, and the refresh pass that copies the
// core's state into what the panels draw.

#include <algorithm>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "disasm/cpu_view.hpp"
#include "panels/home.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;

namespace {

// What a tick needs of the Debugger, inside the tick's entity update.
class DebuggerTickHost final : public runtime::TickHost {
public:
    DebuggerTickHost(Debugger& debugger, Debugger::Cx& cx) : d_(debugger), cx_(cx) {}
    runtime::Clock::time_point now() override { return cx_.app().now(); }
    void append_console_lines(std::vector<scripting::ConsoleLine> lines) override {
        d_.append_console_lines(std::move(lines));
    }
    void flush_save_ram() override { d_.flush_save_ram(); }
    void clear_view_caches() override { d_.clear_view_caches(); }
    void refresh_panels(bool all_shown) override { d_.refresh_panels(false, !all_shown, cx_); }
    void follow_memory_access() override { d_.follow_memory_access(); }
    void set_status(std::string_view word) override { d_.set_run_status(word); }

private:
    Debugger& d_;
    Debugger::Cx& cx_;
};

ui::Task schedule_tick(ui::WeakEntity<Debugger> weak, std::shared_ptr<runtime::TickSchedule> schedule,
                       ui::Duration delay, ui::App& app);

// One wake-up of the run loop. A Debugger that is gone, or one that stopped running, ends the loop quietly.
void tick(const ui::WeakEntity<Debugger>& weak, const std::shared_ptr<runtime::TickSchedule>& schedule, ui::App& app) {
    const runtime::Nanos wake_late = schedule->woke(app.now());
    (void)weak.update(app, [&](Debugger& d, Debugger::Cx& cx) {
        if (!d.run.running || !d.panels.registry) return;
        if (d.memory.dump) {
            // A dump takes the memory as it was when asked for; the frames wait while its chunks are read.
            d.run.run_task = schedule_tick(weak, schedule, runtime::frame_period(*d.core), app);
            return;
        }
        const WorkspaceLayout& layout = d.panels.registry->layout();
        const std::string_view workspace = d.panels.active_workspace.view();
        scripting::ScriptHost* script = d.script_host && d.script_host->activity() == scripting::HostActivity::Active
                                            ? d.script_host.get()
                                            : nullptr;
        const runtime::TickInput input{
            *d.core, script, d.breakpoints.active,
            runtime::tracking_mode(layout, workspace, d.panels.hidden_panels, d.memory.view.follow_access),
            d.kind_shown(PanelKind::Id::AudioScope)};
        DebuggerTickHost host(d, cx);
        const runtime::TickEnd end = runtime::run_tick(d.run, input, host, wake_late);
        ++d.run.ticks;
        cx.notify();
        if (end != runtime::TickEnd::Continue) return;
        const ui::Duration sleep = schedule->sleep(app.now(), runtime::frame_period(*d.core));
        // Replacing the handle of the task that is running now cancels nothing: it has already started.
        d.run.run_task = schedule_tick(weak, schedule, sleep, app);
    });
}

ui::Task schedule_tick(ui::WeakEntity<Debugger> weak, std::shared_ptr<runtime::TickSchedule> schedule,
                       ui::Duration delay, ui::App& app) {
    return app.spawn_after(
        delay, [weak = std::move(weak), schedule = std::move(schedule)](ui::App& a) { tick(weak, schedule, a); });
}

}  // namespace

void Debugger::set_running(bool run_now, Cx& cx) {
    if (run_now && !run.running) {
        set_run_status("running");
        run.start(cx.app().now());
        run.run_task =
            schedule_tick(cx.weak_entity(), std::make_shared<runtime::TickSchedule>(), ui::Duration::zero(), cx.app());
        cx.notify();
    } else if (!run_now && run.running) {
        run.running = false;
        set_run_status("paused");
        run.run_task.reset();
        run.reset_timing();
        clear_view_caches();
        refresh_panels(false, false, cx);
        cx.notify();
    }
}

void Debugger::stop_with_status(std::string_view word, Cx& cx) {
    clear_view_caches();
    refresh_panels(false, false, cx);
    set_run_status(word);
    run.running = false;
    run.run_task.reset();
    follow_memory_access();
    cx.notify();
}

bool Debugger::kind_shown(PanelKind::Id kind) const {
    if (!panels.registry) return false;
    return runtime::kind_shown(panels.registry->layout(), panels.active_workspace.view(), panels.hidden_panels, kind);
}

void Debugger::update_access_tracking() {
    if (!panels.registry) return;
    core->set_access_tracking(runtime::tracking_mode(panels.registry->layout(), panels.active_workspace.view(),
                                                     panels.hidden_panels, memory.view.follow_access));
}

namespace {

// One refresh pass over the panels of the active workspace that `wanted` names: each one's home is asked (a
// running frame's pass skips the panels not declared live, unless live refresh is on, and a hidden panel whose
// home waits is skipped), then the work the homes share is done once.
template <class Wanted>
void refresh_pass(Debugger& d, RefreshPass& pass, const Wanted& wanted) {
    if (!d.panels.registry) return;
    const std::string_view workspace = d.panels.active_workspace.view();
    for (const PanelDecl& decl : d.panels.registry->layout().panels) {
        const PanelHome& home = home_of(decl.kind.id);
        if (!home.refresh || !decl.visible_in(workspace) || !wanted(decl, home)) continue;
        if (pass.live_only && !d.prefs.live_refresh && !decl.live) continue;
        if (home.waits_while_hidden && d.is_hidden(decl.id.view())) continue;
        home.refresh(d, decl, pass);
    }
    for (const std::size_t index : pass.cpu_views) d.processors.views[index].refresh(*d.core, pass.reset_marks);
    if (pass.read_resources) d.graphics_refresh().all(pass.graphics);
    for (const auto& [refresh, decl] : pass.after_shared) refresh(d, *decl);
}

}  // namespace

void Debugger::refresh_panels(bool reset_marks, bool live_only, Cx&) {
    RefreshPass pass;
    pass.reset_marks = reset_marks;
    pass.live_only = live_only;
    pass.graphics.live_only = live_only;
    refresh_pass(*this, pass, [](const PanelDecl&, const PanelHome&) { return true; });
}

void Debugger::refresh_waiting_panels() {
    RefreshPass pass;
    refresh_pass(*this, pass, [](const PanelDecl&, const PanelHome& home) { return home.waits_while_hidden; });
}

void Debugger::refresh_linked_panels(std::string_view link) {
    RefreshPass pass;
    pass.read_resources = false;
    refresh_pass(*this, pass,
                 [link](const PanelDecl& decl, const PanelHome&) { return decl.link && *decl.link == link; });
}

void Debugger::clear_view_caches() {
    graphics.views.clear_keys();
    for (CpuView& view : processors.views) view.code_hash.reset();
}

void Debugger::on_state_loaded(std::string_view slot_name, Cx& cx) {
    clear_view_caches();
    follow_memory_access();
    set_status(fmt::format("loaded {}", slot_name));
    // Paused, nothing else would bring the screen, registers, disassembly, MMIO and memory up to the loaded state.
    refresh_panels(true, false, cx);
}

}  // namespace zelvo::debugger::app
