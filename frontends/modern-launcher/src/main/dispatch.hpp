/*
 * Connects window events and gamepad polling to the launcher state and the renderer. An event runs
 * from window_event through handle_event to the handle overload of its type, which changes the
 * launcher or the flags kept here. about_to_wait then ticks the launcher, requests a redraw when
 * the state is dirty and one is due, and sets the wake-up time; the redraw comes back as an event
 * and ends in draw. The input-method flags are shared by update_ime, the Ime handler and the key
 * handler, so a change to one has to be checked against the others.
 */
#pragma once
// The window loop's handler of zelvo_launcher: the window and renderer on the first resume, window
// events, one tick per loop iteration with the pacing of redraws and wake-ups, the frame drawn on a
// redraw, and what must survive written at the exit.

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include <SDL.h>

#include "app/launcher.hpp"
#include "platform/event_loop.hpp"
#include "renderer/artwork.hpp"
#include "renderer/gpu.hpp"
#include "renderer/renderer.hpp"
#include "renderer/text.hpp"
#include "renderer/ui_renderer.hpp"
#include "renderer/uniforms.hpp"
#include "search/unicode.hpp"
#include "settings/settings.hpp"
#include "ui/compose.hpp"
#include "ui/frame.hpp"
#include "ui/scene.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/gamepad/gamepad.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher::main {

using Clock = std::chrono::steady_clock;

// The default covers Medium and any other value, so there is a result on every path.
inline std::uint64_t gpu_budget(Quality quality) {
    switch (quality) {
        case Quality::Low: return renderer::artwork_budget_low;
        case Quality::High: return renderer::artwork_budget_high;
        default: return renderer::artwork_budget_medium;
    }
}

// The axis is translated for button and connection events too; whatever is not the left stick's X
// or Y becomes Other.
inline session::GamepadInput pad_input(const gamepad::Event& e) {
    using K = session::GamepadInput::Kind;
    session::GamepadInput out;
    out.button = e.button;
    out.gamepad = e.id;
    out.value = e.value;
    out.axis = e.axis == gamepad::Axis::LeftX   ? session::StickAxis::LeftX
               : e.axis == gamepad::Axis::LeftY ? session::StickAxis::LeftY
                                                : session::StickAxis::Other;
    switch (e.kind) {
        case gamepad::Event::Kind::ButtonPressed: out.kind = K::ButtonPressed; break;
        case gamepad::Event::Kind::ButtonReleased: out.kind = K::ButtonReleased; break;
        case gamepad::Event::Kind::Axis: out.kind = K::Stick; break;
        case gamepad::Event::Kind::Connected: out.kind = K::Connected; break;
        case gamepad::Event::Kind::Disconnected: out.kind = K::Disconnected; break;
    }
    return out;
}

// What the handler needs of the launcher window: the program's is the SDL window, tests give their own.
class WindowPort {
public:
    // Dispatch owns its port through a pointer to this base, so deleting it needs the virtual
    // destructor.
    virtual ~WindowPort() = default;
    virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;  // physical pixels
    virtual double scale_factor() const = 0;
    virtual bool has_focus() const = 0;
    virtual void request_redraw() = 0;
    virtual void set_ime_allowed(bool allowed) = 0;
    virtual void set_ime_cursor_area(float x, float y, float width, float height) = 0;  // logical pixels
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool borderless) = 0;
    // The clipboard as text; none when it cannot be read.
    virtual std::optional<std::string> clipboard_text() = 0;
};

// Forwards each call to the SDL window and shares its ownership, so the window lives at least as
// long as the port.
class SdlWindowPort final : public WindowPort {
public:
    explicit SdlWindowPort(std::shared_ptr<platform::Window> window) : w_(std::move(window)) {}
    std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return w_->inner_size(); }
    double scale_factor() const override { return w_->scale_factor(); }
    bool has_focus() const override { return w_->has_focus(); }
    void request_redraw() override { w_->request_redraw(); }
    void set_ime_allowed(bool allowed) override { w_->set_ime_allowed(allowed); }
    void set_ime_cursor_area(float x, float y, float width, float height) override {
        w_->set_ime_cursor_area(x, y, width, height);
    }
    bool is_fullscreen() const override { return w_->is_fullscreen(); }
    void set_fullscreen(bool borderless) override { w_->set_fullscreen(borderless); }
    std::optional<std::string> clipboard_text() override {
        char* clip = SDL_GetClipboardText();
        if (clip == nullptr) {
            return std::nullopt;
        }
        // SDL allocates the clipboard text and the caller has to release it with SDL_free, hence
        // the copy first.
        std::string text = clip;
        SDL_free(clip);
        return text;
    }

