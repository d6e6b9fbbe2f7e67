/*
 * Turns a bank and address into a kind of memory and an offset within it, using nothing but the
 * arguments, so a changed SA-1 register takes effect at the next call. decode is the S-CPU's
 * entry: it settles work RAM, I-RAM and the register window, then hands the rest to cpu_view,
 * which chooses a layout by coprocessor first and by map mode second. sa1_view is the SA-1's own
 * entry and shares sa1_rom_offset with the S-CPU side. region_of reduces a result to the code used
 * for tracking, and access_time works from the address alone.
 */
#pragma once
// The S-CPU's and the SA-1's memory maps: what one (bank, address) decodes to, and the access time
// of each region. Decoding is a few comparisons on every bus cycle, so it is inline here.

#include <array>
#include <cstdint>

#include "zelvo/snes/cartridge/cartridge.hpp"

namespace zelvo::snes::mmio::map {

enum class MappedKind : std::uint8_t { Wram, Iram, SaveRam, Rom, ChipMemory, Io, Unmapped };

// The offset counts from the start of the memory that kind names. Equality compares all three
// fields, so the factories fill the unused ones with fixed values and two unmapped results compare
// equal.
struct Mapped {
    MappedKind kind = MappedKind::Unmapped;
    bool is_ram = false;       // ChipMemory only
    std::uint32_t offset = 0;  // the 16-bit address for Io

