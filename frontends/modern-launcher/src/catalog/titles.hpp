#pragma once
// The texts made of a game database entry that both the library scan and the screens use: the
// display title derived from a database name, the players and the release date.

#include <optional>
#include <string>

#include "zelvo/core-api/game_database.hpp"

namespace zelvo::game_database {

// The part before the first " (", trimmed; none when that is empty or there is no name.
std::optional<std::string> display_title(const std::optional<std::string>& name);
std::optional<std::string> players_text(const GameRecord& record);
std::optional<std::string> release_date_text(const GameRecord& record);

}  // namespace zelvo::game_database
