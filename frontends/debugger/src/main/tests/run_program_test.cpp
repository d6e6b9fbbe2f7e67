// The zelvo_debugger program running a demo on a private X server: a click on Run in the controls panel makes
// the screen panel move, a click on Pause holds it still; in the video workspace the graphics grids show what the
// demo drew, and clicks on a tile and on a register open their details. The clicks are button events sent to the
// window.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;

// The demo running on a private X server: the program started in a data folder of its own and its window
// found; the program is stopped and the folder removed at the end.
class Running {
public:
    explicit Running(const char* rom) {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || server_.display().empty()) return;
        data_ = std::filesystem::temp_directory_path() / fmt::format("zelvo-run-e2e-{}", ::getpid());
        std::filesystem::create_directories(data_);
        pid_ = spawn({ZELVO_DEBUGGER_PROGRAM, rom}, program_env(server_.display(), data_),
                     {.folder = {}, .capture_stderr = false, .drop_session_bus = true})
                   .pid;
        c_ = xcb_connect(server_.display().c_str(), nullptr);
        if (pid_ <= 0 || xcb_connection_has_error(c_)) return;
        window_ = wait_for_window(c_);
        if (!window_ || !drawn(c_, *window_)) return;
        pointer_.emplace(c_, *window_);
    }
    ~Running() {
        if (c_) xcb_disconnect(c_);
        stop(pid_);
        if (!data_.empty()) std::filesystem::remove_all(data_);
    }
    bool has_server() const { return !data_.empty(); }
    bool ready() const { return pointer_.has_value(); }
    QImage shot() const { return grab(c_, *window_); }
    void click(int x, int y) { pointer_->click(x, y); }

private:
    XServer server_;
    std::filesystem::path data_;
    pid_t pid_ = -1;
    xcb_connection_t* c_ = nullptr;
    std::optional<Found> window_;
    std::optional<Pointer> pointer_;
};

// Two pictures half a second apart agree inside the rectangle.
::testing::AssertionResult holds_still(const Running& program, QRect area, QImage* last = nullptr) {
    return zelvo::debugger::program_tests::holds_still([&] { return program.shot(); }, area, "a still picture", last);
}

// Clicks, then waits for more than `pixels` pixels of the area to differ from `before`; `after` is the last picture.
::testing::AssertionResult click_changes(Running& program, int x, int y, const QImage& before, QRect area, int pixels,
                                         QImage& after) {
    program.click(x, y);
    return settle([&] {
        after = program.shot();
        return changed(before, after, area) > pixels;
    });
}

class RunProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(RunProgram, RunMovesTheScreenAndPauseHoldsIt) {
    Running program(GetParam());
    if (!program.has_server()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(program.ready()) << "the program did not start or show its window";
    const std::string name = std::filesystem::path(GetParam()).extension().string().substr(1);

    // The screen panel sits in the main column's lower right; its picture keeps still while paused.
    const QRect screen(1000, 670, 270, 240);
    EXPECT_TRUE(holds_still(program, screen)) << "the screen panel moves before Run";

    program.click(31, 103);  // Run, the first button of the controls panel
    // Running, the screen panel shows the game's frames: one picture differs from the next.
    QImage run_b;
    EXPECT_TRUE(settle([&] {
        const QImage run_a = program.shot();
        std::this_thread::sleep_for(300ms);
        run_b = program.shot();
        return changed(run_a, run_b, screen) > 100;
    })) << "the screen panel does not move while running";
    EXPECT_TRUE(save_shot(run_b, fmt::format("program-running-{}.png", name)));

    program.click(63, 103);  // Pause
    QImage held;
    EXPECT_TRUE(holds_still(program, screen, &held)) << "the screen panel moves after Pause";
    EXPECT_TRUE(save_shot(held, fmt::format("program-paused-{}.png", name)));

    // Reset, a step from the reset vector and a run to the second target each write a new status line
    // ("reset @ ", "paused @ " with the next address, the target's word).
    const QRect status(1300, 930, 295, 25);
    QImage before = held;
    for (const auto& [x, y, what] :
         {std::tuple{127, 103, "reset"}, std::tuple{95, 103, "step"}, std::tuple{113, 137, "until"}}) {
        QImage after;
        EXPECT_TRUE(click_changes(program, x, y, before, status, 20, after))
            << what << ": the status line did not change";
        EXPECT_TRUE(save_shot(after, fmt::format("program-{}-{}.png", what, name)));
        before = after;
    }
}

INSTANTIATE_TEST_SUITE_P(Demos, RunProgram, ::testing::Values(ZELVO_DEMO_SNES, ZELVO_DEMO_GBA));

TEST(VideoWorkspace, GridsShowWhatTheDemoDrewAndClicksOpenDetails) {
    Running program(ZELVO_DEMO_SNES);
    if (!program.has_server()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(program.ready()) << "the program did not start or show its window";

    // The demo fills video memory in its first frames: run it until its screen moves, then hold it still.
    const QRect screen(1000, 670, 270, 240);
    const QImage before_run = program.shot();
    QImage running;
    EXPECT_TRUE(click_changes(program, 31, 103, before_run, screen, 100, running)) << "the demo does not run";
    program.click(63, 103);
    EXPECT_TRUE(holds_still(program, screen)) << "the demo does not pause";

    // The title bar's second workspace: palette, tileset, tilemap and sprites in the places the layout gives them.
    program.click(94, 17);
    const QRect tiles(326, 167, 224, 224), map(932, 95, 224, 224), sprites(326, 664, 224, 112),
        palette(17, 302, 282, 585);
    QImage video;
    EXPECT_TRUE(settle([&] {
        video = program.shot();
        return lit(video, tiles) > 20 && lit(video, map) > 2000 && lit(video, sprites) > 200 &&
               lit(video, palette) > 100;
    })) << "the video workspace's grids stay empty";
    EXPECT_TRUE(save_shot(video, "program-video-snes.png"));

    // A click on the first tile puts its inspector rows where the hint was.
    QImage tile;
    EXPECT_TRUE(click_changes(program, 333, 173, video, QRect(563, 89, 224, 60), 50, tile))
        << "no inspector for the clicked tile";
    EXPECT_TRUE(save_shot(tile, "program-video-tile-snes.png"));

    // The MMIO list starts with the PPU's group; a click on its first register opens the fields under it, a
    // second click closes them again.
    const QRect below(1301, 428, 282, 186);
    QImage opened;
    EXPECT_TRUE(click_changes(program, 1442, 416, tile, below, 100, opened)) << "the register's fields did not open";
    EXPECT_TRUE(save_shot(opened, "program-video-mmio-snes.png"));
    program.click(1442, 416);
    EXPECT_TRUE(settle([&] { return changed(tile, program.shot(), below) == 0; })) << "the fields did not close";
}

}  // namespace
