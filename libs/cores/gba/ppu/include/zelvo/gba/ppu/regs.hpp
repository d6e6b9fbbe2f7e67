// Bit fields of the picture unit's registers, by their register-catalogue names, and the masks the
// hardware applies to them.
#pragma once

#include <cstdint>

namespace zelvo::gba::ppu {

// Offsets in the I/O image (relative to 0x04000000) of the registers a savestate restores from it.
namespace io {
inline constexpr std::uint32_t mosaic = 0x4C;
inline constexpr std::uint32_t bldcnt = 0x50;
inline constexpr std::uint32_t bldalpha = 0x52;
inline constexpr std::uint32_t bldy = 0x54;
}  // namespace io

namespace dispctl {
inline constexpr std::uint16_t mode = 0x0007;
inline constexpr std::uint16_t cgb_mode = 1u << 3;
inline constexpr std::uint16_t frame_select = 1u << 4;
inline constexpr std::uint16_t hblank_interval_free = 1u << 5;
inline constexpr std::uint16_t sprite_mapping = 1u << 6;
inline constexpr std::uint16_t forced_blank = 1u << 7;
inline constexpr std::uint16_t bg0_enabled = 1u << 8;
inline constexpr std::uint16_t bg1_enabled = 1u << 9;
inline constexpr std::uint16_t bg2_enabled = 1u << 10;
inline constexpr std::uint16_t bg3_enabled = 1u << 11;
inline constexpr std::uint16_t enable_obj = 1u << 12;
inline constexpr std::uint16_t enable_window0 = 1u << 13;
inline constexpr std::uint16_t enable_window1 = 1u << 14;
inline constexpr std::uint16_t enable_obj_window = 1u << 15;
inline constexpr std::uint16_t any_window = enable_window0 | enable_window1 | enable_obj_window;
}  // namespace dispctl

namespace dispstat {
inline constexpr std::uint16_t vblank = 1u << 0;
inline constexpr std::uint16_t hblank = 1u << 1;
inline constexpr std::uint16_t vcounter = 1u << 2;
inline constexpr std::uint16_t vblank_irq = 1u << 3;
inline constexpr std::uint16_t hblank_irq = 1u << 4;
inline constexpr std::uint16_t vcounter_irq = 1u << 5;
inline constexpr unsigned vcount_compare_shift = 8;
}  // namespace dispstat

namespace bgcnt {
inline constexpr std::uint16_t priority = 0x0003;
inline constexpr unsigned tileset_base_shift = 2;
inline constexpr std::uint16_t mosaic = 1u << 6;
inline constexpr std::uint16_t color_depth = 1u << 7;
inline constexpr unsigned tilemap_base_shift = 8;
inline constexpr std::uint16_t wraparound = 1u << 13;
inline constexpr unsigned screen_size_shift = 14;

constexpr unsigned tileset_base(std::uint16_t v) noexcept { return (v >> tileset_base_shift) & 3u; }
constexpr unsigned tilemap_base(std::uint16_t v) noexcept { return (v >> tilemap_base_shift) & 0x1Fu; }
constexpr unsigned screen_size(std::uint16_t v) noexcept { return (v >> screen_size_shift) & 3u; }
}  // namespace bgcnt

// Interrupt request bits the video events raise in IF.
namespace irq {
inline constexpr std::uint16_t vblank = 1u << 0;
inline constexpr std::uint16_t hblank = 1u << 1;
inline constexpr std::uint16_t vcounter = 1u << 2;
}  // namespace irq

// BLDCNT effects (bits 6-7).
enum class SpecialEffect : std::uint8_t { none = 0, alpha_blend = 1, brighten = 2, darken = 3 };

// Write masks of the registers the picture unit restores or hooks.
inline constexpr std::uint32_t bg_ref_write_mask = 0x0FFFFFFF;
inline constexpr std::uint16_t bldcnt_mask = 0x3FFF;
inline constexpr std::uint16_t bldalpha_mask = 0x1F1F;
inline constexpr std::uint16_t bldy_mask = 0x001F;

// BG2X/Y and BG3X/Y hold signed 20.8 fixed point in 28 bits.
constexpr std::int32_t sign_extend_28(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v << 4) >> 4; }

}  // namespace zelvo::gba::ppu
