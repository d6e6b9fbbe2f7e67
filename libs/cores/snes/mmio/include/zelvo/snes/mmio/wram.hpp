/*
 * Reads and writes work RAM through the address in bus.wram_port, which write_address sets a piece
 * at a time and each port access steps. Every writer here keeps it within 17 bits, which is why it
 * can index wram unchecked. The peek functions leave it alone.
 */
#pragma once
// The work-RAM port WMDATA/WMADD ($2180-$2183): a 17-bit address that steps after each access.

#include <cstdint>

#include "zelvo/snes/mmio/bus.hpp"

namespace zelvo::snes::mmio::wram {

inline constexpr std::uint32_t port_mask = map::wram_size - 1;

inline std::uint8_t read_port(SnesBus& bus) noexcept {
    const std::uint8_t value = bus.wram[bus.wram_port];
    // The mask wraps 0x1FFFF to 0.
    bus.wram_port = (bus.wram_port + 1) & port_mask;
    return value;
}
inline void write_port(SnesBus& bus, std::uint8_t value) noexcept {
    bus.wram[bus.wram_port] = value;
    bus.wram_port = (bus.wram_port + 1) & port_mask;
}
inline std::uint8_t peek_port(const SnesBus& bus) noexcept { return bus.wram[bus.wram_port]; }

// WMADDL, WMADDM, WMADDH: n = 0, 1, 2.
inline void write_address(SnesBus& bus, unsigned n, std::uint8_t value) noexcept {
    // Each case replaces its own bits and keeps the others: writing $34 as n = 1 turns 0x1FF80
    // into 0x13480. The top piece takes only bit 0 of the value.
    switch (n) {
        case 0: bus.wram_port = (bus.wram_port & 0x1FF00) | value; break;
        case 1: bus.wram_port = (bus.wram_port & 0x100FF) | (static_cast<std::uint32_t>(value) << 8); break;
        default: bus.wram_port = (bus.wram_port & 0x0FFFF) | (static_cast<std::uint32_t>(value & 1) << 16); break;
    }
}
inline std::uint8_t peek_address(const SnesBus& bus, unsigned n) noexcept {
    switch (n) {
        case 0: return static_cast<std::uint8_t>(bus.wram_port);
        case 1: return static_cast<std::uint8_t>(bus.wram_port >> 8);
        default: return static_cast<std::uint8_t>((bus.wram_port >> 16) & 1);
    }
}

}  // namespace zelvo::snes::mmio::wram
