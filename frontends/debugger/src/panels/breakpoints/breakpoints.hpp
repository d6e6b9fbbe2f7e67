#pragma once
// The breakpoints panel's state: the user's breakpoints and watchpoints, the enabled ones handed to the run loop,
// the processors they can name, the kind the panel adds and its address field. The breakpoint view model
// (disasm/breakpoints) changes this record; the panel's home and its commands are in breakpoints.cpp.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

struct BreakpointEntry {
    SharedString cpu;
    SharedString region;
    std::uint64_t id = 0;
    SharedString label;
    SharedString register_label;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint8_t kind = 0;
    bool enabled = true;
};

struct BreakpointList {
    std::vector<BreakpointEntry> entries;
    std::vector<Breakpoint> active;
    std::vector<std::pair<SharedString, SharedString>> processors;  // id, display name
    std::uint64_t next_id = 0;
    std::optional<ui::Point> kind_menu;
    std::uint8_t kind = 0;
};

// The Debugger's record of the panel: the list and the address field the panel adds from (Enter in it adds, as
// the add button does).
struct BreakpointsPanel : BreakpointList {
    ui::Entity<torvel::TextInput> address_input;
};

struct PanelHome;
extern const PanelHome breakpoints_home;

}  // namespace zelvo::debugger::app
