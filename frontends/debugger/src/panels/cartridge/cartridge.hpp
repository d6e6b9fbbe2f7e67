#pragma once
// The cartridge panel's home: the debugger's copy of the core's cartridge record (replaced whole when a cover
// arrives), the last cover request, and the cover as a picture made once per record.

#include <memory>
#include <utility>

#include "cover/cover.hpp"
#include "zelvo/ui/image.hpp"

namespace zelvo::debugger::app {

struct PanelHome;

struct CartridgeView {
    cover::CoverState cover;  // the panel's record and the last cover request
    // The record the picture was made from, and the picture (none without a cover).
    std::pair<std::shared_ptr<const CartridgePanel>, std::shared_ptr<const ui::Image>> picture;
};

extern const PanelHome cartridge_home;

}  // namespace zelvo::debugger::app
