// What a new user of the zelvo_debugger program meets first, on a private X server and driven by X events sent
// to its window: Escape closing the settings page after a press on one of its toggles, F8 on an empty slot saying
// so while the demo runs, a fresh script that reads "edited" only once it is changed, and the memory panel's jump
// field taking a work RAM address as its rows show it. Where things are comes from the program's fixed 1600x960
// layout. Screenshots go to test-output/debugger.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

constexpr std::uint32_t key_escape = 0xff1b, key_f7 = 0xffc4, key_f8 = 0xffc5;
constexpr std::uint16_t control = XCB_MOD_MASK_CONTROL;

namespace at {
constexpr int run_x = 31, pause_x = 63, controls_y = 103;  // the controls panel's first row
const QRect screen(1000, 670, 270, 240);                   // the screen panel's picture
// The status bar's right end, where the run state and the messages are; its left holds the tags and timings.
const QRect status(1000, 930, 595, 25);
const QRect park(800, 950, 1, 1);  // over the status bar, where nothing shows a hover
// The settings page opened from its title-bar button, and its "Show bytes" row.
constexpr int settings_x = 1377, settings_y = 17;
const QRect page(1112, 26, 256, 499);
constexpr int show_bytes_x = 1240, show_bytes_y = 91;
// The script workspace, its editor and the header's badges (state, hook count, "edited").
constexpr int script_workspace_x = 206, switcher_y = 17;
constexpr int editor_x = 800, editor_y = 400;
const QRect editor(325, 121, 950, 607);
const QRect badges(1100, 48, 155, 28);
// The memory panel heads the middle column once the two disassembly panels are collapsed.
constexpr int cpu_disasm_header_x = 646, cpu_disasm_header_y = 63;
constexpr int jump_field_x = 590, toolbar_y = 101;
const QRect rows(326, 142, 600, 600);  // the list's addresses, bytes and characters
}  // namespace at

// The leftmost lit column of the area, or its right edge when nothing there is lit: the right-aligned status
// text starts further left the longer it is.
int text_start(const QImage& image, QRect area) {
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) > 60) return x;
    return area.right();
}

class FirstUseProgram : public XServerSuite {
protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) return;
        data = fs::temp_directory_path() / fmt::format("zelvo-debugger-first-use-{}", ::getpid());
        fs::remove_all(data);
        fs::create_directories(data);
        c = xcb_connect(server->display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        pid = spawn({ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES}, program_env(server->display(), data),
                    {.folder = data, .capture_stderr = false, .drop_session_bus = true})
                  .pid;
        ASSERT_GT(pid, 0) << "the program did not start";
        window = wait_for_window(c);
        ASSERT_TRUE(window) << "no window";
        // No window manager gives it the keyboard focus.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window->window, XCB_CURRENT_TIME);
        xcb_flush(c);
        ASSERT_TRUE(drawn(c, *window));
        pointer.emplace(c, *window);
    }
    void TearDown() override {
        // Closed as a user closes it; the signal only when that did not end it.
        if (c && window && close_window(c, *window, pid)) pid = -1;
        if (c) xcb_disconnect(c);
        stop(pid);
        fs::remove_all(data);
    }
    QImage shot() const { return grab(c, *window); }
    void save(const QImage& image, const std::string& name) const { EXPECT_TRUE(save_shot(image, name)) << name; }
    // Acts, then waits until more than `pixels` of the area's pixels differ from the picture before.
    template <class Act>
    ::testing::AssertionResult changes(QRect area, int pixels, Act&& act) {
        const QImage before = shot();
        act();
        return settle([&] { return changed(before, shot(), area) > pixels; });
    }
    ::testing::AssertionResult still(QRect area, QImage* last = nullptr) {
        return holds_still([&] { return shot(); }, area, "a still picture", last);
    }
    void park_pointer() { pointer->move(at::park.x(), at::park.y()); }

    fs::path data;
    xcb_connection_t* c = nullptr;
    pid_t pid = -1;
    std::optional<Found> window;
    std::optional<Pointer> pointer;
};

