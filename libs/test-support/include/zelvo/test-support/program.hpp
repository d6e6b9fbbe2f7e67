#pragma once
// What the tests of a whole program ask of it: a private X server (Xvfb) to run on, the program started as a child
// process with an environment of the test's, its exit awaited and its status read, its threads and caught signals
// read from /proc, and its top-level windows found, pictured, sent keys, clicks and the window manager's close
// request as a window manager or the X server would deliver them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "zelvo/test-support/wait.hpp"

extern char** environ;

namespace zelvo::test_support::program {

using namespace std::chrono_literals;

// Xvfb on the first free display number, 1920 x 1080 at 24 bits, ended with its owner.
class XServer {
public:
    XServer() {
        int fds[2];
        if (!std::filesystem::exists("/usr/bin/Xvfb") || ::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string fd_text = std::to_string(fds[1]);
        // -noreset: between two programs of a test the server has no client, and a reset would refuse the next.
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
        ::waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when there is no server.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A child process of the test: started with the test's environment, less every name `env` sets, plus `env`; killed
// and reaped at the end if it is still running then.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& env, const std::filesystem::path& folder = {},
          const std::filesystem::path& output = {}) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> strings;
        for (char** e = environ; *e; ++e) {
            const std::string_view kv(*e);
            bool overridden = false;
            for (const std::string& own : env)
                overridden = overridden || kv.starts_with(std::string_view(own).substr(0, own.find('=') + 1));
            if (!overridden) strings.emplace_back(kv);
        }
        strings.insert(strings.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Whether it has ended, reaping it when it has.
    bool ended() {
        if (status_) return true;
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    // The exit status, 128 + the signal's number for a child a signal ended; none while it runs.
    std::optional<int> status() {
        ended();
        return status_;
    }
    // Waits for its end, bounded only against a hang.
    ::testing::AssertionResult wait_for_end(std::string_view what = "the program's end") {
        return wait_until([&] { return ended(); }, what, {.interval = 20ms});
    }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // Whether one of its threads has a name starting so.
    bool has_thread(std::string_view prefix) const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The sanitizer build's leak check for a child whose end is under test. System libraries loaded at run time (the X
// input library among them) are unloaded before the check at the exit runs, so their own allocations have no
// module name left for the suppressions to match: the check is off for these children; the programs' in-process
// tests keep it.
inline const std::string leak_options = "LSAN_OPTIONS=detect_leaks=0";

// The thread SDL plays an opened audio device on: its name starts so.
inline constexpr std::string_view sdl_audio_thread = "SDLAudioP";

// Whether a thread of the process has a name starting so (the kernel keeps 15 bytes of each name).
inline bool has_thread(pid_t pid, std::string_view prefix) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name) && name.starts_with(prefix)) return true;
    }
    return false;
}
inline bool Child::has_thread(std::string_view prefix) const { return pid_ > 0 && program::has_thread(pid_, prefix); }

// A file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The regular files under the folder, at any depth.
inline std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) found.push_back(it->path());
    return found;
}

struct Window {
    xcb_window_t id = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t width = 0, height = 0;
};

