// A processor's view: its refresh from the core, the disassembly window and the listing's pointer actions.

#include "disasm/cpu_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "zelvo/torvel/widgets/debugger/callstack.hpp"
#include "zelvo/torvel/widgets/disassembly/view.hpp"

namespace zelvo::debugger::disasm {
namespace {

// Matches only the first address of a line: a two-unit instruction at 0x100 does not hold 0x101.
// The window search relies on this to tell an aligned decode from one that runs across the program
// counter.
bool holds_address(const std::vector<DisasmLine>& lines, std::uint32_t address) {
    return std::ranges::any_of(lines, [address](const DisasmLine& line) { return line.address == address; });
}

std::optional<std::size_t> line_at(const std::vector<DisasmLine>& lines, std::uint32_t address) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].address == address) return i;
    }
    return std::nullopt;
}

// The first start in [pc - lead, pc) whose instruction stream has a line at pc; pc itself when none has.
std::uint32_t aligned_start(const CpuView& view, const DebugCore& core, std::uint32_t pc, std::uint32_t lead) {
    // Stops at 0 instead of wrapping below it: with a lead of 48, pc 0x100 starts at 0xD0 and pc
    // 0x20 starts at 0. A lead of 0 makes the loop empty and returns pc.
    const std::uint32_t from = pc > lead ? pc - lead : 0;
    for (std::uint32_t s = from; s < pc; ++s) {
        // If each line takes at least one address unit, pc - s + 1 lines are enough to reach pc.
        // From 0xD0 to 0x100 that is 49 lines.
        const std::vector<DisasmLine> probe = core.disassemble(view.cpu_id.view(), request_for(view, pc - s + 1, s));
        if (holds_address(probe, pc)) return s;
    }
    return pc;
}

}  // namespace

// The listing stays empty and no mode is forced, so the first refresh has no hash to compare and
// decodes a window with the live mode.
CpuView CpuView::for_processor(const CpuInfo& cpu) {
    CpuView view;
    view.cpu_id = cpu.id;
    view.region_id = cpu.region;
    view.display_name = cpu.name;
    view.modes = cpu.modes;
    return view;
}

void CpuView::refresh(const DebugCore& core, bool reset_marks) {
    RegisterView view = core.registers(cpu_id.view());
    // With no earlier values, every register counts as new and none is marked as changed in this
    // refresh.
    if (reset_marks) previous_registers.clear();
    for (std::size_t i = 0; i < view.registers.size(); ++i) {
        models::debugger::RegisterEntry& entry = view.registers[i];
        std::pair<SharedString, std::uint64_t>* previous = nullptr;
        // The same position is tried first and the search by name is the fallback, so a core that
        // reorders its registers still gets each one compared with its own old value.
        if (i < previous_registers.size() && previous_registers[i].first == entry.name) {
            previous = &previous_registers[i];
        } else {
            const auto found =
                std::ranges::find_if(previous_registers, [&](const auto& named) { return named.first == entry.name; });
            if (found != previous_registers.end()) previous = &*found;
        }
        // Compared before the stored value is overwritten below. A register going from 5 to 7 gets
        // mark 3 in this refresh and 0 in the next if it stays at 7.
        const bool changed = previous && previous->second != entry.value;
        if (previous) {
            previous->second = entry.value;
        } else {
            previous_registers.emplace_back(entry.name, entry.value);
        }
        // Marks 4 and 5 are the core's own emphasis.
        if (entry.highlight != 4 && entry.highlight != 5) entry.highlight = changed ? 3 : 0;
    }
    // An equal answer keeps the snapshot the panels drew, so their memos keep what they built of it.
    if (!(*register_view == view)) register_view = std::make_shared<const RegisterView>(std::move(view));
    refresh_disassembly(*this, core, false);
    const std::vector<CallFrame> frames = core.call_stack(cpu_id.view());
    std::vector<torvel::CallStackRow> rows = torvel::callstack::rows_from_core(frames);
    if (!(*call_stack_rows == rows))
        call_stack_rows = std::make_shared<const std::vector<torvel::CallStackRow>>(std::move(rows));
}

