#pragma once
// The two controller ports as the S-CPU sees them: the serial registers $4016/$4017 and the
// automatic reading at the start of vblank. Only standard pads are modelled.

#include <cstdint>

#include "zelvo/snes/mmio/cpu_io.hpp"

namespace zelvo::snes::mmio::joypad {

// Bit 15 first: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R, then four zero bits.
std::uint8_t serial_read(CpuIo& io, unsigned port) noexcept;
std::uint8_t serial_peek(const CpuIo& io, unsigned port) noexcept;
// JOYSER0 write: the falling edge of the strobe latches both pads.
void write_strobe(CpuIo& io, std::uint8_t value) noexcept;
// The whole automatic read at once; HVBJOY's busy bit is never seen.
void auto_read(CpuIo& io) noexcept;

}  // namespace zelvo::snes::mmio::joypad
