/*
 * Lays out an image as a grid of selectable cells, with overlays, outlines, detail cards, an
 * inspector and a header of layer buttons and options. GridPanel::render() derives one pitch, the
 * on-screen size of a cell, from viewport_size, and both drawing and hit testing use it. The
 * grid's bounds go into a shared value that the mouse handlers read later, when cell_at() turns a
 * position into a cell index. Selection, hover and pinned cell are inputs, and changes to them
 * leave through callbacks. Some parts are memoised, so their keys must cover whatever they show.
 */
#include <fmt/format.h>
#include <bit>
#include <charconv>
#include <cmath>

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"
#include "zelvo/ui/view.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::widgets {

using namespace ui;

namespace grid {

// Fits the whole grid into the area, or just its width when fill_width is set. A cell size other
// than 1 gets a whole-number pitch of at least 4; size 1 keeps the fraction, down to 0.1. In an
// area of 500x300, 32x32 cells of size 8 would fit at 9.375 and get 9, while a 240x160 picture of
// single pixels keeps 1.875.
float cell_pitch(Size area, std::uint64_t columns, std::uint64_t rows, std::uint32_t cell_size, bool fill_width) {
    // An area below one unit gives no usable ratio, so twice the cell size stands in.
    if (area.width < 1 || area.height < 1) return 2.0f * float(cell_size);
    float p;
    // Zero columns or rows give 0 instead of a division by zero, and the lower limit in the return
    // then applies.
    if (fill_width)
        p = columns ? (area.width - 8) / float(columns) : 0;
    else
        p = std::min(columns ? area.width / float(columns) : 0, rows ? area.height / float(rows) : 0);
    return cell_size != 1 ? std::max(std::floor(p), 4.0f) : std::max(p, 0.1f);
}

// Maps a position to a cell index counted row by row. With a pitch of 10 and 16 columns, a point
// 35 right of and 12 below the origin is column 3 of row 1, index 19; with a count of 18 the same
// point has no cell.
std::optional<std::size_t> cell_at(const Bounds& b, float pitch, Point p, std::uint64_t columns, std::uint64_t rows,
                                   std::uint64_t count) {
    // The negated test also rejects NaN coordinates, and the far edges are exclusive.
    if (!(p.x >= b.origin.x && p.x < b.origin.x + b.size.width && p.y >= b.origin.y &&
          p.y < b.origin.y + b.size.height))
        return std::nullopt;
    if (columns == 0 || rows == 0 || pitch <= 0) return std::nullopt;
    auto whole = [](float v) { return v <= 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(v); };
    const std::uint64_t column = whole(std::floor((p.x - b.origin.x) / pitch));
    const std::uint64_t row = whole(std::floor((p.y - b.origin.y) / pitch));
    // Float rounding near the far edge can yield a column equal to columns, which would land in
    // the next row, so both parts are clamped to the last one.
    const std::uint64_t index = std::min(row, rows - 1) * columns + std::min(column, columns - 1);
    // The last row may be partly filled, so a position inside the bounds can still have no cell.
    if (index >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Reads an option value as a list index. A disabled entry gives way to the first enabled one with
// the same label: with A disabled, B enabled and a second A enabled, the value 0 yields 2.
// Malformed text, an index past the end or no enabled match yields nothing.
std::optional<std::size_t> resolve_resource(const std::vector<VideoResource>& list, std::string_view value) {
    // Neither the digit check nor from_chars accepts a plus sign, so a leading one is dropped
    // first.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::size_t v = 0;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // Text made of digits alone can still overflow size_t, which ec reports.
    if (ec != std::errc() || end != value.data() + value.size() || v >= list.size()) return std::nullopt;
    if (list[v].enabled) return v;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].enabled && list[i].label == list[v].label) return i;
    return std::nullopt;
}

// Shows one button per distinct label, and a second set when the selected label has several
// entries. Option values are list indices as text, and a layer button carries the first index of
// its label. With labels A, B, A and entry 2 selected, the layer buttons carry 0 and 1, 0 is
// highlighted, and the variant buttons carry 0 and 2.
Element resource_selector(SharedString id, const std::vector<VideoResource>& list, std::size_t selected,
                          ui::SharedCallback<void(std::size_t, Window&, App&)> on_select_resource) {
    // Holds its own copy of the list because it runs on a later click. Resolving the index there
    // lets a layer button whose first entry is disabled pick an enabled variant.
    auto handler = [list, on_select_resource](const SharedString& value, Window& w, App& a) {
        if (!on_select_resource) return;
        if (auto i = resolve_resource(list, value.view())) (*on_select_resource)(*i, w, a);
    };
    auto first_of = [&](const SharedString& label) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].label == label) return i;
        return list.size();
    };
    Segmented layers = Segmented::make(id);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (first_of(list[i].label) != i) continue;
        bool any = false;
        // A label stays clickable as long as one of its entries is enabled.
        for (const auto& r : list) any = any || (r.label == list[i].label && r.enabled);
        layers = any ? std::move(layers).text_option(std::to_string(i), list[i].label)
                     : std::move(layers).disabled_option(std::to_string(i), list[i].label);
    }
    // A selection past the end is passed on as its own number, which matches no option, so no
    // layer is highlighted.
    layers = std::move(layers)
                 .selected(selected < list.size() ? std::to_string(first_of(list[selected].label))
                                                  : std::to_string(selected))
                 .on_change(handler);
    Element row = div().flex_row().items_center().gap(rems(0.5f));
    if (selected < list.size()) {
        std::vector<std::size_t> same;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].label == list[selected].label) same.push_back(i);
        if (same.size() >= 2) {
            Segmented variants = Segmented::make(SharedString(id.str() + "-variant"));
            for (std::size_t i : same) {
                // Entries without a group fall back to the label they share.
                SharedString text = list[i].group ? *list[i].group : list[i].label;
                variants = list[i].enabled ? std::move(variants).text_option(std::to_string(i), text)
                                           : std::move(variants).disabled_option(std::to_string(i), text);
            }
            row.child(std::move(variants).selected(std::to_string(selected)).on_change(handler).into_element());
        }
    }
    row.child(std::move(layers).into_element());
    return row;
}

