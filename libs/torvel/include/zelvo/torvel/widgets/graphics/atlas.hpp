#pragma once
// One picture per graphics grid from what a core's video inspector returns: sprite and tile atlases of 16
// cells a row, a background map laid out as the map itself (or the resource's bitmap when it has no map), and
// the overlay records those maps carry. The per-item pixels are released once copied into the picture.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "zelvo/core-api/video_inspector.hpp"
#include "zelvo/torvel/widgets/graphics/image_grid.hpp"

namespace zelvo::torvel::widgets {

namespace grid {

// A core's overlay region in screen pixels relative to the visible screen; `active` regions are filled.
struct OverlayRegion {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    bool inverted = false;
    bool active = false;
};
struct VideoOverlay {
    std::vector<OverlayRegion> regions;
    std::optional<std::vector<OverlayRegion>> outline_regions;
    SharedString label;
    std::uint64_t kind = 0;  // colour class
};
// The core's overlay records as the grids read them: a masking span is an active region.
std::vector<VideoOverlay> video_overlays(const std::vector<models::debugger::OverlayShape>& records);

using OverlayList = std::shared_ptr<const std::vector<VideoOverlay>>;
void store_overlays(OverlayList& slot, std::vector<VideoOverlay> overlays);

// Copies a w × h block of RGBA pixels into a BGRA picture `dest_width` pixels wide at (x, y); rows that would
// end past the buffer are dropped, pixels missing from the source stay transparent.
void blit(std::span<std::uint8_t> dest, std::uint32_t dest_width, std::vector<std::uint8_t>& scratch, std::uint32_t x,
          std::uint32_t y, std::span<const std::uint32_t> pixels, std::uint32_t w, std::uint32_t h);

}  // namespace grid

// A core bitmap with its picture; the picture is absent when the size does not match the pixel count.
struct BitmapSource {
    PixelSource source;
    std::shared_ptr<const ui::Image> image;
};

namespace bitmap {
BitmapSource attach_image(PixelSource source);
}

struct SpriteAtlas {
    std::shared_ptr<const std::vector<SpriteCell>> cells;  // pixels released
    std::uint64_t count = 0;
    std::shared_ptr<const ui::Image> image;
    std::uint64_t inspector_rows = 1;
    std::uint32_t cell_size = 1;
};

struct TileAtlas {
    std::shared_ptr<const std::vector<TileCell>> cells;  // pixels released
    std::uint64_t count = 0;
    std::shared_ptr<const ui::Image> image;
    std::uint64_t inspector_rows = 1;
    std::uint32_t bytes_per_tile = 0;
    std::uint32_t cell_size = 1;
    std::uint8_t bits_per_pixel = 0;
};

struct TilemapMap {
    std::shared_ptr<const std::vector<TileCell>> entries;  // pixels released
    std::uint64_t count = 0;
    grid::OverlayList overlays = std::make_shared<const std::vector<grid::VideoOverlay>>();
    std::uint64_t columns = 0, rows = 0;
    std::shared_ptr<const ui::Image> image;
    std::uint64_t inspector_rows = 1;
    std::optional<grid::TransformedViewport> transformed_viewport;
    std::optional<grid::Rect> viewport;
    std::uint8_t tile_size = 0;
};

struct TilemapCapture {
    std::variant<std::monostate, TilemapMap, BitmapSource> value;
    // The picture, everything else released.
    std::shared_ptr<const ui::Image> into_image() &&;
};

namespace sprites {
SpriteAtlas atlas_image(std::vector<SpriteCell> sprites);
}
namespace tileset {
TileAtlas atlas_image(TileSheet sheet);
}
namespace tilemap {
TilemapCapture render_image(TilemapView view);
}
namespace grid {
TilemapCapture load_tilemap_image(const VideoInspector& video, const SharedString& id);

// A grid's data loaded from one video resource, decoded again only when the resource or its change key differs
// from the last load.
template <class T>
struct ResourceCache {
    std::optional<SharedString> id;
    std::optional<ResourceKey> key;
    std::optional<T> value;
    std::uint64_t loads = 0;

    template <class Load>
    const T& refresh(const VideoInspector& video, const SharedString& resource, Load&& load) {
        std::optional<ResourceKey> now = video.resource_hash(resource);
        if (value && id && id->view() == resource.view() && key == now) return *value;
        value.emplace(load(video, resource));
        id = resource;
        key = now;
        ++loads;
        return *value;
    }
};
}  // namespace grid

}  // namespace zelvo::torvel::widgets
