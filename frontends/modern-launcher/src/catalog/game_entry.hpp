#pragma once
// A game of the library as the scan finds it and the launcher shows and loads it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zelvo/core-api/game_database.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::catalog {

// One game of the library.
struct GameEntry {
    std::string title;
    std::string sha1;  // 40 hexadecimal digits
    System system = System::Snes;
    std::uint8_t region = 255;                        // cartridge region tag, 255 for none
    std::uint8_t video_standard = 2;                  // 0 NTSC, 1 PAL, 2 unknown
    std::optional<game_database::GameRecord> record;  // the game database's entry
    std::filesystem::path path = {};                  // canonical path of the ROM file
    std::uint8_t region_code = 0;                     // the header's raw code, meaningful for tag 18
};

}  // namespace zelvo::launcher::catalog