private:
    std::shared_ptr<platform::Window> w_;
};

// The window loop's handler: window and renderer on the first resume, a tick per iteration, and
// what must survive written at the exit.
class Dispatch final : public platform::Application {
public:
    // The launcher is kept by reference and must outlive this object. The gamepads may be null;
    // ticks then get no pad input and a count of 0.
    Dispatch(app::Launcher& launcher, std::uint32_t width, std::uint32_t height,
             std::unique_ptr<gamepad::Gamepads> pads)
        : l_(launcher), width_(width), height_(height), pads_(std::move(pads)) {}

    // Set by fail alone, so after the loop it tells an exit on an error from a plain close
    // request.
    std::optional<Error> fatal_error;
    std::function<void(const ui::UiFrame&)> after_draw;  // tests read the composed frame here
    platform::Window* window() const { return window_.get(); }
    // Made with the window on the first resume; null before it and after the exit.
    renderer::Renderer* renderer() const { return renderer_.get(); }
    // The window the events are about, without a renderer: the event handling on its own.
    void attach(std::unique_ptr<WindowPort> port) { port_ = std::move(port); }
    // One window event; a close request or a fatal error asks for the loop's exit.
    void handle_event(const platform::WindowEvent& event) {
        // Several handle overloads use port_ without a check of their own; this one covers them
        // before the first resume and after the exit.
        if (!port_) {
            return;
        }
        // The overload is picked by the event's type, so each alternative of WindowEvent needs a
        // matching handle.
        std::visit([&](const auto& e) { handle(e); }, event);
        // Keys and input-method events bring the input method in step themselves (the artwork-key
        // editor leaves it alone).
        if (!std::holds_alternative<platform::KeyboardInput>(event) && !std::holds_alternative<platform::Ime>(event)) {
            update_ime();
        }
    }
    bool exit_wanted() const { return exit_wanted_; }
    // The input method follows the search overlay and the window's activity.
    void update_ime() {
        // about_to_wait calls this without checking for a port.
        if (!port_) {
            return;
        }
        const bool want = l_.app.screen == app::Screen::Search && window_active_;
        // This runs on every loop iteration, so the window is told only when the wanted state
        // differs from the last one sent.
        if (ime_allowed_ != want) {
            port_->set_ime_allowed(want);
            ime_allowed_ = want;
            ime_composing_ = false;
            // Forgetting the area makes the comparison at the end send it again once the input
            // method is back on, even if the field has not moved.
            ime_area_.reset();
            if (!want) {
                swallowed_key_.reset();
                // From here preedit and commit events are dropped until an enabled event arrives,
                // so leftovers of this composition cannot enter a later search.
                ime_ignore_ = true;
            }
            if (!l_.ime_preedit.empty()) {
                l_.ime_preedit.clear();
                l_.dirty = true;
            }
        }
        if (!want) {
            return;
        }
        if (l_.ime_preedit.empty() && ime_composing_) {
            // A composition without text is stale: the input method starts afresh.
            ime_composing_ = false;
            ime_ignore_ = true;
            port_->set_ime_allowed(false);
            port_->set_ime_allowed(true);
        }
        const auto area = ime_cursor_area();
        // Without a remembered area this is always unequal; otherwise the window is told only when
        // the field moved or changed size.
        if (ime_area_ != area) {
            port_->set_ime_cursor_area(area[0], area[1], area[2], area[3]);
            ime_area_ = area;
        }
    }

    void resumed(platform::EventLoop& loop) override {
        // A later resume keeps the window and renderer of the first.
        if (window_) {
            return;
        }
        auto window = loop.create_window({"Zelvo Launcher", width_, height_, 480, 360, true});
        if (!window) {
            fail(window.error());
            return loop.exit();
        }
        const auto [pw, ph] = (*window)->inner_size();
        // The renderer is made before any member is set, so a failure leaves no half-built state:
        // the local window pointer just goes away. It needs *window, which is moved from only
        // further down.
        auto renderer = renderer::Renderer::create(*window, pw, ph, gpu_budget(l_.app.settings.quality));
        if (!renderer) {
            fail(renderer.error());
            return loop.exit();
        }
        renderer_ = std::move(*renderer);
        window_ = std::move(*window);
        port_ = std::make_unique<SdlWindowPort>(window_);
        // Starts the tick clock here, so the first time step does not include the creation of the
        // window and renderer.
        l_.last_tick = Clock::now();
    }

