#pragma once
// The SNES picture unit: video, object and colour memory, every register of $2100-$213F as the
// S-CPU last wrote it, the latches of the register ports, the H/V counter latch and the line
// renderer that turns the state into a 256 × 224 RGBA frame. Interlace, overscan and external sync
// are not modelled: the picture is always 224 rows.
//
// Wiring by the machine (the PPU knows nothing of it):
// - The I/O table installs `read`, `write` and `peek` for $2100-$213F (not $213E). Each access gets
//   an `AccessContext` with the master clock, WRIO and the video standard, which the counter latch,
//   STAT78 and the INIDISP OAM reload need. `read` gives no value, and `write` false, for a register
//   without that direction; the machine then applies its unmapped-register default ($FF and the
//   "Read from unmapped I/O register" / "Write to unmapped I/O register" events). DMA and HDMA reach
//   the memories through the same calls.
// - The WRIO write that takes bit 7 from 1 to 0 calls `latch_counters` (with the new WRIO).
// - The power-on reset calls `power_on` (the object is large: keep it on the heap).
// - The `RenderLine` event calls `render_line(line - 1)` for lines 1-224; the `VblankStart` event
//   calls `vblank_start`.
// - `framebuffer` is the core's frame: 256 × 224 32-bit pixels whose bytes are R, G, B, A in memory.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zelvo/snes/ppu/tile.hpp"

namespace zelvo::snes::ppu {

inline constexpr std::uint32_t frame_width = 256;
inline constexpr std::uint32_t frame_height = 224;
inline constexpr std::uint32_t master_cycles_per_line = 1364;

// What the machine tells the PPU about the moment of a register access.
struct AccessContext {
    std::uint64_t now = 0;  // master cycles since power-on
    std::uint8_t wrio = 0;  // the programmable I/O port; bit 7 gates the counter latch
    bool pal = false;       // PAL machine (region code 2-12, 16 or 17): 312 lines, STAT78 bit 4

