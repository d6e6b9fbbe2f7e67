// The register table itself: label sets, field lists and descriptors as constant data.

#include "zelvo/snes/registers/catalogue.hpp"

#include <array>

namespace zelvo::snes::registers {

namespace {

using Kind = FieldFormat::Kind;

// A single-bit field: width 1 makes field_value mask with 1, so the result is 0 or 1. The label
// and nested pointers keep their null defaults, as the on/off format uses neither.
constexpr RegisterField on(std::string_view name, std::uint32_t bit) { return {name, bit, 1, {Kind::OnOff}}; }
// Both bounds are inclusive bit numbers: hex("size", 4, 7) stores shift 4 and width 4, so
// field_value turns 0xA3 into 0xA. `high` must not be below `low`, since the subtraction is
// unsigned.
constexpr RegisterField hex(std::string_view name, std::uint32_t low, std::uint32_t high) {
    return {name, low, high - low + 1, {Kind::Hex}};
}
// The format keeps the address of `set`, not a copy, so the set must have static storage like the
// namespace-scope constants below.
constexpr RegisterField labelled(std::string_view name, std::uint32_t low, std::uint32_t high, const EnumLabels& set) {
    return {name, low, high - low + 1, {Kind::Enum, &set}};
}

// --- label sets ---

constexpr EnumLabel mask_logic_labels[] = {{0, "Or"}, {1, "And"}, {2, "Xor"}, {3, "Xnor"}};
// The set holds a span over the label array, which is why each array is a named constant declared
// before its set. The two-bit fields using this set find a label for every value.
constexpr EnumLabels mask_logic{"MaskLogic", mask_logic_labels};
constexpr EnumLabel color_source_labels[] = {{0, "Palette"}, {1, "Direct"}};
constexpr EnumLabels color_source{"ColorSource", color_source_labels};
constexpr EnumLabel color_math_addend_labels[] = {{0, "FixedColor"}, {1, "SubScreen"}};
constexpr EnumLabels color_math_addend{"ColorMathAddend", color_math_addend_labels};
constexpr EnumLabel window_region_labels[] = {
    {0, "Nowhere"}, {1, "OutsideWindow"}, {2, "InsideWindow"}, {3, "Everywhere"}};
// Four labels cover every value of the two-bit region fields in CGWSEL, so the hexadecimal
// fallback is not reached here.
constexpr EnumLabels window_region{"WindowRegion", window_region_labels};
constexpr EnumLabel color_math_intensity_labels[] = {{0, "Full"}, {1, "Half"}};
constexpr EnumLabels color_math_intensity{"ColorMathIntensity", color_math_intensity_labels};
constexpr EnumLabel color_math_operation_labels[] = {{0, "Add"}, {1, "Subtract"}};
constexpr EnumLabels color_math_operation{"ColorMathOperation", color_math_operation_labels};
// The size field of OBJSEL is three bits wide and all eight values have a label, including the
// non-square pairs at 6 and 7.
constexpr EnumLabel sprite_size_labels[] = {{0, "Size8x8_16x16"},   {1, "Size8x8_32x32"},   {2, "Size8x8_64x64"},
                                            {3, "Size16x16_32x32"}, {4, "Size16x16_64x64"}, {5, "Size32x32_64x64"},
                                            {6, "Size16x32_32x64"}, {7, "Size16x32_32x32"}};
constexpr EnumLabels sprite_size{"SpriteSize", sprite_size_labels};
// The field using this set is two bits wide but labels stop at 2. With both low bits of VMAIN set
// the value is 3, label_of finds nothing, and the field is shown in hexadecimal.
constexpr EnumLabel increment_amount_labels[] = {{0, "One"}, {1, "ThirtyTwo"}, {2, "OneTwentyEight"}};
constexpr EnumLabels increment_amount{"IncrementAmount", increment_amount_labels};
constexpr EnumLabel address_remapping_labels[] = {{0, "None"}, {1, "Bpp2"}, {2, "Bpp4"}, {3, "Bpp8"}};
constexpr EnumLabels address_remapping{"AddressRemapping", address_remapping_labels};
constexpr EnumLabel increment_mode_labels[] = {{0, "AfterLow"}, {1, "AfterHigh"}};
constexpr EnumLabels increment_mode{"IncrementMode", increment_mode_labels};
constexpr EnumLabel background_mode_labels[] = {{0, "Mode0"}, {1, "Mode1"}, {2, "Mode2"}, {3, "Mode3"},
                                                {4, "Mode4"}, {5, "Mode5"}, {6, "Mode6"}, {7, "Mode7"}};
constexpr EnumLabels background_mode{"BackgroundMode", background_mode_labels};
constexpr EnumLabel priority_labels[] = {{0, "Normal"}, {1, "High"}};
constexpr EnumLabels priority{"Priority", priority_labels};
constexpr EnumLabel tile_size_labels[] = {{0, "Size8x8"}, {1, "Size16x16"}};
constexpr EnumLabels tile_size{"TileSize", tile_size_labels};
constexpr EnumLabel tilemap_count_labels[] = {{0, "One"}, {1, "Two"}};
constexpr EnumLabels tilemap_count{"TilemapCount", tilemap_count_labels};
constexpr EnumLabel transfer_pattern_labels[] = {{0, "Pattern0"}, {1, "Pattern1"}, {2, "Pattern2"}, {3, "Pattern3"},
                                                 {4, "Pattern4"}, {5, "Pattern5"}, {6, "Pattern6"}, {7, "Pattern7"}};
constexpr EnumLabels transfer_pattern{"TransferPattern", transfer_pattern_labels};
// Another two-bit field with three labels: DMAP bits 3 and 4 both set give 3, which has no label
// and falls back to hexadecimal.
constexpr EnumLabel address_adjust_mode_labels[] = {{0, "Increment"}, {1, "Fixed"}, {2, "Decrement"}};
constexpr EnumLabels address_adjust_mode{"AddressAdjustMode", address_adjust_mode_labels};
constexpr EnumLabel direction_labels[] = {{0, "AToB"}, {1, "BToA"}};
constexpr EnumLabels direction{"Direction", direction_labels};

// --- field lists ---

constexpr RegisterField inidisp[] = {hex("brightness", 0, 3), on("force_blank", 7)};
// Example: 0x63 splits into name_base_addr 3, name_select 0 and sprite_size 3, shown as
// Size16x16_32x32. The first two are raw field values, not VRAM addresses.
constexpr RegisterField objsel[] = {hex("name_base_addr", 0, 2), hex("name_select", 3, 4),
                                    labelled("sprite_size", 5, 7, sprite_size)};
// Example: 0x19 gives mode 1, mode1_bg3_priority High and bg1_tile_size Size16x16, with the other
// three tile sizes at Size8x8. The priority bit is listed in every mode, not just when the mode
// field is 1.
constexpr RegisterField bgmode[] = {
    labelled("mode", 0, 2, background_mode),    labelled("mode1_bg3_priority", 3, 3, priority),
    labelled("bg1_tile_size", 4, 4, tile_size), labelled("bg2_tile_size", 5, 5, tile_size),
    labelled("bg3_tile_size", 6, 6, tile_size), labelled("bg4_tile_size", 7, 7, tile_size)};
// Fields may overlap: enabled_mask repeats bits 0 to 3, already shown one by one. For 0x35,
// enable_bg1 and enable_bg3 are on, enabled_mask is 5 and size is 3.
constexpr RegisterField mosaic[] = {on("enable_bg1", 0), on("enable_bg2", 1),       on("enable_bg3", 2),
                                    on("enable_bg4", 3), hex("enabled_mask", 0, 3), hex("size", 4, 7)};
// Shared by BG1SC to BG4SC. tilemap_addr is the bare six-bit field in steps of 0x400 words: 0x23
// gives 8 with both counts Two, which stands for a 64×64 map at word 0x2000.
constexpr RegisterField bgsc[] = {labelled("horizontal_tilemap_count", 0, 0, tilemap_count),
                                  labelled("vertical_tilemap_count", 1, 1, tilemap_count), hex("tilemap_addr", 2, 7)};
// Each nibble counts steps of 0x1000 words, so 0x01 places the BG1 characters at word 0x1000 while
// the field itself shows 1.
constexpr RegisterField bg12nba[] = {hex("bg1", 0, 3), hex("bg2", 4, 7)};
constexpr RegisterField bg34nba[] = {hex("bg3", 0, 3), hex("bg4", 4, 7)};
constexpr RegisterField vmain[] = {labelled("increment_amount", 0, 1, increment_amount),
                                   labelled("address_remapping", 2, 3, address_remapping),
                                   labelled("increment_mode", 7, 7, increment_mode)};
// Bits 2 to 5 have no field, so they leave no trace in the decoded view even when set; the same
// holds for the gaps in the lists below.
constexpr RegisterField m7sel[] = {on("flip_horizontal", 0), on("flip_vertical", 1), on("fill_with_character_zero", 6),
                                   on("disable_tilemap_repeat", 7)};
// W34SEL and WOBJSEL show W12SEL's names, as WOBJLOG shows WBGLOG's.
constexpr RegisterField wsel[] = {on("invert_win1_bg1", 0), on("enable_win1_bg1", 1), on("invert_win2_bg1", 2),
                                  on("enable_win2_bg1", 3), on("invert_win1_bg2", 4), on("enable_win1_bg2", 5),
                                  on("invert_win2_bg2", 6), on("enable_win2_bg2", 7)};
// Example: 0xE4 holds 0, 1, 2 and 3 from the lowest pair up, so bg1 shows Or, bg2 And, bg3 Xor and
// bg4 Xnor.
constexpr RegisterField wlog[] = {labelled("bg1", 0, 1, mask_logic), labelled("bg2", 2, 3, mask_logic),
                                  labelled("bg3", 4, 5, mask_logic), labelled("bg4", 6, 7, mask_logic)};
// Shared by TM and TS, so a change here alters how both the main and the sub screen register are
// shown.
constexpr RegisterField tm[] = {on("bg1", 0), on("bg2", 1), on("bg3", 2),
                                on("bg4", 3), on("obj", 4), on("backdrop", 5)};
// Shared by TMW and TSW. It needs its own list because the field names differ from those of TM and
// there is no backdrop bit.
constexpr RegisterField tmw[] = {on("enabled_bg1", 0), on("enabled_bg2", 1), on("enabled_bg3", 2), on("enabled_bg4", 3),
                                 on("enabled_obj", 4)};
// The sub screen region sits below the main screen region: 0x90 gives sub_screen_region 1,
// OutsideWindow, and main_screen_region 2, InsideWindow.
constexpr RegisterField cgwsel[] = {
    labelled("color_source", 0, 0, color_source), labelled("addend", 1, 1, color_math_addend),
    labelled("sub_screen_region", 4, 5, window_region), labelled("main_screen_region", 6, 7, window_region)};
// The six layer bits are kept together as one mask instead of separate switches: 0x61 gives layers
// 0x21, intensity Half and operation Add.
constexpr RegisterField cgadsub[] = {hex("layers", 0, 5), labelled("intensity", 6, 6, color_math_intensity),
                                     labelled("operation", 7, 7, color_math_operation)};
constexpr RegisterField setini[] = {on("interlace", 0),    on("obj_interlace", 1), on("overscan", 2),
                                    on("pseudo_hires", 3), on("extbg", 6),         on("external_sync", 7)};
constexpr RegisterField stat78[] = {on("pal", 4), on("counter_latch", 6)};
// The timer condition is a two-bit number, not two switches: 0xB1 gives autoread on,
// hv_timer_condition 3 and vblank_nmi_enable on.
constexpr RegisterField nmitimen[] = {on("joypad_autoread_enable", 0), hex("hv_timer_condition", 4, 5),
                                      on("vblank_nmi_enable", 7)};
// Shared by MDMAEN and HDMAEN, where bit n selects channel n in both: 0x82 turns on channel1 and
// channel7.
constexpr RegisterField channels[] = {on("channel0", 0), on("channel1", 1), on("channel2", 2), on("channel3", 3),
                                      on("channel4", 4), on("channel5", 5), on("channel6", 6), on("channel7", 7)};
constexpr RegisterField memsel[] = {on("fast_rom", 0)};
constexpr RegisterField rdnmi[] = {hex("cpu_version", 0, 3), on("vblank", 7)};
// A one-bit field shown as $0 or $1.
constexpr RegisterField timeup[] = {hex("flag", 7, 7)};
constexpr RegisterField hvbjoy[] = {on("joypad_autoread_busy", 0), on("hblank", 6), on("vblank", 7)};
// Used by the DMAP register of all eight channels through the channel macro. Example: 0x41 gives
// Pattern1, Increment, indirect on and AToB.
constexpr RegisterField dmap[] = {labelled("transfer_pattern", 0, 2, transfer_pattern),
                                  labelled("address_adjust_mode", 3, 4, address_adjust_mode), on("indirect", 6),
                                  labelled("direction", 7, 7, direction)};
// The line count takes seven bits and the top bit is the repeat flag, so 0x85 is line_count 5 with
// repeat on.
constexpr RegisterField nltr[] = {hex("line_count", 0, 6), on("repeat", 7)};
constexpr RegisterField ccnt[] = {hex("message_to_sa1", 0, 3), on("nmi_request", 4), on("reset", 5), on("wait", 6),
                                  on("irq_request", 7)};
// Shared by SIE and SIC, so both show the same two names for bits 5 and 7.
constexpr RegisterField sie[] = {on("character_conversion_dma_irq", 5), on("irq_from_sa1", 7)};
constexpr RegisterField scnt[] = {hex("message_to_snes", 0, 3), on("nmi_vector_from_port", 4),
                                  on("irq_vector_from_port", 6), on("irq_request", 7)};
// Shared by CIE and CIC; bits 4 to 7 stand at the same positions as the matching flags in CFR.
constexpr RegisterField cie[] = {on("nmi_from_snes", 4), on("dma_irq", 5), on("timer_irq", 6), on("irq_from_snes", 7)};
// Shared by CXB, DXB, EXB and FXB. Example: 0x82 gives rom_block 2 with lo_rom_enable on.
constexpr RegisterField cxb[] = {hex("rom_block", 0, 2), on("lo_rom_enable", 7)};
constexpr RegisterField bmaps[] = {hex("bwram_block", 0, 4)};
// Differs from BMAPS in having a seven-bit block number and a flag in bit 7, so the two registers
// can't share one list.
constexpr RegisterField bmap[] = {hex("bwram_block", 0, 6), on("bitmap", 7)};
constexpr RegisterField sbwe[] = {on("write_enable", 7)};
constexpr RegisterField bwpa[] = {hex("protected_size_exponent", 0, 3)};
// Shared by SIWP and CIWP. Bit n covers the 256-byte block at 0x3000 + n × 0x100, so bit 5 is
// block_3500.
constexpr RegisterField siwp[] = {on("block_3000", 0), on("block_3100", 1), on("block_3200", 2), on("block_3300", 3),
                                  on("block_3400", 4), on("block_3500", 5), on("block_3600", 6), on("block_3700", 7)};
// Example: 0x8D gives color_depth 1, virtual_vram_width 3 and terminate on. Both numbers are the
// raw encodings, not a bit count or a width in tiles.
constexpr RegisterField cdma[] = {hex("color_depth", 0, 1), hex("virtual_vram_width", 2, 4), on("terminate", 7)};
constexpr RegisterField mcnt[] = {hex("mode", 0, 1)};
// Belongs to the SFR entry at $2300. Kept apart from gsu_sfr, since the two registers share a name
// but have unrelated layouts and widths.
constexpr RegisterField sa1_sfr[] = {hex("message_from_sa1", 0, 3), on("nmi_vector_from_port", 4),
                                     on("character_conversion_dma_irq", 5), on("irq_vector_from_port", 6),
                                     on("irq_from_sa1", 7)};
constexpr RegisterField cfr[] = {hex("message_from_snes", 0, 3), on("nmi_from_snes", 4), on("dma_irq", 5),
                                 on("timer_irq", 6), on("irq_from_snes", 7)};
// Needs a full 16-bit value: alt1 and the fields after it lie in the high byte, at $3031. 0x0220
// shows go and alt2 on; passing the low byte 0x20 alone would show alt2 off.
constexpr RegisterField gsu_sfr[] = {on("zero", 1),     on("carry", 2),     on("sign", 3),  on("overflow", 4),
                                     on("go", 5),       on("rom_busy", 6),  on("alt1", 8),  on("alt2", 9),
                                     on("imm_low", 10), on("imm_high", 11), on("with", 12), on("irq", 15)};
constexpr RegisterField cfgr[] = {on("fast_multiply", 5), on("irq_masked", 7)};
constexpr RegisterField clsr[] = {on("fast_clock", 0)};
// The height setting is split over bits 2 and 5, which are not adjacent, so it takes two fields; a
// single RegisterField can only describe one contiguous run of bits.
constexpr RegisterField scmr[] = {hex("color_depth", 0, 1), on("height_low", 2), on("ram_to_gsu", 3),
                                  on("rom_to_gsu", 4), on("height_high", 5)};

// For 8-bit registers without a breakdown: the field span is empty, so a loop over the fields
// simply does nothing.
constexpr RegisterDescriptor reg(std::string_view name, std::uint16_t address) { return {name, {}, address, 8}; }
// A field array converts to a span that carries its length, so adding a field to a list needs no
// change here. The width is fixed at 8; the one 16-bit entry, SFR at $3030, spells out its
// descriptor instead.
constexpr RegisterDescriptor reg(std::string_view name, std::uint16_t address, std::span<const RegisterField> fields) {
    return {name, fields, address, 8};
}

// Yields eleven entries for one channel. `#n` builds the name and `##` the address, so 3 gives
// "A1T3L" at 0x4332 and "NLTR3" at 0x433A. The argument must be a single literal digit, as it
// becomes the third hexadecimal digit. There is no trailing comma; the use in the table supplies
// it.
#define ZELVO_DMA_CHANNEL(n)                                                                      \
    reg("DMAP" #n, 0x43##n##0, dmap), reg("BBAD" #n, 0x43##n##1), reg("A1T" #n "L", 0x43##n##2),  \
        reg("A1T" #n "H", 0x43##n##3), reg("A1B" #n, 0x43##n##4), reg("DAS" #n "L", 0x43##n##5),  \
        reg("DAS" #n "H", 0x43##n##6), reg("DASB" #n, 0x43##n##7), reg("A2A" #n "L", 0x43##n##8), \
        reg("A2A" #n "H", 0x43##n##9), reg("NLTR" #n, 0x43##n##A, nltr)

// Iteration order. The SuperFX block stands before the SA-1's so that the name "SFR" meets the
// SuperFX register first; M7HOFS and M7VOFS stand before the BG1 scroll registers they share an
// address with.
constexpr RegisterDescriptor catalogue[] = {
    // PPU
    reg("INIDISP", 0x2100, inidisp),
    reg("OBJSEL", 0x2101, objsel),
    reg("OAMADDL", 0x2102),
    reg("OAMADDH", 0x2103),
    reg("OAMDATA", 0x2104),
    reg("BGMODE", 0x2105, bgmode),
    reg("MOSAIC", 0x2106, mosaic),
    reg("BG1SC", 0x2107, bgsc),
    reg("BG2SC", 0x2108, bgsc),
    reg("BG3SC", 0x2109, bgsc),
    reg("BG4SC", 0x210A, bgsc),
    reg("BG12NBA", 0x210B, bg12nba),
    reg("BG34NBA", 0x210C, bg34nba),
    reg("M7HOFS", 0x210D),
    reg("BG1HOFS", 0x210D),
    reg("M7VOFS", 0x210E),
    reg("BG1VOFS", 0x210E),
    reg("BG2HOFS", 0x210F),
    reg("BG2VOFS", 0x2110),
    reg("BG3HOFS", 0x2111),
    reg("BG3VOFS", 0x2112),
    reg("BG4HOFS", 0x2113),
    reg("BG4VOFS", 0x2114),
    reg("VMAIN", 0x2115, vmain),
    reg("VMADDL", 0x2116),
    reg("VMADDH", 0x2117),
    reg("VMDATAL", 0x2118),
    reg("VMDATAH", 0x2119),
    reg("M7SEL", 0x211A, m7sel),
    reg("M7A", 0x211B),
    reg("M7B", 0x211C),
    reg("M7C", 0x211D),
    reg("M7D", 0x211E),
    reg("M7X", 0x211F),
    reg("M7Y", 0x2120),
    reg("CGADD", 0x2121),
    reg("CGDATA", 0x2122),
    reg("W12SEL", 0x2123, wsel),
    reg("W34SEL", 0x2124, wsel),
    reg("WOBJSEL", 0x2125, wsel),
    reg("WH0", 0x2126),
    reg("WH1", 0x2127),
    reg("WH2", 0x2128),
    reg("WH3", 0x2129),
    reg("WBGLOG", 0x212A, wlog),
    reg("WOBJLOG", 0x212B, wlog),
    reg("TM", 0x212C, tm),
    reg("TS", 0x212D, tm),
    reg("TMW", 0x212E, tmw),
    reg("TSW", 0x212F, tmw),
    reg("CGWSEL", 0x2130, cgwsel),
    reg("CGADSUB", 0x2131, cgadsub),
    reg("COLDATA", 0x2132),
    reg("SETINI", 0x2133, setini),
    reg("MPYL", 0x2134),
    reg("MPYM", 0x2135),
    reg("MPYH", 0x2136),
    reg("SLHV", 0x2137),
    reg("OAMDATAREAD", 0x2138),
    reg("RDVRAML", 0x2139),
    reg("RDVRAMH", 0x213A),
    reg("RDCGRAM", 0x213B),
    reg("OPHCT", 0x213C),
    reg("OPVCT", 0x213D),
    reg("STAT78", 0x213F, stat78),
    // APU ports
    reg("APUIO0", 0x2140),
    reg("APUIO1", 0x2141),
    reg("APUIO2", 0x2142),
    reg("APUIO3", 0x2143),
    // WRAM port
    reg("WMDATA", 0x2180),
    reg("WMADDL", 0x2181),
    reg("WMADDM", 0x2182),
    reg("WMADDH", 0x2183),
    // joypad serial ports
    reg("JOYSER0", 0x4016),
    reg("JOYSER1", 0x4017),
    // CPU
    reg("NMITIMEN", 0x4200, nmitimen),
    reg("WRIO", 0x4201),
    reg("WRMPYA", 0x4202),
    reg("WRMPYB", 0x4203),
    reg("WRDIVL", 0x4204),
    reg("WRDIVH", 0x4205),
    reg("WRDIVB", 0x4206),
    reg("HTIMEL", 0x4207),
    reg("HTIMEH", 0x4208),
    reg("VTIMEL", 0x4209),
    reg("VTIMEH", 0x420A),
    reg("MEMSEL", 0x420D, memsel),
    reg("RDNMI", 0x4210, rdnmi),
    reg("TIMEUP", 0x4211, timeup),
    reg("HVBJOY", 0x4212, hvbjoy),
    reg("RDIO", 0x4213),
    reg("RDDIVL", 0x4214),
    reg("RDDIVH", 0x4215),
    reg("RDMPYL", 0x4216),
    reg("RDMPYH", 0x4217),
    reg("JOY1L", 0x4218),
    reg("JOY1H", 0x4219),
    reg("JOY2L", 0x421A),
    reg("JOY2H", 0x421B),
    reg("JOY3L", 0x421C),
    reg("JOY3H", 0x421D),
    reg("JOY4L", 0x421E),
    reg("JOY4H", 0x421F),
    // DMA
    reg("MDMAEN", 0x420B, channels),
    reg("HDMAEN", 0x420C, channels),
    ZELVO_DMA_CHANNEL(0),
    ZELVO_DMA_CHANNEL(1),
    ZELVO_DMA_CHANNEL(2),
    ZELVO_DMA_CHANNEL(3),
    ZELVO_DMA_CHANNEL(4),
    ZELVO_DMA_CHANNEL(5),
    ZELVO_DMA_CHANNEL(6),
    ZELVO_DMA_CHANNEL(7),
    // SuperFX: R0 to R15 cover the low byte of each 16-bit register only
    reg("R0", 0x3000),
    reg("R1", 0x3002),
    reg("R2", 0x3004),
    reg("R3", 0x3006),
    reg("R4", 0x3008),
    reg("R5", 0x300A),
    reg("R6", 0x300C),
    reg("R7", 0x300E),
    reg("R8", 0x3010),
    reg("R9", 0x3012),
    reg("R10", 0x3014),
    reg("R11", 0x3016),
    reg("R12", 0x3018),
    reg("R13", 0x301A),
    reg("R14", 0x301C),
    reg("R15", 0x301E),
    RegisterDescriptor{"SFR", gsu_sfr, 0x3030, 16},
    reg("BRAMR", 0x3033),
    reg("PBR", 0x3034),
    reg("ROMBR", 0x3036),
    reg("CFGR", 0x3037, cfgr),
    reg("SCBR", 0x3038),
    reg("CLSR", 0x3039, clsr),
    reg("SCMR", 0x303A, scmr),
    reg("VCR", 0x303B),
    reg("RAMBR", 0x303C),
    reg("CBR", 0x303E),
    // SA-1
    reg("CCNT", 0x2200, ccnt),
    reg("SIE", 0x2201, sie),
    reg("SIC", 0x2202, sie),
    reg("CRVL", 0x2203),
    reg("CRVH", 0x2204),
    reg("CNVL", 0x2205),
    reg("CNVH", 0x2206),
    reg("CIVL", 0x2207),
    reg("CIVH", 0x2208),
    reg("SCNT", 0x2209, scnt),
    reg("CIE", 0x220A, cie),
    reg("CIC", 0x220B, cie),
    reg("SNVL", 0x220C),
    reg("SNVH", 0x220D),
    reg("SIVL", 0x220E),
    reg("SIVH", 0x220F),
    reg("CXB", 0x2220, cxb),
    reg("DXB", 0x2221, cxb),
    reg("EXB", 0x2222, cxb),
    reg("FXB", 0x2223, cxb),
    reg("BMAPS", 0x2224, bmaps),
    reg("BMAP", 0x2225, bmap),
    reg("SBWE", 0x2226, sbwe),
    reg("CBWE", 0x2227, sbwe),
    reg("BWPA", 0x2228, bwpa),
    reg("SIWP", 0x2229, siwp),
    reg("CIWP", 0x222A, siwp),
    reg("CDMA", 0x2231, cdma),
    reg("MCNT", 0x2250, mcnt),
    reg("MAL", 0x2251),
    reg("MAH", 0x2252),
    reg("MBL", 0x2253),
    reg("MBH", 0x2254),
    reg("SFR", 0x2300, sa1_sfr),
    reg("CFR", 0x2301, cfr),
    reg("MR0", 0x2306),
    reg("MR1", 0x2307),
    reg("MR2", 0x2308),
    reg("MR3", 0x2309),
    reg("MR4", 0x230A),
    reg("OF", 0x230B),
};

#undef ZELVO_DMA_CHANNEL

// Catches an entry lost or added by accident; 88 of the 261 come from the eight channel
// expansions. It must be updated along with the table, and it checks neither order nor duplicates,
// on which the lookups depend.
static_assert(std::size(catalogue) == 261);

}  // namespace

// The span views the constant table, so it stays valid for the whole run and callers own nothing.
// Shared addresses and names appear here as separate entries, which makes this the way to reach
// those that a lookup hides.
std::span<const RegisterDescriptor> all() noexcept { return catalogue; }

// A linear scan, since the table is ordered for display and first-match rules rather than by
// address; a binary search would not work on it. For 0x210D it stops at M7HOFS, and BG1HOFS is
// reached by name or iteration.
const RegisterDescriptor* find_by_address(std::uint16_t address) noexcept {
    for (const auto& d : catalogue)
        if (d.address == address) return &d;
    // Also the answer for the high byte of a 16-bit register: 0x3031 matches nothing because SFR
    // is listed at 0x3030 alone. Callers must check for null before use.
    return nullptr;
}

// Compares whole names, so "R1" does not stop at "R10" and "sfr" finds nothing. "SFR" returns the
// entry at 0x3030; the one at 0x2300 is reached by address or iteration.
const RegisterDescriptor* find_by_name(std::string_view name) noexcept {
    for (const auto& d : catalogue)
        if (d.name == name) return &d;
    return nullptr;
}

// Going through find_by_name keeps the two in step: a name is known exactly when a lookup returns
// a descriptor. It covers the main bus table alone, so the SPC700's names need apu::is_io_name.
bool is_known_name(std::string_view name) noexcept { return find_by_name(name) != nullptr; }

// Compares values instead of indexing, so a set may have gaps or any order, and the first of two
// equal values wins. The returned view refers to the label's own text and is valid as long as that
// text is.
std::optional<std::string_view> label_of(const EnumLabels& labels, LabelValue value) noexcept {
    for (const auto& label : labels.labels)
        if (label.value == value) return label.text;
    // No label is a normal outcome, not an error: value 3 in increment_amount ends here, and the
    // caller then shows the number itself.
    return std::nullopt;
}

}  // namespace zelvo::snes::registers

namespace zelvo::snes::apu {

namespace {

using registers::RegisterDescriptor;
using registers::RegisterField;

// Bits 3 and 6 have no field. Example: 0x81 shows enable_timer0 and ipl_rom_enable on and the rest
// off.
constexpr RegisterField control_fields[] = {
    {"enable_timer0", 0, 1, {registers::FieldFormat::Kind::OnOff}},
    {"enable_timer1", 1, 1, {registers::FieldFormat::Kind::OnOff}},
    {"enable_timer2", 2, 1, {registers::FieldFormat::Kind::OnOff}},
    {"clear_cpuio0", 4, 1, {registers::FieldFormat::Kind::OnOff}},
    {"clear_cpuio1", 5, 1, {registers::FieldFormat::Kind::OnOff}},
    {"ipl_rom_enable", 7, 1, {registers::FieldFormat::Kind::OnOff}},
};

// Kept apart from the main table because these addresses belong to the SPC700's own address space.
// The gap at 0xF8 and 0xF9 means position does not follow address: T0TARGET at 0xFA is at index 8,
// not 10, so lookups must compare addresses.
constexpr RegisterDescriptor io_registers[] = {
    {"TEST", {}, 0xF0, 8},     {"CONTROL", control_fields, 0xF1, 8},
    {"DSPADDR", {}, 0xF2, 8},  {"DSPDATA", {}, 0xF3, 8},
    {"CPUIO0", {}, 0xF4, 8},   {"CPUIO1", {}, 0xF5, 8},
    {"CPUIO2", {}, 0xF6, 8},   {"CPUIO3", {}, 0xF7, 8},
    {"T0TARGET", {}, 0xFA, 8}, {"T1TARGET", {}, 0xFB, 8},
    {"T2TARGET", {}, 0xFC, 8}, {"T0OUT", {}, 0xFD, 8},
    {"T1OUT", {}, 0xFE, 8},    {"T2OUT", {}, 0xFF, 8},
};

}  // namespace

// Returns a pointer into the constant table, or null; the caller must check it and never frees it.
const RegisterDescriptor* io_register(std::uint16_t address) noexcept {
    // A shortcut for ordinary memory addresses, which skip the scan. The result would be the same
    // without it, as no entry lies outside this range.
    if (address < 0xF0 || address > 0xFF) return nullptr;
    for (const auto& d : io_registers)
        if (d.address == address) return &d;
    // Reached for 0xF8 and 0xF9, which pass the range check but have no entry.
    return nullptr;
}

// Searches this table alone, so "CPUIO0" is found while "APUIO0", the main CPU's name for its side
// of the ports, is not.
bool is_io_name(std::string_view name) noexcept {
    for (const auto& d : io_registers)
        if (d.name == name) return true;
    return false;
}

}  // namespace zelvo::snes::apu
