#pragma once
// The graphics viewers' reading of a core's video memory as finished RGBA images with detail
// rows. Every operation only reads the core; an id an operation does not serve gives none (an
// empty list for overlays). A viewer asks resource_hash first and calls the image operation
// only when the key changed.

#include <optional>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/video.hpp"

namespace zelvo {

using models::debugger::MemoryLocation;
using models::debugger::OverlayRect;
using models::debugger::OverlayShape;
using models::debugger::PaletteColor;
using models::debugger::PaletteSelection;
using models::debugger::PaletteView;
using models::debugger::PixelBacking;
using models::debugger::PixelSource;
using models::debugger::ResourceKey;
using models::debugger::ResourceKind;
using models::debugger::SpriteCell;
using models::debugger::TileCell;
using models::debugger::TilemapView;
using models::debugger::TileSheet;
using models::debugger::VideoResource;
using models::debugger::Viewport;
using models::debugger::ViewportRect;

class VideoInspector {
public:
    virtual ~VideoInspector() = default;

    virtual std::vector<VideoResource> resources() const = 0;
    virtual std::optional<ResourceKey> resource_hash(const SharedString& id) const = 0;
    virtual std::optional<PaletteView> palette(const SharedString& id) const = 0;
    virtual std::optional<TileSheet> tiles(const SharedString& id,
                                           const std::optional<PaletteSelection>& palette) const = 0;
    virtual std::optional<TilemapView> tilemap(const SharedString& id) const = 0;
    virtual std::vector<OverlayShape> overlays(const SharedString& id) const = 0;
    virtual Viewport viewport(const SharedString& id) const = 0;
    virtual std::optional<std::vector<SpriteCell>> sprites(const SharedString& id) const = 0;
    virtual std::optional<PixelSource> bitmap(const SharedString& id) const = 0;
};

}  // namespace zelvo
