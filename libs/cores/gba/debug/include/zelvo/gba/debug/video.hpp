#pragma once
// The GBA debugger's video views: the inspectable resources with their change keys, palettes,
// tile sheets, tile maps with the screen's viewport, sprites, the bitmap modes' frame, the PPU
// register panel and the window overlays. Every view reads the machine and changes nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/core-api/video_inspector.hpp"
#include "zelvo/gba/core/core.hpp"

namespace zelvo::gba::debug::video {

// Index = background number.
inline constexpr std::array<std::string_view, 4> tile_sheet_ids = {"gba.tiles.0", "gba.tiles.1", "gba.tiles.2",
                                                                   "gba.tiles.3"};
inline constexpr std::array<std::string_view, 4> map_ids = {"gba.bg0", "gba.bg1", "gba.bg2", "gba.bg3"};
inline constexpr std::array<std::string_view, 4> layer_labels = {"BG0", "BG1", "BG2", "BG3"};

// The entry whose id equals `id` byte for byte.
std::optional<unsigned> layer_index(const std::array<std::string_view, 4>& table, std::string_view id) noexcept;

// A 5-bit colour channel widened to 8 bits: 0 stays 0, 31 becomes 255.
constexpr std::uint32_t widen_channel(std::uint32_t c) noexcept { return (c << 3) | (c >> 2); }
// A BGR555 value (bit 15 ignored) as an opaque RGBA pixel word: R in the low byte.
constexpr std::uint32_t rgba_of(std::uint16_t colour) noexcept {
    return widen_channel(colour & 0x1Fu) | (widen_channel((colour >> 5) & 0x1Fu) << 8) |
           (widen_channel((colour >> 10) & 0x1Fu) << 16) | 0xFF000000u;
}

// How a background is drawn in a display mode.
enum class LayerLayout : std::uint8_t { text, affine, none };
constexpr LayerLayout layer_layout(unsigned mode, unsigned layer) noexcept {
    switch (mode & 7u) {
        case 0: return LayerLayout::text;
        case 1: return layer < 2 ? LayerLayout::text : layer == 2 ? LayerLayout::affine : LayerLayout::none;
        case 2: return layer >= 2 ? LayerLayout::affine : LayerLayout::none;
        default: return LayerLayout::none;
    }
}

// Palette and tiles.
std::vector<VideoResource> resources();
std::optional<ResourceKey> resource_hash(const core::GbaCore& machine, std::string_view id);
std::optional<PaletteView> palette(const core::GbaCore& machine, std::string_view id);
std::optional<TileSheet> tiles(const core::GbaCore& machine, std::string_view id,
                               const std::optional<PaletteSelection>& selection);

// Maps, sprites and the bitmap frame.
Viewport viewport(const core::GbaCore& machine, std::string_view id);
std::optional<TilemapView> tilemap(const core::GbaCore& machine, std::string_view id);
// The object cells of the last answer with what each was drawn from: the sprites view asks again
// whenever OAM is written, which a game does every frame though most objects stay as they were.
struct SpriteCache {
    struct Cell {
        std::array<std::uint16_t, 3> attributes{};
        SpriteCell cell;
    };
    // What every cell reads besides its attributes: VRAM, the palette and the mapping mode.
    std::uint64_t vram_writes = 0;
    std::uint64_t palette_writes = 0;
    std::uint16_t dispctl = 0;
    std::vector<Cell> cells;  // one per object once an answer is kept
};
// With a cache, an object whose attributes and sources are unchanged is copied from it rather
// than drawn again, and the answer is kept there.
std::optional<std::vector<SpriteCell>> sprites(const core::GbaCore& machine, std::string_view id,
                                               SpriteCache* cache = nullptr);
std::optional<PixelSource> bitmap(const core::GbaCore& machine, std::string_view id);

// The "ppu" panel's sections and background groups with the registers each was made from: the
// debugger asks for the panel every frame while the game runs, and a game that scrolls a layer
// changes one group of it.
struct PpuPanelCache {
    using Inputs = std::array<std::uint32_t, 7>;
    struct Section {
        Inputs inputs{};
        std::optional<StructuredSection> section;
    };
    struct Layer {
        Inputs inputs{};
        std::optional<StructuredEntry> group;
    };
    std::array<Section, 6> sections;  // every section before the backgrounds
    std::array<Layer, 4> layers;
};
// The structured "ppu" panel. With a cache, a section or group whose registers kept their values
// comes from it, and what was made is kept there.
StructuredContent ppu_panel(const core::GbaCore& machine, PpuPanelCache* cache = nullptr);

// The display windows of the last drawn frame projected onto a text background's map.
std::vector<OverlayShape> overlays(const core::GbaCore& machine, std::string_view id);

}  // namespace zelvo::gba::debug::video
