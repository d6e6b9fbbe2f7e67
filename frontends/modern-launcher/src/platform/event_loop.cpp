// SDL2 behind the launcher's event loop. SDL reports typed characters as a separate text event
// right after the key press; the loop folds that text into the press so a key event carries what it
// produced, and treats text that ends an input-method composition as a commit.

#include "platform/event_loop.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "zelvo/common/termination.hpp"

namespace zelvo::launcher::platform {

namespace {

// Runs one SDL window for an Application: run() drains SDL's queue, dispatch() turns SDL events
// into WindowEvents, and emit() hands them over on the same thread. Window and EventLoop hold raw
// pointers to each other, so the loop must outlive its window. Requests such as a redraw, an
// input-method switch, a wake-up time or an exit are left as state, which run() acts on at fixed
// points of an iteration. A watcher thread reaches the loop through an atomic flag and a pushed
// event.
Modifiers current_modifiers() {
    const SDL_Keymod m = SDL_GetModState();
    return Modifiers{(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0, (m & KMOD_GUI) != 0};
}

}  // namespace

// Unregisters only if the loop still points here, since a later create_window() may have replaced
// the pointer. The context goes before the window it was created for.
Window::~Window() {
    if (loop_ && loop_->window_ == this) loop_->window_ = nullptr;
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
}

// Clamps before the unsigned cast; -1 would otherwise become 4294967295.
std::pair<std::uint32_t, std::uint32_t> Window::inner_size() const noexcept {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Compares widths only: 2560 drawable pixels over 1280 window units give 2.0. A zero width yields
// 1.0 instead of a division by zero.
double Window::scale_factor() const noexcept {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (w <= 0 || dw <= 0) return 1.0;
    return static_cast<double>(dw) / w;
}

bool Window::has_focus() const noexcept { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }

// Queues the change for flush_pending(), as there is no Application here to hand it to. Repeating
// the current value queues nothing. SDL text input itself stays on; clearing composing_ lets the
// next key press collect its text again.
void Window::set_ime_allowed(bool allowed) {
    if (allowed == ime_allowed_) return;
    ime_allowed_ = allowed;
    loop_->composing_ = false;
    loop_->pending_ime_.push_back(Ime{allowed ? Ime::Kind::enabled : Ime::Kind::disabled, {}, {}});
}

void Window::set_ime_cursor_area(float x, float y, float width, float height) {
    SDL_Rect rect{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                  static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
    SDL_SetTextInputRect(&rect);
}

// The borderless flag includes the plain fullscreen bit, so the whole mask is compared; a non-zero
// test would also accept exclusive fullscreen.
bool Window::is_fullscreen() const noexcept {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Window::set_fullscreen(bool borderless) {
    SDL_SetWindowFullscreen(window_, borderless ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::make_current() const { SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)); }
void Window::swap_buffers() const { SDL_GL_SwapWindow(window_); }
// SDL applies the interval to the current context, so make_current() has to come first.
bool Window::set_swap_interval(int interval) const { return SDL_GL_SetSwapInterval(interval) == 0; }

std::expected<std::unique_ptr<EventLoop>, Error> EventLoop::create() {
    // Hints come before the video subsystem starts, because SDL reads some of them only while
    // initialising.
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // SDL's own SIGINT and SIGTERM handlers would only queue a quit event; the program's are the ones in force.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return std::unexpected(Error("Cannot start the window system", SDL_GetError()));
    return std::unique_ptr<EventLoop>(new EventLoop());
}

// The watcher must end first: it uses this object's members and pushes SDL events, and destroying
// a joinable std::thread terminates the program.
EventLoop::~EventLoop() {
    stop_watcher();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// A second call while a watcher exists succeeds but ignores the new descriptor. The registered
// event type matches no case in dispatch(); its only effect is to end the wait in run().
std::expected<void, Error> EventLoop::watch_termination(int fd) {
    if (watcher_.joinable()) return {};
    const Uint32 wake = SDL_RegisterEvents(1);
    if (wake == static_cast<Uint32>(-1))
        return std::unexpected(Error("Cannot watch for termination signals", SDL_GetError()));
    wake_event_ = wake;
    if (::pipe2(stop_fds_, O_CLOEXEC) != 0)
        return std::unexpected(Error("Cannot watch for termination signals", std::strerror(errno)));
    watcher_ = std::thread([this, fd] {
        // The signals' handlers run on the other threads; this one only waits for what they wrote.
        sigset_t set;
        sigemptyset(&set);
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                // An interrupted poll is retried; other failures end the thread.
                if (errno == EINTR) continue;
                return;
            }
            // Checked first, so shutdown wins when both descriptors are ready.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) != 0 && termination::take(fd)) {
                // The flag first: a loop that wakes for any reason sees it, and the event ends its wait.
                terminate_.store(true);
                SDL_Event event{};
                event.type = wake_event_;
                SDL_PushEvent(&event);
            }
            // Tested after the read, so a signal written just before the other end closed still
            // counts. Without this return, poll would report the dead descriptor at once, over and
            // over.
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        }
    });
    return {};
}

// The byte makes the stop pipe readable and so ends the poll. The descriptors are closed only
// after the join, since the thread polls them until then; resetting them to -1 makes a repeated
// call harmless.
void EventLoop::stop_watcher() noexcept {
    if (watcher_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(stop_fds_[1], &byte, 1);
        watcher_.join();
    }
    for (int& fd : stop_fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void EventLoop::take_termination(Application& app) {
    // Reading and clearing in one step loses no signal that arrives in between; several signals
    // before this point merge into one request.
    if (!terminate_.exchange(false)) return;
    if (window_) {
        emit(app, CloseRequested{});
    } else {
        exit();
    }
}

std::expected<std::shared_ptr<Window>, Error> EventLoop::create_window(const WindowAttributes& attributes) {
    // SDL chooses the pixel format when the window is created, so the attributes must be set
    // before that.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!attributes.visible) flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(attributes.logical_width),
                                          static_cast<int>(attributes.logical_height), flags);
    if (!window) {
        // Some systems have no sRGB-capable visual; the renderer then encodes sRGB itself.
        SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
        window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  static_cast<int>(attributes.logical_width),
                                  static_cast<int>(attributes.logical_height), flags);
    }
    if (!window) return std::unexpected(Error("Cannot create the launcher window", SDL_GetError()));
    // Both minimums must be non-zero: 800 by 0 sets no limit at all.
    if (attributes.min_logical_width && attributes.min_logical_height)
        SDL_SetWindowMinimumSize(window, static_cast<int>(attributes.min_logical_width),
                                 static_cast<int>(attributes.min_logical_height));
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        // The message is read before SDL_DestroyWindow, which could replace it.
        Error error("Cannot create an OpenGL 3.3 context", SDL_GetError());
        SDL_DestroyWindow(window);
        return std::unexpected(error);
    }
    SDL_GL_MakeCurrent(window, context);
    // Text events stay on for the whole run: the artwork-key editor types without the input method.
    SDL_StartTextInput();
    std::shared_ptr<Window> shared(new Window(*this, window, context));
    // Seeds the last known values, so that a first size event with unchanged numbers emits
    // nothing.
    auto [w, h] = shared->inner_size();
    shared->last_width_ = w;
    shared->last_height_ = h;
    shared->scale_factor_ = shared->scale_factor();
    // The loop does not own the window; when the last shared_ptr goes, ~Window clears this
    // pointer.
    window_ = shared.get();
    return shared;
}

void EventLoop::emit(Application& app, const WindowEvent& event) { app.window_event(*this, event); }

// Without a window every event is dropped here, SDL_QUIT included.
void EventLoop::dispatch(Application& app, SDL_Event& event) {
    if (!window_) return;
    Window& w = *window_;
    switch (event.type) {
        case SDL_QUIT: emit(app, CloseRequested{}); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: emit(app, CloseRequested{}); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: emit(app, Focused{true}); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: emit(app, Focused{false}); break;
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_MINIMIZED:
                    // The flag merges repeats: hidden followed by minimized gives one
                    // Occluded{true}.
                    if (!w.occluded_) {
                        w.occluded_ = true;
                        emit(app, Occluded{true});
                    }
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_EXPOSED:
                    if (w.occluded_) {
                        w.occluded_ = false;
                        emit(app, Occluded{false});
                    }
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
                    // SDL can send several of these for one change, so the values are compared
                    // with the last ones reported. Scale goes first, so the application knows it
                    // when the size arrives: 1280x720 moving from scale 1.0 to 2.0 gives
                    // ScaleFactorChanged{2.0}, then Resized{2560, 1440}.
                    const double scale = w.scale_factor();
                    if (scale != w.scale_factor_) {
                        w.scale_factor_ = scale;
                        emit(app, ScaleFactorChanged{scale});
                    }
                    auto [width, height] = w.inner_size();
                    if (width != w.last_width_ || height != w.last_height_) {
                        w.last_width_ = width;
                        w.last_height_ = height;
                        emit(app, Resized{width, height});
                    }
                    break;
                }
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const Modifiers now = current_modifiers();
            // Sent ahead of the key, so that for Ctrl+C the application already knows Control is
            // down when C arrives.
            if (!(now == modifiers_)) {
                modifiers_ = now;
                emit(app, ModifiersChanged{now});
            }
            KeyboardInput key;
            key.key = physical_key(event.key.keysym.scancode);
            key.pressed = event.type == SDL_KEYDOWN;
            key.repeat = event.key.repeat != 0;
            // Removes the text from the queue, or the SDL_TEXTINPUT case would report it again as
            // a commit. During a composition it is left there, because it belongs to the input
            // method. Only text already queued is found, as SDL_PeepEvents does not pump.
            if (key.pressed && !composing_) {
                SDL_Event next;
                if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1 &&
                    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
                    key.text = next.text.text;
            }
            emit(app, key);
            break;
        }
        case SDL_TEXTEDITING:
            if (w.ime_allowed_) {
                std::string text = event.edit.text;
                // Empty text means nothing is being composed any more; it is still emitted so the
                // application can clear its pre-edit.
                composing_ = !text.empty();
                // SDL counts the cursor in characters; the pre-edit cursor is given in bytes.
                std::size_t byte = 0;
                // Each round passes one UTF-8 lead byte and its continuation bytes. For "aéb" with
                // start 2, byte goes 0, 1, 3. A start past the end stops at the text's size.
                for (int chars = 0; byte < text.size() && chars < event.edit.start; ++chars) {
                    ++byte;
                    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
                }
                emit(app, Ime{Ime::Kind::preedit, text, std::make_pair(byte, byte)});
            }
            break;
        case SDL_TEXTINPUT:
            // Text without a key press in front of it: the end of a composition.
            if (w.ime_allowed_) {
                composing_ = false;
                emit(app, Ime{Ime::Kind::commit, event.text.text, {}});
            }
            break;
        default: break;
    }
}

