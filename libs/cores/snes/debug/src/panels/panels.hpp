#pragma once
// The builders of the SNES structured panels. Each reads the machine as it stands and formats a
// fresh tree of rows; only the DMA panel keeps what it built, for the channels that did not change.

#include <cstdint>
#include <string>
#include <string_view>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug::panels {

// A bank and address as BB:AAAA (7E:1234).
std::string long_address(std::uint8_t bank, std::uint16_t address);

// The channels whose registers are as `kept` last saw them keep their groups from it; `kept` takes the others.
StructuredContent dma(const SnesMachine& machine, DmaPanelCache& kept);
StructuredContent ppu(const SnesMachine& machine);
StructuredContent dsp_registers(const SnesMachine& machine);
// Voice 0-7. Asking keeps the DSP's voice capture running for another second of samples.
StructuredContent audio_inspector(SnesMachine& machine, unsigned voice);
StructuredContent sa1_state(const SnesMachine& machine);
StructuredContent gsu_state(const SnesMachine& machine);

// "BG1" to "BG4"; BG1 reads "BG1 / M7" while mode 7 is in force now or was on any line of the
// frame the PPU panel shows. The video views label their layers with it too.
std::string layer_label(const SnesMachine& machine, unsigned layer);

}  // namespace zelvo::snes::debug::panels
