// OAM as the object renderer and the debugger's sprite views read it: the three attributes of an
// entry, the twelve object sizes and the 32 affine parameter groups.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu {

inline constexpr unsigned object_count = 128;

struct ObjectSize {
    unsigned width;
    unsigned height;
};

// Size by shape (0 square, 1 wide, 2 tall) and size field; shape 3 has none.
constexpr std::optional<ObjectSize> object_size(unsigned shape, unsigned size) noexcept {
    constexpr ObjectSize table[3][4] = {
        {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
        {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
        {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
    };
    if (shape >= 3 || size >= 4) return std::nullopt;
    return table[shape][size];
}

// Attribute 0 object modes.
enum class ObjectKind : std::uint8_t { normal = 0, semi_transparent = 1, window = 2, hidden = 3 };

struct ObjectAttributes {
    std::uint16_t attr0;
    std::uint16_t attr1;
    std::uint16_t attr2;

    unsigned y() const noexcept { return attr0 & 0xFF; }
    bool affine() const noexcept { return (attr0 & 0x0100) != 0; }
    // Without the affine bit, bit 9 hides the object; with it, bit 9 doubles the box.
    bool disabled() const noexcept { return (attr0 & 0x0300) == 0x0200; }
    bool double_size() const noexcept { return (attr0 & 0x0300) == 0x0300; }
    ObjectKind kind() const noexcept { return static_cast<ObjectKind>((attr0 >> 10) & 3); }
    bool mosaic() const noexcept { return (attr0 & 0x1000) != 0; }
    bool colours_256() const noexcept { return (attr0 & 0x2000) != 0; }
    unsigned shape() const noexcept { return attr0 >> 14; }
    unsigned x() const noexcept { return attr1 & 0x1FF; }
    unsigned affine_group() const noexcept { return (attr1 >> 9) & 0x1F; }
    bool hflip() const noexcept { return (attr1 & 0x1000) != 0; }
    bool vflip() const noexcept { return (attr1 & 0x2000) != 0; }
    unsigned size() const noexcept { return attr1 >> 14; }
    unsigned tile() const noexcept { return attr2 & 0x3FF; }
    unsigned priority() const noexcept { return (attr2 >> 10) & 3; }
    unsigned palette_bank() const noexcept { return attr2 >> 12; }
};

inline ObjectAttributes object_attributes(std::span<const std::uint8_t, oam_size> oam, unsigned n) noexcept {
    const unsigned o = (n % object_count) * 8;
    auto at = [&](unsigned i) { return static_cast<std::uint16_t>(oam[o + i] | (oam[o + i + 1] << 8)); };
    return ObjectAttributes{.attr0 = at(0), .attr1 = at(2), .attr2 = at(4)};
}

// An affine parameter group: signed 8.8 fixed point, spread over bytes 6-7 of four entries.
struct AffineMatrix {
    std::int16_t pa;
    std::int16_t pb;
    std::int16_t pc;
    std::int16_t pd;
};

inline AffineMatrix affine_group(std::span<const std::uint8_t, oam_size> oam, unsigned group) noexcept {
    const unsigned o = (group & 0x1F) * 32;
    auto at = [&](unsigned i) { return static_cast<std::int16_t>(oam[o + i] | (oam[o + i + 1] << 8)); };
    return AffineMatrix{.pa = at(6), .pb = at(14), .pc = at(22), .pd = at(30)};
}

}  // namespace zelvo::gba::ppu
