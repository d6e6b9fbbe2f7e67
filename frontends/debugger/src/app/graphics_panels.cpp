// The graphics grids' refresh and the selection commands their panels send.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"
#include "zelvo/torvel/widgets/graphics/palette.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;
namespace widgets = torvel::widgets;

// Gathers what one refresh works on: the graphics views, the grid selections, the palette
// selection and the core's video pointer, which is null while no core is present. All the refresh
// functions below go through here, so each asks for the pointer anew.
GraphicsRefresh Debugger::graphics_refresh() {
    // Asked for on every refresh: the pointer is the core's and must not be kept beyond this call.
    return GraphicsRefresh{graphics, panels.grid_selections, panels.palette_selection, core ? core->video() : nullptr};
}

// Turns the panel list into one set of flags and hands it over once, so two panels of the same
// kind cost a single flag. Without a registry no kind is flagged here, but the pass is still
// handed over.
void Debugger::refresh_graphics_panels(bool live_only) {
    GraphicsPass pass;
    pass.live_only = live_only;
    // The sprites panel's hidden state travels with the pass; refresh_sprites_view hands over the
    // same state when that view is refreshed alone.
    pass.sprites_hidden = is_hidden(builtin::sprites.id);
    if (panels.registry) {
        const std::string_view workspace = panels.active_workspace.view();
        for (const PanelDecl& decl : panels.registry->layout().panels) {
            // Panels outside the active workspace are skipped. In a live pass, a panel not
            // declared live is skipped too, unless the live_refresh preference is on: live_only
            // true, live_refresh false and decl.live false means no flag. With live_only false,
            // visibility alone decides.
            if (!decl.visible_in(workspace) || (live_only && !prefs.live_refresh && !decl.live)) continue;
            switch (decl.kind.id) {
                case PanelKind::Id::Palette: pass.palette = true; break;
                case PanelKind::Id::Tileset: pass.tileset = true; break;
                case PanelKind::Id::Tilemap: pass.tilemap = true; break;
                case PanelKind::Id::Sprites: pass.sprites = true; break;
                case PanelKind::Id::Bitmap: pass.bitmap = true; break;
                default: break;
            }
        }
    }
    graphics_refresh().all(pass);
}

void Debugger::refresh_palette_view() { graphics_refresh().palette(); }
void Debugger::refresh_tileset_view() { graphics_refresh().tileset(); }
void Debugger::refresh_tilemap_view() { graphics_refresh().tilemap(); }
void Debugger::refresh_sprites_view() { graphics_refresh().sprites(is_hidden(builtin::sprites.id)); }
void Debugger::refresh_bitmap_view() { graphics_refresh().bitmap(); }

// Lets code that holds only a kind, such as select_grid_resource, refresh just the view behind it.
// A new resource kind needs a case here, or its view stays as it was after a selection.
void Debugger::refresh_grid_view(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Palette: refresh_palette_view(); break;
        case ResourceKind::Tiles: refresh_tileset_view(); break;
        case ResourceKind::Map: refresh_tilemap_view(); break;
        case ResourceKind::Objects: refresh_sprites_view(); break;
        case ResourceKind::Bitmap: refresh_bitmap_view(); break;
    }
}

namespace {

// Written as a template so that the const and the mutable grid_record share one switch: a const
// Grids makes the returned reference const as well.
template <class Grids>
auto& record_of(Grids& grids, ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Palette: return grids.palette;
        case ResourceKind::Tiles: return grids.tileset;
        case ResourceKind::Map: return grids.tilemap;
        case ResourceKind::Objects: return grids.sprites;
        case ResourceKind::Bitmap: break;
    }
    // Bitmap leaves the switch and lands here, so every path returns a reference. A new kind
    // without its own case would silently share the bitmap record.
    return grids.bitmap;
}

}  // namespace

// The reference points into panels.grid_selections, so what the commands below write through it is
// the stored state that the next render reads.
GridSelection& Debugger::grid_record(ResourceKind kind) { return record_of(panels.grid_selections, kind); }
const GridSelection& Debugger::grid_record(ResourceKind kind) const { return record_of(panels.grid_selections, kind); }

