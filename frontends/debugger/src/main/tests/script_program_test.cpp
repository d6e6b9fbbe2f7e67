// The script workspace of the zelvo_debugger program on a private X server, driven by X events sent to its window:
// a script typed into the code editor key by key, run with the editor's run key, its per-frame prints showing in
// the console while the demo runs, then saved through the save dialog into the program's working folder under a
// name typed there. Where things are comes from the program's fixed 1600x960 layout. Screenshots go to
// test-output/debugger.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts the program in `folder`, where its save dialogs open.
pid_t spawn_in(const fs::path& folder, std::vector<std::string> argv, const std::vector<std::string>& env) {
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int changed(const QImage& a, const QImage& b, QRect area) {
    if (a.size() != b.size()) return area.width() * area.height();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Pixels of text (light on the dark theme) inside the rectangle.
int lit(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) > 90;
    return n;
}

// Waits up to 20 s for the condition: a sanitizer build that falls behind the frame period answers input late.
template <class F>
bool settle(F&& done) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

constexpr std::uint32_t key_return = 0xff0d;
constexpr std::uint16_t shift = XCB_MOD_MASK_SHIFT, control = XCB_MOD_MASK_CONTROL;

// Key presses and releases to one window by keysym, with Shift in the state for a keysym that sits on a key's
// second level (Qt reads a sent event's modifiers from its state, not from earlier modifier presses).
class Keyboard {
public:
    Keyboard(xcb_connection_t* c, xcb_window_t window) : c_(c), window_(window) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_ = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, min_, count), nullptr);
        if (!reply) return;
        per_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        map_.assign(syms, syms + count * per_);
        std::free(reply);
    }

    void key(std::uint32_t keysym, std::uint16_t modifiers = 0) {
        std::optional<xcb_keycode_t> code;
        for (int level = 0; level < 2 && level < per_ && !code; ++level) {
            for (std::size_t k = 0; k * per_ < map_.size() && !code; ++k) {
                if (map_[k * per_ + static_cast<std::size_t>(level)] != keysym) continue;
                code = static_cast<xcb_keycode_t>(min_ + k);
                if (level == 1) modifiers |= shift;
            }
        }
        ASSERT_TRUE(code) << "no key for keysym " << keysym;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        for (const bool press : {true, false}) {
            xcb_key_press_event_t ev{};
            ev.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            ev.detail = *code;
            ev.root = root;
            ev.event = window_;
            ev.state = modifiers;
            ev.same_screen = 1;
            xcb_send_event(c_, 0, window_, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&ev));
            xcb_flush(c_);
            std::this_thread::sleep_for(40ms);
        }
    }
    // Printable ASCII: those keysyms are the characters' codes.
    void type(std::string_view text) {
        for (const char ch : text) key(static_cast<std::uint8_t>(ch));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_keycode_t min_ = 0;
    int per_ = 0;
    std::vector<xcb_keysym_t> map_;
};

// A mapped top-level window other than the given one (the program's save dialog).
std::optional<Found> other_window(xcb_connection_t* c, xcb_window_t main) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Found> found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (kids[i] == main) continue;
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        const bool shown = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && !attrs->override_redirect;
        std::free(attrs);
        if (!shown) continue;
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        if (geo && geo->width > 100) found = Found{kids[i], geo->x, geo->y, geo->width, geo->height};
        std::free(geo);
    }
    std::free(tree);
    return found;
}

struct Ending {
    pid_t pid;
    xcb_connection_t* c;
    fs::path root;
    ~Ending() {
        xcb_disconnect(c);
        ::kill(pid, SIGTERM);
        if (!wait_for(pid, 20s)) {
            ::kill(pid, SIGKILL);
            wait_for(pid, 5s);
        }
        fs::remove_all(root);
    }
};

// Where the headless harness lays out the script workspace in the same 1600x960 window.
namespace at {
constexpr std::int16_t script_workspace_x = 206, switcher_y = 17;
constexpr std::int16_t run_x = 31, pause_x = 63, controls_y = 103;  // the controls panel's first row
constexpr std::int16_t save_as_x = 546, toolbar_y = 101;            // the script panel's toolbar
constexpr std::int16_t editor_x = 800, editor_y = 400;
const QRect editor(325, 121, 950, 607);
const QRect badges(1100, 48, 155, 28);  // the script panel header's state, hook count and "edited"
const QRect file_name(1150, 125, 120, 24);
const QRect console(17, 790, 1566, 119);
QRect console_row(int k) { return QRect(17, 790 + 17 * k, 1566, 17); }
}  // namespace at

