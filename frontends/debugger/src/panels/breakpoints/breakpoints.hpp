#pragma once
// The breakpoints panel's state: the list of the breakpoint view model (disasm/breakpoints, which keeps the user's
// breakpoints and watchpoints and hands them to the run loop and the views) and the panel's address field. The
// panel's home and its commands are in breakpoints.cpp.

#include "disasm/breakpoints.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

using disasm::BreakpointEntry;
using disasm::BreakpointList;

// The Debugger's record of the panel: the list and the address field the panel adds from (Enter in it adds, as
// the add button does).
struct BreakpointsPanel : BreakpointList {
    ui::Entity<torvel::TextInput> address_input;
};

struct PanelHome;
extern const PanelHome breakpoints_home;

}  // namespace zelvo::debugger::app
