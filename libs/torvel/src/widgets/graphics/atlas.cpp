/*
 * Packs sprites, tiles and tilemap entries into single BGRA pictures and prepares overlay records
 * for drawing. The builders share one path: size a zeroed picture, blit the cells into it through
 * a reused scratch row, wrap it as an image, then empty the cells' own pixels. What remains of the
 * cells goes into a shared constant list for later inspection. Bitmaps skip the packing and get
 * their image straight from the source's pixels.
 */
#include "zelvo/torvel/widgets/graphics/atlas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zelvo/torvel/widgets/graphics/image.hpp"

namespace zelvo::torvel::widgets {

namespace {

constexpr std::uint32_t atlas_columns = 16;

std::vector<std::uint8_t> zero_picture(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    // Dividing back detects a product that wrapped in 64 bits: 2^33 * 2^31 wraps to 0, and 0 /
    // 2^31 is not 2^33. The height test avoids dividing by zero.
    if (height != 0 && pixels / height != width) std::abort();
    // Leaves room for the four bytes per pixel, so the multiplication below cannot overflow
    // size_t.
    if (pixels > std::numeric_limits<std::size_t>::max() / 4) {
        std::fputs("atlas picture size overflows\n", stderr);
        std::abort();
    }
    return std::vector<std::uint8_t>(static_cast<std::size_t>(pixels) * 4, 0);
}

// A failed conversion yields a null image rather than an error, so users of an atlas must expect
// one without a picture.
std::shared_ptr<const ui::Image> wrap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra) {
    auto image = ui::Image::from_pixels(width, height, bgra, ui::PixelFormat::Bgra8);
    return image ? *image : nullptr;
}

// One row plus as many as the longest details list needs, so the count holds for whichever item is
// inspected; no items give 1.
template <class Items>
std::uint64_t inspector_rows(const Items& items) {
    std::uint64_t most = 0;
    for (const auto& item : items) most = std::max<std::uint64_t>(most, item.details.size());
    return 1 + most;
}

// Rounds up, so a partly filled last row counts: 17 cells give (17 + 15) / 16 = 2 rows.
std::uint32_t cell_rows(std::uint64_t n) { return static_cast<std::uint32_t>((n + atlas_columns - 1) / atlas_columns); }

}  // namespace

namespace grid {

std::vector<VideoOverlay> video_overlays(const std::vector<models::debugger::OverlayShape>& records) {
    auto regions = [](const std::vector<OverlayRect>& rects) {
        std::vector<OverlayRegion> out;
        out.reserve(rects.size());
        for (const OverlayRect& r : rects) out.push_back({r.x, r.y, r.width, r.height, r.inverted, r.masking});
        return out;
    };
    std::vector<VideoOverlay> out;
    for (const auto& rec : records) {
        VideoOverlay o;
        o.regions = regions(rec.rects);
        // The outline regions keep their default when the record has no alternative rectangles.
        if (rec.alt_rects) o.outline_regions = regions(*rec.alt_rects);
        o.label = rec.label;
        o.kind = rec.index;
        out.push_back(std::move(o));
    }
    return out;
}

void store_overlays(OverlayList& slot, std::vector<VideoOverlay> overlays) {
    // Puts a new list in the slot instead of editing the old one, so whoever still holds the
    // previous list sees it unchanged.
    slot = std::make_shared<const std::vector<VideoOverlay>>(std::move(overlays));
}

// Copies a w by h block row by row. Only the end of the buffer is checked, so the caller must keep
// x + w within dest_width, or a row would run on into the next line. The scratch buffer only
// grows, which lets one serve many calls.
void blit(std::span<std::uint8_t> dest, std::uint32_t dest_width, std::vector<std::uint8_t>& scratch, std::uint32_t x,
          std::uint32_t y, std::span<const std::uint32_t> pixels, std::uint32_t w, std::uint32_t h) {
    const std::size_t row_bytes = std::size_t{w} * 4;
    if (scratch.size() < row_bytes) scratch.resize(row_bytes);
    for (std::uint32_t j = 0; j < h; ++j) {
        const std::size_t first = std::size_t{j} * w;
        // Clearing the row first makes pixels absent from a short source transparent, instead of
        // showing what the previous row left in scratch.
        std::fill_n(scratch.begin(), row_bytes, std::uint8_t{0});
        for (std::size_t i = 0; i < w && first + i < pixels.size(); ++i) {
            const std::uint32_t p = pixels[first + i];
            std::uint8_t* out = scratch.data() + 4 * i;
            // Source words hold alpha in the top byte, then blue, green and red: 0xFF102030 is
            // written as the bytes 10 20 30 FF, the order Bgra8 expects.
            out[0] = static_cast<std::uint8_t>(p >> 16);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p);
            out[3] = static_cast<std::uint8_t>(p >> 24);
        }
        const std::uint64_t offset = ((std::uint64_t{y} + j) * dest_width + x) * 4;
        // Later rows lie further on in the buffer, so once one does not fit none of the rest can.
        if (offset + row_bytes > dest.size()) return;
        std::memcpy(dest.data() + offset, scratch.data(), row_bytes);
    }
}

