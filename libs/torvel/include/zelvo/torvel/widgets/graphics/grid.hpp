#pragma once
// The graphics panels' value: one video resource as a grid of equal square cells drawn from one picture, with
// the selected item's inspector beside or under it, hover and pinned detail cards, a map's viewport and
// overlays, the resource selector and the "Overlays" / "Fill width" options; and the four panels' builders.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/torvel/widgets/graphics/atlas.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/torvel/widgets/graphics/image_grid.hpp"

namespace zelvo::torvel::widgets {

struct GridPanel {
    using Pointer = std::pair<std::size_t, ui::Point>;

    std::optional<std::size_t> selection;
    std::optional<Pointer> hover;
    std::optional<Pointer> pinned;
    std::vector<VideoResource> resources;
    std::optional<grid::ImageGrid> content;  // absent: the layer has no grid in the current mode
    std::optional<float> details_width;      // the inspector's width beside the grid; 256 when absent
    PanelHeader header;
    std::optional<SharedString> caption;
    const char* hint = "";
    std::optional<grid::Inspector> inspector;
    std::uint64_t inspector_rows = 1;
    std::size_t selected_resource = 0;
    ui::Size viewport_size;
    ui::SharedCallback<void(std::size_t, ui::Window&, ui::App&)> on_select;
    ui::SharedCallback<void(std::optional<Pointer>, ui::Window&, ui::App&)> on_hover;
    ui::SharedCallback<void(std::size_t, ui::Window&, ui::App&)> on_select_resource;
    ui::SharedCallback<void(float, float, ui::Window&, ui::App&)> on_resize;
    ui::SharedCallback<void(ui::Window&, ui::App&)> on_toggle_overlays;
    ui::SharedCallback<void(ui::Window&, ui::App&)> on_toggle_fill_width;
    bool inline_details = true;
    bool hover_details = false;
    bool overlays_available = false;
    bool show_overlays = true;
    bool fill_width = false;

    GridPanel set_resources(std::vector<VideoResource> list) && {
        resources = std::move(list);
        return std::move(*this);
    }
    ui::Element into_element() && { return ui::component(std::move(*this)); }
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace grid {

struct GridOption {
    const char* id;
    const char* label;
    bool checked = false;
    ui::SharedCallback<void(ui::Window&, ui::App&)> on_toggle;
};

// The cell side in screen pixels for a grid area (step sizes of the panel's layout).
float cell_pitch(ui::Size area, std::uint64_t columns, std::uint64_t rows, std::uint32_t cell_size, bool fill_width);
// The cell under a point of the grid laid out at `bounds`; none outside it or past the last item.
std::optional<std::size_t> cell_at(const ui::Bounds& bounds, float pitch, ui::Point p, std::uint64_t columns,
                                   std::uint64_t rows, std::uint64_t count);
// Which resource a selector value picks: itself when available, else the first available one of its label.
std::optional<std::size_t> resolve_resource(const std::vector<VideoResource>& list, std::string_view value);

ui::Element resource_selector(SharedString id, const std::vector<VideoResource>& list, std::size_t selected,
                              ui::SharedCallback<void(std::size_t, ui::Window&, ui::App&)> on_select_resource);
ui::Element options_menu(const Theme& theme, const std::vector<GridOption>& entries, bool vertical);

}  // namespace grid

namespace bitmap {
GridPanel grid_with_id(const char* id, std::optional<BitmapSource> source);
inline GridPanel grid(std::optional<BitmapSource> source) { return grid_with_id("bitmap", std::move(source)); }
grid::Inspector inspector(BitmapSource source);
}  // namespace bitmap
namespace sprites {
GridPanel grid(std::optional<SpriteAtlas> atlas);
grid::Inspector inspector(std::shared_ptr<const std::vector<SpriteCell>> cells);
}  // namespace sprites
namespace tileset {
GridPanel grid(std::optional<TileAtlas> atlas);
grid::Inspector inspector(std::shared_ptr<const std::vector<TileCell>> cells, std::uint32_t bytes_per_tile);
ui::Element detail_rows(ui::Element parent, const Theme& theme, std::span<const models::debugger::FieldRow> rows);
}  // namespace tileset
namespace tilemap {
GridPanel grid(const TilemapCapture& capture);
grid::Inspector inspector(std::shared_ptr<const std::vector<TileCell>> entries, std::uint64_t columns);
// A region in screen pixels relative to the visible screen `screen`, as rectangles in map pixels.
std::vector<grid::Rect> region_rects(grid::Rect screen, const grid::OverlayRegion& region);
std::vector<grid::OverlayShape> overlay_shapes(const TilemapMap& map);
}  // namespace tilemap

}  // namespace zelvo::torvel::widgets
