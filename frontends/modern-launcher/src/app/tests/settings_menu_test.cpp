#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "app/launcher.hpp"
#include "app/menu_rows.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = session::CommandKind;

struct SettingsMenuFixture : ::testing::Test {
    fs::path dir;
    Instant now{500s};
    std::unique_ptr<Launcher> l;

    SettingsMenuFixture() {
        std::random_device device;
        dir = fs::temp_directory_path() / ("zelvo-settings-menu-" + std::to_string(device()));
        fs::create_directories(dir);
        l = std::make_unique<Launcher>(Settings{}, dir / "settings.toml", now);
        l->app.cues.disabled = true;
        GameEntry game;
        game.title = "Demo";
        game.sha1 = "ABCDEF0123456789abcdef0123456789abcdef01";
        game.system = System::Gba;
        worker::LibraryScanResult result;
        result.games = {game};
        l->apply_scan_result(std::move(result), now);
        l->perform_action(Command::step(K::OpenSettings, 0), now);
    }
    ~SettingsMenuFixture() override {
        l.reset();
        fs::remove_all(dir);
    }
    void act(K kind, int delta = 0) { l->perform_action(Command::step(kind, delta), now); }
    void row(std::size_t r) { l->app.selected_row = r; }
    // Until the settings writer has written, or given up on, all that was wanted, and its outcome is shown.
    void settle() {
        ASSERT_TRUE(zelvo::test_support::wait_until(
            [&] {
                l->take_settings_reports(now);
                return !l->settings_writing();
            },
            "the settings writes"));
    }
    // The file once the writes wanted so far are done.
    std::string file() {
        settle();
        std::ifstream in(dir / "settings.toml");
        return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
    }
};

TEST_F(SettingsMenuFixture, RowsChangeTheRecordAndSaveAndReturnWritesIt) {
    ASSERT_EQ(l->app.screen, Screen::Settings);
    row(5);
    act(K::Adjust, 1);
    EXPECT_FLOAT_EQ(l->app.settings.volume, 0.85F);
    for (int i = 0; i < 5; ++i) {
        act(K::Adjust, 1);
    }
    EXPECT_FLOAT_EQ(l->app.settings.volume, 1.0F);  // clamped
    row(0);
    act(K::Adjust, -1);
    EXPECT_EQ(l->app.settings.layout, ViewMode::Ribbon);  // wraps backwards
    EXPECT_EQ(l->motion.ribbon_weight.target, 1.0F);
    row(3);
    act(K::Activate);
    EXPECT_FLOAT_EQ(l->app.settings.text_scale, 1.1F);
    row(2);
    act(K::Activate);
    EXPECT_TRUE(l->app.settings.reduced_motion);
    EXPECT_TRUE(l->motion.reduced_motion);
    row(7);  // display release: none → north_america → japan, keyed by the identity as scanned
    act(K::Adjust, 1);
    act(K::Adjust, 1);
    EXPECT_EQ(l->app.settings.release_overrides.at("ABCDEF0123456789abcdef0123456789abcdef01"), ReleaseMarket::Japan);
    act(K::Adjust, -1);
    act(K::Adjust, -1);
    EXPECT_TRUE(l->app.settings.release_overrides.empty());
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    row(14);
    act(K::Activate);
    EXPECT_EQ(l->app.screen, Screen::Library);
    const auto text = file();
    EXPECT_NE(text.find("volume = 1"), std::string::npos) << text;
    EXPECT_NE(text.find("layout = \"ribbon\""), std::string::npos) << text;
    EXPECT_NE(text.find("reduced_motion = true"), std::string::npos) << text;
}

TEST_F(SettingsMenuFixture, CartridgeFinishCyclesAndResetsWithTheLowerCasedKey) {
    row(11);
    act(K::Activate);
    ASSERT_EQ(l->app.screen, Screen::Appearance);
    row(0);
    act(K::Adjust, 1);
    const auto key = "gba/abcdef0123456789abcdef0123456789abcdef01";
    EXPECT_EQ(l->app.settings.cartridge_finishes.at(key), "red");
    EXPECT_NE(file().find("red"), std::string::npos);
    act(K::Adjust, -1);  // back to the default: the entry goes
    EXPECT_TRUE(l->app.settings.cartridge_finishes.empty());
    act(K::Adjust, -1);
    EXPECT_EQ(l->app.settings.cartridge_finishes.at(key), "green");
    row(1);
    act(K::Activate);
    EXPECT_TRUE(l->app.settings.cartridge_finishes.empty());
    EXPECT_EQ(file().find("green"), std::string::npos);  // removed from the file too
    act(K::Back);
    EXPECT_EQ(l->app.screen, Screen::Settings);
    EXPECT_EQ(l->app.selected_row, 11U);
}

TEST_F(SettingsMenuFixture, ControlsCaptureAndReset) {
    row(10);
    act(K::Activate);
    ASSERT_EQ(l->app.screen, Screen::Controls);
    row(4);
    act(K::Activate);
    EXPECT_TRUE(l->capturing_binding);
    l->perform_all(l->input.map_key({"KeyJ", true, false}, l->input_context(), ViewMode::Row, 1.0), now);
    l->tick(0.016F, now, {}, 0);
    EXPECT_FALSE(l->capturing_binding);
    EXPECT_EQ(l->app.settings.controls.game_keyboard.at("KeyJ"), GameButton::A);
    EXPECT_NE(file().find("KeyJ"), std::string::npos);
    row(12);
    act(K::Activate);
    EXPECT_TRUE(l->app.settings.controls.game_keyboard.empty());
    EXPECT_EQ(file().find("KeyJ"), std::string::npos);
}

