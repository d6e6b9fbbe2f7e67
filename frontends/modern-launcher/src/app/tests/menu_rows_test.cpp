/*
 * Checks how menu_rows turns the state of an App into the label and value rows of the current
 * screen, and the small helpers behind some of those values. Each test builds an App by hand,
 * without a launcher, sets the fields that matter and compares the rows. The rows are computed
 * anew on each call, so a changed field shows in the next one. Their order is part of what is
 * tested: rows are looked up by index here, and the launcher's tests select them by number too, so
 * inserting a row shifts both.
 */
#include "app/menu_rows.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace zelvo::launcher::app {
namespace {

using app::Screen;

app::GameEntry game(System system, std::string sha1) {
    app::GameEntry entry;
    entry.title = "Game";
    entry.sha1 = std::move(sha1);
    entry.system = system;
    return entry;
}

// Drops the labels, so a comparison covers the values and their order alone.
std::vector<std::string> values(const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.value);
    }
    return out;
}

TEST(MenuRows, ScreensWithoutRows) {
    app::App app;
    // The casts pass screens by number; these too have to give an empty list.
    for (const auto screen : {Screen::Library, Screen::Search, static_cast<Screen>(7), static_cast<Screen>(200)}) {
        app.screen = screen;
        EXPECT_TRUE(menu_rows(app).empty());
    }
}

TEST(MenuRows, EmptyLibrary) {
    app::App app;
    app.screen = Screen::Consoles;
    EXPECT_TRUE(menu_rows(app).empty());
    app.screen = Screen::Appearance;
    EXPECT_EQ(menu_rows(app),
              (std::vector<MenuRow>{{"Cartridge finish", "Default"}, {"Reset to default", ""}, {"Return", ""}}));
    app.screen = Screen::Settings;
    // Fifteen rows. The empty strings belong to rows that have no value to show, such as "Rescan
    // library" at index 9.
    EXPECT_EQ(values(menu_rows(app)),
              (std::vector<std::string>{"Row", "Medium", "Off", "100%", "On", "80%", "Off", "ROM metadata",
                                        "0 configured", "", "0 controllers", "Choose a game", "Anonymous", "", ""}));
    app.screen = Screen::Folders;
    EXPECT_EQ(menu_rows(app), (std::vector<MenuRow>{{"Home folder", ""}, {"Use this folder", "Unavailable"}}));
    app.screen = Screen::Paused;
    EXPECT_EQ(menu_rows(app).size(), 5U);
    EXPECT_EQ(menu_rows(app).back().label, "Return to library");
}

TEST(MenuRows, ConsolesWithCounts) {
    app::App app;
    app.screen = Screen::Consoles;
    app.games = {game(System::Gba, std::string(40, 'a'))};
    // An empty list with a count of 2: the row shows the stored count, not the size of the list.
    // The shown console has no entry in the map, so its number comes from app.games.
    app.libraries[System::Snes] = {{}, 2};
    EXPECT_EQ(menu_rows(app), (std::vector<MenuRow>{{"SNES", "2 games"}, {"GBA", "1 game \u00b7 Current"}}));
    // A console without games loses its row instead of showing "0 games".
    app.libraries[System::Snes].count = 0;
    EXPECT_EQ(menu_rows(app).size(), 1U);
}