// A connection to the server, for the tests' look at the windows and their input.
class Display {
public:
    explicit Display(const std::string& name) : c_(xcb_connect(name.c_str(), nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // The first mapped top-level window the caller accepts, given its place, title and attributes.
    template <class Accept>
    std::optional<Window> find_if(Accept&& accept) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<Window> found;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr);
            auto* geo = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE
                            ? xcb_get_geometry_reply(c_, xcb_get_geometry(c_, kids[i]), nullptr)
                            : nullptr;
            if (geo) {
                const Window place{kids[i], geo->x, geo->y, geo->width, geo->height};
                if (accept(place, name(kids[i]), *attrs)) found = place;
            }
            std::free(geo);
            std::free(attrs);
        }
        std::free(tree);
        return found;
    }
    // The mapped top-level window of that title.
    std::optional<Window> find(std::string_view title) {
        return find_if([&](const Window&, const std::string& name, const xcb_get_window_attributes_reply_t&) {
            return name == title;
        });
    }
    // Waits for the window of that title to be mapped.
    ::testing::AssertionResult wait_for(std::string_view title, Window& window) {
        return wait_until(
            [&] {
                const auto found = find(title);
                if (found) window = *found;
                return found.has_value();
            },
            std::string("the window \"") + std::string(title) + "\"", {.interval = 100ms});
    }

    // The window's picture, 0x00RRGGBB per pixel row by row; empty when it cannot be read.
    std::vector<std::uint32_t> picture(const Window& w) {
        auto* reply = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, 0, 0, w.width, w.height, ~0u), nullptr);
        std::vector<std::uint32_t> pixels;
        if (reply && xcb_get_image_data_length(reply) >= static_cast<int>(w.width * w.height * 4u)) {
            pixels.resize(static_cast<std::size_t>(w.width) * w.height);
            std::memcpy(pixels.data(), xcb_get_image_data(reply), pixels.size() * 4);
            for (auto& p : pixels) p &= 0xFFFFFFu;
        }
        std::free(reply);
        return pixels;
    }

    // The window manager's close request, as the close button of a window's frame sends it.
    void close(const Window& w) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w.id;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, w.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
    }

    // Gives the window the keyboard, as a window manager does for the window it raises.
    void focus(const Window& w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w.id, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    // A press and a release of the key that gives the keysym on its first level.
    ::testing::AssertionResult key(const Window& w, std::uint32_t keysym) {
        const std::optional<xcb_keycode_t> code = keycode(keysym);
        if (!code) return ::testing::AssertionFailure() << "no key for keysym " << keysym;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        for (const bool press : {true, false}) {
            xcb_key_press_event_t ev{};
            ev.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            ev.detail = *code;
            ev.root = root;
            ev.event = w.id;
            ev.same_screen = 1;
            xcb_send_event(c_, 0, w.id, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&ev));
            xcb_flush(c_);
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    // Two presses and releases of the first button at the window's point, as a double click.
    void double_click(const Window& w, int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const auto send = [&](std::uint8_t type, std::uint16_t state, std::uint32_t mask) {
            xcb_button_press_event_t ev{};
            ev.response_type = type;
            ev.detail = 1;
            ev.root = root;
            ev.event = w.id;
            ev.event_x = static_cast<std::int16_t>(x);
            ev.event_y = static_cast<std::int16_t>(y);
            ev.root_x = static_cast<std::int16_t>(w.x + x);
            ev.root_y = static_cast<std::int16_t>(w.y + y);
            ev.state = state;
            ev.same_screen = 1;
            xcb_send_event(c_, 0, w.id, mask, reinterpret_cast<const char*>(&ev));
            xcb_flush(c_);
            std::this_thread::sleep_for(40ms);
        };
        {
            xcb_motion_notify_event_t ev{};
            ev.response_type = XCB_MOTION_NOTIFY;
            ev.root = root;
            ev.event = w.id;
            ev.event_x = static_cast<std::int16_t>(x);
            ev.event_y = static_cast<std::int16_t>(y);
            ev.root_x = static_cast<std::int16_t>(w.x + x);
            ev.root_y = static_cast<std::int16_t>(w.y + y);
            ev.same_screen = 1;
            xcb_send_event(c_, 0, w.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
            xcb_flush(c_);
            std::this_thread::sleep_for(40ms);
        }
        for (int i = 0; i < 2; ++i) {
            send(XCB_BUTTON_PRESS, 0, XCB_EVENT_MASK_BUTTON_PRESS);
            send(XCB_BUTTON_RELEASE, XCB_BUTTON_MASK_1, XCB_EVENT_MASK_BUTTON_RELEASE);
        }
    }

private:
    std::string name(xcb_window_t w) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }
    xcb_atom_t atom(const char* text) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(text)), text), nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    std::optional<xcb_keycode_t> keycode(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!reply) return std::nullopt;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        std::optional<xcb_keycode_t> found;
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * per] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        std::free(reply);
        return found;
    }

    xcb_connection_t* c_;
};

// Pixels that differ between two pictures of one size; all of them when the sizes differ.
inline std::size_t changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace zelvo::test_support::program
