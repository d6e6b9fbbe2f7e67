#pragma once
// The S-CPU's own I/O block: interrupt enables and flags (NMI, H/V timer IRQ), the multiplier and
// divider, and the state the joypad registers read. The multiplier and divider deliver their
// results at once; the hardware's few cycles of delay are not modelled.

#include <array>
#include <cstdint>

namespace zelvo::snes::mmio {

struct CpuIo {
    bool nmi_line = false;
    bool nmi_pending = false;
    std::uint16_t htime = 0x1FF;
    std::uint16_t vtime = 0x1FF;
    bool irq_flag = false;
    bool coprocessor_irq = false;
    std::uint8_t nmitimen = 0;
    std::uint8_t rdnmi = 0;
    std::array<std::uint16_t, 2> pad_buttons{0, 0};
    std::array<std::uint16_t, 4> auto_read{0, 0, 0, 0};
    std::array<std::uint16_t, 2> pad_shift{0, 0};
    bool pad_strobe = false;
    std::uint16_t dividend = 0xFFFF;
    std::uint16_t quotient = 0;
    std::uint16_t product = 0;
    std::uint8_t multiplicand = 0xFF;
    std::uint8_t multiplier = 0;
    std::uint8_t divisor = 0;

    // The power-on reset: interrupt and joypad state cleared, pad words and arithmetic kept.
    void power_on() noexcept;

    void write_nmitimen(std::uint8_t value) noexcept;
    // RDNMI: the flag, then cleared together with the NMI line.
    std::uint8_t read_rdnmi() noexcept;
    // TIMEUP: the timer IRQ flag, then cleared.
    std::uint8_t read_timeup() noexcept;
    void write_multiplier(std::uint8_t value) noexcept;
    void write_divisor(std::uint8_t value) noexcept;

    // Vblank begins: NMI flag set, an NMI on the line's rising edge.
    void vblank_start() noexcept;
    void vblank_end() noexcept;

    std::uint8_t timer_mode() const noexcept { return static_cast<std::uint8_t>((nmitimen >> 4) & 3); }
    bool irq_requested() const noexcept { return irq_flag || coprocessor_irq; }
};

// HVBJOY from the master clock: bit 7 in vblank (from line 225), bit 6 in hblank (dot 274 on).
constexpr std::uint8_t hvbjoy(std::uint64_t now, std::uint64_t cycles_per_frame) noexcept {
    std::uint8_t value = 0;
    if (now % cycles_per_frame >= 306900) value |= 0x80;
    if (now % 1364 >= 1096) value |= 0x40;
    return value;
}

}  // namespace zelvo::snes::mmio
