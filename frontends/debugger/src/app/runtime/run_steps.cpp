/*
 * Supplies the steps of one wake-up of the run loop: how many frames are due, running a frame with
 * breakpoints and script hooks, passing on its sound, timing it and choosing the next sleep. The
 * functions keep no state of their own; deadlines, RunTiming and AudioFeed belong to the caller
 * and are changed in place. Within a frame the audio is drained before update_scope, which reads
 * the same scratch buffer. The last functions judge which panels are shown, and from that how
 * closely the core tracks memory accesses.
 */
#include "app/runtime/run_steps.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelvo::debugger::app::runtime {

// A core that reports no interval of its own runs at the default one.
Nanos frame_period(std::optional<Nanos> interval) { return interval.value_or(default_frame_interval); }
Nanos frame_period(const Core& core) { return frame_period(core.frame_interval()); }

namespace {

// Never negative: pace casts the result to an unsigned count, where a deadline still ahead would
// otherwise turn into a huge number of frames.
Nanos lag_at(Clock::time_point now, Clock::time_point deadline) {
    return now > deadline ? std::chrono::duration_cast<Nanos>(now - deadline) : Nanos{0};
}

double millis(Nanos d) { return static_cast<double>(d.count()) / 1e6; }

}  // namespace

// Returns the whole periods that have passed since `deadline`, corrected by one frame when the
// audio queue is too full or too low. It doesn't move the deadline past the frames it returns.
// With a period of 16 ms and a lag of 40 ms, 2 frames are due.
std::uint32_t pace(Clock::time_point now, Clock::time_point& deadline, Nanos period, std::optional<QueueLevel> queue) {
    // A stall is not caught up in a burst: the deadline never trails by more than three periods.
    if (lag_at(now, deadline) > 3 * period) deadline = now - 3 * period;
    // At least 1, so that a zero period doesn't divide by zero.
    const std::int64_t per = std::max<std::int64_t>(period.count(), 1);
    std::uint64_t count = static_cast<std::uint64_t>(lag_at(now, deadline).count() / per);
    if (queue) {
        // Too much sound is queued: one frame is dropped and the deadline moves on by its period,
        // so the dropped frame doesn't fall due again. In the 40 ms example, 1 frame remains and
        // the lag becomes 24 ms. The deadline is not pushed beyond now.
        if (queue->queued >= queue->high) {
            count = count == 0 ? 0 : count - 1;
            deadline += period;
            if (deadline > now) deadline = now;
        } else if (queue->queued < queue->low) {
            // The queue runs low: one extra frame, with the deadline set back to match. The 40 ms
            // example gives 3 frames and a lag of 56 ms.
            ++count;
            // Near the clock's lowest value the subtraction would overflow, so the deadline then
            // stays put.
            if (deadline.time_since_epoch() >= Clock::duration::min() + period) deadline -= period;
        }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, max_frames_per_tick));
}

// Steps `next_tick` along a fixed grid, so a slightly late wake-up shortens the next sleep instead
// of shifting all later ones.
Nanos plan_sleep(Clock::time_point now, Clock::time_point& next_tick, Nanos period) {
    next_tick += period;
    Nanos sleep = next_tick > now ? std::chrono::duration_cast<Nanos>(next_tick - now) : Nanos{0};
    if (sleep == Nanos{0}) {
        // Already late: sleep a token millisecond rather than none. Less than a period behind, the
        // grid is kept and later ticks catch up; a full period or more behind, it restarts from
        // now.
        sleep = std::chrono::milliseconds(1);
        if (now - next_tick >= period) next_tick = now;
    }
    return sleep;
}