namespace {

// This id does several jobs: it matches the requested set and the panel declarations, keys the
// rendered element, and is the entry stored in grid_fill_width. It has to be the same string in
// all of them.
std::string_view grid_panel_id(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Palette: return builtin::palette.id;
        case ResourceKind::Tiles: return builtin::tileset.id;
        case ResourceKind::Map: return builtin::tilemap.id;
        case ResourceKind::Objects: return builtin::sprites.id;
        case ResourceKind::Bitmap: break;
    }
    return builtin::bitmap.id;
}

}  // namespace

// The index counts into the list the panel was drawn with, which the callback carries along. An
// index past its end, as any index is for an empty list, clears the choice instead of reading out
// of range.
void Debugger::select_grid_resource(ResourceKind kind, const std::vector<VideoResource>& list, std::size_t index,
                                    Cx& cx) {
    GridSelection& grid = grid_record(kind);
    if (index < list.size())
        grid.resource = list[index].id;
    else
        grid.resource.reset();
    // The hover and the pinned popup belong to an item of the previous resource, so they go with
    // it. The entries in selected_items stay, because they are keyed by resource id.
    grid.hover.reset();
    grid.pinned = false;
    refresh_grid_view(kind);
    // linked_selection reads this grid's record for panels that link to it, so the refresh comes
    // after the record has its new state.
    refresh_structured_panels(false);
    cx.notify();
}

// Works as a toggle within the chosen resource. With item 5 selected, a click on 5 removes the
// entry, while a click on 7 overwrites it with 7. When no resource is chosen nothing is stored,
// but the panels are still refreshed.
void Debugger::select_grid_item(ResourceKind kind, std::uint64_t item, Cx& cx) {
    GridSelection& grid = grid_record(kind);
    if (grid.resource) {
        const std::string key(grid.resource->view());
        const auto found = grid.selected_items.find(key);
        if (found != grid.selected_items.end() && found->second == item) {
            // A second click on the selected item deselects it and takes its popup down.
            grid.selected_items.erase(found);
            grid.pinned = false;
        } else {
            grid.selected_items.insert_or_assign(key, item);
            // The popup is pinned only when the preference is on and the pointer is over this very
            // item. Without a matching hover there is no position for the item's popup, so it
            // stays unpinned.
            grid.pinned = prefs.grid_pin_popup && grid.hover && grid.hover->item == item;
            grid.popup_item = item;
            // With no hover the old point stays, which does not show: pinned is false in that
            // case, and setup_grid_panel reads the point only when pinned is true.
            if (grid.hover) grid.popup_point = grid.hover->at;
        }
    }
    refresh_structured_panels(false);
    cx.notify();
}

void Debugger::hover_grid(ResourceKind kind, std::optional<GridHover> hover, Cx& cx) {
    GridSelection& grid = grid_record(kind);
    // Two empty hovers are equal, and an empty one differs from a filled one. The position counts
    // too, so moving within one item is still a change and the stored point follows the pointer.
    const auto same = [](const std::optional<GridHover>& a, const std::optional<GridHover>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->item == b->item && a->at.x == b->at.x && a->at.y == b->at.y);
    };
    // Leaving before notify keeps a repeated report of the same hover from asking for another
    // render.
    if (same(grid.hover, hover)) return;
    grid.hover = hover;
    cx.notify();
}

void Debugger::set_grid_view_size(ResourceKind kind, ui::Size size, Cx& cx) {
    GridSelection& grid = grid_record(kind);
    // The stored size goes back into the panel as viewport_size, so tiny differences must not set
    // off render after render. From a stored width of 300, a report of 300.4 is ignored and 300.6
    // is taken. The comparison is with the stored size, not the last report, so slow growth is
    // still noticed.
    if (std::abs(size.width - grid.view_size.width) <= 0.5f && std::abs(size.height - grid.view_size.height) <= 0.5f)
        return;
    grid.view_size = size;
    // The pinned point was recorded under the old size and may no longer lie at its item.
    grid.pinned = false;
    cx.notify();
}

void Debugger::toggle_grid_overlays(ResourceKind kind, Cx& cx) {
    GridSelection& grid = grid_record(kind);
    grid.overlays_open = !grid.overlays_open;
    cx.notify();
}

void Debugger::toggle_grid_fill_width(ResourceKind kind, Cx& cx) {
    const std::string id(grid_panel_id(kind));
    // Being in the set means fill width. erase returns how many entries it removed, so 0 says the
    // id was absent and it is inserted instead.
    if (!prefs.grid_fill_width.erase(id)) prefs.grid_fill_width.insert(id);
    persist_preferences(cx);
    cx.notify();
}

