// The settings page of the zelvo_debugger program on a private X server: "Show bytes" flipped, accent 9 chosen,
// the page closed with a press on its backdrop and the light theme switched on, all with button events sent to the
// window; then the program is closed and started again, and it comes back as it was left. The settings file keeps
// the launcher's table. Screenshots go to test-output/debugger.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "demo_program.hpp"
#include "x_display.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zelvo::debugger::program_tests;
namespace fs = std::filesystem;

TEST(SettingsProgram, ChoicesMadeOnTheSettingsPageAreBackAfterARestart) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    XServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    const fs::path data = fs::temp_directory_path() / fmt::format("zelvo-settings-e2e-{}", ::getpid());
    fs::remove_all(data);
    fs::create_directories(data);
    std::ofstream(data / "settings.toml") << "[frontends.launcher]\nrecent = 3\n";
    const auto save = [](const QImage& image, const char* name) { EXPECT_TRUE(save_shot(image, name)) << name; };

    QImage first, chosen;
    {
        DemoProgram program(server, data);
        ASSERT_TRUE(program.ready()) << "no window";
        program.park_pointer();
        first = program.shot();
        // Where the headless harness lays them out in the same 1600x960 window: the title bar's settings button,
        // then, on the page anchored at that click, the "Show bytes" row and the ninth swatch; the backdrop far from
        // the page; the title bar's theme button.
        const QRect page(1112, 26, 256, 499);
        ASSERT_TRUE(program.click_and_wait(1377, 17, page, 5000)) << "the settings page did not open";
        ASSERT_TRUE(program.still());
        save(program.shot(), "program-settings-page.png");
        ASSERT_TRUE(program.click_and_wait(1240, 91, QRect(1112, 81, 256, 19), 20)) << "Show bytes was not ticked";
        ASSERT_TRUE(program.click_and_wait(1184, 424, QRect(1172, 412, 24, 24), 10)) << "accent 9 was not ringed";
        ASSERT_TRUE(program.still());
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

    DemoProgram again(server, data);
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
