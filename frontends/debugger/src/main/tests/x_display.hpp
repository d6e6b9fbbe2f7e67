#pragma once
// A private X server (Xvfb) for the tests that run the zelvo_debugger program, and what they ask of it: the program
// started, its top-level windows found, pictured and closed, input sent to them, and the pixel counts the tests
// judge the pictures by.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "x_server.hpp"
#include "zelvo/test-support/wait.hpp"

extern char** environ;

namespace zelvo::debugger::program_tests {

using namespace std::chrono_literals;

// The exit status, or none when the child has not ended within the time.
inline std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

using x11::XServer;

// The fixture of a suite whose tests share one private X server; each test skips where there is none.
class XServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A derived SetUp calls this first and returns when the test was skipped.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || server->display().empty()) GTEST_SKIP() << "no Xvfb";
    }

    static inline XServer* server = nullptr;
};

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

using x11::window_name;

using x11::find_top_level;
using x11::find_window;
using x11::Found;

inline QImage grab(xcb_connection_t* c, const Found& w) {
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.window, 0, 0, w.width, w.height, ~0u), nullptr);
    if (!reply) return {};
    QImage image(xcb_get_image_data(reply), w.width, w.height, QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}

struct SpawnOptions {
    std::filesystem::path folder;   // the working folder; empty: the runner's
    bool capture_stderr = false;    // the child's standard error to `Child::err_fd`
    bool drop_session_bus = false;  // leave out the runner's session bus address
};

struct Child {
    pid_t pid = -1;  // -1 when it did not start
    int err_fd = -1;
};

// Starts the program with the runner's environment, less every name `env` sets, plus `env`.
inline Child spawn(std::vector<std::string> argv, const std::vector<std::string>& env,
                   const SpawnOptions& options = {}) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto overridden = [&](std::string_view kv) {
        if (options.drop_session_bus && kv.starts_with("DBUS_SESSION_BUS_ADDRESS=")) return true;
        for (const std::string& own : env) {
            const std::size_t eq = own.find('=');
            if (eq != std::string::npos && kv.starts_with(std::string_view(own).substr(0, eq + 1))) return true;
        }
        return false;
    };
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    int pipe_fds[2] = {-1, -1};
    if (options.capture_stderr) {
        if (::pipe(pipe_fds) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return {};
        }
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    Child child;
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (options.capture_stderr) {
        ::close(pipe_fds[1]);
        if (child.pid > 0)
            child.err_fd = pipe_fds[0];
        else
            ::close(pipe_fds[0]);
    }
    return child;
}

// What every program test gives the program: the private display, Qt's X11 platform, its own data folder, the
// sound driver (empty: the runner's) and the sanitizer build's leak rules, system libraries' leaks excepted.
inline std::vector<std::string> program_env(const std::string& display, const std::filesystem::path& data,
                                            std::string_view audio_driver = "dummy") {
    std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
                                    std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE};
    if (!audio_driver.empty()) env.push_back("SDL_AUDIODRIVER=" + std::string(audio_driver));
    return env;
}

// SIGTERM, and SIGKILL when that has not ended it within 20 s.
inline void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_for(pid, 20s)) {
        ::kill(pid, SIGKILL);
        wait_for(pid, 5s);
    }
}

// Pixels in the rectangle brighter than the threshold: text and drawing on the dark theme's panels.
inline int lit(const QImage& image, QRect area, int threshold = 60) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) > threshold;
    return n;
}

// Pixels that differ between two pictures inside the rectangle; all of them when the sizes differ.
inline int changed(const QImage& a, const QImage& b, QRect area) {
    if (a.size() != b.size()) return area.width() * area.height();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}
inline int changed(const QImage& a, const QImage& b) { return changed(a, b, a.rect()); }

inline double mean_grey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (static_cast<double>(image.width()) * image.height());
}

// Waits for the condition on what the program shows, looking four times a second: a sanitizer build that falls
// behind the frame period answers input late (the frame loop runs its due ticks first).
template <class Done>
::testing::AssertionResult settle(Done&& done, std::string_view what = "the window to show it") {
    return test_support::wait_until(std::forward<Done>(done), what, {.interval = 250ms});
}

