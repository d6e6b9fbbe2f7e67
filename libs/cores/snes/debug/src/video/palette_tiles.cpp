// The palette view (the 256 CGRAM colours) and the tile sheets: the 256 characters of a
// background at its depth in the current BG mode, or the 256 mode-7 characters.

#include "layers.hpp"
#include "zelvo/models/debugger/records.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

namespace {

// Turns either decoder's rows into 64 pixels, row by row from the top left. Transparency follows
// the index, not the colour, so a black pixel with a nonzero index stays opaque.
std::vector<std::uint32_t> colour_character(const video::CharacterIndices& rows, const video::Palette& palette) {
    std::vector<std::uint32_t> pixels(64);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const unsigned index = video::index_at(rows, x, y);
            pixels[8 * y + x] = video::view_pixel(palette[index], index);
        }
    }
    return pixels;
}

// Builds the sheet from the full 256-colour palette, so a colour selected in the palette view has
// no effect here. Characters lie 128 bytes apart but hold 64 bytes of pixels, since only the high
// bytes count; character 3 has its source at byte 385.
TileSheet mode7_sheet(const ppu::SnesPpu& ppu) {
    const video::Palette palette = video::full_palette(ppu);
    const FieldRow storage = FieldRow::from_strs("Storage", "Interleaved VRAM high bytes");
    const SharedString region(video::vram_region);
    TileSheet sheet{.tiles = {}, .bytes_per_tile = 64, .tile_width = 8, .tile_height = 8, .depth = 8};
    sheet.tiles.reserve(256);
    for (unsigned c = 0; c < 256; ++c) {
        // The source is the character's first high byte.
        sheet.tiles.push_back(TileCell{colour_character(video::decode_mode7_character(ppu, c), palette),
                                       {storage},
                                       MemoryLocation{region, c * 128 + 1}});
    }
    return sheet;
}

}  // namespace

std::optional<PaletteView> SnesVideoInspector::palette(const SharedString& id) const {
    if (id != video::palette_id) return std::nullopt;
    const ppu::SnesPpu& ppu = *machine_.ppu;
    PaletteView view;
    view.rows.resize(16);
    for (unsigned r = 0; r < 16; ++r) {
        view.rows[r].reserve(16);
        // Here i is the CGRAM index itself, so row 2 holds entries 32 to 47.
        for (unsigned i = 16 * r; i < 16 * r + 16; ++i) {
            const std::uint16_t raw = ppu.cgram[i];
            const std::uint32_t rgb = video::rgb_of(raw);
            // Keeps the raw CGRAM word beside its widened channels, which are unpacked with red
            // from the lowest byte.
            view.rows[r].push_back(PaletteColor{raw, static_cast<std::uint8_t>(rgb),
                                                static_cast<std::uint8_t>(rgb >> 8),
                                                static_cast<std::uint8_t>(rgb >> 16)});
        }
    }
    view.caption = SharedString("CGADD " + models::debugger::format_hex(ppu.cgram_address, 8));
    return view;
}

std::optional<TileSheet> SnesVideoInspector::tiles(const SharedString& id,
                                                   const std::optional<PaletteSelection>& selection) const {
    // A selection made in another resource counts as colour 0, which leads to the layer's first
    // palette row.
    const std::uint64_t selected = selection && selection->id == video::palette_id ? selection->index : 0;
    const auto layer = video::parse_layer_id(id, video::tiles_prefix);
    if (!layer) return std::nullopt;
    const ppu::SnesPpu& ppu = *machine_.ppu;
    // This test must come before the depth lookup: a frame with some rows in mode 7 shows the
    // mode-7 sheet even when the current mode is another one.
    if (*layer == 0 && video::mode7_in_effect(ppu)) return mode7_sheet(ppu);
    const unsigned depth = ppu::layer_depth(ppu.bg_mode, *layer);
    // Depth 0 means the current mode has no such background, so there is no sheet.
    if (depth == 0) return std::nullopt;

    // The row the selected colour lies in; mode 0's layers count their colours from their own
    // 32-colour block.
    std::uint64_t s = selected;
    if (depth == 2 && ppu.bg_mode == 0) {
        const std::uint64_t block = *layer * 32u;
        // A colour below the layer's block is clamped to 0, as the unsigned subtraction would
        // wrap. For layer 2 the block starts at 64: colour 77 becomes 13 and so row 3, while
        // colour 10 becomes 0.
        s = s >= block ? s - block : 0;
    }
    // A row is 4 or 16 colours, hence the shifts; at depth 4, colour 93 lies in row 5. An 8-bit
    // layer has a single row.
    const std::uint64_t row = depth == 2 ? s >> 2 : depth == 4 ? s >> 4 : 0;
    const video::Palette palette = video::layer_palette_row(ppu, *layer, depth, row);

    const SharedString region(video::vram_region);
    // The character base counts VRAM words; the decoder takes bytes.
    const std::uint32_t base = ppu.bg[*layer].char_base * 2;
    TileSheet sheet{.tiles = {},
                    .bytes_per_tile = depth * 8,
                    .tile_width = 8,
                    .tile_height = 8,
                    .depth = static_cast<std::uint8_t>(depth)};
    sheet.tiles.reserve(256);
    for (unsigned t = 0; t < 256; ++t) {
        // A character takes depth × 8 bytes, and the address may run past 64 KB. The decoder and
        // the reported location each wrap it: from base 0xF000 at depth 4, character 128 lands on
        // 0.
        const std::uint32_t address = base + t * depth * 8;
        sheet.tiles.push_back(TileCell{colour_character(video::decode_character(ppu, address, depth), palette),
                                       {},
                                       MemoryLocation{region, address & 0xFFFE}});
    }
    return sheet;
}

}  // namespace zelvo::snes::debug
