#pragma once
// Building a console core from ROM bytes, for the programs that drive cores through the fifteen
// Core operations only (the desktop player and the launcher), and inspecting ROM bytes for their
// cartridge facts without keeping a core.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::core_factory {

// A GBA image must hold its cartridge header (title, game code and the fixed byte end at 0xC0).
inline constexpr std::size_t gba_header_end = 0xC0;

// The cartridge facts of the ROM; the bytes are released before returning.
std::expected<CartridgeInfo, LoadError> inspect_rom(System system, std::vector<std::uint8_t> rom);

// The identity the cartridge facts carry: for the SNES over the bytes without a copier header, for
// the GBA over all of them.
RomIdentity rom_identity(System system, std::span<const std::uint8_t> rom);

// A new core owned by the caller. `display_name` becomes the system info's ROM name.
std::expected<std::unique_ptr<Core>, LoadError> new_core(System system, std::vector<std::uint8_t> rom,
                                                         std::string display_name = {});

}  // namespace zelvo::core_factory