    void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override {
        handle_event(event);
        // The handlers have no access to the loop; they set the flag and the exit is requested
        // here.
        if (exit_wanted_) {
            loop.exit();
        }
    }

    void about_to_wait(platform::EventLoop& loop) override {
        const auto now = Clock::now();
        if (renderer_) {
            // The same now ends this step and begins the next, so the time spent inside a tick
            // counts towards the following one and none is lost.
            const float dt = session::seconds_between(l_.last_tick, now);
            std::vector<session::GamepadInput> pads;
            std::size_t connected = 0;
            if (pads_) {
                for (const auto& e : pads_->poll()) {
                    pads.push_back(pad_input(e));
                }
                connected = pads_->count();
            }
            l_.tick(dt, now, pads, connected, renderer_.get());
            l_.last_tick = now;
        }
        // Repeated while a session runs unpaused in an inactive window, which also catches one
        // that started after the focus event was handled.
        if (!window_active_ && l_.session && !l_.session->paused) {
            l_.set_window_active(false);
        }
        update_ime();
        // The next redraw time moves on with the request, so iterations before the redraw event
        // arrives do not ask again. While the window is occluded dirty stays set, and the redraw
        // follows once it is visible.
        if (!occluded_ && l_.dirty && now >= l_.next_redraw && port_) {
            port_->request_redraw();
            l_.next_redraw = now + session::REDRAW_INTERVAL;
        }
        // Stays empty without a running session, so no game frame wakes the loop while paused.
        std::optional<session::Instant> deadline;
        if (l_.session && !l_.session->paused) {
            deadline = l_.session->next_frame_at;
        }
        loop.set_wait_until(session::wake_time(now, deadline, l_.dirty, l_.next_redraw));
    }

    void exiting(platform::EventLoop&) override {
        // The backup needs the session, so it comes before the reset below. The renderer goes
        // before the port and the window pointer, because it was created on that window.
        l_.app.cues.stop();
        if (auto error = l_.backup_session()) {
            fmt::print(stderr, "Cannot persist session: {}\n", *error);
        }
        // The last chance to keep this run's changes: what cannot be written in time is said, not lost silently.
        for (const std::string& line : l_.finish_settings_writes()) fmt::print(stderr, "{}\n", line);
        std::fflush(stderr);
        l_.session.reset();
        renderer_.reset();
        port_.reset();
        window_.reset();
    }

private:
    // Only records the error and raises the exit flag; the loop's exit is requested by resumed or
    // window_event. The text is printed first because the error is moved from afterwards.
    void fail(Error error) {
        fmt::print(stderr, "Launcher error: {}\n", error.text());
        std::fflush(stderr);
        fatal_error = std::move(error);
        exit_wanted_ = true;
    }

    // Where the search field is, in logical pixels, for the input method's candidate window.
    std::array<float, 4> ime_cursor_area() const {
        // A 1280x720 window at factor 1 and text scale 1 has a margin m of 24, a panel of 1120x660
        // and a header of 44, which gives x 104, y 98, width 1072 and height 44.
        const auto [pw, ph] = port_->inner_size();
        double factor = port_->scale_factor();
        // A factor of zero, below zero or not finite would spoil the divisions that follow, so it
        // counts as 1.
        if (!std::isfinite(factor) || factor <= 0) {
            factor = 1;
        }
        const float w = static_cast<float>(pw / factor);
        const float h = static_cast<float>(ph / factor);
        const float s = l_.app.settings.text_scale;
        // Small windows get half the margin, and below a height of 440 the header is left out as
        // well.
        const float m = (w < 700 || h < 500) ? 12.0F : 24.0F;
        const float pw2 = std::min(w - 2 * m, 1120.0F * std::sqrt(s));
        const float ph2 = std::min(h - 2 * m, 660.0F * std::sqrt(s));
        const float header = h < 440 ? 0.0F : 32.0F * s + 12.0F;
        return {(w - pw2) / 2 + m, (h - ph2) / 2 + m + header, pw2 - 2 * m, 28.0F * s + 16.0F};
    }

