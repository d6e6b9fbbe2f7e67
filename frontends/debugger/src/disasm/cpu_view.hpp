#pragma once
// The disassembly half of a processor's view: which 200-line window of the listing it holds, where that window is
// anchored, the program-counter and breakpoint marks, and what the listing's pointer actions change. Only these
// functions ask the core for disassembly; the panel draws the snapshots they publish.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "panels/processor/processor.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/ui/platform.hpp"

namespace zelvo::debugger::disasm {

using app::CpuView;
using app::DisasmListing;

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
