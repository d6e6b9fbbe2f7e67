#pragma once
// The user's breakpoints and watchpoints: one list of entries, the enabled ones handed to the run loop and copied
// into the processor views and the memory view's marks, which show what they cover.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "disasm/cpu_view.hpp"
#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::disasm {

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

// The entries, the enabled ones as the run loop takes them, the processors they can name (id, display name), and
// the kind the breakpoints panel adds with its chooser's anchor while open.
struct BreakpointList {
    std::vector<BreakpointEntry> entries;
    std::vector<Breakpoint> active;
    std::vector<std::pair<SharedString, SharedString>> processors;
    std::uint64_t next_id = 0;
    std::optional<ui::Point> kind_menu;
    std::uint8_t kind = 0;
};

// The status text of a refused read or write entry.
inline constexpr std::string_view data_watchpoint_refused = "data watchpoints unsupported for this region";

// Hexadecimal, at most 32 bits, an optional single leading "+", no "$" or "0x"; white space around it is trimmed.
std::optional<std::uint32_t> parse_breakpoint_address(std::string_view text);
// The typed text without the white space around it and without a single leading "+".
std::string_view typed_address_text(std::string_view text);
// Read and write entries need a region that some processor addresses; execute entries are never refused.
bool data_kind_allowed(const DebugCore& core, std::string_view region, std::uint8_t kind);
// The option texts of the kind menu: "execute", "read", "write".
std::optional<std::uint8_t> breakpoint_kind_named(std::string_view text);
// The inclusive last address of a watchpoint over an instruction; a length of 0 covers the one address.
std::uint32_t watch_last(std::uint32_t address, std::uint32_t length);

// Builds the address and register labels with the core, then inserts.
void add(BreakpointList& list, std::uint32_t first, std::uint32_t last, std::uint8_t kind, SharedString cpu,
         SharedString region, const DebugCore& core);
// Inserts unless an equal entry exists; returns whether an entry was added.
bool insert(BreakpointList& list, std::uint32_t first, std::uint32_t last, std::uint8_t kind, SharedString cpu,
            SharedString region, SharedString label, SharedString register_label);
void rebuild_active(BreakpointList& list);
void remove(BreakpointList& list, std::uint64_t id);
void switch_enabled(BreakpointList& list, std::uint64_t id);
// Copies the active list into every processor view (its own entries, then its marks) and into the memory view's
// marks.
void sync_breakpoints(const BreakpointList& list, std::span<CpuView> views, std::vector<Breakpoint>& memory_marks);

enum class AddResult : std::uint8_t { Added, Unparsed, Refused };

// The panel's add (button or Enter in the address field) for the processor view `cpu`: parses the text, checks the
// data kinds, adds with the chosen kind. On Added the caller clears the field; on Unparsed and Added it syncs.
AddResult add_from_panel(BreakpointList& list, const CpuView& cpu, const DebugCore& core, std::string_view text);
// The disassembly menu's add over an instruction (its address and length).
AddResult add_watchpoint(BreakpointList& list, const CpuView& cpu, const DebugCore& core, std::uint32_t address,
                         std::uint32_t length, std::uint8_t kind);
// The memory menu's add over a selected range of `region`, for the active processor.
AddResult add_memory_breakpoint(BreakpointList& list, const CpuView& cpu, const DebugCore& core, SharedString region,
                                SharedString label, std::uint32_t first, std::uint32_t last, std::uint8_t kind);

}  // namespace zelvo::debugger::disasm
