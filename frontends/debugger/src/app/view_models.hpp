#pragma once
// The per-processor, breakpoint and graphics-grid view state the Debugger keeps between frames. These are
// the records with their starting values; the commands and refresh code that change them live beside their panels.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

namespace zelvo::debugger::app {

using Clock = std::chrono::steady_clock;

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
    std::optional<Clock::time_point> pan_started;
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
    std::unordered_map<std::string, std::uint64_t> previous_registers;

    static CpuView for_processor(const CpuInfo& cpu);
    // Registers with their change marks, the disassembly half and the call stack, as the core has them now.
    void refresh(const DebugCore& core, bool reset_marks);
    // The disassembly half of a refresh (its listing is built by the disassembly view model).
    void refresh_disassembly(const DebugCore& core, bool force);
};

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

struct GridHover {
    std::uint64_t item = 0;
    ui::Point at;
};

struct GridSelection {
    std::optional<GridHover> hover;
    bool pinned = false;
    std::uint64_t popup_item = 0;
    ui::Point popup_point;
    std::unordered_map<std::string, std::uint64_t> selected_items;
    std::optional<SharedString> resource;
    ui::Size view_size;
    bool overlays_open = false;
};

// Palette, bitmap, tileset, tilemap, sprites; the tilemap grid starts with its overlays shown.
struct GridSelections {
    GridSelection palette;
    GridSelection bitmap;
    GridSelection tileset;
    GridSelection tilemap = tilemap_start();

    static GridSelection tilemap_start() {
        GridSelection s;
        s.overlays_open = true;
        return s;
    }
    GridSelection sprites;
};

}  // namespace zelvo::debugger::app
