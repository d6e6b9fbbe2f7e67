/*
 * Runs the emulation one wake-up at a time: a tick asks the pacing how many frames are due, runs
 * them with their script hooks, audio and scope, then updates the timing statistics and the
 * save-RAM schedule. A running session then either stops, which clears its running state and shows
 * the stop word, or refreshes its live panels and status and continues. RunSession carries what
 * lasts between ticks, while TickHost does the work on panels, console and status. TickSchedule
 * belongs around the tick: woke measures the lateness that wake_late reports, and sleep plans the
 * next wake-up.
 */
#include "app/runtime/run_tick.hpp"

#include <fmt/format.h>

#include "zelvo/common/log.hpp"

namespace zelvo::debugger::app::runtime {

namespace {
constinit log::Target actions_log{"zelvo_debugger::app::actions"};
// The timing lines as the status bar shows them, each time they are made: for tools that measure a running
// window from outside (ZELVO_LOG=zelvo_debugger::app::run=debug).
constinit log::Target run_log{"zelvo_debugger::app::run"};
}  // namespace

void RunSession::start(Clock::time_point now) {
    running = true;
    run_deadline = now;
    // A message of the last run, or one given while paused, is not this run's.
    notice.reset();
    // The hold has already expired, so the first continuing tick without a notice writes the
    // running status.
    notice_until = now;
}

void RunSession::reset_timing() {
    timing = RunTiming{};
    timing_lines.clear();
}

TickEnd run_tick(RunSession& session, const TickInput& input, TickHost& host, Nanos wake_late) {
    if (!session.running) return TickEnd::Idle;
    DebugCore& core = input.core;

    // Zero frames is a normal result; the loop is then skipped, but the script request, statistics
    // and refresh below still run.
    const std::uint32_t frames =
        pace(host.now(), session.run_deadline, frame_period(core), session.audio.queue_level());

    StopReason stop = StopReason::Completed;
    for (std::uint32_t i = 0; i < frames && stop == StopReason::Completed; ++i) {
        const Clock::time_point t0 = host.now();
        core.set_access_tracking(input.tracking);
        session.console.clear();
        stop = run_frame_core(core, input.script, input.breakpoints, session.combined_breakpoints, session.console);
        // Frame hooks belong to a finished frame, so one cut short by a breakpoint or the budget
        // skips them.
        if (stop == StopReason::Completed && input.script) {
            input.script->run_frame_hooks(core);
            for (auto& line : input.script->drain_console()) session.console.push_back(std::move(line));
        }
        // The buffer is moved away here; the clear at the start of the next frame puts it back
        // into a known state.
        if (!session.console.empty()) host.append_console_lines(std::move(session.console));
        // The measured time covers the core run, the hooks and the console hand-off, but not the
        // audio and scope work below.
        session.timing.add_frame(std::chrono::duration_cast<Nanos>(host.now() - t0));
        // Each frame pays off one period. At 16 ms, a tick 40 ms late runs two frames and leaves 8
        // ms of lag for the next tick.
        session.run_deadline += frame_period(core);

        drain_frame_audio(core, session.audio);
        if (session.audio.open_error) {
            ZELVO_WARN(actions_log, "no audio output: {}", *session.audio.open_error);
            session.notice = fmt::format("no audio output: {}", *session.audio.open_error);
            session.audio.open_error.reset();
        }
        // Must follow the drain, which fills the scratch buffer the scope reads.
        if (input.scope_shown) update_scope(core.audio_spec(), session.audio);
    }

    // A script's pause request replaces whatever stop the frames gave, so the status reads as a
    // breakpoint.
    if (input.script && input.script->take_request() == scripting::ScriptRequest::Pause)
        stop = StopReason::BreakpointHit;
    std::optional<Nanos> queued;
    if (session.audio.output) queued = session.audio.output->queued_duration();

    const Clock::time_point now2 = host.now();
    if (auto lines = finish_tick(session.timing, now2, wake_late, queued)) {
        session.timing_lines = std::move(*lines);
        if (run_log.enabled(log::Level::debug)) {
            std::string joined;
            for (const SharedString& line : session.timing_lines) {
                if (!joined.empty()) joined += ", ";
                joined += line.view();
            }
            ZELVO_DEBUG(run_log, "timing: {}", joined);
        }
    }

    if (save_ram_flush_due(now2, session.last_save_ram_flush)) {
        // Set before the write and whatever its outcome, so a failing write waits for the next
        // interval instead of repeating on every tick.
        session.last_save_ram_flush = now2;
        host.flush_save_ram();
    }

    if (const std::optional<std::string_view> word = stop_word(stop)) {
        host.clear_view_caches();
        host.refresh_panels(true);
        host.follow_memory_access();
        session.running = false;
        session.reset_timing();
        session.notice.reset();
        host.set_status(*word);
        return TickEnd::Stopped;
    }
    host.refresh_panels(false);
    host.follow_memory_access();
    if (session.notice) {
        host.set_status(*session.notice);
        session.notice.reset();
        // A notice shown at 10 s holds until the first tick at or after 13 s; a newer notice
        // starts the hold again.
        session.notice_until = now2 + notice_hold;
    } else if (now2 >= session.notice_until) {
        host.set_status(session.standing_notice ? std::string_view(*session.standing_notice) : "running");
    }
    return TickEnd::Continue;
}

Nanos TickSchedule::woke(Clock::time_point now) {
    if (!next_tick) {
        next_tick = now;
        return Nanos{0};
    }
    // Waking 13.5 ms after a planned 12 ms sleep is 1.5 ms late; an early wake-up counts as 0.
    const Nanos late = std::chrono::duration_cast<Nanos>(now - sleep_started) - sleep_for;
    return late > Nanos{0} ? late : Nanos{0};
}

Nanos TickSchedule::sleep(Clock::time_point now, Nanos period) {
    if (!next_tick) next_tick = now;
    sleep_for = plan_sleep(now, *next_tick, period);
    sleep_started = now;
    return sleep_for;
}

std::optional<std::string> flush_save_ram(const Core& core, bool game_data_restored,
                                          const storage::SaveRamPersistence& persistence,
                                          const std::filesystem::path& data_dir, const GameKey& key,
                                          SaveRamFlush& state) {
    if (!game_data_restored) return std::nullopt;
    // A cartridge without save RAM has nothing to lose, so a backup kept aside for it is no fault to show.
    const std::optional<std::span<const std::uint8_t>> bytes = core.save_ram();
    if (!bytes) return std::nullopt;
    std::string error;
    if (!persistence.is_enabled()) {
        error = std::string(persistence_disabled_text);
    } else {
        auto written = storage::write_file(data_dir, key, storage::GameFile::save_ram(), *bytes);
        if (written) {
            // Success forgets the fault, so the same error is reported again if it comes back
            // later.
            state.last_error.reset();
            return std::nullopt;
        }
        error = written.error().message();
    }
    if (state.last_error == error) return std::nullopt;
    ZELVO_ERROR(actions_log, "writing save ram: {}", error);
    state.last_error = error;
    return fmt::format("save RAM not saved: {}", error);
}

std::optional<std::string> save_ram_standing_notice(const SaveRamFlush& state) {
    if (!state.last_error) return std::nullopt;
    return std::string("running, save RAM not saved");
}

}  // namespace zelvo::debugger::app::runtime
