#pragma once
// The disassembly view's Graph mode: the listing as a control-flow graph of block cards over their routed
// edges. The view keeps no state of its own: pan, hover, selection and the area's last size come back from
// the debugger on every frame, and the laid-out graph is kept in the shared view cache per listing.

#include <cstdint>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/disassembly/listing.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::torvel::disassembly::graph_view {

struct GraphViewInputs {
    SharedListing listing;
    SharedString id;  // the widget's; the area is `id` followed by "-graph"
    RowState rows;
    SharedViewCache cache;
    ui::Point graph_pan;         // the user's pan, added to the follow offset
    ui::Size graph_viewport;     // the area's size as last reported through on_graph_bounds; 0 before that
    std::uint8_t follow_pc = 0;  // nonzero: the program counter's block is brought into view
    std::optional<std::uint64_t> hovered_edge;
    SelectHandler on_select;
    ContextMenuHandler on_context_menu;
    PointerHandler on_pan_start;
    PointerHandler on_pan_move;
    BoundsHandler on_graph_bounds;
    EdgeHoverHandler on_edge_hover;
    EdgeClickHandler on_edge_click;
};

// The graph area's element tree for one frame. The cache is taken only while the graph is looked up or
// built (a new listing object, or advances changed since); the graph is then shared with the canvas and the
// listeners of the frame.
ui::Element render_graph(const Theme& theme, GraphViewInputs inputs);

}  // namespace zelvo::torvel::disassembly::graph_view
