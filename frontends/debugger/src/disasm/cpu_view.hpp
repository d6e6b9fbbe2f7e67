#pragma once
// A processor's view, kept between frames: its registers with their change marks, its disassembly window with the
// graph's pan and the line menu, its call stack. The disassembly half is which 200-line window of the listing it
// holds, where that window is anchored, the program-counter and breakpoint marks, and what the listing's pointer
// actions change. Only these functions ask the core for disassembly; the per-processor panels draw the snapshots
// they publish.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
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

namespace zelvo::debugger::disasm {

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
};

inline constexpr std::uint64_t window_lines = 200;
// Address units before the program counter where the search for an aligned start begins (linear view).
inline constexpr std::uint32_t linear_lead = 48;
inline constexpr float pan_seconds = 0.26f;

// Rebuilds or revalidates the listing and all its marks.
void refresh_disassembly(CpuView& view, const DebugCore& core, bool force);
void locate_pc(CpuView& view, const DebugCore& core, std::uint32_t pc);
void rebuild_breakpoint_marks(CpuView& view);
// Republishes the same lines with the flag flipped; asks the core for nothing.
void toggle_show_bytes(CpuView& view);
void set_graph_mode(CpuView& view, const DebugCore& core, bool graph);
// The decode selector's value: "mode:" and a mode id forces that mode, anything else is the live decode. A value
// that changes the mode drops the hash and forces a rebuild; returns whether it changed.
bool select_decode_mode(CpuView& view, const DebugCore& core, std::string_view value);
// The follow switch: stores the preference, ends a suspension by a graph jump, and revalidates without force.
void set_follow_pc(CpuView& view, const DebugCore& core, bool follow);
// Whether refreshes anchor the window at the program counter right now.
bool following(const CpuView& view);
DisasmRequest request_for(const CpuView& view, std::uint64_t count, std::uint32_t start);

// Pointer actions of the listing and the graph; each returns whether the panel needs a redraw. A line counts in
// `shown`, the listing the panel drew: a running core may have replaced the view's own since.
bool line_click(CpuView& view, const DisasmListing& shown, std::size_t line);
bool line_right_click(CpuView& view, const DisasmListing& shown, std::size_t line, ui::Point at);
bool graph_press(CpuView& view, ui::Point at, ui::Instant now);
bool graph_drag(CpuView& view, ui::Point at);
bool graph_size(CpuView& view, ui::Size size);
bool graph_hover(CpuView& view, std::optional<std::uint64_t> item);
bool graph_jump(CpuView& view, ui::Point from, ui::Point to, ui::Instant now);
// The offset the graph shows at `now`, following the running animation when there is one.
ui::Point displayed_pan(const CpuView& view, ui::Instant now);

}  // namespace zelvo::debugger::disasm
