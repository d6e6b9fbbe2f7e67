// The zelvo_debugger program running a demo on a private X server: a click on Run in the controls panel makes
// the screen panel move, a click on Pause holds it still. The clicks are button events sent to the window.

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

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        if (kv.starts_with("DISPLAY=") || kv.starts_with("QT_QPA_PLATFORM=") || kv.starts_with("ZELVO_DATA_DIR=") ||
            kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("LSAN_OPTIONS=") ||
            kv.starts_with("SDL_AUDIODRIVER="))
            continue;
        env_strings.emplace_back(kv);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()), 0) << argv[0];
    return pid;
}

class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> argv = {
            "/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_for(pid_, 5000ms);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Found {
    xcb_window_t window = 0;
    std::uint16_t width = 0, height = 0;
};

std::optional<Found> find_window(xcb_connection_t* c, const std::string& title) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Found> found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string text;
        if (name)
            text.assign(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
        std::free(name);
        if (text != title) continue;
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (!mapped) continue;
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        if (geo) found = Found{kids[i], geo->width, geo->height};
        std::free(geo);
    }
    std::free(tree);
    return found;
}

QImage grab(xcb_connection_t* c, const Found& w) {
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.window, 0, 0, w.width, w.height, ~0u), nullptr);
    if (!reply) return {};
    QImage image(xcb_get_image_data(reply), w.width, w.height, QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}

// A move to the point, then a press and a release of the left button there.
void click(xcb_connection_t* c, const Found& w, std::int16_t x, std::int16_t y) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.root = root;
    motion.event = w.window;
    motion.event_x = x;
    motion.event_y = y;
    motion.same_screen = 1;
    xcb_send_event(c, 0, w.window, XCB_EVENT_MASK_POINTER_MOTION, reinterpret_cast<const char*>(&motion));
    for (const std::uint8_t type : {std::uint8_t{XCB_BUTTON_PRESS}, std::uint8_t{XCB_BUTTON_RELEASE}}) {
        xcb_button_press_event_t ev{};
        ev.response_type = type;
        ev.detail = 1;
        ev.root = root;
        ev.event = w.window;
        ev.event_x = x;
        ev.event_y = y;
        ev.same_screen = 1;
        ev.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        xcb_send_event(c, 0, w.window,
                       type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        std::this_thread::sleep_for(100ms);
    }
}

// Pixels that differ between two pictures inside the rectangle.
int changed(const QImage& a, const QImage& b, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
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

    // A sanitizer build that falls behind the frame period answers input late (the frame loop runs its due ticks
    // first), so each check waits up to 15 s for its effect.
    const auto settle = [&](auto&& done) {
        for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    };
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

}  // namespace