bool following(const CpuView& view) { return view.follow_pc && !view.follow_suspended; }

DisasmRequest request_for(const CpuView& view, std::uint64_t count, std::uint32_t start) {
    DisasmRequest request;
    // A missing or out-of-range index leaves the request's mode at its default.
    if (view.mode_index && *view.mode_index < view.modes.size()) request.mode = view.modes[*view.mode_index].id;
    request.count = count;
    request.start = start;
    return request;
}

// Runs in three steps: decide whether the current window can stay, search for a new start if the
// program counter must be shown and is not, then publish the listing, its hash and its marks. With
// `force` the hash comparison is skipped and a following view searches at once.
void refresh_disassembly(CpuView& view, const DebugCore& core, bool force) {
    const std::string_view cpu = view.cpu_id.view();
    const std::uint32_t pc = core.pc(cpu);
    const std::uint32_t lead = view.graph_mode ? 0 : linear_lead;
    const bool follow = following(view);
    const std::vector<DisasmLine>& current = view.listing->lines;

    std::optional<std::optional<std::uint64_t>> asked_hash;  // the answer of the revalidation, when one was asked
    std::vector<DisasmLine> lines;
    std::uint32_t start = view.listing_start;
    bool search = false;

    if (force) {
        search = follow;
        if (!follow) lines = core.disassemble(cpu, request_for(view, window_lines, start));
    } else {
        const bool pc_shown = holds_address(current, pc);
        bool unchanged = false;
        if (!current.empty()) {
            const std::optional<std::uint64_t> hash = core.code_hash(cpu, request_for(view, window_lines, start));
            // Both hashes must exist. Two empty answers would compare equal and pass off unknown
            // code as unchanged.
            unchanged = hash && view.code_hash && *hash == *view.code_hash;
            if (unchanged && (!follow || pc_shown)) {
                // The code is the same but the program counter, the fetch address and the
                // annotation may have moved, so these are looked up again. The breakpoint marks
                // can stay because the lines did not change.
                locate_pc(view, core, pc);
                if (follow && !view.graph_mode && view.pc_line)
                    torvel::disassembly::scroll_to_pc(view.list_scroll, *view.pc_line);
                return;
            }
            asked_hash = hash;
        }
        if (unchanged) {
            // Following, and the program counter left a window whose code is as it was: the window read again
            // would be the listing shown, without the program counter, so the search starts at once.
            search = true;
        } else {
            lines = core.disassemble(cpu, request_for(view, window_lines, start));
            // A changed window keeps its start as long as the program counter is still on one of
            // its lines, so the listing does not jump at every step.
            search = follow && !holds_address(lines, pc);
        }
    }

    if (search) {
        start = aligned_start(view, core, pc, lead);
        lines = core.disassemble(cpu, request_for(view, window_lines, start));
        // The full window is a new request and may lack the line the probe found. Starting at pc
        // itself is the last resort.
        if (!holds_address(lines, pc)) {
            start = pc;
            lines = core.disassemble(cpu, request_for(view, window_lines, start));
        }
    }

    // Has to be worked out before the new start is stored. The hash asked for above covers the old
    // window and can be reused only if the start did not move.
    const bool same_start = start == view.listing_start;
    view.listing_start = start;
    // A core without code hashes decodes its window every refresh: the same lines keep the listing shown, and the
    // views drawn from it stay as they are.
    if (!(view.listing->lines == lines) || view.listing->show_bytes != view.show_bytes)
        view.listing = std::make_shared<const DisasmListing>(DisasmListing{std::move(lines), view.show_bytes});
    view.code_hash =
        asked_hash && same_start ? *asked_hash : core.code_hash(cpu, request_for(view, window_lines, start));
    // This and the marks below index into `view.listing`, so both must come after the new listing
    // is in place.
    locate_pc(view, core, pc);
    rebuild_breakpoint_marks(view);
    if (follow) {
        // A following graph returns to its origin here and drops any running animation. The early
        // return above does not get this far, so a drag survives refreshes that leave the window
        // alone.
        view.pan = {};
        view.pan_started.reset();
        if (!view.graph_mode && view.pc_line) torvel::disassembly::scroll_to_pc(view.list_scroll, *view.pc_line);
    }
}

