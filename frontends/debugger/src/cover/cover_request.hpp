#pragma once
// A game's cover-art request: which game to ask the artwork service for, the public thumbnail
// repository's address to fall back on, and the cartridge region that picks among regional boxes.

#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::debugger::cover {

struct CoverRequest {
    GameKey game_key;
    std::optional<SharedString> fallback;
    std::optional<Region> region;
};

}  // namespace zelvo::debugger::cover
