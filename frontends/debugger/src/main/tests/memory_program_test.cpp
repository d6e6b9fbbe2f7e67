// The memory panel of the zelvo_debugger program on a private X server, driven by X events sent to its window: the
// region chooser, a typed jump with Enter, a 256-byte selection dragged with the mouse, Copy Hex from the context
// menu (read back from the X clipboard), Dump to File through the save dialog, and Follow access while running.
// Then the log strip switched on in the settings page, with its target filter. Where things are comes from the
// program's fixed 1600x960 layout (for the memory panel with the two disassembly panels collapsed, which gives it
// the column's height). Screenshots go to test-output/debugger.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;
namespace fs = std::filesystem;

// Pixels of text (light on the dark theme) inside the rectangle.
int text_pixels(const QImage& image, QRect area) { return lit(image, area, 90); }

// The text the clipboard's owner gives for UTF8_STRING, or none when nobody answers within the time.
std::optional<std::string> clipboard_text(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t own = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t property = atom(c, "ZELVO_TEST_CLIPBOARD");
    xcb_convert_selection(c, own, atom(c, "CLIPBOARD"), atom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::optional<std::string> text;
    bool answered = false;
    for (auto end = std::chrono::steady_clock::now() + zelvo::test_support::wait_bound;
         !answered && std::chrono::steady_clock::now() < end;) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c);
        if (!ev) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        if ((ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            answered = true;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(ev);
            if (notify->property != XCB_ATOM_NONE) {
                auto* reply = xcb_get_property_reply(
                    c, xcb_get_property(c, 1, own, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
                if (reply)
                    text.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
                std::free(reply);
            }
        }
        std::free(ev);
    }
    xcb_destroy_window(c, own);
    xcb_flush(c);
    return text;
}

// Where the controls are with the two disassembly panels collapsed: the memory panel heads the middle column.
namespace at {
constexpr int run_x = 31, pause_x = 63, controls_y = 103;  // the controls panel's first row
// The 65C816 disassembly's header; the SPC700 one moves up into the same place once the first is collapsed.
constexpr int cpu_disasm_header_x = 646, cpu_disasm_header_y = 63;
constexpr int toolbar_y = 101;
constexpr int region_x = 361, follow_x = 473, jump_field_x = 590;
// The region chooser's options below the click that opened it, 27.4 px apart.
constexpr int option_x = region_x + 80;
constexpr int option_y(int k) { return toolbar_y + 5 + (274 * k) / 10 + 14; }
constexpr int bus = 5, spc = 6;
// The hex block: byte k of row r.
constexpr int cell_x(int k) { return 415 + 21 * k + (k >= 8 ? 8 : 0); }
constexpr int row_y(int r) { return 141 + 10 + 20 * r; }
// The context menu's entries below the right click, 27.4 px apart.
constexpr int item_dx = 91;
constexpr int item_dy(int k) { return 5 + (274 * k) / 10 + 14; }
constexpr int copy_hex = 1, dump = 4;
const QRect header_detail(390, 48, 420, 30);  // the memory panel header's selection text
const QRect addresses(326, 142, 74, 660);     // the list's address column
const QRect first_row(410, 142, 400, 18);     // the hex and ASCII cells of the list's first row
// The settings page opened from its title-bar button, and the log strip below the centre and right columns once
// shown.
constexpr int settings_x = 1377, settings_y = 17;
constexpr int show_log_x = 1240, show_log_y = 283;
constexpr int outside_x = 1590, outside_y = 900;  // empty space below the right column
constexpr int log_header_x = 800, log_header_collapsed_y = 899;
constexpr int log_target_x = 359, log_target_y = 795;
constexpr int log_option_all_x = 447, log_option_all_y = 814;
const QRect log_strip(317, 740, 1274, 178);
QRect log_row(int k) { return QRect(325, 815 + 17 * k, 1258, 17); }
}  // namespace at

class MemoryProgram : public XServerSuite {
protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) return;
        data = fs::temp_directory_path() / fmt::format("zelvo-debugger-memory-{}", ::getpid());
        fs::remove_all(data);
        fs::create_directories(data);
        c = xcb_connect(server->display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
    }
    void TearDown() override {
        if (c) xcb_disconnect(c);
        stop(pid);
        fs::remove_all(data);
    }
    void start(const std::string& rom, const std::string& audio_driver = "dummy") {
        // The dump's save dialog starts in the program's working folder.
        pid = spawn({ZELVO_DEBUGGER_PROGRAM, rom}, program_env(server->display(), data, audio_driver),
                    {.folder = data, .capture_stderr = false, .drop_session_bus = false})
                  .pid;
        ASSERT_GT(pid, 0) << "the program did not start";
        window = wait_for_window(c);
        ASSERT_TRUE(window) << "no window";
        // No window manager gives it the keyboard focus; a window without focus keeps it on its own root element.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window->window, XCB_CURRENT_TIME);
        xcb_flush(c);
        ASSERT_TRUE(drawn(c, *window));
        pointer.emplace(c, *window);
    }
    QImage shot() const { return grab(c, *window); }
    void save(const QImage& image, const std::string& name) const { EXPECT_TRUE(save_shot(image, name)); }
    // Acts, then waits until more than `pixels` of the area's pixels differ from the picture before.
    template <class Act>
    ::testing::AssertionResult changes(QRect area, int pixels, Act&& act) {
        const QImage before = shot();
        act();
        return settle([&] { return changed(before, shot(), area) > pixels; });
    }
    ::testing::AssertionResult click_changes(int x, int y, QRect area, std::uint8_t button = 1) {
        return changes(area, 20, [&] { pointer->click(x, y, button); });
    }
    // Until the area holds still, as after a Pause once the frame loop has come to rest.
    ::testing::AssertionResult still(QRect area) {
        return holds_still([&] { return shot(); }, area, "a still picture");
    }
    // A chooser opened by a click at its button, then the option below it clicked once it shows there.
    ::testing::AssertionResult choose(int x, int y, int option_x, int option_y, QRect area) {
        if (auto opened = click_changes(x, y, QRect(option_x - 40, option_y - 8, 80, 16)); !opened)
            return opened << " (the chooser did not open)";
        return click_changes(option_x, option_y, area);
    }
    ::testing::AssertionResult choose_region(int option) {
        return choose(at::region_x, at::toolbar_y, at::option_x, at::option_y(option), at::addresses);
    }
    ::testing::AssertionResult jump(std::string_view text) {
        return changes(at::addresses, 20, [&] {
            pointer->click(at::jump_field_x, at::toolbar_y);
            pointer->type(text);
            pointer->key(key_return);
        });
    }

    fs::path data;
    xcb_connection_t* c = nullptr;
    pid_t pid = -1;
    std::optional<Found> window;
    std::optional<Pointer> pointer;
};

TEST_F(MemoryProgram, SnesDraggedSelectionCopiedDumpedAndFollowedWhileRunning) {
    start(ZELVO_DEMO_SNES);
    ASSERT_TRUE(window);
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(click_changes(at::cpu_disasm_header_x, at::cpu_disasm_header_y, QRect(320, 40, 650, 700)))
            << "disassembly panel " << k << " did not collapse";
    save(shot(), "program-memory-wram.png");

    ASSERT_TRUE(choose_region(at::bus)) << "the bus did not replace WRAM";
    const QImage before_jump = shot();
    ASSERT_TRUE(jump("7e0100")) << "Enter in the jump field did not move the view";
    // The list and the header are drawn in one frame, but that frame may come after the picture that showed the
    // list moved.
    EXPECT_TRUE(settle([&] { return changed(before_jump, shot(), at::header_detail) > 20; }))
        << "the jump did not select its byte";
    save(shot(), "program-memory-bus-7e0100.png");
    ASSERT_TRUE(jump("7e0000"));

    // While the demo runs its accesses show in the bus view: its variables at the start of WRAM take their values
    // (the ball's x, 120, and y, 104, in the first two words) and the bytes it touches are marked.
    EXPECT_TRUE(changes(at::first_row, 50, [&] { pointer->click(at::run_x, at::controls_y); }))
        << "the bus view does not show the running demo's accesses";
    save(shot(), "program-memory-bus-running.png");
    pointer->click(at::pause_x, at::controls_y);
    ASSERT_TRUE(still(at::first_row)) << "the bus view moves after Pause";

    // 7E:0000 to 7E:00FF, pressed on the first byte and dragged to the last of the 16th row.
    EXPECT_TRUE(changes(at::header_detail, 20,
                        [&] { pointer->drag(at::cell_x(0), at::row_y(0), at::cell_x(15), at::row_y(15), 12); }));
    const int menu_x = at::cell_x(5), menu_y = at::row_y(5);
    ASSERT_TRUE(click_changes(menu_x, menu_y, QRect(menu_x, menu_y, 180, 200), 3)) << "no context menu";
    save(shot(), "program-memory-menu.png");
    pointer->click(menu_x + at::item_dx, menu_y + at::item_dy(at::copy_hex));
    std::optional<std::string> hex;
    EXPECT_TRUE(settle([&] {
        hex = clipboard_text(c);
        return hex && !hex->empty();
    })) << "nothing on the clipboard";
    ASSERT_TRUE(hex);
    ASSERT_EQ(hex->size(), 256u * 3 - 1) << *hex;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex->size(); i += 3) {
        if (i + 2 < hex->size()) {
            EXPECT_EQ((*hex)[i + 2], ' ') << i;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex->substr(i, 2), nullptr, 16)));
    }
    EXPECT_EQ(hex->substr(0, 11), "78 00 68 00");

    // Dump to File: the save dialog opens in the working folder with the range's name; Enter takes it.
    ASSERT_TRUE(click_changes(menu_x, menu_y, QRect(menu_x, menu_y, 180, 200), 3));
    pointer->click(menu_x + at::item_dx, menu_y + at::item_dy(at::dump));
    std::optional<Found> dialog;
    ASSERT_TRUE(settle([&] { return (dialog = other_window(c, window->window)).has_value(); })) << "no save dialog";
    ASSERT_TRUE(painted(c, *dialog));
    save(grab(c, *dialog), "program-memory-dump-dialog.png");
    const fs::path file = data / "bus_7E0000-7E00FF.bin";
    ASSERT_TRUE(keys_until(
        c, window->window, [&] { Pointer(c, *dialog).key(key_return); },
        [&] { return fs::exists(file) && fs::file_size(file) == 256; }, "the dumped file"))
        << file;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ((std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}}), bytes);

    // Follow access while running. The demo's latest access is nearly always the sound processor's (it runs all
    // the time), which the core reports in SPC RAM; the view there, moved to 8000 first, goes back to the start.
    ASSERT_TRUE(click_changes(at::follow_x, at::toolbar_y, QRect(at::follow_x - 46, 90, 30, 22)));
    ASSERT_TRUE(choose_region(at::spc));
    ASSERT_TRUE(jump("8000"));
    EXPECT_TRUE(changes(at::addresses, 100, [&] { pointer->click(at::run_x, at::controls_y); }))
        << "the view did not follow the running program";
    save(shot(), "program-memory-follow.png");
    pointer->click(at::pause_x, at::controls_y);
}

