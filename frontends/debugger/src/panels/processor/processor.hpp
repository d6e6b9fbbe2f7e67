#pragma once
// The per-processor panels' state: one view per processor of the core (its registers with their change marks,
// its disassembly window with the graph's pan and the line menu, its call stack), kept between frames. The
// disassembly view model (disasm/cpu_view) changes these records; the panels' homes (processor.cpp) refresh,
// key and draw them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/widgets/debugger/callstack.hpp"
#include "zelvo/torvel/widgets/disassembly/listing.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/platform.hpp"

namespace zelvo::debugger::app {

// The listing, its marks and the widget's cache are the disassembly widget's own types, so the panel gets new
// references to them and never a copy.
using DisasmListing = torvel::disassembly::DisasmListing;

// Copies of the right-clicked line's texts, so the menu outlives a listing that is replaced under it.
struct DisasmMenu {
    SharedString address_text;
    SharedString bytes_text;
    SharedString text;
    ui::Point at;
    std::uint32_t address = 0;
    std::uint8_t length = 0;
};

using CallStackRow = torvel::CallStackRow;

struct CpuView {
    std::optional<std::uint64_t> mode_index;
    std::optional<std::uint64_t> hovered_node;
    std::optional<std::uint64_t> code_hash;
    std::optional<std::size_t> pc_line;
    std::optional<std::size_t> fetch_pc_line;
    std::vector<LabeledId> modes;
    std::vector<Breakpoint> cpu_breakpoints;
    std::optional<std::uint32_t> selected_address;
    ui::Point pan_from;
    ui::Point pan_to;
    std::optional<ui::Instant> pan_started;
    std::optional<DisasmMenu> context_menu;
    std::optional<SharedString> pc_annotation;
    std::shared_ptr<const DisasmListing> listing = std::make_shared<const DisasmListing>();
    ui::UniformListScrollHandle list_scroll = std::make_shared<ui::UniformListState>();
    // Owned by the disassembly widget, which lays the graph out into it.
    torvel::disassembly::SharedViewCache graph_cache = std::make_shared<torvel::disassembly::DisasmViewCache>();
    SharedString cpu_id;
    SharedString region_id;
    torvel::disassembly::SharedBreakpointMarks breakpoint_marks =
        std::make_shared<const torvel::disassembly::BreakpointMarks>();
    ui::Point pan;
    ui::Size graph_size;
    std::optional<ui::Point> drag_anchor;
    std::uint32_t listing_start = 0;
    bool follow_pc = true;
    // Set by a graph jump: this view stops following without touching the shared preference in `follow_pc`;
    // the next follow switch clears it.
    bool follow_suspended = false;
    bool show_bytes = false;
    bool graph_mode = false;
    SharedString display_name;
    std::shared_ptr<const RegisterView> register_view = std::make_shared<const RegisterView>();
    std::shared_ptr<const std::vector<torvel::CallStackRow>> call_stack_rows =
        std::make_shared<const std::vector<torvel::CallStackRow>>();
    // Each register's value at the last refresh, by name, in the order the core first answered them: a refresh
    // finds a register at its own place, so marking the changes allocates nothing.
    std::vector<std::pair<SharedString, std::uint64_t>> previous_registers;

    static CpuView for_processor(const CpuInfo& cpu);
    // Registers with their change marks, the disassembly half and the call stack, as the core has them now.
    void refresh(const DebugCore& core, bool reset_marks);
    // The disassembly half of a refresh (its listing is built by the disassembly view model).
    void refresh_disassembly(const DebugCore& core, bool force);
};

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
