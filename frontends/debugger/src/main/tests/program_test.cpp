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

struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // the child's standard error
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture_stderr) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        // The runner's session bus address (one that leads nowhere) stays: the program does not depend on a bus.
        if (kv.starts_with("DISPLAY=") || kv.starts_with("QT_QPA_PLATFORM=") || kv.starts_with("ZELVO_DATA_DIR=") ||
            kv.starts_with("LSAN_OPTIONS=")) {
            continue;
        }
        env_strings.emplace_back(kv);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture_stderr) {
        EXPECT_EQ(::pipe(pipe_fds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    if (capture_stderr) {
        ::close(pipe_fds[1]);
        child.out_fd = pipe_fds[0];
    }
    return child;
}

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Pixels in the rectangle that are not the background black.
int lit_pixels(const QImage& image, QRect area) {
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 60) ++lit;
        }
    }
    return lit;
}

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || server->display().empty()) GTEST_SKIP() << "no Xvfb";
        data = std::filesystem::temp_directory_path() / fmt::format("zelvo-dbg2-e2e-{}", ::getpid());
        std::filesystem::create_directories(data);
        out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
        std::filesystem::create_directories(out);
    }
    void TearDown() override { std::filesystem::remove_all(data); }

    std::vector<std::string> env() const {
        // The sanitizer build's program is held to the leak rules of the tests, system libraries' leaks excepted.
        return {"DISPLAY=" + server->display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
                std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE};
    }

    // Starts the program, waits for its window and a drawn frame, saves the screenshot, closes the window
    // and returns the picture; the exit status must be 0.
    QImage run_and_close(std::vector<std::string> args, const std::string& picture) {
        args.insert(args.begin(), ZELVO_DEBUGGER_PROGRAM);
        Child child = spawn(args, env(), false);
        std::optional<int> status;
        xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
        EXPECT_FALSE(xcb_connection_has_error(c));
        std::optional<Found> window;
        QImage shot;
        auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            window = find_window(c, "Zelvo Debugger");
            if (window) {
                shot = grab(c, *window);
                // Drawn once the title bar's text is there.
                if (!shot.isNull() && lit_pixels(shot, QRect(700, 8, 200, 20)) > 20) break;
            }
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(window) << "no window";
        if (window) {
            // Frameless and centred in the screen's 1920x1080.
            EXPECT_EQ(window->width, 1600);
            EXPECT_EQ(window->height, 960);
            EXPECT_EQ(window->x, 160);
            EXPECT_EQ(window->y, 60);
            std::this_thread::sleep_for(1s);  // let the switcher's pill settle
            shot = grab(c, *window);
            EXPECT_TRUE(shot.save(QString::fromStdString((out / picture).string()), "PNG"));
            // The close button's path: the window manager's delete request, as a frameless window gets it. Sent
            // again each second while the program runs: under Xvfb without a window manager Qt now and then does
            // not act on the first request (the landing as well as a loaded game; with or without a session bus).
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = window->window;
            ev.type = atom(c, "WM_PROTOCOLS");
            ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
            ev.data.data32[1] = XCB_CURRENT_TIME;
            for (int attempt = 0; attempt < 30 && !exited(child.pid, status); ++attempt) {
                xcb_send_event(c, 0, window->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
                xcb_flush(c);
                if (attempt > 0) ++resent;
                std::this_thread::sleep_for(1s);
            }
        }
        xcb_disconnect(c);
        if (!status) status = wait_for(child.pid, 30s);
        if (!status) {
            ::kill(child.pid, SIGKILL);
            wait_for(child.pid, 5s);
        }
        EXPECT_EQ(status, 0);
        if (resent > 0) fprintf(stderr, "the delete request was sent %d more times\n", resent);
        return shot;
    }

    // True once the child has ended, with its status.
    static bool exited(pid_t pid, std::optional<int>& status) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    static XServer* server;
    int resent = 0;
    std::filesystem::path data;
    std::filesystem::path out;
};

XServer* ProgramTest::server = nullptr;

TEST_F(ProgramTest, WithoutAnArgumentTheLandingShows) {
    QImage shot = run_and_close({}, "program-landing.png");
    ASSERT_FALSE(shot.isNull());
    // The prompt in the middle of the window, nothing in the corners below the title bar.
    EXPECT_GT(lit_pixels(shot, QRect(600, 460, 400, 60)), 50);
    EXPECT_EQ(lit_pixels(shot, QRect(20, 100, 300, 300)), 0);
}

TEST_F(ProgramTest, TheSnesDemoShowsItsWorkspacesDockAndStatus) {
    QImage shot = run_and_close({ZELVO_DEMO_SNES, "ignored-second-argument"}, "program-snes-cpu.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(lit_pixels(shot, QRect(8, 4, 300, 28)), 50);       // the workspace switcher
    EXPECT_GT(lit_pixels(shot, QRect(8, 44, 300, 30)), 50);      // the first panel frame of the sidebar
    EXPECT_GT(lit_pixels(shot, QRect(1400, 930, 195, 25)), 30);  // the status text at the right
}

TEST_F(ProgramTest, TheGbaDemoShowsItsWorkspacesDockAndStatus) {
    QImage shot = run_and_close({ZELVO_DEMO_GBA}, "program-gba-cpu.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(lit_pixels(shot, QRect(8, 4, 300, 28)), 50);
    EXPECT_GT(lit_pixels(shot, QRect(8, 44, 300, 30)), 50);
    EXPECT_GT(lit_pixels(shot, QRect(1400, 930, 195, 25)), 30);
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
    const std::vector<std::string> paths = {(data / "missing.sfc").string(), notes.string(), big.string(),
                                            data.string(), truncated.string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Child child = spawn({ZELVO_DEBUGGER_PROGRAM, path}, env(), true);
        std::string err = read_all(child.out_fd);
        EXPECT_EQ(wait_for(child.pid, 30s), 1);
        EXPECT_TRUE(err.starts_with(fmt::format("failed to load {}: ", path))) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    EXPECT_FALSE(find_window(c, "Zelvo Debugger"));
    xcb_disconnect(c);
}

}  // namespace
