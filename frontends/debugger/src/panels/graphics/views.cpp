// The grids' views: the resource keys they are built from, the selections kept across resource lists, and the
// refreshes that rebuild a view only when its key changed.

#include "panels/graphics/graphics.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "zelvo/models/workspace/layout.hpp"

namespace zelvo::debugger::app {

namespace widgets = torvel::widgets;

// Compares the fields that the state makes meaningful. A None key equals nothing, not even another
// None key, so a view whose key could not be built is never taken as up to date. With Primary the
// secondary fields are ignored; with PrimaryWithSecondary the secondary digest, id and number must
// agree too.
bool ViewKey::matches(const ViewKey& other) const {
    if (state == State::None || other.state != state) return false;
    if (primary_id.view() != other.primary_id.view() || primary_digest != other.primary_digest) return false;
    if (state == State::Primary) return true;
    return secondary_digest == other.secondary_digest && secondary && other.secondary &&
           secondary->first.view() == other.secondary->first.view() && secondary->second == other.secondary->second;
}

namespace refresh {

// Asks the video for the current digest of each resource and sets the state last, so every early
// return hands back a None key. A secondary without a digest therefore voids the whole key rather
// than reducing it to a primary one.
ViewKey view_key(const VideoInspector* video, const std::optional<SharedString>& primary,
                 const std::optional<std::pair<SharedString, std::uint64_t>>& secondary) {
    ViewKey key;
    if (!video || !primary) return key;
    if (secondary) {
        const std::optional<ResourceKey> digest = video->resource_hash(secondary->first);
        if (!digest) return key;
        key.secondary_digest = *digest;
    }
    const std::optional<ResourceKey> digest = video->resource_hash(*primary);
    // A fresh key is returned here because secondary_digest may already be filled in.
    if (!digest) return ViewKey{};
    key.primary_id = *primary;
    key.primary_digest = *digest;
    key.secondary = secondary;
    key.state = secondary ? ViewKey::State::PrimaryWithSecondary : ViewKey::State::Primary;
    return key;
}

}  // namespace refresh

namespace panels {

// Keeps the list's order and includes disabled entries; callers that want only usable ones must
// check enabled themselves.
std::vector<VideoResource> resources_of_kind(const std::vector<VideoResource>& list, ResourceKind kind) {
    std::vector<VideoResource> out;
    for (const VideoResource& entry : list)
        if (entry.kind == kind) out.push_back(entry);
    return out;
}

}  // namespace panels

namespace {

// Hover and pin belong to the resource that was showing, so they go whenever the selection
// changes. The items remembered per resource in selected_items stay.
void clear_pointer_state(GridSelection& grid) {
    grid.hover.reset();
    grid.pinned = false;
}

}  // namespace

// Keeps the selection while its resource is still listed and enabled. Otherwise it moves to the
// next enabled resource of the kind, or to none. Pointer state is cleared only when the selection
// really changes.
void reconcile(GridSelection& grid, const std::vector<VideoResource>& list, ResourceKind kind) {
    const std::size_t n = list.size();
    if (n == 0) {
        if (grid.resource) {
            grid.resource.reset();
            clear_pointer_state(grid);
        }
        return;
    }
    // If the selected id is no longer listed, start stays 0 and the search begins at the top of
    // the list.
    std::size_t start = 0;
    if (grid.resource) {
        for (std::size_t i = 0; i < n; ++i)
            if (list[i].kind == kind && list[i].id.view() == grid.resource->view()) {
                start = i;
                break;
            }
    }
    // The search starts at the selected entry and wraps once around the list. With n = 4 and start
    // = 2 it visits 2, 3, 0, 1, so a selection that became disabled gives way to the next
    // candidate after it, not to the first in the list.
    for (std::size_t step = 0; step < n; ++step) {
        const VideoResource& entry = list[(start + step) % n];
        if (entry.kind != kind || !entry.enabled) continue;
        if (grid.resource && grid.resource->view() == entry.id.view()) return;
        grid.resource = entry.id;
        clear_pointer_state(grid);
        return;
    }
    if (grid.resource) {
        grid.resource.reset();
        clear_pointer_state(grid);
    }
}

// The item is looked up by the id of the selected resource, so returning to a resource finds the
// item last stored for it.
std::optional<std::uint64_t> remembered_item(const GridSelection& grid) {
    if (!grid.resource) return std::nullopt;
    const auto found = grid.selected_items.find(std::string(grid.resource->view()));
    if (found == grid.selected_items.end()) return std::nullopt;
    return found->second;
}

namespace {

// One template serves both record() overloads: auto& carries over the constness of Grids. Bitmap
// leaves the switch and shares the final return, which also gives any other value a grid.
template <class Grids>
auto& grid_of(Grids& grids, ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Palette: return grids.palette;
        case ResourceKind::Tiles: return grids.tileset;
        case ResourceKind::Map: return grids.tilemap;
        case ResourceKind::Objects: return grids.sprites;
        case ResourceKind::Bitmap: break;
    }
    return grids.bitmap;
}

}  // namespace