// Waits until two pictures half a second apart agree inside the area and the later one is `ready`: whatever the
// program was drawing there (a refresh, an animation, a game that was running) has come to rest. `last` is the
// later picture.
template <class Take, class Ready>
::testing::AssertionResult holds_still(Take&& take, QRect area, std::string_view what, QImage* last, Ready&& ready) {
    return settle(
        [&] {
            const QImage a = take();
            std::this_thread::sleep_for(500ms);
            const QImage b = take();
            if (last) *last = b;
            return !b.isNull() && changed(a, b, area) == 0 && ready(b);
        },
        what);
}
template <class Take>
::testing::AssertionResult holds_still(Take&& take, QRect area, std::string_view what, QImage* last = nullptr) {
    return holds_still(std::forward<Take>(take), area, what, last, [](const QImage&) { return true; });
}

// A window of the program that shows its first frame (anything lit) and holds still: ready for input and for
// pictures to compare. Not for a dialog of the system's toolkit, whose text field's caret blinks.
inline ::testing::AssertionResult drawn(xcb_connection_t* c, const Found& w) {
    return holds_still([&] { return grab(c, w); }, QRect(0, 0, w.width, w.height), "the window's drawn first frame",
                       nullptr, [](const QImage& image) { return lit(image, image.rect()) > 500; });
}

// A dialog once it shows more than a blank area: it has painted, and has taken the keys that follow.
inline ::testing::AssertionResult painted(xcb_connection_t* c, const Found& w) {
    QImage image;
    return test_support::wait_for_picture(
        image, [&] { return grab(c, w); },
        [](const QImage& shot) {
            if (shot.isNull()) return false;
            const QRgb corner = shot.pixel(0, 0);
            int drawn = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) drawn += shot.pixel(x, y) != corner;
            return drawn > shot.width() * shot.height() / 100;
        },
        "the dialog's painted picture");
}

// A mapped top-level window other than the given one (the program's save dialog).
inline std::optional<Found> other_window(xcb_connection_t* c, xcb_window_t main) {
    return find_top_level(c, [&](const Found& w, const xcb_get_window_attributes_reply_t& attrs) {
        return w.window != main && !attrs.override_redirect && w.width > 100;
    });
}

// Sends the keys to a dialog until `done` holds, again every two seconds while a dialog is up beside the main
// window: a dialog of the system's toolkit that has just painted does not always take the first keys. The keys
// must be safe to repeat.
template <class Keys, class Done>
::testing::AssertionResult keys_until(xcb_connection_t* c, xcb_window_t main, Keys&& keys, Done&& done,
                                      std::string_view what) {
    std::optional<std::chrono::steady_clock::time_point> sent;
    return settle(
        [&] {
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if ((!sent || now - *sent >= 2s) && other_window(c, main)) {
                keys();
                sent = now;
            }
            return false;
        },
        what);
}

// A file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program's window once it is mapped.
inline std::optional<Found> wait_for_window(xcb_connection_t* c, const std::string& title = "Zelvo Debugger") {
    std::optional<Found> w;
    const ::testing::AssertionResult shown = test_support::wait_until(
        [&] { return (w = find_window(c, title)).has_value(); }, "the program's window", {.interval = 200ms});
    if (!shown) std::fprintf(stderr, "%s\n", shown.message());
    return w;
}

// The close button's path: the window manager's delete request, as a frameless window gets it. Sent again each
// second while the program runs: under Xvfb without a window manager Qt now and then does not act on the first
// request (the landing as well as a loaded game; with or without a session bus). The exit status, or none when
// the program is still running 30 s after the last request.
inline std::optional<int> close_window(xcb_connection_t* c, const Found& w, pid_t pid) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w.window;
    ev.type = atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    std::optional<int> status;
    int attempt = 0;
    for (; attempt < 30 && !status; ++attempt) {
        xcb_send_event(c, 0, w.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        status = wait_for(pid, 1s);
    }
    if (attempt > 1) std::fprintf(stderr, "the delete request was sent %d more times\n", attempt - 1);
    if (!status) status = wait_for(pid, 30s);
    return status;
}

