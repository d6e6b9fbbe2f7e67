// A picture unit with the few pieces of the machine its video events touch, and a driver that
// hands it one frame of events in the order the event heap produces them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "zelvo/gba/ppu/ppu.hpp"

namespace zelvo::gba::ppu::testing {

struct Machine {
    GbaPpu ppu;
    std::uint16_t if_ = 0;
    std::array<std::uint16_t, 4> cnt_h{};
    std::array<bool, 4> active{};

    VideoEventTargets targets() {
        return VideoEventTargets{
            .if_ = &if_,
            .dma_cnt_h = std::span<const std::uint16_t, 4>(cnt_h),
            .dma_active = {&active[0], &active[1], &active[2], &active[3]},
        };
    }

    void event(VideoEventKind kind) { ppu.handle_event(targets(), kind); }

    // The events of the line VCOUNT shows: hblank at cycle 1006, the scanline event at its end and,
    // on the same cycle, vblank when the count reaches 160 and vblank end at 227.
    void run_line(const std::function<void(Machine&)>& after_hblank = {}) {
        event(VideoEventKind::Hblank);
        if (after_hblank) after_hblank(*this);
        event(VideoEventKind::Scanline);
        const unsigned v = ppu.vcount & 0xFF;
        if (v == 160) event(VideoEventKind::Vblank);
        if (v == 227) event(VideoEventKind::VblankEnd);
    }

    void run_frame() {
        for (unsigned i = 0; i < lines_per_frame; ++i) run_line();
    }
};

}  // namespace zelvo::gba::ppu::testing
