// The GBA tile map, sprite and bitmap views: a background's map drawn entry by entry with the
// screen's viewport, the 128 objects of OAM drawn untransformed, and the bitmap modes' frame.

#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>

#include "zelvo/gba/debug/video.hpp"
#include "zelvo/gba/ppu/objects.hpp"

namespace zelvo::gba::debug::video {

namespace {

std::string_view truth(bool v) { return v ? "true" : "false"; }

// Text map size in pixels by BGnCNT bits 14-15.
struct MapSize {
    std::uint32_t width;
    std::uint32_t height;
};
// The control value has 16 bits, so the shift leaves 0 to 3 and the index can't leave the table. A
// control of 0x8000 gives 2, which is 256 wide by 512 high.
constexpr MapSize text_map_size(std::uint16_t control) noexcept {
    constexpr MapSize sizes[4] = {{256, 256}, {512, 256}, {256, 512}, {512, 512}};
    return sizes[control >> 14];
}

// The index counts 16-bit colours stored low byte first, with backgrounds in 0-255 and objects
// from 256. The mask keeps the byte offset even and within 1 KiB, so index 512 wraps to 0 and the
// second read stays at or below 0x3FF.
std::uint32_t palette_rgba(const ppu::GbaPpu& ppu, std::uint32_t index) {
    const std::uint32_t at = (index * 2) & 0x3FEu;
    return rgba_of(static_cast<std::uint16_t>(ppu.palette[at] | (ppu.palette[at + 1] << 8)));
}

// Pixel (sx, sy) of the 8x8 tile at VRAM offset `tile`: its palette value (0 transparent).
std::uint32_t tile_value(const std::vector<std::uint8_t>& vram, std::uint32_t tile, bool wide, unsigned sx,
                         unsigned sy) {
    // No bounds test is made here: callers first check that the whole tile fits in VRAM.
    if (wide) return vram[tile + sy * 8 + sx];
    // At 4 bits per pixel a row takes four bytes with the left pixel in the low nibble, so sx = 5
    // reads byte 2 of the row and takes its high nibble.
    const std::uint32_t byte = vram[tile + sy * 4 + sx / 2];
    return (sx & 1u) != 0 ? byte >> 4 : byte & 0xFu;
}

}  // namespace

// Only text layers have a viewport. An unknown id, an affine layer or one the mode doesn't show
// gives nullopt, which tilemap passes on in its view.
Viewport viewport(const core::GbaCore& machine, std::string_view id) {
    const auto n = layer_index(map_ids, id);
    if (!n) return std::nullopt;
    const ppu::GbaPpu& ppu = machine.ppu;
    if (layer_layout(ppu.dispctl & 7u, *n) != LayerLayout::text) return std::nullopt;
    // Nine bits of scroll cover 0 to 511, the full span of the widest text map.
    return ViewportRect{ppu.hofs[*n] & 0x1FFu, ppu.vofs[*n] & 0x1FFu, 240, 160};
}

std::optional<TilemapView> tilemap(const core::GbaCore& machine, std::string_view id) {
    const auto n = layer_index(map_ids, id);
    if (!n) return std::nullopt;
    const ppu::GbaPpu& ppu = machine.ppu;
    const std::uint16_t control = ppu.bgcnt[*n];
    const LayerLayout layout = layer_layout(ppu.dispctl & 7u, *n);
    if (layout == LayerLayout::none) return std::nullopt;
    const bool text = layout == LayerLayout::text;
    // Affine maps are square and double with each step of the size bits: 128, 256, 512, then 1024
    // pixels, the last being 128 by 128 entries.
    const MapSize size = text ? text_map_size(control) : MapSize{128u << (control >> 14), 128u << (control >> 14)};
    const std::uint32_t columns = size.width / 8;
    const std::uint32_t rows = size.height / 8;
    // Affine backgrounds have 8-bit tiles whatever bit 7 says; text backgrounds choose by that
    // bit.
    const bool wide = !text || (control & 0x80u) != 0;
    const std::uint32_t bytes_per_tile = wide ? 64 : 32;
    const std::uint32_t map_base = ((control >> 8) & 31u) * 2048u;
    const std::uint32_t char_base = ((control >> 2) & 3u) * 16384u;
    const auto& vram = ppu.vram;
    const SharedString region("gba.vram");

    TilemapView view;
    view.width = columns;
    view.height = rows;
    view.viewport = viewport(machine, id);
    view.tile_size = 8;
    view.entries.reserve(std::size_t{columns} * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            std::uint32_t at;
            std::uint32_t entry;
            if (text) {
                // 32x32-entry screen blocks of 2 KiB, left to right, then top to bottom.
                at = map_base + ((x >> 5) + (y >> 5) * (size.width / 256)) * 2048u + ((y & 31u) * 32 + (x & 31u)) * 2;
                entry = vram[at] | (vram[at + 1] << 8);
            } else {
                // Affine maps use one byte per entry in a single run of rows, without screen
                // blocks. The furthest offset is 0xF800 + 0x3FFF = 0x137FF, inside the GBA's 96
                // KiB of VRAM, so the entry reads need no bounds test.
                at = map_base + y * columns + x;
                entry = vram[at];
            }
            // An affine entry is a single byte, so the mask leaves it whole and its tile number
            // ends at 255. Flips and palette bank exist only in text entries.
            const std::uint32_t tile_number = entry & 0x3FFu;
            const bool hflip = text && (entry & 0x400u) != 0;
            const bool vflip = text && (entry & 0x800u) != 0;
            const std::uint32_t bank = text ? entry >> 12 : 0;
            const std::uint32_t tile = char_base + tile_number * bytes_per_tile;
            TileCell cell;
            cell.pixels.assign(64, 0);
            // A high tile number can pass the end of VRAM: 8-bit tile 1023 from character base
            // 0xC000 would start at 0x1BFC0. Such a cell keeps its 64 zero pixels but still gets
            // its details and source.
            if (tile + bytes_per_tile <= ppu::vram_size) {
                for (unsigned py = 0; py < 8; ++py) {
                    for (unsigned px = 0; px < 8; ++px) {
                        // The flip changes which pixel is read, not where it is written, so the
                        // cell holds the tile as the map shows it.
                        const unsigned sx = hflip ? 7 - px : px;
                        const unsigned sy = vflip ? 7 - py : py;
                        const std::uint32_t v = tile_value(vram, tile, wide, sx, sy);
                        // Value 0 stays transparent in any bank. In a 4-bit tile, bank 3 with
                        // value 5 selects colour 53; an 8-bit value is the colour index itself.
                        if (v != 0) cell.pixels[py * 8 + px] = palette_rgba(ppu, wide ? v : (bank * 16) | v);
                    }
                }
            }
            cell.details.push_back(FieldRow::make("Tile", fmt::format("{:03X}", tile_number)));
            cell.details.push_back(FieldRow::make("Tile address", fmt::format("{:08X}", 0x06000000u + tile)));
            if (text) {
                cell.details.push_back(FieldRow::make("Raw", fmt::format("{:04X}", entry)));
                cell.details.push_back(FieldRow::make("Flip", fmt::format("H={} V={}", truth(hflip), truth(vflip))));
                if (!wide) cell.details.push_back(FieldRow::make("Palette", fmt::format("{}", bank)));
            }
            // The source is the map entry's address, while the tile's own address is in the
            // details.
            cell.source = MemoryLocation{region, 0x06000000u + at};
            view.entries.push_back(std::move(cell));
        }
    }
    return view;
}

