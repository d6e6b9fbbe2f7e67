#pragma once
// The SNES debug manifest: the standard layout for the core's processors, with the PPU and APU
// workspaces, the SNES panels and, for a SuperFX or SA-1 cartridge, the coprocessor's workspace.

#include <cstdint>
#include <span>
#include <string_view>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"

namespace zelvo::snes::debug::manifest {

// Adds the workspace to the panel's tags unless it is there already; an unknown panel is the
// lookup's error.
models::workspace::ManifestResult tag_panel(WorkspaceLayout& layout, std::string_view panel,
                                            std::string_view workspace);

// The layout for these processors and this coprocessor. Every edit names a panel the standard
// layout declares for the processors, so a failed edit is a broken build and stops the program.
WorkspaceLayout build(std::span<const CpuInfo> processors, std::uint8_t coprocessor_kind);

}  // namespace zelvo::snes::debug::manifest