    static constexpr Mapped wram(std::uint32_t o) noexcept { return {MappedKind::Wram, false, o}; }
    static constexpr Mapped iram(std::uint32_t o) noexcept { return {MappedKind::Iram, false, o}; }
    static constexpr Mapped save_ram(std::uint32_t o) noexcept { return {MappedKind::SaveRam, false, o}; }
    static constexpr Mapped rom(std::uint32_t o) noexcept { return {MappedKind::Rom, false, o}; }
    static constexpr Mapped chip(bool ram, std::uint32_t o) noexcept { return {MappedKind::ChipMemory, ram, o}; }
    static constexpr Mapped io(std::uint16_t a) noexcept { return {MappedKind::Io, false, a}; }
    static constexpr Mapped unmapped() noexcept { return {MappedKind::Unmapped, false, 0}; }
    friend constexpr bool operator==(const Mapped&, const Mapped&) = default;
};

// Region codes of resolve and of the access tracker.
namespace region {
inline constexpr std::uint8_t wram = 0;
inline constexpr std::uint8_t iram = 1;
inline constexpr std::uint8_t save_ram = 2;
inline constexpr std::uint8_t rom = 3;
inline constexpr std::uint8_t io = 4;
// region_of never returns this one, as no MappedKind stands for sound memory.
inline constexpr std::uint8_t audio_ram = 5;
inline constexpr std::uint8_t none = 255;
}  // namespace region

constexpr std::uint8_t region_of(const Mapped& m) noexcept {
    switch (m.kind) {
        case MappedKind::Wram: return region::wram;
        case MappedKind::Iram: return region::iram;
        case MappedKind::SaveRam: return region::save_ram;
        case MappedKind::Rom: return region::rom;
        // Memory seen through a coprocessor layout shares the code of the plain layouts, so BW-RAM
        // counts as save RAM.
        case MappedKind::ChipMemory: return m.is_ram ? region::save_ram : region::rom;
        case MappedKind::Io: return region::io;
        case MappedKind::Unmapped: break;
    }
    return region::none;
}

// The SA-1 registers the maps read: CXB, DXB, EXB, FXB ($2220-$2223), BMAPS ($2224), BMAP ($2225).
struct Sa1MapRegisters {
    // With these defaults each of the four areas shows the 1 MiB block of its own number.
    std::array<std::uint8_t, 4> rom_banks{0, 1, 2, 3};
    std::uint8_t bmaps = 0;
    // Bits 0-4 pick the 8 KiB block at $6000-$7FFF for the SA-1, and bit 7 takes plain BW-RAM out
    // of that window. bmaps does the block choice for the S-CPU and has no such bit here.
    std::uint8_t bmap = 0;
};

using cartridge::SnesCartridge;

// Must stay a power of two: the WRAM port derives its wrap mask from it.
inline constexpr std::uint32_t wram_size = 0x20000;

// Master cycles of one bus cycle at (bank, address).
constexpr unsigned access_time(std::uint8_t bank, std::uint16_t address, bool fast_rom) noexcept {
    // Bit 6 clear means banks $00-$3F and $80-$BF. The tests below rise in address order, each
    // relying on the ones before it. With fast_rom set, $80:8000 takes 6 cycles but $00:8000 still
    // takes 8.
    if ((bank & 0x40) == 0) {
        if (address >= 0x8000) return (bank & 0x80) && fast_rom ? 6 : 8;
        if (address < 0x2000) return 8;
        if (address < 0x4000) return 6;
        if (address < 0x4200) return 12;
        if (address < 0x6000) return 6;
        return 8;
    }
    if (bank < 0x80) return 8;
    return fast_rom ? 6 : 8;
}

namespace detail {

inline Mapped lorom(const SnesCartridge& cart, std::uint8_t bank, std::uint16_t address, bool with_sram) noexcept {
    const std::uint8_t b = bank & 0x7F;
    // Banks $7E and $7F are left out because decode gives them to work RAM, while $FE and $FF do
    // reach save RAM. Without save RAM these addresses fall through to ROM.
    if (with_sram && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) && address < 0x8000 && !cart.sram.empty()) {
        // Each bank holds 32 KiB, so $71:0010 gives 0x8010 before the reduction.
        return Mapped::save_ram(cart.reduce_sram((static_cast<std::uint32_t>(bank & 0x0F) << 15) | address));
    }
    if ((bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000) return Mapped::unmapped();
    // Address bit 15 is dropped, so both halves of a bank with bit 6 set show the same 32 KiB.
    // $81:8123 gives 0x8123 before the reduction.
    return Mapped::rom(cart.reduce_rom((static_cast<std::uint32_t>(b) << 15) | (address & 0x7FFF)));
}

inline Mapped hirom(const SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) noexcept {
    if ((bank & 0x40) == 0 && address >= 0x6000 && address < 0x8000) {
        // Matches banks $20-$3F and $A0-$BF, since bit 6 is already known to be clear.
        if ((bank & 0x60) == 0x20 && !cart.sram.empty()) {
            // Each bank adds 8 KiB: $21:6010 gives 0x2010 before the reduction.
            return Mapped::save_ram(
                cart.reduce_sram((static_cast<std::uint32_t>(bank & 0x1F) << 13) | (address - 0x6000u)));
        }
        return Mapped::unmapped();
    }
    return Mapped::rom(cart.reduce_rom((static_cast<std::uint32_t>(bank & 0x3F) << 16) | address));
}

// Callers pass either banks $C0-$FF or the upper half of a bank with bit 6 clear; other addresses
// would still get an offset, but a meaningless one.
inline std::uint32_t sa1_rom_offset(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                                    std::uint16_t address) noexcept {
    std::uint32_t offset;
    if (bank >= 0xC0) {
        // Bank bits 4-5 choose the register and its low three bits the 1 MiB block. With
        // rom_banks[1] at 5, $D2:1234 gives 0x521234 before the reduction.
        const std::uint8_t reg = sa1.rom_banks[(bank >> 4) & 3];
        offset =
            (static_cast<std::uint32_t>(reg & 7) << 20) | (static_cast<std::uint32_t>(bank & 0x0F) << 16) | address;
    } else {
        // Banks $00-$1F CXB, $20-$3F DXB, $80-$9F EXB, $A0-$BF FXB.
        const unsigned group = ((bank >> 5) & 1) | ((bank >> 6) & 2);
        const std::uint8_t reg = sa1.rom_banks[group];
        // Bit 7 of the register decides whether it applies to these 32 KiB banks; when clear, the
        // block is the group number. For $20:8000, DXB = $85 gives 0x500000 and DXB = $05 gives
        // 0x100000.
        const std::uint32_t block = (reg & 0x80) ? (reg & 7u) : group;
        offset = (block << 20) | (static_cast<std::uint32_t>(bank & 0x1F) << 15) | (address & 0x7FFF);
    }
    return cart.reduce_rom(offset);
}

inline Mapped sa1_cpu(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                      std::uint16_t address) noexcept {
    if ((bank & 0x40) == 0) {
        if (address >= 0x8000) return Mapped::chip(false, sa1_rom_offset(cart, sa1, bank, address));
        if (address >= 0x6000) {
            // With bmaps at 2, $6010 gives 0x4010. BW-RAM offsets leave here without a reduction
            // to the RAM's length, unlike ROM offsets.
            return Mapped::chip(true, (static_cast<std::uint32_t>(sa1.bmaps & 0x1F) << 13) | (address - 0x6000u));
        }
        // decode answers addresses below $6000 itself, so this result is for direct callers of
        // cpu_view.
        return Mapped::unmapped();
    }
    if (bank >= 0x40 && bank <= 0x4F) {
        // Only two bank bits count, so 256 KiB repeats every four banks: $45:0000 gives 0x10000,
        // as $41:0000 does.
        return Mapped::chip(true, (static_cast<std::uint32_t>(bank & 3) << 16) | address);
    }
    if (bank >= 0xC0) return Mapped::chip(false, sa1_rom_offset(cart, sa1, bank, address));
    return Mapped::unmapped();
}

}  // namespace detail

inline Mapped superfx_view(const SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) noexcept {
    if ((bank & 0x40) == 0) {
        if (address >= 0x8000) {
            // The same ROM appears here in 32 KiB banks and further down in 64 KiB banks: $02:8000
            // and $41:0000 both give 0x10000 before the reduction.
            return Mapped::chip(false,
                                cart.reduce_rom((static_cast<std::uint32_t>(bank & 0x3F) << 15) | (address & 0x7FFF)));
        }
        if (address >= 0x6000) {
            if (cart.sram.empty()) return Mapped::unmapped();
            // The bank plays no part, so every bank with bit 6 clear shows the same first 8 KiB of
            // RAM.
            return Mapped::chip(true, cart.reduce_sram(address - 0x6000u));
        }
        return Mapped::unmapped();
    }
    const std::uint8_t b = bank & 0x7F;
    if (b < 0x60) {
        return Mapped::chip(false, cart.reduce_rom((static_cast<std::uint32_t>(bank & 0x1F) << 16) | address));
    }
    if (b <= 0x7D || bank >= 0xE0) {
        if (cart.sram.empty()) return Mapped::unmapped();
        // The whole bank number goes into the offset, which leaves it to reduce_sram to bring it
        // within the RAM.
        return Mapped::chip(true, cart.reduce_sram((static_cast<std::uint32_t>(bank) << 16) | address));
    }
    return Mapped::unmapped();
}

// The cartridge part of the S-CPU map: banks $00-$3F/$80-$BF at $6000-$FFFF and banks $40-$7D,
// $C0-$FF.
inline Mapped cpu_view(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                       std::uint16_t address) noexcept {
    // The coprocessor goes first because these two chips replace the cartridge layout whatever
    // map_mode says.
    switch (cart.coprocessor.kind) {
        case cartridge::Coprocessor::superfx: return superfx_view(cart, bank, address);
        case cartridge::Coprocessor::sa1: return detail::sa1_cpu(cart, sa1, bank, address);
        default: break;
    }
    switch (cart.map_mode) {
        case cartridge::MapMode::HiRom:
        case cartridge::MapMode::ExHiRom: return detail::hirom(cart, bank, address);
        case cartridge::MapMode::LoRom: return detail::lorom(cart, bank, address, true);
        // The remaining map modes get the LoROM layout without its save RAM window, so banks
        // $70-$7D show ROM.
        default: return detail::lorom(cart, bank, address, false);
    }
}

// The whole S-CPU map.
inline Mapped decode(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                     std::uint16_t address) noexcept {
    // Has to come before cpu_view, whose plain layouts would answer these two banks with ROM.
    // $7F:0000 becomes offset 0x10000.
    if (bank >= 0x7E && bank <= 0x7F) {
        return Mapped::wram((static_cast<std::uint32_t>(bank - 0x7E) << 16) | address);
    }
    if ((bank & 0x40) == 0) {
        // The first 8 KiB of bank $7E, mirrored into every bank with bit 6 clear.
        if (address < 0x2000) return Mapped::wram(address);
        if (address < 0x6000) {
            // The mask matches $3000-$37FF, the 2 KiB of I-RAM, which must be taken out before the
            // rest of the window becomes I/O.
            if (cart.coprocessor.kind == cartridge::Coprocessor::sa1 && (address & 0xF800) == 0x3000) {
                return Mapped::iram(address - 0x3000u);
            }
            return Mapped::io(address);
        }
    }
    return cpu_view(cart, sa1, bank, address);
}

// The SA-1 processor's map (it sees no work RAM).
inline Mapped sa1_view(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                       std::uint16_t address) noexcept {
    if ((bank & 0x40) == 0) {
        // I-RAM shows at two places on this side: $0005 and $3005 both give offset 5.
        if (address < 0x0800) return Mapped::iram(address);
        if (address >= 0x2200 && address < 0x2400) return Mapped::io(address);
        if (address >= 0x3000 && address < 0x3800) return Mapped::iram(address - 0x3000u);
        if (address >= 0x6000 && address < 0x8000) {
            // sa1_sees_bw_ram repeats this test and the bank test below, so a change to either
            // belongs in both functions.
            if (sa1.bmap & 0x80) return Mapped::unmapped();
            return Mapped::chip(true, (static_cast<std::uint32_t>(sa1.bmap & 0x1F) << 13) | (address - 0x6000u));
        }
        if (address >= 0x8000) return Mapped::chip(false, detail::sa1_rom_offset(cart, sa1, bank, address));
        return Mapped::unmapped();
    }
    // Bit 6 is set by now, so this means banks $40-$4F.
    if (bank <= 0x4F) return Mapped::chip(true, (static_cast<std::uint32_t>(bank & 3) << 16) | address);
    if (bank >= 0xC0) return Mapped::chip(false, detail::sa1_rom_offset(cart, sa1, bank, address));
    return Mapped::unmapped();
}

// Whether sa1_view gives BW-RAM there, without working out ROM offsets.
inline bool sa1_sees_bw_ram(const Sa1MapRegisters& sa1, std::uint8_t bank, std::uint16_t address) noexcept {
    if ((bank & 0x40) == 0) return address >= 0x6000 && address < 0x8000 && (sa1.bmap & 0x80) == 0;
    return bank <= 0x4F;
}

}  // namespace zelvo::snes::mmio::map
