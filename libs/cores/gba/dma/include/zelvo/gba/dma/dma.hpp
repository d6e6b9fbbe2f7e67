#pragma once
// The GBA's four DMA channels: their registers (SAD, DAD, CNT_L, CNT_H), the internal latches a
// transfer runs from, the 0->1 enable edge that loads them, the VBlank/HBlank start triggers and
// the transfers themselves. A transfer runs to its end in one processor step and costs two
// event-clock cycles per unit moved; there is no bus arbitration, no GamePak DRQ and no Special
// (sound FIFO / video capture) start.

#include <array>
#include <cstdint>

#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::dma {

enum class StartTiming : std::uint8_t { immediate = 0, vblank = 1, hblank = 2, special = 3 };

struct DmaLatch {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t count = 0;  // units still to move
    bool active = false;
    friend bool operator==(const DmaLatch&, const DmaLatch&) = default;
};

// Address bits each channel's internal source and destination keep.
// The address bits a channel keeps are those its SAD and DAD registers take.
inline constexpr std::array<std::uint32_t, 4> source_masks = {
    mmio::register_spec(mmio::dma_register(0, 0)).write_mask, mmio::register_spec(mmio::dma_register(1, 0)).write_mask,
    mmio::register_spec(mmio::dma_register(2, 0)).write_mask, mmio::register_spec(mmio::dma_register(3, 0)).write_mask};
inline constexpr std::array<std::uint32_t, 4> destination_masks = {
    mmio::register_spec(mmio::dma_register(0, 1)).write_mask, mmio::register_spec(mmio::dma_register(1, 1)).write_mask,
    mmio::register_spec(mmio::dma_register(2, 1)).write_mask, mmio::register_spec(mmio::dma_register(3, 1)).write_mask};

// The units a CNT_L value asks for: 14 bits on channels 0-2 and 16 on channel 3, 0 meaning the
// largest count (0x4000 or 0x10000).
constexpr std::uint32_t unit_count(unsigned channel, std::uint16_t cnt_l) noexcept {
    if (channel == 3) return cnt_l == 0 ? 0x10000u : cnt_l;
    const std::uint32_t count = cnt_l & 0x3FFFu;
    return count == 0 ? 0x4000u : count;
}

struct DmaUnit {
    std::array<DmaLatch, 4> latches{};
    std::array<std::uint32_t, 4> sad{};
    std::array<std::uint32_t, 4> dad{};
    std::array<std::uint16_t, 4> cnt_l{};
    std::array<std::uint16_t, 4> cnt_h{};

    // Latches and registers zero.
    void power_on() noexcept;

    // Registers DMAnSAD, DMAnDAD, DMAnCNT_L, DMAnCNT_H for n = 0..3, in that order. The unit must
    // outlive the bus.
    void register_io(mmio::GbaBus& bus);

    bool any_active() const noexcept {
        return latches[0].active || latches[1].active || latches[2].active || latches[3].active;
    }

    // Runs every active channel, lowest first, to its end; raises IF bit 8 + n for channels that
    // ask for it. Returns the cost: 2 cycles per unit moved.
    std::uint64_t run_active(mmio::GbaBus& bus, std::uint16_t& if_);

    // Starts every enabled channel whose start timing is `timing` (VBlank or HBlank; the picture
    // unit calls these from its vblank event and from the hblank event of a visible line).
    void trigger(StartTiming timing) noexcept;
    void trigger_vblank() noexcept { trigger(StartTiming::vblank); }
    void trigger_hblank() noexcept { trigger(StartTiming::hblank); }

    // CNT_H write: stores the masked value and, on the 0->1 enable edge, loads the latch.
    void write_control(unsigned channel, std::uint32_t value, std::uint32_t mask) noexcept;

    // Runs one channel's block (the body of run_active); returns the units moved.
    std::uint32_t transfer(unsigned channel, mmio::GbaBus& bus, std::uint16_t& if_);
};

}  // namespace zelvo::gba::dma
