// The launcher while another process holds settings.toml.lock: its saves and the artwork key are written off the
// loop, the ticks go on and the status says the settings are not saved yet, the latest change lands with every
// other program's keys once the lock is free, and what still waits at the exit is written then or named.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/launcher.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/lock_holder.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = session::CommandKind;

struct SettingsLockFixture : ::testing::Test {
    fs::path dir;
    Instant now{500s};
    std::unique_ptr<Launcher> l;

    SettingsLockFixture() {
        std::random_device device;
        dir = fs::temp_directory_path() / ("zelvo-launcher-lock-" + std::to_string(device()));
        fs::create_directories(dir);
        std::ofstream(dir / "settings.toml") << others;
        EXPECT_TRUE(settings::load_settings_from(dir / "settings.toml"));  // as the launcher's start does
        l = std::make_unique<Launcher>(Settings{}, dir / "settings.toml", now);
        l->app.cues.disabled = true;
    }
    ~SettingsLockFixture() override {
        l.reset();
        fs::remove_all(dir);
    }
    void act(K kind, int delta = 0) { l->perform_action(Command::step(kind, delta), now); }
    std::string file() const {
        std::ifstream in(dir / "settings.toml");
        return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
    }
    // Ticks, the clock moving on, until `done` holds; each tick returns while the lock is held.
    ::testing::AssertionResult ticks_until(const std::function<bool()>& done, std::string_view what) {
        return test_support::wait_until(
            [&] {
                now += 16ms;
                l->tick(0.016F, now, {}, 0);
                return done();
            },
            what);
    }
    bool status_is(std::string_view text) const { return l->app.status.live(now) && l->app.status.text == text; }
    std::string waiting() const { return "Settings not saved yet: " + settings::lock_busy_text(dir / "settings.toml"); }
    // What other programs keep in the file.
    static constexpr std::string_view others =
        "[artwork]\napi_key = \"other-key\"\n\n[frontends.debugger]\nshow_bytes = true\n";
};

TEST_F(SettingsLockFixture, ASaveWaitsForTheLockWhileTheTicksGoOnAndTheLatestChangeLandsOnceItIsFree) {
    ::zelvo::test_support::OtherProcessLock holder(dir / "settings.toml.lock");
    ASSERT_TRUE(holder.held());
    act(K::Fullscreen);
    act(K::OpenSettings);
    ASSERT_EQ(l->app.screen, Screen::Settings);
    act(K::Back);  // saves on the way out
    EXPECT_EQ(l->app.screen, Screen::Library);
    EXPECT_TRUE(ticks_until([&] { return status_is(waiting()); }, "the status saying the settings are not saved yet"))
        << l->app.status.text;
    EXPECT_NE(l->app.status.kind, 0);
    EXPECT_TRUE(l->settings_writing());
    EXPECT_EQ(file(), others);

    // A change while the first still waits: the latest record is the one written.
    act(K::OpenSettings);
    l->app.selected_row = 2;
    act(K::Activate);
    ASSERT_TRUE(l->app.settings.reduced_motion);
    act(K::Back);
    EXPECT_EQ(file(), others);

    holder.release();
    EXPECT_TRUE(ticks_until([&] { return status_is("Settings saved"); }, "the status saying the settings are saved"))
        << l->app.status.text;
    EXPECT_EQ(l->app.status.kind, 0);
    EXPECT_TRUE(ticks_until([&] { return !l->settings_writing(); }, "the writes' end"));
    const std::string text = file();
    EXPECT_NE(text.find("fullscreen = true"), std::string::npos) << text;
    EXPECT_NE(text.find("reduced_motion = true"), std::string::npos) << text;
    EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
    EXPECT_NE(text.find("api_key = \"other-key\""), std::string::npos) << text;
}

