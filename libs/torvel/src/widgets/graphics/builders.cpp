/*
 * Turns captured graphics data, namely bitmaps, sprite and tile atlases and tilemaps, into
 * GridPanel values ready to render. Each builder starts from fixed() and, when its capture is
 * absent, returns that bare panel, whose unset content renders as a placeholder. Otherwise it
 * fills in the image grid, caption and inspector. The tilemap builder hands a bitmap capture to
 * the bitmap builder, and cuts overlay regions into rectangles placed relative to the viewport.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "zelvo/torvel/widgets/graphics/grid.hpp"

namespace zelvo::torvel::widgets {

namespace {

GridPanel fixed(const char* id, const WidgetInfo& info, const char* hint) {
    GridPanel p;
    p.header = PanelHeader::of(info);
    p.header.id = SharedString(id);
    p.hint = hint;
    return p;
}

// Rounds up so a partly filled last row still counts: 17 cells need 2 rows, 16 need 1 and 0 need
// none.
std::uint64_t atlas_rows(std::uint64_t count) { return (count + 15) / 16; }

// Sprite and tile atlases fill the same 16-column grid; only the caption and the inspector differ.
template <typename Atlas>
grid::ImageGrid atlas_grid(const Atlas& atlas, const char* empty_text) {
    grid::ImageGrid g;
    g.empty_text = empty_text;
    g.image = atlas.image;
    g.columns = 16;
    g.rows = atlas_rows(atlas.count);
    g.count = atlas.count;
    g.cell_size = atlas.cell_size;
    return g;
}

// Compares b with the room left above a, since a + b itself would wrap to a small value before it
// could be checked.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

namespace bitmap {

GridPanel grid_with_id(const char* id, std::optional<BitmapSource> source) {
    GridPanel p = fixed(id, info::bitmap, "Select a pixel to inspect");
    if (!source) return p;
    const PixelSource& s = source->source;
    if (source->image) {
        grid::ImageGrid g;
        g.empty_text = "No bitmap";
        g.image = source->image;
        g.columns = s.width;
        g.rows = s.height;
        // Without pixels the count is 0, so cell_at finds no cell and nothing in the picture can
        // be selected.
        g.count = s.pixels ? s.pixels->size() : 0;
        // One cell per pixel; cell_pitch keeps a fractional pitch for this size alone.
        g.cell_size = 1;
        p.content = std::move(g);
    }
    p.caption = SharedString(fmt::format("{}x{}", s.width, s.height));
    // Has to come before the move below, because s refers into source. Two details and no indices
    // give 3 + 2 - 1 = 4 rows.
    p.inspector_rows = 3 + s.details.size() - (s.indices ? 0 : 1);
    p.inspector = inspector(std::move(*source));
    return p;
}

}  // namespace bitmap

namespace sprites {

GridPanel grid(std::optional<SpriteAtlas> atlas) {
    GridPanel p = fixed("sprites", info::sprites, "Select a sprite to inspect");
    p.details_width = 224;
    if (!atlas) return p;
    p.content = atlas_grid(*atlas, "No sprites");
    p.caption = SharedString(fmt::format("{} objects", atlas->count));
    p.inspector_rows = atlas->inspector_rows;
    p.inspector = inspector(atlas->cells);
    return p;
}

}  // namespace sprites

namespace tileset {

GridPanel grid(std::optional<TileAtlas> atlas) {
    GridPanel p = fixed("tileset", info::tileset, "Select a tile to inspect");
    p.details_width = 224;
    if (!atlas) return p;
    p.content = atlas_grid(*atlas, "No tiles");
    p.caption = SharedString(fmt::format("{}bpp", atlas->bits_per_pixel));
    p.inspector_rows = atlas->inspector_rows;
    p.inspector = inspector(atlas->cells, atlas->bytes_per_tile);
    return p;
}

}  // namespace tileset

namespace tilemap {

// A plain region becomes one rectangle, shifted by the screen's origin and not clipped. An
// inverted one covers the columns outside it, in its own rows only: on a 240x160 screen, x 40 and
// w 100 leave 40 columns from 0 and 100 columns from 140.
std::vector<grid::Rect> region_rects(grid::Rect screen, const grid::OverlayRegion& r) {
    if (!r.inverted) {
        if (r.w == 0) return {};
        return {{screen.x + r.x, screen.y + r.y, r.w, r.h}};
    }
    const std::uint32_t top = std::min(r.y, screen.h), bottom = std::min(saturating_add(r.y, r.h), screen.h);
    const std::uint32_t left = std::min(r.x, screen.w), right = std::min(saturating_add(r.x, r.w), screen.w);
    if (r.y >= bottom) return {};
    // A region of no width, or one starting past the right edge, leaves no column out, so the band
    // is covered from side to side.
    if (r.x >= right) return {{screen.x, screen.y + top, screen.w, bottom - top}};
    std::vector<grid::Rect> out;
    if (left > 0) out.push_back({screen.x, screen.y + top, left, bottom - top});
    if (screen.w > saturating_add(r.x, r.w))
        out.push_back({screen.x + right, screen.y + top, screen.w - right, bottom - top});
    return out;
}

std::vector<grid::OverlayShape> overlay_shapes(const TilemapMap& map) {
    std::vector<grid::OverlayShape> shapes;
    if (!map.viewport || !map.overlays) return shapes;
    for (const grid::VideoOverlay& o : *map.overlays) {
        grid::OverlayShape s;
        // Outlines include inactive regions and prefer outline_regions when given; fills come from
        // the active entries of regions.
        for (const auto& r : o.outline_regions ? *o.outline_regions : o.regions)
            for (const grid::Rect& piece : region_rects(*map.viewport, r)) s.outlines.push_back(piece);
        for (const auto& r : o.regions)
            if (r.active)
                for (const grid::Rect& piece : region_rects(*map.viewport, r)) s.fills.push_back(piece);
        s.label = o.label;
        s.kind = o.kind;
        // Anchors the label to the topmost outline piece, and to the leftmost of those at equal
        // height. A shape without outlines keeps no anchor and gets no label.
        for (const grid::Rect& r : s.outlines)
            if (!s.label_anchor || r.y < s.label_anchor->y || (r.y == s.label_anchor->y && r.x < s.label_anchor->x))
                s.label_anchor = r;
        shapes.push_back(std::move(s));
    }
    return shapes;
}

GridPanel grid(const TilemapCapture& capture) {
    // The capture is const, so the bitmap is copied here into the parameter that grid_with_id
    // later moves from.
    if (const auto* b = std::get_if<BitmapSource>(&capture.value)) return bitmap::grid_with_id("tilemap", *b);
    GridPanel p = fixed("tilemap", info::tilemap, "Select an entry to inspect");
    const auto* map = std::get_if<TilemapMap>(&capture.value);
    if (!map) return p;
    p.overlays_available = map->overlays && !map->overlays->empty();
    grid::ImageGrid g;
    g.overlays = overlay_shapes(*map);
    g.empty_text = "No tilemap";
    g.image = map->image;
    g.columns = map->columns;
    g.rows = map->rows;
    g.count = map->count;
    g.viewport = map->viewport;
    g.transformed_viewport = map->transformed_viewport;
    g.cell_size = map->tile_size;
    p.content = std::move(g);
    p.caption = SharedString(fmt::format("{}×{}", map->columns, map->rows));
    p.inspector_rows = map->inspector_rows;
    p.inspector = inspector(map->entries, map->columns);
    return p;
}

}  // namespace tilemap

}  // namespace zelvo::torvel::widgets
