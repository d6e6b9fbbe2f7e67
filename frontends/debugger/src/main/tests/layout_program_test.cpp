// The zelvo_debugger program on a private X server, its window at the default size and then made as small as it
// may be: in every workspace of both demos, chosen by a click on the switcher, the screen panel shows the demo's
// whole first picture at no less than its own size. Screenshots go to test-output/debugger.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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

constexpr int minimum_width = 1560, minimum_height = 720;

// One demo, its workspaces' switcher tabs (the middle of each label in the title bar, as the window draws them)
// and the picture the demo shows before it runs: its size and its one colour.
struct Demo {
    const char* rom;
    const char* name;
    std::vector<std::pair<const char*, int>> tabs;
    int width, height;
    QRgb colour;
};

bool is(const QImage& image, int x, int y, QRgb colour) {
    return (image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
}

// The tallest rectangle of the colour in the area whose rows are runs of it between pixels of other colours, at
// least 100 pixels long: the picture of one colour inside the screen panel, not the window's background of the
// same colour between the panels, which reaches the window's edge.
QRect picture_box(const QImage& image, QRect area, QRgb colour) {
    QRect best, current;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRect row;
        for (int x = area.left(); x <= area.right() && row.isNull();) {
            if (!is(image, x, y, colour)) {
                ++x;
                continue;
            }
            int end = x;
            while (end <= area.right() && is(image, end, y, colour)) ++end;
            if (x > area.left() && end <= area.right() && end - x >= 100) row = QRect(x, y, end - x, 1);
            x = end;
        }
        if (!row.isNull() && !current.isNull() && row.left() == current.left() && row.width() == current.width()) {
            current.setBottom(y);
        } else {
            current = row;
        }
        if (current.height() > best.height()) best = current;
    }
    return best;
}

class LayoutProgram : public XServerSuite, public ::testing::WithParamInterface<Demo> {
protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) return;
        data = std::filesystem::temp_directory_path() / fmt::format("zelvo-layout-e2e-{}", ::getpid());
        std::filesystem::create_directories(data);
    }
    void TearDown() override { std::filesystem::remove_all(data); }
    std::filesystem::path data;
};

// Stops the program and drops the connection however the test ends.
struct Session {
    pid_t pid = -1;
    xcb_connection_t* c = nullptr;
    bool closed = false;
    ~Session() {
        if (c) xcb_disconnect(c);
        if (!closed) stop(pid);
    }
};

TEST_P(LayoutProgram, AtTheDefaultAndTheMinimumSizeEveryWorkspaceShowsTheWholeScreen) {
    const Demo& demo = GetParam();
    Session session;
    session.pid = spawn({ZELVO_DEBUGGER_PROGRAM, demo.rom}, program_env(server->display(), data),
                        {.folder = {}, .capture_stderr = false, .drop_session_bus = true})
                      .pid;
    ASSERT_GT(session.pid, 0);
    session.c = xcb_connect(server->display().c_str(), nullptr);
    xcb_connection_t* c = session.c;
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::optional<Found> window = wait_for_window(c);
    ASSERT_TRUE(window);
    ASSERT_TRUE(drawn(c, *window));

    bool first_click = true;
    struct Size {
        const char* name;
        int width, height;
    };
    for (const Size size : {Size{"default", 1600, 960}, Size{"minimum", minimum_width, minimum_height}}) {
        SCOPED_TRACE(size.name);
        if (window->width != size.width || window->height != size.height) {
            // Without a window manager the request goes to the server as it stands.
            const std::uint32_t values[] = {static_cast<std::uint32_t>(size.width),
                                            static_cast<std::uint32_t>(size.height)};
            xcb_configure_window(c, window->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            xcb_flush(c);
            ASSERT_TRUE(settle(
                [&] {
                    window = find_window(c, "Zelvo Debugger");
                    return window && window->width == size.width && window->height == size.height;
                },
                "the window at its new size"));
            ASSERT_TRUE(drawn(c, *window));
        }
        Pointer pointer(c, *window);
        // The dock, between the title bar and the status bar.
        const QRect dock(0, 40, size.width, size.height - 80);
        for (const auto& [workspace, tab] : demo.tabs) {
            SCOPED_TRACE(workspace);
            const QImage before = grab(c, *window);
            pointer.click(tab, 17);
            // The dock is drawn again for another workspace than the one shown (all but the first click), then
            // holds still.
            if (!std::exchange(first_click, false)) {
                EXPECT_TRUE(
                    settle([&] { return changed(before, grab(c, *window), dock) > 0; }, "the workspace's panels"));
            }
            QImage shot;
            EXPECT_TRUE(holds_still([&] { return grab(c, *window); }, QRect(0, 0, size.width, size.height),
                                    "the workspace at rest", &shot));
            EXPECT_TRUE(save_shot(shot, fmt::format("layout-{}-{}-{}.png", demo.name, workspace, size.name)));
            const QRect picture = picture_box(shot, dock, demo.colour);
            RecordProperty(fmt::format("{}-{}-{}", demo.name, workspace, size.name),
                           fmt::format("{}x{}", picture.width(), picture.height()));
            EXPECT_GE(picture.width(), demo.width) << picture.width() << "x" << picture.height();
            EXPECT_GE(picture.height(), demo.height) << picture.width() << "x" << picture.height();
        }
    }
    const std::optional<int> status = close_window(c, *window, session.pid);
    session.closed = status.has_value();
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Demos, LayoutProgram,
    ::testing::Values(
        Demo{ZELVO_DEMO_SNES,
             "snes",
             {{"cpu", 40}, {"video", 97}, {"sound", 152}, {"script", 207}},
             256,
             224,
             qRgb(0, 0, 0)},
        Demo{ZELVO_DEMO_GBA, "gba", {{"cpu", 40}, {"video", 97}, {"script", 152}}, 240, 160, qRgb(255, 255, 255)}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
