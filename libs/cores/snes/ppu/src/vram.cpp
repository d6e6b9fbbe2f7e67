// The VRAM ports (VMAIN address remapping, increment step and the read prefetch buffer) and the
// CGRAM ports with their byte-pair flip-flop.

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {

std::uint16_t SnesPpu::vram_effective_address() const noexcept {
    const std::uint16_t a = vram_address;
    std::uint16_t remapped = a;
    // VMAIN bits 2-3 rotate the low 8, 9 or 10 bits so that 2, 4 and 8 bpp characters can be
    // written as bitmap rows.
    switch ((vmain >> 2) & 3) {
        case 1: remapped = static_cast<std::uint16_t>((a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7)); break;
        case 2: remapped = static_cast<std::uint16_t>((a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7)); break;
        case 3: remapped = static_cast<std::uint16_t>((a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7)); break;
        default: break;
    }
    return remapped & 0x7FFF;
}

std::uint16_t SnesPpu::vram_step() const noexcept {
    switch (vmain & 3) {
        case 0: return 1;
        case 1: return 32;
        default: return 128;
    }
}

void SnesPpu::write_vram_low(std::uint8_t value) noexcept {
    std::uint16_t& word = vram[vram_effective_address()];
    word = static_cast<std::uint16_t>((word & 0xFF00) | value);
    ++vram_write_count;
    if ((vmain & 0x80) == 0) vram_address = static_cast<std::uint16_t>(vram_address + vram_step());
}

void SnesPpu::write_vram_high(std::uint8_t value) noexcept {
    std::uint16_t& word = vram[vram_effective_address()];
    word = static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
    ++vram_write_count;
    if ((vmain & 0x80) != 0) vram_address = static_cast<std::uint16_t>(vram_address + vram_step());
}

// A read hands out the buffer filled by the previous access, then refills it from the address as
// it stands before the increment.
std::uint8_t SnesPpu::read_vram_low() noexcept {
    const auto result = static_cast<std::uint8_t>(vram_prefetch & 0xFF);
    if ((vmain & 0x80) == 0) {
        vram_prefetch = vram[vram_effective_address()];
        vram_address = static_cast<std::uint16_t>(vram_address + vram_step());
    }
    return result;
}

std::uint8_t SnesPpu::read_vram_high() noexcept {
    const auto result = static_cast<std::uint8_t>(vram_prefetch >> 8);
    if ((vmain & 0x80) != 0) {
        vram_prefetch = vram[vram_effective_address()];
        vram_address = static_cast<std::uint16_t>(vram_address + vram_step());
    }
    return result;
}

void SnesPpu::write_cgram_data(std::uint8_t value) noexcept {
    if (!cgram_high_next) {
        cgram_latch = value;
        cgram_high_next = true;
        return;
    }
    cgram[cgram_address] = static_cast<std::uint16_t>(((value << 8) & 0x7F00) | cgram_latch);
    ++cgram_address;
    ++cgram_write_count;
    cgram_high_next = false;
}

std::uint8_t SnesPpu::cgram_port_byte() const noexcept {
    const std::uint16_t color = cgram[cgram_address];
    return static_cast<std::uint8_t>(cgram_high_next ? color >> 8 : color & 0xFF);
}

std::uint8_t SnesPpu::read_cgram_data() noexcept {
    const std::uint8_t result = cgram_port_byte();
    if (cgram_high_next) {
        ++cgram_address;
        cgram_high_next = false;
    } else {
        cgram_high_next = true;
    }
    return result;
}

}  // namespace zelvo::snes::ppu
