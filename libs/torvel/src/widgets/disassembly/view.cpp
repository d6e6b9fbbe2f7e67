// The disassembly panel: header with the mode toggle, and the linear list or the graph as its body.

#include "zelvo/torvel/widgets/disassembly/view.hpp"

#include <algorithm>
#include <cmath>

#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/disassembly/graph_view.hpp"
#include "zelvo/torvel/widgets/disassembly/linear.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {

using namespace ui;
using disassembly::DisasmViewCache;

DisassemblyWidget DisassemblyWidget::make(disassembly::SharedListing listing, UniformListScrollHandle scroll) {
    DisassemblyWidget w;
    w.listing = std::move(listing);
    w.scroll = std::move(scroll);
    w.breakpoint_marks = std::make_shared<const disassembly::BreakpointMarks>();
    w.cache = std::make_shared<DisasmViewCache>();
    return w;
}

DisassemblyWidget DisassemblyWidget::set_breakpoint_marks(disassembly::SharedBreakpointMarks marks) && {
    breakpoint_marks = std::move(marks);
    return std::move(*this);
}

DisassemblyWidget DisassemblyWidget::set_pc_annotation(std::optional<SharedString> annotation) && {
    pc_annotation = std::move(annotation);
    return std::move(*this);
}

DisassemblyWidget DisassemblyWidget::set_cache(disassembly::SharedViewCache new_cache) && {
    cache = std::move(new_cache);
    return std::move(*this);
}

Element DisassemblyWidget::into_element() && { return component(std::move(*this)); }

namespace disassembly {

void scroll_to_pc(const UniformListScrollHandle& scroll, std::uint64_t pc_row) {
    if (!scroll) return;
    const std::uint64_t top = pc_row > 2 ? pc_row - 2 : 0;
    // Every row is the same fixed height; the next layout clamps the offset to the list's range.
    scroll->scroll->offset.y = -static_cast<float>(top) * row::height;
    scroll->pending_item.reset();
}

}  // namespace disassembly

namespace {

// The advance of "m"; a font that cannot be measured counts as 0.6 of its size.
float advance(TextSystem& text, const SharedString& family, float size) {
    const float a = text.em_advance(Font{family, 400}, size);
    return std::isfinite(a) && a > 0 ? a : 0.6f * size;
}

}  // namespace

Element DisassemblyWidget::render(Window& window, App& app) && {
    const auto theme = GlobalTheme::get(app);
    const std::size_t line_count = listing ? listing->lines.size() : 0;
    // A value without a cache still renders, with one that lives for this frame only.
    if (!cache) cache = std::make_shared<DisasmViewCache>();

    std::optional<SharedString> caption;
    if (pc_row && *pc_row < line_count) caption = listing->lines[*pc_row].address_text;

    // The mode toggle is a memo of the mode: a listing that changes does not build it again. It calls the latest
    // mode listener through one that stays the same from frame to frame.
    struct ToggleListener {
        LatestCallback<void(std::uint8_t, Window&, App&)> change;
    };
    const SharedString toggle_id(header.id.str() + "-view");
    disassembly::ModeChangeHandler change;
    if (on_mode_change) {
        change = window.element_state_handle<ToggleListener>(ElementId(toggle_id), [] { return ToggleListener{}; })
                     ->change.forward(on_mode_change);
    }
    const bool graph = mode != DisasmViewMode::Linear;
    MemoKey toggle_key;
    toggle_key.add(theme).add(toggle_id.view()).add(std::uint64_t{graph} | std::uint64_t{change != nullptr} << 1);
    Element toggle = memo(std::move(toggle_key), [toggle_id, graph, change](Window&, App&) {
        Segmented control = Segmented::make(toggle_id)
                                .option("linear", "icons/lucide/list.svg", "Linear")
                                .option("graph", "icons/lucide/workflow.svg", "Graph")
                                .selected(graph ? "graph" : "linear");
        if (change) {
            control = std::move(control).on_change([change](const SharedString& value, Window& w, App& a) {
                (*change)(value.view() == "graph" ? 1 : 0, w, a);
            });
        }
        return std::move(control).into_element();
    });

    const float rem = window.rem_size();
    {
        auto taken = cache->take();
        taken->set_advances(advance(window.text_system(), theme->mono_font, 0.875f * rem),
                            advance(window.text_system(), theme->mono_font, 0.75f * rem));
    }

    Element body;
    if (mode != DisasmViewMode::Linear) {
        // The graph view computes no arrows; it takes the cache itself for its own lookup.
        body = disassembly::graph_view::render_graph(
            *theme, {listing,
                     header.id,
                     {pc_row, fetch_row, selected_row, pc_annotation, breakpoint_marks},
                     cache,
                     graph_pan,
                     graph_viewport,
                     follow_pc,
                     hovered_edge,
                     on_select,
                     on_context_menu,
                     on_pan_start,
                     on_pan_move,
                     on_graph_bounds,
                     on_edge_hover,
                     on_edge_click});
    } else {
        auto snapshot = std::make_shared<disassembly::row::RowSnapshot>();
        snapshot->state = {pc_row, fetch_row, selected_row, pc_annotation, breakpoint_marks};
        snapshot->listing = listing;
        // The rows are kept while they show what they showed: they call the latest listeners through ones that
        // stay the same from frame to frame.
        struct RowListeners {
            LatestCallback<void(std::uint64_t, Window&, App&)> select;
            LatestCallback<void(std::uint64_t, float, float, Window&, App&)> context_menu;
        };
        const std::shared_ptr<RowListeners> listeners = window.element_state_handle<RowListeners>(
            SharedString(header.id.str() + "-row-listeners"), [] { return RowListeners{}; });
        snapshot->on_select = listeners->select.forward(on_select);
        snapshot->on_context_menu = listeners->context_menu.forward(on_context_menu);
        {
            auto taken = cache->take();
            snapshot->arrows = taken->arrow_rows(listing, selected_row);
            snapshot->mnemonic_width = std::max(taken->mnemonic_width(listing), 42.0f);
        }
        std::shared_ptr<const disassembly::row::RowSnapshot> shared = std::move(snapshot);
        Element list = uniform_list(SharedString(header.id.str() + "-list"), line_count,
                                    [shared](std::size_t first, std::size_t end, Window& w, App& a) {
                                        return disassembly::linear::render_rows(shared, first, end, w, a);
                                    })
                           .flex_grow(1)
                           .flex_shrink(1)
                           .flex_basis(px(0))
                           .min_height(px(120));
        if (scroll) list.track_list_scroll(scroll);
        body = scroll_shadow::scroll_shadow(std::move(list), scroll ? scroll : std::make_shared<UniformListState>(),
                                            *theme)
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(px(0));
    }

    // A click on the header's controls is theirs: without this, one on a control without a handler (the mode
    // toggle when the owner set no mode callback) would reach the frame's header and collapse the panel.
    Element header_actions =
        div().flex_row().items_center().gap(rems(0.25f)).on_click([](const ClickEvent&, Window& w, App&) {
            w.stop_propagation();
        });
    // The decode selector shows the modes and the chosen one, which a running game leaves as they are.
    if (decode_selector) header_actions.child(std::move(*decode_selector).into_memo(window));
    header_actions.child(std::move(toggle));

    Panel panel = header.frame().actions(std::move(header_actions)).body(std::move(body));
    if (caption) panel = std::move(panel).detail(*caption);
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
