// The run controls: their commands, and the panel, which shows the step targets and whether the game runs.

#include "panels/controls/controls.hpp"

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/widgets/debugger/controls.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

namespace controls_panel {

// The word a run to a step target ends with; a run of the loop reads some codes differently.
std::string_view run_until_word(StopReason reason) {
    switch (reason) {
        case StopReason::Completed: return "frame complete";
        case StopReason::BreakpointHit: return "breakpoint";
        case StopReason::WatchedEvent: return "event";
        case StopReason::TargetReached: return "target reached";
        case StopReason::BudgetExhausted: return "no event within execution budget";
        case StopReason::Unsupported: return "unsupported step target";
    }
    return "unsupported step target";
}

}  // namespace controls_panel

void Debugger::step(Cx& cx) {
    update_access_tracking();
    core->debug_step();
    stop_with_status("paused", cx);
}

void Debugger::reset(Cx& cx) {
    core->reset();
    clear_view_caches();
    refresh_panels(true, false, cx);
    set_run_status("reset");
    run.running = false;
    run.run_task.reset();
    // The figures were of the run that the reset ended.
    run.reset_timing();
    cx.notify();
}

void Debugger::run_until(const SharedString& target, Cx& cx) {
    update_access_tracking();
    const StopReason reason = core->run_to_event(target.view());
    stop_with_status(controls_panel::run_until_word(reason), cx);
}

namespace controls_panel {

// The targets are the core's, fixed for the game: only the run state changes what the panel shows.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) { key.add(std::uint64_t{d.run.running}); }

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    torvel::ControlsWidget controls;
    for (const auto& [id, label] : d.run_controls.step_targets) controls.targets.push_back({id, label});
    controls.running = d.run.running;
    controls.header = dock_header(std::move(controls.header), d, decl, cx);
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    controls.on_run = ui::bind(weak, &Debugger::set_running, true);
    controls.on_pause = ui::bind(weak, &Debugger::set_running, false);
    controls.on_step = ui::bind(weak, &Debugger::step);
    controls.on_reset = ui::bind(weak, &Debugger::reset);
    controls.on_save_state = ui::bind(weak, &Debugger::save_selected_state);
    controls.on_load_state = ui::bind(weak, &Debugger::load_selected_state);
    return std::move(controls).with_until(ui::bind(weak, &Debugger::run_until)).into_element();
}

}  // namespace controls_panel

const PanelHome controls_home{nullptr, &controls_panel::key, &controls_panel::render};

}  // namespace zelvo::debugger::app