namespace {

// Draws one object at its plain size, with rotation and scaling left out and reported only as a
// detail. It reads VRAM, the palette and DISPCTL besides the attributes, so sprites must redraw a
// kept cell when one of these changes.
SpriteCell sprite_cell(const ppu::GbaPpu& ppu, const ppu::ObjectAttributes& a) {
    constexpr std::string_view modes[] = {"Normal", "Semi-transparent", "OBJ window", "Prohibited"};
    const bool one_dimensional = (ppu.dispctl & 0x40u) != 0;
    // A shape and size pair without a valid size becomes 0x0: the cell has no pixels but still
    // lists its details.
    const ppu::ObjectSize size = ppu::object_size(a.shape(), a.size()).value_or(ppu::ObjectSize{0, 0});
    const bool wide = a.colours_256();
    const std::uint32_t bytes_per_tile = wide ? 64 : 32;
    // The stride is counted in tiles of the object's own depth. In two-dimensional mapping a row
    // is 1024 bytes either way: 32 tiles of 32 bytes or 16 of 64.
    const unsigned row_stride = one_dimensional ? size.width / 8 : wide ? 16 : 32;
    // Affine objects use the flip bits as part of their parameter group number, so they must not
    // mirror the picture.
    const bool hflip = !a.affine() && a.hflip();
    const bool vflip = !a.affine() && a.vflip();
    // Object tile numbers count 32-byte units even for 8-bit tiles, hence the fixed 32 here
    // instead of bytes_per_tile.
    const std::uint32_t first = ppu::object_tile_base + a.tile() * 32;
    SpriteCell cell;
    cell.width = size.width;
    cell.height = size.height;
    // Positions wrap around the screen, so high values mean partly or wholly off the left or top
    // edge: x = 500 becomes -12, and y = 250 becomes -6.
    const int x = static_cast<int>(a.x()) - (a.x() >= 256 ? 512 : 0);
    const int y = static_cast<int>(a.y()) - (a.y() >= 160 ? 256 : 0);
    cell.x = x;
    cell.y = static_cast<std::uint32_t>(y);
    const std::size_t count = std::size_t{size.width} * size.height;
    cell.pixels = models::debugger::SharedList<std::uint32_t>::filled(count, [&](std::span<std::uint32_t> pixels) {
        for (unsigned py = 0; py < size.height; ++py) {
            for (unsigned px = 0; px < size.width; ++px) {
                const unsigned sx = hflip ? size.width - 1 - px : px;
                const unsigned sy = vflip ? size.height - 1 - py : py;
                const std::uint32_t tile = first + ((sy / 8) * row_stride + sx / 8) * bytes_per_tile;
                // The test covers the whole tile, as an object near the end of VRAM may have only
                // its first tiles inside.
                if (tile + bytes_per_tile > ppu::vram_size) continue;
                const std::uint32_t v = tile_value(ppu.vram, tile, wide, sx % 8, sy % 8);
                // Object colours are the second half of the palette: bank 2 with value 3 selects
                // index 256 + 35 = 291.
                if (v != 0)
                    pixels[py * size.width + px] = palette_rgba(ppu, 256 + (wide ? v : a.palette_bank() * 16 + v));
            }
        }
        return count;
    });
    std::vector<FieldRow> details;
    details.reserve(10);
    details.push_back(FieldRow::make("Tile", fmt::format("{:03X}", a.tile())));
    details.push_back(FieldRow::make("Tile address", fmt::format("{:08X}", 0x06010000u + a.tile() * 32)));
    details.push_back(FieldRow::make("Depth", wide ? "8bpp" : "4bpp"));
    details.push_back(FieldRow::make("Palette", fmt::format("{}", a.palette_bank())));
    details.push_back(FieldRow::make("Priority", fmt::format("{}", a.priority())));
    details.push_back(FieldRow::make("Mode", std::string(modes[(a.attr0 >> 10) & 3u])));
    if (a.affine()) {
        details.push_back(
            FieldRow::make("Transform", fmt::format("Affine #{}{}", a.affine_group(), a.double_size() ? " (2x)" : "")));
    } else {
        details.push_back(FieldRow::make("Flip", fmt::format("H={}, V={}", a.hflip() ? 1 : 0, a.vflip() ? 1 : 0)));
    }
    details.push_back(FieldRow::make("Mosaic", std::string(truth(a.mosaic()))));
    details.push_back(FieldRow::make("Disabled", std::string(truth(a.disabled()))));
    cell.details = std::move(details);
    return cell;
}

}  // namespace

