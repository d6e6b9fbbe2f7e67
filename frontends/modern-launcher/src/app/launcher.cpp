// The launcher's state outside its screens: construction, the status line, the input context,
// cues, overlays, focus, and the per-update tick that takes the workers' results and copies what
// the screens show into the App.

#include "app/launcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/launcher_steps.hpp"
#include "app/menu_rows.hpp"
#include "zelvo/core-api/cores.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher::app {

using internal::join;
using internal::wrap;
using session::CommandKind;
using session::InputContext;

// Keeps the launcher running between screens. On an update, tick advances the animations, collects
// what the workers have finished, turns pad input into commands, starts or steps the game, tops up
// artwork, and ends with sync_view, which copies runtime state into app for the screens to read.
// Steps that change something visible set the shared dirty flag, which tick folds into its answer
// on redrawing. Settings are validated, copied to settings_writer, and come back as reports that a
// later tick turns into status text.
Launcher::Launcher(Settings settings, std::filesystem::path path, Instant now)
    : settings_path(std::move(path)),
      input(settings.controls, settings.layout),
      started(now),
      last_tick(now),
      next_redraw(now) {
    // The settings are moved only here in the body, after the member initializers have read the
    // controls and layout from the parameter.
    app.settings = std::move(settings);
    app.navigation_view = app.settings.layout;
    app.artwork_pool = std::make_shared<artwork_cache::ArtworkPool>();
    app.artwork = std::make_unique<artwork_cache::ArtworkCache>(app.artwork_pool, app.settings.quality);
    motion.reset(0, app.settings.layout, app.settings.reduced_motion);
    // The loop wakes at least every LONGEST_WAIT and its tick takes the reports: the worker needs no wake-up.
    settings_writer = std::make_unique<settings::BackgroundWriter>(SETTINGS_WRITE_KINDS, nullptr,
                                                                   settings::BackgroundWriter::Timing{});
}

void Launcher::set_status(bool error, std::string text, Instant now) {
    app.status.text = std::move(text);
    app.status.kind = error ? 1 : 0;
    app.status.expiry = now + STATUS_DURATION;
    dirty = true;
}

void Launcher::clear_status() { app.status.text.clear(); }

bool Launcher::save_settings(Instant now) {
    if (auto valid = app.settings.validate(); !valid) {
        set_status(true, fmt::format("invalid setting: {}", valid.error()), now);
        return false;
    }
    want_record_write();
    return true;
}

void Launcher::want_record_write() {
    // The worker writes a copy: the record goes on changing on the loop meanwhile.
    settings_writer->want(RECORD_WRITE, [record = app.settings, path = settings_path](settings::LockWait wait) {
        return record.try_save(path, wait);
    });
}

void Launcher::take_settings_reports(Instant now) {
    for (settings::BackgroundWriter::Report& report : settings_writer->take_reports()) {
        const auto kind = static_cast<SettingsWrite>(report.kind);
        // One flag for each kind of write, true while the status line has told the user that this
        // kind is unsaved.
        bool& said = unsaved_said.at(report.kind);
        if (report.result) {
            if (kind == API_KEY_WRITE) {
                // A newer key committed since stays held until its own write lands.
                if (held_api_key && settings::api_key() == *held_api_key) held_api_key.reset();
                restart_artwork_requests();
                if (app.artwork) app.artwork->retry_with_new_key();
                // An empty stamp differs from the current generation, so the tick runs an artwork
                // step as soon as a screen wants one.
                residency_stamp.reset();
                residency_due = now;
            }
            // Success is announced only if a failure was announced before and no kind is still
            // unsaved. With both flags set, the record landing first clears its own flag silently,
            // and the key landing afterwards gives the message.
            if (std::exchange(said, false) && std::ranges::none_of(unsaved_said, [](bool b) { return b; })) {
                set_status(false, "Settings saved", now);
            }
        } else if (report.result.error().lock_busy) {
            // Said when the wait begins, and again whenever the status line has emptied while it lasts.
            if (!std::exchange(said, true) || !app.status.live(now) || app.status.text.empty()) {
                set_status(true, "Settings not saved yet: " + report.result.error().text, now);
            }
        } else {
            said = true;
            set_status(true, std::move(report.result.error().text), now);
        }
    }
}

// Invalid settings add a line but do not stop the finish call below, so an artwork key already
// queued still gets its chance to be written.
std::vector<std::string> Launcher::finish_settings_writes(std::chrono::milliseconds bound) {
    std::vector<std::string> lines;
    // This run's changes that no step saved on the way are saved with the rest.
    if (auto valid = app.settings.validate(); !valid) {
        lines.push_back(fmt::format("Cannot save launcher settings: invalid setting: {}", valid.error()));
    } else {
        want_record_write();
    }
    for (auto& [kind, why] : settings_writer->finish(bound)) {
        lines.push_back(kind == RECORD_WRITE ? fmt::format("Cannot save launcher settings: {}", why)
                                             : fmt::format("Cannot save the artwork key: {}", why));
    }
    return lines;
}