// Input to one window as the X server would deliver it: the pointer's moves, button presses and releases with
// the held-button state, and key presses by keysym.
class Pointer {
public:
    Pointer(xcb_connection_t* c, const Found& window)
        : c_(c),
          window_(window.window),
          root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root),
          left_(window.x),
          top_(window.y) {}

    void move(int x, int y) {
        const auto ev = at<xcb_motion_notify_event_t>(XCB_MOTION_NOTIFY, x, y);
        // No mask: to the window's own client, which takes pointer motion through the input extension and asks
        // for no core motion events.
        send(XCB_EVENT_MASK_NO_EVENT, &ev);
        std::this_thread::sleep_for(30ms);
    }
    void button(int x, int y, std::uint8_t number, bool press) {
        auto ev = at<xcb_button_press_event_t>(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, x, y);
        ev.detail = number;
        send(press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE, &ev);
        const auto mask = static_cast<std::uint16_t>(XCB_BUTTON_MASK_1 << (number - 1));
        held_ = press ? static_cast<std::uint16_t>(held_ | mask) : static_cast<std::uint16_t>(held_ & ~mask);
        std::this_thread::sleep_for(100ms);
    }
    // A move to the point, then a press and a release of the button there.
    void click(int x, int y, std::uint8_t number = 1) {
        move(x, y);
        button(x, y, number, true);
        button(x, y, number, false);
    }
    // A press at the start, moves in steps with the button held, the release at the end.
    void drag(int x0, int y0, int x1, int y1, int steps) {
        move(x0, y0);
        button(x0, y0, 1, true);
        for (int k = 1; k <= steps; ++k) move(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
        button(x1, y1, 1, false);
    }
    // A press and a release of the key that gives the keysym, with the modifiers held. A keysym on a key's second
    // level adds Shift: Qt reads a sent event's modifiers from its state, not from earlier modifier presses.
    void key(std::uint32_t keysym, std::uint16_t modifiers = 0) {
        const std::optional<std::pair<xcb_keycode_t, bool>> code = keycode(keysym);
        ASSERT_TRUE(code) << "no key for keysym " << keysym;
        if (code->second) modifiers |= XCB_MOD_MASK_SHIFT;
        for (const bool press : {true, false}) {
            xcb_key_press_event_t ev{};
            ev.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            ev.detail = code->first;
            ev.root = root_;
            ev.event = window_;
            ev.state = modifiers;
            ev.same_screen = 1;
            send(press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, &ev);
            std::this_thread::sleep_for(40ms);
        }
    }
    // Printable ASCII: those keysyms are the characters' codes.
    void type(std::string_view text) {
        for (const char ch : text) key(static_cast<std::uint8_t>(ch));
    }

private:
    // A pointer event at the window's point, with the buttons held now.
    template <class Event>
    Event at(std::uint8_t type, int x, int y) const {
        Event ev{};
        ev.response_type = type;
        ev.root = root_;
        ev.event = window_;
        ev.event_x = static_cast<std::int16_t>(x);
        ev.event_y = static_cast<std::int16_t>(y);
        // Qt drops a move whose screen position equals the last one.
        ev.root_x = static_cast<std::int16_t>(left_ + x);
        ev.root_y = static_cast<std::int16_t>(top_ + y);
        ev.state = held_;
        ev.same_screen = 1;
        return ev;
    }
    template <class Event>
    void send(std::uint32_t mask, const Event* ev) {
        xcb_send_event(c_, 0, window_, mask, reinterpret_cast<const char*>(ev));
        xcb_flush(c_);
    }
    // The key giving the keysym on its first level, else on its second (true: Shift is needed).
    std::optional<std::pair<xcb_keycode_t, bool>> keycode(std::uint32_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!reply) return std::nullopt;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        std::optional<std::pair<xcb_keycode_t, bool>> found;
        for (int level = 0; level < 2 && level < per && !found; ++level)
            for (int k = 0; k < count && !found; ++k)
                if (syms[k * per + level] == keysym)
                    found = std::pair{static_cast<xcb_keycode_t>(setup->min_keycode + k), level == 1};
        std::free(reply);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_window_t root_;
    int left_, top_;
    std::uint16_t held_ = 0;
};

constexpr std::uint32_t key_return = 0xff0d;

// Saved as PNG in test-output/debugger.
inline bool save_shot(const QImage& image, const std::string& name) {
    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
    std::filesystem::create_directories(out);
    return image.save(QString::fromStdString((out / name).string()), "PNG");
}

}  // namespace zelvo::debugger::program_tests
