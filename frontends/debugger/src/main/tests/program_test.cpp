// The zelvo_debugger program on an X display of its own (a private Xvfb): the landing, both demo ROMs, a close
// through the window manager's delete request ending with status 0, and the command lines that must end with
// status 1 before any window. Screenshots go to test-output/debugger.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtGui/QImage>

#include "x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The minimum size of the window's size hints (ICCCM WM_NORMAL_HINTS: flags, four unused words, then the
// minimum width and height; flag 16 says the minimum is set).
std::optional<std::pair<std::uint32_t, std::uint32_t>> min_size_hint(xcb_connection_t* c, xcb_window_t w) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> out;
    if (reply && xcb_get_property_value_length(reply) >= 7 * 4) {
        const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        if (words[0] & 16u) out = std::pair{words[5], words[6]};
    }
    std::free(reply);
    return out;
}

class ProgramTest : public XServerSuite {
protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) return;
        data = std::filesystem::temp_directory_path() / fmt::format("zelvo-dbg2-e2e-{}", ::getpid());
        std::filesystem::create_directories(data);
    }
    void TearDown() override { std::filesystem::remove_all(data); }

    // The runner's sound driver, and its session bus address (one that leads nowhere): the program depends on
    // neither.
    std::vector<std::string> env() const { return program_env(server->display(), data, ""); }

    // Starts the program, waits for its window and a drawn frame, saves the screenshot, closes the window
    // and returns the picture; the exit status must be 0.
    QImage run_and_close(std::vector<std::string> args, const std::string& picture) {
        args.insert(args.begin(), ZELVO_DEBUGGER_PROGRAM);
        Child child = spawn(args, env());
        EXPECT_GT(child.pid, 0) << "the program did not start";
        if (child.pid <= 0) return {};
        xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
        EXPECT_FALSE(xcb_connection_has_error(c));
        std::optional<Found> window;
        QImage shot;
        const ::testing::AssertionResult shown = settle(
            [&] {
                window = find_window(c, "Zelvo Debugger");
                if (!window) return false;
                shot = grab(c, *window);
                // Drawn once the title bar's text is there.
                return !shot.isNull() && lit(shot, QRect(700, 8, 200, 20)) > 20;
            },
            "the window's title text");
        std::optional<int> status;
        EXPECT_TRUE(window) << shown.message();
        if (window) {
            // Frameless and centred in the screen's 1920x1080.
            EXPECT_EQ(window->width, 1600);
            EXPECT_EQ(window->height, 960);
            EXPECT_EQ(window->x, 160);
            EXPECT_EQ(window->y, 60);
            // The smallest size the window manager may give it: the one at which every layout holds.
            EXPECT_EQ(min_size_hint(c, window->window), (std::pair<std::uint32_t, std::uint32_t>{1560, 720}));
            EXPECT_TRUE(drawn(c, *window)) << "the switcher's pill did not come to rest";
            shot = grab(c, *window);
            EXPECT_TRUE(save_shot(shot, picture));
            status = close_window(c, *window, child.pid);
        }
        xcb_disconnect(c);
        if (!status) status = wait_for(child.pid, 30s);
        if (!status) {
            ::kill(child.pid, SIGKILL);
            wait_for(child.pid, 5s);
        }
        EXPECT_EQ(status, 0);
        return shot;
    }

    std::filesystem::path data;
};

TEST_F(ProgramTest, WithoutAnArgumentTheLandingShows) {
    QImage shot = run_and_close({}, "program-landing.png");
    ASSERT_FALSE(shot.isNull());
    // The prompt in the middle of the window, nothing in the corners below the title bar.
    EXPECT_GT(lit(shot, QRect(600, 460, 400, 60)), 50);
    EXPECT_EQ(lit(shot, QRect(20, 100, 300, 300)), 0);
}

TEST_F(ProgramTest, TheSnesDemoShowsItsWorkspacesDockAndStatus) {
    QImage shot = run_and_close({ZELVO_DEMO_SNES, "ignored-second-argument"}, "program-snes-cpu.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(lit(shot, QRect(8, 4, 300, 28)), 50);       // the workspace switcher
    EXPECT_GT(lit(shot, QRect(8, 44, 300, 30)), 50);      // the first panel frame of the sidebar
    EXPECT_GT(lit(shot, QRect(1400, 930, 195, 25)), 30);  // the status text at the right
}

TEST_F(ProgramTest, TheGbaDemoShowsItsWorkspacesDockAndStatus) {
    QImage shot = run_and_close({ZELVO_DEMO_GBA}, "program-gba-cpu.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(lit(shot, QRect(8, 4, 300, 28)), 50);
    EXPECT_GT(lit(shot, QRect(8, 44, 300, 30)), 50);
    EXPECT_GT(lit(shot, QRect(1400, 930, 195, 25)), 30);
}

TEST_F(ProgramTest, BadCommandLinesEndWithStatusOneBeforeAnyWindow) {
    std::filesystem::path notes = data / "notes.txt";
    std::ofstream(notes) << "not a ROM\n";
    std::filesystem::path big = data / "big.sfc";
    std::filesystem::resize_file((std::ofstream(big), big), 65ull * 1024 * 1024);
    std::filesystem::path truncated = data / "truncated.sfc";
    {
        std::ifstream in(ZELVO_DEMO_SNES, std::ios::binary);
        std::vector<char> bytes(1000);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), in.gcount());
    }
    // An empty file and a text renamed with the GBA's extension are no ROMs either.
    std::filesystem::path empty = data / "empty.gba";
    std::ofstream{empty}.close();
    std::filesystem::path renamed = data / "notes.gba";
    std::filesystem::copy_file(notes, renamed);
    const std::vector<std::string> paths = {(data / "missing.sfc").string(),
                                            notes.string(),
                                            big.string(),
                                            data.string(),
                                            truncated.string(),
                                            empty.string(),
                                            renamed.string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Child child = spawn({ZELVO_DEBUGGER_PROGRAM, path}, env(),
                            {.folder = {}, .capture_stderr = true, .drop_session_bus = false});
        ASSERT_GT(child.pid, 0);
        std::string err = read_all(child.err_fd);
        EXPECT_EQ(wait_for(child.pid, 30s), 1);
        EXPECT_TRUE(err.starts_with(fmt::format("failed to load {}: ", path))) << err;
        if (path == empty.string()) {
            EXPECT_NE(err.find("is empty"), std::string::npos) << err;
        }
        if (path == renamed.string()) {
            EXPECT_NE(err.find("too short for a cartridge header"), std::string::npos) << err;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    EXPECT_FALSE(find_window(c, "Zelvo Debugger"));
    xcb_disconnect(c);
}

}  // namespace