GridSelection& GraphicsPanels::record(ResourceKind kind) { return grid_of(grids, kind); }
const GridSelection& GraphicsPanels::record(ResourceKind kind) const { return grid_of(grids, kind); }

std::string_view grid_panel_id(ResourceKind kind) {
    namespace builtin = models::workspace::builtin;
    switch (kind) {
        case ResourceKind::Palette: return builtin::palette.id;
        case ResourceKind::Tiles: return builtin::tileset.id;
        case ResourceKind::Map: return builtin::tilemap.id;
        case ResourceKind::Objects: return builtin::sprites.id;
        case ResourceKind::Bitmap: break;
    }
    return builtin::bitmap.id;
}

// Default keys are in state None and match nothing, so the next refresh of each view asks the
// video again. The views and their revisions are left alone, and palette() and sprites() still
// keep their old data if the new answer is equal.
void GraphicsViews::clear_keys() {
    for (ViewKey* key : {&palette_key, &tileset_key, &tilemap_key, &overlay_key, &sprites_key, &bitmap_key})
        *key = ViewKey{};
}

namespace {

// The shared rule of the atlas and bitmap views: an equal key with a view keeps it; otherwise the key is
// stored and the view built anew, or left empty when there is nothing to build it from, and the revision the
// grid's key holds moves on.
template <class View, class Build>
void rebuild(std::optional<View>& view, ViewKey& stored, std::uint64_t& revision, ViewKey key, Build&& build) {
    // An empty view is built again even under an equal key, so a build that returned nothing is
    // retried on the next call, and the revision moves each time.
    if (key.matches(stored) && view) return;
    stored = std::move(key);
    view.reset();
    view = build();
    ++revision;
}

// Turns the cell's pair into one index across all palette rows. An empty result means there is no
// cell or the palette has no such place, which palette() uses to drop a stale cell.
std::optional<std::uint64_t> palette_index(const PaletteView& palette, const PaletteCell& cell) {
    if (!cell) return std::nullopt;
    models::debugger::ItemGroups<PaletteColor> groups;
    groups.groups = palette.rows;
    return groups.flat_index(cell->first, cell->second);
}

}  // namespace

// Must run before tileset(), which reads both the palette and the cell settled here.
void GraphicsRefresh::palette() {
    ViewKey key = refresh::view_key(video, grids.palette.resource);
    if (key.matches(views.palette_key)) return;
    views.palette_key = std::move(key);
    std::optional<PaletteView> answer;
    if (video && grids.palette.resource) answer = video->palette(*grids.palette.resource);
    PaletteView fresh = answer ? std::move(*answer) : PaletteView{};
    // The shared pointer is replaced only when the contents differ, so holders of the old pointer
    // see no change after a refresh that brought equal colours. views.palette must already be
    // non-null, as it is dereferenced here.
    if (!(*views.palette == fresh)) views.palette = std::make_shared<const PaletteView>(std::move(fresh));
    if (cell && !palette_index(*views.palette, cell)) cell.reset();
}

