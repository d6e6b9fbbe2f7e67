// Power-on state of the picture unit and the four video events: the line counter, the DISPSTAT
// flags, interrupt requests, HBlank/VBlank DMA starts and the per-frame window trace.

#include "zelvo/gba/ppu/ppu.hpp"

#include <utility>

#include "zelvo/common/fatal.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {

namespace {

// DMAxCNT_H enable bit with start timing VBlank (1) or HBlank (2).
constexpr std::uint16_t dma_start_mask = 0xB000;
constexpr std::uint16_t dma_vblank_start = 0x9000;
constexpr std::uint16_t dma_hblank_start = 0xA000;

// Sets the active flag of each channel whose enable bit and timing field both match. The masked
// field is compared whole, so 0x1000 (VBlank timing, not enabled) and 0xB000 (timing 3) match
// neither start value. Channels with a null flag pointer are skipped.
void trigger_dma(const VideoEventTargets& targets, std::uint16_t timing) {
    for (std::size_t n = 0; n < 4; ++n) {
        if ((targets.dma_cnt_h[n] & dma_start_mask) == timing && targets.dma_active[n] != nullptr) {
            *targets.dma_active[n] = true;
        }
    }
}

}  // namespace

// The frame starts as opaque white. DISPSTAT starts with the match flag set because its compare
// byte is 0, which equals a line count of 0.
GbaPpu::GbaPpu()
    : vram(vram_size, 0),
      palette(palette_size, 0),
      oam(oam_size, 0),
      frame(frame_pixels, 0xFFFFFFFFu),
      dispstat(dispstat::vcounter) {
    // The identity matrix in 8.8 fixed point, ordered PA, PB, PC, PD: 0x100 is 1.0, so one screen
    // pixel steps one texel.
    bg2_params = {0x100, 0, 0, 0x100};
    bg3_params = {0x100, 0, 0, 0x100};
    // Both traces get room for a whole frame, since close_window_trace swaps them and either can
    // be the one being filled.
    window_trace.reserve(screen_height);
    window_trace_prev.reserve(screen_height);
}

// The spans point into the vectors and own nothing, so they hold only while those vectors keep
// their storage.
VideoMemory GbaPpu::memory() const noexcept {
    return VideoMemory{
        .vram = std::span<const std::uint8_t, vram_size>(vram.data(), vram_size),
        .palette = std::span<const std::uint8_t, palette_size>(palette.data(), palette_size),
        .oam = std::span<const std::uint8_t, oam_size>(oam.data(), oam_size),
    };
}

std::span<const std::uint8_t> GbaPpu::frame_bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() * 4};
}

// The raw number is checked before the cast, so the switch in the other overload only sees values
// 0 to 3 from here.
void GbaPpu::handle_event(const VideoEventTargets& targets, std::uint8_t kind) {
    if (kind > 3) zelvo::fatal("GBA video event of unknown kind");
    handle_event(targets, static_cast<VideoEventKind>(kind));
}

void GbaPpu::handle_event(const VideoEventTargets& targets, VideoEventKind kind) {
    switch (kind) {
        case VideoEventKind::Hblank: hblank(targets); return;
        case VideoEventKind::Scanline: scanline(targets); return;
        case VideoEventKind::Vblank: vblank(targets); return;
        case VideoEventKind::VblankEnd: dispstat &= static_cast<std::uint16_t>(~dispstat::vblank); return;
    }
    zelvo::fatal("GBA video event of unknown kind");
}

