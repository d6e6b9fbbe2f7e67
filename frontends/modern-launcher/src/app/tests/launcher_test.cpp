/*
 * Drives a whole Launcher without a window or renderer and checks the state that its actions
 * leave: library selection, search, launching, pausing, saving and settings. Most tests fill the
 * library with a ready scan result, send commands at the fixture's clock and then read the
 * launcher's fields. Scans, launches through the core loader and settings writes finish in the
 * background, so the tests poll with a deadline, mostly by ticking, until the launcher has taken
 * up the result. Tests that need a running game but not the loader call load_game themselves and
 * hand its outcome to start_session. Files go below a temporary directory of each fixture.
 */
#include "app/launcher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "app/menu_rows.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using session::CommandKind;
using K = CommandKind;
using zelvo::test_support::wait_until;

// Makes an entry without a path, which is enough for browsing and searching; a test that launches
// a game needs scanned() or has to set the path.
GameEntry game(std::string title, System system, std::string sha1) {
    GameEntry g;
    g.title = std::move(title);
    g.system = system;
    g.sha1 = std::move(sha1);
    return g;
}

struct LauncherFixture : ::testing::Test {
    fs::path dir;
    // A clock moved by hand. Only tick() advances it, so several act() calls in a row happen at
    // the same instant.
    Instant now{1000s};
    // Held by pointer so that the destructor can end the launcher before it deletes the directory.
    std::unique_ptr<Launcher> l;

    LauncherFixture() {
        std::random_device device;
        // The random part keeps test processes that run at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() / ("zelvo-launcher-" + std::to_string(device()));
        fs::create_directories(dir);
        Settings settings;
        settings.data_directory = dir / "data";
        l = std::make_unique<Launcher>(settings, dir / "settings.toml", now);
        // Keeps the actions of these tests away from a real audio device.
        l->app.cues.disabled = true;
    }
    ~LauncherFixture() override {
        // The launcher goes first, while the directory that holds its data and settings still
        // exists.
        l.reset();
        fs::remove_all(dir);
    }
    void act(K kind, int delta = 0) { l->perform_action(Command::step(kind, delta), now); }
    // Advances the clock before calling the launcher, so the elapsed time passed on equals the
    // step: 16 ms gives 0.016 s.
    void tick(std::chrono::nanoseconds step = 16ms) {
        now += step;
        l->tick(session::seconds_between(now - step, now), now, {}, 0);
    }
    std::string selected_title() const { return l->app.selected() ? l->app.selected()->title : ""; }

