// Planar character rows and the debugger's read-only views of the background characters and maps.

#include "zelvo/snes/ppu/tile.hpp"

#include "tile_row.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// Turns planar character data into rows of eight palette indices packed in a 64-bit value,
// leftmost pixel in the lowest byte, and copies VRAM state out for inspection. Rows come either
// from live VRAM or from a TileRecord captured by tile_bytes, and both paths merge plane bytes
// through the same spread table. The SnesPpu views first ask layer_depth whether the current mode
// has the layer, and return nullopt when it is zero.
std::uint64_t read_tile_row(std::span<const std::uint16_t, vram_words> vram, std::uint32_t byte_address, unsigned row,
                            unsigned depth) noexcept {
    switch (depth) {
        case 2: return detail::read_tile_row<2>(vram, byte_address, row);
        case 4: return detail::read_tile_row<4>(vram, byte_address, row);
        case 8: return detail::read_tile_row<8>(vram, byte_address, row);
        default: break;
    }
    const std::uint32_t word = (byte_address >> 1) + row;
    std::uint64_t indices = 0;
    for (unsigned k = 0; k < depth / 2; ++k) {
        // Each plane pair fills eight words, so at depth 4, byte address 0x20 and row 3 read words
        // 0x13 and 0x1B. The mask wraps the read at the end of VRAM.
        const std::uint16_t planes = vram[(word + 8 * k) & 0x7FFF];
        indices |= detail::plane_spread[planes & 0xFF] << (2 * k);
        indices |= detail::plane_spread[planes >> 8] << (2 * k + 1);
    }
    return indices;
}

std::uint64_t decode_tile_row(const TileRecord& record, unsigned row, unsigned depth) noexcept {
    std::uint64_t indices = 0;
    for (unsigned k = 0; k < depth / 2; ++k) {
        const std::size_t at = 16 * k + 2 * (row & 7);
        indices |= detail::plane_spread[record[at]] << (2 * k);
        indices |= detail::plane_spread[record[at + 1]] << (2 * k + 1);
    }
    return indices;
}

std::optional<TileRecord> SnesPpu::tile_bytes(unsigned layer, unsigned tile) const {
    const unsigned depth = layer_depth(bg_mode, layer);
    if (depth == 0) return std::nullopt;
    TileRecord record{};
    // char_base counts words, hence the doubling; at depth 4 a tile takes 32 bytes, so tile 2
    // starts 64 bytes in.
    const std::uint32_t start = bg[layer].char_base * 2 + 8 * depth * tile;
    for (unsigned i = 0; i < 8 * depth; ++i) {
        const std::uint32_t byte = (start + i) & 0xFFFF;
        const std::uint16_t word = vram[byte >> 1];
        // Even byte addresses are the low half of a word, which keeps the plane order
        // decode_tile_row expects.
        record[i] = static_cast<std::uint8_t>((byte & 1) ? word >> 8 : word & 0xFF);
    }
    return record;
}

std::optional<LayerTiles> SnesPpu::layer_tiles(unsigned layer) const {
    const unsigned depth = layer_depth(bg_mode, layer);
    if (depth == 0) return std::nullopt;
    LayerTiles result{.tiles = {}, .char_base = bg[layer].char_base, .depth = depth};
    result.tiles.reserve(256);
    // tile_bytes repeats the depth test passed above, so the optional holds a value here.
    for (unsigned tile = 0; tile < 256; ++tile) result.tiles.push_back(*tile_bytes(layer, tile));
    return result;
}

std::optional<LayerTilemap> SnesPpu::layer_tilemap(unsigned layer) const {
    if (layer_depth(bg_mode, layer) == 0) return std::nullopt;
    const BgLayer& b = bg[layer];
    const std::uint32_t width = b.map_wide ? 64 : 32;
    const std::uint32_t height = b.map_tall ? 64 : 32;
    LayerTilemap map{.entries = {},
                     .map_base = b.map_base,
                     .width = width,
                     .height = height,
                     .tile_size = b.large_tiles ? 16u : 8u,
                     .hofs = static_cast<std::uint16_t>(b.hofs & 0x3FF),
                     .vofs = static_cast<std::uint16_t>(b.vofs & 0x3FF)};
    map.entries.reserve(width * height);
    // Entries are stored row by row, so cell (c, r) is entries[r * width + c] whatever its VRAM
    // address.
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint16_t raw = vram[map_entry_word(b, c, r)];
            // For example, raw 0x4C05 gives tile 5, palette 3 and hflip set, with priority and
            // vflip clear.
            map.entries.push_back(TilemapEntry{.raw = raw,
                                               .tile = static_cast<std::uint16_t>(raw & 0x3FF),
                                               .palette = static_cast<std::uint8_t>((raw >> 10) & 7),
                                               .priority = ((raw >> 13) & 1) != 0,
                                               .hflip = ((raw >> 14) & 1) != 0,
                                               .vflip = ((raw >> 15) & 1) != 0});
        }
    }
    return map;
}

}  // namespace zelvo::snes::ppu
