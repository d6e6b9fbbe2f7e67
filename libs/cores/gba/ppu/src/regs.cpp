// The picture unit's side of the address space: the DISPSTAT and affine reference-point write hooks,
// the palette RAM, VRAM and OAM handlers with their mirrors and byte-write rules, and the restore of
// the blend registers from an I/O image.

#include <cstddef>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {

namespace {

constinit zelvo::log::Target log_target{"gba::ppu"};
zelvo::log::RateLimit oam_byte_write_limit;

constexpr std::uint32_t palette_offset(std::uint32_t address) noexcept { return address & 0x3FF; }
constexpr std::uint32_t oam_offset(std::uint32_t address) noexcept { return address & 0x3FF; }

// Each byte of a multi-byte access is reduced on its own, so an access that crosses the end of a
// mirror wraps to its start.
template <std::uint32_t (*Offset)(std::uint32_t) noexcept>
std::uint32_t read_bytes(const std::vector<std::uint8_t>& memory, std::uint32_t address, unsigned width) noexcept {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{memory[Offset(address + i)]} << (8 * i);
    return value;
}

template <std::uint32_t (*Offset)(std::uint32_t) noexcept>
void write_bytes(std::vector<std::uint8_t>& memory, std::uint32_t address, std::uint32_t value,
                 unsigned width) noexcept {
    for (unsigned i = 0; i < width; ++i) memory[Offset(address + i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t vram_offset_of(std::uint32_t address) noexcept { return GbaPpu::vram_offset(address); }

std::uint16_t read16(std::span<const std::uint8_t> image, std::size_t offset) noexcept {
    return static_cast<std::uint16_t>(image[offset] | (image[offset + 1] << 8));
}

}  // namespace

void GbaPpu::write_dispstat(std::uint32_t value, std::uint32_t mask) noexcept {
    const auto v = static_cast<std::uint16_t>((value & mask) | (dispstat & ~mask));
    const bool match = (v >> dispstat::vcount_compare_shift) == (vcount & 0xFF);
    dispstat = static_cast<std::uint16_t>((v & ~dispstat::vcounter) | (match ? dispstat::vcounter : 0));
}

void GbaPpu::write_bg_ref(unsigned index, std::uint32_t value, std::uint32_t mask) noexcept {
    if (index >= bg_ref.size()) return;
    mask &= bg_ref_write_mask;
    const std::uint32_t v = (value & mask) | (bg_ref[index] & ~mask);
    bg_ref[index] = v;
    bg_ref_current[index] = sign_extend_28(v);
}

void GbaPpu::restore_blend_registers(std::span<const std::uint8_t> io_image) {
    using mmio::io_offset;
    if (io_image.size() < io_offset(RegisterId::BLDY) + 2) zelvo::fatal("I/O image too short for the blend registers");
    mosaic = read16(io_image, io_offset(RegisterId::MOSAIC));
    bldcnt = read16(io_image, io_offset(RegisterId::BLDCNT)) & bldcnt_mask;
    bldalpha = read16(io_image, io_offset(RegisterId::BLDALPHA)) & bldalpha_mask;
    bldy = read16(io_image, io_offset(RegisterId::BLDY)) & bldy_mask;
}

std::uint32_t GbaPpu::read_palette(std::uint32_t address, unsigned width) const noexcept {
    return read_bytes<palette_offset>(palette, address, width);
}

void GbaPpu::write_palette(std::uint32_t address, std::uint32_t value, unsigned width) noexcept {
    if (width == 1) {
        // Palette RAM has a 16-bit data bus: a byte lands in both halves of its halfword.
        const std::uint32_t o = address & 0x3FE;
        palette[o] = static_cast<std::uint8_t>(value);
        palette[o + 1] = static_cast<std::uint8_t>(value);
    } else {
        write_bytes<palette_offset>(palette, address, value, width);
    }
    ++palette_writes;
}

std::uint32_t GbaPpu::read_vram(std::uint32_t address, unsigned width) const noexcept {
    return read_bytes<vram_offset_of>(vram, address, width);
}

void GbaPpu::write_vram(std::uint32_t address, std::uint32_t value, unsigned width) noexcept {
    if (width == 1) {
        // Byte writes reach only the background area (which reaches further in the bitmap modes);
        // in the object tile area they are dropped.
        const std::uint32_t o = vram_offset(address);
        const std::uint32_t limit = (dispctl & dispctl::mode) <= 2 ? 0x10000 : 0x14000;
        if (o >= limit) return;
        const std::uint32_t aligned = o & ~1u;
        vram[aligned] = static_cast<std::uint8_t>(value);
        vram[aligned + 1] = static_cast<std::uint8_t>(value);
    } else {
        write_bytes<vram_offset_of>(vram, address, value, width);
    }
    ++vram_writes;
}

std::uint32_t GbaPpu::read_oam(std::uint32_t address, unsigned width) const noexcept {
    return read_bytes<oam_offset>(oam, address, width);
}

void GbaPpu::write_oam(std::uint32_t address, std::uint32_t value, unsigned width) noexcept {
    if (width == 1) {
        // OAM ignores byte writes altogether.
        ZELVO_LOG_LIMITED(log_target, oam_byte_write_limit, zelvo::log::Level::error,
                          "Attempted to write to OAM with byte width (address 0x{:08X})", address);
        return;
    }
    write_bytes<oam_offset>(oam, address, value, width);
    ++oam_writes;
}

}  // namespace zelvo::gba::ppu
