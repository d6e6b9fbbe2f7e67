/*
 * Checks how a path's extension picks the console, how a path without a match is reported, and how
 * cartridge load errors are worded.
 */
#include "zelvo/core-api/cores.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo;

TEST(Detection, ByExtension) {
    // Case is ignored and only the last extension counts, so game.sfc.zip matches nothing. A
    // leading dot belongs to the file name: .sfc has no extension, while ..sfc is a file called
    // "." with one. The trailing slash leaves no file name to examine.
    const std::pair<const char*, std::optional<System>> cases[] = {
        {"GAME.SFC", System::Snes},  {"game.Smc", System::Snes}, {"dir.x/game.gba", System::Gba},
        {"game.bin", std::nullopt},  {"game", std::nullopt},     {"game.sfc.zip", std::nullopt},
        {".sfc", std::nullopt},      {"..sfc", System::Snes},    {"game.", std::nullopt},
        {"roms.sfc/", std::nullopt},
    };
    for (const auto& [path, system] : cases) {
        auto r = cores::detect_system(path);
        if (system) {
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(*r, *system) << path;
        } else {
            ASSERT_FALSE(r) << path;
            EXPECT_EQ(r.error().message(), std::string("No supported console matches ROM file ") + path);
        }
    }
}

TEST(Detection, InvalidUtf8ExtensionMatchesNothing) {
    auto r = cores::detect_system("game.\xFF");
    ASSERT_FALSE(r);
    // The byte 0xFF never occurs in UTF-8, so the message shows U+FFFD, encoded EF BF BD, in its
    // place.
    EXPECT_EQ(r.error().message(), "No supported console matches ROM file game.\xEF\xBF\xBD");
}

TEST(LoadError, Texts) {
    EXPECT_EQ(LoadError::snes(CartridgeError::InvalidRomHeader).message(),
              "Invalid SNES cartridge: Invalid ROM header");
    EXPECT_EQ(LoadError::snes(CartridgeError::InvalidMemoryMap).message(),
              "Invalid SNES cartridge: Invalid memory map");
    LoadError gba{LoadError::Kind::Gba, {}, {}, "GBA emulation is not implemented yet"};
    EXPECT_EQ(gba.message(), "Cannot load GBA cartridge: GBA emulation is not implemented yet");
}

}  // namespace
