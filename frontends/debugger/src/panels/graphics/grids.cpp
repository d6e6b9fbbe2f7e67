// The graphics grids' panels: what each asks of the refresh pass, the key of what each draws, the palette and the
// four grid panels, and the selection commands the grids send.

#include <bit>
#include <cmath>
#include <utility>

#include "app/debugger.hpp"
#include "panels/graphics/graphics.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"
#include "zelvo/torvel/widgets/graphics/palette.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;
namespace widgets = torvel::widgets;

// Turns what the user does in the graphics panels into stored selections, and draws the palette,
// tileset, tilemap, sprites and bitmap panels from cached views. A command edits the record of its
// grid kind, rebuilds the views whose picture depends on it, and then asks for a redraw; the hover
// and resize commands return whether anything changed instead. Each panel is served by three
// functions: one marks its view in the refresh pass, one folds what the panel draws into a memo
// key, and one builds the widget. The last two must stay in step: a value the widget shows but the
// key lacks can change without the panel being drawn again.
GraphicsRefresh Debugger::graphics_refresh() {
    // Asked for on every refresh: the pointer is the core's and must not be kept beyond this call.
    return GraphicsRefresh{graphics.views, graphics.grids, graphics.palette_selection, core ? core->video() : nullptr};
}

// The temporary refresh object works on the Debugger's own views and selections, so its results
// outlast it. A palette refresh can also clear the selected cell when the palette no longer holds
// it.
void Debugger::refresh_palette_view() { graphics_refresh().palette(); }
void Debugger::refresh_tileset_view() { graphics_refresh().tileset(); }

namespace {

// The view of the grid whose selection changed, rebuilt when its key did.
void refresh_grid_view(Debugger& d, ResourceKind kind) {
    GraphicsRefresh refresh = d.graphics_refresh();
    switch (kind) {
        case ResourceKind::Palette: refresh.palette(); break;
        case ResourceKind::Tiles: refresh.tileset(); break;
        case ResourceKind::Map: refresh.tilemap(); break;
        // Only the sprites need the hidden state, in line with sprites_home, whose view waits
        // while its panel is hidden.
        case ResourceKind::Objects: refresh.sprites(d.is_hidden(builtin::sprites.id)); break;
        case ResourceKind::Bitmap: refresh.bitmap(); break;
    }
}

}  // namespace

// The index counts in the list passed with it, which is the one the panel was drawn with, not
// necessarily the core's current list. The record is changed before the view is rebuilt, because
// the rebuild reads the selected resource from it.
void Debugger::select_grid_resource(ResourceKind kind, const std::vector<VideoResource>& list, std::size_t index,
                                    Cx& cx) {
    GridSelection& grid = graphics.record(kind);
    // An index at or past the end means no resource: with three maps, index 3 clears the selection
    // and the rebuild then empties the view.
    if (index < list.size())
        grid.resource = list[index].id;
    else
        grid.resource.reset();
    // Hover and pin point at items of the old resource, so they go. The selected items stay, being
    // stored per resource id: pick item 7 on the first map, switch to the second and back, and 7
    // is selected again.
    grid.hover.reset();
    grid.pinned = false;
    refresh_grid_view(*this, kind);
    refresh_linked_panels(grid_panel_id(kind));
    cx.notify();
}

// Toggles the item within the current resource. The picture does not depend on the selection, so
// no view is rebuilt; the changed key is what gets the panel drawn again. With no resource nothing
// is stored, but the linked panels are still refreshed.
void Debugger::select_grid_item(ResourceKind kind, std::uint64_t item, Cx& cx) {
    GridSelection& grid = graphics.record(kind);
    if (grid.resource) {
        const std::string key(grid.resource->view());
        const auto found = grid.selected_items.find(key);
        if (found != grid.selected_items.end() && found->second == item) {
            // A second click on the selected item deselects it and takes its popup down.
            grid.selected_items.erase(found);
            grid.pinned = false;
        } else {
            // One item per resource: a click on another item replaces the earlier one.
            grid.selected_items.insert_or_assign(key, item);
            // Pins only with the preference on and the pointer on the very item selected. Hovering
            // item 4 at (10, 12) and clicking it pins the popup there; a selection of 4 with no
            // hover, or with the hover on 5, selects without pinning.
            grid.pinned = prefs.grid_pin_popup && grid.hover && grid.hover->item == item;
            grid.popup_item = item;
            // Without a hover the old point remains, but that case has just left the popup
            // unpinned, and the panel and its key use the point only while pinned.
            if (grid.hover) grid.popup_point = grid.hover->at;
        }
    }
    refresh_linked_panels(grid_panel_id(kind));
    cx.notify();
}

