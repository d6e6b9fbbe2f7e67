// The script workspace of the zelvo_debugger program on a private X server, driven by X events sent to its window:
// a script typed into the code editor key by key, run with the editor's run key, its per-frame prints showing in
// the console while the demo runs, then saved through the save dialog into the program's working folder under a
// name typed there. Where things are comes from the program's fixed 1600x960 layout. Screenshots go to
// test-output/debugger.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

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

// Whatever check stops the test, the program ends and the folders go.
struct Ending {
    pid_t pid;
    xcb_connection_t* c;
    fs::path root;
    ~Ending() {
        xcb_disconnect(c);
        stop(pid);
        fs::remove_all(root);
    }
};

constexpr std::uint16_t control = XCB_MOD_MASK_CONTROL;
// Text on the dark theme's console rows.
constexpr int text_grey = 90;

// Where the headless harness lays out the script workspace in the same 1600x960 window.
namespace at {
constexpr std::int16_t script_workspace_x = 206, switcher_y = 17;
constexpr std::int16_t run_x = 31, pause_x = 63, controls_y = 103;  // the controls panel's first row
constexpr std::int16_t save_as_x = 546, toolbar_y = 101;            // the script panel's toolbar
constexpr std::int16_t editor_x = 800, editor_y = 400;
const QRect editor(325, 121, 950, 607);
const QRect badges(1100, 48, 155, 28);     // the script panel header's state, hook count and "edited"
const QRect file_name(1150, 90, 125, 24);  // at the toolbar's end
// The console below the centre and right columns, the left column's panels beside it.
const QRect console(329, 790, 1254, 119);
QRect console_row(int k) { return QRect(329, 790 + 17 * k, 1254, 17); }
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
    const auto save = [](const QImage& image, const char* name) { EXPECT_TRUE(save_shot(image, name)) << name; };

    const pid_t pid = spawn({ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES}, program_env(server.display(), data),
                            {.folder = work, .drop_session_bus = true})
                          .pid;
    ASSERT_GT(pid, 0) << "the program did not start";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    const Ending ending{pid, c, root};
    ASSERT_FALSE(xcb_connection_has_error(c));
    const std::optional<Found> window = wait_for_window(c);
    ASSERT_TRUE(window) << "no window";
    // No window manager gives it the keyboard focus.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    ASSERT_TRUE(drawn(c, *window));
    const auto shot = [&] { return grab(c, *window); };
    Pointer input(c, *window);
    const auto click_changes = [&](std::int16_t x, std::int16_t y, QRect area, int pixels) {
        const QImage before = shot();
        input.click(x, y);
        return settle([&] { return changed(before, shot(), area) > pixels; });
    };

    ASSERT_TRUE(click_changes(at::script_workspace_x, at::switcher_y, at::editor, 5000)) << "no script workspace";
    const QImage starter = shot();
    save(starter, "program-script-workspace.png");

    // The starter script selected whole and typed over.
    const std::string script = R"(zelvo.on_frame(function(f) print("frame " .. f) end))";
    input.click(at::editor_x, at::editor_y);
    input.key('a', control);
    input.type(script);
    EXPECT_TRUE(settle([&] { return changed(starter, shot(), at::editor) > 2000; })) << "the typing did not show";
    save(shot(), "program-script-typed.png");

    // The editor's run key: the host's line, one hook, and the game's own copy of what ran.
    const QImage typed = shot();
    input.key(key_return, control);
    EXPECT_TRUE(settle([&] { return changed(typed, shot(), at::badges) > 20; })) << "the badges did not change";
    ASSERT_TRUE(settle([&] { return lit(shot(), at::console_row(0), text_grey) > 30; })) << "no line after the run";
    EXPECT_LT(lit(shot(), at::console_row(1), text_grey), 5) << "a print before the game ran";
    std::optional<fs::path> copy;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.path().filename() == "script.lua") copy = entry.path();
    ASSERT_TRUE(copy) << "the run did not keep the game's script";
    EXPECT_EQ(slurp(*copy), script);

    // While the demo runs each frame prints: the rows fill, and the list keeps moving until Pause.
    input.click(at::run_x, at::controls_y);
    EXPECT_TRUE(settle([&] { return lit(shot(), at::console_row(6), text_grey) > 30; })) << "no prints while running";
    const QImage running = shot();
    save(running, "program-script-running.png");
    EXPECT_TRUE(settle([&] { return changed(running, shot(), at::console) > 50; }))
        << "the console does not follow the running game";
    input.click(at::pause_x, at::controls_y);
    EXPECT_TRUE(holds_still(shot, at::console, "the console at rest")) << "prints after Pause";

    // Save as from the toolbar: the dialog opens in the working folder; the name typed over the suggestion.
    input.click(at::save_as_x, at::toolbar_y);
    std::optional<Found> dialog;
    ASSERT_TRUE(settle([&] { return (dialog = other_window(c, window->window)).has_value(); })) << "no save dialog";
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, dialog->window, XCB_CURRENT_TIME);
    xcb_flush(c);
    ASSERT_TRUE(painted(c, *dialog));
    Pointer dialog_keys(c, *dialog);
    const QImage before_save = shot();
    const fs::path file = work / "frames.lua";
    QImage named;
    EXPECT_TRUE(keys_until(
        c, window->window,
        [&] {
            dialog_keys.key('a', control);
            dialog_keys.type("frames.lua");
            named = grab(c, *dialog);
            dialog_keys.key(key_return);
        },
        [&] { return fs::exists(file) && slurp(file) == script; }, "the script saved under the typed name"))
        << file;
    save(named, "program-script-save-dialog.png");
    EXPECT_TRUE(settle([&] { return changed(before_save, shot(), at::file_name) > 20; }))
        << "the editor does not name the saved file";
    save(shot(), "program-script-saved.png");
}

}  // namespace
