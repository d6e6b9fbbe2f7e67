// The GBA picture unit: video memory, the video registers, the 240x160 RGBA frame, the write
// counters and window trace the debugger reads, and the four video events that drive it. It has no
// clock of its own; a visible line is drawn whole at its hblank event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelvo::gba::mmio {
class GbaBus;
}

namespace zelvo::gba::ppu {

inline constexpr std::size_t vram_size = 0x18000;
inline constexpr std::size_t palette_size = 0x400;
inline constexpr std::size_t oam_size = 0x400;
inline constexpr unsigned screen_width = 240;
inline constexpr unsigned screen_height = 160;
inline constexpr std::size_t frame_pixels = screen_width * screen_height;
inline constexpr unsigned lines_per_frame = 228;
// Object tiles start here in every mode; the bitmap modes lose the first half of that area.
inline constexpr std::uint32_t object_tile_base = 0x10000;

// Video event kinds of the event heap, handed to `GbaPpu::handle_event`.
enum class VideoEventKind : std::uint8_t { Hblank = 0, Scanline = 1, Vblank = 2, VblankEnd = 3 };

// One column of a background line.
struct LayerPixel {
    bool opaque;
    std::uint16_t colour;  // BGR555
};

// Object-line entry modes; `none` marks a column no object covers.
enum class ObjectMode : std::uint8_t { normal = 0, semi_transparent = 1, none = 2 };

// One column of the object line.
struct ObjectPixel {
    std::uint16_t colour;  // BGR555
    std::uint8_t priority;
    ObjectMode mode;
};

using BackgroundLine = std::array<LayerPixel, screen_width>;
using ObjectLine = std::array<ObjectPixel, screen_width>;
using WindowMask = std::array<std::uint8_t, screen_width>;

// Read access to video memory for the renderers (and the debugger's views, which call them too).
struct VideoMemory {
    std::span<const std::uint8_t, vram_size> vram;
    std::span<const std::uint8_t, palette_size> palette;
    std::span<const std::uint8_t, oam_size> oam;
};

// A bitmap background: mode 3, 4 or 5.
struct BitmapLayout {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytes_per_pixel;  // 1 (palette index) or 2 (direct colour)
    std::uint32_t base;             // byte offset in VRAM
};

// The layout DISPCTL selects, or none outside modes 3-5.
std::optional<BitmapLayout> bitmap_layout(std::uint16_t dispctl) noexcept;

// The state that decided a drawn line's windows, kept per line for the debugger's overlays.
struct WindowTraceLine {
    bool window0_enabled;
    bool window1_enabled;
    std::array<std::uint16_t, 2> winh;  // WIN0H, WIN1H
    std::array<std::uint16_t, 2> winv;  // WIN0V, WIN1V
    std::uint16_t winin;
    std::uint16_t winout;
    bool obj_window_enabled;
    WindowMask obj_window_mask;
    std::uint16_t dispctl;
    std::array<std::uint16_t, 4> hofs;  // masked with 0x1FF
    std::array<std::uint16_t, 4> vofs;  // masked with 0x1FF

    friend bool operator==(const WindowTraceLine&, const WindowTraceLine&) = default;
};

// What a video event touches outside the picture unit: the core's interrupt request register and
// the DMA unit's four control registers and channel latches (only their `active` flags).
struct VideoEventTargets {
    std::uint16_t* if_;
    std::span<const std::uint16_t, 4> dma_cnt_h;
    std::array<bool*, 4> dma_active;
};

class GbaPpu {
public:
    // Power-on state: memories zero, an opaque white frame, identity affine matrices, and the
    // V-counter flag set because VCOUNT 0 equals the compare value 0.
    GbaPpu();

    // One video event (kind 0-3 of the event heap).
    void handle_event(const VideoEventTargets& targets, VideoEventKind kind);
    void handle_event(const VideoEventTargets& targets, std::uint8_t kind);

    // Draws visible line `line` (0-159) into the frame and records its window trace entry.
    void draw_line(unsigned line);

    // Registers DISPCTL to BLDY (catalogue order) over this unit's storage, with the DISPSTAT and
    // BG2X/Y, BG3X/Y hooks, and maps the palette RAM, VRAM and OAM blocks (0x05, 0x06, 0x07). The
    // unit must stay where it is for as long as the bus. Part of the library only when the bus
    // library is in the build.
    void register_io(mmio::GbaBus& bus);