// The palette has its own command because its selection is a row and column pair rather than an
// item per resource. That pair is dropped with the old palette, and the tileset is redrawn because
// its colours depend on the palette.
void Debugger::select_palette_resource(const std::vector<VideoResource>& list, std::size_t index, Cx& cx) {
    if (index < list.size())
        panels.grid_selections.palette.resource = list[index].id;
    else
        panels.grid_selections.palette.resource.reset();
    panels.palette_selection.reset();
    refresh_palette_view();
    refresh_tileset_view();
    cx.notify();
}

void Debugger::select_palette_cell(std::uint64_t row, std::uint64_t column, Cx& cx) {
    const std::pair<std::uint64_t, std::uint64_t> cell{row, column};
    // An empty optional never equals a cell, so the first click selects; a click on the same cell
    // again clears it.
    if (panels.palette_selection == cell)
        panels.palette_selection.reset();
    else
        panels.palette_selection = cell;
    // The tileset is drawn with the selected colour's palette.
    refresh_tileset_view();
    cx.notify();
}

// The mmio panel keeps its open rows in its own set; other panels get one set per panel id, which
// operator[] creates empty on the first toggle.
void Debugger::toggle_row(SharedString panel, SharedString key, Cx& cx) {
    // The same sets the render reads through toggled_groups; nothing is fetched again.
    toggle_hidden(panel.view() == builtin::mmio.id ? mmio.open : panels.structured_state[std::string(panel.view())],
                  std::move(key));
    cx.notify();
}

namespace {

// Where the record's resource stands in the list the panel shows; 0 when it is not there.
std::size_t selected_resource_index(const std::vector<VideoResource>& list, const std::optional<SharedString>& id) {
    // The 0 is also returned for an empty list, so the result alone does not prove that an entry
    // exists at that index.
    if (!id) return 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *id) return i;
    return 0;
}

}  // namespace

ui::Element Debugger::render_palette_panel(Cx& cx) const {
    // The callbacks hold the debugger weakly, so an element that outlives it does not keep it
    // alive.
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::vector<VideoResource> list = panels::resources_of_kind(graphics.resources, ResourceKind::Palette);
    const std::size_t selected = selected_resource_index(list, panels.grid_selections.palette.resource);
    widgets::PaletteWidget widget = widgets::PaletteWidget::make(graphics.palette).set_resources(list, selected);
    // The handler takes the list along, so a picked index is looked up in the entries the user saw
    // even if graphics.resources has changed since. The move has to come after the list's last use
    // above.
    widget.on_select_resource = ui::bind(weak, &Debugger::select_palette_resource, std::move(list));
    widget = std::move(widget).track_scroll(scroll_handle_for(builtin::palette.id));
    if (panels.palette_selection)
        widget.selection.emplace(static_cast<std::size_t>(panels.palette_selection->first),
                                 static_cast<std::size_t>(panels.palette_selection->second));
    widget.header.collapsed = is_hidden(builtin::palette.id);
    widget.header.on_toggle = ui::bind(weak, &Debugger::toggle_panel_id, SharedString(builtin::palette.id));
    widget.on_select = ui::bind(weak, &Debugger::select_palette_cell);
    return std::move(widget).into_element();
}

