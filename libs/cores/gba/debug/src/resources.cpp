// The GBA video resources: their list, their change keys, the palettes and the tile sheets of
// the backgrounds.

#include <algorithm>
#include <string>

#include "zelvo/common/siphash.hpp"
#include "zelvo/gba/debug/video.hpp"

namespace zelvo::gba::debug::video {

// Finds an id by a linear scan and returns its position, which callers use directly as the layer
// number 0 to 3, so the id tables must stay in layer order. An id outside the table gives nullopt,
// which lets resource_hash try one table after the other.
std::optional<unsigned> layer_index(const std::array<std::string_view, 4>& table, std::string_view id) noexcept {
    for (unsigned i = 0; i < table.size(); ++i)
        if (table[i] == id) return i;
    return std::nullopt;
}

std::vector<VideoResource> resources() {
    // The list never changes: it is made once, and every answer shares its texts.
    static const std::vector<VideoResource> list = [] {
        auto make = [](std::string_view id, std::string_view label, ResourceKind kind) {
            return VideoResource{std::nullopt, SharedString(id), SharedString(label), kind, true};
        };
        std::vector<VideoResource> made;
        // Eleven is 3 fixed entries plus 4 maps plus 4 tile sheets; adjust it when an entry is
        // added.
        made.reserve(11);
        made.push_back(make("gba.palette", "BG", ResourceKind::Palette));
        made.push_back(make("gba.palette.obj", "OBJ", ResourceKind::Palette));
        made.push_back(make("gba.objects", "Objects", ResourceKind::Objects));
        for (unsigned n = 0; n < 4; ++n) made.push_back(make(map_ids[n], layer_labels[n], ResourceKind::Map));
        for (unsigned n = 0; n < 4; ++n) made.push_back(make(tile_sheet_ids[n], layer_labels[n], ResourceKind::Tiles));
        return made;
    }();
    return list;
}

namespace {

// The content key of a layer's tiles and map: what its images are drawn from.
std::uint64_t layer_content_key(const ppu::GbaPpu& ppu, unsigned n) {
    // Hashes write marks and registers instead of the memory itself, so the cost does not grow
    // with the size of video memory. Scroll and window registers are left out on purpose of the
    // result: moving a layer does not change this key.
    digest::SipHasher13 h;
    h.write_u64(ppu.vram_writes);
    h.write_u64(ppu.palette_writes);
    h.write_u16(ppu.dispctl);
    h.write_u16(ppu.bgcnt[n]);
    return h.finish();
}

// A register pair goes in as a sequence: its length, then the values.
void write_pair(digest::SipHasher13& h, const std::array<std::uint16_t, 2>& pair) {
    h.write_u64(2);
    h.write_u16(pair[0]);
    h.write_u16(pair[1]);
}

}  // namespace

std::optional<ResourceKey> resource_hash(const core::GbaCore& machine, std::string_view id) {
    const ppu::GbaPpu& ppu = machine.ppu;
    // Both palettes share one mark, so a write to either half changes the key of both.
    if (id == "gba.palette" || id == "gba.palette.obj") return ResourceKey{ppu.palette_writes, ppu.palette_writes, 0};
    if (id == "gba.objects") {
        // Objects also depend on oam_writes, which the layer keys leave out of their first two
        // parts.
        digest::SipHasher13 h;
        h.write_u64(ppu.vram_writes);
        h.write_u64(ppu.palette_writes);
        h.write_u64(ppu.oam_writes);
        h.write_u16(ppu.dispctl);
        const std::uint64_t key = h.finish();
        return ResourceKey{key, key, 0};
    }
    if (const auto n = layer_index(tile_sheet_ids, id)) {
        const std::uint64_t key = layer_content_key(ppu, *n);
        return ResourceKey{key, key, 0};
    }
    if (const auto n = layer_index(map_ids, id)) {
        // The first two parts of a map's key equal those of the same layer's tile sheet.
        // Scrolling, windows and the trace revision reach only the third part, so they can change
        // without changing the content key.
        const std::uint64_t key = layer_content_key(ppu, *n);
        digest::SipHasher13 h;
        // The layer number keeps the third part distinct for two layers whose registers hold equal
        // values.
        h.write_u64(*n);
        h.write_u16(ppu.dispctl);
        h.write_u16(ppu.bgcnt[*n]);
        write_pair(h, ppu.winh);
        write_pair(h, ppu.winv);
        h.write_u16(ppu.winin);
        h.write_u16(ppu.winout);
        h.write_u64(ppu.vram_writes);
        h.write_u64(ppu.oam_writes);
        h.write_u64(ppu.trace_revision);
        h.write_u16(ppu.hofs[*n]);
        h.write_u16(ppu.vofs[*n]);
        return ResourceKey{key, key, h.finish()};
    }
    return std::nullopt;
}

std::optional<PaletteView> palette(const core::GbaCore& machine, std::string_view id) {
    // Counted in colours, not bytes: the object palette starts at colour 256, which is byte 512.
    unsigned base;
    if (id == "gba.palette")
        base = 0;
    else if (id == "gba.palette.obj")
        base = 256;
    else
        return std::nullopt;
    const auto& ram = machine.ppu.palette;
    PaletteView view;
    view.rows.resize(16);
    for (unsigned r = 0; r < 16; ++r) {
        view.rows[r].reserve(16);
        for (unsigned i = 0; i < 16; ++i) {
            // Two bytes per colour. Object row 1, column 2 gives (256 + 16 + 2) * 2 = 548. The
            // mask keeps the offset even and at most 1022, so the read of at + 1 stays within 1
            // KiB.
            const unsigned at = ((base + 16 * r + i) * 2) & 0x3FEu;
            // Colours are stored low byte first.
            const auto raw = static_cast<std::uint16_t>(ram[at] | (ram[at + 1] << 8));
            // The three low bytes of the converted colour become the components, lowest first; the
            // top byte is dropped.
            const std::uint32_t px = rgba_of(raw);
            view.rows[r].push_back(PaletteColor{raw, static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 8),
                                                static_cast<std::uint8_t>(px >> 16)});
        }
    }
    return view;
}