    std::uint32_t lines_per_frame() const noexcept { return pal ? 312 : 262; }
    std::uint32_t scanline() const noexcept {
        return static_cast<std::uint32_t>((now / master_cycles_per_line) % lines_per_frame());
    }
};

struct BgLayer {
    std::uint32_t char_base = 0;  // word address of the characters
    std::uint32_t map_base = 0;   // word address of the tile map
    bool map_wide = false;
    bool map_tall = false;
    bool large_tiles = false;
    std::uint16_t hofs = 0;
    std::uint16_t vofs = 0;
};

struct Mode7 {
    std::int16_t m7a = 0;
    std::int16_t m7b = 0;
    std::int16_t m7c = 0;
    std::int16_t m7d = 0;
    std::int16_t m7x = 0;      // 13-bit signed
    std::int16_t m7y = 0;      // 13-bit signed
    std::int16_t m7_hofs = 0;  // 13-bit signed
    std::int16_t m7_vofs = 0;  // 13-bit signed
    std::int32_t mpy_result = 0;
    std::uint8_t m7sel = 0;
    std::uint8_t m7_latch = 0;
};

struct OamEntry {
    std::int32_t x = 0;  // −256..255
    std::uint32_t name_address = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t tile = 0;  // 9 bits
    std::uint8_t y = 0;
    std::uint8_t palette = 0;
    std::uint8_t priority = 0;
    bool hflip = false;
    bool vflip = false;
};

struct SpriteSize {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
};

// Small and large object sizes by OBSEL bits 5-7.
inline constexpr std::array<std::array<SpriteSize, 2>, 8> sprite_sizes{{
    {{{8, 8}, {16, 16}}},
    {{{8, 8}, {32, 32}}},
    {{{8, 8}, {64, 64}}},
    {{{16, 16}, {32, 32}}},
    {{{16, 16}, {64, 64}}},
    {{{32, 32}, {64, 64}}},
    {{{16, 32}, {32, 64}}},
    {{{16, 32}, {32, 32}}},
}};

// One entry of a BG mode's priority order: the sprites of one priority, or background `layer`
// (0-3 for BG1-BG4) with tile priority bit `priority`.
struct LayerSlot {
    bool obj = false;
    std::uint8_t layer = 0;
    std::uint8_t priority = 0;
};

// The priority order of a BG mode, highest first. Mode 1 depends on BGMODE bit 3 and mode 7 on
// EXTBG; modes above 7 show sprites only.
std::span<const LayerSlot> priority_slots(unsigned bg_mode, bool bg3_priority, bool extbg) noexcept;

struct WindowConfig {
    bool w1_enabled = false;
    bool w2_enabled = false;
    bool w1_invert = false;
    bool w2_invert = false;
    std::uint8_t logic = 0;  // 0 OR, 1 AND, 2 XOR, 3 XNOR
    std::uint8_t w1_left = 0;
    std::uint8_t w1_right = 0;
    std::uint8_t w2_left = 0;
    std::uint8_t w2_right = 0;
};

// Whether the window function of `config` covers position x.
bool window_covers(const WindowConfig& config, unsigned x) noexcept;
// The same for a whole row: `covered[x]` is 1 where the window function covers x, else 0.
void window_cover_row(const WindowConfig& config, std::array<std::uint8_t, 256>& covered) noexcept;

// The window registers of one rendered row, kept for the debugger's overlays.
struct WindowSnapshot {
    std::uint8_t extbg = 0;
    std::uint8_t bg_mode = 0;
    std::uint8_t wh0 = 0;
    std::uint8_t wh1 = 0;
    std::uint8_t wh2 = 0;
    std::uint8_t wh3 = 0;
    std::uint8_t wbglog = 0;
    std::uint8_t wobjlog = 0;
    std::uint8_t w12sel = 0;
    std::uint8_t w34sel = 0;
    std::uint8_t wobjsel = 0;
    std::uint8_t tmw = 0;
    std::uint8_t tsw = 0;
    friend bool operator==(const WindowSnapshot&, const WindowSnapshot&) = default;
};

// The window decode of layer 0-5 (BG1-BG4, OBJ, colour) from one row's window registers.
WindowConfig window_config(unsigned layer, const WindowSnapshot& registers);

// One composed pixel of one screen.
struct LayerPixel {
    static constexpr std::uint8_t empty = 2;
    std::uint8_t source = 0;    // 0 background, 1 sprite, 2 backdrop
    std::uint8_t layer = 0;     // BG1-BG4 as 0-3 for backgrounds
    std::uint16_t color = 0;    // BGR555
    std::uint8_t math = empty;  // 2 empty, else 1 when the pixel may take part in colour math
};

// One entry of the sprite line buffer.
struct ObjPixel {
    bool present = false;
    std::uint8_t priority = 0;
    std::uint8_t palette = 0;
    std::uint8_t index = 0;
};

inline constexpr std::size_t line_entries = 512;
using ScreenLine = std::array<LayerPixel, line_entries>;
using SpriteLine = std::array<ObjPixel, line_entries>;

struct TilemapEntry {
    std::uint16_t raw = 0;
    std::uint16_t tile = 0;  // bits 0-9
    std::uint8_t palette = 0;
    bool priority = false;
    bool hflip = false;
    bool vflip = false;
};

// The VRAM word of map entry (x, y) of a background: the map is a row of 32 × 32-entry screens of
// 1024 words each, two screens wide when `map_wide` is set.
constexpr std::uint32_t map_entry_word(const BgLayer& layer, std::uint32_t x, std::uint32_t y) noexcept {
    const std::uint32_t screens_wide = layer.map_wide ? 2 : 1;
    return (layer.map_base + (y & 31) * 32 + (x & 31) + ((y >> 5) * screens_wide + (x >> 5)) * 1024) & 0x7FFF;
}

struct LayerTiles {
    std::vector<TileRecord> tiles;  // characters 0-255
    std::uint32_t char_base = 0;
    std::uint32_t depth = 0;
};

struct LayerTilemap {
    std::vector<TilemapEntry> entries;  // row-major, width × height
    std::uint32_t map_base = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tile_size = 0;
    std::uint16_t hofs = 0;
    std::uint16_t vofs = 0;
};

class SnesPpu;

// What colour math needs to blend one entry of a composed line.
struct BlendContext {
    const SnesPpu* ppu = nullptr;
    const ScreenLine* main = nullptr;
    LayerPixel backdrop{};
    const ScreenLine* sub = nullptr;  // none when no sub screen was composed
    bool clip_to_black = false;
    bool math_prevented = false;
};

// The picture unit. Plain state in savestate order (the debugger-only fields and the output come
// last); default construction is the power-on state.
class SnesPpu final {
public:
    // Colour memory and ports.
    std::array<std::uint16_t, 256> cgram{};
    std::uint8_t cgram_address = 0;
    std::uint8_t cgram_latch = 0;
    bool cgram_high_next = false;

