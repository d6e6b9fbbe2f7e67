#pragma once
// Building the debugger's core from ROM bytes: the console's core with the debugger operations,
// behind DebugCore. The debugger detects the console first and calls this only with a detected
// system.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-api/debug_core.hpp"

namespace zelvo::core_factory {

// The SNES path fails on an image whose header does not score ("Invalid SNES cartridge: Invalid
// ROM header"); the GBA path on an image shorter than its cartridge header.
std::expected<std::unique_ptr<DebugCore>, LoadError> core_for_rom(System system, std::vector<std::uint8_t> rom,
                                                                  std::string display_name);

}  // namespace zelvo::core_factory
