// The two window ranges and their combination per layer, for the layer masks and the colour window.

#include <algorithm>

#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

// Works out where a layer's two windows cover the picture, for one x or for a whole row of 256
// entries. The register snapshot is first unpacked into a WindowConfig for one layer; the point
// test and the row fill then apply the same rules to it and must stay in step. Each range is
// inverted on its own before the two are combined, and the logic counts only when both windows are
// enabled. With neither enabled nothing is covered, whatever the invert bits say.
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

namespace {

// One window's range over the row, inverted where asked.
void window_range(std::uint8_t left, std::uint8_t right, bool invert, std::array<std::uint8_t, 256>& in) noexcept {
    // The whole row starts with the value for outside the range, so an empty range needs no
    // further work: left 10 and right 5 leave all 0, or all 1 when inverted.
    in.fill(invert ? 1 : 0);
    // Both edges are inclusive while std::fill stops before its end, hence the + 1; right = 255
    // gives exactly in.end().
    if (left <= right) std::fill(in.begin() + left, in.begin() + right + 1, static_cast<std::uint8_t>(invert ? 0 : 1));
}

}  // namespace

// The first window is built straight in the caller's array, and a second row is needed only when
// both windows are enabled.
void window_cover_row(const WindowConfig& config, std::array<std::uint8_t, 256>& covered) noexcept {
    if (!config.w1_enabled && !config.w2_enabled) {
        covered.fill(0);
        return;
    }
    if (!config.w2_enabled) {
        window_range(config.w1_left, config.w1_right, config.w1_invert, covered);
        return;
    }
    if (!config.w1_enabled) {
        window_range(config.w2_left, config.w2_right, config.w2_invert, covered);
        return;
    }
    std::array<std::uint8_t, 256> in2;
    window_range(config.w1_left, config.w1_right, config.w1_invert, covered);
    window_range(config.w2_left, config.w2_right, config.w2_invert, in2);
    switch (config.logic & 3) {
        case 0:
            for (unsigned x = 0; x < 256; ++x) covered[x] = covered[x] | in2[x];
            break;
        case 1:
            for (unsigned x = 0; x < 256; ++x) covered[x] = covered[x] & in2[x];
            break;
        case 2:
            for (unsigned x = 0; x < 256; ++x) covered[x] = covered[x] ^ in2[x];
            break;
        default:
            // Equality as XOR then a flip of bit 0, which works because window_range writes
            // nothing but 0 and 1.
            for (unsigned x = 0; x < 256; ++x) covered[x] = (covered[x] ^ in2[x]) ^ 1;
            break;
    }
}

// Even layers take the low nibble of their select register, odd layers the high one. With w12sel =
// 0xA5, layer 0 gets 5 (both inverted, none enabled) and layer 1 gets 0xA (both enabled, none
// inverted).
WindowConfig window_config(unsigned layer, const WindowSnapshot& registers) {
    unsigned nibble = 0;
    unsigned logic = 0;
    switch (layer) {
        case 0:
            nibble = registers.w12sel & 0x0F;
            logic = registers.wbglog & 3;
            break;
        case 1:
            nibble = registers.w12sel >> 4;
            logic = (registers.wbglog >> 2) & 3;
            break;
        case 2:
            nibble = registers.w34sel & 0x0F;
            logic = (registers.wbglog >> 4) & 3;
            break;
        case 3:
            nibble = registers.w34sel >> 4;
            logic = (registers.wbglog >> 6) & 3;
            break;
        case 4:
            nibble = registers.wobjsel & 0x0F;
            logic = registers.wobjlog & 3;
            break;
        case 5:
            nibble = registers.wobjsel >> 4;
            logic = (registers.wobjlog >> 2) & 3;
            break;
        default: zelvo::fatal("window configuration asked for a layer above 5");
    }
    return WindowConfig{.w1_enabled = (nibble & 2) != 0,
                        .w2_enabled = (nibble & 8) != 0,
                        .w1_invert = (nibble & 1) != 0,
                        .w2_invert = (nibble & 4) != 0,
                        .logic = static_cast<std::uint8_t>(logic),
                        .w1_left = registers.wh0,
                        .w1_right = registers.wh1,
                        .w2_left = registers.wh2,
                        .w2_right = registers.wh3};
}

}  // namespace zelvo::snes::ppu