void locate_pc(CpuView& view, const DebugCore& core, std::uint32_t pc) {
    const std::vector<DisasmLine>& lines = view.listing->lines;
    const std::string_view cpu = view.cpu_id.view();
    view.pc_line = line_at(lines, pc);
    const std::optional<std::uint32_t> fetch = core.fetch_pc(cpu);
    // The fetch address is looked up on its own and may be absent or outside the window; either
    // way no line is marked.
    view.fetch_pc_line = fetch ? line_at(lines, *fetch) : std::nullopt;
    view.pc_annotation.reset();
    if (view.pc_line) {
        // The annotation is asked for afresh for this one instruction, since the listing may be an
        // older snapshot kept because its code did not change.
        const std::optional<DisasmLine> live = core.disassemble_one(cpu, request_for(view, 1, pc));
        if (live && !live->annotation.empty()) view.pc_annotation = live->annotation;
    }
}

void rebuild_breakpoint_marks(CpuView& view) {
    // No breakpoints and no marks shown (every refresh of a core without code hashes): nothing to build.
    if (view.cpu_breakpoints.empty() && view.breakpoint_marks && view.breakpoint_marks->empty()) return;
    // Marks are keyed by line index, not by address, so they are valid only for the listing they
    // were built from. Lines without a breakpoint get no entry.
    auto marks = std::make_shared<torvel::disassembly::BreakpointMarks>();
    const std::vector<DisasmLine>& lines = view.listing->lines;
    if (!view.cpu_breakpoints.empty()) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const AccessKind kind = Breakpoint::kind_at(view.cpu_breakpoints, view.cpu_id.view(), view.region_id.view(),
                                                        lines[i].address, AccessKind::Execute);
            if (kind != AccessKind::None) marks->emplace(i, static_cast<std::uint8_t>(kind));
        }
    }
    // Equal marks keep the old pointer, so whoever compares pointers sees no change.
    if (!view.breakpoint_marks || !(*view.breakpoint_marks == *marks)) view.breakpoint_marks = std::move(marks);
}

void toggle_show_bytes(CpuView& view) {
    view.show_bytes = !view.show_bytes;
    // The published listing is const and may still be held by a panel, so a new one is made
    // instead of changing the flag in place.
    view.listing = std::make_shared<const DisasmListing>(DisasmListing{view.listing->lines, view.show_bytes});
}

void set_graph_mode(CpuView& view, const DebugCore& core, bool graph) {
    // Clearing the size makes the next size reported to graph_size count as a change.
    if (graph) view.graph_size = {};
    view.graph_mode = graph;
    // Forced because the two modes anchor the window differently: the graph starts at the program
    // counter, the linear view up to 48 units before it.
    refresh_disassembly(view, core, true);
}

bool select_decode_mode(CpuView& view, const DebugCore& core, std::string_view value) {
    constexpr std::string_view prefix = "mode:";
    std::optional<std::uint64_t> chosen;
    if (value.starts_with(prefix)) {
        const std::string_view id = value.substr(prefix.size());
        const auto it = std::ranges::find_if(view.modes, [id](const LabeledId& mode) { return mode.id.view() == id; });
        // An unknown mode id leaves the view as it was instead of falling back to the live decode.
        if (it == view.modes.end()) return false;
        chosen = static_cast<std::uint64_t>(it - view.modes.begin());
    }
    if (chosen == view.mode_index) return false;
    view.mode_index = chosen;
    // The stored hash was taken with the old mode and must not vouch for lines decoded with the
    // new one.
    view.code_hash.reset();
    refresh_disassembly(view, core, true);
    return true;
}

