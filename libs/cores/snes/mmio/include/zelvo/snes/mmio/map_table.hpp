#pragma once
// The S-CPU map compiled into one entry per 8 KiB page, built once per cartridge: an access is a
// table lookup, an add and a mask. Pages whose decoding depends on coprocessor registers (the
// SA-1's bank and BW-RAM registers, its I-RAM beside the register window) and pages where a
// memory whose length is no power of two wraps inside the page are decoded by the rules.

#include <array>
#include <cstdint>

#include "zelvo/snes/mmio/map.hpp"

namespace zelvo::snes::mmio::map {

struct PageEntry {
    std::uint32_t base = 0;           // offset of the page's first byte
    std::uint32_t mask = 0xFFFFFFFF;  // applied after adding the offset within the page
    MappedKind kind = MappedKind::Unmapped;
    bool is_ram = false;
    bool by_rules = true;
};

class MapTable {
public:
    static constexpr unsigned page_bits = 13;
    static constexpr std::uint32_t page_size = 1u << page_bits;
    static constexpr std::size_t page_count = 256u << (16 - page_bits);

    MapTable() = default;
    explicit MapTable(const SnesCartridge& cart) noexcept { build(cart); }
    void build(const SnesCartridge& cart) noexcept;

    Mapped decode(const SnesCartridge& cart, const Sa1MapRegisters& sa1, std::uint8_t bank,
                  std::uint16_t address) const noexcept {
        const PageEntry& e = pages_[(static_cast<std::size_t>(bank) << (16 - page_bits)) | (address >> page_bits)];
        if (e.by_rules) [[unlikely]]
            return map::decode(cart, sa1, bank, address);
        return {e.kind, e.is_ram, (e.base + (address & (page_size - 1))) & e.mask};
    }
    const PageEntry& page(std::uint8_t bank, std::uint16_t address) const noexcept {
        return pages_[(static_cast<std::size_t>(bank) << (16 - page_bits)) | (address >> page_bits)];
    }

private:
    std::array<PageEntry, page_count> pages_{};
};

}  // namespace zelvo::snes::mmio::map