    // Puts games into the launcher by the same call that takes a finished scan, without touching
    // the disk.
    void library(std::vector<GameEntry> games) {
        worker::LibraryScanResult result;
        result.games = std::move(games);
        l->apply_scan_result(std::move(result), now);
    }
    void copy_rom(const char* from, const fs::path& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    // Scans on the calling thread with a channel of its own, so the result is waiting when
    // scan_library returns. The entry describes the real file, as a launch needs. A scan that
    // gives no result or no game throws here and fails the test.
    GameEntry scanned(const fs::path& path) {
        worker::ScanChannel channel;
        std::atomic<bool> cancel = false;
        worker::scan_library({path}, cancel, channel);
        std::optional<worker::LibraryScanResult> result;
        channel.try_receive(result);
        return result.value().games.at(0);
    }
    // Runs ticks until the launched game plays.
    void run_launch() {
        // A failed ASSERT returns from this helper alone; the calling test goes on, so what
        // follows there may find no session.
        ASSERT_TRUE(wait_until(
            [&] {
                tick();
                return l->session.has_value();
            },
            "the launched game's session"));
    }
    // Runs ticks until the library scan the launcher started has delivered its result.
    void finish_scan() {
        // The wait below reads through library_scan, so a missing scan has to stop the helper
        // here.
        ASSERT_TRUE(l->library_scan) << "no scan started";
        ASSERT_TRUE(wait_until(
            [&] {
                tick();
                return l->library_scan->finished;
            },
            "the library scan's result"));
    }
};

TEST_F(LauncherFixture, ScanResultShowsTheFirstConsoleAndLettersInByteOrder) {
    library({game("apple", System::Snes, "a"), game("Berry", System::Snes, "b"), game("4 Seasons", System::Snes, "c"),
             game("!!!", System::Snes, "d"), game("Gba Game", System::Gba, "e")});
    // The GBA game is not in the shown list; it waits in the libraries map, which is counted
    // below.
    EXPECT_EQ(l->app.games.size(), 4U);
    // Byte order puts # (0x23) before 4 (0x34) and A (0x41). "apple" counts under A, and "!!!",
    // which has no letter or digit, under #.
    EXPECT_EQ(l->app.title_letters, (std::vector<std::string>{"#", "4", "A", "B"}));
    EXPECT_EQ(l->app.libraries.at(System::Gba).count, 1U);
    EXPECT_EQ(console_counts(l->app).size(), 2U);
}

TEST_F(LauncherFixture, MovesStopAtTheEndsAndLetterJumpsWrap) {
    library({game("'98 Cup", System::Snes, "a"), game("4 Seasons", System::Snes, "b")});
    act(K::Move, -1);
    EXPECT_EQ(l->app.selected_game, 0U);
    act(K::Move, 1);
    // The second step finds no further game, so the selection stays at index 1 instead of wrapping
    // to 0.
    act(K::Move, 1);
    EXPECT_EQ(l->app.selected_game, 1U);
    EXPECT_EQ(l->motion.scroll.target, 1.0F);
    // Letters are 4, 9 while the library lists '98 Cup first.
    act(K::Letter, 1);
    EXPECT_EQ(selected_title(), "'98 Cup");
    // 9 is the last letter, so a step forward wraps to 4; the step back from 4 then wraps to 9
    // again.
    act(K::Letter, 1);
    EXPECT_EQ(selected_title(), "4 Seasons");
    act(K::Letter, -1);
    EXPECT_EQ(selected_title(), "'98 Cup");
}

TEST_F(LauncherFixture, ConsoleSwitchKeepsEachConsolesSelectionAndARescanKeepsTheShownConsole) {
    library({game("A1", System::Snes, "s1"), game("A2", System::Snes, "s2"), game("G1", System::Gba, "g1"),
             game("G2", System::Gba, "g2")});
    act(K::Move, 1);
    act(K::Console, 1);
    EXPECT_EQ(l->app.games.front().system, System::Gba);
    // Switching away stores the SNES list in the map, so both games are there for the way back.
    EXPECT_EQ(l->app.libraries.at(System::Snes).games.size(), 2U);
    act(K::Move, 1);
    EXPECT_EQ(selected_title(), "G2");
    act(K::Console, 1);  // wraps back to the SNES
    EXPECT_EQ(selected_title(), "A2");
    act(K::Console, -1);
    EXPECT_EQ(selected_title(), "G2");
    // G0 now sorts before the others, which moves G2 from index 1 to 2. The selection has to
    // follow the game and not the index, or it would land on G1.
    library({game("A1", System::Snes, "s1"), game("G0", System::Gba, "g0"), game("G1", System::Gba, "g1"),
             game("G2", System::Gba, "g2")});
    EXPECT_EQ(l->app.games.front().system, System::Gba);
    EXPECT_EQ(selected_title(), "G2");
    // The consoles overlay closes when a rescan leaves no games.
    act(K::OpenConsoles);
    EXPECT_EQ(l->app.screen, Screen::Consoles);
    // The overlay opens on the row of the shown console: SNES is row 0, GBA row 1.
    EXPECT_EQ(l->app.selected_row, 1U);
    library({});
    EXPECT_EQ(l->app.screen, Screen::Library);
    EXPECT_TRUE(l->app.games.empty());
    EXPECT_TRUE(l->app.title_letters.empty());
}

// Started with a ROM folder on the command line and none saved: the Settings page counts that
// folder, "Rescan library" scans it again, and an added folder joins it and the saved ones.
TEST_F(LauncherFixture, RescanWithCommandLineFoldersKeepsTheirGames) {
    fs::create_directories(dir / "roms");
    fs::create_directories(dir / "more");
    copy_rom(ZELVO_DEMO_SNES, dir / "roms" / "demo.sfc");
    copy_rom(ZELVO_DEMO_GBA, dir / "more" / "demo.gba");
    // Set as an override and not in the settings, so a rescan that read the saved folders alone
    // would find nothing and lose the game.
    l->overrides.rom_directories = std::vector{dir / "roms"};
    using Counts = std::vector<std::pair<System, std::size_t>>;
    const auto counts = [&] { return Counts(console_counts(l->app)); };
    act(K::OpenSettings);
    tick();
    EXPECT_EQ(menu_rows(l->app).at(8).value, "1 configured");
    l->app.selected_row = 9;  // Rescan library
    act(K::Activate);
    finish_scan();
    EXPECT_EQ(counts(), (Counts{{System::Snes, 1}}));
    EXPECT_TRUE(l->app.settings.rom_directories.empty()) << "nothing saved by a rescan";

    l->add_library_root(dir / "more", now);
    finish_scan();
    // The SNES game comes from the command line's folder and the GBA game from the added one, so
    // the new scan covered both.
    EXPECT_EQ(counts(), (Counts{{System::Snes, 1}, {System::Gba, 1}}));
    EXPECT_EQ(l->app.settings.rom_directories, std::vector{dir / "more"});
    // One folder from the command line plus one saved; the line before shows that the first was
    // not copied into the settings.
    EXPECT_EQ(menu_rows(l->app).at(8).value, "2 configured");
}

TEST_F(LauncherFixture, SearchOpensTypesMovesAndOpensAResultOfTheOtherConsole) {
    library({game("Lunar Rally World", System::Snes, "s1"), game("Tennis", System::Snes, "s2"),
             game("Rally", System::Gba, "g1")});
    act(K::OpenSearch);
    ASSERT_TRUE(l->search);
    EXPECT_EQ(l->app.screen, Screen::Search);
    // An empty query lists the games of both consoles.
    EXPECT_EQ(l->app.search->results.size(), 3U);
    EXPECT_TRUE(l->insert_search_text("rally"));
    EXPECT_EQ(l->app.search->results.front().title, "Lunar Rally World");  // the shown console first
    act(K::Move, 1);
    EXPECT_EQ(l->search->selected_result, 1U);
    act(K::Move, 1);  // wraps over the results
    EXPECT_EQ(l->search->selected_result, 0U);
    // Two results match, so a step back from 0 wraps to 1, the GBA game. Opening it has to switch
    // the console as well as the selection.
    act(K::Move, -1);
    act(K::Activate);
    EXPECT_EQ(l->app.screen, Screen::Library);
    EXPECT_FALSE(l->search);
    EXPECT_EQ(l->app.games.front().system, System::Gba);
    EXPECT_EQ(selected_title(), "Rally");
    // The on-screen keyboard wraps in both directions.
    act(K::OpenSearch);
    // Sends the moves to the keyboard; with the results focused they would change selected_result.
    l->search->results_focused = false;
    // The keys are numbered row by row, ten to a row. Up from the top row wraps to 30 in the
    // bottom row, and left from there wraps within that row to 39.
    act(K::Move, -1);
    EXPECT_EQ(l->search->keyboard_cursor, 30);
    act(K::Adjust, -1);
    EXPECT_EQ(l->search->keyboard_cursor, 39);
    act(K::Back);
    EXPECT_EQ(l->app.screen, Screen::Library);
}

TEST_F(LauncherFixture, LaunchPlayPauseAndReturnWithSaveRamWritten) {
    copy_rom(ZELVO_DEMO_GBA, dir / "demo.gba");
    library({scanned(dir / "demo.gba")});
    // The loader thread takes the request from this slot. Without it the launch would stay
    // pending, as the test of Back during a launch uses on purpose.
    ASSERT_TRUE(worker::spawn_core_loader(l->core_load.slot));
    act(K::Activate);
    EXPECT_EQ(l->motion.transition, Transition::Launching);
    EXPECT_EQ(l->input_context(), session::InputContext::Transition);
    run_launch();
    EXPECT_GE(l->motion.transition_elapsed, 0.0F);
    EXPECT_EQ(l->motion.transition, Transition::EnteringGame);
    EXPECT_EQ(l->app.launch_state, 3);
    EXPECT_GT(l->session->frame_counter, 1U);
    ASSERT_TRUE(l->app.game);
    // The GBA screen is 240 by 160 pixels, which gives 1.5.
    EXPECT_FLOAT_EQ(l->app.game->display_aspect, 1.5F);
    // Built from the session's own game key, so the test looks where the launcher writes.
    const auto sram = *l->app.settings.data_directory /
                      storage::GameFile::relative_path(l->session->game, storage::GameFile::save_ram());
    EXPECT_FALSE(fs::exists(sram));
    act(K::Pause);
    EXPECT_TRUE(l->session->paused);
    EXPECT_EQ(l->app.screen, Screen::Paused);
    tick();
    EXPECT_EQ(l->app.launch_state, 0) << "the pause menu is composed as its page";
    EXPECT_TRUE(fs::exists(sram));
    // Removed so that finding it again after the return shows that leaving the game writes it too,
    // not just the pause.
    fs::remove(sram);
    act(K::Move, 1);  // Quick save
    act(K::Activate);
    // Quick save leaves the cursor on row 1, so three steps reach row 4, the last of the five
    // pause rows.
    act(K::Move, 1);
    act(K::Move, 1);
    act(K::Move, 1);  // Return to library
    act(K::Activate);
    EXPECT_FALSE(l->session);
    EXPECT_TRUE(fs::exists(sram));
    EXPECT_EQ(l->motion.transition, Transition::Returning);
    // 60 ticks of 16 ms make 960 ms, enough for the return transition to end.
    for (int i = 0; i < 60; ++i) {
        tick();
    }
    EXPECT_EQ(l->motion.transition, Transition::Idle);
    EXPECT_EQ(l->input_context(), session::InputContext::Library);
}

TEST_F(LauncherFixture, ABadRomIsAnErrorAndTheLauncherReturns) {
    const std::vector<std::uint8_t> bad(4096, 0);
    std::ofstream(dir / "bad.sfc", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), 4096);
    // Hashes the bytes really written, so the entry agrees with its file and the launch fails on
    // the ROM header.
    auto entry = game("Bad", System::Snes, RomIdentity::of(bad).sha1);
    entry.path = dir / "bad.sfc";
    library({entry});
    ASSERT_TRUE(worker::spawn_core_loader(l->core_load.slot));
    act(K::Activate);
    // Waits for the launch to end and not for a session, since a bad ROM never gives one.
    ASSERT_TRUE(wait_until(
        [&] {
            tick();
            return l->motion.transition != Transition::Launching;
        },
        "the end of the bad ROM's launch"));
    EXPECT_EQ(l->motion.transition, Transition::Returning);
    EXPECT_FALSE(l->session);
    EXPECT_EQ(l->app.status.text, "Invalid SNES cartridge: Invalid ROM header");
    EXPECT_EQ(l->app.status.kind, 1);
}

