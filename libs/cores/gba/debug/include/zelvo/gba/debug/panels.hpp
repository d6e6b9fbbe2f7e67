#pragma once
// The GBA debugger's panel content that is not run control: the workspace manifest, the MMIO
// register list with its decoded bit fields, and the structured "dma" panel.

#include <cstdint>
#include <span>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/gba/core/core.hpp"
#include "zelvo/gba/mmio/io_register.hpp"

namespace zelvo::gba::debug {

// The standard layout of `processors` with the GBA's video workspace, its panels and pairings.
WorkspaceLayout gba_manifest(std::span<const CpuInfo> processors);

// The bit fields of a register holding `value`, ordered by lowest bit (catalogue order among
// equal ones).
std::vector<MmioField> field_rows(std::span<const mmio::IoField> fields, std::uint32_t value);

// Every register object of the bus in address order, grouped by the descriptor's group name in
// the order the groups first appear.
std::vector<MmioGroup> mmio_registers(const core::GbaCore& machine);

// The four DMA channels, one group each, with the count of enabled channels as the summary.
StructuredContent dma_panel(const core::GbaCore& machine);

}  // namespace zelvo::gba::debug