// The order of the tests decides the answer: an open page wins over a running game, so the pause
// menu gets Menu and not GamePaused. A session in turn wins over the transition, so input already
// goes to the game while the entering animation plays.
InputContext Launcher::input_context() const {
    if (app.screen == Screen::Search) {
        return InputContext::Search;
    }
    if (app.screen != Screen::Library) {
        return InputContext::Menu;
    }
    if (session) {
        return session->paused ? InputContext::GamePaused : InputContext::GameRunning;
    }
    if (motion.transition == Transition::Launching || motion.transition == Transition::Returning) {
        return InputContext::Transition;
    }
    return InputContext::Library;
}

void Launcher::play_cue(std::uint8_t id, Instant now) { app.cues.play(id, volume(), now); }

void Launcher::release_held_input() {
    input.release_all();
    if (session) {
        session->release_all_buttons();
    }
}

void Launcher::open_overlay(Screen overlay, std::size_t row, Instant now) {
    app.screen = overlay;
    app.selected_row = row;
    release_held_input();
    play_cue(2, now);
}

// Also closes a page when no game is running, since the return to the library screen does not
// depend on the session.
void Launcher::resume() {
    app.screen = Screen::Library;
    if (session && session->paused) {
        session->set_paused(false);
    }
}

// Losing focus pauses the game and opens the pause page. Regaining it does not unpause; that is
// left to resume, so the game does not run on before the player is ready.
void Launcher::set_window_active(bool active) {
    input.set_focused(active);
    if (!active) {
        input.release_all();
        app.cues.stop();
        if (session) {
            session->set_paused(true);
            app.screen = Screen::Paused;
            app.selected_row = 0;
            input.release_all();
            session->release_all_buttons();
        }
    }
    dirty = true;
}

bool Launcher::tick(float dt, Instant now, const std::vector<session::GamepadInput>& pads, std::size_t pads_connected,
                    draw::FrameUploads* uploads) {
    app.cues.pump(volume());
    // Read before the update, so the tick in which an animation ends still asks for a redraw and
    // its final pose is shown.
    const bool was_animating = motion.is_animating();
    // A zero, negative or non-finite step leaves the motion where it is.
    if (dt > 0 && std::isfinite(dt)) {
        motion.update(dt);
    }
    if (folder_request) {
        if (auto outcome = folder_request->take()) {
            if (auto* error = std::get_if<std::string>(&*outcome)) {
                set_status(true, *error, now);
            } else {
                auto& listing = std::get<worker::FolderListing>(*outcome);
                std::erase_if(listing.entries,
                              [](const auto& e) { return !e.is_dir && !cores::detect_system(e.name).has_value(); });
                FolderListing shown;
                shown.path = listing.directory.string();
                // The shown entries are built from the filtered listing in the same order, so a
                // selected row indexes both lists alike. Filtering after this loop would make them
                // disagree.
                for (const auto& entry : listing.entries) {
                    shown.entries.push_back(
                        {entry.name, entry.is_dir ? FolderEntryKind::Folder : FolderEntryKind::RomFile});
                }
                // Only one text fits the status line, so the limit notice takes precedence over
                // the warnings.
                if (listing.truncated) {
                    set_status(false, "Directory listing is limited to 1024 entries. Choose a smaller directory.", now);
                } else if (!listing.warnings.empty()) {
                    set_status(false, join(listing.warnings, "; "), now);
                }
                app.folders = std::move(shown);
                folder_listing = std::move(listing);
                app.selected_row = 0;
                dirty = true;
            }
        }
    }
    take_settings_reports(now);
    if (auto captured = input.take_captured_key()) {
        const auto button = static_cast<GameButton>(captured->button);
        auto& controls = app.settings.controls;
        (captured->for_gamepad ? controls.game_gamepad : controls.game_keyboard)[captured->name] = button;
        // Held input is let go before the mapper receives the changed controls, so a key pressed
        // under the old binding is not left down under the new one.
        input.release_all();
        input.set_controls(controls);
        capturing_binding = false;
        app.input.rebinding = false;
        dirty = true;  // the page shows the new binding instead of the prompt
        // The new binding is already in use here even if validation fails; in that case the error
        // status stays and no cue plays.
        if (save_settings(now)) {
            clear_status();
            play_cue(2, now);
        }
    }
    const double clock = std::chrono::duration<double>(now - started).count();
    perform_all(input.map_gamepad(pads, pads_connected, input_context(), app.settings.layout, clock), now);

    const auto overlay_key = static_cast<std::uint8_t>(app.screen);
    if (menu_highlight.update(overlay_key, app.selected_row, dt, app.settings.reduced_motion)) {
        dirty = true;
    }
    const std::uint64_t cursor = search ? search->keyboard_cursor : 0;
    const std::uint8_t keyboard_key = app.screen == Screen::Search ? 0 : 255;
    // The cursor counts along rows of ten keys, so 27 is column 7 in row 2. The single | evaluates
    // both updates; with || a moving column would keep the row from being updated in that tick.
    if (keyboard_column.update(keyboard_key, cursor % 10, dt, app.settings.reduced_motion) |
        keyboard_row.update(keyboard_key, cursor / 10, dt, app.settings.reduced_motion)) {
        dirty = true;
    }

    if (library_scan && !library_scan->finished) {
        std::optional<worker::LibraryScanResult> result;
        switch (library_scan->results->try_receive(result)) {
            case worker::ScanChannel::Poll::Message: apply_scan_result(std::move(*result), now); break;
            // A scanner that closes without a result is treated as an empty scan with an error,
            // which also marks it finished so this poll does not repeat.
            case worker::ScanChannel::Poll::Closed:
                apply_scan_result({{}, {"Library scanner stopped unexpectedly"}, 1}, now);
                break;
            case worker::ScanChannel::Poll::Empty: break;
        }
    }
    take_core_load(now);
    // Both conditions are needed: a quick load waits for the animation, and a slow one holds the
    // launch at its end. The load is taken just above and the session stepped just below, so a
    // game can arrive, start and show its first frame in one tick.
    if (motion.transition == Transition::Launching && motion.transition_elapsed >= motion.launch_duration() &&
        pending_launch) {
        start_session(now);
    }
    step_session(now, uploads);
    const bool launching = motion.transition == Transition::Launching;
    // Artwork work stops during a launch. With a game running it goes on only for the Appearance
    // page; otherwise the Library screen wants it too.
    const bool residency_wanted =
        !launching && ((!session && (app.screen == Screen::Library || app.screen == Screen::Appearance)) ||
                       (session && app.screen == Screen::Appearance));
    // Runs when the generation has changed, when requests are pending, or when the due time has
    // come. After an attempted upload the next step is due in 16 ms, otherwise in a second.
    if (residency_wanted && app.artwork &&
        (residency_stamp != artwork_generation || !app.artwork->pending().empty() || now >= residency_due)) {
        const bool more = update_artwork_residency(uploads, now);
        residency_stamp = artwork_generation;
        residency_due = now + (more ? std::chrono::milliseconds(16) : std::chrono::milliseconds(1000));
    }
    if (session::ease_tint(theme_tint, theme_tint_target, dt, app.settings.reduced_motion)) {
        dirty = true;
    }
    bool result = dirty || was_animating || motion.is_animating();
    // The idle library asks for a redraw on each tick unless reduced motion is set.
    if (app.screen == Screen::Library && !app.settings.reduced_motion && motion.transition == Transition::Idle) {
        result = true;
    }
    dirty = dirty || result;
    // Catches a status that has just expired, where no setter ran to mark the change. This comes
    // after the result was computed, so it is carried by dirty and not by this call's return
    // value.
    const bool visible = app.status.live(now);
    if (visible != status_visible) {
        dirty = true;
    }
    status_visible = visible;
    sync_view();
    return result;
}

