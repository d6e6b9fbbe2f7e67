/*
 * Builds the functions that turn a cell index into a column of label and value rows for tiles,
 * sprites, tilemap entries and bitmap pixels. Each inspector captures its data by value or shared
 * pointer, so it can be called long after the factory returned. Each call checks the index against
 * that data, returns nothing when it does not fit, and otherwise adds its own rows before passing
 * the column to tileset::detail_rows for the rest.
 */
#include <fmt/format.h>

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"

namespace zelvo::torvel::widgets {

using namespace ui;
using models::debugger::format_hex;

namespace {

Element row(const Theme& theme, std::string label, std::string value) {
    return rows::detail_row(primitives::label(theme, SharedString(std::move(label))),
                            primitives::value_text(theme, SharedString(std::move(value))));
}

}  // namespace

namespace tileset {

// Takes the column by value and hands it back, so callers move their element in and return the
// result. An empty list leaves it unchanged.
Element detail_rows(Element parent, const Theme& theme, std::span<const models::debugger::FieldRow> list) {
    for (const models::debugger::FieldRow& r : list)
        parent.child(rows::detail_row(primitives::label(theme, r.label), primitives::value_text(theme, r.value)));
    return parent;
}

grid::Inspector inspector(std::shared_ptr<const std::vector<TileCell>> cells, std::uint32_t bytes_per_tile) {
    return [cells = std::move(cells), bytes_per_tile](const Theme& theme, std::size_t i) -> std::optional<Element> {
        // The index may come from a grid larger than the list, so a missing list or an index past
        // its end gives no details.
        if (!cells || i >= cells->size()) return std::nullopt;
        const TileCell& t = (*cells)[i];
        Element col = div().flex_col();
        col.child(row(theme, fmt::format("Tile {}", i),
                      fmt::format("{} bytes @ {}", bytes_per_tile, format_hex(t.source.address, 16))));
        return detail_rows(std::move(col), theme, t.details);
    };
}

}  // namespace tileset

namespace sprites {

grid::Inspector inspector(std::shared_ptr<const std::vector<SpriteCell>> cells) {
    return [cells = std::move(cells)](const Theme& theme, std::size_t i) -> std::optional<Element> {
        if (!cells || i >= cells->size()) return std::nullopt;
        const SpriteCell& s = (*cells)[i];
        Element col = div().flex_col();
        col.child(row(theme, fmt::format("Sprite {}, {}x{}", i, s.width, s.height), fmt::format("({}, {})", s.x, s.y)));
        return tileset::detail_rows(std::move(col), theme, s.details);
    };
}

}  // namespace sprites

namespace tilemap {

grid::Inspector inspector(std::shared_ptr<const std::vector<TileCell>> entries, std::uint64_t columns) {
    return [entries = std::move(entries), columns](const Theme& theme, std::size_t i) -> std::optional<Element> {
        // The zero check on columns must come before the modulo and division below. With 32
        // columns, index 35 reads as (3, 1).
        if (!entries || i >= entries->size() || columns == 0) return std::nullopt;
        const TileCell& e = (*entries)[i];
        Element col = div().flex_col();
        col.child(row(theme, fmt::format("({}, {})", i % columns, i / columns), format_hex(e.source.address, 16)));
        return tileset::detail_rows(std::move(col), theme, e.details);
    };
}

}  // namespace tilemap

namespace bitmap {

grid::Inspector inspector(BitmapSource source) {
    // The inspector reads only the source data, so the image reference is let go and not kept
    // alive by the closure.
    source.image.reset();
    return [src = std::move(source.source)](const Theme& theme, std::size_t i) -> std::optional<Element> {
        // A missing pixel buffer counts as empty, so the range check below rejects every index
        // before the pointer is followed.
        const std::size_t count = src.pixels ? src.pixels->size() : 0;
        if (src.width == 0 || i >= count) return std::nullopt;
        // The address is optional: without one the row still shows the coordinates, with an empty
        // value.
        const auto address = src.address_of(i);
        const std::uint32_t p = (*src.pixels)[i];
        Element col = div().flex_col();
        col.child(row(theme, fmt::format("({}, {})", i % src.width, i / src.width),
                      address ? fmt::format("{:08X}", address->second) : std::string()));
        // The index list may be absent or shorter than the pixels, and the row appears only when
        // it covers this one.
        if (src.indices && i < src.indices->size())
            col.child(row(theme, "Palette index", format_hex((*src.indices)[i], 8)));
        // Red is the low byte of the word, so 0xFF112233 is shown as #332211 and alpha is left
        // out.
        col.child(row(theme, "Color", fmt::format("#{:02X}{:02X}{:02X}", p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff)));
        return tileset::detail_rows(std::move(col), theme, src.details);
    };
}

}  // namespace bitmap

}  // namespace zelvo::torvel::widgets
