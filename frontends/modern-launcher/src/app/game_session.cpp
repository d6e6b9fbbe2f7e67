// Launching a game and playing it: the launch transition, the loaded core taken from its worker, the
// session's steps, save RAM backups, the quick state and the way back to the library.

#include "app/launcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/launcher_steps.hpp"
#include "app/menu_rows.hpp"
#include "zelvo/core-api/cores.hpp"

namespace zelvo::launcher::app {

using internal::join;
using internal::wrap;
using session::CommandKind;
using session::InputContext;

// Takes a game from the library into play and back. The launch step hands the selected game to
// core_load and starts the launching animation; tick then polls take_core_load, which parks a
// loaded game in pending_launch or turns a failure into a status line and a return to the library.
// Once the animation has run its time and a game is parked, start_session swaps it in,
// step_session runs it on the ticks that follow, and leave_game backs up save RAM before
// destroying the session. The selection must be a valid index at launch, because the games list is
// read without a check.
void Launcher::launch(Instant now) {
    core_load.submit({app.games[app.selected_game], app.settings.data_directory});
    pending_launch.reset();
    clear_status();
    restart_artwork_requests();
    motion.transition = Transition::Launching;
    motion.transition_elapsed = 0;
    release_held_input();
    (void)now;
}

void Launcher::cancel_launch(Instant now) {
    app.cues.stop();
    core_load.cancel();
    pending_launch.reset();
    // The pose is read while the transition is still the old one, so the return animation starts
    // from where the launch had got to instead of jumping.
    const auto pose = motion.transition_pose();
    motion.transition_origin = pose;
    motion.transition = Transition::Returning;
    motion.transition_elapsed = 0;
    clear_status();
    release_held_input();
    play_cue(3, now);
}

// No session and a successful backup both give nullopt, so callers need to test only for an error
// text.
std::optional<std::string> Launcher::backup_session() {
    if (!session) {
        return std::nullopt;
    }
    if (auto backup = session->backup_save_ram(); !backup) {
        return backup.error();
    }
    return std::nullopt;
}

void Launcher::start_session(Instant now) {
    auto loaded = std::move(*pending_launch);
    pending_launch.reset();
    // The new session stays local until the old one is backed up, so a failed backup can travel in
    // its messages and appear at the next step_session.
    auto next = session::Session::start(std::move(loaded), volume(), now, audio_opener);
    if (session) {
        // The game being replaced keeps what it played since its last periodic backup.
        session->release_all_buttons();
        if (auto error = backup_session()) {
            next.messages.push_back(fmt::format("Save failed: {}", *error));
        }
    }
    session = std::move(next);
    // Forgetting the old frame number makes the first picture upload even if the new session's
    // counter happens to equal it.
    uploaded_frame.reset();
    motion.transition = Transition::EnteringGame;
    motion.transition_elapsed = 0;
    input.release_all();
    session->release_all_buttons();
}

void Launcher::step_session(Instant now, draw::FrameUploads* uploads) {
    if (!session) {
        return;
    }
    if (session->step(now) > 0) {
        dirty = true;
    }
    if (!session->messages.empty()) {
        set_status(false, join(session->messages, "\n"), now);
        session->messages.clear();
    }
    const auto frame = session->core->frame();
    // Skips a frame that is empty, already taken, or whose pixel count does not match its size:
    // 240 by 160 must come with 38400 pixels. The cast widens the product before it is compared.
    if (frame.width == 0 || frame.height == 0 || frame.width > 1'073'741'823U ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height ||
        uploaded_frame == session->frame_counter) {
        return;
    }
    if (uploads) {
        uploads->upload_game_picture(frame.width, frame.height, frame.bytes());
    }
    app.game = GameSessionState{frame.height, session->display_aspect()};
    uploaded_frame = session->frame_counter;
}

void Launcher::leave_game(Instant now) {
    if (!session) {
        return;
    }
    session->release_all_buttons();
    if (auto error = backup_session()) {
        set_status(true, fmt::format("Save failed: {}", *error), now);
    } else {
        clear_status();
    }
    motion.transition_origin = {0, 1, 1};
    motion.transition = Transition::Returning;
    motion.transition_elapsed = 0;
    app.game.reset();
    uploaded_frame.reset();
    input.release_all();
    session.reset();
}

void Launcher::quick_save(Instant now) {
    if (!session) {
        return;
    }
    if (auto saved = session->quick_save(); !saved) {
        set_status(true, saved.error(), now);
    } else {
        set_status(false, {}, now);
    }
}

void Launcher::quick_load(Instant now) {
    if (!session) {
        return;
    }
    auto loaded = session->quick_load();
    // The load may change the picture without moving the frame counter, so the next step is made
    // to upload again.
    uploaded_frame.reset();
    if (!loaded) {
        set_status(true, loaded.error(), now);
    } else if (*loaded == session::Session::LoadOutcome::NoState) {
        set_status(false, "No quick state saved yet", now);
    } else {
        clear_status();
    }
}

void Launcher::take_core_load(Instant now) {
    auto outcome = core_load.take();
    if (!outcome) {
        return;
    }
    if (auto* error = std::get_if<std::string>(&*outcome)) {
        set_status(true, *error, now);
        app.cues.stop();
        motion.transition_origin = motion.transition_pose();
        motion.transition = Transition::Returning;
        motion.transition_elapsed = 0;
        pending_launch.reset();
        input.release_all();
        if (session) {
            session->release_all_buttons();
        }
    } else {
        pending_launch = std::move(std::get<worker::LoadedGame>(*outcome));
        // A result that arrives outside the launching transition is parked without a cue, and tick
        // does not start it while that transition is absent.
        if (motion.transition == Transition::Launching) {
            play_cue(sound::launch_cue, now);
        }
    }
    dirty = true;
}

}  // namespace zelvo::launcher::app
