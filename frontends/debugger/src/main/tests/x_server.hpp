#pragma once
// A private X server (Xvfb), 1920 x 1080 at 24 bits, for the program tests and the window timing tool: started on
// the first free display number, ended with its owner; and the top-level windows found by name or place.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace zelvo::debugger::x11 {

class XServer {
public:
    // `quiet` sends the server's standard error (the display numbers it finds taken) to /dev/null.
    explicit XServer(bool quiet = false) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string fd_text = std::to_string(fds[1]);
        // -noreset: a test that closes the program and starts it again leaves the server without clients for a
        // moment, and a server that resets then refuses the next connection while it starts over.
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd_text, "-screen", "0",
                                         "1920x1080x24",  "-nolisten",  "tcp",   "-noreset"};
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
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // A server that has not ended after five seconds is left to the system.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) != pid_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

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

// The first mapped top-level window the caller accepts, given its place and attributes.
template <class Accept>
std::optional<Found> find_top_level(xcb_connection_t* c, Accept&& accept) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Found> found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        auto* geo = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE
                        ? xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr)
                        : nullptr;
        if (geo) {
            const Found place{kids[i], geo->x, geo->y, geo->width, geo->height};
            if (accept(place, *attrs)) found = place;
        }
        std::free(geo);
        std::free(attrs);
    }
    std::free(tree);
    return found;
}

// The mapped top-level window of that title, if there is one.
inline std::optional<Found> find_window(xcb_connection_t* c, const std::string& title) {
    return find_top_level(
        c, [&](const Found& w, const xcb_get_window_attributes_reply_t&) { return window_name(c, w.window) == title; });
}

}  // namespace zelvo::debugger::x11
