#pragma once
// The graphics grids' data between frames: the core's resource list, each grid's cached view with the key of
// digests it was built from, and the refreshes that rebuild a view only when its key changed. The video
// inspector is asked for on every refresh and never kept, so no cache can outlive the core.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/view_models.hpp"
#include "zelvo/core-api/video_inspector.hpp"
#include "zelvo/torvel/widgets/graphics/atlas.hpp"

namespace zelvo::debugger::app {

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
    std::shared_ptr<const PaletteView> palette = std::make_shared<const PaletteView>();
    std::optional<torvel::widgets::TileAtlas> tileset;
    torvel::widgets::TilemapCapture tilemap;
    std::optional<torvel::widgets::SpriteAtlas> sprites;
    std::optional<torvel::widgets::BitmapSource> bitmap;
    ViewKey palette_key, tileset_key, tilemap_key, overlay_key, sprites_key, bitmap_key;

    void clear_keys();
};

// Which grids one refresh pass serves.
struct GraphicsPass {
    bool palette = false, tileset = false, tilemap = false, sprites = false, bitmap = false;
    bool sprites_hidden = false;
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
