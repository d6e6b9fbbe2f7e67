#pragma once
// A private X server (Xvfb) for the tests that run the zelvo_debugger program, and what they ask of it: its
// top-level window by title, a picture of that window, and the program started and clicked.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <QtGui/QImage>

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

// A private X server for the whole suite.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd_text, "-screen", "0",
                                         "1920x1080x24",  "-nolisten",  "tcp"};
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

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

inline std::string window_name(xcb_connection_t* c, xcb_window_t w) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string name;
    if (reply)
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
}

struct Found {
    xcb_window_t window = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t width = 0, height = 0;
};

// The mapped top-level window of that title, if there is one.
inline std::optional<Found> find_window(xcb_connection_t* c, const std::string& title) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Found> found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (window_name(c, kids[i]) != title) continue;
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (!mapped) continue;
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        if (geo) found = Found{kids[i], geo->x, geo->y, geo->width, geo->height};
        std::free(geo);
    }
    std::free(tree);
    return found;
}

inline QImage grab(xcb_connection_t* c, const Found& w) {
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.window, 0, 0, w.width, w.height, ~0u), nullptr);
    if (!reply) return {};
    QImage image(xcb_get_image_data(reply), w.width, w.height, QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}

// Starts the program with the runner's environment, less what a test sets itself, plus `env`.
inline pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env) {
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
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

// A move to the point, then a press and a release of the left button there.
inline void click(xcb_connection_t* c, const Found& w, std::int16_t x, std::int16_t y) {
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

}  // namespace zelvo::debugger::program_tests
