// The zelvo_debugger program running a demo on a private X server: a click on Run in the controls panel makes
// the screen panel move, a click on Pause holds it still; in the video workspace the graphics grids show what the
// demo drew, and clicks on a tile and on a register open their details. The clicks are button events sent to the
// window.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtGui/QImage>

#include "x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;

// Pixels that differ between two pictures inside the rectangle.
int changed(const QImage& a, const QImage& b, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Pixels in the rectangle brighter than the dark panel background.
int lit(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) > 60;
    return n;
}

// A sanitizer build that falls behind the frame period answers input late (the frame loop runs its due ticks
// first), so each check waits up to 15 s for its effect.
template <class Done>
bool settle(Done&& done) {
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

class RunProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(RunProgram, RunMovesTheScreenAndPauseHoldsIt) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    XServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const auto data = std::filesystem::temp_directory_path() / fmt::format("zelvo-dbg3-e2e-{}", ::getpid());
    std::filesystem::create_directories(data);
    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
    std::filesystem::create_directories(out);
    const std::string name = std::filesystem::path(GetParam()).extension().string().substr(1);

    const pid_t pid =
        spawn({ZELVO_DEBUGGER_PROGRAM, GetParam()},
              {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
               "SDL_AUDIODRIVER=dummy", std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE});
    ASSERT_GT(pid, 0) << "the program did not start";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::optional<Found> w;
    for (auto end = std::chrono::steady_clock::now() + 60s; !w && std::chrono::steady_clock::now() < end;) {
        w = find_window(c, "Zelvo Debugger");
        if (!w) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(w) << "no window";
    std::this_thread::sleep_for(2s);

    // The screen panel sits in the main column's lower right; its picture keeps still while paused.
    const QRect screen(1000, 670, 270, 240);
    const QImage paused_a = grab(c, *w);
    std::this_thread::sleep_for(500ms);
    const QImage paused_b = grab(c, *w);
    EXPECT_EQ(changed(paused_a, paused_b, screen), 0);

    click(c, *w, 31, 103);  // Run, the first button of the controls panel
    std::this_thread::sleep_for(5s);
    const QImage run_a = grab(c, *w);
    std::this_thread::sleep_for(300ms);
    const QImage run_b = grab(c, *w);
    EXPECT_TRUE(run_b.save(QString::fromStdString((out / fmt::format("program-running-{}.png", name)).string())));
    EXPECT_GT(changed(run_a, run_b, screen), 100) << "the screen panel does not move while running";

    click(c, *w, 63, 103);  // Pause
    QImage held;
    EXPECT_TRUE(settle([&] {
        const QImage a = grab(c, *w);
        std::this_thread::sleep_for(500ms);
        held = grab(c, *w);
        return changed(a, held, screen) == 0;
    })) << "the screen panel moves after Pause";
    EXPECT_TRUE(held.save(QString::fromStdString((out / fmt::format("program-paused-{}.png", name)).string())));

    // Reset, a step from the reset vector and a run to the second target each write a new status line
    // ("reset @ ", "paused @ " with the next address, the target's word).
    const QRect status(1300, 930, 295, 25);
    QImage before = held;
    for (const auto& [x, y, what] :
         {std::tuple{127, 103, "reset"}, std::tuple{95, 103, "step"}, std::tuple{113, 137, "until"}}) {
        click(c, *w, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        QImage after;
        EXPECT_TRUE(settle([&] {
            after = grab(c, *w);
            return changed(before, after, status) > 20;
        })) << what
            << ": the status line did not change";
        EXPECT_TRUE(after.save(QString::fromStdString((out / fmt::format("program-{}-{}.png", what, name)).string())));
        before = after;
    }

    xcb_disconnect(c);
    ::kill(pid, SIGTERM);
    if (!wait_for(pid, 20s)) {
        ::kill(pid, SIGKILL);
        wait_for(pid, 5s);
    }
    std::filesystem::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(Demos, RunProgram, ::testing::Values(ZELVO_DEMO_SNES, ZELVO_DEMO_GBA));

TEST(VideoWorkspace, GridsShowWhatTheDemoDrewAndClicksOpenDetails) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    XServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const auto data = std::filesystem::temp_directory_path() / fmt::format("zelvo-video-e2e-{}", ::getpid());
    std::filesystem::create_directories(data);
    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
    std::filesystem::create_directories(out);
    const auto save = [&](const QImage& image, const char* name) {
        EXPECT_TRUE(image.save(QString::fromStdString((out / name).string())));
    };

    const pid_t pid =
        spawn({ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES},
              {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
               "SDL_AUDIODRIVER=dummy", std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE});
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::optional<Found> w;
    for (auto end = std::chrono::steady_clock::now() + 60s; !w && std::chrono::steady_clock::now() < end;) {
        w = find_window(c, "Zelvo Debugger");
        if (!w) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(w) << "no window";
    std::this_thread::sleep_for(2s);

    // The demo fills video memory in its first frames: run it, then hold it still.
    click(c, *w, 31, 103);
    std::this_thread::sleep_for(4s);
    click(c, *w, 63, 103);
    const QRect screen(1000, 670, 270, 240);
    EXPECT_TRUE(settle([&] {
        const QImage a = grab(c, *w);
        std::this_thread::sleep_for(500ms);
        return changed(a, grab(c, *w), screen) == 0;
    })) << "the demo does not pause";

    // The title bar's second workspace: palette, tileset, tilemap and sprites in the places the layout gives them.
    click(c, *w, 94, 17);
    const QRect tiles(326, 167, 224, 224), map(932, 95, 224, 224), sprites(326, 664, 224, 112),
        palette(17, 302, 282, 585);
    QImage video;
    EXPECT_TRUE(settle([&] {
        video = grab(c, *w);
        return lit(video, tiles) > 20 && lit(video, map) > 2000 && lit(video, sprites) > 200 &&
               lit(video, palette) > 100;
    })) << "the video workspace's grids stay empty";
    save(video, "program-video-snes.png");

    // A click on the first tile puts its inspector rows where the hint was.
    const QRect details(563, 89, 224, 60);
    click(c, *w, 333, 173);
    QImage tile;
    EXPECT_TRUE(settle([&] {
        tile = grab(c, *w);
        return changed(video, tile, details) > 50;
    })) << "no inspector for the clicked tile";
    save(tile, "program-video-tile-snes.png");

    // The MMIO list starts with the PPU's group; a click on its first register opens the fields under it, a
    // second click closes them again.
    const QRect below(1301, 428, 282, 186);
    click(c, *w, 1442, 416);
    QImage opened;
    EXPECT_TRUE(settle([&] {
        opened = grab(c, *w);
        return changed(tile, opened, below) > 100;
    })) << "the register's fields did not open";
    save(opened, "program-video-mmio-snes.png");
    click(c, *w, 1442, 416);
    EXPECT_TRUE(settle([&] { return changed(tile, grab(c, *w), below) == 0; })) << "the fields did not close";

    xcb_disconnect(c);
    ::kill(pid, SIGTERM);
    if (!wait_for(pid, 20s)) {
        ::kill(pid, SIGKILL);
        wait_for(pid, 5s);
    }
    std::filesystem::remove_all(data);
}

}  // namespace