// The chosen palette cell is part of the key: moving it from index 3 to 4 rebuilds the atlas
// though the tiles are unchanged. Without a valid cell the key is primary only and the tiles are
// requested without a colour.
void GraphicsRefresh::tileset() {
    std::optional<std::pair<SharedString, std::uint64_t>> secondary;
    if (grids.palette.resource)
        if (const auto index = palette_index(*views.palette, cell)) secondary.emplace(*grids.palette.resource, *index);
    ViewKey key = refresh::view_key(video, grids.tileset.resource, secondary);
    rebuild(views.tileset, views.tileset_key, views.tileset_revision, std::move(key),
            [&]() -> std::optional<widgets::TileAtlas> {
                if (!video || !grids.tileset.resource) return std::nullopt;
                std::optional<PaletteSelection> colour;
                if (secondary) colour = PaletteSelection{secondary->first, secondary->second};
                std::optional<TileSheet> sheet = video->tiles(*grids.tileset.resource, colour);
                if (!sheet) return std::nullopt;
                return widgets::tileset::atlas_image(std::move(*sheet));
            });
}

void GraphicsRefresh::tilemap() {
    ViewKey key = refresh::view_key(video, grids.tilemap.resource);
    // The map picture depends on the first two digest words; the third only on what the overlays show.
    ViewKey map_key = key;
    // Zeroing the overlay word in both stored and compared keys hides overlay changes from the map
    // check. If the digest goes from (5, 9, 1) to (5, 9, 2), both map keys read (5, 9, 0), so the
    // picture stays and only the overlays are reloaded.
    map_key.primary_digest.overlay = 0;
    const bool captured = !std::holds_alternative<std::monostate>(views.tilemap.value);
    if (map_key.matches(views.tilemap_key) && captured) {
        tilemap_overlays(std::move(key));
        return;
    }
    views.tilemap_key = std::move(map_key);
    views.tilemap = {};
    ++views.tilemap_revision;
    if (video && grids.tilemap.resource)
        views.tilemap = widgets::grid::load_tilemap_image(*video, *grids.tilemap.resource);
    // A newly loaded map needs its overlays even if their digest did not change, and an empty key
    // forces that load.
    views.overlay_key = ViewKey{};
    tilemap_overlays(std::move(key));
}

// Takes the full key, overlay word included. The viewport is read on every call because the key
// does not decide it, while the overlays are fetched only when the key differs.
void GraphicsRefresh::tilemap_overlays(ViewKey key) {
    if (!video || !grids.tilemap.resource) return;
    if (auto* map = std::get_if<widgets::TilemapMap>(&views.tilemap.value)) {
        // No viewport from the core clears the stored one too, so a frame without one draws none.
        const Viewport rect = video->viewport(*grids.tilemap.resource);
        std::optional<widgets::grid::Rect> viewport;
        if (rect) viewport = widgets::grid::Rect{rect->x, rect->y, rect->width, rect->height};
        // Compared before the assignments below, which would otherwise hide the change. A leftover
        // transformed viewport also counts as a change, since it is about to be removed.
        if (viewport != map->viewport || map->transformed_viewport) ++views.tilemap_revision;
        map->viewport = viewport;
        map->transformed_viewport.reset();
        if (!key.matches(views.overlay_key)) {
            widgets::grid::store_overlays(map->overlays,
                                          widgets::grid::video_overlays(video->overlays(*grids.tilemap.resource)));
            ++views.tilemap_revision;
        }
    }
    views.overlay_key = std::move(key);
}

