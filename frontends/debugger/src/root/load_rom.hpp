#pragma once
// A ROM's bytes and display name turned into a debug core with the game's key and its cover request.
// The console comes from the name's extension alone; nothing is read from disk and nothing is logged.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "cover/cover_request.hpp"
#include "zelvo/core-api/debug_core.hpp"

namespace zelvo::debugger {

struct LoadedGame {
    cover::CoverRequest cover;
    std::unique_ptr<DebugCore> core;
    GameKey game_key;  // equal to cover.game_key
};

// The error is the text callers show or log as it stands.
std::expected<LoadedGame, std::string> load_rom(std::vector<std::uint8_t> rom, std::string display_name);

// The name's final component without its last extension; the whole name when that leaves nothing
// (an empty name, or one ending in "..").
std::string title_from_name(std::string_view display_name);

}  // namespace zelvo::debugger