void set_follow_pc(CpuView& view, const DebugCore& core, bool follow) {
    view.follow_pc = follow;
    view.follow_suspended = false;
    refresh_disassembly(view, core, false);
}

bool line_click(CpuView& view, const DisasmListing& shown, std::size_t line) {
    const std::vector<DisasmLine>& lines = shown.lines;
    if (line < lines.size()) {
        const std::uint32_t address = lines[line].address;
        // The selection is kept as an address, so it outlives a replaced listing. A second click
        // on the same line clears it, and a line past the end changes nothing.
        if (view.selected_address == address) {
            view.selected_address.reset();
        } else {
            view.selected_address = address;
        }
    }
    return true;
}

bool line_right_click(CpuView& view, const DisasmListing& shown, std::size_t line, ui::Point at) {
    const std::vector<DisasmLine>& lines = shown.lines;
    if (line < lines.size()) {
        const DisasmLine& l = lines[line];
        // Unlike a left click this never clears the selection, so the line the menu belongs to
        // stays selected.
        view.selected_address = l.address;
        view.context_menu = DisasmMenu{l.address_text, l.bytes_text, l.text, at, l.address, l.length};
    }
    return true;
}

bool graph_press(CpuView& view, ui::Point at, ui::Instant now) {
    if (view.pan_started) {
        // Freezes a running animation where it is shown now. This must come before the reset,
        // because displayed_pan returns the stored pan once no start time is set.
        view.pan = displayed_pan(view, now);
        view.pan_started.reset();
    }
    view.drag_anchor = at;
    return false;
}

bool graph_drag(CpuView& view, ui::Point at) {
    if (view.drag_anchor) {
        view.pan = view.pan + (at - *view.drag_anchor);
        // The anchor moves along so each step is added once: pressed at x 10, then dragged to 15
        // and 18, the pan grows by 5 and then 3.
        view.drag_anchor = at;
    }
    return true;
}

bool graph_size(CpuView& view, ui::Size size) {
    // Differences up to half a unit are ignored, so rounding in the layout does not cause endless
    // redraws. The comparison is with the last stored size, so small steps still add up to a
    // change.
    if (std::abs(size.width - view.graph_size.width) > 0.5f || std::abs(size.height - view.graph_size.height) > 0.5f) {
        view.graph_size = size;
        return true;
    }
    return false;
}

bool graph_hover(CpuView& view, std::optional<std::uint64_t> item) {
    const bool changed = item != view.hovered_node;
    view.hovered_node = item;
    return changed;
}

bool graph_jump(CpuView& view, ui::Point from, ui::Point to, ui::Instant now) {
    // Without the suspension, a refresh that rebuilds the window would reset the pan and cancel
    // the jump.
    view.follow_suspended = true;
    view.hovered_node.reset();
    view.pan_from = from;
    view.pan_to = to;
    // `pan` itself is not written. The start time stays set after the animation ends, and
    // displayed_pan then keeps giving `pan_to` until a press or a following refresh clears it.
    view.pan_started = now;
    return true;
}

ui::Point displayed_pan(const CpuView& view, ui::Instant now) {
    if (!view.pan_started) return view.pan;
    const float elapsed = std::chrono::duration<float>(now - *view.pan_started).count();
    // The clamp holds the start position if `now` is before the start time and the target once the
    // time is over.
    const float t = std::clamp(elapsed / pan_seconds, 0.0f, 1.0f);
    // Fast at first, then slowing down: at 0.13 s t is 0.5 and e is 1 - 0.5^5 = 0.96875, so a pan
    // from 0 to 100 already shows 96.875.
    const float e = 1.0f - std::pow(1.0f - t, 5.0f);
    return {view.pan_from.x + (view.pan_to.x - view.pan_from.x) * e,
            view.pan_from.y + (view.pan_to.y - view.pan_from.y) * e};
}

}  // namespace zelvo::debugger::disasm