// A tilemap with this id takes precedence over a bitmap; an id that matches neither gives a
// default capture.
TilemapCapture load_tilemap_image(const VideoInspector& video, const SharedString& id) {
    if (auto map = video.tilemap(id)) return tilemap::render_image(std::move(*map));
    if (auto source = video.bitmap(id)) return {bitmap::attach_image(std::move(*source))};
    return {};
}

}  // namespace grid

namespace bitmap {

BitmapSource attach_image(PixelSource source) {
    BitmapSource out;
    const std::size_t count = source.pixels ? source.pixels->size() : 0;
    // The product is taken in 64 bits so large sides cannot wrap into a false match. A null buffer
    // counts as 0, which two nonzero sides never equal, so the dereference needs no test of its
    // own. On a mismatch the source is still returned, without an image.
    if (source.width != 0 && source.height != 0 && std::uint64_t{source.width} * source.height == count)
        out.image = image_from_rgba(*source.pixels, source.width, source.height);
    out.source = std::move(source);
    return out;
}

}  // namespace bitmap

std::shared_ptr<const ui::Image> TilemapCapture::into_image() && {
    std::shared_ptr<const ui::Image> image;
    if (auto* map = std::get_if<TilemapMap>(&value)) image = std::move(map->image);
    if (auto* bmp = std::get_if<BitmapSource>(&value)) image = std::move(bmp->image);
    // The capture is left empty, so a second call returns null.
    value = std::monostate{};
    return image;
}

namespace sprites {

SpriteAtlas atlas_image(std::vector<SpriteCell> cells) {
    SpriteAtlas atlas;
    atlas.count = cells.size();
    if (!cells.empty()) {
        std::uint32_t d = 0;
        // The largest side of any sprite becomes the square cell: 8x16 and 32x32 sprites give 32,
        // and the smaller is centred at offset (12, 8). The minimum of 1 below keeps the picture
        // from being empty when all sizes are 0.
        for (const SpriteCell& c : cells) d = std::max({d, c.width, c.height});
        d = std::max(d, 1u);
        const std::uint32_t width = atlas_columns * d, height = cell_rows(cells.size()) * d;
        std::vector<std::uint8_t> picture = zero_picture(width, height);
        std::vector<std::uint8_t> scratch;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const SpriteCell& c = cells[i];
            const std::uint32_t cx = d * static_cast<std::uint32_t>(i % atlas_columns) + (d - c.width) / 2;
            const std::uint32_t cy = d * static_cast<std::uint32_t>(i / atlas_columns) + (d - c.height) / 2;
            grid::blit(picture, width, scratch, cx, cy, c.pixels, c.width, c.height);
        }
        atlas.image = wrap(width, height, std::move(picture));
        for (SpriteCell& c : cells) c.pixels = {};
        atlas.cell_size = d;
    }
    // Must run before the cells are moved out on the next step, as it reads their details.
    atlas.inspector_rows = inspector_rows(cells);
    atlas.cells = std::make_shared<const std::vector<SpriteCell>>(std::move(cells));
    return atlas;
}

}  // namespace sprites

