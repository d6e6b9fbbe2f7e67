// The zelvo_launcher program as a person or the system ends it: a termination signal (SIGTERM, SIGINT, SIGHUP) in
// the library, with a game running and with it paused, ends it as closing its window does (the save RAM and the
// settings written, status 0); and one close request of the window ends it, whenever it comes. The program runs as
// a child process on a private X server with a sound driver that opens, so a game's audio starts as on a machine
// with a sound card.

#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvo/test-support/program.hpp"
#include "zelvo/test-support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zelvo::test_support::program;
using zelvo::test_support::wait_until;

constexpr std::uint32_t key_return = 0xff0d;
constexpr std::uint32_t key_p = 'p';

class Launcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (server->display().empty()) GTEST_SKIP() << "no Xvfb";
        std::random_device device;
        dir = fs::temp_directory_path() / fmt::format("zelvo-launcher-end-{}", device());
        fs::create_directories(dir / "roms");
        fs::copy_file(ZELVO_FRAME_COUNTER_SNES, dir / "roms" / "counter.sfc");
        std::ofstream(dir / "settings.toml")
            << fmt::format("[frontends.launcher]\ndata_directory = \"{}\"\nreduced_motion = true\nvolume = 0.5\n",
                           (dir / "data").string());
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::unique_ptr<Child> start(bool mute = false) {
        std::vector<std::string> arguments{ZELVO_LAUNCHER_PROGRAM,
                                           "--settings",
                                           (dir / "settings.toml").string(),
                                           "--width",
                                           "640",
                                           "--height",
                                           "400"};
        if (mute) arguments.emplace_back("--mute");
        arguments.push_back((dir / "roms").string());
        return std::make_unique<Child>(
            std::move(arguments),
            std::vector<std::string>{"DISPLAY=" + server->display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                     "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                                     "ZELVO_ARTWORK_BASE=https://127.0.0.1:9",
                                     "XDG_CACHE_HOME=" + (dir / "cache").string(), leak_options},
            fs::path{}, dir / "output.txt");
    }

    // The game's save RAM files in the data folder.
    std::vector<fs::path> saves() const { return files_under(dir / "data"); }

    static inline XServer* server = nullptr;
    fs::path dir;
};

// A game plays: the screen shows a new picture every frame and its audio device is open.
::testing::AssertionResult start_game(Display& display, const Window& window, Child& program) {
    std::optional<std::chrono::steady_clock::time_point> sent;
    return wait_until(
        [&] {
            if (program.has_thread(sdl_audio_thread)) {
                const auto a = display.picture(window);
                std::this_thread::sleep_for(200ms);
                if (changed(a, display.picture(window)) > a.size() / 4) return true;
            }
            // The first key may come before the window takes keys: it is sent again while no game plays.
            if (!sent || std::chrono::steady_clock::now() - *sent >= 3s) {
                display.focus(window);
                EXPECT_TRUE(display.key(window, key_return));
                sent = std::chrono::steady_clock::now();
            }
            return false;
        },
        "the game to play", {.interval = 100ms});
}

enum class State { library, running, paused };

struct Case {
    const char* name;
    State state;
    int signal;
};

class Signals : public Launcher, public ::testing::WithParamInterface<Case> {};

TEST_P(Signals, EndTheLauncherAsClosingItsWindowDoes) {
    const Case& c = GetParam();
    auto program = start();
    ASSERT_TRUE(program->started());
    Display display(server->display());
    ASSERT_TRUE(display.ok());
    Window window;
    ASSERT_TRUE(display.wait_for("Zelvo Launcher", window));

    if (c.state != State::library) {
        ASSERT_TRUE(start_game(display, window, *program)) << slurp(dir / "output.txt");
    }
    if (c.state == State::paused) {
        // Pausing writes the save RAM (the pause menu's sound cue keeps an audio device open).
        ASSERT_TRUE(display.key(window, key_p));
        ASSERT_TRUE(wait_until([&] { return !saves().empty(); }, "the paused game's save RAM"));
    }
    // What is found afterwards was written by the end.
    for (const fs::path& save : saves()) fs::remove(save);

    program->signal(c.signal);
    ASSERT_TRUE(program->wait_for_end()) << "the launcher did not end on signal " << c.signal;
    EXPECT_EQ(program->status(), 0) << slurp(dir / "output.txt");

    if (c.state != State::library) {
        const auto written = saves();
        ASSERT_EQ(written.size(), 1u) << "no save RAM written at the end";
        const std::string bytes = slurp(written[0]);
        ASSERT_EQ(bytes.size(), 2048u);
        // The cartridge's signature, and at least one frame counted.
        EXPECT_EQ(bytes.substr(1, 3), "\x5A\xA5\xC3");
        EXPECT_NE(bytes[0], '\0');
    }
    // The settings written at the end: the file keeps its values and gains those of the whole table.
    const std::string settings = slurp(dir / "settings.toml");
    EXPECT_NE(settings.find("volume = 0.5"), std::string::npos) << settings;
    EXPECT_NE(settings.find("reduced_motion = true"), std::string::npos) << settings;
    EXPECT_NE(settings.find("fullscreen = false"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Launcher, Signals,
                         ::testing::Values(Case{"library_hangup", State::library, SIGHUP},
                                           Case{"library_terminate", State::library, SIGTERM},
                                           Case{"running_terminate", State::running, SIGTERM},
                                           Case{"running_interrupt", State::running, SIGINT},
                                           Case{"paused_terminate", State::paused, SIGTERM},
                                           Case{"paused_hangup", State::paused, SIGHUP}),
                         [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// One close request ends the launcher, whether it comes as the window appears or once the library is drawn, with a
// truncated ROM in the library or without, with sound or muted; a second request right behind the first (a person
// clicking the close button twice) changes nothing. The runs are a fixed number, each bounded.
TEST_F(Launcher, OneCloseRequestAlwaysEndsIt) {
    constexpr int runs = 16;
    int ended = 0;
    for (int run = 0; run < runs; ++run) {
        const bool truncated = run % 2 == 1;
        const bool at_once = run % 4 < 2;
        const bool muted = run % 8 >= 4;
        const bool twice = run >= 8;
        if (truncated) {
            const std::string bytes = slurp(ZELVO_FRAME_COUNTER_SNES);
            std::ofstream(dir / "roms" / "truncated.sfc", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        } else {
            fs::remove(dir / "roms" / "truncated.sfc");
        }
        auto program = start(muted);
        ASSERT_TRUE(program->started());
        Display display(server->display());
        ASSERT_TRUE(display.ok());
        Window window;
        ASSERT_TRUE(display.wait_for("Zelvo Launcher", window));
        if (!at_once) {
            ASSERT_TRUE(wait_until(
                [&] {
                    const auto picture = display.picture(window);
                    std::size_t lit = 0;
                    for (const std::uint32_t p : picture) lit += p != 0;
                    return lit > picture.size() / 2;
                },
                "the library's first picture"));
        }
        display.close(window);
        if (twice) display.close(window);
        const bool closed = program->wait_for_end("the launcher's end after one close request");
        EXPECT_TRUE(closed) << "run " << run << (truncated ? " with" : " without") << " a truncated ROM, "
                            << (muted ? "muted, " : "") << (twice ? "two requests, " : "")
                            << (at_once ? "closed as the window appeared" : "closed once drawn");
        if (!closed) continue;
        EXPECT_EQ(program->status(), 0) << slurp(dir / "output.txt");
        ended += program->status() == 0;
    }
    EXPECT_EQ(ended, runs);
}

}  // namespace
