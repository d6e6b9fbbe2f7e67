// Serial and automatic reading of the two standard pads.

#include "zelvo/snes/mmio/joypad.hpp"

namespace zelvo::snes::mmio::joypad {

std::uint8_t serial_read(CpuIo& io, unsigned port) noexcept {
    port &= 1;
    // While the strobe is high the live top button is returned and nothing shifts, so repeated
    // reads give the same bit.
    if (io.pad_strobe) return static_cast<std::uint8_t>(io.pad_buttons[port] >> 15);
    const auto bit = static_cast<std::uint8_t>(io.pad_shift[port] >> 15);
    // Ones enter from the right, so after sixteen reads the port keeps returning 1.
    io.pad_shift[port] = static_cast<std::uint16_t>((io.pad_shift[port] << 1) | 1);
    return bit;
}

std::uint8_t serial_peek(const CpuIo& io, unsigned port) noexcept {
    port &= 1;
    return static_cast<std::uint8_t>((io.pad_strobe ? io.pad_buttons[port] : io.pad_shift[port]) >> 15);
}

void write_strobe(CpuIo& io, std::uint8_t value) noexcept {
    const bool strobe = (value & 1) != 0;
    // The buttons are latched on the falling edge; writing 0 again does not reload them.
    if (!strobe && io.pad_strobe) io.pad_shift = io.pad_buttons;
    io.pad_strobe = strobe;
}

void auto_read(CpuIo& io) noexcept {
    io.pad_strobe = false;
    io.auto_read = {io.pad_buttons[0], io.pad_buttons[1], 0, 0};
    // Leaves the serial side as if all sixteen bits had been read out.
    io.pad_shift = {0xFFFF, 0xFFFF};
}

}  // namespace zelvo::snes::mmio::joypad
