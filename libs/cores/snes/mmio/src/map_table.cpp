// Compiling the S-CPU map rules into page entries.

#include "zelvo/snes/mmio/map_table.hpp"

#include <bit>

namespace zelvo::snes::mmio::map {

namespace {

// Whether the SA-1's registers decide what the page shows.
bool sa1_register_page(std::uint8_t bank, std::uint16_t start) noexcept {
    if (bank >= 0xC0) return true;
    if ((bank & 0x40) != 0) return false;
    return (start >= 0x2000 && start < 0x4000) || start >= 0x6000;
}

// The entry for a memory of `length` bytes whose page starts at the reduced offset `first`.
PageEntry reduced_page(MappedKind kind, bool is_ram, std::uint32_t first, std::size_t length) noexcept {
    if (std::has_single_bit(length)) return {first, static_cast<std::uint32_t>(length - 1), kind, is_ram, false};
    // Modulo reduction: exact only while the page does not run past the end of the memory.
    if (first + MapTable::page_size <= length) return {first, 0xFFFFFFFF, kind, is_ram, false};
    return {};
}

}  // namespace

void MapTable::build(const SnesCartridge& cart) noexcept {
    const Sa1MapRegisters power_on_registers{};
    const bool sa1 = cart.coprocessor.kind == cartridge::Coprocessor::sa1;
    for (std::size_t index = 0; index < page_count; ++index) {
        const auto bank = static_cast<std::uint8_t>(index >> (16 - page_bits));
        const auto start = static_cast<std::uint16_t>((index << page_bits) & 0xFFFF);
        PageEntry& e = pages_[index];
        if (sa1 && sa1_register_page(bank, start)) {
            e = PageEntry{};
            continue;
        }
        const Mapped first = map::decode(cart, power_on_registers, bank, start);
        switch (first.kind) {
            case MappedKind::Wram: e = {first.offset, wram_size - 1, first.kind, false, false}; break;
            case MappedKind::Io: e = {first.offset, 0xFFFFFFFF, first.kind, false, false}; break;
            case MappedKind::Unmapped: e = {0, 0, first.kind, false, false}; break;
            case MappedKind::Rom: e = reduced_page(first.kind, false, first.offset, cart.rom.size()); break;
            case MappedKind::SaveRam: e = reduced_page(first.kind, false, first.offset, cart.sram.size()); break;
            case MappedKind::ChipMemory:
                if (sa1) {
                    // BW-RAM offsets are reduced when accessed.
                    e = {first.offset, 0xFFFFFFFF, first.kind, first.is_ram, false};
                } else {
                    e = reduced_page(first.kind, first.is_ram, first.offset,
                                     first.is_ram ? cart.sram.size() : cart.rom.size());
                }
                break;
            case MappedKind::Iram: e = PageEntry{}; break;
        }
    }
}

}  // namespace zelvo::snes::mmio::map
