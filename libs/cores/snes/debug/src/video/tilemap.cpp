// The tile map view: every entry of a background's map as its own image with detail rows, or the
// 128 × 128 mode-7 map while BG1 is shown as the mode-7 plane. A call decodes each character
// number at most once.

#include <array>
#include <memory>

#include "layers.hpp"
#include "zelvo/models/debugger/records.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

namespace {

// Decoded characters of one call, one slot per 10-bit character number.
class CharacterCache {
public:
    CharacterCache(const ppu::SnesPpu& ppu, std::uint32_t char_base, unsigned depth)
        : ppu_(ppu), base_(char_base * 2), depth_(depth), slots_(std::make_unique<Slot[]>(1024)) {}

    const video::CharacterIndices& get(unsigned character) {
        Slot& slot = slots_[character & 0x3FF];
        if (!slot.filled) {
            slot.rows = video::decode_character(ppu_, base_ + (character & 0x3FF) * depth_ * 8, depth_);
            slot.filled = true;
        }
        return slot.rows;
    }

private:
    struct Slot {
        video::CharacterIndices rows{};
        bool filled = false;
    };
    const ppu::SnesPpu& ppu_;
    std::uint32_t base_;
    unsigned depth_;
    std::unique_ptr<Slot[]> slots_;
};

// The texts every cell's rows share, made once per call.
struct RowTexts {
    SharedString tile{"Tile"};
    SharedString raw{"Raw"};
    SharedString palette{"Palette"};
    SharedString priority{"Priority"};
    SharedString flip{"Flip"};
    std::array<SharedString, 8> palettes{"0", "1", "2", "3", "4", "5", "6", "7"};
    std::array<SharedString, 2> priorities{"Normal", "High"};
    std::array<SharedString, 4> flips{"H=false V=false", "H=true V=false", "H=false V=true", "H=true V=true"};
    std::vector<SharedString> tiles = std::vector<SharedString>(1024);  // made on first use

    const SharedString& tile_number(unsigned number) {
        SharedString& text = tiles[number & 0x3FF];
        if (text.empty()) text = SharedString(models::debugger::format_hex(number & 0x3FF, 12));
        return text;
    }
};

TilemapView mode7_map(const ppu::SnesPpu& ppu) {
    const video::Palette palette = video::view_pixels(video::full_palette(ppu));
    const SharedString tile_label("Tile");
    std::array<std::vector<std::uint32_t>, 256> images;
    std::array<SharedString, 256> numbers;
    for (unsigned c = 0; c < 256; ++c) {
        const video::CharacterIndices rows = video::decode_mode7_character(ppu, c);
        images[c].resize(64);
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned index = video::index_at(rows, i & 7, i >> 3);
            images[c][i] = palette[index];
        }
        numbers[c] = SharedString(models::debugger::format_hex(c, 8));
    }
    const SharedString region(video::vram_region);
    TilemapView view{.entries = {}, .width = 128, .height = 128, .viewport = std::nullopt, .tile_size = 8};
    view.entries.reserve(128 * 128);
    for (std::uint32_t word = 0; word < 128 * 128; ++word) {
        // The map is the low bytes of the first 16384 words, row by row.
        const unsigned c = ppu.vram[word] & 0xFF;
        view.entries.push_back(
            TileCell{images[c], {FieldRow{tile_label, numbers[c], 0}}, MemoryLocation{region, word * 2}});
    }
    return view;
}

}  // namespace

std::optional<TilemapView> SnesVideoInspector::tilemap(const SharedString& id) const {
    const auto layer = video::parse_layer_id(id, video::map_prefix);
    if (!layer) return std::nullopt;
    const ppu::SnesPpu& ppu = *machine_.ppu;
    if (*layer == 0 && video::mode7_in_effect(ppu)) return mode7_map(ppu);
    const unsigned depth = ppu::layer_depth(ppu.bg_mode, *layer);
    const auto map = ppu.layer_tilemap(*layer);
    if (depth == 0 || !map) return std::nullopt;

    std::array<video::Palette, 8> palettes;
    for (unsigned r = 0; r < 8; ++r) palettes[r] = video::view_pixels(video::layer_palette_row(ppu, *layer, depth, r));
    const ppu::BgLayer& bg = ppu.bg[*layer];
    CharacterCache cache(ppu, bg.char_base, depth);
    RowTexts texts;
    const SharedString region(video::vram_region);
    const unsigned size = map->tile_size;

    TilemapView view{.entries = {},
                     .width = map->width,
                     .height = map->height,
                     .viewport = ViewportRect{map->hofs, map->vofs, ppu::frame_width, ppu::frame_height},
                     .tile_size = static_cast<std::uint8_t>(size)};
    // The images first and the detail rows after them: the many small row allocations then sit
    // apart from the large pixel blocks, which keeps the allocator quick when a viewer replaces
    // one whole map by the next.
    view.entries.resize(map->entries.size());
    const unsigned last = size - 1;
    for (std::size_t i = 0; i < map->entries.size(); ++i) {
        const ppu::TilemapEntry& e = map->entries[i];
        const video::Palette& colours = palettes[e.palette & 7];
        std::vector<std::uint32_t>& pixels = view.entries[i].pixels;
        pixels.resize(size * size);
        // A flip mirrors the whole entry: the four characters of a 16 × 16 entry swap places.
        // Each character is drawn from its place in the unflipped entry to the mirrored spot.
        for (unsigned qy = 0; qy < size; qy += 8) {
            for (unsigned qx = 0; qx < size; qx += 8) {
                const video::CharacterIndices& rows = cache.get((e.tile + 16 * (qy / 8) + qx / 8) & 0x3FF);
                for (unsigned py = 0; py < 8; ++py) {
                    const unsigned dy = e.vflip ? last - (qy + py) : qy + py;
                    std::uint32_t* out = pixels.data() + dy * size;
                    std::uint64_t row = rows[py];
                    for (unsigned px = 0; px < 8; ++px, row >>= 8) {
                        out[e.hflip ? last - (qx + px) : qx + px] = colours[row & 0xFF];
                    }
                }
            }
        }
    }
    for (std::uint32_t y = 0; y < map->height; ++y) {
        for (std::uint32_t x = 0; x < map->width; ++x) {
            const ppu::TilemapEntry& e = map->entries[y * map->width + x];
            TileCell& cell = view.entries[y * map->width + x];
            cell.details = {
                FieldRow{texts.tile, texts.tile_number(e.tile), 0},
                FieldRow{texts.raw, SharedString(models::debugger::format_hex(e.raw, 16)), 0},
                FieldRow{texts.palette, texts.palettes[e.palette & 7], 0},
                FieldRow{texts.priority, texts.priorities[e.priority ? 1 : 0], 0},
                FieldRow{texts.flip, texts.flips[(e.hflip ? 1 : 0) | (e.vflip ? 2 : 0)], 0},
            };
            cell.source = MemoryLocation{region, (ppu::map_entry_word(bg, x, y) * 2) & 0xFFFF};
        }
    }
    return view;
}

}  // namespace zelvo::snes::debug