std::optional<TileSheet> tiles(const core::GbaCore& machine, std::string_view id,
                               const std::optional<PaletteSelection>& selection) {
    const auto n = layer_index(tile_sheet_ids, id);
    if (!n) return std::nullopt;
    const ppu::GbaPpu& ppu = machine.ppu;
    const std::uint16_t control = ppu.bgcnt[*n];
    // The low three bits of dispctl are the video mode, which decides whether this layer is a text
    // layer, an affine one or absent. An absent layer has no sheet.
    const LayerLayout layout = layer_layout(ppu.dispctl & 7u, *n);
    if (layout == LayerLayout::none) return std::nullopt;
    // Affine layers use 8-bit tiles whatever bit 7 says; text layers choose with that bit.
    const bool wide = layout == LayerLayout::affine || (control & 0x80u) != 0;
    const std::uint32_t bytes_per_tile = wide ? 64 : 32;
    // An affine map entry is one byte and can name 256 tiles; a text entry has a 10-bit tile
    // number.
    const std::uint32_t most = layout == LayerLayout::affine ? 256 : 1024;
    const std::uint32_t char_base = ((control >> 2) & 3u) * 16384u;
    // Tiles stop at the end of the 64 KiB background area. With char_base 49152, 16384 bytes
    // remain: 512 tiles of 32 bytes or 256 of 64.
    const std::uint32_t count = std::min((65536u - char_base) / bytes_per_tile, most);
    // Only 4-bit tiles take a palette row; 8-bit ones index the background colours directly.
    const std::uint32_t row_base =
        selection && selection->id == "gba.palette" ? static_cast<std::uint32_t>(selection->index & 0xF0u) : 0;
    const auto& vram = ppu.vram;
    const auto& pal = ppu.palette;
    auto colour = [&](std::uint32_t index) {
        return rgba_of(static_cast<std::uint16_t>(pal[index * 2] | (pal[index * 2 + 1] << 8)));
    };
    TileSheet sheet;
    sheet.bytes_per_tile = bytes_per_tile;
    sheet.tile_width = 8;
    sheet.tile_height = 8;
    sheet.depth = wide ? 8 : 4;
    sheet.tiles.reserve(count);
    const SharedString region("gba.vram");
    for (std::uint32_t t = 0; t < count; ++t) {
        const std::uint32_t offset = char_base + t * bytes_per_tile;
        TileCell cell;
        // Index 0 is transparent, so those pixels keep the 0 set here.
        cell.pixels.resize(64, 0);
        for (unsigned p = 0; p < 64; ++p) {
            std::uint32_t v;
            if (wide) {
                v = vram[offset + p];
            } else {
                // Two pixels share a byte, the left one in the low half: pixel 5 reads byte 2 and
                // takes its high four bits.
                v = vram[offset + p / 2];
                if ((p & 1u) != 0) v >>= 4;
                v &= 0xFu;
            }
            // row_base has its low four bits clear, so the OR acts as an addition: selected index
            // 0x35 gives row 0x30, and pixel value 2 becomes colour 0x32.
            if (v != 0) cell.pixels[p] = colour(wide ? v : (row_base | v));
        }
        cell.source = MemoryLocation{region, 0x06000000u + offset};
        sheet.tiles.push_back(std::move(cell));
    }
    return sheet;
}

}  // namespace zelvo::gba::debug::video
