#pragma once
// An SNES cartridge as the machine sees it: the ROM image without its copier header, the internal
// header found by scoring, the memory-map kind, the coprocessor and the zero-filled save memory.
// Coprocessors other than the SA-1 and the SuperFX are recorded only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::snes::cartridge {

enum class MapMode : std::uint8_t {
    LoRom = 0,
    HiRom = 1,
    Sdd1 = 2,
    Sa1 = 3,
    ExHiRom = 5,
    Spc7110 = 10,
};

// "LoROM", "HiROM", "S-DD1", "SA-1", "ExHiROM", "SPC7110".
std::string_view map_mode_name(MapMode mode) noexcept;
// The low nibble of the header's map-mode byte; a nibble without a map kind gives LoROM.
MapMode map_mode_from_byte(std::uint8_t byte) noexcept;

// The cartridge chip from the header's chipset byte. Kinds 1 to 6 are the header's chip nibbles
// 0 to 5; kind 7 keeps the raw high nibble.
struct Coprocessor {
    static constexpr std::uint8_t none = 0;
    static constexpr std::uint8_t superfx = 2;
    static constexpr std::uint8_t sa1 = 4;
    static constexpr std::uint8_t other = 7;

    std::uint8_t kind = none;
    std::uint8_t other_nibble = 0;  // kind 7 only

    static Coprocessor from_chipset(std::uint8_t chipset) noexcept;
    friend bool operator==(const Coprocessor&, const Coprocessor&) = default;
};

// Offsets of the header fields from the header start (the byte the SNES sees at $00:FFC0).
namespace field {
inline constexpr std::ptrdiff_t expansion_ram_size = -3;
inline constexpr std::size_t title = 0x00;
inline constexpr std::size_t title_length = 21;
inline constexpr std::size_t map_mode = 0x15;
inline constexpr std::size_t chipset = 0x16;
inline constexpr std::size_t sram_size = 0x18;
inline constexpr std::size_t region = 0x19;
inline constexpr std::size_t developer = 0x1A;
inline constexpr std::size_t complement = 0x1C;
inline constexpr std::size_t checksum = 0x1E;
}  // namespace field

inline constexpr std::size_t copier_header_size = 512;
// Save memory sizes above this come from a corrupt or foreign header; the cartridge gets none.
inline constexpr std::size_t max_sram_size = 1u << 20;

// PAL for region codes 2 to 12, 16 and 17.
constexpr bool region_is_pal(std::uint8_t code) noexcept { return code < 32 && ((0x31FFCu >> code) & 1u) != 0; }

class SnesCartridge {
public:
    // Takes the bytes over. Fails with InvalidRomHeader when no candidate header scores.
    static std::expected<SnesCartridge, CartridgeError> load(std::vector<std::uint8_t> bytes);
    // The best-scoring header offset among 0x7FC0, 0xFFC0 and 0x40FFC0 (ties to the earlier one).
    static std::optional<std::size_t> find_header(std::span<const std::uint8_t> bytes);
    static unsigned score_header(std::span<const std::uint8_t> bytes, std::size_t offset);

    std::string title() const;
    Region region() const noexcept { return Region::from_code(region_byte()); }
    VideoStandard video_standard() const noexcept {
        return region_is_pal(region_byte()) ? VideoStandard::Pal : VideoStandard::Ntsc;
    }
    CartridgeInfo cartridge_info() const;

    std::uint8_t header_byte(std::size_t offset) const noexcept { return rom[header_offset + offset]; }
    std::uint8_t map_mode_byte() const noexcept { return header_byte(field::map_mode); }
    std::uint8_t chipset_byte() const noexcept { return header_byte(field::chipset); }
    std::uint8_t region_byte() const noexcept { return header_byte(field::region); }
    // Chipset low nibble 2, 5, 6, 9 or 10: the save memory keeps its contents without power.
    bool battery_backed() const noexcept { return ((0x664u >> (chipset_byte() & 0x0F)) & 1u) != 0; }

    // Offset reduction: by the mask for power-of-two lengths, else by the remainder.
    std::uint32_t reduce_rom(std::uint32_t offset) const noexcept {
        return rom_is_power_of_two ? (offset & rom_mask) : static_cast<std::uint32_t>(offset % rom.size());
    }
    // Only meaningful when the save memory is not empty.
    std::uint32_t reduce_sram(std::uint32_t offset) const noexcept {
        return sram_is_power_of_two ? (offset & sram_mask) : static_cast<std::uint32_t>(offset % sram.size());
    }

    std::vector<std::uint8_t> rom;
    std::uint32_t rom_mask = 0;
    bool rom_is_power_of_two = false;
    std::vector<std::uint8_t> sram;
    std::uint32_t sram_mask = 0;
    bool sram_is_power_of_two = false;
    RomIdentity identity;
    std::size_t header_offset = 0;
    Coprocessor coprocessor;
    MapMode map_mode = MapMode::LoRom;
};

// The save memory size the header asks for, before the 1 MiB limit is applied.
std::uint64_t requested_sram_size(std::span<const std::uint8_t> rom, std::size_t header_offset) noexcept;

}  // namespace zelvo::snes::cartridge