    // Video memory and ports.
    std::array<std::uint16_t, vram_words> vram{};
    std::uint16_t vram_address = 0;
    std::uint8_t vmain = 0;
    std::uint16_t vram_prefetch = 0;

    // Object memory and ports.
    std::array<std::uint8_t, 544> oam{};
    std::uint16_t oam_address = 0;
    std::uint16_t oam_internal_address = 0;
    std::uint8_t oam_latch = 0;

    // Backgrounds.
    std::array<BgLayer, 4> bg{};
    std::uint8_t bg_mode = 0;
    bool bg3_priority = false;
    std::uint8_t mosaic_enable = 0;
    std::uint8_t mosaic_size = 1;
    std::uint8_t scroll_latch = 0;
    std::uint8_t hscroll_latch = 0;

    // Screens, windows and colour math.
    std::uint8_t main_screen = 0;
    std::uint8_t sub_screen = 0;
    std::uint8_t main_window_mask = 0;
    std::uint8_t sub_window_mask = 0;
    std::array<std::uint8_t, 3> window_select{};
    std::array<std::uint8_t, 4> window_positions{};
    std::uint8_t wbglog = 0;
    std::uint8_t wobjlog = 0;
    std::uint8_t math_layers = 0;
    bool math_half = false;
    bool math_subtract = false;
    std::uint16_t fixed_color = 0;
    bool direct_color = false;
    bool add_subscreen = false;
    std::uint8_t prevent_math_region = 0;
    std::uint8_t clip_black_region = 0;

    // Objects.
    std::uint32_t obj_name_base = 0;
    std::uint32_t obj_name_gap = 0;
    std::uint8_t obj_size = 0;

    Mode7 mode7{};

    bool forced_blank = true;
    std::uint8_t brightness = 0;
    bool pseudo_hires = false;
    bool extbg = false;

    // Counters.
    bool counter_latched = false;
    std::uint16_t latched_h = 0;
    std::uint16_t latched_v = 0;
    bool hcounter_high_next = false;
    bool vcounter_high_next = false;

    // Debugger and output; not saved.
    std::uint64_t vram_write_count = 0;
    std::uint64_t cgram_write_count = 0;
    std::vector<WindowSnapshot> row_snapshots;
    std::vector<WindowSnapshot> frame_snapshots;
    std::uint64_t snapshot_count = 0;
    std::array<std::uint32_t, frame_width * frame_height> framebuffer;

    SnesPpu() noexcept;

    // Back to the power-on state, in place.
    void power_on() noexcept;

    // Register file $2100-$213F. `read` gives no value for a register that has no read side and
    // `write` returns false for one without a write side (the caller's unmapped default applies);
    // $213E and addresses outside the window are neither. `peek` never changes anything.
    std::optional<std::uint8_t> read(std::uint16_t address, const AccessContext& context);
    bool write(std::uint16_t address, std::uint8_t value, const AccessContext& context);
    std::uint8_t peek(std::uint16_t address, const AccessContext& context) const noexcept;

