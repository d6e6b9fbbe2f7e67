// Interrupt flags, NMI edges and the arithmetic unit of the S-CPU's I/O block.

#include "zelvo/snes/mmio/cpu_io.hpp"

namespace zelvo::snes::mmio {

// Puts the interrupt, timer and pad-shift state back to its starting values. The multiply and
// divide registers and pad_buttons are not written here, so they live through a power-on.
void CpuIo::power_on() noexcept {
    nmi_line = false;
    nmi_pending = false;
    irq_flag = false;
    coprocessor_irq = false;
    htime = 0x1FF;
    vtime = 0x1FF;
    nmitimen = 0;
    rdnmi = 0;
    auto_read = {0, 0, 0, 0};
    pad_shift = {0, 0};
    pad_strobe = false;
}

void CpuIo::write_nmitimen(std::uint8_t value) noexcept {
    nmitimen = value;
    // The flag survives while bit 4 or bit 5 is set: writing 0x10 keeps it, 0x00 or 0x81 drops it.
    if ((value & 0x30) == 0) irq_flag = false;
    if ((rdnmi & 0x80) == 0) {
        // With bit 7 of rdnmi clear the line stays low whatever the enable bit says, so
        // vblank_start later sees a rising edge.
        nmi_line = false;
        return;
    }
    const bool enable = (value & 0x80) != 0;
    // Enabling NMI while the flag is still set raises it at once; only a rising edge counts.
    if (enable && !nmi_line) nmi_pending = true;
    nmi_line = enable;
}

std::uint8_t CpuIo::read_rdnmi() noexcept {
    const std::uint8_t value = rdnmi;
    rdnmi &= 0x7F;
    // Lowering the line along with the flag means a later NMITIMEN write cannot raise a second NMI
    // until vblank_start sets the flag again.
    nmi_line = false;
    return value;
}

std::uint8_t CpuIo::read_timeup() noexcept {
    const std::uint8_t value = irq_flag ? 0x80 : 0x00;
    irq_flag = false;
    return value;
}

void CpuIo::write_multiplier(std::uint8_t value) noexcept {
    multiplier = value;
    product = static_cast<std::uint16_t>(multiplicand * value);
}

void CpuIo::write_divisor(std::uint8_t value) noexcept {
    divisor = value;
    if (value != 0) {
        quotient = static_cast<std::uint16_t>(dividend / value);
        product = static_cast<std::uint16_t>(dividend % value);
    } else {
        // Division by zero does not trap: the quotient becomes all ones and the dividend comes
        // back as the remainder.
        quotient = 0xFFFF;
        product = dividend;
    }
}

void CpuIo::vblank_start() noexcept {
    rdnmi |= 0x80;
    const bool enable = (nmitimen & 0x80) != 0;
    if (enable && !nmi_line) nmi_pending = true;
    nmi_line = enable;
}

void CpuIo::vblank_end() noexcept {
    rdnmi &= 0x7F;
    nmi_line = false;
}

}  // namespace zelvo::snes::mmio