// Adds this tick to the window and returns the status lines once the window is long enough,
// otherwise nullopt. The first tick has no predecessor, so it only sets the starting points.
std::optional<std::vector<SharedString>> finish_tick(RunTiming& timing, Clock::time_point now, Nanos wake_late,
                                                     std::optional<Nanos> queued) {
    if (timing.last_tick) {
        timing.tick_total += std::chrono::duration_cast<Nanos>(now - *timing.last_tick);
        timing.wake_total += wake_late;
        ++timing.ticks;
    }
    timing.last_tick = now;
    if (!timing.window_start) timing.window_start = now;
    const Nanos window = std::chrono::duration_cast<Nanos>(now - *timing.window_start);
    // The zero checks also guard the divisions below.
    if (window < timing_window || timing.ticks == 0 || timing.frames == 0) return std::nullopt;

    std::vector<SharedString> lines;
    lines.reserve(5);
    lines.emplace_back(
        fmt::format("core {:.1f}ms (max {:.1f})", millis(timing.core_total) / timing.frames, millis(timing.core_max)));
    lines.emplace_back(fmt::format("tick {:.1f}ms", millis(timing.tick_total) / timing.ticks));
    lines.emplace_back(fmt::format("wake +{:.1f}ms", millis(timing.wake_total) / timing.ticks));
    if (queued) lines.emplace_back(fmt::format("buf {:.0f}ms", millis(*queued)));
    lines.emplace_back(fmt::format("{:.1f} fps", timing.frames / (static_cast<double>(window.count()) / 1e9)));

    // The new window starts at this tick, and keeping `last_tick` lets the next interval count in
    // full.
    timing = RunTiming{};
    timing.window_start = now;
    timing.last_tick = now;
    return lines;
}

std::optional<std::string_view> stop_word(StopReason reason) {
    switch (reason) {
        case StopReason::Completed: return std::nullopt;
        case StopReason::BreakpointHit: return "breakpoint";
        case StopReason::WatchedEvent: return "event";
        case StopReason::TargetReached: return "target reached";
        case StopReason::BudgetExhausted: return "execution budget exhausted";
        case StopReason::Unsupported: return "unsupported operation";
    }
    return "unsupported operation";
}

// Without an open output there is no level, and pace then goes by the deadline alone.
std::optional<QueueLevel> AudioFeed::queue_level() const {
    if (!output) return std::nullopt;
    const auto [low, high] = output->latency_targets();
    return QueueLevel{output->queued_duration(), low, high};
}

void drain_frame_audio(Core& core, AudioFeed& feed) {
    feed.scratch.clear();
    core.drain_audio(feed.scratch);
    push_frame_audio(feed);
}

void push_frame_audio(AudioFeed& feed) {
    if (feed.scratch.empty()) return;
    // A failed opening is remembered, so later frames don't try again while `open_failed` stays
    // set.
    if (!feed.output && !feed.open_failed) {
        // The device opens only once there is sound: a core that stays silent never holds one.
        if (feed.format && feed.format->channels > 0 && feed.format->channels <= 255) {
            auto opened = feed.opener(feed.format->sample_rate, static_cast<std::uint8_t>(feed.format->channels));
            if (opened) {
                feed.output.emplace(std::move(*opened));
            } else {
                feed.open_failed = true;
                feed.open_error = std::move(opened.error());
            }
        } else {
            feed.open_failed = true;
            feed.open_error = "the core reports no audio format";
        }
    }
    if (feed.output) feed.output->push_samples(feed.scratch);
}

// Mixes each sample frame in `scratch` down to one value, so it must run before the next drain
// clears the buffer. A stereo pair of 16384 and 0 averages 8192 and is stored as 0.25.
void update_scope(std::optional<AudioSpec> spec, AudioFeed& feed) {
    if (spec && spec->channels > 0) {
        const std::size_t c = spec->channels;
        // An incomplete frame at the end is ignored: 5 samples in stereo make 2 frames.
        const std::size_t whole = feed.scratch.size() / c;
        for (std::size_t f = 0; f < whole; ++f) {
            float sum = -0.0f;
            for (std::size_t i = 0; i < c; ++i) sum += static_cast<float>(feed.scratch[f * c + i]);
            feed.scope.push_back(sum / static_cast<float>(c) * (1.0f / 32768.0f));
        }
        if (feed.scope.size() > scope_capacity)
            feed.scope.erase(feed.scope.begin(),
                             feed.scope.begin() + static_cast<std::ptrdiff_t>(feed.scope.size() - scope_capacity));
    }
    feed.scope_snapshot = std::make_shared<const std::vector<float>>(feed.scope);
}