    void handle(const platform::Resized& e) {
        // A size with a zero side is not passed to the renderer, which keeps its last one.
        if (renderer_ && e.width != 0 && e.height != 0) {
            renderer_->resize(e.width, e.height);
        }
        l_.dirty = true;
    }
    void handle(const platform::CloseRequested&) { exit_wanted_ = true; }
    void handle(const platform::Focused& e) {
        // Focus alone is not enough: an occluded window stays inactive.
        window_active_ = e.focused && !occluded_;
        if (!window_active_) {
            // The release of a modifier may go to another window; a Control still held here would
            // block typing after the return.
            modifiers_ = {};
        }
        l_.set_window_active(window_active_);
    }
    void handle(const platform::ModifiersChanged& e) { modifiers_ = e.modifiers; }
    void handle(const platform::ScaleFactorChanged&) { l_.dirty = true; }
    void handle(const platform::Occluded& e) {
        occluded_ = e.occluded;
        // Focus is asked of the window, since becoming visible again need not bring a focus event.
        window_active_ = !e.occluded && port_->has_focus();
        l_.set_window_active(window_active_);
        l_.dirty = true;
    }
    void handle(const platform::Ime& e) {
        // Events can still arrive after the search has closed; they must not change its text.
        if (!ime_allowed_ || l_.app.screen != app::Screen::Search) {
            return;
        }
        using Kind = platform::Ime::Kind;
        // Enabled and disabled are taken even while events are ignored, and enabled is what ends
        // the ignoring. For the rest, only a preedit with text counts as composing, so a commit or
        // an empty preedit ends the composition.
        if (e.kind == Kind::enabled) {
            ime_ignore_ = false;
        } else if (e.kind == Kind::disabled) {
            ime_composing_ = false;
        } else if (ime_ignore_) {
            return;
        } else {
            ime_composing_ = e.kind == Kind::preedit && !e.text.empty();
        }
        if (e.kind == Kind::commit) {
            l_.ime_preedit.clear();
            l_.insert_search_text(e.text);
        } else if (e.kind == Kind::preedit) {
            if (ime_composing_) {
                // The input method owns the keys now: nothing stays held in the launcher or the game.
                l_.perform_all(l_.input.release_all(), Clock::now());
            }
            std::string kept;
            std::size_t count = 0;
            // Keeps at most 96 code points and drops control characters, which do not count: "a",
            // a tab and "b" give "ab" with a count of 2. next_code_point moves at forward, so
            // start to at are the bytes of one code point and no character is cut in half.
            for (std::size_t at = 0; at < e.text.size() && count < 96;) {
                const auto start = at;
                const auto c = search::next_code_point(e.text, at);
                if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                    continue;
                }
                kept.append(e.text, start, at - start);
                ++count;
            }
            if (kept != l_.ime_preedit) {
                l_.ime_preedit = std::move(kept);
                l_.dirty = true;
            }
        } else if (e.kind == Kind::disabled) {
            l_.ime_preedit.clear();
        }
        l_.sync_view();
        update_ime();
    }

    // The artwork-key editor owns the keyboard while it is open.
    void edit_api_key(const platform::KeyboardInput& e, Clock::time_point now) {
        if (!e.pressed) {
            return;
        }
        // Either Control or Super makes a shortcut, which suits both the PC and the Mac habit.
        const bool command = modifiers_.control || modifiers_.super;
        auto& key = l_.app.artwork_key;
        const auto code = e.key.code;
        // Clears the whole entry at once, as there is no selection to replace.
        if (code == "KeyA" && command) {
            key.clear();
        } else if (code == "KeyV" && command) {
            const auto clip = port_->clipboard_text();
            if (!clip) {
                l_.set_status(true, "Cannot read clipboard", now);
            } else {
                auto normal = settings::normalize_api_key(*clip);
                if (!normal) {
                    l_.set_status(true, normal.error(), now);
                } else {
                    // The pasted text is added after what is already there; a clipboard that
                    // cannot be read or is refused leaves the entry as it was and shows a status.
                    key += *normal;
                }
            }
        } else if (code == "Backspace") {
            // pop_back on an empty string is undefined. It removes one byte, which is one
            // character for typed text because of the ASCII filter below.
            if (!key.empty()) {
                key.pop_back();
            }
        } else if (code == "Enter") {
            l_.finish_api_key_entry(true, now);
        } else if (code == "Escape") {
            l_.finish_api_key_entry(false, now);
        } else if (!command) {
            for (const char c : e.text) {
                // Only printable ASCII is kept. The bytes of a multi-byte UTF-8 character fall
                // outside the range whether char is signed or not, so "é" adds nothing.
                if (c >= 0x20 && c <= 0x7E) {
                    key += c;
                }
            }
        }
        l_.dirty = true;
    }

    void handle(const platform::KeyboardInput& e) {
        if (!window_active_ || e.synthetic) {
            return;
        }
        const auto now = Clock::now();
        // Comes before the key mapping, so typing a key triggers no launcher or game action.
        if (l_.app.entering_artwork_key) {
            edit_api_key(e, now);
            port_->request_redraw();
            return;
        }
        // Taken before the mapping, whose actions can open or close the search; the checks below
        // compare it with the screen afterwards.
        const auto context = l_.input_context();
        // Remembered before the reset. While the key that opened the search is held down, its
        // repeats match here and type nothing; its release frees it.
        const bool same = swallowed_key_ && *swallowed_key_ == e.key;
        if (same && !e.pressed) {
            swallowed_key_.reset();
        }
        if (ime_composing_ && context == session::InputContext::Search) {
            // The input method owns the keyboard; Escape cancels the composition, not the search.
            if (e.pressed && e.key.code == "Escape") {
                // Switching off and on drops the composition, and ime_ignore_ keeps its late
                // events out until the input method reports enabled.
                port_->set_ime_allowed(false);
                port_->set_ime_allowed(true);
                ime_composing_ = false;
                ime_ignore_ = true;
                l_.ime_preedit.clear();
                l_.sync_view();
            }
            update_ime();
            return;
        }
        const double clock = std::chrono::duration<double>(now - l_.started).count();
        l_.perform_all(l_.input.map_key({e.key.code, e.pressed, e.repeat}, context, l_.app.settings.layout, clock),
                       now);
        // The search was opened by this very key, so its letter must not land in the search field.
        if (context != session::InputContext::Search && l_.app.screen == app::Screen::Search) {
            swallowed_key_ = e.key;
        }
        // Control together with Alt passes, because Windows reports AltGr that way and AltGr types
        // characters on many layouts.
        const bool control_blocks = modifiers_.control && !modifiers_.alt;
        // Text is inserted only if the search was open both before and after the mapping, so a key
        // that opens or closes it types nothing.
        if (!same && ime_allowed_ && !ime_composing_ && l_.app.screen == app::Screen::Search &&
            context == session::InputContext::Search && e.pressed && !modifiers_.super && !control_blocks &&
            !e.text.empty()) {
            l_.insert_search_text(e.text);
            l_.sync_view();
        }
        update_ime();
    }
    void handle(const platform::RedrawRequested&) {
        // Returning before dirty is cleared keeps the redraw pending.
        if (occluded_) {
            return;
        }
        const auto [w, h] = port_->inner_size();
        if (w == 0 || h == 0) {
            return;
        }
        if (!renderer_) {
            return fail(Error("Renderer unavailable"));
        }
        // The next redraw is due one interval after this one began, not after it ended: a frame
        // that takes 10 ms to draw still comes 60 times a second.
        const auto began = Clock::now();
        // Cleared before drawing, so that draw can set it again for a skipped frame.
        l_.dirty = false;
        draw(static_cast<float>(port_->scale_factor()));
        l_.next_redraw = began + session::REDRAW_INTERVAL;
        // Compared with the window's real state, so a change of the setting takes effect at the
        // next redraw, after the frame is drawn.
        if (port_->is_fullscreen() != l_.app.settings.fullscreen) {
            port_->set_fullscreen(l_.app.settings.fullscreen);
        }
    }

    // The scene of the launcher state under the composed interface.
    void draw(float scale) {
        auto& r = *renderer_;
        const auto frame = ui::compose(l_.app, r.width, r.height, scale);
        // The scene is handed over to render, while the frame is kept for after_draw.
        auto scene = ui::compose_scene(l_, r.width, r.height, scale, r.game_picture.has_value());
        if (auto drawn = r.render(std::move(scene), frame); !drawn) {
            return fail(drawn.error());
        }
        // A skipped frame still has to be drawn, so the next due redraw tries again.
        if (r.frame_skipped) {
            l_.dirty = true;
        }
        if (after_draw) {
            after_draw(frame);
        }
    }

    static inline log::Target log_target{"modern_launcher"};

    app::Launcher& l_;
    std::uint32_t width_, height_;
    std::unique_ptr<gamepad::Gamepads> pads_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<WindowPort> port_;
    std::unique_ptr<renderer::Renderer> renderer_;  // released before the window
    bool exit_wanted_ = false;
    bool window_active_ = true;
    bool occluded_ = false;
    bool ime_allowed_ = false;
    bool ime_composing_ = false;
    // While set, preedit and commit events belong to a composition that was cut off.
    bool ime_ignore_ = false;
    // The area last sent to the window; none forces it to be sent again.
    std::optional<std::array<float, 4>> ime_area_;
    platform::Modifiers modifiers_;
    // The key that opened the search, kept until its release or until the input method is switched
    // off.
    std::optional<platform::PhysicalKey> swallowed_key_;
};

}  // namespace zelvo::launcher::main
