// The settings page of the zelvo_debugger program on a private X server: "Show bytes" flipped, accent 9 chosen,
// the page closed with a press on its backdrop and the light theme switched on, all with button events sent to the
// window; then the program is closed and started again, and it comes back as it was left. The settings file keeps
// the launcher's table. Screenshots go to test-output/debugger.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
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

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int changed(const QImage& a, const QImage& b, QRect area) {
    if (a.size() != b.size()) return area.width() * area.height();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}
int changed(const QImage& a, const QImage& b) { return changed(a, b, a.rect()); }

int lit_pixels(const QImage& image, QRect area) {
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) lit += qGray(image.pixel(x, y)) > 60;
    return lit;
}

double mean_grey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (static_cast<double>(image.width()) * image.height());
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

// One run of the program on the demo, from its first drawn frame to its close through the window manager's delete
// request.
class Program {
public:
    Program(const XServer& server, const fs::path& data) {
        pid_ =
            spawn({ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES},
                  {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
                   "SDL_AUDIODRIVER=dummy", std::string("LSAN_OPTIONS=suppressions=") + ZELVO_LSAN_SUPPRESSIONS_FILE});
        c_ = xcb_connect(server.display().c_str(), nullptr);
        if (pid_ <= 0 || xcb_connection_has_error(c_)) return;
        // Drawn once the status text is there at the right of the status bar.
        eventually(
            [&] {
                window_ = find_window(c_, "Zelvo Debugger");
                if (!window_) return false;
                const QImage shot = grab(c_, *window_);
                return !shot.isNull() && lit_pixels(shot, QRect(1400, 930, 195, 25)) > 30;
            },
            60s);
        if (window_) std::this_thread::sleep_for(2s);  // the switcher's pill and the first refresh settle
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait_for(pid_, 5s);
        }
        if (c_) xcb_disconnect(c_);
    }
    bool ready() const { return window_.has_value(); }
    QImage shot() const { return grab(c_, *window_); }

    // A click, then up to 20 s for more than `pixels` pixels of the area to change: what the click must change, so
    // that a change elsewhere (the status line, a refresh) does not count.
    bool click_and_wait(std::int16_t x, std::int16_t y, QRect area, int pixels) {
        const QImage before = shot();
        click(c_, *window_, x, y);
        return eventually([&] { return changed(before, shot(), area) > pixels; });
    }
    // The pointer over the status bar, where nothing shows a hover.
    void park_pointer() {
        xcb_motion_notify_event_t motion{};
        motion.response_type = XCB_MOTION_NOTIFY;
        motion.root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        motion.event = window_->window;
        motion.event_x = 800;
        motion.event_y = 950;
        motion.same_screen = 1;
        xcb_send_event(c_, 0, window_->window, XCB_EVENT_MASK_POINTER_MOTION, reinterpret_cast<const char*>(&motion));
        xcb_flush(c_);
        std::this_thread::sleep_for(1s);
    }
    // The delete request, again each second while the program runs (Qt under Xvfb now and then misses the first).
    std::optional<int> close() {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window_->window;
        ev.type = atom(c_, "WM_PROTOCOLS");
        ev.data.data32[0] = atom(c_, "WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        for (int attempt = 0; attempt < 30 && !status_; ++attempt) {
            xcb_send_event(c_, 0, window_->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
            xcb_flush(c_);
            status_ = wait_for(pid_, 1s);
        }
        if (!status_) status_ = wait_for(pid_, 30s);
        return status_;
    }

private:
    pid_t pid_ = -1;
    xcb_connection_t* c_ = nullptr;
    std::optional<Found> window_;
    std::optional<int> status_;
};

TEST(SettingsProgram, ChoicesMadeOnTheSettingsPageAreBackAfterARestart) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    XServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const fs::path data = fs::temp_directory_path() / fmt::format("zelvo-settings-e2e-{}", ::getpid());
    fs::remove_all(data);
    fs::create_directories(data);
    const fs::path out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
    fs::create_directories(out);
    std::ofstream(data / "settings.toml") << "[frontends.launcher]\nrecent = 3\n";
    const auto save = [&](const QImage& image, const char* name) {
        EXPECT_TRUE(image.save(QString::fromStdString((out / name).string()), "PNG")) << name;
    };

    QImage first, chosen;
    {
        Program program(server, data);
        ASSERT_TRUE(program.ready()) << "no window";
        program.park_pointer();
        first = program.shot();
        // Where the headless harness lays them out in the same 1600x960 window: the title bar's settings button,
        // then, on the page anchored at that click, the "Show bytes" row and the ninth swatch; the backdrop far from
        // the page; the title bar's theme button.
        const QRect page(1112, 26, 256, 499);
        ASSERT_TRUE(program.click_and_wait(1377, 17, page, 5000)) << "the settings page did not open";
        std::this_thread::sleep_for(500ms);
        save(program.shot(), "program-settings-page.png");
        ASSERT_TRUE(program.click_and_wait(1240, 91, QRect(1112, 81, 256, 19), 20)) << "Show bytes was not ticked";
        ASSERT_TRUE(program.click_and_wait(1184, 424, QRect(1172, 412, 24, 24), 10)) << "accent 9 was not ringed";
        std::this_thread::sleep_for(500ms);
        save(program.shot(), "program-settings-chosen.png");
        ASSERT_TRUE(program.click_and_wait(5, 955, page, 5000)) << "the backdrop did not close the page";
        ASSERT_TRUE(program.click_and_wait(1431, 17, QRect(0, 0, 1600, 960), 500000)) << "the theme did not switch";
        program.park_pointer();
        chosen = program.shot();
        save(chosen, "program-settings-before-restart.png");
        EXPECT_EQ(program.close(), 0);
    }
    const std::string file = slurp(data / "settings.toml");
    EXPECT_NE(file.find("[frontends.launcher]"), std::string::npos) << file;
    EXPECT_NE(file.find("recent = 3"), std::string::npos) << file;
    EXPECT_NE(file.find("show_bytes = true"), std::string::npos) << file;
    EXPECT_NE(file.find("accent = 9"), std::string::npos) << file;
    EXPECT_NE(file.find("light_theme = true"), std::string::npos) << file;

    Program again(server, data);
    ASSERT_TRUE(again.ready()) << "no window after the restart";
    again.park_pointer();
    const QImage restarted = again.shot();
    save(restarted, "program-settings-after-restart.png");
    // The light theme is on from the first frame, and the window is drawn as it was left.
    EXPECT_GT(mean_grey(restarted), mean_grey(first) + 60);
    const int differing = changed(chosen, restarted);
    EXPECT_LT(differing, chosen.width() * chosen.height() / 200) << differing << " pixels differ";
    EXPECT_EQ(again.close(), 0);
    fs::remove_all(data);
}

}  // namespace