Element options_menu(const Theme& theme, const std::vector<GridOption>& entries, bool vertical) {
    Element box = div().flex().gap(rems(0.5f)).whitespace_nowrap();
    if (vertical)
        box.flex_col();
    else
        box.flex_row().items_center();
    for (const GridOption& e : entries) box.child(primitives::checkbox(theme, {e.id, e.label, e.checked, e.on_toggle}));
    return box;
}

}  // namespace grid

namespace {

// Requires g.viewport to be set. wrap_rect can return several pieces, hence the running number
// that keeps their ids distinct. The scale s is on-screen size per map pixel: a pitch of 16 with
// cells of 8 gives 2.
Element viewport_boxes(const grid::ImageGrid& g, float pitch, const Theme& theme) {
    Element layer = div().absolute().inset(px(0));
    const float s = pitch / float(g.cell_size);
    const auto w = static_cast<std::uint32_t>(g.columns * g.cell_size),
               h = static_cast<std::uint32_t>(g.rows * g.cell_size);
    std::size_t n = 0;
    for (const grid::RectF& piece : grid::wrap_rect(*g.viewport, w, h, s))
        layer.child(div()
                        .id(ElementId("grid-viewport", n++))
                        .absolute()
                        .left(px(piece.x))
                        .top(px(piece.y))
                        .width(px(piece.w))
                        .height(px(piece.h))
                        .border(1)
                        .border_colour(theme.accent.with_alpha(0.7f))
                        .bg(theme.accent.with_alpha(0.12f)));
    return layer;
}

void overlay_labels(Element& grid_el, const std::vector<grid::OverlayShape>& overlays, std::uint32_t w, std::uint32_t h,
                    float s, const Theme& theme) {
    std::size_t n = 0;
    for (const grid::OverlayShape& shape : overlays) {
        if (!shape.label_anchor) continue;
        const auto pieces = grid::wrap_rect(*shape.label_anchor, w, h, s);
        if (pieces.empty()) continue;
        const grid::RectF* best = &pieces[0];
        // Picks the widest piece. Truncating the widths and accepting equality means that among
        // pieces of 50.7 and 50.2 the later one wins, whichever order they come in.
        for (const auto& p : pieces)
            if (std::trunc(p.w) >= std::trunc(best->w)) best = &p;
        // The label box starts 2 inside the piece and is 4 narrower, cutting off longer text. The
        // width is held at 0 for pieces narrower than 4.
        grid_el.child(div()
                          .id(ElementId("grid-overlay-label", n++))
                          .absolute()
                          .left(px(best->x + 2))
                          .top(px(best->y + 2))
                          .width(px(std::max(best->w - 4, 0.0f)))
                          .height(px(15))
                          .flex()
                          .items_start()
                          .overflow_hidden()
                          .child(div()
                                     .flex_none()
                                     .padding_x(rems(0.25f))
                                     .rounded(rems(0.25f))
                                     .bg(theme.background.with_alpha(0.82f))
                                     .text_size(rems(0.75f))
                                     .whitespace_nowrap()
                                     .text_colour(grid::overlay_colour(theme, shape.kind))
                                     .child(text(shape.label))));
    }
}

// Keys built from this compare exact bits, so the slightest change of scale rebuilds what depends
// on it.
std::uint64_t float_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The labels of the overlays in a layer over the whole grid, a memo of what they show: while only the viewport
// box moves they are kept with their layout.
Element overlay_label_layer(const grid::ImageGrid& g, float s, std::shared_ptr<const Theme> theme) {
    const auto w = static_cast<std::uint32_t>(g.columns * g.cell_size),
               h = static_cast<std::uint32_t>(g.rows * g.cell_size);
    // Each value the closure below reads goes into this key; one left out would let the kept layer
    // go on showing old labels.
    MemoKey key;
    key.add(std::shared_ptr<const void>(theme)).add(float_bits(s)).add(std::uint64_t{w}).add(std::uint64_t{h});
    std::vector<grid::OverlayShape> labelled;
    for (const grid::OverlayShape& shape : g.overlays) {
        if (!shape.label_anchor) continue;
        const grid::Rect& a = *shape.label_anchor;
        key.add(shape.label.view()).add(shape.kind).add(a.x).add(a.y).add(a.w).add(a.h);
        // Outlines and fills stay empty, since overlay_labels reads just the label, the kind and
        // the anchor.
        labelled.push_back({{}, {}, shape.label, shape.kind, shape.label_anchor});
    }
    return memo(std::move(key), [labelled = std::move(labelled), w, h, s, theme](Window&, App&) {
        Element layer = div().absolute().inset(px(0));
        overlay_labels(layer, labelled, w, h, s, *theme);
        return layer;
    });
}

// The header's listeners that stay the same from frame to frame, calling the latest the panel was given: the
// header with the layer buttons and the options is kept while what it shows stays.
struct GridForwarders {
    LatestCallback<void(std::size_t, Window&, App&)> select_resource;
    LatestCallback<void(Window&, App&)> toggle_overlays;
    LatestCallback<void(Window&, App&)> toggle_fill_width;
};

}  // namespace

