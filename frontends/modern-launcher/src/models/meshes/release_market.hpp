#pragma once
// Release market of a game, stored by name in the settings: it picks the box and cartridge a game
// is drawn with.

#include <cstdint>

namespace zelvo::launcher::models {

enum class ReleaseMarket : std::uint8_t { north_america = 0, japan = 1, europe = 2, unknown = 3 };

}  // namespace zelvo::launcher::models
