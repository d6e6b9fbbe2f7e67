#pragma once
// The per-processor panels' record: one view per processor of the core, kept between frames. The views
// themselves (registers, disassembly window, call stack) are the disassembly view model's records
// (disasm/cpu_view); the panels' homes (processor.cpp) key and draw them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "disasm/cpu_view.hpp"

namespace zelvo::debugger::app {

using disasm::CpuView;
using disasm::DisasmListing;
using disasm::DisasmMenu;

// The Debugger's record of the per-processor panels: one view per processor, in the core's order.
struct Processors {
    std::vector<CpuView> views;

    // The index of the processor's view; none when the core has no such processor.
    std::optional<std::size_t> index_of(std::string_view cpu) const;
};

struct PanelHome;
// The homes of the three per-processor kinds.
extern const PanelHome registers_home;
extern const PanelHome disassembly_home;
extern const PanelHome call_stack_home;

}  // namespace zelvo::debugger::app
