// Bit fields of the picture unit's registers and the masks the hardware applies to them, taken
// by name from the register catalogue.
#pragma once

#include <cstdint>

#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::ppu {

using mmio::RegisterId;

namespace dispctl {
// The masks are constants looked up by field name, so the strings must match the catalogue's
// spelling. Each mask sits at the field's place in the register; the mode starts at bit 0, so
// masking alone yields the mode number.
inline constexpr std::uint16_t mode = mmio::field_mask(RegisterId::DISPCTL, "mode");
inline constexpr std::uint16_t cgb_mode = mmio::field_mask(RegisterId::DISPCTL, "cgb_mode");
inline constexpr std::uint16_t frame_select = mmio::field_mask(RegisterId::DISPCTL, "frame_select");
inline constexpr std::uint16_t hblank_interval_free = mmio::field_mask(RegisterId::DISPCTL, "hblank_interval_free");
inline constexpr std::uint16_t sprite_mapping = mmio::field_mask(RegisterId::DISPCTL, "sprite_mapping");
inline constexpr std::uint16_t forced_blank = mmio::field_mask(RegisterId::DISPCTL, "forced_blank");
inline constexpr std::uint16_t bg0_enabled = mmio::field_mask(RegisterId::DISPCTL, "bg0_enabled");
inline constexpr std::uint16_t bg1_enabled = mmio::field_mask(RegisterId::DISPCTL, "bg1_enabled");
inline constexpr std::uint16_t bg2_enabled = mmio::field_mask(RegisterId::DISPCTL, "bg2_enabled");
inline constexpr std::uint16_t bg3_enabled = mmio::field_mask(RegisterId::DISPCTL, "bg3_enabled");
inline constexpr std::uint16_t enable_obj = mmio::field_mask(RegisterId::DISPCTL, "enable_obj");
inline constexpr std::uint16_t enable_window0 = mmio::field_mask(RegisterId::DISPCTL, "enable_window0");
inline constexpr std::uint16_t enable_window1 = mmio::field_mask(RegisterId::DISPCTL, "enable_window1");
inline constexpr std::uint16_t enable_obj_window = mmio::field_mask(RegisterId::DISPCTL, "enable_obj_window");
// Zero after masking means that no window is on. The three enables are bits 13-15, together
// 0xE000.
inline constexpr std::uint16_t any_window = enable_window0 | enable_window1 | enable_obj_window;
}  // namespace dispctl

namespace dispstat {
// The three status bits 0-2 lie outside the register's write mask 0xFF38, so a program's write
// cannot change them.
inline constexpr std::uint16_t vblank = mmio::field_mask(RegisterId::DISPSTAT, "vblank");
inline constexpr std::uint16_t hblank = mmio::field_mask(RegisterId::DISPSTAT, "hblank");
inline constexpr std::uint16_t vcounter = mmio::field_mask(RegisterId::DISPSTAT, "vcounter");
// The three enables, bits 3-5, are writable. They only permit a request; the request itself is
// raised in IF with the masks of namespace irq.
inline constexpr std::uint16_t vblank_irq = mmio::field_mask(RegisterId::DISPSTAT, "vblank_irq");
inline constexpr std::uint16_t hblank_irq = mmio::field_mask(RegisterId::DISPSTAT, "hblank_irq");
inline constexpr std::uint16_t vcounter_irq = mmio::field_mask(RegisterId::DISPSTAT, "vcounter_irq");
inline constexpr unsigned vcount_compare_shift = mmio::field_bits(RegisterId::DISPSTAT, "vcount_compare").shift;
}  // namespace dispstat

namespace bgcnt {
// The positions are read from BG0CNT but hold for all four background control registers, which
// share this layout.
inline constexpr mmio::FieldBits priority_field = mmio::field_bits(RegisterId::BG0CNT, "priority");
inline constexpr mmio::FieldBits tileset_base_field = mmio::field_bits(RegisterId::BG0CNT, "tileset_base");
inline constexpr mmio::FieldBits tilemap_base_field = mmio::field_bits(RegisterId::BG0CNT, "tilemap_base");
inline constexpr mmio::FieldBits screen_size_field = mmio::field_bits(RegisterId::BG0CNT, "screen_size");
// The priority starts at bit 0, so the masked value is already the number 0-3.
inline constexpr std::uint16_t priority = priority_field.mask;
inline constexpr unsigned tileset_base_shift = tileset_base_field.shift;
inline constexpr std::uint16_t mosaic = mmio::field_mask(RegisterId::BG0CNT, "mosaic");
inline constexpr std::uint16_t color_depth = mmio::field_mask(RegisterId::BG0CNT, "color_depth");
inline constexpr unsigned tilemap_base_shift = tilemap_base_field.shift;
// This is bit 13, the one that BG0CNT's write mask 0xDFFF leaves out. It matters for affine
// backgrounds, which are BG2 and BG3.
inline constexpr std::uint16_t wraparound = mmio::field_mask(RegisterId::BG0CNT, "wraparound");
inline constexpr unsigned screen_size_shift = screen_size_field.shift;

// Returns a block number, not an address; a block is 16 KiB. For 0x0084, bits 2-3 hold 1, so the
// tiles start at VRAM offset 0x4000.
constexpr unsigned tileset_base(std::uint16_t v) noexcept { return tileset_base_field.of(v); }
// Also a block number, but in units of 2 KiB: 0x1F00 gives 31, which is VRAM offset 0xF800.
constexpr unsigned tilemap_base(std::uint16_t v) noexcept { return tilemap_base_field.of(v); }
// Gives 0-3, the argument that affine_background_size expects: 0xC000 gives 3, a map side of 1024
// pixels.
constexpr unsigned screen_size(std::uint16_t v) noexcept { return screen_size_field.of(v); }
}  // namespace bgcnt

// Interrupt request bits the video events raise in IF.
namespace irq {
// These belong to IF and must not be mixed up with the DISPSTAT enables of similar name: the
// vblank request is 0x0001, whereas dispstat::vblank_irq is 0x0008.
inline constexpr std::uint16_t vblank = mmio::field_mask(RegisterId::IF, "vblank");
inline constexpr std::uint16_t hblank = mmio::field_mask(RegisterId::IF, "hblank");
inline constexpr std::uint16_t vcounter = mmio::field_mask(RegisterId::IF, "vcounter");
}  // namespace irq

// BLDCNT effects (bits 6-7).
enum class SpecialEffect : std::uint8_t { none = 0, alpha_blend = 1, brighten = 2, darken = 3 };

// Write masks of the registers the picture unit restores or hooks.
inline constexpr std::uint32_t bg_ref_write_mask = mmio::register_spec(RegisterId::BG2X).write_mask;
// Values taken from a raw I/O image do not pass through the bus's masking, so these masks are what
// strips the bits the registers do not have.
inline constexpr std::uint16_t bldcnt_mask = mmio::register_spec(RegisterId::BLDCNT).write_mask;
// The mask 0x1F1F leaves two 5-bit coefficients, one in each byte.
inline constexpr std::uint16_t bldalpha_mask = mmio::register_spec(RegisterId::BLDALPHA).write_mask;
// Only the low five bits remain, so 0xFFFF becomes 0x001F.
inline constexpr std::uint16_t bldy_mask = mmio::register_spec(RegisterId::BLDY).write_mask;

// BG2X/Y and BG3X/Y hold signed 20.8 fixed point in 28 bits.
constexpr std::int32_t sign_extend_28(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v << 4) >> 4; }

}  // namespace zelvo::gba::ppu