    // --- register hooks (the default write covers the other picture-unit registers) ---
    // DISPSTAT: the status bits stay out of the mask's reach, and the V-counter flag follows the
    // newly written compare value at once.
    void write_dispstat(std::uint32_t value, std::uint32_t mask) noexcept;
    // BG2X, BG2Y, BG3X, BG3Y (index 0-3 in that order): also restarts the internal reference point.
    void write_bg_ref(unsigned index, std::uint32_t value, std::uint32_t mask) noexcept;
    // MOSAIC, BLDCNT, BLDALPHA and BLDY from an I/O image (offsets relative to 0x04000000); the image
    // must reach at least offset 0x55.
    void restore_blend_registers(std::span<const std::uint8_t> io_image);

    // --- bus handlers of the three video-memory regions; width 1, 2 or 4 bytes ---
    std::uint32_t read_palette(std::uint32_t address, unsigned width) const noexcept;
    void write_palette(std::uint32_t address, std::uint32_t value, unsigned width) noexcept;
    std::uint32_t read_vram(std::uint32_t address, unsigned width) const noexcept;
    void write_vram(std::uint32_t address, std::uint32_t value, unsigned width) noexcept;
    std::uint32_t read_oam(std::uint32_t address, unsigned width) const noexcept;
    void write_oam(std::uint32_t address, std::uint32_t value, unsigned width) noexcept;

    // Offset within VRAM of a bus address: a 128 KiB mirror whose last 32 KiB repeat 0x10000-0x17FFF.
    static constexpr std::uint32_t vram_offset(std::uint32_t address) noexcept {
        std::uint32_t o = address & 0x1FFFF;
        return o >= vram_size ? o - 0x8000 : o;
    }

    VideoMemory memory() const noexcept;
    // The frame as bytes R, G, B, A, row-major.
    std::span<const std::uint8_t> frame_bytes() const noexcept;

    // Renders the objects of `line` into `object_line` and `window_mask`, which the caller prepared
    // (every entry mode `none`, every mask byte 0). Mosaic sizes are at least 1.
    static void render_objects(std::uint16_t dispctl, unsigned mosaic_h, unsigned mosaic_v, const VideoMemory& memory,
                               unsigned line, ObjectLine& object_line, WindowMask& window_mask) noexcept;

    // Renders line `line` of a bitmap background into `out` (entries from the bitmap's width on are
    // left alone). Mosaic sizes are at least 1.
    static void apply_mosaic(const BitmapLayout& layout, unsigned mosaic_h, unsigned mosaic_v,
                             const VideoMemory& memory, unsigned line, BackgroundLine& out) noexcept;

    // --- state, in savestate order ---
    std::vector<std::optional<WindowTraceLine>> window_trace;
    std::vector<std::optional<WindowTraceLine>> window_trace_prev;
    std::uint64_t trace_revision = 0;
    std::vector<std::uint8_t> vram;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> oam;
    // 38,400 pixels; each pixel's bytes are R, G, B, A in memory order.
    std::vector<std::uint32_t> frame;
    std::uint64_t palette_writes = 0;
    std::uint64_t vram_writes = 0;
    std::uint64_t oam_writes = 0;
    std::array<std::uint16_t, 4> bgcnt{};
    std::array<std::uint16_t, 4> hofs{};
    std::array<std::uint16_t, 4> vofs{};
    std::array<std::int16_t, 4> bg2_params{};  // PA, PB, PC, PD, signed 8.8
    std::array<std::int16_t, 4> bg3_params{};
    std::array<std::uint32_t, 4> bg_ref{};         // BG2X, BG2Y, BG3X, BG3Y as written
    std::array<std::int32_t, 4> bg_ref_current{};  // internal reference points, same order
    std::array<std::uint16_t, 2> winh{};
    std::array<std::uint16_t, 2> winv{};
    std::uint16_t dispstat = 0;
    std::uint16_t dispctl = 0;
    std::uint16_t vcount = 0;
    std::uint16_t winin = 0;
    std::uint16_t winout = 0;
    std::uint16_t mosaic = 0;
    std::uint16_t bldcnt = 0;
    std::uint16_t bldalpha = 0;
    std::uint16_t bldy = 0;

private:
    void hblank(const VideoEventTargets& targets);
    void scanline(const VideoEventTargets& targets);
    void vblank(const VideoEventTargets& targets);
    void record_window_trace(unsigned line, const WindowMask& obj_window_mask);
    void close_window_trace();
};

}  // namespace zelvo::gba::ppu