    // Latches the H/V counters at `context.now` (SLHV with WRIO bit 7 set, or the WRIO 1-to-0 edge).
    void latch_counters(const AccessContext& context) noexcept;

    // At vblank start: keeps this frame's window snapshots for the debugger and reloads the OAM
    // address unless the screen is in forced blank.
    void vblank_start();

    void write_vram_low(std::uint8_t value) noexcept;
    void write_vram_high(std::uint8_t value) noexcept;
    std::uint8_t read_vram_low() noexcept;
    std::uint8_t read_vram_high() noexcept;

    OamEntry oam_entry(unsigned object) const noexcept;

    // Debugger decoders; none when the layer does not exist in the current BG mode.
    std::optional<TileRecord> tile_bytes(unsigned layer, unsigned tile) const;
    std::optional<LayerTiles> layer_tiles(unsigned layer) const;
    std::optional<LayerTilemap> layer_tilemap(unsigned layer) const;

    // Rendering of output rows 0-223.
    void render_line(unsigned row);
    void compose_layers(unsigned row, std::uint8_t screen_mask, std::uint8_t window_mask, const SpriteLine& sprites,
                        ScreenLine& out) const;
    std::uint32_t blend_pixel(const BlendContext& context, std::size_t index) const;
    WindowConfig window_config(unsigned layer) const { return ppu::window_config(layer, window_snapshot()); }
    // The window registers as they stand, in the form the row log keeps them.
    WindowSnapshot window_snapshot() const noexcept {
        return WindowSnapshot{.extbg = extbg,
                              .bg_mode = bg_mode,
                              .wh0 = window_positions[0],
                              .wh1 = window_positions[1],
                              .wh2 = window_positions[2],
                              .wh3 = window_positions[3],
                              .wbglog = wbglog,
                              .wobjlog = wobjlog,
                              .w12sel = window_select[0],
                              .w34sel = window_select[1],
                              .wobjsel = window_select[2],
                              .tmw = main_window_mask,
                              .tsw = sub_window_mask};
    }
    void evaluate_sprites(unsigned row, SpriteLine& out) const noexcept;

    std::span<const std::uint8_t> frame_bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(framebuffer.data()), framebuffer.size() * 4};
    }

private:
    std::uint16_t vram_effective_address() const noexcept;
    std::uint16_t vram_step() const noexcept;
    void write_inidisp(std::uint8_t value, const AccessContext& context) noexcept;
    void write_oam_address(bool high, std::uint8_t value) noexcept;
    void write_oam_data(std::uint8_t value) noexcept;
    std::uint8_t read_oam_data() noexcept;
    std::uint16_t oam_port_index() const noexcept;
    void write_scroll(std::uint16_t address, std::uint8_t value) noexcept;
    void write_mode7(std::uint16_t address, std::uint8_t value) noexcept;
    void write_cgram_data(std::uint8_t value) noexcept;
    std::uint8_t read_cgram_data() noexcept;
    std::uint8_t cgram_port_byte() const noexcept;
    std::uint8_t read_counter(bool vertical) noexcept;
    std::uint8_t stat78(const AccessContext& context) const noexcept;
    std::uint8_t register_byte(std::uint16_t address) const noexcept;
};

// A 5-bit colour channel as 8 bits: 0 → 0, 16 → 132, 31 → 255.
constexpr std::uint32_t expand_channel(unsigned c) noexcept { return ((c & 31) << 3) | ((c & 31) >> 2); }

// Expands a BGR555 colour to R | G << 8 | B << 16.
constexpr std::uint32_t expand_colour(std::uint16_t bgr555) noexcept {
    return expand_channel(bgr555) | expand_channel(bgr555 >> 5) << 8 | expand_channel(bgr555 >> 10) << 16;
}

}  // namespace zelvo::snes::ppu
