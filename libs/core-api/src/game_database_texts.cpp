// The DAT texts the build embedded: the generated assembler file includes each text's bytes and
// its length under the names declared here. A text that was not embedded has length 0.

#include "zelvo/core-api/game_database.hpp"

// Pasting turns snes_genre into zelvo_gamedb_snes_genre and zelvo_gamedb_snes_genre_size. C
// linkage keeps these names unmangled, so the linker can match them to the assembler's symbols.
#define ZELVO_GAMEDB_TEXT(name)                  \
    extern "C" const char zelvo_gamedb_##name[]; \
    extern "C" const std::uint64_t zelvo_gamedb_##name##_size;

// Declares the eight texts of one console, each with its size.
#define ZELVO_GAMEDB_CONSOLE(console)         \
    ZELVO_GAMEDB_TEXT(console##_catalogue)    \
    ZELVO_GAMEDB_TEXT(console##_genre)        \
    ZELVO_GAMEDB_TEXT(console##_developer)    \
    ZELVO_GAMEDB_TEXT(console##_publisher)    \
    ZELVO_GAMEDB_TEXT(console##_releaseyear)  \
    ZELVO_GAMEDB_TEXT(console##_releasemonth) \
    ZELVO_GAMEDB_TEXT(console##_users)        \
    ZELVO_GAMEDB_TEXT(console##_demo_catalogue)

ZELVO_GAMEDB_CONSOLE(snes)
ZELVO_GAMEDB_CONSOLE(gba)

#define ZELVO_GAMEDB_VIEW(name) \
    std::string_view(zelvo_gamedb_##name, static_cast<std::size_t>(zelvo_gamedb_##name##_size))

namespace zelvo::game_database {

bool has_full_catalogue() noexcept { return ZELVO_GAMEDB_FULL != 0; }

// The views point straight at the embedded bytes, which last as long as the program, so nothing is
// copied.
DatTexts embedded_texts(System system) noexcept {
    if (static_cast<std::uint8_t>(system) == 0) {
        // The values are matched to the members of DatTexts by position. Swapping two of them
        // still compiles, but would file publishers as developers, for example.
        return {ZELVO_GAMEDB_VIEW(snes_catalogue),   ZELVO_GAMEDB_VIEW(snes_genre),
                ZELVO_GAMEDB_VIEW(snes_developer),   ZELVO_GAMEDB_VIEW(snes_publisher),
                ZELVO_GAMEDB_VIEW(snes_releaseyear), ZELVO_GAMEDB_VIEW(snes_releasemonth),
                ZELVO_GAMEDB_VIEW(snes_users),       ZELVO_GAMEDB_VIEW(snes_demo_catalogue)};
    }
    // Reached for any system value other than 0.
    return {ZELVO_GAMEDB_VIEW(gba_catalogue), ZELVO_GAMEDB_VIEW(gba_genre),         ZELVO_GAMEDB_VIEW(gba_developer),
            ZELVO_GAMEDB_VIEW(gba_publisher), ZELVO_GAMEDB_VIEW(gba_releaseyear),   ZELVO_GAMEDB_VIEW(gba_releasemonth),
            ZELVO_GAMEDB_VIEW(gba_users),     ZELVO_GAMEDB_VIEW(gba_demo_catalogue)};
}

}  // namespace zelvo::game_database
