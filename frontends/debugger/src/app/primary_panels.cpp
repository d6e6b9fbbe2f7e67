// The run controls and the built-in panels: screen, cartridge, controls and save states. The panels only read
// what the Debugger holds; their buttons reach it through weak handles, so a frame drawn for a Debugger that has
// since been replaced does nothing when clicked.

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "zelvo/torvel/widgets/debugger/cartridge.hpp"
#include "zelvo/torvel/widgets/debugger/controls.hpp"
#include "zelvo/torvel/widgets/debugger/savestates.hpp"
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

namespace {

// The word a run to a step target ends with; a run of the loop reads some codes differently.
std::string_view run_until_word(StopReason reason) {
    // There is no default case, so a compiler that checks enum switches can point out a StopReason
    // added later without a word here.
    switch (reason) {
        case StopReason::Completed: return "frame complete";
        case StopReason::BreakpointHit: return "breakpoint";
        case StopReason::WatchedEvent: return "event";
        case StopReason::TargetReached: return "target reached";
        case StopReason::BudgetExhausted: return "no event within execution budget";
        case StopReason::Unsupported: return "unsupported step target";
    }
    // Reached only by a value outside the enumerators; without this line the function would run
    // off its end with no result.
    return "unsupported step target";
}

}  // namespace

// Access tracking is brought up to date before the core moves, and the stop goes through
// stop_with_status, the ending run_until shares with a different word.
void Debugger::step(Cx& cx) {
    update_access_tracking();
    core->debug_step();
    stop_with_status("paused", cx);
}

void Debugger::reset(Cx& cx) {
    core->reset();
    // The caches were filled before the reset, so they are dropped before refresh_panels runs; the
    // other way round the refresh could still meet old entries.
    clear_view_caches();
    refresh_panels(true, false, cx);
    set_status("reset");
    // The flag and the task go together: the controls panel draws run.running, so clearing only
    // the task would leave it showing a running core.
    run.running = false;
    run.run_task.reset();
    cx.notify();
}

// The core runs inside this call and hands back why it stopped, so the status is set once per run.
// A run that gives TargetReached, for instance, ends with "target reached".
void Debugger::run_until(const SharedString& target, Cx& cx) {
    update_access_tracking();
    const StopReason reason = core->run_to_event(target.view());
    stop_with_status(run_until_word(reason), cx);
}

void Debugger::render_primary_panels(const torvel::PanelIdSet& requested, Cx& cx,
                                     std::unordered_map<std::string, ui::Element>& map) {
    // Takes the widget's own header by value and returns it with only the collapsed flag and the
    // toggle replaced, so whatever else the widget put there survives. It captures by reference
    // and must not outlive this call.
    const auto header = [&](torvel::PanelHeader h, std::string_view id) {
        h.collapsed = is_hidden(id);
        h.on_toggle = ui::bind(cx.weak_entity(), &Debugger::toggle_panel_id, SharedString(id));
        return h;
    };

    if (requested.contains(builtin::framebuffer.id)) {
        torvel::widgets::FramebufferWidget screen = torvel::widgets::FramebufferWidget::make(framebuffer_image);
        screen.header = header(std::move(screen.header), builtin::framebuffer.id);
        map.insert_or_assign(std::string(builtin::framebuffer.id), std::move(screen).into_element());
    }

    // Being requested is not enough here: without a cartridge record the map gets no entry for
    // this id.
    if (requested.contains(builtin::cartridge.id) && cover.panel) {
        // The cover is converted once per new record, never per frame.
        if (cartridge_cover.first != cover.panel) {
            // The record is stored beside its picture as the key that the next frame compares;
            // updating one without the other would show the wrong cover.
            cartridge_cover = {cover.panel, torvel::cartridge::cover_image(*cover.panel)};
        }
        torvel::CartridgeWidget cartridge;
        cartridge.panel = cover.panel;
        cartridge.cover = cartridge_cover.second;
        cartridge.header = header(std::move(cartridge.header), builtin::cartridge.id);
        map.insert_or_assign(std::string(builtin::cartridge.id), std::move(cartridge).into_element());
    }

    if (requested.contains(builtin::controls.id)) {
        torvel::ControlsWidget controls;
        for (const auto& [id, label] : step_targets) controls.targets.push_back({id, label});
        controls.running = run.running;
        controls.header = header(std::move(controls.header), builtin::controls.id);
        const ui::WeakEntity<Debugger> weak = cx.weak_entity();
        controls.on_run = ui::bind(weak, &Debugger::set_running, true);
        controls.on_pause = ui::bind(weak, &Debugger::set_running, false);
        controls.on_step = ui::bind(weak, &Debugger::step);
        controls.on_reset = ui::bind(weak, &Debugger::reset);
        // The selected slot at the time of the click, not of the render.
        controls.on_save_state = [weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            (void)weak.update(app, [](Debugger& self, Cx& c) { self.save_state(self.selected_slot, c); });
        };
        // Loading reads selected_slot just as late as saving does: if another slot is picked after
        // this frame was drawn, the click loads the newly picked one.
        controls.on_load_state = [weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            (void)weak.update(app, [](Debugger& self, Cx& c) { self.load_state(self.selected_slot, c); });
        };
        controls = std::move(controls).with_until(ui::bind(weak, &Debugger::run_until));
        map.insert_or_assign(std::string(builtin::controls.id), std::move(controls).into_element());
    }

    if (requested.contains(builtin::savestates.id)) {
        // The rows are copied so that the move below empties the copy and not slot_rows, which the
        // next frame reads again.
        std::vector<torvel::SavestateSlot> rows = slot_rows->rows;
        torvel::SavestatesWidget states = torvel::SavestatesWidget::make(std::move(rows), slot_rows->picture_size)
                                              .track_scroll(scroll_handle_for(builtin::savestates.id));
        states.selected = SharedString(storage::slot_key(selected_slot));
        states.on_action = ui::bind(cx.weak_entity(), &Debugger::slot_row_action);
        states.header = header(std::move(states.header), builtin::savestates.id);
        map.insert_or_assign(std::string(builtin::savestates.id), std::move(states).into_element());
    }
}

}  // namespace zelvo::debugger::app
