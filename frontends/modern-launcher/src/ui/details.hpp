#pragma once
// What the game database knows about the selected game, as the facts and credits lines under its
// title.

#include <cstddef>
#include <optional>
#include <string>

#include "catalog/titles.hpp"
#include "ui/frame.hpp"
#include "zelvo/core-api/game_database.hpp"

namespace zelvo::launcher::catalog {
struct GameEntry;
}

namespace zelvo::launcher::app {
using catalog::GameEntry;
}

namespace zelvo::launcher::ui {

struct DetailsPlacement {
    float x = 0, y = 0;
    float width = 0;
    float clip_bottom = 0;
};

std::optional<std::string> facts_line(const game_database::GameRecord& record);
std::optional<std::string> credits_line(const game_database::GameRecord& record);

// Appends the facts line, then the credits line, hung below text `anchor`.
void push_game_details(UiFrame& frame, const app::GameEntry& game, const DetailsPlacement& placement,
                       std::size_t anchor);

}  // namespace zelvo::launcher::ui