namespace {

// `user` must not point into `combined`, which is cleared first.
void combine(std::vector<Breakpoint>& combined, std::span<const Breakpoint> user, const scripting::ScriptHost& host) {
    combined.clear();
    combined.insert(combined.end(), user.begin(), user.end());
    combined.insert(combined.end(), host.hook_breakpoints().begin(), host.hook_breakpoints().end());
}

void drain(scripting::ScriptHost& host, std::vector<scripting::ConsoleLine>& console) {
    for (auto& line : host.drain_console()) console.push_back(std::move(line));
}

}  // namespace

// Runs the core until the frame ends or something must stop it. Stops that concern only the
// script's hooks are handled here and the core is resumed, so the caller doesn't see them.
StopReason run_frame_core(DebugCore& core, scripting::ScriptHost* script, std::span<const Breakpoint> user,
                          std::vector<Breakpoint>& combined, std::vector<scripting::ConsoleLine>& console) {
    if (!script || script->activity() != scripting::HostActivity::Active) {
        core.watch_events({});
        return core.run_until_break(user);
    }
    scripting::ScriptHost& host = *script;
    combine(combined, user, host);
    for (std::uint32_t runs = 0;; ++runs) {
        // Bounds the resumes, so hooks that keep stopping the core can't hold the loop forever.
        if (runs >= hook_run_budget) {
            console.push_back({SharedString(hook_budget_message), scripting::ConsoleLevel::Host});
            return StopReason::BudgetExhausted;
        }
        core.watch_events(host.watched_events());
        const StopReason code = core.run_until_break(combined);
        const std::vector<AccessRecord> accesses = core.take_accesses();
        const std::vector<CoreEvent> events = core.take_events();

        bool user_hit = false;
        bool script_work = !events.empty();
        for (const AccessRecord& access : accesses) {
            // An access matching a user breakpoint counts as the user's even if a hook watches it
            // too; the hook still gets it below, before the stop is returned.
            const bool mine = std::ranges::any_of(user, [&](const Breakpoint& b) { return b.matches_access(access); });
            user_hit = user_hit || mine;
            script_work = script_work || !mine;
        }
        host.dispatch_accesses(core, accesses);
        drain(host, console);
        host.dispatch_events(core, events);
        drain(host, console);
        // Hooks may have added or removed the script's own breakpoints.
        combine(combined, user, host);
        if (host.take_request() == scripting::ScriptRequest::Pause) return StopReason::BreakpointHit;

        if (user_hit) return code == StopReason::Completed ? StopReason::Completed : StopReason::BreakpointHit;
        // A stop with neither events nor accesses for the script is not the script's doing, so its
        // reason goes to the caller unchanged.
        if (code == StopReason::Completed || !script_work) return code;
    }
}

// A panel placed with a host is also hidden when that host is.
bool panel_shown(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                 const PanelDecl& decl) {
    if (!decl.visible_in(workspace) || hidden.contains(decl.id.view())) return false;
    const std::optional<SharedString> host = layout.host_of(workspace, decl.id.view());
    return !host || !hidden.contains(host->view());
}

bool kind_shown(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                PanelKind::Id kind) {
    return std::ranges::any_of(layout.panels, [&](const PanelDecl& decl) {
        return decl.kind.id == kind && panel_shown(layout, workspace, hidden, decl);
    });
}

// A visible memory or MMIO panel needs full sets, which outranks following the last access.
TrackingMode tracking_mode(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                           bool follow_access) {
    if (kind_shown(layout, workspace, hidden, PanelKind::Id::Memory) ||
        kind_shown(layout, workspace, hidden, PanelKind::Id::Mmio))
        return TrackingMode::Sets;
    return follow_access ? TrackingMode::LastAccess : TrackingMode::Off;
}

bool save_ram_flush_due(Clock::time_point now, Clock::time_point last_flush) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - last_flush) >= save_ram_flush_interval;
}

}  // namespace zelvo::debugger::app::runtime
