// The structured panels the SNES manifest declares, chosen by their id as an exact text.

#include <fmt/format.h>

#include "panels.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug {

namespace panels {

std::string long_address(std::uint8_t bank, std::uint16_t address) {
    return fmt::format("{:02X}:{:04X}", bank, address);
}

}  // namespace panels

// The coprocessor panels do not look at the cartridge: every machine holds an SA-1 and a SuperFX,
// idle unless the cartridge has the chip.
StructuredContent SnesDebugCore::structured_panel(std::string_view panel, std::optional<std::uint64_t> selected) const {
    SnesMachine& m = core_->machine();
    if (panel == "dma") return panels::dma(m, dma_panel_);
    if (panel == "ppu") return panels::ppu(m);
    if (panel == "dsp_registers") return panels::dsp_registers(m);
    if (panel == "audio_inspector") {
        if (!selected || *selected >= 8) return {};
        return panels::audio_inspector(m, static_cast<unsigned>(*selected));
    }
    if (panel == "sa1_state") return panels::sa1_state(m);
    if (panel == "gsu_state") return panels::gsu_state(m);
    return {};
}

std::string SnesDebugCore::layer_label(unsigned layer) const { return panels::layer_label(core_->machine(), layer); }

}  // namespace zelvo::snes::debug