// Returns the objects in OAM order, disabled ones included. Without a cache each call draws all of
// them; with one, only cells whose inputs changed are drawn again.
std::optional<std::vector<SpriteCell>> sprites(const core::GbaCore& machine, std::string_view id, SpriteCache* cache) {
    if (id != "gba.objects") return std::nullopt;
    const ppu::GbaPpu& ppu = machine.ppu;
    const std::span<const std::uint8_t, ppu::oam_size> oam(ppu.oam.data(), ppu::oam_size);
    // The cells kept were drawn from the same VRAM, palette and mapping mode.
    const bool sources_kept = cache && cache->cells.size() == ppu::object_count &&
                              cache->vram_writes == ppu.vram_writes && cache->palette_writes == ppu.palette_writes &&
                              cache->dispctl == ppu.dispctl;
    std::vector<SpriteCell> cells;
    cells.reserve(ppu::object_count);
    // The resize must follow the sources_kept test. Done earlier, it would give a new cache the
    // expected size, and its empty cells could pass for drawn ones.
    if (cache) cache->cells.resize(ppu::object_count);
    for (unsigned n = 0; n < ppu::object_count; ++n) {
        const ppu::ObjectAttributes a = ppu::object_attributes(oam, n);
        if (!cache) {
            cells.push_back(sprite_cell(ppu, a));
            continue;
        }
        SpriteCache::Cell& kept = cache->cells[n];
        const std::array<std::uint16_t, 3> attributes{a.attr0, a.attr1, a.attr2};
        // While the sources are unchanged, an object that moves or changes tile is redrawn alone.
        // The attributes are stored with the cell so that the next call compares against what was
        // drawn.
        if (!sources_kept || kept.attributes != attributes) kept = {attributes, sprite_cell(ppu, a)};
        cells.push_back(kept.cell);
    }
    if (cache) {
        // These stamps describe the state the cached cells now match. DISPCTL is kept whole, so a
        // change in a bit that sprite_cell doesn't read also causes a full redraw.
        cache->vram_writes = ppu.vram_writes;
        cache->palette_writes = ppu.palette_writes;
        cache->dispctl = ppu.dispctl;
    }
    return cells;
}

