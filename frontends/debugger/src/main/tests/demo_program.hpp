#pragma once
// One run of the debugger program on the SNES demo on a private X server, from its first drawn frame to its close
// through the window manager's delete request; its standard error, when asked for, is read on a thread of its own
// (so the pipe never fills).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include "x_display.hpp"

namespace zelvo::debugger::program_tests {

class DemoProgram {
public:
    DemoProgram(const XServer& server, const std::filesystem::path& data, bool capture_stderr = false) {
        using namespace std::chrono_literals;
        const Child child = spawn({ZELVO_DEBUGGER_PROGRAM, ZELVO_DEMO_SNES}, program_env(server.display(), data),
                                  {.folder = {}, .capture_stderr = capture_stderr, .drop_session_bus = true});
        pid_ = child.pid;
        if (child.err_fd >= 0) {
            reader_ = std::thread([this, fd = child.err_fd] {
                char buffer[4096];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    err_.append(buffer, static_cast<std::size_t>(n));
                ::close(fd);
            });
        }
        c_ = xcb_connect(server.display().c_str(), nullptr);
        EXPECT_GT(pid_, 0) << "the program did not start";
        EXPECT_EQ(xcb_connection_has_error(c_), 0) << "no connection to the display";
        if (pid_ <= 0 || xcb_connection_has_error(c_)) return;
        // Drawn once the status text is there at the right of the status bar.
        const ::testing::AssertionResult shown = settle(
            [&] {
                window_ = find_window(c_, "Zelvo Debugger");
                if (!window_) return false;
                const QImage shot = grab(c_, *window_);
                return !shot.isNull() && lit(shot, QRect(1400, 930, 195, 25)) > 30;
            },
            "the window's status text");
        // The switcher's pill and the first refresh come to rest.
        const ::testing::AssertionResult rested = shown ? drawn(c_, *window_) : shown;
        EXPECT_TRUE(rested);
        if (!rested) {
            window_.reset();
            return;
        }
        pointer_.emplace(c_, *window_);
    }
    DemoProgram(const DemoProgram&) = delete;
    DemoProgram& operator=(const DemoProgram&) = delete;
    ~DemoProgram() {
        using namespace std::chrono_literals;
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait_for(pid_, 5s);
        }
        if (reader_.joinable()) reader_.join();
        if (c_) xcb_disconnect(c_);
    }
    bool ready() const { return window_.has_value(); }
    QImage shot() const { return grab(c_, *window_); }

    // A click, then a wait for more than `pixels` pixels of the area to change: what the click must change, so
    // that a change elsewhere (the status line, a refresh) does not count.
    ::testing::AssertionResult click_and_wait(std::int16_t x, std::int16_t y, QRect area, int pixels) {
        const QImage before = shot();
        pointer_->click(x, y);
        return settle([&] { return changed(before, shot(), area) > pixels; });
    }
    // The pointer over the status bar, where nothing shows a hover.
    void park_pointer() {
        pointer_->move(800, 950);
        EXPECT_TRUE(still()) << "after the pointer was parked";
    }
    // Until the whole window holds still: a hover, a page's opening or a theme's fade has been drawn to its end.
    ::testing::AssertionResult still() {
        return holds_still([&] { return shot(); }, QRect(0, 0, window_->width, window_->height), "a still window");
    }
    std::optional<int> close() {
        status_ = close_window(c_, *window_, pid_);
        if (status_ && reader_.joinable()) reader_.join();
        return status_;
    }
    // Standard error (when captured), once the program has ended.
    const std::string& err() const { return err_; }

private:
    pid_t pid_ = -1;
    xcb_connection_t* c_ = nullptr;
    std::optional<Found> window_;
    std::optional<Pointer> pointer_;
    std::optional<int> status_;
    std::thread reader_;
    std::string err_;
};

}  // namespace zelvo::debugger::program_tests
