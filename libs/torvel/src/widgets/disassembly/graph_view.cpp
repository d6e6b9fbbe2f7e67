// The disassembly view's Graph mode: block cards over a canvas of routed edges, panned by the debugger, with
// hover, click and selection reported through the widget's callbacks.

#include "zelvo/torvel/widgets/disassembly/graph_view.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "widgets/colours.hpp"
#include "widgets/disassembly/graph_view_parts.hpp"
#include "zelvo/torvel/widgets/disassembly/row.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::disassembly::graph_view {

using namespace ui;
namespace vc = view_colours;
using graph::DisasmGraph;
using graph::GraphBlock;
using models::debugger::DisasmLine;

namespace {

// A lower limit, so the mnemonic column keeps some width when the measured one is smaller or there
// is no cache to measure with.
constexpr float minimum_mnemonic_width = 36;

// The span only borrows the lines, so the listing must outlive it. No listing gives an empty span,
// for which build_graph returns a graph without blocks.
std::span<const DisasmLine> lines_of(const SharedListing& listing) {
    if (!listing) return {};
    return listing->lines;
}

// The laid-out graph of this listing object, built once and kept in the cache until the listing or the
// character advances change.
std::shared_ptr<const DisasmGraph> graph_for(const SharedListing& listing, DisasmViewCache* cache) {
    // Without a cache there are no measured advances, and the graph is built anew on each call.
    // With advances of 0 the text adds nothing, so every block is 150 + 56 + 16 = 222 wide.
    if (!cache) return graph::build_graph(lines_of(listing), 0, 0, minimum_mnemonic_width);
    auto taken = cache->take();
    // The listing alone decides a hit. The advances and the mnemonic width are read only when the
    // graph is built.
    if (taken->graph_cache && taken->graph_cache->listing == listing) return taken->graph_cache->graph;
    const float mnemonic = std::max(taken->mnemonic_width(listing), minimum_mnemonic_width);
    auto g = graph::build_graph(lines_of(listing), taken->instruction_advance, taken->annotation_advance, mnemonic);
    taken->graph_cache = DisasmViewCache::GraphEntry{listing, g};
    return g;
}

// What one rendered frame was drawn with. The paint callback and the mouse handlers run after
// render_graph has returned, so they share this object and work with the same graph, pan and
// viewport.
struct Frame {
    std::shared_ptr<const DisasmGraph> graph;
    Point pan;      // the follow offset plus the user's pan
    Size viewport;  // as last reported
};

// A breakpoint hides the arrow, and the pc row wins over the fetch row when both are the same
// line. The cell keeps its width when empty, so the instructions stay aligned.
Element marker_cell(const Theme& theme, const RowState& rows, std::uint64_t line) {
    Element cell = div().width(px(20)).flex_none().flex().items_center().justify_center();
    if (auto kind = rows.breakpoint_kind(line)) {
        cell.child(div().size(px(7)).flex_none().rounded_full().bg(row::breakpoint_colour(theme, *kind)));
    } else if (rows.pc_row == line || rows.fetch_row == line) {
        const Hsla colour = rows.pc_row == line ? theme.accent : theme.info;
        cell.child(svg("icons/lucide/chevron-right.svg").size(px(10)).flex_none().text_colour(colour));
    }
    return cell;
}

// index counts from the start of the listing, not of the block. The row state, the element ids and
// the callbacks all use that numbering.
Element line_row(const Theme& theme, const GraphViewInputs& in, const DisasmGraph& g, std::uint64_t index,
                 const DisasmLine& line) {
    Element r = div()
                    .id(ElementId("graph-line", index))
                    .flex_row()
                    .items_center()
                    .padding_right(rems(0.75f))
                    .height(px(line_height))
                    .flex_grow(0);
    if (auto bg = row::row_background(in.rows, theme, index)) r.bg(*bg);
    r.child(marker_cell(theme, in.rows, index));
    // This is the width the blocks were sized with, so the operands start where the sizing
    // assumed.
    r.child(row::instruction_cell(theme, line.tokens, g.mnemonic_width));
    const SharedString& annotation = in.rows.annotation(index, line);
    if (!annotation.empty()) {
        r.child(div()
                    .flex_grow(1)
                    .flex_basis(px(0))
                    .min_width(px(0))
                    .padding_left(rems(1))
                    .font_family(theme.mono_font)
                    .text_size(rems(0.75f))
                    .text_colour(vc::olive(theme))
                    .whitespace_nowrap()
                    .child(text(annotation)));
    }
    // The handler keeps its own copy of the callback, because it runs after the inputs are gone.
    if (in.on_select) {
        r.on_click([on_select = in.on_select, index](const ClickEvent&, Window& w, App& a) {
            (*on_select)(index, w, a);
            // The card lies over the edges: a click on its row selects and does not also follow an edge.
            w.stop_propagation();
        });
    }
    if (in.on_context_menu) {
        r.on_mouse_down(MouseButton::Right,
                        [menu = in.on_context_menu, index](const MouseDownEvent& ev, Window& w, App& a) {
                            (*menu)(index, ev.position.x, ev.position.y, w, a);
                        });
    }
    return r;
}

// The index must come from the graph built for this same listing, since the block's line numbers
// are used on it directly. Each block has at least one line, so the header always has an address
// to show.
Element block_card(const Theme& theme, const GraphViewInputs& in, const DisasmGraph& g, std::size_t index, Point pan) {
    const GraphBlock& b = g.blocks[index];
    const std::span<const DisasmLine> lines = lines_of(in.listing);
    // end_line is exclusive, so a pc on the first line of the next block does not highlight this
    // card.
    const bool holds_pc = in.rows.pc_row && b.first_line <= *in.rows.pc_row && *in.rows.pc_row < b.end_line;
    Element header = div()
                         .flex_row()
                         .items_center()
                         .padding_x(rems(0.5f))
                         .height(px(header_height))
                         .flex_none()
                         .bg(vc::surface_sunken(theme))
                         .border_bottom(1)
                         .border_colour(theme.border)
                         .font_family(theme.mono_font)
                         .text_size(rems(0.75f))
                         .text_colour(vc::grey(theme))
                         .child(text(lines[b.first_line].address_text));
    Element body = div().flex_col().flex_1().justify_center();
    for (std::uint64_t i = b.first_line; i < b.end_line; ++i) body.child(line_row(theme, in, g, i, lines[i]));
    // The card's size comes from the graph. The pan is added only to its position, so dragging
    // needs no new layout.
    return div()
        .id(ElementId("graph-block", index))
        .absolute()
        .left(px(b.x + pan.x))
        .top(px(b.y + pan.y))
        .width(px(b.width))
        .height(px(b.height))
        .flex_col()
        .bg(theme.surface)
        .border(1)
        .border_colour(holds_pc ? theme.accent : theme.border_strong)
        .rounded(rems(0.375f))
        .overflow_hidden()
        .child(std::move(header))
        .child(std::move(body));
}

}  // namespace