std::optional<PixelSource> bitmap(const core::GbaCore& machine, std::string_view id) {
    if (id != "gba.bg2") return std::nullopt;
    const ppu::GbaPpu& ppu = machine.ppu;
    const auto layout = ppu::bitmap_layout(ppu.dispctl);
    if (!layout) return std::nullopt;
    const unsigned mode = ppu.dispctl & 7u;
    const ppu::VideoMemory memory = ppu.memory();
    const auto backdrop = static_cast<std::uint16_t>(ppu.palette[0] | (ppu.palette[1] << 8));
    auto pixels = std::make_shared<std::vector<std::uint32_t>>();
    pixels->reserve(std::size_t{layout->width} * layout->height);
    // One line buffer serves all rows, so it is refilled before each fetch; otherwise a
    // transparent pixel would show the colour from the row above.
    ppu::BackgroundLine line;
    for (unsigned y = 0; y < layout->height; ++y) {
        // An index 0 pixel is left transparent by the line fetch and shows colour 0.
        line.fill(ppu::LayerPixel{false, backdrop});
        ppu::GbaPpu::apply_mosaic(*layout, 1, 1, memory, y, line);
        for (unsigned x = 0; x < layout->width; ++x) pixels->push_back(rgba_of(line[x].colour));
    }
    PixelSource source;
    // Only mode 4 stores palette indices, one byte per pixel, so pixel i is at base + i. This loop
    // takes its count from pixels and must run before that pointer is moved into the source.
    if (mode == 4) {
        auto indices = std::make_shared<std::vector<std::uint16_t>>();
        indices->reserve(pixels->size());
        for (std::size_t i = 0; i < pixels->size(); ++i) indices->push_back(ppu.vram[layout->base + i]);
        source.indices = std::move(indices);
    }
    // Mode 3 has a single frame that fills most of the bitmap memory, so the frame bit is ignored
    // there.
    const bool frame_1 = mode != 3 && (ppu.dispctl & 0x10u) != 0;
    source.details.push_back(FieldRow::make("Mode", fmt::format("Mode {}", mode)));
    // Bit 10 turns BG2 on. The frame is drawn here even when it is clear, and this row tells the
    // reader so.
    source.details.push_back(FieldRow::make("Enabled", std::string(truth((ppu.dispctl & 0x400u) != 0))));
    source.details.push_back(FieldRow::make("Frame", frame_1 ? "Frame 1" : "Frame 0"));
    source.pixels = std::move(pixels);
    source.backing = PixelBacking{SharedString("gba.vram"), 0x06000000u + layout->base, layout->bytes_per_pixel};
    source.width = layout->width;
    source.height = layout->height;
    return source;
}

}  // namespace zelvo::gba::debug::video