// An empty pointer ends the hover. There is no notify here: the result tells the caller whether
// there is something new to draw.
bool Debugger::hover_grid_at(ResourceKind kind, std::optional<widgets::GridPanel::Pointer> at) {
    std::optional<GridHover> hover;
    if (at) hover = GridHover{at->first, at->second};
    GridSelection& grid = graphics.record(kind);
    const auto same = [](const std::optional<GridHover>& a, const std::optional<GridHover>& b) {
        if (a.has_value() != b.has_value()) return false;
        // The presence check above leaves two cases, both empty or both set, so testing a alone is
        // enough. Points are compared exactly, so moving within one cell counts as a change, as it
        // does in the memo key.
        return !a || (a->item == b->item && a->at.x == b->at.x && a->at.y == b->at.y);
    };
    if (same(grid.hover, hover)) return false;
    grid.hover = hover;
    return true;
}

bool Debugger::resize_grid_view(ResourceKind kind, float width, float height) {
    GridSelection& grid = graphics.record(kind);
    // Measured against the stored size, which a small change leaves alone, so slow drift still
    // adds up to a resize. From 300 by 200, a width of 300.5 is ignored, while a height of 200.6
    // is stored.
    if (std::abs(width - grid.view_size.width) <= 0.5f && std::abs(height - grid.view_size.height) <= 0.5f)
        return false;
    grid.view_size = {width, height};
    // The pinned point was taken in a view of the old size.
    grid.pinned = false;
    return true;
}

void Debugger::toggle_grid_overlays(ResourceKind kind, Cx& cx) {
    GridSelection& grid = graphics.record(kind);
    grid.overlays_open = !grid.overlays_open;
    cx.notify();
}

void Debugger::toggle_grid_fill_width(ResourceKind kind, Cx& cx) {
    const std::string id(grid_panel_id(kind));
    // The set holds the ids of the panels that fill their width. erase returns how many it
    // removed, so 0 means the id was absent and must be inserted.
    if (!prefs.grid_fill_width.erase(id)) prefs.grid_fill_width.insert(id);
    persist_preferences(cx);
    cx.notify();
}

// Both views are rebuilt because the tiles are coloured from the selected palette cell, which is
// dropped here. Choosing the palette that is already selected drops the cell too.
void Debugger::select_palette_resource(const std::vector<VideoResource>& list, std::size_t index, Cx& cx) {
    if (index < list.size())
        graphics.grids.palette.resource = list[index].id;
    else
        graphics.grids.palette.resource.reset();
    graphics.palette_selection.reset();
    refresh_palette_view();
    refresh_tileset_view();
    cx.notify();
}

void Debugger::select_palette_cell(std::uint64_t row, std::uint64_t column, Cx& cx) {
    const std::pair<std::uint64_t, std::uint64_t> cell{row, column};
    // An empty optional equals no cell, so a first click selects. Clicking (0, 3) twice clears it;
    // (0, 3) and then (1, 2) moves straight to the second cell.
    if (graphics.palette_selection == cell)
        graphics.palette_selection.reset();
    else
        graphics.palette_selection = cell;
    // The tileset is drawn with the selected colour's palette.
    refresh_tileset_view();
    cx.notify();
}

namespace grid_home {

// Where the record's resource stands in the list the panel shows; 0 when it is not there.
std::size_t selected_resource_index(const std::vector<VideoResource>& list, const std::optional<SharedString>& id) {
    if (!id) return 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *id) return i;
    // The result is also 0 for an empty list, so it is not proof that an entry exists.
    return 0;
}

// Uses the float's exact bit pattern, so 10.25 and 10.75 give different keys where a conversion to
// an integer would make both 10.
std::uint64_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

void add_point(ui::MemoKey& key, ui::Point at) { key.add(bits(at.x)).add(bits(at.y)); }

// The resource list and the selected resource: the selector's entries and its choice.
void add_resource(ui::MemoKey& key, const GraphicsViews& views, const GridSelection& grid) {
    // The revision stands in for the contents of the list, which are not added one by one.
    key.add(views.resources_revision);
    key.add(grid.resource ? grid.resource->view() : std::string_view{}).add(std::uint64_t{grid.resource.has_value()});
}