Element render_graph(const Theme& theme, GraphViewInputs in) {
    auto frame = std::make_shared<Frame>();
    frame->graph = graph_for(in.listing, in.cache.get());
    frame->viewport = in.graph_viewport;
    const Point follow = follow_offset(*frame->graph, in.follow_pc != 0, in.rows.pc_row, in.graph_viewport);
    // Edges, cards and hit tests all read this one sum. If one of them used another offset, clicks
    // would miss the edges as drawn.
    frame->pan = follow + in.graph_pan;
    // Where the canvas sits in the window this frame, for the mouse handlers of the same frame.
    auto origin = std::make_shared<Point>();

    Element area = div()
                       .id(ElementId(SharedString(in.id.str() + "-graph")))
                       .relative_position()
                       .flex_1()
                       .min_height(px(120))
                       .overflow_hidden();
    if (in.hovered_edge) area.cursor(CursorStyle::PointingHand);

    const EdgeColours colours{theme.success, vc::error_soft(theme), theme.accent};
    const std::optional<std::uint64_t> hovered = in.hovered_edge;
    area.child(canvas(
                   [origin, on_bounds = in.on_graph_bounds](const Bounds& b, Window& w) {
                       *origin = b.origin;
                       // Reports the area's bounds on each pass, which tells the owner the size to
                       // use as a viewport.
                       if (on_bounds) (*on_bounds)(b, w, w.app());
                       return 0;
                   },
                   [frame, colours, hovered](const Bounds& b, int&, Window& w) {
                       // No edges are painted until a usable viewport has been reported. The cards
                       // below wait for the same condition, so both appear together.
                       if (!viewport_ready(frame->viewport)) return;
                       paint_edges(*frame->graph, hovered, frame->pan, b, colours, w);
                   })
                   .absolute()
                   .left(px(0))
                   .top(px(0))
                   .width(full())
                   .height(full()));

    // Cards are added after the canvas and so cover the edges. Only blocks in view become
    // elements, which keeps the element count low for large graphs.
    if (viewport_ready(in.graph_viewport)) {
        for (std::size_t i = 0; i < frame->graph->blocks.size(); ++i)
            if (block_in_view(frame->graph->blocks[i], frame->pan, in.graph_viewport))
                area.child(block_card(theme, in, *frame->graph, i, frame->pan));
    }

    // Turns a window position into graph coordinates by undoing the canvas origin and the pan: a
    // pointer at x 500 with origin 200 and pan 40 is at 260 in the graph. The origin is read
    // through the shared pointer when the event arrives, since it is set only after this lambda is
    // made.
    auto to_graph = [frame, origin](Point p) {
        return graph::Point{p.x - origin->x - frame->pan.x, p.y - origin->y - frame->pan.y};
    };
    if (in.on_pan_start) {
        area.on_mouse_down(MouseButton::Left,
                           [on_pan_start = in.on_pan_start](const MouseDownEvent& ev, Window& w, App& a) {
                               (*on_pan_start)(ev.position.x, ev.position.y, w, a);
                           });
    }
    // One handler serves both panning and hovering, so it is installed even if only one of the
    // callbacks is set.
    area.on_mouse_move([frame, to_graph, on_pan_move = in.on_pan_move, on_hover = in.on_edge_hover](
                           const MouseMoveEvent& ev, Window& w, App& a) {
        if (ev.pressed_button == MouseButton::Left) {
            // While dragging the pointer pans; hovering waits for the release.
            if (on_pan_move) (*on_pan_move)(ev.position.x, ev.position.y, w, a);
            return;
        }
        if (!on_hover) return;
        // A miss is reported too, as false with index 0, so the owner can clear its hover. The
        // index means something only when the flag is true.
        const auto edge = hit_edge(*frame->graph, to_graph(ev.position));
        (*on_hover)(edge.has_value(), edge.value_or(0), w, a);
    });
    if (in.on_edge_click) {
        area.on_click([frame, to_graph, on_click = in.on_edge_click](const ClickEvent& ev, Window& w, App& a) {
            // The edge is looked up where the button was released, and a click on empty space does
            // nothing.
            const auto edge = hit_edge(*frame->graph, to_graph(ev.up.position));
            if (!edge) return;
            // The callback gets the pan that centring_pan gives for this edge, not the edge's
            // index, so the owner needs no access to the graph.
            const Point pan = centring_pan(*frame->graph, *edge, frame->viewport);
            (*on_click)(pan.x, pan.y, w, a);
        });
    }
    return area;
}

}  // namespace zelvo::torvel::disassembly::graph_view
