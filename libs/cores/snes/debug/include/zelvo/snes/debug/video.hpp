#pragma once
// The SNES core's graphics views for the debugger's viewers: CGRAM, the 128 objects, the
// characters and maps of the four backgrounds (BG1 as the mode-7 plane while mode 7 is shown),
// the window overlays and visible screen of each map, and the SuperFX's screen in Game Pak RAM.
// Every operation reads the machine as it stands and keeps nothing between calls.

#include <optional>
#include <vector>

#include "zelvo/core-api/video_inspector.hpp"

namespace zelvo::snes {
class SnesMachine;
}

namespace zelvo::snes::debug {

class SnesVideoInspector final : public VideoInspector {
public:
    explicit SnesVideoInspector(const SnesMachine& machine) noexcept : machine_(machine) {}

    std::vector<VideoResource> resources() const override;
    std::optional<ResourceKey> resource_hash(const SharedString& id) const override;
    std::optional<PaletteView> palette(const SharedString& id) const override;
    std::optional<TileSheet> tiles(const SharedString& id,
                                   const std::optional<PaletteSelection>& palette) const override;
    std::optional<TilemapView> tilemap(const SharedString& id) const override;
    std::vector<OverlayShape> overlays(const SharedString& id) const override;
    Viewport viewport(const SharedString& id) const override;
    std::optional<std::vector<SpriteCell>> sprites(const SharedString& id) const override;
    std::optional<PixelSource> bitmap(const SharedString& id) const override;

private:
    const SnesMachine& machine_;
};

}  // namespace zelvo::snes::debug