TEST_F(SettingsLockFixture, AnArtworkKeyCommittedWhileTheLockIsHeldIsHeldForTheWriterAndStoredOnceItIsFree) {
    ::zelvo::test_support::OtherProcessLock holder(dir / "settings.toml.lock");
    ASSERT_TRUE(holder.held());
    l->app.entering_artwork_key = true;
    l->app.artwork_key = " new-key ";
    l->finish_api_key_entry(true, now);
    EXPECT_FALSE(l->app.entering_artwork_key);  // the field closes at once
    EXPECT_EQ(l->app.artwork_key, "new-key");
    EXPECT_TRUE(ticks_until([&] { return status_is(waiting()); }, "the status saying the key is not saved yet"))
        << l->app.status.text;
    EXPECT_EQ(file(), others);
    EXPECT_EQ(settings::api_key().value_or(""), "other-key");

    // Opened and left again meanwhile, the field shows the key that waits, not the stored one.
    l->app.entering_artwork_key = true;
    l->app.artwork_key = "typed";
    l->finish_api_key_entry(false, now);
    EXPECT_EQ(l->app.artwork_key, "new-key");

    // A key that could never be stored stays in its field, and the held one is kept.
    l->app.entering_artwork_key = true;
    l->app.artwork_key = "bad\x01key";
    l->finish_api_key_entry(true, now);
    EXPECT_TRUE(l->app.entering_artwork_key);
    EXPECT_EQ(l->app.status.text, settings::api_key_not_ascii);
    l->finish_api_key_entry(false, now);
    EXPECT_EQ(l->app.artwork_key, "new-key");

    holder.release();
    EXPECT_TRUE(ticks_until([&] { return status_is("Settings saved"); }, "the status saying the key is saved"))
        << l->app.status.text;
    EXPECT_EQ(settings::api_key().value_or(""), "new-key");
    const std::string text = file();
    EXPECT_NE(text.find("api_key = \"new-key\""), std::string::npos) << text;
    EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
}

TEST_F(SettingsLockFixture, WhatStillWaitsAtTheExitIsWrittenThenOrNamed) {
    for (const bool free_at_exit : {true, false}) {
        SCOPED_TRACE(free_at_exit ? "free at the exit" : "held past the exit");
        std::ofstream(dir / "settings.toml") << others;
        ASSERT_TRUE(settings::load_settings_from(dir / "settings.toml"));
        l = std::make_unique<Launcher>(Settings{}, dir / "settings.toml", now);
        l->app.cues.disabled = true;
        ::zelvo::test_support::OtherProcessLock holder(dir / "settings.toml.lock");
        ASSERT_TRUE(holder.held());
        act(K::Fullscreen);
        ASSERT_TRUE(l->save_settings(now));
        l->app.entering_artwork_key = true;
        l->app.artwork_key = "new-key";
        l->finish_api_key_entry(true, now);
        EXPECT_TRUE(ticks_until([&] { return status_is(waiting()); }, "the status saying the settings wait"));
        // Changed after the last save: the exit saves it with the rest.
        l->app.settings.reduced_motion = true;
        if (free_at_exit) holder.release();
        // The bound only shortens the wait past a lock that stays held.
        const std::vector<std::string> lines =
            l->finish_settings_writes(free_at_exit ? SETTINGS_EXIT_WAIT : std::chrono::milliseconds(50));
        const std::string text = file();
        if (free_at_exit) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_NE(text.find("fullscreen = true"), std::string::npos) << text;
            EXPECT_NE(text.find("reduced_motion = true"), std::string::npos) << text;
            EXPECT_NE(text.find("api_key = \"new-key\""), std::string::npos) << text;
            EXPECT_NE(text.find("show_bytes = true"), std::string::npos) << text;
        } else {
            const std::string lock = settings::lock_busy_text(dir / "settings.toml");
            EXPECT_EQ(lines, (std::vector<std::string>{"Cannot save launcher settings: " + lock,
                                                       "Cannot save the artwork key: " + lock}));
            EXPECT_EQ(text, others);
        }
    }
}

}  // namespace
}  // namespace zelvo::launcher::app
