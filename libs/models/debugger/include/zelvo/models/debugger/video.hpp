#pragma once
// What the graphics viewers read of a core's video memory: the selectable resources with their
// change keys, palettes, tile sheets, tile maps with the visible viewport, sprites, window
// overlays and free-form bitmaps (PixelSource, with its PixelBacking, lives in records.hpp).
// Pixels are 32-bit RGBA values with R in the low byte, row-major from the top-left.
//
// One overlay record serves both consoles: the GBA's hidden windows map onto it as its own
// overlay code says; the toolkit's paint shape has a name of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/records.hpp"
#include "zelvo/models/debugger/shared_list.hpp"

namespace zelvo::models::debugger {

enum class ResourceKind : std::uint8_t { Palette = 0, Tiles = 1, Map = 2, Objects = 3, Bitmap = 4 };

struct VideoResource {
    std::optional<SharedString> group;  // a grouping caption
    SharedString id;
    SharedString label;
    ResourceKind kind = ResourceKind::Palette;
    bool enabled = true;  // viewers pick among the enabled resources of their kind
    friend bool operator==(const VideoResource&, const VideoResource&) = default;
};

// The change key: a viewer rebuilds its image only when the key differs from the last one drawn.
struct ResourceKey {
    std::uint64_t primary = 0;
    std::uint64_t secondary = 0;
    std::uint64_t overlay = 0;  // map resources: what the overlays and the viewport depend on
    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

struct PaletteColor {
    std::uint16_t raw = 0;  // the colour word as stored
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

struct PaletteView {
    std::vector<std::vector<PaletteColor>> rows;
    SharedString caption;
    friend bool operator==(const PaletteView&, const PaletteView&) = default;
};

struct MemoryLocation {
    SharedString region;
    std::uint32_t address = 0;  // byte address within the region
    friend bool operator==(const MemoryLocation&, const MemoryLocation&) = default;
};

// One tile image with its detail rows and where its data or map entry lies.
struct TileCell {
    std::vector<std::uint32_t> pixels;
    std::vector<FieldRow> details;
    MemoryLocation source;
    friend bool operator==(const TileCell&, const TileCell&) = default;
};

struct TileSheet {
    std::vector<TileCell> tiles;
    std::uint32_t bytes_per_tile = 0;
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::uint8_t depth = 0;  // bits per pixel
    friend bool operator==(const TileSheet&, const TileSheet&) = default;
};

struct ViewportRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};
// The visible screen on a map image, or none.
using Viewport = std::optional<ViewportRect>;

struct TilemapView {
    std::vector<TileCell> entries;  // one per map entry, row-major
    std::uint64_t width = 0;        // entries
    std::uint64_t height = 0;
    Viewport viewport;
    std::uint8_t tile_size = 0;  // edge of one entry image in pixels
    friend bool operator==(const TilemapView&, const TilemapView&) = default;
};

struct SpriteCell {
    // width * height, shared by the cell's copies like the details.
    SharedList<std::uint32_t> pixels;
    // Shared by the cell's copies: a core hands out the cells it keeps every time the object memory is written.
    SharedList<FieldRow> details;
    std::int32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const SpriteCell&, const SpriteCell&) = default;
};

// A run of identical spans on consecutive lines, from line `y` for `height` lines.
struct OverlayRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool inverted = false;
    bool masking = false;
    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

struct OverlayShape {
    std::vector<OverlayRect> rects;
    std::optional<std::vector<OverlayRect>> alt_rects;
    SharedString label;
    std::uint64_t index = 0;  // place in the core's fixed set of overlays
    friend bool operator==(const OverlayShape&, const OverlayShape&) = default;
};

struct PaletteSelection {
    SharedString id;          // a palette resource
    std::uint64_t index = 0;  // the selected colour in it
    friend bool operator==(const PaletteSelection&, const PaletteSelection&) = default;
};

}  // namespace zelvo::models::debugger