// Fills in what the four grid kinds have in common, on a panel that render_graphics_panels has
// already built from the kind's view. It only reads the debugger's state; changes come back later
// through the bound commands.
void Debugger::setup_grid_panel(widgets::GridPanel& panel, ResourceKind kind, Cx& cx) const {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    const SharedString id(grid_panel_id(kind));
    const GridSelection& grid = grid_record(kind);
    // The title the core's manifest gives the panel, when it declares one.
    if (panels.registry)
        for (const PanelDecl& decl : panels.registry->layout().panels)
            if (decl.id == id) {
                panel.header.title = decl.title;
                break;
            }
    std::vector<VideoResource> list = panels::resources_of_kind(graphics.resources, kind);
    panel.selected_resource = selected_resource_index(list, grid.resource);
    panel = std::move(panel).set_resources(list);
    if (const std::optional<std::uint64_t> item = remembered_item(grid)) panel.selection = *item;
    if (grid.hover) panel.hover = widgets::GridPanel::Pointer{grid.hover->item, grid.hover->at};
    // A pinned popup uses the item and point saved at the click, not the live hover, so it stays
    // in place while the pointer moves on.
    if (grid.pinned) panel.pinned = widgets::GridPanel::Pointer{grid.popup_item, grid.popup_point};
    panel.inline_details = prefs.grid_inline_details;
    panel.hover_details = prefs.grid_hover_details;
    panel.fill_width = prefs.grid_fill_width.contains(std::string(id.view()));
    panel.on_toggle_fill_width = ui::bind(weak, &Debugger::toggle_grid_fill_width, kind);
    panel.viewport_size = grid.view_size;
    panel.show_overlays = grid.overlays_open;
    panel.header.collapsed = is_hidden(id.view());
    panel.header.on_toggle = ui::bind(weak, &Debugger::toggle_panel_id, id);
    panel.on_select_resource = ui::bind(weak, &Debugger::select_grid_resource, kind, std::move(list));
    panel.on_select = ui::bind(weak, &Debugger::select_grid_item, kind);
    // A lambda stands here instead of a plain bind because the widget's pointer pair must become a
    // GridHover. An empty value is passed on as an empty hover, which clears the stored one.
    panel.on_hover = shared<void(std::optional<widgets::GridPanel::Pointer>, ui::Window&, ui::App&)>(
        [weak, kind](std::optional<widgets::GridPanel::Pointer> at, ui::Window&, ui::App& app) {
            std::optional<GridHover> hover;
            if (at) hover = GridHover{at->first, at->second};
            (void)weak.update(app, [&](Debugger& self, Cx& c) { self.hover_grid(kind, hover, c); });
        });
    panel.on_resize = shared<void(float, float, ui::Window&, ui::App&)>(
        [weak, kind](float width, float height, ui::Window&, ui::App& app) {
            (void)weak.update(app, [&](Debugger& self, Cx& c) { self.set_grid_view_size(kind, {width, height}, c); });
        });
    panel.on_toggle_overlays = ui::bind(weak, &Debugger::toggle_grid_overlays, kind);
}

void Debugger::render_graphics_panels(const torvel::PanelIdSet& requested, Cx& cx,
                                      std::unordered_map<std::string, ui::Element>& map) const {
    // Only the requested panels are built; the views are shared with the widgets, never copied or rebuilt here.
    if (requested.contains(builtin::palette.id))
        map.insert_or_assign(std::string(builtin::palette.id), render_palette_panel(cx));
    for (const ResourceKind kind :
         {ResourceKind::Tiles, ResourceKind::Map, ResourceKind::Objects, ResourceKind::Bitmap}) {
        const std::string_view id = grid_panel_id(kind);
        if (!requested.contains(id)) continue;
        widgets::GridPanel panel;
        switch (kind) {
            case ResourceKind::Tiles: panel = widgets::tileset::grid(graphics.tileset); break;
            case ResourceKind::Map: panel = widgets::tilemap::grid(graphics.tilemap); break;
            case ResourceKind::Objects: panel = widgets::sprites::grid(graphics.sprites); break;
            case ResourceKind::Bitmap: panel = widgets::bitmap::grid(graphics.bitmap); break;
            // The loop does not list Palette, which has its own renderer above; the case only
            // keeps the switch complete.
            case ResourceKind::Palette: break;
        }
        setup_grid_panel(panel, kind, cx);
        map.insert_or_assign(std::string(id), std::move(panel).into_element());
    }
}

// Gives the item a panel should follow. No link gives nullopt, and a linked grid gives whatever
// remembered_item finds for it.
std::optional<std::uint64_t> Debugger::linked_selection(const PanelDecl& decl) const {
    if (!decl.link) return std::nullopt;
    const std::string_view link = decl.link->view();
    const GridSelections& grids = panels.grid_selections;
    if (link == builtin::tileset.id) return remembered_item(grids.tileset);
    if (link == builtin::tilemap.id) return remembered_item(grids.tilemap);
    if (link == builtin::sprites.id) return remembered_item(grids.sprites);
    if (link == builtin::bitmap.id) return remembered_item(grids.bitmap);
    // Any other linked panel is a table: its clicked row, the first one when none was chosen yet.
    const auto found = panels.table_rows.find(std::string(link));
    // Unlike a grid, a table always yields a row: one without an entry in table_rows counts as
    // having row 0 chosen.
    return found == panels.table_rows.end() ? 0 : found->second;
}

}  // namespace zelvo::debugger::app
