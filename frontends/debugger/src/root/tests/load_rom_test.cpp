// ROM loading: the console by extension, the refusals and their texts, and the cover request.

#include <gtest/gtest.h>

#include <cstring>

#include "root/load_rom.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::debugger {
namespace {

// A demo ROM that can't be read makes value() throw, which fails the test that asked for it.
std::vector<std::uint8_t> demo(const char* path) { return core_factory::read_rom_limited(path).value(); }

// A LoROM image whose header scores, with the region code given; in no database.
std::vector<std::uint8_t> homebrew_snes(std::uint8_t region) {
    std::vector<std::uint8_t> rom(0x100000, 0);
    std::uint8_t* h = rom.data() + 0x7FC0;
    // The 21-byte title field is filled with spaces first, so "HOMEBREW" ends up padded with
    // blanks and not zeros.
    std::memset(h, ' ', 21);
    std::memcpy(h, "HOMEBREW", 8);
    h[0x15] = 0x20;
    h[0x19] = region;
    // Two little-endian words, 0x1234 and 0xEDCB. They add up to 0xFFFF, as the complement and
    // checksum of a SNES header must.
    h[0x1C] = 0x34;
    h[0x1D] = 0x12;
    h[0x1E] = 0xCB;
    h[0x1F] = 0xED;
    return rom;
}

constexpr std::string_view demo_title = "Zelvo Demo (World)";

TEST(LoadRom, ConsoleByExtensionAndTheTitleOfTheThumbnail) {
    struct Case {
        std::vector<std::uint8_t> rom;
        std::string name;
        System system;
        std::string title;  // that the thumbnail address is built from
    };
    // The demo rows take their title from the database, so the file name has no effect on it. The
    // homebrew image is in no database and falls back to its name: "roms/My Game.SmC" loses the
    // folder and the extension and leaves "My Game". The mixed-case extensions check that case is
    // ignored.
    const std::vector<Case> cases = {
        {demo(ZELVO_DEMO_SNES), "zelvo-demo.sfc", System::Snes, std::string(demo_title)},
        {demo(ZELVO_DEMO_GBA), "zelvo-demo.gba", System::Gba, std::string(demo_title)},
        // found by its digest, whatever the file is called
        {demo(ZELVO_DEMO_SNES), "renamed.SFC", System::Snes, std::string(demo_title)},
        {homebrew_snes(1), "roms/My Game.SmC", System::Snes, "My Game"},
        {std::vector<std::uint8_t>(4096, 0), "tiny.GBA", System::Gba, "tiny"},
    };
    for (const Case& c : cases) {
        auto loaded = load_rom(c.rom, c.name);
        ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
        ASSERT_NE(loaded->core, nullptr);
        const auto info = loaded->core->cartridge_info();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->system, c.system) << c.name;
        EXPECT_EQ(loaded->game_key, loaded->cover.game_key) << c.name;
        EXPECT_EQ(loaded->game_key, info->game_key()) << c.name;
        EXPECT_EQ(loaded->cover.region, info->region) << c.name;
        ASSERT_TRUE(loaded->cover.fallback.has_value()) << c.name;
        // The expected address comes from the same thumbnail_url call, so this checks which title
        // was used, not how the address is written.
        EXPECT_EQ(loaded->cover.fallback->str(), metadata::thumbnail_url(c.system, c.title).value()) << c.name;
    }
}

TEST(LoadRom, RegionOfTheCartridgeIsCopiedIntoTheRequest) {
    // The 2 is written into the image's header; the word "europe" in the name plays no part.
    auto loaded = load_rom(homebrew_snes(2), "europe.sfc");
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->cover.region.has_value());
    EXPECT_EQ(loaded->cover.region->code, 2);
}

TEST(LoadRom, RefusalsCarryTheTextsCallersShow) {
    struct Case {
        std::vector<std::uint8_t> rom;
        std::string name;
        std::string error;
    };
    // The first five rows are refused by name, before the bytes are looked at; ".sfc" counts as
    // having no extension. The last two pass that step and fail when the core is made. The
    // "bad.smc" image is 0x7FDF bytes long, one short of reaching the last header byte that
    // homebrew_snes writes, at 0x7FC0 + 0x1F = 0x7FDF.
    const std::vector<Case> cases = {
        {demo(ZELVO_DEMO_SNES), "game.sfc.zip", "No supported console matches ROM file game.sfc.zip"},
        {demo(ZELVO_DEMO_SNES), "game", "No supported console matches ROM file game"},
        {demo(ZELVO_DEMO_SNES), ".sfc", "No supported console matches ROM file .sfc"},
        {demo(ZELVO_DEMO_SNES), "", "No supported console matches ROM file "},
        {demo(ZELVO_DEMO_GBA), "game.nes", "No supported console matches ROM file game.nes"},
        // the extension decides, never the bytes
        {demo(ZELVO_DEMO_GBA), "demo.sfc", "Invalid SNES cartridge: Invalid ROM header"},
        {std::vector<std::uint8_t>(0x7FDF, 0), "bad.smc", "Invalid SNES cartridge: Invalid ROM header"},
    };
    for (const Case& c : cases) {
        auto loaded = load_rom(c.rom, c.name);
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
    }
}

TEST(LoadRom, TitleFromTheDisplayName) {
    EXPECT_EQ(title_from_name("dir/Some Game (USA).sfc"), "Some Game (USA)");
    EXPECT_EQ(title_from_name("a.b.gba"), "a.b");
    // Cutting at the last dot would give "name.", but a name ending in ".." is returned whole.
    EXPECT_EQ(title_from_name("name.."), "name..");
    EXPECT_EQ(title_from_name(""), "");
}

}  // namespace
}  // namespace zelvo::debugger
