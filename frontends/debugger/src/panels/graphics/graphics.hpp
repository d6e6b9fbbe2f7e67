#pragma once
// The graphics grids' home (palette, tileset, tilemap, sprites, bitmap): the core's resource list, each grid's
// cached view with the key of digests it was built from, the refreshes that rebuild a view only when its key
// changed, and each grid's selection, hover and pin. The video inspector is asked for on every refresh and never
// kept, so no cache can outlive the core.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvo/core-api/video_inspector.hpp"
#include "zelvo/torvel/widgets/graphics/atlas.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

struct PanelHome;

struct GridHover {
    std::uint64_t item = 0;
    ui::Point at;
};

struct GridSelection {
    std::optional<GridHover> hover;
    bool pinned = false;
    std::uint64_t popup_item = 0;
    ui::Point popup_point;
    std::unordered_map<std::string, std::uint64_t> selected_items;
    std::optional<SharedString> resource;
    ui::Size view_size;
    bool overlays_open = false;
};

// Palette, bitmap, tileset, tilemap, sprites; the tilemap grid starts with its overlays shown.
struct GridSelections {
    GridSelection palette;
    GridSelection bitmap;
    GridSelection tileset;
    GridSelection tilemap = tilemap_start();

    static GridSelection tilemap_start() {
        GridSelection s;
        s.overlays_open = true;
        return s;
    }
    GridSelection sprites;
};

// The resource ids and digests a view was built from.
struct ViewKey {
    enum class State : std::uint8_t { None, Primary, PrimaryWithSecondary };
    State state = State::None;
    ResourceKey secondary_digest;
    SharedString primary_id;
    ResourceKey primary_digest;
    std::optional<std::pair<SharedString, std::uint64_t>> secondary;

    // A key in state none matches nothing, itself included: what it stands for is rebuilt next time.
    bool matches(const ViewKey& other) const;
};

namespace refresh {
ViewKey view_key(const VideoInspector* video, const std::optional<SharedString>& primary,
                 const std::optional<std::pair<SharedString, std::uint64_t>>& secondary = std::nullopt);
}

namespace panels {
// Copies of the entries of one kind, in list order.
std::vector<VideoResource> resources_of_kind(const std::vector<VideoResource>& list, ResourceKind kind);
}  // namespace panels

// Keeps a still-available selection; otherwise moves to the next available resource of the kind after it,
// wrapping, or clears the selection (with hover and pin) when there is none.
void reconcile(GridSelection& grid, const std::vector<VideoResource>& list, ResourceKind kind);
// The item remembered for the selected resource.
std::optional<std::uint64_t> remembered_item(const GridSelection& grid);

using PaletteCell = std::optional<std::pair<std::uint64_t, std::uint64_t>>;  // row, column

struct GraphicsViews {
    std::vector<VideoResource> resources;
    // An equal answer keeps the palette the panel drew, so its key holds the pointer.
    std::shared_ptr<const PaletteView> palette = std::make_shared<const PaletteView>();
    std::optional<torvel::widgets::TileAtlas> tileset;
    torvel::widgets::TilemapCapture tilemap;
    std::optional<torvel::widgets::SpriteAtlas> sprites;
    std::optional<torvel::widgets::BitmapSource> bitmap;
    ViewKey palette_key, tileset_key, tilemap_key, overlay_key, sprites_key, bitmap_key;
    // Bumped where a view or the resource list really changes (a rebuild, a new viewport or overlay list, a list
    // that differs from the last one): the grids' keys hold these instead of the views.
    std::uint64_t resources_revision = 0;
    std::uint64_t tileset_revision = 0, tilemap_revision = 0, sprites_revision = 0, bitmap_revision = 0;
    // The pixels the sprites atlas was drawn from, one list per cell: a core that keeps its cells hands out the same
    // lists again, which compare by their pointers.
    std::vector<models::debugger::SharedList<std::uint32_t>> sprites_pixels;

    void clear_keys();
};

// The grids' record in the Debugger: the views they draw and the selections they send.
struct GraphicsPanels {
    GraphicsViews views;
    GridSelections grids;
    PaletteCell palette_selection;  // the clicked palette cell; the tileset is drawn with its palette

    GridSelection& record(ResourceKind kind);
    const GridSelection& record(ResourceKind kind) const;
};

// The panel id of the grid that shows resources of the kind.
std::string_view grid_panel_id(ResourceKind kind);

extern const PanelHome palette_home;
extern const PanelHome tileset_home;
extern const PanelHome tilemap_home;
extern const PanelHome sprites_home;
extern const PanelHome bitmap_home;

// Which grids one refresh pass serves.
struct GraphicsPass {
    bool palette = false, tileset = false, tilemap = false, sprites = false, bitmap = false;
    bool live_only = false;
};

// The per-grid refreshes; each reads the selection records and rebuilds its view when the key changed.
struct GraphicsRefresh {
    GraphicsViews& views;
    GridSelections& grids;
    PaletteCell& cell;
    const VideoInspector* video;

    void palette();
    void tileset();
    void tilemap();
    void tilemap_overlays(ViewKey key);
    void sprites(bool hidden);
    void bitmap();
    // The resource list read again, every grid reconciled with it, then the grids the pass names refreshed.
    void all(const GraphicsPass& pass);
};

}  // namespace zelvo::debugger::app
