/*
 * Describes the GBA's memory-mapped registers as constant data and answers lookups on it. Small
 * helpers build the bit fields, the fields are grouped into arrays that related registers share,
 * and each catalogue row refers to one such array beside its address and masks. A RegisterId is
 * the index of its row, so the enum and the catalogue must keep the same order; the lookups by id
 * and by name both rest on that. Field names become masks while the program is compiled, so code
 * that uses them pays nothing at run time. Nothing here changes after the build.
 */
#pragma once
// The catalogue of the 57 GBA I/O registers that are register objects, in registration order:
// addresses, widths, read and write masks and bit fields. Addresses of the I/O window that no
// register claims (sound, timers, serial, KEYCNT, WAITCNT, POSTFLG, HALTCNT) are plain storage in
// the bus's I/O image and have no effect.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/io_register.hpp"

namespace zelvo::gba::mmio {

// Registration order.
enum class RegisterId : std::uint8_t {
    // The values start at 0 and serve as indices into the catalogue, so an enumerator added or
    // moved here needs the same change in the rows there.
    DISPCTL,
    DISPSTAT,
    VCOUNT,
    BG0CNT,
    BG1CNT,
    BG2CNT,
    BG3CNT,
    BG0HOFS,
    BG0VOFS,
    BG1HOFS,
    BG1VOFS,
    BG2HOFS,
    BG2VOFS,
    BG3HOFS,
    BG3VOFS,
    BG2PA,
    BG2PB,
    BG2PC,
    BG2PD,
    BG2X,
    BG2Y,
    BG3PA,
    BG3PB,
    BG3PC,
    BG3PD,
    BG3X,
    BG3Y,
    WIN0H,
    WIN1H,
    WIN0V,
    WIN1V,
    WININ,
    WINOUT,
    MOSAIC,
    BLDCNT,
    BLDALPHA,
    BLDY,
    // From here registration order leaves address order: KEYINPUT at 0x04000130 stands ahead of
    // the DMA registers, which begin at 0x040000B0. Code that needs ascending addresses can't rely
    // on the ids.
    KEYINPUT,
    IME,
    IE,
    IF,
    // The sixteen DMA ids must stay together, four to a channel in the order SAD, DAD, CNT_L,
    // CNT_H, because dma_register computes them instead of looking them up.
    DMA0SAD,
    DMA0DAD,
    DMA0CNT_L,
    DMA0CNT_H,
    DMA1SAD,
    DMA1DAD,
    DMA1CNT_L,
    DMA1CNT_H,
    DMA2SAD,
    DMA2DAD,
    DMA2CNT_L,
    DMA2CNT_H,
    DMA3SAD,
    DMA3DAD,
    DMA3CNT_L,
    DMA3CNT_H,
};

// Fixes the size of the catalogue array, so a row beyond this number doesn't compile. Valid ids
// run from 0 to 56.
inline constexpr std::size_t io_register_count = 57;

// First and last RegisterId of the picture unit's registers (DISPCTL..BLDY).
inline constexpr RegisterId first_ppu_register = RegisterId::DISPCTL;
// The bound is inclusive: DISPCTL is 0 and BLDY is 36, which makes 37 registers. A picture
// register placed after BLDY would fall outside the range.
inline constexpr RegisterId last_ppu_register = RegisterId::BLDY;

// Relies on the DMA ids being consecutive. Channel 2 with `which` 3 gives 41 + 2 * 4 + 3 = 52,
// which is DMA2CNT_H. The arguments aren't checked: channel 4 already gives 57, one past the last
// id, and must not be passed on to register_spec.
constexpr RegisterId dma_register(unsigned channel, unsigned which /*0 SAD, 1 DAD, 2 CNT_L, 3 CNT_H*/) noexcept {
    return static_cast<RegisterId>(static_cast<unsigned>(RegisterId::DMA0SAD) + channel * 4 + which);
}

namespace detail {

// A flag is one bit wide and carries no value names, hence the null enumeration pointer.
constexpr IoField flag(std::string_view name, std::uint8_t offset) noexcept {
    return {name, offset, 1, FieldKind::flag, nullptr};
}
constexpr IoField number(std::string_view name, std::uint8_t offset, std::uint8_t width) noexcept {
    return {name, offset, width, FieldKind::number, nullptr};
}
// Keeps the address of `values`, not a copy, so the argument must be an object with static storage
// such as the Enumeration constants below; a temporary would leave the field with a dangling
// pointer.
constexpr IoField enumeration(std::string_view name, std::uint8_t offset, std::uint8_t width,
                              const Enumeration& values) noexcept {
    return {name, offset, width, FieldKind::enumeration, &values};
}

// The field is three bits wide, so its raw value can also be 7, which has no entry of its own
// here.
inline constexpr std::array background_mode_values = {
    EnumValue{0, "Mode0"}, EnumValue{1, "Mode1"}, EnumValue{2, "Mode2"},  EnumValue{3, "Mode3"},
    EnumValue{4, "Mode4"}, EnumValue{5, "Mode5"}, EnumValue{6, "Unknown"}};
inline constexpr std::array display_frame_values = {EnumValue{0, "Frame0"}, EnumValue{1, "Frame1"}};
inline constexpr std::array sprite_mapping_values = {EnumValue{0, "TwoDimensional"}, EnumValue{1, "OneDimensional"}};
inline constexpr std::array colour_depth_values = {EnumValue{0, "Bpp4"}, EnumValue{1, "Bpp8"},
                                                   EnumValue{2, "Prohibited"}};
inline constexpr std::array size_values = {EnumValue{0, "Size0"}, EnumValue{1, "Size1"}, EnumValue{2, "Size2"},
                                           EnumValue{3, "Size3"}, EnumValue{4, "Prohibited"}};
inline constexpr std::array special_effect_values = {EnumValue{0, "None"}, EnumValue{1, "AlphaBlend"},
                                                     EnumValue{2, "BrightnessIncrease"},
                                                     EnumValue{3, "BrightnessDecrease"}};
// Destination and source control agree on values 0 to 2 but differ at 3, which reloads the
// destination after incrementing and is prohibited for the source. They therefore need separate
// tables.
inline constexpr std::array destination_control_values = {EnumValue{0, "Increment"}, EnumValue{1, "Decrement"},
                                                          EnumValue{2, "Fixed"}, EnumValue{3, "IncrementReload"},
                                                          EnumValue{4, "Unknown"}};
inline constexpr std::array source_control_values = {EnumValue{0, "Increment"}, EnumValue{1, "Decrement"},
                                                     EnumValue{2, "Fixed"}, EnumValue{3, "Prohibited"}};
inline constexpr std::array transfer_size_values = {EnumValue{0, "HalfWord"}, EnumValue{1, "Word"},
                                                    EnumValue{2, "Unknown"}};
inline constexpr std::array start_timing_values = {EnumValue{0, "Immediate"}, EnumValue{1, "VBlank"},
                                                   EnumValue{2, "HBlank"}, EnumValue{3, "Special"},
                                                   EnumValue{4, "Unknown"}};

}  // namespace detail

// The field descriptions point at these objects. Being inline constexpr variables, they have
// static storage and one address across the whole program, so the pointers stay valid.
inline constexpr Enumeration background_mode{"BackgroundMode", detail::background_mode_values};
inline constexpr Enumeration display_frame{"DisplayFrame", detail::display_frame_values};
inline constexpr Enumeration sprite_mapping{"SpriteMapping", detail::sprite_mapping_values};
inline constexpr Enumeration color_depth{"ColorDepth", detail::colour_depth_values};
inline constexpr Enumeration screen_size{"Size", detail::size_values};
inline constexpr Enumeration special_effect{"SpecialEffect", detail::special_effect_values};
inline constexpr Enumeration destination_address_control{"DestinationAddressControl",
                                                         detail::destination_control_values};
inline constexpr Enumeration source_address_control{"SourceAddressControl", detail::source_control_values};
inline constexpr Enumeration transfer_size{"TransferSize", detail::transfer_size_values};
inline constexpr Enumeration start_timing{"StartTiming", detail::start_timing_values};

// The debugger's views name each background's kind with these texts.
inline constexpr std::array<std::string_view, 4> background_kind_labels = {"Text", "Affine", "Bitmap", "Unavailable"};

namespace detail {

// The fields cover all 16 bits without a gap or an overlap, in step with the register's 0xFFFF
// masks.
inline constexpr std::array dispctl_fields = {enumeration("mode", 0, 3, background_mode),
                                              flag("cgb_mode", 3),
                                              enumeration("frame_select", 4, 1, display_frame),
                                              flag("hblank_interval_free", 5),
                                              enumeration("sprite_mapping", 6, 1, sprite_mapping),
                                              flag("forced_blank", 7),
                                              flag("bg0_enabled", 8),
                                              flag("bg1_enabled", 9),
                                              flag("bg2_enabled", 10),
                                              flag("bg3_enabled", 11),
                                              flag("enable_obj", 12),
                                              flag("enable_window0", 13),
                                              flag("enable_window1", 14),
                                              flag("enable_obj_window", 15)};
// Bits 6 and 7 have no field, and the read mask 0xFF3F leaves them out. Bits 0 to 2 are status, so
// the write mask 0xFF38 excludes them while the interrupt enables and the compare line stay
// writable.
inline constexpr std::array dispstat_fields = {
    flag("vblank", 0),     flag("hblank", 1),       flag("vcounter", 2),           flag("vblank_irq", 3),
    flag("hblank_irq", 4), flag("vcounter_irq", 5), number("vcount_compare", 8, 8)};
inline constexpr std::array vcount_fields = {number("scanline", 0, 8)};
// One table serves all four backgrounds, so `wraparound` can be looked up for BG0 and BG1 as well.
// As an example, 0x1F08 splits into priority 0, tileset_base 2 and tilemap_base 31.
inline constexpr std::array bgcnt_fields = {number("priority", 0, 2),
                                            number("tileset_base", 2, 2),
                                            number("reserved", 4, 2),
                                            flag("mosaic", 6),
                                            enumeration("color_depth", 7, 1, color_depth),
                                            number("tilemap_base", 8, 5),
                                            flag("wraparound", 13),
                                            enumeration("screen_size", 14, 2, screen_size)};
// Nine bits give offsets 0 to 511, the same bits as the write mask 0x01FF.
inline constexpr std::array scroll_fields = {number("offset", 0, 9)};
// The three parts together form a two's complement number with 8 fraction bits, not a sign and a
// magnitude. 0x0180 is 1.5, with integer 1 and fractional 0x80; 0xFF80 is -0.5, yet shows sign 1,
// integer 127 and fractional 0x80.
inline constexpr std::array affine_parameter_fields = {number("fractional", 0, 8), number("integer", 8, 7),
                                                       flag("sign", 15)};
// Uses the same layout widened to 28 bits. The sign sits at bit 27, so turning the raw value into
// a signed 32-bit number takes a sign extension from there, not from bit 31.
inline constexpr std::array reference_point_fields = {number("fractional", 0, 8), number("integer", 8, 19),
                                                      flag("sign", 27)};
// The first coordinate is in the high byte and the second in the low one: 0x1078 means x1 = 16 and
// x2 = 120.
inline constexpr std::array window_h_fields = {number("x2", 0, 8), number("x1", 8, 8)};
inline constexpr std::array window_v_fields = {number("y2", 0, 8), number("y1", 8, 8)};
// WININ and WINOUT share this table, so each listed bit has two names: bit 0 is win0_bg0_enable in
// WININ and outside_bg0_enable in WINOUT. The win0 and win1 names belong to WININ, the outside and
// obj_win names to WINOUT. A name from the wrong group still compiles and yields a mask, so the
// caller must choose the right one.
inline constexpr std::array window_control_fields = {
    flag("win0_bg0_enable", 0),     flag("win0_bg1_enable", 1),     flag("win0_bg2_enable", 2),
    flag("win0_bg3_enable", 3),     flag("win0_obj_enable", 4),     flag("win0_sfx_enable", 5),
    flag("win1_bg0_enable", 8),     flag("win1_bg1_enable", 9),     flag("win1_bg2_enable", 10),
    flag("win1_bg3_enable", 11),    flag("win1_obj_enable", 12),    flag("win1_sfx_enable", 13),
    flag("outside_bg0_enable", 0),  flag("outside_bg1_enable", 1),  flag("outside_bg2_enable", 2),
    flag("outside_bg3_enable", 3),  flag("outside_obj_enable", 4),  flag("outside_sfx_enable", 5),
    flag("obj_win_bg0_enable", 8),  flag("obj_win_bg1_enable", 9),  flag("obj_win_bg2_enable", 10),
    flag("obj_win_bg3_enable", 11), flag("obj_win_obj_enable", 12), flag("obj_win_sfx_enable", 13)};
inline constexpr std::array mosaic_fields = {number("bg_mosaic_hsize", 0, 4), number("bg_mosaic_vsize", 4, 4),
                                             number("obj_mosaic_hsize", 8, 4), number("obj_mosaic_vsize", 12, 4)};
// Each second target bit lies 8 above the first target bit of the same layer, so shifting the
// register right by 8 lines the two sets up.
inline constexpr std::array bldcnt_fields = {flag("bg0_first_target", 0),
                                             flag("bg1_first_target", 1),
                                             flag("bg2_first_target", 2),
                                             flag("bg3_first_target", 3),
                                             flag("obj_first_target", 4),
                                             flag("backdrop_first_target", 5),
                                             enumeration("special_effect", 6, 2, special_effect),
                                             flag("bg0_second_target", 8),
                                             flag("bg1_second_target", 9),
                                             flag("bg2_second_target", 10),
                                             flag("bg3_second_target", 11),
                                             flag("obj_second_target", 12),
                                             flag("backdrop_second_target", 13)};
// Both coefficients are five bits wide and can hold 0 to 31; the description sets no lower limit,
// so a user of the value must deal with the upper part of that range.
inline constexpr std::array bldalpha_fields = {number("eva", 0, 5), number("evb", 8, 5)};
inline constexpr std::array bldy_fields = {number("ev", 0, 5)};
// All eight address registers share this 28-bit field. Where the write mask is 0x07FFFFFF, as for
// DMA0SAD, bit 27 belongs to the field but isn't writable.
inline constexpr std::array dma_address_fields = {number("address", 0, 28)};
// The two fields overlap on purpose of the shared table: `count` fits channels 0 to 2, whose write
// mask is 0x3FFF, and `count3` fits channel 3 with its 16 bits. Reading channel 3 through `count`
// would turn 0x8000 into 0.
inline constexpr std::array dma_count_fields = {number("count", 0, 14), number("count3", 0, 16)};
// Bits 0 to 4 have no field and are outside the masks. `gamepak_drq` is bit 11, the one bit by
// which the DMA3 mask 0xFFE0 exceeds the 0xF7E0 of the other channels.
inline constexpr std::array dma_control_fields = {enumeration("dest_addr_ctrl", 5, 2, destination_address_control),
                                                  enumeration("src_addr_ctrl", 7, 2, source_address_control),
                                                  flag("repeat", 9),
                                                  enumeration("transfer_size", 10, 1, transfer_size),
                                                  flag("gamepak_drq", 11),
                                                  enumeration("start_timing", 12, 2, start_timing),
                                                  flag("irq_on_completion", 14),
                                                  flag("enable", 15)};
// One bit for each of the ten keys, set while the key is up, so 0x03FF means that nothing is
// pressed.
inline constexpr std::array keyinput_fields = {number("released", 0, 10)};
// IE and IF share this layout, so one field mask fits both registers and the two values can be
// ANDed to find sources that are enabled and pending.
inline constexpr std::array interrupt_fields = {
    flag("vblank", 0), flag("hblank", 1), flag("vcounter", 2), flag("timer0", 3),  flag("timer1", 4),
    flag("timer2", 5), flag("timer3", 6), flag("serial", 7),   flag("dma0", 8),    flag("dma1", 9),
    flag("dma2", 10),  flag("dma3", 11),  flag("keypad", 12),  flag("gamepak", 13)};
inline constexpr std::array ime_fields = {flag("enable_interrupts", 0)};

// Fills in the group name for the picture registers. The field span is stored, not the fields
// themselves, so the array behind it must have static storage.
constexpr RegisterSpec ppu(std::string_view name, std::uint32_t address, std::uint8_t width, std::uint32_t read_mask,
                           std::uint32_t write_mask, std::span<const IoField> fields) noexcept {
    return {name, "PPU", address, width, read_mask, write_mask, fields};
}
constexpr RegisterSpec dma(std::string_view name, std::uint32_t address, std::uint8_t width, std::uint32_t read_mask,
                           std::uint32_t write_mask, std::span<const IoField> fields) noexcept {
    return {name, "DMA", address, width, read_mask, write_mask, fields};
}

// Row N must describe the RegisterId with value N. Only the order ties the two, so swapping two
// rows compiles but makes each id answer with the other's address and masks. Masks use the
// register's own bit positions, and a read mask of 0 marks a register whose contents can't be read
// back, such as the scroll offsets.
inline constexpr std::array<RegisterSpec, io_register_count> catalogue = {{
    ppu("DISPCTL", 0x04000000, 16, 0xFFFF, 0xFFFF, dispctl_fields),
    ppu("DISPSTAT", 0x04000004, 16, 0xFF3F, 0xFF38, dispstat_fields),
    ppu("VCOUNT", 0x04000006, 16, 0x00FF, 0x0000, vcount_fields),
    // Bits 4-5 are unused but kept and read back; BG0 and BG1 have no wraparound bit 13.
    ppu("BG0CNT", 0x04000008, 16, 0xFFFF, 0xDFFF, bgcnt_fields),
    ppu("BG1CNT", 0x0400000A, 16, 0xFFFF, 0xDFFF, bgcnt_fields),
    ppu("BG2CNT", 0x0400000C, 16, 0xFFFF, 0xFFFF, bgcnt_fields),
    ppu("BG3CNT", 0x0400000E, 16, 0xFFFF, 0xFFFF, bgcnt_fields),
    ppu("BG0HOFS", 0x04000010, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG0VOFS", 0x04000012, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG1HOFS", 0x04000014, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG1VOFS", 0x04000016, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG2HOFS", 0x04000018, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG2VOFS", 0x0400001A, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG3HOFS", 0x0400001C, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG3VOFS", 0x0400001E, 16, 0x0000, 0x01FF, scroll_fields),
    ppu("BG2PA", 0x04000020, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG2PB", 0x04000022, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG2PC", 0x04000024, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG2PD", 0x04000026, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG2X", 0x04000028, 32, 0x00000000, 0x0FFFFFFF, reference_point_fields),
    ppu("BG2Y", 0x0400002C, 32, 0x00000000, 0x0FFFFFFF, reference_point_fields),
    ppu("BG3PA", 0x04000030, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG3PB", 0x04000032, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG3PC", 0x04000034, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG3PD", 0x04000036, 16, 0x0000, 0xFFFF, affine_parameter_fields),
    ppu("BG3X", 0x04000038, 32, 0x00000000, 0x0FFFFFFF, reference_point_fields),
    ppu("BG3Y", 0x0400003C, 32, 0x00000000, 0x0FFFFFFF, reference_point_fields),
    ppu("WIN0H", 0x04000040, 16, 0x0000, 0xFFFF, window_h_fields),
    ppu("WIN1H", 0x04000042, 16, 0x0000, 0xFFFF, window_h_fields),
    ppu("WIN0V", 0x04000044, 16, 0x0000, 0xFFFF, window_v_fields),
    ppu("WIN1V", 0x04000046, 16, 0x0000, 0xFFFF, window_v_fields),
    ppu("WININ", 0x04000048, 16, 0x3F3F, 0x3F3F, window_control_fields),
    ppu("WINOUT", 0x0400004A, 16, 0x3F3F, 0x3F3F, window_control_fields),
    ppu("MOSAIC", 0x0400004C, 16, 0x0000, 0xFFFF, mosaic_fields),
    ppu("BLDCNT", 0x04000050, 16, 0x3FFF, 0x3FFF, bldcnt_fields),
    ppu("BLDALPHA", 0x04000052, 16, 0x1F1F, 0x1F1F, bldalpha_fields),
    ppu("BLDY", 0x04000054, 16, 0x0000, 0x001F, bldy_fields),
    RegisterSpec{"KEYINPUT", "Keypad", 0x04000130, 16, 0x03FF, 0x0000, keyinput_fields},
    RegisterSpec{"IME", "IRQ", 0x04000208, 32, 0xFFFFFFFF, 0xFFFFFFFF, ime_fields},
    RegisterSpec{"IE", "IRQ", 0x04000200, 16, 0xFFFF, 0xFFFF, interrupt_fields},
    RegisterSpec{"IF", "IRQ", 0x04000202, 16, 0xFFFF, 0xFFFF, interrupt_fields},
    dma("DMA0SAD", 0x040000B0, 32, 0x00000000, 0x07FFFFFF, dma_address_fields),
    dma("DMA0DAD", 0x040000B4, 32, 0x00000000, 0x07FFFFFF, dma_address_fields),
    dma("DMA0CNT_L", 0x040000B8, 16, 0x0000, 0x3FFF, dma_count_fields),
    dma("DMA0CNT_H", 0x040000BA, 16, 0xF7E0, 0xF7E0, dma_control_fields),
    dma("DMA1SAD", 0x040000BC, 32, 0x00000000, 0x0FFFFFFF, dma_address_fields),
    dma("DMA1DAD", 0x040000C0, 32, 0x00000000, 0x07FFFFFF, dma_address_fields),
    dma("DMA1CNT_L", 0x040000C4, 16, 0x0000, 0x3FFF, dma_count_fields),
    dma("DMA1CNT_H", 0x040000C6, 16, 0xF7E0, 0xF7E0, dma_control_fields),
    dma("DMA2SAD", 0x040000C8, 32, 0x00000000, 0x0FFFFFFF, dma_address_fields),
    dma("DMA2DAD", 0x040000CC, 32, 0x00000000, 0x07FFFFFF, dma_address_fields),
    dma("DMA2CNT_L", 0x040000D0, 16, 0x0000, 0x3FFF, dma_count_fields),
    dma("DMA2CNT_H", 0x040000D2, 16, 0xF7E0, 0xF7E0, dma_control_fields),
    dma("DMA3SAD", 0x040000D4, 32, 0x00000000, 0x0FFFFFFF, dma_address_fields),
    dma("DMA3DAD", 0x040000D8, 32, 0x00000000, 0x0FFFFFFF, dma_address_fields),
    dma("DMA3CNT_L", 0x040000DC, 16, 0x0000, 0xFFFF, dma_count_fields),
    dma("DMA3CNT_H", 0x040000DE, 16, 0xFFE0, 0xFFE0, dma_control_fields),
}};

}  // namespace detail

// The 57 register descriptions in registration order.
constexpr std::span<const RegisterSpec, io_register_count> io_registers() noexcept { return detail::catalogue; }

// Indexes without a bounds check, so an id cast from a number must be below io_register_count. The
// reference is to static data and stays valid for the whole run.
constexpr const RegisterSpec& register_spec(RegisterId id) noexcept {
    return detail::catalogue[static_cast<std::size_t>(id)];
}

// The register by its name ("DISPSTAT"), or none.
constexpr std::optional<RegisterId> find_register(std::string_view name) noexcept {
    // Scans linearly and compares exactly, so "dispstat" finds nothing. The index of the matching
    // row is the id, by the shared order.
    for (std::size_t i = 0; i < detail::catalogue.size(); ++i) {
        if (detail::catalogue[i].name == name) return static_cast<RegisterId>(i);
    }
    return std::nullopt;
}

// A register's offset in the bus's I/O image.
constexpr std::uint32_t io_offset(RegisterId id) noexcept { return register_spec(id).address - GbaBus::io_base; }

// A bit field of a register: its mask in place and its lowest bit.
struct FieldBits {
    std::uint32_t mask;
    unsigned shift;
    // Masks first and shifts afterwards, so the result starts at bit 0. For vcount_compare, mask
    // 0xFF00 and shift 8, the value 0x5A07 gives 0x5A.
    constexpr std::uint32_t of(std::uint32_t value) const noexcept { return (value & mask) >> shift; }
};

namespace detail {
// Never defined: naming a field the catalogue does not have stops the build.
void field_not_in_catalogue();
}  // namespace detail

// The field `name` of a register, taken from the catalogue when the program is built.
consteval FieldBits field_bits(RegisterId id, std::string_view name) {
    for (const IoField& f : register_spec(id).fields) {
        // Builds `width` one bits and moves them into place: width 8 at offset 8 gives 0xFF, then
        // 0xFF00. A width of 32 would shift by the full size of the type, which isn't allowed; the
        // widest field in the catalogue has 28 bits.
        if (f.name == name) return {((1u << f.width) - 1u) << f.offset, f.offset};
    }
    // Reached only when no name matched. A call to a function that isn't constexpr can't be part
    // of a constant expression, so the compiler rejects the lookup at the place where it was
    // written.
    detail::field_not_in_catalogue();
    return {0, 0};
}
// Serves tests and combinations of fields in place, where the shift isn't needed.
consteval std::uint32_t field_mask(RegisterId id, std::string_view name) { return field_bits(id, name).mask; }

}  // namespace zelvo::gba::mmio