// The page waits for a key; when it comes, the next tick asks for a redraw, which no longer shows
// the prompt.
TEST_F(SettingsMenuFixture, ACapturedKeyRedrawsTheControlsPage) {
    row(10);
    act(K::Activate);
    row(4);
    act(K::Activate);
    // Each redraw clears the flag, as the window's redraw does.
    const auto redraw_wanted = [&] {
        now += 16ms;
        const bool wanted = l->tick(0.016F, now, {}, 0);
        l->dirty = false;
        return wanted;
    };
    for (int i = 0; i < 200 && redraw_wanted(); ++i) {}
    ASSERT_FALSE(redraw_wanted()) << "the page settles";
    ASSERT_TRUE(l->app.input.rebinding);
    l->perform_all(l->input.map_key({"KeyJ", true, false}, l->input_context(), ViewMode::Row, 1.0), now);
    EXPECT_TRUE(redraw_wanted());
    EXPECT_FALSE(l->app.input.rebinding);
}

// Each action that saves the settings, with the file replaced by text that is not TOML: the save
// is refused, the file kept, and the failure shown as an error status once the writer reports it.
TEST_F(SettingsMenuFixture, EveryFailedSaveBecomesAnErrorStatus) {
    fs::create_directories(dir / "roms");
    struct Case {
        std::string_view name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"save and return", [&] { row(14), act(K::Activate); }},
        {"controls reset",
         [&] {
             l->app.screen = Screen::Controls;
             row(12), act(K::Activate);
         }},
        {"add library folder", [&] { l->add_library_root(dir / "roms", now); }},
        {"cartridge finish",
         [&] {
             l->app.screen = Screen::Appearance;
             row(0), act(K::Adjust, 1);
         }},
        {"captured binding",
         [&] {
             l->app.screen = Screen::Controls;
             row(4), act(K::Activate);
             l->perform_all(l->input.map_key({"KeyJ", true, false}, l->input_context(), ViewMode::Row, 1.0), now);
             l->tick(0.016F, now, {}, 0);
         }},
    };
    const std::string not_toml = "this is [not TOML\n";
    for (const Case& c : cases) {
        l->app.screen = Screen::Settings;
        l->clear_status();
        { std::ofstream(dir / "settings.toml") << not_toml; }
        c.act();
        settle();
        EXPECT_TRUE(l->app.status.live(now)) << c.name;
        EXPECT_NE(l->app.status.kind, 0) << c.name;
        EXPECT_EQ(l->app.status.text, "Invalid settings TOML; original file preserved") << c.name;
        EXPECT_EQ(file(), not_toml) << c.name;
    }
}

TEST_F(SettingsMenuFixture, FolderBrowserListsATreeAndAddsTheChosenFolder) {
    fs::create_directories(dir / "lib" / "Sub");
    fs::create_directories(dir / "lib" / "other");
    std::ofstream(dir / "lib" / "game.SFC").close();
    std::ofstream(dir / "lib" / "notes.txt").close();
    // A folder name that is not UTF-8 is listed, but refused as a library root.
    fs::create_directories(dir / "lib" / "bad\xff");
    l->app.settings.rom_directories = {dir / "lib"};
    row(8);
    act(K::Activate);
    ASSERT_EQ(l->app.screen, Screen::Folders);
    // Ticks until the folder worker's listing arrives.
    const auto list_folder = [&] {
        ASSERT_TRUE(zelvo::test_support::wait_until(
            [&] {
                l->tick(0.002F, now, {}, 0);
                return l->folder_listing.has_value();
            },
            "the folder's listing"));
    };
    list_folder();
    std::vector<std::string> names;
    for (const auto& e : l->folder_listing->entries) {
        names.push_back(e.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"..", "bad\xEF\xBF\xBD", "other", "Sub", "game.SFC"}));
    ASSERT_TRUE(l->app.folders);
    EXPECT_EQ(l->app.folders->entries.size(), 5U);
    const auto browse = [&](std::size_t r) {
        row(r);
        act(K::Activate);
        list_folder();
    };
    browse(3);  // into the folder whose name is not UTF-8
    row(1);     // use this folder: refused with a message, nothing added
    act(K::Activate);
    EXPECT_EQ(l->app.status.kind, 1);
    EXPECT_NE(l->app.status.text.find("UTF-8"), std::string::npos) << l->app.status.text;
    EXPECT_EQ(l->app.settings.rom_directories.size(), 1U);
    EXPECT_EQ(l->app.screen, Screen::Folders);
    browse(2);  // ".." back up
    browse(4);  // into "other"
    EXPECT_EQ(l->folder_listing->directory, fs::canonical(dir / "lib" / "other"));
    row(1);  // use this folder
    act(K::Activate);
    EXPECT_EQ(l->app.screen, Screen::Settings);
    EXPECT_EQ(l->app.selected_row, 8U);
    EXPECT_EQ(l->app.settings.rom_directories.back(), fs::canonical(dir / "lib" / "other"));
    EXPECT_NE(file().find("other"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::launcher::app
