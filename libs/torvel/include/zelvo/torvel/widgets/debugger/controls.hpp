#pragma once
// The run controls: run, pause, step, reset, save and load state, and one "until" button per step target of
// the attached core. Every action is a callback of the debugger.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "zelvo/models/debugger/records.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct ControlsWidget {
    using UntilCallback = ui::SharedCallback<void(const SharedString& target, ui::Window&, ui::App&)>;

    std::vector<models::debugger::LabeledId> targets;
    bool running = false;
    PanelHeader header = PanelHeader::of(widgets::info::controls);
    std::optional<ui::ClickListener> on_run, on_pause, on_step, on_reset, on_save_state, on_load_state;
    UntilCallback on_until;

    ControlsWidget with_until(UntilCallback cb) && {
        on_until = std::move(cb);
        return std::move(*this);
    }

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace controls {
// One square 28 px button; the active one is lit in the accent colour, and only a button with a callback
// hovers, shows the pointer and reacts.
ui::Element icon_button(const Theme& theme, const char* id, SharedString icon, bool active,
                        std::optional<ui::ClickListener> on_click);
}  // namespace controls

}  // namespace zelvo::torvel
