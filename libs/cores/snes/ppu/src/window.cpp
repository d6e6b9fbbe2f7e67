// The two window ranges and their combination per layer, for the layer masks and the colour window.

#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

bool window_covers(const WindowConfig& config, unsigned x) noexcept {
    // An empty range (left above right) covers nothing before inversion.
    const bool in1 = (config.w1_left <= x && x <= config.w1_right) != config.w1_invert;
    const bool in2 = (config.w2_left <= x && x <= config.w2_right) != config.w2_invert;
    if (config.w1_enabled && config.w2_enabled) {
        switch (config.logic & 3) {
            case 0: return in1 || in2;
            case 1: return in1 && in2;
            case 2: return in1 != in2;
            default: return in1 == in2;
        }
    }
    if (config.w1_enabled) return in1;
    if (config.w2_enabled) return in2;
    return false;
}

WindowConfig SnesPpu::window_config(unsigned layer) const {
    unsigned nibble = 0;
    unsigned logic = 0;
    switch (layer) {
        case 0:
            nibble = window_select[0] & 0x0F;
            logic = wbglog & 3;
            break;
        case 1:
            nibble = window_select[0] >> 4;
            logic = (wbglog >> 2) & 3;
            break;
        case 2:
            nibble = window_select[1] & 0x0F;
            logic = (wbglog >> 4) & 3;
            break;
        case 3:
            nibble = window_select[1] >> 4;
            logic = (wbglog >> 6) & 3;
            break;
        case 4:
            nibble = window_select[2] & 0x0F;
            logic = wobjlog & 3;
            break;
        case 5:
            nibble = window_select[2] >> 4;
            logic = (wobjlog >> 2) & 3;
            break;
        default: zelvo::fatal("window configuration asked for a layer above 5");
    }
    return WindowConfig{.w1_enabled = (nibble & 2) != 0,
                        .w2_enabled = (nibble & 8) != 0,
                        .w1_invert = (nibble & 1) != 0,
                        .w2_invert = (nibble & 4) != 0,
                        .logic = static_cast<std::uint8_t>(logic),
                        .w1_left = window_positions[0],
                        .w1_right = window_positions[1],
                        .w2_left = window_positions[2],
                        .w2_right = window_positions[3]};
}

}  // namespace zelvo::snes::ppu