// The log strip, switched on in the settings page, on a demo whose header asks for more save memory than any
// cartridge has: the core's warning about it is listed under the default filter (Cores, WARN), the debugger's own
// warning (no audio output, the sound driver named does not exist) only once the target is All.
TEST_F(MemoryProgram, TheLogListsCoreWarningsUnderTheDefaultFilterAndTheDebuggersUnderAll) {
    std::vector<char> rom;
    {
        std::ifstream in(ZELVO_DEMO_SNES, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(rom.size(), 0x7FD8u);
    // The LoROM header's chipset (ROM, RAM and battery) and its save memory size: 1 KiB << 13, 8 MiB.
    rom[0x7FD6] = 0x02;
    rom[0x7FD8] = 0x0D;
    const fs::path patched = data / "oversized-save.sfc";
    std::ofstream(patched, std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
    start(patched.string(), "zelvo-no-such-driver");
    ASSERT_TRUE(window);

    ASSERT_TRUE(click_changes(at::settings_x, at::settings_y, QRect(320, 40, 1270, 700))) << "no settings page";
    ASSERT_TRUE(
        click_changes(at::show_log_x, at::show_log_y, QRect(at::show_log_x - 130, at::show_log_y - 10, 260, 20)))
        << "the settings page's log toggle";
    ASSERT_TRUE(click_changes(at::outside_x, at::outside_y, at::log_strip)) << "no log strip";
    ASSERT_TRUE(click_changes(at::log_header_x, at::log_header_collapsed_y, at::log_strip))
        << "the log stays collapsed";

    pointer->click(at::run_x, at::controls_y);
    EXPECT_TRUE(settle([&] { return text_pixels(shot(), at::log_row(0)) > 30; })) << "the core's warning is not listed";
    pointer->click(at::pause_x, at::controls_y);
    QImage cores;
    EXPECT_TRUE(holds_still([&] { return shot(); }, at::log_strip, "the log at rest after Pause", &cores));
    save(cores, "program-log-cores.png");
    EXPECT_LT(text_pixels(cores, at::log_row(1)), 5) << "a second row under Cores";

    ASSERT_TRUE(click_changes(at::log_target_x, at::log_target_y,
                              QRect(at::log_option_all_x - 40, at::log_option_all_y - 8, 80, 16)))
        << "the target chooser did not open";
    pointer->click(at::log_option_all_x, at::log_option_all_y);
    QImage all;
    EXPECT_TRUE(settle([&] {
        all = shot();
        return text_pixels(all, at::log_row(1)) > 30;
    })) << "the debugger's warning is not listed under All";
    save(all, "program-log-all.png");
}

}  // namespace
