#pragma once
// The disassembly panel of one processor: a linear listing with branch arrows, or the control-flow graph of
// its basic blocks, switched in the panel header. A value the debugger builds every frame; what must outlive
// the frame (listing, scroll handle, marks, render cache) is shared in by reference count.

#include <cstdint>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/torvel/widgets/disassembly/listing.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

// Any value other than Linear shows the graph.
enum class DisasmViewMode : std::uint8_t { Linear = 0, Graph = 1 };

struct DisassemblyWidget {
    PanelHeader header = PanelHeader::of(widgets::info::disassembly);
    disassembly::SharedListing listing;
    ui::UniformListScrollHandle scroll;
    std::optional<std::uint64_t> pc_row;
    std::optional<std::uint64_t> fetch_row;
    std::optional<std::uint64_t> selected_row;
    std::optional<SharedString> pc_annotation;
    disassembly::SharedBreakpointMarks breakpoint_marks;
    disassembly::SharedViewCache cache;
    std::optional<Segmented> decode_selector;  // shown before the mode toggle
    DisasmViewMode mode = DisasmViewMode::Linear;
    // Graph mode's inputs, passed through to the graph view.
    std::uint8_t follow_pc = 0;
    std::optional<std::uint64_t> hovered_edge;
    ui::Point graph_pan;
    ui::Size graph_viewport;

    disassembly::SelectHandler on_select;
    disassembly::ContextMenuHandler on_context_menu;
    disassembly::ModeChangeHandler on_mode_change;
    disassembly::PointerHandler on_pan_start;
    disassembly::PointerHandler on_pan_move;
    disassembly::BoundsHandler on_graph_bounds;
    disassembly::EdgeHoverHandler on_edge_hover;
    disassembly::EdgeClickHandler on_edge_click;

    // A fresh empty mark map and a fresh cache, Linear mode, nothing marked, no callbacks.
    static DisassemblyWidget make(disassembly::SharedListing listing, ui::UniformListScrollHandle scroll);

    // Each replaces its field, releasing what it held.
    DisassemblyWidget set_breakpoint_marks(disassembly::SharedBreakpointMarks marks) &&;
    DisassemblyWidget set_pc_annotation(std::optional<SharedString> annotation) &&;
    DisassemblyWidget set_cache(disassembly::SharedViewCache new_cache) &&;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace disassembly {

// What the owner does to follow the program counter in Linear mode: the list scrolls so that row
// max(pc_row - 2, 0) is at the top, keeping two rows of context above the pc row.
void scroll_to_pc(const ui::UniformListScrollHandle& scroll, std::uint64_t pc_row);

}  // namespace disassembly
}  // namespace zelvo::torvel