// Works on an expiring panel: resources are moved into the header's closure, and the handlers copy
// the values they need because they run after this call has returned.
Element GridPanel::render(Window& window, App& app) && {
    const auto theme_handle = GlobalTheme::get(app);
    const Theme& theme = *theme_handle;
    // A set details_width puts the inspector beside the grid at any viewport width; without one
    // that takes a width of at least 640.
    const bool side = inline_details && (details_width || viewport_size.width >= 640);
    const float inspector_w = details_width.value_or(256);

    Element body = div()
                       .id(SharedString(fmt::format("{}-body", header.id)))
                       .flex()
                       .flex_direction(side ? FlexDirection::Row : FlexDirection::Column)
                       .flex_1()
                       .min_width(px(0))
                       .min_height(px(0))
                       .relative_position()
                       .gap(px(12));
    // Reports the measured size through on_resize. The layout below works from viewport_size, not
    // from this measurement.
    body.child(grid::bounds_probe([cb = on_resize](const Bounds& b, Window& w) {
        if (cb) (*cb)(b.size.width, b.size.height, w, w.app());
    }));

    auto forwarders =
        window.element_state_handle<GridForwarders>(ElementId(header.id), [] { return GridForwarders{}; });
    const bool layers = resources.size() >= 2;
    // Callbacks are withheld when their control has nothing to act on: choosing a layer needs two
    // resources, the overlay switch needs overlays and fill width needs content. The options below
    // are listed only for toggles that are not null.
    auto select = forwarders->select_resource.forward(layers ? on_select_resource : nullptr);
    auto overlays_toggle = forwarders->toggle_overlays.forward(overlays_available ? on_toggle_overlays : nullptr);
    auto fill_toggle = forwarders->toggle_fill_width.forward(content ? on_toggle_fill_width : nullptr);
    std::vector<grid::GridOption> options;
    if (overlays_toggle) options.push_back({"grid-window-overlays", "Overlays", show_overlays, overlays_toggle});
    if (fill_toggle) options.push_back({"grid-fill-width", "Fill width", fill_width, fill_toggle});

    // What the header shows besides the frame's own values: the layer buttons' entries and choice, and the
    // options' states.
    MemoKey header_key;
    // Packs six flags into separate bits: layers, select and show_overlays alone give 1 + 2 + 8 =
    // 11. Switching an option changes the key, so the kept header is rebuilt with the new checkbox
    // state.
    header_key.add(std::uint64_t{layers} | std::uint64_t{select != nullptr} << 1 |
                   std::uint64_t{overlays_toggle != nullptr} << 2 | std::uint64_t{show_overlays} << 3 |
                   std::uint64_t{fill_toggle != nullptr} << 4 | std::uint64_t{fill_width} << 5);
    // These entries have to be read before resources is moved into the accessory below.
    if (layers) {
        header_key.add(std::uint64_t{selected_resource});
        for (const VideoResource& r : resources) {
            // The group bit tells a missing group from an empty one.
            header_key.add(r.label.view()).add(std::uint64_t{r.group.has_value()} | std::uint64_t{r.enabled} << 1);
            if (r.group) header_key.add(r.group->view());
        }
    }
    // With fewer than two resources the list stays empty and the row gets no buttons.
    auto accessory = [id = header.id, list = layers ? std::move(resources) : std::vector<VideoResource>{},
                      selected = selected_resource, select]() {
        Element row = div().flex_row().items_center().gap(rems(0.5f));
        if (list.size() >= 2)
            row.child(grid::resource_selector(SharedString(fmt::format("{}-layer", id)), list, selected, select));
        return row;
    };

    // Missing content is not the same as a grid without an image, which shows its own empty_text
    // further down.
    if (!content) {
        body.child(div().flex().flex_1().items_center().justify_center().child(
            primitives::empty_state(theme, "Layer disabled by the current mode")));
    } else {
        const grid::ImageGrid& g = *content;
        // Counts 22 for each inspector row, but takes at most 45% of a known viewport height: 10
        // rows want 220, and a viewport 400 high allows 180.
        float inspector_h = float(inspector_rows) * 22;
        if (viewport_size.height > 0) inspector_h = std::min(inspector_h, 0.45f * viewport_size.height);
        Size area = viewport_size;
        // Takes the inspector and the body's gap of 12 off the area before the pitch is computed,
        // or the grid would come out too large for the space left. A width of 800 with an
        // inspector of 256 beside it leaves 532.
        if (inline_details) {
            if (side)
                area.width = std::max(area.width - (inspector_w + 12), 0.0f);
            else
                area.height = std::max(area.height - (inspector_h + 12), 0.0f);
        }
        Element grid_body = div()
                                .flex_col()
                                .flex_1()
                                .min_width(px(0))
                                .min_height(px(0))
                                .relative_position()
                                .padding_x(rems(0.25f))
                                .items_center()
                                .overflow_hidden();
        // With fill_width the grid can be taller than its area, so it starts at the top and
        // scrolls instead of being centred.
        if (!fill_width) grid_body.justify_center();
        if (!g.image) {
            grid_body.child(primitives::empty_state(theme, g.empty_text));
        } else {
            const float pitch = grid::cell_pitch(area, g.columns, g.rows, g.cell_size, fill_width);
            const float s = pitch / float(g.cell_size);
            // Shared with the mouse handlers: record_bounds is given this value below, and the
            // handlers read it when an event arrives.
            auto bounds = std::make_shared<Bounds>();
            // The size is columns and rows times the pitch, which lets cell_at recover the cell by
            // dividing by that same pitch.
            Element grid_el = div()
                                  .id(SharedString(fmt::format("{}-grid", header.id)))
                                  .relative_position()
                                  .flex_none()
                                  .width(px(float(g.columns) * pitch))
                                  .height(px(float(g.rows) * pitch));
            // The picture is kept while its image and scale are: only the boxes over it move from frame to frame.
            grid_el.child(
                memo(MemoKey().add(std::shared_ptr<const void>(g.image)).add(float_bits(pitch)),
                     [image = g.image](Window&, App&) {
                         return img(image).object_fit(ObjectFit::Fill).sampling(Sampling::Nearest).size_full();
                     }));
            grid_el.child(grid::record_bounds(bounds));
            if (g.viewport) grid_el.child(viewport_boxes(g, pitch, theme));
            const auto map_w = static_cast<std::uint32_t>(g.columns * g.cell_size);
            const auto map_h = static_cast<std::uint32_t>(g.rows * g.cell_size);
            // There is nothing to prepare before painting, so the first callback returns a dummy 0
            // that the paint callback ignores.
            if (g.transformed_viewport)
                grid_el.child(
                    canvas([](const Bounds&, Window&) { return 0; },
                           [tv = *g.transformed_viewport, s, c = theme.accent](const Bounds& b, int&, Window& w) {
                               grid::paint_transformed_viewport(w, b.origin, tv, s, c);
                           })
                        .absolute()
                        .inset(px(0)));
            if (show_overlays && !g.overlays.empty()) {
                // The paint callback holds copies of the shapes and the theme, since it must not
                // depend on this expiring panel.
                grid_el.child(canvas([](const Bounds&, Window&) { return 0; },
                                     [shapes = g.overlays, theme, map_w, map_h, s](const Bounds& b, int&, Window& w) {
                                         grid::paint_overlays(w, b.origin, shapes, theme, map_w, map_h, s);
                                     })
                                  .absolute()
                                  .inset(px(0)));
                grid_el.child(overlay_label_layer(g, s, theme_handle));
            }
            // Selection, hover and pin may hold an index from earlier, larger content, so each is
            // checked against the count before use.
            auto below = [&](std::size_t i) { return i < g.count; };
            // A hovered cell that is also selected gets the selection outline alone.
            if (hover && below(hover->first) && !(selection && *selection == hover->first))
                if (auto o = image_grid::cell_outline(g.columns, pitch, hover->first, theme.accent_bright))
                    grid_el.child(std::move(o)->id("grid-hover-outline"));
            // Points into this panel's own inspector, so the cards have to be built during this
            // call and the pointer must not be kept.
            const grid::Inspector* card_rows = hover_details && inspector ? &*inspector : nullptr;
            const image_grid::CardInputs card_in{g.image, g.columns, g.rows, g.cell_size, pitch, card_rows};
            // The pinned card is tied to the selection and is hidden as soon as another cell is
            // selected.
            const bool pinned_shown = pinned && below(pinned->first) && selection && *selection == pinned->first;
            const Size win = window.size();
            // A hovered cell whose pinned card is already shown gets no second card.
            if (hover && below(hover->first) && !(pinned_shown && pinned->first == hover->first))
                if (auto card = image_grid::detail_card(theme, card_in, hover->first))
                    grid_el.child(image_grid::anchored_popup(win, std::move(*card), hover->second, 2));
            if (pinned_shown)
                if (auto card = image_grid::detail_card(theme, card_in, *selection))
                    grid_el.child(image_grid::anchored_popup(win, std::move(*card), pinned->second, 3));
            if (selection && below(*selection))
                if (auto o = image_grid::cell_outline(g.columns, pitch, *selection, theme.accent))
                    grid_el.child(std::move(o)->id("grid-selection-outline"));
            const std::uint64_t columns = g.columns, rows = g.rows, count = g.count;
            if (on_select)
                grid_el.cursor(CursorStyle::PointingHand)
                    .on_click(
                        [cb = on_select, bounds, pitch, columns, rows, count](const ClickEvent& e, Window& w, App& a) {
                            // Stops the click even where there is no cell, so that listeners
                            // further out don't react to it.
                            w.stop_propagation();
                            // The position of the release chooses the cell, wherever the press
                            // began.
                            if (auto i = grid::cell_at(*bounds, pitch, e.up.position, columns, rows, count))
                                (*cb)(*i, w, a);
                        });
            // Moving onto the unfilled end of the last row reports no cell, and so does leaving
            // the grid; without the latter the hover would stick to the last cell reported.
            if (on_hover) {
                grid_el.on_mouse_move(
                    [cb = on_hover, bounds, pitch, columns, rows, count](const MouseMoveEvent& e, Window& w, App& a) {
                        auto i = grid::cell_at(*bounds, pitch, e.position, columns, rows, count);
                        (*cb)(i ? std::optional<Pointer>(Pointer{*i, e.position}) : std::nullopt, w, a);
                    });
                grid_el.on_mouse_leave([cb = on_hover](Window& w, App& a) { (*cb)(std::nullopt, w, a); });
            }
            if (fill_width)
                grid_body.child(div()
                                    .id(SharedString(fmt::format("{}-scroll", header.id)))
                                    .flex_col()
                                    .items_center()
                                    .flex_1()
                                    .width(relative(1))
                                    .min_height(px(0))
                                    .overflow_y_scroll()
                                    .child(std::move(grid_el)));
            else
                grid_body.child(std::move(grid_el));
        }
        body.child(std::move(grid_body));
        if (inline_details) {
            Element details = div()
                                  .id(SharedString(fmt::format("{}-details", header.id)))
                                  .flex_col()
                                  .flex_none()
                                  .min_width(px(0))
                                  .min_height(px(0))
                                  .overflow_y_scroll();
            // Beside the grid the width is fixed and the height follows the body. Below the grid
            // the height is fixed instead, and rows that don't fit are reached by scrolling.
            if (side)
                details.width(px(inspector_w))
                    .height(relative(1))
                    .border_left(1)
                    .border_colour(theme.border)
                    .padding_left(rems(0.5f));
            else
                details.height(px(inspector_h));
            std::optional<Element> rows_el;
            // A selection past the count is treated like no selection and shows the hint.
            if (selection && *selection < g.count && inspector) rows_el = (*inspector)(theme, *selection);
            details.child(rows_el ? std::move(*rows_el).flex_none() : rows::empty_inspector(theme, SharedString(hint)));
            body.child(std::move(details));
        }
    }

    Panel panel = header.frame();
    if (caption) panel = std::move(panel).detail(*caption);
    // Passed as a function because the frame supplies the direction and the theme when the menu is
    // built.
    if (!options.empty())
        panel = std::move(panel).options(std::make_shared<const std::function<Element(bool, const Theme&)>>(
            [options = std::move(options)](bool vertical, const Theme& t) {
                return grid::options_menu(t, options, vertical);
            }));
    // Anything new that the accessory or the options show must also go into header_key, or the
    // kept header would go on showing its old state.
    panel = std::move(panel).kept_header(std::move(header_key), std::move(accessory));
    // Only the body is left to add here, so a collapsed panel still gets its caption, options and
    // layer buttons.
    if (header.is_collapsed()) return std::move(panel).into_element();
    return std::move(panel).body(std::move(body)).into_element();
}

}  // namespace zelvo::torvel::widgets
