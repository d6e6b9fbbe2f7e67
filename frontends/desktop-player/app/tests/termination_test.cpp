// The zelvo_classic program ended by a termination signal (SIGTERM, SIGINT, SIGHUP) with only its ROM list open,
// with a game playing and with the game paused: it ends as File > Quit does, with status 0, the game's save RAM
// written and the settings file kept. The program runs as a child process on a private X server.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvo/common/png.hpp"
#include "zelvo/test-support/program.hpp"
#include "zelvo/test-support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zelvo::test_support::program;
using zelvo::test_support::wait_until;

constexpr std::uint32_t key_space = ' ';

enum class State { list, playing, paused };

struct Case {
    const char* name;
    State state;
    int signal;
};

class Termination : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { server = new XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (server->display().empty()) GTEST_SKIP() << "no Xvfb";
        std::random_device device;
        dir = fs::temp_directory_path() / fmt::format("zelvo-classic-end-{}", device());
        fs::create_directories(dir / "roms" / "snes");
        fs::create_directories(dir / "data");
        fs::copy_file(ZELVO_FRAME_COUNTER_SNES, dir / "roms" / "snes" / "counter.sfc");
        std::ofstream(dir / "data" / "settings.toml") << "[frontends.launcher]\nrecent = 3\n";
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The save RAM files in the data folder.
    std::vector<fs::path> saves() const {
        std::vector<fs::path> found;
        for (const fs::path& file : files_under(dir / "data"))
            if (file.parent_path().string().find("/saves") != std::string::npos) found.push_back(file);
        return found;
    }

    static inline XServer* server = nullptr;
    fs::path dir;
};

// Kept under test-output/classic for a look at what the test saw.
void keep(const std::vector<std::uint32_t>& pixels, const Window& w, const std::string& name) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(pixels.size() * 4);
    for (const std::uint32_t p : pixels) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p), 0xFF});
    }
    const fs::path out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "classic";
    fs::create_directories(out);
    EXPECT_TRUE(zelvo::png::write_rgba(out / name, rgba, w.width, w.height)) << name;
}

// The share of pixels that differ between two pictures.
double difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    return a.empty() ? 0.0 : static_cast<double>(changed(a, b)) / static_cast<double>(a.size());
}

TEST_P(Termination, EndsThePlayerAsQuittingDoes) {
    const Case& param = GetParam();
    Child program({ZELVO_CLASSIC_PROGRAM},
                  {"DISPLAY=" + server->display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + (dir / "data").string(),
                   "SDL_AUDIODRIVER=dummy", "ZELVO_ARTWORK_BASE=https://127.0.0.1:9",
                   "XDG_CACHE_HOME=" + (dir / "cache").string(), leak_options},
                  dir, dir / "output.txt");
    ASSERT_TRUE(program.started());
    Display display(server->display());
    ASSERT_TRUE(display.ok());
    Window list;
    ASSERT_TRUE(display.wait_for("Zelvo Classic", list));

    if (param.state != State::list) {
        // A double click on the only row (under the menu bar and the table's header) opens the game's window.
        std::optional<Window> game;
        std::optional<std::chrono::steady_clock::time_point> sent;
        ASSERT_TRUE(wait_until(
            [&] {
                game = display.find_if([&](const Window& w, const std::string&, const auto& attrs) {
                    return w.id != list.id && !attrs.override_redirect && w.width > 100;
                });
                if (game) return true;
                if (!sent || std::chrono::steady_clock::now() - *sent >= 3s) {
                    display.double_click(list, list.width / 2, 56);
                    sent = std::chrono::steady_clock::now();
                }
                return false;
            },
            "the game's window", {.interval = 100ms}))
            << slurp(dir / "output.txt");
        // Playing, the game paints a new backdrop every frame.
        ASSERT_TRUE(wait_until(
            [&] {
                const auto a = display.picture(*game);
                std::this_thread::sleep_for(300ms);
                return difference(a, display.picture(*game)) > 0.25;
            },
            "the game's changing pictures"));
        if (param.state == State::paused) {
            // Space toggles the pause: it is sent again only when the first has clearly been lost.
            std::optional<std::chrono::steady_clock::time_point> pressed;
            ASSERT_TRUE(wait_until(
                [&] {
                    if (!pressed || std::chrono::steady_clock::now() - *pressed >= 15s) {
                        display.focus(*game);
                        EXPECT_TRUE(display.key(*game, key_space));
                        pressed = std::chrono::steady_clock::now();
                    }
                    const auto a = display.picture(*game);
                    std::this_thread::sleep_for(500ms);
                    const auto b = display.picture(*game);
                    return !a.empty() && changed(a, b) == 0;
                },
                "the paused game's still picture", {.interval = 100ms}));
        }
        keep(display.picture(*game), *game, fmt::format("termination-{}.png", param.name));
        // A periodic write came before: what is found afterwards was written by the end.
        for (const fs::path& save : saves()) fs::remove(save);
    }

    program.signal(param.signal);
    ASSERT_TRUE(program.wait_for_end()) << "the player did not end on signal " << param.signal;
    EXPECT_EQ(program.status(), 0) << slurp(dir / "output.txt");

    const auto written = saves();
    if (param.state == State::list) {
        EXPECT_TRUE(written.empty());
    } else {
        ASSERT_EQ(written.size(), 1u) << "no save RAM written at the end";
        const std::string bytes = slurp(written[0]);
        ASSERT_EQ(bytes.size(), 2048u);
        // The cartridge's signature, and at least one frame counted.
        EXPECT_EQ(bytes.substr(1, 3), "\x5A\xA5\xC3");
        EXPECT_NE(bytes[0], '\0');
    }
    const std::string settings = slurp(dir / "data" / "settings.toml");
    EXPECT_NE(settings.find("recent = 3"), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(Player, Termination,
                         ::testing::Values(Case{"list_terminate", State::list, SIGTERM},
                                           Case{"list_hangup", State::list, SIGHUP},
                                           Case{"playing_terminate", State::playing, SIGTERM},
                                           Case{"playing_interrupt", State::playing, SIGINT},
                                           Case{"paused_terminate", State::paused, SIGTERM},
                                           Case{"paused_hangup", State::paused, SIGHUP}),
                         [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

}  // namespace
