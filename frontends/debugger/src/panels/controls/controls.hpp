#pragma once
// The run controls' home: run, pause, step, reset, the run to one of the core's step targets, and the save and
// load of the selected slot.

#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"

namespace zelvo::debugger::app {

struct PanelHome;

struct ControlsPanel {
    // The core's step targets (id, label), read once when the game opens.
    std::vector<std::pair<SharedString, SharedString>> step_targets;
};

extern const PanelHome controls_home;

}  // namespace zelvo::debugger::app