void key_palette(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    const GraphicsPanels& g = d.graphics;
    add_resource(key, g.views, g.grids.palette);
    key.add(g.views.palette);
    // The flag goes in first, so a key without a cell cannot be taken for one with a cell.
    key.add(std::uint64_t{g.palette_selection.has_value()});
    if (g.palette_selection) key.add(g.palette_selection->first).add(g.palette_selection->second);
}

// A grid's view revision, its selection, hover and pin, its size and overlay switch, and the preferences it
// draws with.
void key_grid(const Debugger& d, ResourceKind kind, std::uint64_t revision, ui::MemoKey& key) {
    const GraphicsPanels& g = d.graphics;
    const GridSelection& grid = g.record(kind);
    add_resource(key, g.views, grid);
    key.add(revision);
    const std::optional<std::uint64_t> item = remembered_item(grid);
    // Item 0 is a real item, the first cell, so the flag is needed to tell it from no selection:
    // 1, 0 against 0, 0.
    key.add(std::uint64_t{item.has_value()}).add(item.value_or(0));
    key.add(std::uint64_t{grid.hover.has_value()});
    if (grid.hover) add_point(key.add(grid.hover->item), grid.hover->at);
    key.add(std::uint64_t{grid.pinned});
    // The popup's values count only while pinned; leftovers from an earlier click do not cause a
    // redraw.
    if (grid.pinned) add_point(key.add(grid.popup_item), grid.popup_point);
    key.add(bits(grid.view_size.width)).add(bits(grid.view_size.height)).add(std::uint64_t{grid.overlays_open});
    // Fill width is looked up by this panel's id, so toggling it for the sprites leaves the other
    // grids' keys alone. The two detail preferences are shared and change the key of every grid.
    key.add(std::uint64_t{d.prefs.grid_inline_details})
        .add(std::uint64_t{d.prefs.grid_hover_details})
        .add(std::uint64_t{d.prefs.grid_fill_width.contains(std::string(grid_panel_id(kind)))});
}

void key_tileset(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key_grid(d, ResourceKind::Tiles, d.graphics.views.tileset_revision, key);
}
void key_tilemap(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key_grid(d, ResourceKind::Map, d.graphics.views.tilemap_revision, key);
}
void key_sprites(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key_grid(d, ResourceKind::Objects, d.graphics.views.sprites_revision, key);
}
void key_bitmap(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key_grid(d, ResourceKind::Bitmap, d.graphics.views.bitmap_revision, key);
}

// Each grid marks its view for the pass's one resource-list read.
void refresh_palette(Debugger&, const PanelDecl&, RefreshPass& pass) { pass.graphics.palette = true; }
void refresh_tileset(Debugger&, const PanelDecl&, RefreshPass& pass) { pass.graphics.tileset = true; }
void refresh_tilemap(Debugger&, const PanelDecl&, RefreshPass& pass) { pass.graphics.tilemap = true; }
void refresh_sprites(Debugger&, const PanelDecl&, RefreshPass& pass) { pass.graphics.sprites = true; }
void refresh_bitmap(Debugger&, const PanelDecl&, RefreshPass& pass) { pass.graphics.bitmap = true; }

ui::Element palette_element(const Debugger& d, const PanelDecl& decl, Debugger::Cx& cx) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    const GraphicsPanels& g = d.graphics;
    // The selected index and the index the callback later receives both count in this filtered
    // list, so the same list is bound to the callback. It is moved there last, after the widget
    // has been given it.
    std::vector<VideoResource> list = panels::resources_of_kind(g.views.resources, ResourceKind::Palette);
    const std::size_t selected = selected_resource_index(list, g.grids.palette.resource);
    widgets::PaletteWidget widget = widgets::PaletteWidget::make(g.views.palette).set_resources(list, selected);
    widget.on_select_resource = ui::bind(weak, &Debugger::select_palette_resource, std::move(list));
    widget = std::move(widget).track_scroll(d.scroll_handle_for(builtin::palette.id));
    if (g.palette_selection)
        widget.selection.emplace(static_cast<std::size_t>(g.palette_selection->first),
                                 static_cast<std::size_t>(g.palette_selection->second));
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    widget.on_select = ui::bind(weak, &Debugger::select_palette_cell);
    return std::move(widget).into_element();
}

// The grid panel's value for the kind: the views are shared with the widget, never copied or rebuilt here.
widgets::GridPanel grid_value(const GraphicsViews& views, ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Tiles: return widgets::tileset::grid(views.tileset);
        case ResourceKind::Map: return widgets::tilemap::grid(views.tilemap);
        case ResourceKind::Objects: return widgets::sprites::grid(views.sprites);
        case ResourceKind::Bitmap: return widgets::bitmap::grid(views.bitmap);
        // The palette has its own widget, built in palette_element, so this kind yields an empty
        // panel.
        case ResourceKind::Palette: break;
    }
    return {};
}