TEST(MenuRows, SettingsValues) {
    app::App app;
    app.screen = Screen::Settings;
    const std::string sha1(40, 'b');
    app.games = {game(System::Gba, sha1)};
    app.settings.text_scale = 1.25F;
    app.settings.volume = 0.8F;
    app.settings.layout = ViewMode::Ribbon;
    app.settings.quality = Quality::High;
    app.settings.rom_directories = {"/a", "/b"};
    // Release overrides are keyed by the bare SHA-1, while the cartridge finishes on the next line
    // have the console in front.
    app.settings.release_overrides[sha1] = ReleaseMarket::Unknown;
    app.settings.cartridge_finishes["gba/" + sha1] = "red";
    app.input.gamepads = 1;
    app.artwork_key = std::string(40, 'k');
    auto rows = menu_rows(app);
    ASSERT_EQ(rows.size(), 15U);
    EXPECT_EQ(rows[0].value, "Ribbon");
    EXPECT_EQ(rows[1].value, "High");
    EXPECT_EQ(rows[3].value, "125%");
    EXPECT_EQ(rows[5].value, "80%");
    EXPECT_EQ(rows[7].value, "Unknown release");
    EXPECT_EQ(rows[8].value, "2 configured");
    EXPECT_EQ(rows[10].value, "1 controller");
    EXPECT_EQ(rows[11].value, "Red plastic");
    // The key has 40 characters but shows 32 asterisks: the mask is capped, so a long key neither
    // overflows the row nor tells its length.
    EXPECT_EQ(rows[12].value, std::string(32, '*'));
    EXPECT_EQ(rows[12].label, "Artwork key");
    app.entering_artwork_key = true;
    app.artwork_key = "abc";
    // While a key is being typed, one asterisk stands for each character and an underscore marks
    // the cursor.
    EXPECT_EQ(menu_rows(app)[12].value, "***_");
}

TEST(MenuRows, CartridgeFinishByConsole) {
    app::App app;
    // Upper case on purpose: the settings below use lower case, so the finish is found only if the
    // lookup converts the hash first.
    const std::string sha1 = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
    app.settings.cartridge_finishes["snes/abcdef0123456789abcdef0123456789abcdef01"] = "red";
    app.settings.cartridge_finishes["gba/abcdef0123456789abcdef0123456789abcdef01"] = "red";
    // "red" is stored for this game but is not a finish of the SNES, so the lookup falls back to
    // the default.
    EXPECT_EQ(app::cartridge_finish_for(app, game(System::Snes, sha1)).label, "Default");
    const auto& red = app::cartridge_finish_for(app, game(System::Gba, sha1));
    EXPECT_EQ(red.label, "Red plastic");
    ASSERT_TRUE(red.finish);
    EXPECT_FLOAT_EQ((*red.finish)[3], 0.24F);
    // Finish names are compared exactly, unlike hashes, so "Red" is unknown and gives the default.
    app.settings.cartridge_finishes["gba/abcdef0123456789abcdef0123456789abcdef01"] = "Red";
    EXPECT_EQ(app::cartridge_finish_for(app, game(System::Gba, sha1)).id, "default");
    EXPECT_EQ(app::identity_key(System::Gba, "AbC"), "gba/abc");
    // Leading spaces are skipped and the letter is made upper case; a title without a letter or
    // digit goes under #.
    EXPECT_EQ(app::title_letter("  the game"), "T");
    EXPECT_EQ(app::title_letter("3D"), "3");
    EXPECT_EQ(app::title_letter("!!"), "#");
}

TEST(MenuRows, ControlsRowsFollowTheInGameMaps) {
    app::App app;
    app.screen = Screen::Controls;
    auto rows = menu_rows(app);
    ASSERT_EQ(rows.size(), 13U);
    EXPECT_EQ(rows[4], (MenuRow{"A", "Keys: X / Pad: East"}));
    EXPECT_EQ(rows[12], (MenuRow{"Reset controls to defaults", "Keyboard and controller"}));
    // The user's map replaces the default of this one key. X moves from A to B, which leaves A
    // without a key and lists B as "X, Z" beside its default.
    app.settings.controls.game_keyboard["KeyX"] = GameButton::B;
    // Disabled takes the key away from its default button without giving it to another, so row 0
    // has no key left.
    app.settings.controls.game_keyboard["ArrowUp"] = GameButton::Disabled;
    rows = menu_rows(app);
    EXPECT_EQ(rows[4].value.substr(0, 13), "Keys: Unbound");
    EXPECT_EQ(rows[5].value.substr(0, 12), "Keys: X, Z /");
    EXPECT_EQ(rows[0].value.substr(0, 13), "Keys: Unbound");
    // Escape and Mode never show, even when the user binds them.
    app.settings.controls.game_keyboard["Escape"] = GameButton::Start;
    app.settings.controls.game_gamepad["Mode"] = GameButton::Start;
    EXPECT_EQ(menu_rows(app)[10].value, "Keys: Enter / Pad: Start");
}

}  // namespace
}  // namespace zelvo::launcher::app
