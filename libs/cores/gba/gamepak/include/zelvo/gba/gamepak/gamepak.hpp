#pragma once
// The GBA GamePak: the ROM image and 64 KiB of save RAM, answering the bus for
// 0x08000000-0x0FFFFFFF. The three wait-state windows 0x08, 0x0A and 0x0C show the same 32 MiB;
// a smaller ROM reads 0 above its end (no mirroring of small ROMs). Save RAM is plain memory here,
// reached at any width, not an 8-bit bus with a flash or EEPROM protocol.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelvo/core-api/records.hpp"
#include "zelvo/gba/mmio/access.hpp"
#include "zelvo/gba/mmio/bus.hpp"

namespace zelvo::gba::gamepak {

class GamePak {
public:
    static constexpr std::uint32_t sram_size = 0x10000;
    static constexpr std::uint32_t start = 0x08000000;
    static constexpr std::uint32_t end = 0x0FFFFFFF;

    // Takes the ROM bytes; save RAM starts zero.
    explicit GamePak(std::vector<std::uint8_t> rom);

    std::string title() const;
    CartridgeInfo cartridge_info() const;

    std::span<const std::uint8_t> rom() const noexcept { return rom_; }
    std::span<std::uint8_t> sram() noexcept { return sram_; }
    std::span<const std::uint8_t> sram() const noexcept { return sram_; }
    // Replaces save RAM when `bytes` has exactly its length; false (nothing changed) otherwise.
    bool load_sram(std::span<const std::uint8_t> bytes) noexcept;

    // The bus handler over [start, end].
    std::uint32_t read(std::uint32_t address, mmio::Width width) const noexcept;
    std::uint32_t peek(std::uint32_t address, mmio::Width width) const noexcept { return read(address, width); }
    void write(std::uint32_t address, mmio::Width width, std::uint32_t value);
    mmio::RegionHandler handler() noexcept { return mmio::region_handler(*this); }
    // Maps the handler into a bus.
    void map_into(mmio::GbaBus& bus) { bus.map_range(start, end, handler()); }

private:
    std::vector<std::uint8_t> rom_;
    std::vector<std::uint8_t> sram_;
};

}  // namespace zelvo::gba::gamepak
