#pragma once
// Scratch of one row's rendering: each background and the sprites are drawn once into their own
// line buffer, and the main and sub screens are then composed from those buffers by rank.

#include <algorithm>
#include <array>
#include <cstdint>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// One layer's pixels of a row, already in the packed form of a composed entry (below): the rank
// of a (layer, priority) pair is the same on the main and the sub screen. 0 is transparent.
// A margin of one character on each side lets the tile path write whole characters of 8 pixels
// where the scroll cuts the first and the last one.
struct LayerLine {
    static constexpr std::size_t margin = 8;
    std::array<std::uint32_t, margin + line_entries + margin> storage;

    std::uint32_t* px() noexcept { return storage.data() + margin; }
    const std::uint32_t* px() const noexcept { return storage.data() + margin; }
};

// A composed entry packed in 32 bits so that composition is a per-entry maximum: bits 0-14 the
// BGR555 colour, bits 16-19 the colour-math source (0-3 BG1-BG4, 4 sprites, 5 backdrop), bit 20
// set when the pixel may take part in colour math, bit 21 set when CGADSUB selects its source,
// bits 24-31 the rank of its slot in the BG mode's priority order (higher wins). 0 is an empty
// entry.
namespace packed {
inline constexpr std::uint32_t colour_mask = 0x7FFF;
inline constexpr unsigned source_shift = 16;
inline constexpr std::uint32_t math_flag = 1u << 20;
inline constexpr std::uint32_t selected_flag = 1u << 21;
inline constexpr unsigned rank_shift = 24;
inline constexpr std::uint32_t sprite_source = 4;
inline constexpr std::uint32_t backdrop_source = 5;

// The source and flags of an entry from `source` (0-5), its math eligibility and CGADSUB.
constexpr std::uint32_t tag(std::uint32_t source, bool math, std::uint8_t math_layers) noexcept {
    return source << source_shift | (math ? math_flag : 0) | (((math_layers >> source) & 1) != 0 ? selected_flag : 0);
}

std::uint32_t from_layer_pixel(const LayerPixel& pixel, std::uint8_t math_layers) noexcept;
LayerPixel to_layer_pixel(std::uint32_t entry) noexcept;
}  // namespace packed

using PackedLine = std::array<std::uint32_t, line_entries>;

// Colour math of composed entries, branch-free so that a whole row blends in one tight loop.
class PackedBlend {
public:
    PackedBlend(const SnesPpu& ppu, std::uint32_t backdrop) noexcept;

    // Entry `main` over sub-screen entry `sub` (0 when none); `clip` and `prevent` are all ones
    // where clip to black or math prevention apply. The result is R | G << 8 | B << 16.
    std::uint32_t blend(std::uint32_t main, std::uint32_t sub, std::uint32_t clip,
                        std::uint32_t prevent) const noexcept {
        return subtract_ ? blend_as<true>(main, sub, clip, prevent) : blend_as<false>(main, sub, clip, prevent);
    }
    template <bool Subtract>
    std::uint32_t blend_as(std::uint32_t main, std::uint32_t sub, std::uint32_t clip,
                           std::uint32_t prevent) const noexcept;
    bool subtracts() const noexcept { return subtract_; }

private:
    std::uint32_t backdrop_;
    std::uint32_t fixed_fields_;
    std::uint32_t add_subscreen_;  // all ones when set
    std::uint32_t half_;           // all ones when set
    bool subtract_;
};

// Mosaic size of background n: 1 when its mosaic is off. The register gives 1-16; a restored
// state can hold 0, which the renderer takes as 1 rather than divide by it.
inline unsigned mosaic_size_of(const SnesPpu& ppu, unsigned n) noexcept {
    return ((ppu.mosaic_enable >> n) & 1) != 0 && ppu.mosaic_size > 1 ? ppu.mosaic_size : 1u;
}

// Width in line entries of one horizontal mosaic block. Mosaic counts whole pixels, so in the
// hires modes an enabled mosaic, even of size 1, spans two half-pixels; without mosaic every
// half-pixel is its own.
inline unsigned mosaic_block_width(const SnesPpu& ppu, unsigned n, unsigned hires) noexcept {
    if (((ppu.mosaic_enable >> n) & 1) == 0) return 1;
    return std::max(1u, static_cast<unsigned>(ppu.mosaic_size)) << hires;
}

class LineRenderer {
public:
    // Without a sprite line the renderer draws the row's sprites itself when a screen shows them.
    LineRenderer(const SnesPpu& ppu, unsigned row, const SpriteLine* sprites) noexcept;

    // Composes one screen (TM/TMW or TS/TSW) into `out`.
    void compose(std::uint8_t screen_mask, std::uint8_t window_mask, PackedLine& out);

    bool hires() const noexcept { return hires_ != 0; }
    unsigned width() const noexcept { return 256u << hires_; }

private:
    void build_ranks() noexcept;
    const LayerLine& background(unsigned n);
    const LayerLine& objects();
    const std::array<std::uint32_t, 256>& window_keep(unsigned layer);
    void merge(const LayerLine& line, const std::uint32_t* window, bool first, PackedLine& out) const noexcept;
    void render_bg(unsigned n, unsigned depth, LayerLine& out) const noexcept;
    void render_bg_general(unsigned n, unsigned depth, LayerLine& out) const noexcept;
    void render_mode7(unsigned n, LayerLine& out) const noexcept;

    const SnesPpu& ppu_;
    const SpriteLine* sprites_;
    unsigned row_;
    unsigned mode_;
    unsigned hires_;
    // Packed rank, source and math flag of each background (by tile priority) and of sprites (by
    // priority and palette >= 4); 0 where the pair is not in the mode's priority order.
    std::array<std::array<std::uint32_t, 2>, 4> bg_high_{};
    std::array<std::array<std::uint32_t, 2>, 4> obj_high_{};
    std::uint8_t rendered_ = 0;   // bits 0-3 backgrounds, bit 4 sprites
    bool objects_empty_ = false;  // no object is in range of the row
    std::uint8_t windows_ready_ = 0;
    std::array<LayerLine, 5> layers_;
    // Per window layer: ~0 where the window leaves a pixel visible, 0 where it masks it.
    std::array<std::array<std::uint32_t, 256>, 6> windows_;
};

}  // namespace zelvo::snes::ppu