// Draws the line vcount still names, so this event has to come before the Scanline event that
// advances the count. Lines from 160 on draw nothing, step no reference point and start no DMA,
// but still set the flag and can request the interrupt.
void GbaPpu::hblank(const VideoEventTargets& targets) {
    dispstat |= dispstat::hblank;
    const unsigned line = vcount & 0xFF;
    if (line < screen_height) {
        draw_line(line);
        // The reference point steps by PB/PD once per drawn line; PA/PC step it along the line.
        bg_ref_current[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[0]) +
                                                      static_cast<std::uint32_t>(std::int32_t{bg2_params[1]}));
        // Entries 0 and 1 are the X and Y of BG2, 2 and 3 those of BG3. The sums are unsigned so
        // that overflow wraps instead of being undefined.
        bg_ref_current[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[1]) +
                                                      static_cast<std::uint32_t>(std::int32_t{bg2_params[3]}));
        bg_ref_current[2] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[2]) +
                                                      static_cast<std::uint32_t>(std::int32_t{bg3_params[1]}));
        bg_ref_current[3] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bg_ref_current[3]) +
                                                      static_cast<std::uint32_t>(std::int32_t{bg3_params[3]}));
        trigger_dma(targets, dma_hblank_start);
    }
    if ((dispstat & dispstat::hblank_irq) != 0 && targets.if_ != nullptr) *targets.if_ |= irq::hblank;
}

void GbaPpu::scanline(const VideoEventTargets& targets) {
    const unsigned v = vcount & 0xFF;
    // 227 wraps to 0; the formula keeps the same step for any count a savestate could leave.
    const unsigned next = v + 1 < lines_per_frame ? v + 1 : (v + 29) & 0xFF;
    vcount = static_cast<std::uint16_t>((vcount & 0xFF00) | next);
    const bool irq_enabled = (dispstat & dispstat::vcounter_irq) != 0;
    // The new count is at most 227, so a compare value of 228 to 255 never matches.
    const bool match = next == (dispstat >> dispstat::vcount_compare_shift);
    // A new line begins outside HBlank, so that flag drops together with the old match result.
    dispstat = static_cast<std::uint16_t>((dispstat & ~(dispstat::hblank | dispstat::vcounter)) |
                                          (match ? dispstat::vcounter : 0));
    if (irq_enabled && match && targets.if_ != nullptr) *targets.if_ |= irq::vcounter;
}

void GbaPpu::vblank(const VideoEventTargets& targets) {
    close_window_trace();
    dispstat |= dispstat::vblank;
    // Reloading from the written registers discards the PB/PD steps of the finished frame. Bit 27
    // is the sign: 0x0FFFFF00 becomes -0x100, or -1.0.
    for (std::size_t i = 0; i < 4; ++i) bg_ref_current[i] = sign_extend_28(bg_ref[i]);
    trigger_dma(targets, dma_vblank_start);
    if ((dispstat & dispstat::vblank_irq) != 0 && targets.if_ != nullptr) *targets.if_ |= irq::vblank;
}

void GbaPpu::record_window_trace(unsigned line, const WindowMask& obj_window_mask) {
    if (line == 0) window_trace.clear();
    if (window_trace.size() <= line) window_trace.resize(line + 1);
    WindowTraceLine& entry = window_trace[line].emplace();
    entry.window0_enabled = (dispctl & dispctl::enable_window0) != 0;
    entry.window1_enabled = (dispctl & dispctl::enable_window1) != 0;
    entry.winh = winh;
    entry.winv = winv;
    entry.winin = winin;
    entry.winout = winout;
    entry.obj_window_enabled = (dispctl & dispctl::enable_obj_window) != 0;
    entry.obj_window_mask = obj_window_mask;
    entry.dispctl = dispctl;
    for (std::size_t i = 0; i < 4; ++i) {
        entry.hofs[i] = hofs[i] & 0x1FF;
        entry.vofs[i] = vofs[i] & 0x1FF;
    }
    // Until a first frame completes, the debugger shows the lines as they come.
    if (window_trace_prev.empty()) ++trace_revision;
}

// Ends the frame's trace and makes it the previous one. The revision rises only if the two differ,
// so a static picture does not count as a change. With no line recorded, the last complete trace
// stays.
void GbaPpu::close_window_trace() {
    if (window_trace.empty()) return;
    // A frame cut short is padded with empty entries, so a completed trace has an entry for every
    // visible line.
    if (window_trace.size() < screen_height) window_trace.resize(screen_height);
    if (window_trace != window_trace_prev) ++trace_revision;
    // Swapping keeps the storage of both vectors for reuse; the clear then drops the older frame's
    // entries.
    std::swap(window_trace, window_trace_prev);
    window_trace.clear();
}

}  // namespace zelvo::gba::ppu