ui::Element grid_element(const Debugger& d, const PanelDecl& decl, ResourceKind kind, Debugger::Cx& cx) {
    widgets::GridPanel panel = grid_value(d.graphics.views, kind);
    // The panel already holds its picture; this adds the rest, and must come before into_element
    // consumes the panel.
    d.setup_grid_panel(panel, decl, kind, cx);
    return std::move(panel).into_element();
}

ui::Element render_palette(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    return palette_element(d, decl, cx);
}
ui::Element render_tileset(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    return grid_element(d, decl, ResourceKind::Tiles, cx);
}
ui::Element render_tilemap(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    return grid_element(d, decl, ResourceKind::Map, cx);
}
ui::Element render_sprites(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    return grid_element(d, decl, ResourceKind::Objects, cx);
}
ui::Element render_bitmap(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    return grid_element(d, decl, ResourceKind::Bitmap, cx);
}

}  // namespace grid_home

// Fills in all but the picture, from the stored record and the preferences. It changes no state
// itself: edits come back through the callbacks, which hold only a weak handle to the Debugger.
void Debugger::setup_grid_panel(widgets::GridPanel& panel, const PanelDecl& decl, ResourceKind kind, Cx& cx) const {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    const SharedString id(grid_panel_id(kind));
    const GridSelection& grid = graphics.record(kind);
    // The title the core's manifest gives the panel.
    panel.header.title = decl.title;
    // The header goes in with its title already set and comes back as the finished dock header.
    panel.header = dock_header(std::move(panel.header), *this, decl, cx);
    std::vector<VideoResource> list = panels::resources_of_kind(graphics.views.resources, kind);
    // Found before the list is moved into the resource callback below; nothing may read the list
    // after that.
    panel.selected_resource = grid_home::selected_resource_index(list, grid.resource);
    panel = std::move(panel).set_resources(list);
    if (const std::optional<std::uint64_t> item = remembered_item(grid)) panel.selection = *item;
    if (grid.hover) panel.hover = widgets::GridPanel::Pointer{grid.hover->item, grid.hover->at};
    // Taken from the popup's own item and point rather than the hover, so a pinned card stays put
    // while the pointer moves on.
    if (grid.pinned) panel.pinned = widgets::GridPanel::Pointer{grid.popup_item, grid.popup_point};
    panel.inline_details = prefs.grid_inline_details;
    panel.hover_details = prefs.grid_hover_details;
    panel.fill_width = prefs.grid_fill_width.contains(std::string(id.view()));
    panel.on_toggle_fill_width = ui::bind(weak, &Debugger::toggle_grid_fill_width, kind);
    panel.viewport_size = grid.view_size;
    panel.show_overlays = grid.overlays_open;
    panel.on_select_resource = ui::bind(weak, &Debugger::select_grid_resource, kind, std::move(list));
    // The kind is bound first and the panel supplies the remaining arguments, so one command
    // serves every grid.
    panel.on_select = ui::bind(weak, &Debugger::select_grid_item, kind);
    panel.on_hover = ui::bind(weak, &Debugger::hover_grid_at, kind);
    panel.on_resize = ui::bind(weak, &Debugger::resize_grid_view, kind);
    panel.on_toggle_overlays = ui::bind(weak, &Debugger::toggle_grid_overlays, kind);
}

// The positional order is refresh, key, render, the same fields that sprites_home names.
const PanelHome palette_home{&grid_home::refresh_palette, &grid_home::key_palette, &grid_home::render_palette};
const PanelHome tileset_home{&grid_home::refresh_tileset, &grid_home::key_tileset, &grid_home::render_tileset};
const PanelHome tilemap_home{&grid_home::refresh_tilemap, &grid_home::key_tilemap, &grid_home::render_tilemap};
// Of the grids, only the sprites wait while hidden.
const PanelHome sprites_home{.refresh = &grid_home::refresh_sprites,
                             .key = &grid_home::key_sprites,
                             .render = &grid_home::render_sprites,
                             .waits_while_hidden = true};
const PanelHome bitmap_home{&grid_home::refresh_bitmap, &grid_home::key_bitmap, &grid_home::render_bitmap};

}  // namespace zelvo::debugger::app
