// The sprite view: the 128 OAM objects as separate 4-bit images in their object palettes, with
// position, size and detail rows, whether on screen or not.

#include <array>

#include <fmt/format.h>

#include "layers.hpp"
#include "zelvo/models/debugger/records.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

// Assembles each object from its 8 × 8 characters into one image of the object's full size,
// applying the flips while the pixels are stored.
std::optional<std::vector<SpriteCell>> SnesVideoInspector::sprites(const SharedString& id) const {
    if (id != video::objects_id) return std::nullopt;
    const ppu::SnesPpu& ppu = *machine_.ppu;

    // The eight object palettes of 16 colours in the upper half of CGRAM.
    std::array<std::array<std::uint32_t, 16>, 8> palettes{};
    for (unsigned p = 0; p < 8; ++p) {
        // The object palettes start at entry 128, so palette 7 ends exactly at entry 255.
        for (unsigned i = 0; i < 16; ++i) palettes[p][i] = video::rgb_of(ppu.cgram[128 + 16 * p + i]);
    }
    const SharedString tile_label("Tile");
    const SharedString vram_label("VRAM");
    const SharedString palette_label("Palette");
    const SharedString priority_label("Priority");
    const SharedString flip_label("Flip");

    std::vector<SpriteCell> out;
    out.reserve(128);
    // No object is skipped, so the position in the result is the OAM index.
    for (unsigned j = 0; j < 128; ++j) {
        const ppu::OamEntry e = ppu.oam_entry(j);
        const auto& colours = palettes[e.palette & 7];
        // Tile bit 8 selects the second character table. It starts 0x1000 words, or 256 characters
        // of 16 words, plus the programmed gap after the first.
        const std::uint32_t table = e.tile & 0x100 ? 0x1000 + ppu.obj_name_gap : 0;
        SpriteCell cell;
        std::vector<std::uint32_t> pixels(std::size_t{e.width} * e.height, 0);
        for (unsigned r = 0; r < e.height / 8; ++r) {
            // With tile 0x1F, the second column wraps to character 0x10, not 0x20. With tile 0xF5,
            // the second row wraps to character 0x05, so an object never leaves its table.
            for (unsigned c = 0; c < e.width / 8; ++c) {
                // Columns wrap within their row of 16 characters, rows within the 256-character page.
                const unsigned character = ((e.tile + c) & 0x0F) | ((e.tile + 16 * r) & 0xF0);
                const std::uint32_t word = character * 16 + ppu.obj_name_base + table;
                // The word address is doubled because the decoder takes bytes; it also wraps
                // addresses past the end of VRAM.
                const video::CharacterIndices rows = video::decode_character(ppu, word * 2, 4);
                for (unsigned y = 0; y < 8; ++y) {
                    const unsigned uy = 8 * r + y;
                    const unsigned dy = e.vflip ? e.height - 1 - uy : uy;
                    for (unsigned x = 0; x < 8; ++x) {
                        const unsigned ux = 8 * c + x;
                        // In a flipped object 32 pixels wide, column 0 goes to column 31.
                        const unsigned dx = e.hflip ? e.width - 1 - ux : ux;
                        // The index is read at the unflipped position; only the destination is
                        // mirrored.
                        const unsigned index = video::index_at(rows, x, y);
                        pixels[std::size_t{dy} * e.width + dx] = video::view_pixel(colours[index], index);
                    }
                }
            }
        }
        cell.pixels = std::move(pixels);
        cell.details = {
            FieldRow{tile_label, SharedString(models::debugger::format_hex(e.tile, 12)), 0},
            FieldRow{vram_label, SharedString(models::debugger::format_hex(e.name_address, 16)), 0},
            FieldRow{palette_label, SharedString(std::to_string(e.palette)), 0},
            FieldRow{priority_label, SharedString(std::to_string(e.priority)), 0},
            FieldRow{flip_label,
                     SharedString(fmt::format("H={} V={}", video::bool_text(e.hflip), video::bool_text(e.vflip))), 0},
        };
        cell.x = e.x;
        cell.y = e.y;
        cell.width = e.width;
        cell.height = e.height;
        out.push_back(std::move(cell));
    }
    return out;
}

}  // namespace zelvo::snes::debug
