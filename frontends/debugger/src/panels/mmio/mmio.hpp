#pragma once
// The memory-mapped register panel's state: the core's register groups as last read, the registers whose fields
// are open and the list's scroll.

#include <memory>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::debugger::app {

struct PanelHome;
extern const PanelHome mmio_home;

struct MmioPanel {
    // The core's last answer; an equal answer keeps this pointer, so the panel's key holds it.
    std::shared_ptr<const std::vector<MmioGroup>> groups = std::make_shared<const std::vector<MmioGroup>>();
    torvel::PanelIdSet open;  // the registers whose fields are shown
    ui::UniformListScrollHandle list = std::make_shared<ui::UniformListState>();
};

}  // namespace zelvo::debugger::app
