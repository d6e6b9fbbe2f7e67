#pragma once
// The GBA cartridge header fields the front ends show: the 12-byte title at 0xA0 and the region
// letter (the game code's last character) at 0xAF, and the cartridge record built from them.
// A ROM shorter than the header gives the part of the title it holds and no region; nothing is
// read past the ROM's end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zelvo/core-api/records.hpp"

namespace zelvo::gba::cartridge {

inline constexpr std::size_t title_offset = 0xA0;
inline constexpr std::size_t title_length = 12;
inline constexpr std::size_t region_letter_offset = 0xAF;
// Region code for a letter the table does not name.
inline constexpr std::uint8_t no_region = 255;

// Title bytes decoded as UTF-8 (invalid sequences become U+FFFD), trailing U+0000 removed.
std::string read_title(std::span<const std::uint8_t> rom);

// Region letter to region code: D Germany 9, E North America 1, F France 6, I Italy 10, J Japan 0,
// P Europe 2, S Spain 8; any other letter `no_region`.
std::uint8_t region_code(std::uint8_t letter) noexcept;

// The header's region letter, or none for a ROM shorter than the header.
std::optional<std::uint8_t> region_letter(std::span<const std::uint8_t> rom) noexcept;

// Title, SHA-1 identity, size and CRC-32 of the whole ROM, region, system GBA; no save memory
// description and no video standard. Reads the whole ROM twice.
CartridgeInfo cartridge_info(std::span<const std::uint8_t> rom);

}  // namespace zelvo::gba::cartridge