// Each entry leaves the queue before emit(), because the handler may call set_ime_allowed() and
// grow the vector; such an addition is delivered in this same loop. If the handler drops the
// window, the rest stays queued.
void EventLoop::flush_pending(Application& app) {
    while (!pending_ime_.empty() && window_) {
        Ime ime = std::move(pending_ime_.front());
        pending_ime_.erase(pending_ime_.begin());
        emit(app, ime);
    }
}

void EventLoop::run(Application& app) {
    app.resumed(*this);
    bool first = true;
    while (!exit_requested_) {
        // Input-method switches made by the previous iteration come before any newer event.
        flush_pending(app);
        // The first pass does not wait, so a redraw requested in resumed() is drawn and
        // about_to_wait() gets to set a wake-up time.
        if (!first) {
            int timeout = -1;
            std::optional<std::chrono::steady_clock::time_point> until;
            if (window_ && window_->redraw_requested_) {
                // A requested frame is drawn now: only events already queued are taken first.
                timeout = 0;
            } else if (wait_until_) {
                // SDL waits in whole milliseconds: it waits the whole ones and the rest is slept
                // below, so that the loop wakes at the instant asked rather than up to 1 ms later.
                until = wait_until_;
                // With 16.7 ms left the timeout is 16 and 0.7 ms is slept. An instant already past
                // gives a negative count, raised to 0 because a negative timeout means waiting
                // without limit.
                auto left =
                    std::chrono::floor<std::chrono::milliseconds>(*wait_until_ - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            }
            // Valid for one wait only; a periodic wake-up has to be set again each time.
            wait_until_.reset();
            SDL_Event event;
            bool got = timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0;
            // Reached only when no event came in time; the poll picks up one that arrived during
            // the short sleep.
            if (!got && until) {
                std::this_thread::sleep_until(*until);
                got = SDL_PollEvent(&event) != 0;
            }
            if (got) {
                // Drains the queue before drawing, so a burst of resizes costs one frame. After
                // exit() the remaining events are not delivered.
                dispatch(app, event);
                while (!exit_requested_ && SDL_PollEvent(&event)) dispatch(app, event);
            }
        }
        first = false;
        take_termination(app);
        // Delivers switches made by the handlers above before the frame is drawn.
        flush_pending(app);
        if (window_ && window_->redraw_requested_ && !exit_requested_) {
            // Cleared before the handler runs, so a request made while drawing counts for the next
            // iteration instead of being lost.
            window_->redraw_requested_ = false;
            emit(app, RedrawRequested{});
        }
        if (exit_requested_) break;
        app.about_to_wait(*this);
    }
    // Also reached when resumed() itself asked for the exit.
    app.exiting(*this);
}

}  // namespace zelvo::launcher::platform