namespace {

// Whether the atlas was drawn from these cells: their pixels, which the atlas releases, against the lists kept of
// them, and everything else against the atlas's cells.
bool built_from(const widgets::SpriteAtlas& atlas,
                const std::vector<models::debugger::SharedList<std::uint32_t>>& pixels,
                const std::vector<SpriteCell>& cells) {
    // Equal sizes are checked first, since the loop indexes all three lists with the same i.
    if (!atlas.cells || atlas.cells->size() != cells.size() || pixels.size() != cells.size()) return false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SpriteCell &a = (*atlas.cells)[i], &b = cells[i];
        if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height || a.details != b.details ||
            !(pixels[i] == b.pixels))
            return false;
    }
    return true;
}

}  // namespace

void GraphicsRefresh::sprites(bool hidden) {
    // Returns before touching the key, so the first visible call still compares against the state
    // last drawn.
    if (hidden) return;
    ViewKey key = refresh::view_key(video, grids.sprites.resource);
    if (key.matches(views.sprites_key) && views.sprites) return;
    std::optional<std::vector<SpriteCell>> cells;
    if (video && grids.sprites.resource) cells = video->sprites(*grids.sprites.resource);
    // A core's key may move on a write that changed nothing (a game rewriting its sprite table every frame): cells
    // equal to those the atlas was drawn from keep it, and the panel is not drawn again.
    const bool same = views.sprites && cells && built_from(*views.sprites, views.sprites_pixels, *cells);
    // Stored even when the atlas is kept, so the next call with this key returns early without
    // fetching and comparing the cells again.
    views.sprites_key = std::move(key);
    if (same) return;
    views.sprites.reset();
    views.sprites_pixels.clear();
    if (cells) {
        views.sprites_pixels.reserve(cells->size());
        // The pixel lists must be taken before the cells are moved into atlas_image; built_from()
        // needs them later in the same order as the atlas's cells.
        for (const SpriteCell& c : *cells) views.sprites_pixels.push_back(c.pixels);
        views.sprites = widgets::sprites::atlas_image(std::move(*cells));
    }
    ++views.sprites_revision;
}

void GraphicsRefresh::bitmap() {
    ViewKey key = refresh::view_key(video, grids.bitmap.resource);
    rebuild(views.bitmap, views.bitmap_key, views.bitmap_revision, std::move(key),
            [&]() -> std::optional<widgets::BitmapSource> {
                if (!video || !grids.bitmap.resource) return std::nullopt;
                std::optional<PixelSource> source = video->bitmap(*grids.bitmap.resource);
                if (!source) return std::nullopt;
                return widgets::bitmap::attach_image(std::move(*source));
            });
}

// Selections are settled against the new list before any view is refreshed, because every key is
// built from the selected ids. Without a video the list is empty, which clears all the selections.
void GraphicsRefresh::all(const GraphicsPass& pass) {
    std::vector<VideoResource> resources = video ? video->resources() : std::vector<VideoResource>{};
    if (resources != views.resources) {
        views.resources = std::move(resources);
        ++views.resources_revision;
    }
    reconcile(grids.palette, views.resources, ResourceKind::Palette);
    reconcile(grids.tileset, views.resources, ResourceKind::Tiles);
    reconcile(grids.tilemap, views.resources, ResourceKind::Map);
    reconcile(grids.sprites, views.resources, ResourceKind::Objects);
    reconcile(grids.bitmap, views.resources, ResourceKind::Bitmap);
    if (pass.palette) palette();
    if (pass.tileset) tileset();
    if (pass.tilemap) {
        tilemap();
    } else if (pass.live_only && grids.tilemap.overlays_open &&
               !std::holds_alternative<std::monostate>(views.tilemap.value)) {
        // Updates only the viewport and overlays of a map already loaded. tilemap_key is not
        // touched, so a change to the map itself is still noticed by the next full tilemap() call.
        tilemap_overlays(refresh::view_key(video, grids.tilemap.resource));
    }
    if (pass.sprites) sprites(false);
    if (pass.bitmap) bitmap();
}

}  // namespace zelvo::debugger::app