TEST_F(FirstUseProgram, EscapeClosesTheSettingsPageAfterAPressOnItsToggle) {
    park_pointer();
    QImage closed;
    ASSERT_TRUE(still(at::page, &closed));
    ASSERT_TRUE(changes(at::page, 5000, [&] { pointer->click(at::settings_x, at::settings_y); }))
        << "the settings page did not open";
    ASSERT_TRUE(changes(QRect(1112, 81, 256, 19), 20, [&] { pointer->click(at::show_bytes_x, at::show_bytes_y); }))
        << "Show bytes was not ticked";
    park_pointer();
    save(shot(), "program-first-use-settings-ticked.png");
    pointer->key(key_escape);
    EXPECT_TRUE(settle([&] { return changed(closed, shot(), at::page) < 50; })) << "Escape did not close the page";
    save(shot(), "program-first-use-settings-escaped.png");
    // The keys are the debugger's again: F7 selects the next slot and the status bar says so.
    EXPECT_TRUE(changes(at::status, 20, [&] { pointer->key(key_f7); })) << "F7 after the page closed";
}

TEST_F(FirstUseProgram, F8OnAnEmptySlotSaysSoWhileTheDemoRuns) {
    pointer->click(at::run_x, at::controls_y);
    ASSERT_TRUE(settle([&] {
        const QImage a = shot();
        std::this_thread::sleep_for(300ms);
        return changed(a, shot(), at::screen) > 100;
    })) << "the demo does not run";
    park_pointer();
    // "running @ " and the program counter, a fixed width while the demo runs.
    const int running = text_start(shot(), at::status);
    ASSERT_LT(running, at::status.right()) << "no status text";
    pointer->key(key_f8);
    // "Quick is empty @ " and the program counter: longer, so it starts further left, for as long as it is held.
    QImage message;
    EXPECT_TRUE(settle([&] {
        message = shot();
        return text_start(message, at::status) < running - 30;
    })) << "the message does not show while running";
    save(message, "program-first-use-f8-running.png");
    // The program counter's digits may be narrower or wider than before; the message is some 50 px longer.
    EXPECT_TRUE(settle([&] { return text_start(shot(), at::status) > running - 15; }))
        << "the run state does not come back";
    pointer->click(at::pause_x, at::controls_y);
    EXPECT_TRUE(still(at::screen)) << "the demo does not pause";
}

TEST_F(FirstUseProgram, AFreshScriptIsNotEditedUntilItIsChanged) {
    ASSERT_TRUE(changes(at::editor, 5000, [&] { pointer->click(at::script_workspace_x, at::switcher_y); }))
        << "no script workspace";
    QImage fresh;
    ASSERT_TRUE(still(at::badges, &fresh));
    save(fresh, "program-first-use-script-fresh.png");
    pointer->click(at::editor_x, at::editor_y);
    EXPECT_TRUE(changes(at::badges, 20, [&] { pointer->type("x"); })) << "a typed character does not mark it edited";
    save(shot(), "program-first-use-script-edited.png");
    // Undone, the text is as it came: the badges are those of the fresh script again.
    pointer->key('z', control);
    EXPECT_TRUE(settle([&] { return changed(fresh, shot(), at::badges) == 0; })) << "the undo left it edited";
}

TEST_F(FirstUseProgram, TheJumpFieldTakesAWorkRamAddressAsItsRowsShowIt) {
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(changes(QRect(320, 40, 650, 700), 20,
                            [&] { pointer->click(at::cpu_disasm_header_x, at::cpu_disasm_header_y); }))
            << "disassembly panel " << k << " did not collapse";
    const auto jump = [&](std::string_view text, QRect area) {
        return changes(area, 20, [&] {
            pointer->click(at::jump_field_x, at::toolbar_y);
            pointer->type(text);
            pointer->key(key_return);
        });
    };
    // The work RAM view: the offset 1FC0 as the reference, then back to the start.
    ASSERT_TRUE(jump("1fc0", at::rows)) << "the offset did not move the view";
    QImage offset;
    ASSERT_TRUE(still(at::rows, &offset));
    ASSERT_TRUE(jump("0", at::rows));
    for (const std::string_view text : {"7E1FC0", "7E:1FC0"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(jump(text, at::rows)) << "the row's address did not move the view";
        EXPECT_TRUE(settle([&] { return changed(offset, shot(), at::rows) == 0; }))
            << "the view is not where the offset took it";
        ASSERT_TRUE(jump("0", at::rows));
    }
    save(shot(), "program-first-use-jump-start.png");
    // Not an address of work RAM: the view stays at its start, and the status bar says why.
    QImage start;
    ASSERT_TRUE(still(at::rows, &start));
    EXPECT_TRUE(jump("800000", at::status)) << "no word about the number";
    save(shot(), "program-first-use-jump-outside.png");
    EXPECT_EQ(changed(start, shot(), at::rows), 0) << "the view moved";
}

}  // namespace
