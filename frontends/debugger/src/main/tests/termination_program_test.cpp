// The zelvo_debugger program ended by a termination signal (SIGTERM from a service manager or `kill`, SIGINT from
// Ctrl+C, SIGHUP from a closed terminal or session) on the landing, with a game loaded, running and paused: it ends
// as closing its window does, with status 0, the game's save RAM written and the settings file kept. The sound
// driver opens (SDL's dummy driver), so a running game's audio device is open as on a machine with a sound card.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "x_display.hpp"
#include "zelvo/test-support/program.hpp"
#include "zelvo/test-support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;
namespace program = zelvo::test_support::program;

enum class State { landing, loaded, running, paused };

struct Case {
    const char* name;
    State state;
    int signal;
};

// The started program, killed and reaped at the end when it is still there; and the test's display connection.
struct Started {
    pid_t pid = -1;
    std::optional<int> status;
    xcb_connection_t* c = nullptr;
    ~Started() {
        if (c) xcb_disconnect(c);
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool ended() {
        int raw = 0;
        if (!status && ::waitpid(pid, &raw, WNOHANG) == pid)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status.has_value();
    }
};

class Termination : public XServerSuite, public ::testing::WithParamInterface<Case> {};

TEST_P(Termination, EndsTheDebuggerAsClosingItsWindowDoes) {
    const Case& param = GetParam();
    const fs::path data = fs::temp_directory_path() / fmt::format("zelvo-termination-{}-{}", ::getpid(), param.name);
    fs::remove_all(data);
    fs::create_directories(data);
    std::ofstream(data / "settings.toml") << "[frontends.launcher]\nrecent = 3\n\n[frontends.debugger]\naccent = 9\n";

    std::vector<std::string> argv = {ZELVO_DEBUGGER_PROGRAM};
    if (param.state != State::landing) argv.emplace_back(ZELVO_FRAME_COUNTER_SNES);
    Started program;
    program.pid = spawn(argv, program_env(server->display(), data),
                        {.folder = {}, .capture_stderr = false, .drop_session_bus = true})
                      .pid;
    ASSERT_GT(program.pid, 0);
    program.c = xcb_connect(server->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(program.c));
    const std::optional<Found> window = wait_for_window(program.c);
    ASSERT_TRUE(window);
    ASSERT_TRUE(drawn(program.c, *window));
    Pointer pointer(program.c, *window);

    // The screen panel, in the main column's lower right: the game paints a new backdrop every frame.
    const QRect screen(1000, 670, 270, 240);
    if (param.state == State::running || param.state == State::paused) {
        pointer.click(31, 103);  // Run, the first button of the controls panel
        ASSERT_TRUE(settle(
            [&] {
                if (!program::has_thread(program.pid, program::sdl_audio_thread)) return false;
                const QImage a = grab(program.c, *window);
                std::this_thread::sleep_for(300ms);
                return changed(a, grab(program.c, *window), screen) > 1000;
            },
            "the running game's pictures and its open audio device"));
    }
    if (param.state == State::paused) {
        pointer.click(63, 103);  // Pause
        ASSERT_TRUE(holds_still([&] { return grab(program.c, *window); }, screen, "the paused game's still picture"));
    }
    // A periodic write of the running game's save RAM came before: what is found afterwards was written by the end.
    for (const fs::path& save : program::files_under(data / "snes")) fs::remove(save);

    ::kill(program.pid, param.signal);
    ASSERT_TRUE(
        zelvo::test_support::wait_until([&] { return program.ended(); }, "the debugger's end", {.interval = 20ms}))
        << "signal " << param.signal;
    EXPECT_EQ(program.status, 0);

    const std::vector<fs::path> saves = program::files_under(data / "snes");
    if (param.state == State::landing) {
        EXPECT_TRUE(saves.empty());
    } else {
        ASSERT_EQ(saves.size(), 1u) << "no save RAM written at the end";
        const std::string bytes = slurp(saves[0]);
        ASSERT_EQ(bytes.size(), 2048u);
        if (param.state != State::loaded) {
            // The cartridge's signature, and at least one frame counted.
            EXPECT_EQ(bytes.substr(1, 3), "\x5A\xA5\xC3");
            EXPECT_NE(bytes[0], '\0');
        }
    }
    const std::string settings = slurp(data / "settings.toml");
    EXPECT_NE(settings.find("recent = 3"), std::string::npos) << settings;
    EXPECT_NE(settings.find("accent = 9"), std::string::npos) << settings;
    fs::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(
    Debugger, Termination,
    ::testing::Values(Case{"landing_terminate", State::landing, SIGTERM},
                      Case{"landing_hangup", State::landing, SIGHUP}, Case{"loaded_interrupt", State::loaded, SIGINT},
                      Case{"running_terminate", State::running, SIGTERM},
                      Case{"running_interrupt", State::running, SIGINT}, Case{"running_hangup", State::running, SIGHUP},
                      Case{"paused_terminate", State::paused, SIGTERM}, Case{"paused_hangup", State::paused, SIGHUP}),
    [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

}  // namespace