TEST_F(LauncherFixture, BackDuringTheLaunchCancelsIt) {
    copy_rom(ZELVO_DEMO_SNES, dir / "demo.sfc");
    library({scanned(dir / "demo.sfc")});
    act(K::Activate);  // no worker runs: the request waits
    act(K::Back);
    EXPECT_EQ(l->motion.transition, Transition::Returning);
    // Back withdraws the waiting request, so the tick below has no loaded game to pick up.
    EXPECT_FALSE(l->core_load.pending);
    tick();
    EXPECT_FALSE(l->pending_launch);
}

TEST_F(LauncherFixture, AReplacedSessionWritesItsSaveRamFirst) {
    copy_rom(ZELVO_DEMO_GBA, dir / "demo.gba");
    const auto entry = scanned(dir / "demo.gba");
    // Loads on the calling thread and hands the game over through pending_launch, from which
    // start_session takes it. std::get throws if the load ended in an error.
    auto load = [&] {
        auto outcome = worker::load_game({entry, l->app.settings.data_directory});
        l->pending_launch = std::move(std::get<worker::LoadedGame>(outcome));
        l->start_session(now);
    };
    load();
    const auto sram = *l->app.settings.data_directory /
                      storage::GameFile::relative_path(l->session->game, storage::GameFile::save_ram());
    l->step_session(now, nullptr);
    // Stepping the game did not write the file, so its presence after the second load comes from
    // replacing the session.
    ASSERT_FALSE(fs::exists(sram));
    load();
    EXPECT_TRUE(fs::exists(sram));
}

