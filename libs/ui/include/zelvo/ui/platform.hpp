#pragma once
// What the UI needs of the platform: a clock, waking the frame loop, the clipboard, quitting, and the services
// of a native window (minimise, zoom, moving it by its drag area, the mouse cursor). The Qt layer and the
// test harness each implement them.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/ui/style.hpp"

namespace zelvo::ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// One clipboard item: its plain-text parts (most items have one).
struct ClipboardItem {
    std::vector<std::string> texts;

    static ClipboardItem plain(std::string text) { return {{std::move(text)}}; }
    // Every part joined, or nothing when the item holds no text.
    std::optional<std::string> text() const;
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual Instant now() const = 0;
    // The application has work (a redraw, a task) at the given time, or now when the time has passed.
    virtual void wake_at(Instant when) = 0;
    virtual std::optional<ClipboardItem> read_clipboard() = 0;
    virtual void write_clipboard(const ClipboardItem& item) = 0;
    virtual void quit() = 0;
    // Presses closer together than this, at nearly the same spot, count as one multiple click.
    virtual Duration double_click_interval() const { return std::chrono::milliseconds(400); }
    virtual float double_click_distance() const { return 5; }
    // Shows a web address in the user's browser. The caller has checked the address; the platform only
    // says whether it could hand it on.
    virtual std::expected<void, std::string> open_url(std::string_view url) {
        (void)url;
        return std::unexpected(std::string("Opening web addresses is not available"));
    }
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual void minimize() = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual void zoom() = 0;
    virtual bool is_maximized() const = 0;
    // Moves the window with the pointer, as a press on a system caption would.
    virtual void start_move() = 0;
    virtual void set_cursor(CursorStyle cursor) = 0;
    virtual void close() = 0;
};

}  // namespace zelvo::ui
