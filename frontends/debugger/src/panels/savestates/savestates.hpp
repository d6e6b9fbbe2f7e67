#pragma once
// The save states panel's home: the slot rows as the game's data folder has them, and the selected slot that the
// savestate keys and the controls' save and load buttons act on.

#include <memory>
#include <vector>

#include "save/slots.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::debugger::app {

struct PanelHome;

struct SlotRows {
    std::vector<save::SlotRow> rows;  // quick, then 0 to 9
    save::PictureSize picture_size;
};

struct SavestatesPanel {
    // Replaced whole when a row changes, so the panel's key holds the pointer.
    std::shared_ptr<const SlotRows> rows = std::make_shared<const SlotRows>();
    storage::SaveSlot selected = storage::SaveSlot::quick();
};

extern const PanelHome savestates_home;

}  // namespace zelvo::debugger::app
