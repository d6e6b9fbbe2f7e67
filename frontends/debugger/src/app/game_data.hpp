#pragma once
// What the data directory keeps for a newly opened game, brought into its Debugger: the battery save RAM, the
// savestate rows with their thumbnails, and the saved script while the editor still holds its starting text.
// Until this has run the Debugger writes no save RAM back.

#include "app/debugger.hpp"

namespace zelvo::debugger::app {

void load_game_data(Debugger& debugger, Debugger::Cx& cx);

}  // namespace zelvo::debugger::app
