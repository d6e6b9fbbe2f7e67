#pragma once
// Scratch of one row's rendering: each background and the sprites are drawn once into their own
// line buffer, and the main and sub screens are then composed from those buffers by rank.

#include <array>
#include <cstdint>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// One layer's pixels of a row. `key` is 0 for transparent, else the pixel's priority + 1 in bits
// 0-2; sprite pixels that may take part in colour math also carry `math_bit`.
struct LayerLine {
    static constexpr std::uint8_t math_bit = 0x80;
    std::array<std::uint16_t, line_entries> color;
    std::array<std::uint8_t, line_entries> key;
};

class LineRenderer {
public:
    LineRenderer(const SnesPpu& ppu, unsigned row, const SpriteLine& sprites) noexcept;

    // Composes one screen (TM/TMW or TS/TSW) into `out`.
    void compose(std::uint8_t screen_mask, std::uint8_t window_mask, ScreenLine& out);

    bool hires() const noexcept { return hires_ != 0; }
    unsigned width() const noexcept { return 256u << hires_; }

private:
    void build_ranks() noexcept;
    const LayerLine& background(unsigned n);
    const LayerLine& objects();
    const std::array<std::uint8_t, 256>& window_mask(unsigned layer);
    void render_bg(unsigned n, unsigned depth, LayerLine& out) const noexcept;
    void render_bg_general(unsigned n, unsigned depth, LayerLine& out) const noexcept;
    void render_mode7(unsigned n, LayerLine& out) const noexcept;

    const SnesPpu& ppu_;
    const SpriteLine& sprites_;
    unsigned row_;
    unsigned mode_;
    unsigned hires_;
    // Rank of each (layer, key) in the mode's priority order, higher wins; 0 = not in the order.
    std::array<std::array<std::uint8_t, 3>, 4> bg_rank_{};
    std::array<std::uint8_t, 5> obj_rank_{};
    std::uint8_t rendered_ = 0;  // bits 0-3 backgrounds, bit 4 sprites
    std::uint8_t windows_ready_ = 0;
    std::array<LayerLine, 5> layers_;
    std::array<std::array<std::uint8_t, 256>, 6> windows_;
};

}  // namespace zelvo::snes::ppu