TEST(ScriptProgram, ATypedScriptPrintsEachFrameWhileRunningAndIsSavedUnderATypedName) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    XServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const fs::path root = fs::temp_directory_path() / fmt::format("zelvo-debugger-script-{}", ::getpid());
    const fs::path data = root / "data", work = root / "work";
    fs::remove_all(root);
    fs::create_directories(data);
    fs::create_directories(work);
    const fs::path out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
    fs::create_directories(out);
    const auto save = [&](const QImage& image, const char* name) {
        EXPECT_TRUE(image.save(QString::fromStdString((out / name).string()), "PNG")) << name;
    };

    const pid_t pid =
        spawn_in(work, {ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES},
                 {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
                  "SDL_AUDIODRIVER=dummy", std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE});
    ASSERT_GT(pid, 0) << "the program did not start";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    // Whatever check stops the test, the program ends and the folders go.
    const Ending ending{pid, c, root};
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::optional<Found> window;
    for (auto end = std::chrono::steady_clock::now() + 60s; !window && std::chrono::steady_clock::now() < end;) {
        window = find_window(c, "Zelvo Debugger");
        if (!window) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(window) << "no window";
    // No window manager gives it the keyboard focus.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::this_thread::sleep_for(2s);
    const auto shot = [&] { return grab(c, *window); };
    const auto click_changes = [&](std::int16_t x, std::int16_t y, QRect area, int pixels) {
        const QImage before = shot();
        click(c, *window, x, y);
        return settle([&] { return changed(before, shot(), area) > pixels; });
    };

    ASSERT_TRUE(click_changes(at::script_workspace_x, at::switcher_y, at::editor, 5000)) << "no script workspace";
    const QImage starter = shot();
    save(starter, "program-script-workspace.png");

    // The starter script selected whole and typed over.
    const std::string script = R"(zelvo.on_frame(function(f) print("frame " .. f) end))";
    Keyboard keys(c, window->window);
    click(c, *window, at::editor_x, at::editor_y);
    keys.key('a', control);
    keys.type(script);
    EXPECT_TRUE(settle([&] { return changed(starter, shot(), at::editor) > 2000; })) << "the typing did not show";
    save(shot(), "program-script-typed.png");

    // The editor's run key: the host's line, one hook, and the game's own copy of what ran.
    const QImage typed = shot();
    keys.key(key_return, control);
    EXPECT_TRUE(settle([&] { return changed(typed, shot(), at::badges) > 20; })) << "the badges did not change";
    ASSERT_TRUE(settle([&] { return lit(shot(), at::console_row(0)) > 30; })) << "no line after the run";
    EXPECT_LT(lit(shot(), at::console_row(1)), 5) << "a print before the game ran";
    std::optional<fs::path> copy;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.path().filename() == "script.lua") copy = entry.path();
    ASSERT_TRUE(copy) << "the run did not keep the game's script";
    EXPECT_EQ(slurp(*copy), script);

    // While the demo runs each frame prints: the rows fill, and the list keeps moving until Pause.
    click(c, *window, at::run_x, at::controls_y);
    EXPECT_TRUE(settle([&] { return lit(shot(), at::console_row(6)) > 30; })) << "no prints while running";
    const QImage running = shot();
    save(running, "program-script-running.png");
    EXPECT_TRUE(settle([&] { return changed(running, shot(), at::console) > 50; }))
        << "the console does not follow the running game";
    click(c, *window, at::pause_x, at::controls_y);
    std::this_thread::sleep_for(1s);
    const QImage paused = shot();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(changed(paused, shot(), at::console), 0) << "prints after Pause";

    // Save as from the toolbar: the dialog opens in the working folder; the name typed over the suggestion.
    click(c, *window, at::save_as_x, at::toolbar_y);
    std::optional<Found> dialog;
    ASSERT_TRUE(settle([&] { return (dialog = other_window(c, window->window)).has_value(); })) << "no save dialog";
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, dialog->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::this_thread::sleep_for(1s);
    Keyboard dialog_keys(c, dialog->window);
    dialog_keys.key('a', control);
    dialog_keys.type("frames.lua");
    std::this_thread::sleep_for(500ms);
    save(grab(c, *dialog), "program-script-save-dialog.png");
    const QImage before_save = shot();
    dialog_keys.key(key_return);
    const fs::path file = work / "frames.lua";
    EXPECT_TRUE(settle([&] { return fs::exists(file) && slurp(file) == script; })) << file;
    EXPECT_TRUE(settle([&] { return changed(before_save, shot(), at::file_name) > 20; }))
        << "the editor does not name the saved file";
    save(shot(), "program-script-saved.png");
}

}  // namespace