namespace tileset {

TileAtlas atlas_image(TileSheet sheet) {
    TileAtlas atlas;
    // Tiles share one size, so the cell and the centring offsets are worked out once: 8x16 tiles
    // get a cell of 16 with ox 4 and oy 0. Unlike the sprite atlas, the cell size is set even for
    // an empty sheet.
    const std::uint32_t d = std::max({sheet.tile_width, sheet.tile_height, 1u});
    atlas.count = sheet.tiles.size();
    atlas.cell_size = d;
    atlas.bytes_per_tile = sheet.bytes_per_tile;
    atlas.bits_per_pixel = sheet.depth;
    if (!sheet.tiles.empty()) {
        const std::uint32_t width = atlas_columns * d, height = cell_rows(sheet.tiles.size()) * d;
        std::vector<std::uint8_t> picture = zero_picture(width, height);
        std::vector<std::uint8_t> scratch;
        const std::uint32_t ox = (d - sheet.tile_width) / 2, oy = (d - sheet.tile_height) / 2;
        for (std::size_t i = 0; i < sheet.tiles.size(); ++i)
            grid::blit(picture, width, scratch, d * static_cast<std::uint32_t>(i % atlas_columns) + ox,
                       d * static_cast<std::uint32_t>(i / atlas_columns) + oy, sheet.tiles[i].pixels, sheet.tile_width,
                       sheet.tile_height);
        atlas.image = wrap(width, height, std::move(picture));
        // Swapping with an empty vector releases the storage, which clear() would keep; the
        // picture already holds these pixels.
        for (TileCell& t : sheet.tiles) std::vector<std::uint32_t>().swap(t.pixels);
    }
    atlas.inspector_rows = inspector_rows(sheet.tiles);
    atlas.cells = std::make_shared<const std::vector<TileCell>>(std::move(sheet.tiles));
    return atlas;
}

}  // namespace tileset

namespace tilemap {

TilemapCapture render_image(TilemapView view) {
    TilemapMap map;
    const std::uint32_t t = view.tile_size;
    map.count = view.entries.size();
    map.columns = view.width;
    map.rows = view.height;
    map.tile_size = view.tile_size;
    // The width is a divisor below, so a zero must not get that far.
    if (!view.entries.empty() && view.width != 0) {
        const auto width = static_cast<std::uint32_t>(view.width * t),
                   height = static_cast<std::uint32_t>(view.height * t);
        std::vector<std::uint8_t> picture = zero_picture(width, height);
        std::vector<std::uint8_t> scratch;
        // Entries run row by row without padding: at width 32, entry 33 lands in column 1, row 1.
        // Entries beyond width * height fall past the picture's end, where blit drops them.
        for (std::size_t i = 0; i < view.entries.size(); ++i)
            grid::blit(picture, width, scratch, t * static_cast<std::uint32_t>(i % view.width),
                       t * static_cast<std::uint32_t>(i / view.width), view.entries[i].pixels, t, t);
        map.image = wrap(width, height, std::move(picture));
        for (TileCell& e : view.entries) std::vector<std::uint32_t>().swap(e.pixels);
    }
    map.inspector_rows = inspector_rows(view.entries);
    // The cores report a plain rectangle only; a rotated layer's matrix has no record yet.
    if (view.viewport)
        map.viewport = grid::Rect{view.viewport->x, view.viewport->y, view.viewport->width, view.viewport->height};
    map.entries = std::make_shared<const std::vector<TileCell>>(std::move(view.entries));
    return {std::move(map)};
}

}  // namespace tilemap

}  // namespace zelvo::torvel::widgets