void Launcher::sync_view() {
    app.navigation_view = app.settings.layout;
    // Playing means the game's picture with nothing over it: the pause menu and the pages opened
    // from it are composed as the screens they are.
    if (session) {
        // State 3 is a game with nothing over it, 1 is a launch in progress, and 0 covers the
        // rest, including a game with a page on top.
        app.launch_state = app.screen == Screen::Library ? 3 : 0;
    } else {
        app.launch_state = motion.transition == Transition::Launching ? 1 : 0;
    }
    app.launch_elapsed = motion.transition_elapsed;
    app.command_line_roots.reset();
    if (overrides.rom_directories) app.command_line_roots = overrides.rom_directories->size();
    app.launch_reduced_motion = motion.reduced_motion;
    app.spin_angle = motion.spin;
    app.accent = theme_tint;
    app.input.gamepads = input.gamepad_count();
    app.input.controls_notice = input.gamepad_error;
    app.input.rebinding = capturing_binding;
    if (input.gamepad_active()) {
        app.input.device = prompts::InputDevice::Gamepad;
    } else {
        app.input.device = prompts::InputDevice::Keyboard;
    }
    if (!session) {
        app.game.reset();
    }
    // The search view is rebuilt whole on each sync, so changes belong in search; anything written
    // to app.search directly is overwritten.
    if (search) {
        SearchState view;
        view.query = search->query;
        view.composition = ime_preedit;
        for (const auto& r : search->results) {
            view.results.push_back({r.title, r.system});
        }
        view.matches = search->match_count;
        view.selected = search->selected_result;
        view.key = search->keyboard_cursor;
        view.results_focused = search->results_focused;
        view.browsed_system = search->preferred_system;
        view.cursor_column = {static_cast<float>(keyboard_column.value), keyboard_column.pos, false};
        view.cursor_row = {static_cast<float>(keyboard_row.value), keyboard_row.pos, false};
        app.search = std::move(view);
    } else {
        app.search.reset();
    }
}

}  // namespace zelvo::launcher::app
