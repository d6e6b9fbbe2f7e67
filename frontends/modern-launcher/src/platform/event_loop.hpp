#pragma once
// The launcher's window and input-event loop on SDL2: one window with an OpenGL 3.3 core context,
// resume / about-to-wait / exiting callbacks, wait-until control flow, redraw requests, focus,
// occlusion, resize and scale-factor events, keys by physical code with repeat flags and produced
// text, modifier changes, the input method (enable, disable, cursor area, pre-edit, commit) and
// borderless fullscreen. The only thing posted to the loop from another thread is the wake-up of a
// termination signal, which the loop hands on as the window's close request; pointer, wheel, touch and
// file-drop events are not delivered.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "platform/keys.hpp"

struct SDL_Window;
union SDL_Event;

namespace zelvo::launcher::platform {

struct Modifiers {
    bool shift = false, control = false, alt = false, super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Resized {
    std::uint32_t width, height;  // physical pixels
};
struct CloseRequested {};
struct Focused {
    bool focused;
};
struct KeyboardInput {
    PhysicalKey key;
    bool pressed = true;
    bool repeat = false;
    // Keys the system reports as held when focus arrives; SDL never delivers such events, so this
    // stays false, but callers check it like any other key source.
    bool synthetic = false;
    std::string text;  // the characters the press produced, empty for none
};
struct ModifiersChanged {
    Modifiers modifiers;
};
struct Ime {
    enum class Kind : std::uint8_t { enabled, preedit, commit, disabled } kind;
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;  // pre-edit cursor, byte offsets
};
struct ScaleFactorChanged {
    double scale_factor;
};
struct Occluded {
    bool occluded;
};
struct RedrawRequested {};

using WindowEvent = std::variant<Resized, CloseRequested, Focused, KeyboardInput, ModifiersChanged, Ime,
                                 ScaleFactorChanged, Occluded, RedrawRequested>;

struct WindowAttributes {
    std::string title;
    std::uint32_t logical_width = 1280, logical_height = 720;
    std::uint32_t min_logical_width = 0, min_logical_height = 0;
    bool visible = true;
};

class EventLoop;

// The launcher window and its GL context. Lives on the main thread; the context is current there.
class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void request_redraw() noexcept { redraw_requested_ = true; }
    // Client area in physical pixels.
    std::pair<std::uint32_t, std::uint32_t> inner_size() const noexcept;
    // Physical pixels per logical pixel.
    double scale_factor() const noexcept;
    bool has_focus() const noexcept;

    void set_ime_allowed(bool allowed);
    void set_ime_cursor_area(float x, float y, float width, float height);  // logical pixels
    bool is_fullscreen() const noexcept;
    void set_fullscreen(bool borderless);  // on the window's current monitor

    void make_current() const;
    void swap_buffers() const;
    // 1 waits for vertical blank, 0 presents at once, -1 waits unless a frame is late; false when the
    // driver refuses the interval.
    bool set_swap_interval(int interval) const;

    SDL_Window* sdl_window() const noexcept { return window_; }

private:
    friend class EventLoop;
    Window(EventLoop& loop, SDL_Window* window, void* context) : loop_(&loop), window_(window), context_(context) {}

    EventLoop* loop_;
    SDL_Window* window_;
    void* context_;
    bool redraw_requested_ = false;
    bool ime_allowed_ = false;
    bool occluded_ = false;
    double scale_factor_ = 1.0;
    std::uint32_t last_width_ = 0, last_height_ = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual void resumed(EventLoop& loop) = 0;
    virtual void window_event(EventLoop& loop, const WindowEvent& event) = 0;
    virtual void about_to_wait(EventLoop& loop) = 0;
    virtual void exiting(EventLoop& loop) = 0;
};

class EventLoop {
public:
    // Initialises SDL's video subsystem; one loop per process.
    static std::expected<std::unique_ptr<EventLoop>, Error> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Opens the window with an OpenGL 3.3 core context (sRGB-capable default framebuffer where the
    // system offers one) and makes the context current.
    std::expected<std::shared_ptr<Window>, Error> create_window(const WindowAttributes& attributes);

    // Runs until exit() is asked for: resumed once, then per iteration the pending window events, a
    // redraw when one was requested, and about_to_wait; exiting once at the end.
    void run(Application& app);
    void exit() noexcept { exit_requested_ = true; }
    bool exiting() const noexcept { return exit_requested_; }
    // Sleep until this instant or the next event, whichever comes first; cleared every iteration.
    void set_wait_until(std::chrono::steady_clock::time_point when) noexcept { wait_until_ = when; }
    // A termination signal written to this pipe (zelvo::termination) ends the loop as the window's close
    // request does: a thread waits on the pipe and wakes the loop, which hands the application a
    // CloseRequested, or exits when there is no window yet.
    std::expected<void, Error> watch_termination(int fd);

private:
    friend class Window;
    EventLoop() = default;
    void dispatch(Application& app, SDL_Event& event);
    void emit(Application& app, const WindowEvent& event);
    void flush_pending(Application& app);
    void take_termination(Application& app);
    void stop_watcher() noexcept;

    Window* window_ = nullptr;  // not owned
    bool exit_requested_ = false;
    std::optional<std::chrono::steady_clock::time_point> wait_until_;
    std::vector<Ime> pending_ime_;
    Modifiers modifiers_;
    bool composing_ = false;
    std::atomic<bool> terminate_{false};
    std::uint32_t wake_event_ = 0;
    int stop_fds_[2] = {-1, -1};  // the watcher's own end-of-run pipe
    std::thread watcher_;
};

}  // namespace zelvo::launcher::platform