// What the launcher shows when the disk refuses a write: which file and the system's reason, and for the settings
// that they were not saved and where. The file size limit stands in for a full disk (root ignores file modes).
TEST_F(LauncherFixture, AFailedWriteNamesItsFileAndTheReason) {
    copy_rom(ZELVO_DEMO_GBA, dir / "demo.gba");
    const auto entry = scanned(dir / "demo.gba");
    const GameKey key{entry.sha1, entry.system};
    const fs::path data = *l->app.settings.data_directory;
    const fs::path states =
        data / fs::path(storage::GameFile::relative_path(key, storage::GameFile::state(storage::SaveSlot::quick())))
                   .parent_path();
    const fs::path saves =
        data / fs::path(storage::GameFile::relative_path(key, storage::GameFile::save_ram())).parent_path();
    // What a save killed midway in an earlier run left; opening the game clears it.
    fs::create_directories(states);
    // A temporary save is named after its target with a leading dot, ".tmp" and a further part,
    // here KILLED.
    const fs::path left = states / ".quick.sav.tmpKILLED";
    std::ofstream(left) << "partial";
    auto outcome = worker::load_game({entry, l->app.settings.data_directory});
    l->pending_launch = std::move(std::get<worker::LoadedGame>(outcome));
    l->start_session(now);
    ASSERT_TRUE(l->session);
    EXPECT_FALSE(fs::exists(left));
    // Collects the writer's reports directly instead of ticking, so the clock stands still and the
    // game is not run while the test waits.
    const auto settled = [&] {
        return wait_until(
            [&] {
                l->take_settings_reports(now);
                return !l->settings_writing();
            },
            "the settings write");
    };
    // Shows that the same write succeeds without the limit, so the later failure is due to the
    // limit alone.
    ASSERT_TRUE(l->save_settings(now));
    ASSERT_TRUE(settled());  // written before the limit below

    // Checks the two ends of the message and leaves the middle open, because the temporary file's
    // name goes on after ".tmp" in a way the test does not know.
    const auto shown = [&](const std::string& start, const std::string& end) {
        EXPECT_EQ(l->app.status.kind, 1) << l->app.status.text;
        EXPECT_TRUE(l->app.status.text.starts_with(start)) << l->app.status.text;
        EXPECT_TRUE(l->app.status.text.ends_with(end)) << l->app.status.text;
    };
    // Stays in scope to the end of the test, so the quick save, the settings and the save RAM all
    // meet the limit.
    const test_support::FileSizeLimit full(1);
    l->quick_save(now);
    // The message names the temporary file, since the data goes there first and the write fails
    // before the real name is used.
    shown("Save failed: I/O error on " + (states / ".quick.sav.tmp").string(), ": File too large");
    ASSERT_TRUE(l->save_settings(now));  // handed to the writer; its failure comes back as the status
    ASSERT_TRUE(settled());
    shown("Settings not saved to " + (dir / "settings.toml").string() + ": File too large at path \"" +
              (dir / ".settings.toml.tmp").string(),
          "\"");
    // Leaving writes the save RAM, so this failure names the save folder and not the one for
    // states.
    l->leave_game(now);
    shown("Save failed: I/O error on " + (saves / ".sram.bin.tmp").string(), ": File too large");
}

TEST_F(LauncherFixture, LosingFocusPausesTheGameAndOpensThePauseMenu) {
    copy_rom(ZELVO_DEMO_SNES, dir / "demo.sfc");
    const auto entry = scanned(dir / "demo.sfc");
    auto outcome = worker::load_game({entry, l->app.settings.data_directory});
    l->pending_launch = std::move(std::get<worker::LoadedGame>(outcome));
    l->start_session(now);
    l->set_window_active(false);
    EXPECT_TRUE(l->session->paused);
    EXPECT_EQ(l->app.screen, Screen::Paused);
    l->set_window_active(true);
    EXPECT_TRUE(l->session->paused);  // regaining focus does not resume
    act(K::Back);
    EXPECT_FALSE(l->session->paused);
    // A running game has the Library screen too; the session, still present, tells the two apart.
    EXPECT_EQ(l->app.screen, Screen::Library);
}

TEST_F(LauncherFixture, SettingsPageSavesOnBackAndFullscreenToggles) {
    act(K::Fullscreen);
    EXPECT_TRUE(l->app.settings.fullscreen);
    act(K::OpenSettings);
    EXPECT_EQ(l->app.screen, Screen::Settings);
    act(K::Back);
    EXPECT_EQ(l->app.screen, Screen::Library);
    // The settings are written in the background, so reading the file at once could find it
    // missing or old.
    ASSERT_TRUE(wait_until(
        [&] {
            tick();
            return !l->settings_writing();
        },
        "the settings write"));
    std::ifstream in(dir / "settings.toml");
    // The extra parentheses round the first iterator are needed: without them this line would
    // declare a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("fullscreen = true"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvo::launcher::app
