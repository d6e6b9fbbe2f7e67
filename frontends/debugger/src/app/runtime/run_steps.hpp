#pragma once
// The pieces of the running tick that need no entity: pacing against the wall-clock deadline, the frame's core
// run (plain or through the script hooks), audio hand-off and the scope, the timing statistics, the save-RAM
// flush schedule and the words a stop leaves in the status line. The Debugger holds the state records; the run
// loop strings these calls together inside one entity update per tick.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/audio/audio.hpp"
#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/models/workspace/layout.hpp"
#include "zelvo/scripting/host.hpp"
#include "zelvo/torvel/panels/dock.hpp"

namespace zelvo::debugger::app::runtime {

using Clock = std::chrono::steady_clock;
using models::workspace::PanelDecl;
using models::workspace::PanelKind;
using Nanos = std::chrono::nanoseconds;

// Frames a tick may run, however late it is.
inline constexpr std::uint32_t max_frames_per_tick = 3;
// Core runs one frame may make while script hooks keep stopping it.
inline constexpr std::uint32_t hook_run_budget = 4096;
inline constexpr std::size_t scope_capacity = 512;
inline constexpr Nanos timing_window{500'000'000};
inline constexpr std::chrono::seconds save_ram_flush_interval{60};
inline constexpr std::string_view hook_budget_message = "hook budget for this frame exhausted, pausing";

// The core's frame period, 16 ms when it reports none.
Nanos frame_period(const Core& core);
Nanos frame_period(std::optional<Nanos> interval);

// The audio queue as the pacing sees it: what is queued and the low and high targets.
struct QueueLevel {
    Nanos queued{0};
    Nanos low{0};
    Nanos high{0};
};

// How many frames this tick runs (0 to 3); moves `deadline` by the clamp and the audio correction.
std::uint32_t pace(Clock::time_point now, Clock::time_point& deadline, Nanos period, std::optional<QueueLevel> queue);

// The task's own wake-up schedule, apart from the frame deadline.
struct SleepPlan {
    Clock::time_point next_tick;
    Nanos sleep_for{0};
};
// Advances `next_tick` by one period and returns how long to sleep: at least 1 ms; a schedule that fell a whole
// period behind restarts at now.
Nanos plan_sleep(Clock::time_point now, Clock::time_point& next_tick, Nanos period);

struct RunTiming {
    Nanos core_total{0};
    Nanos core_max{0};
    Nanos tick_total{0};
    Nanos wake_total{0};
    std::optional<Clock::time_point> window_start;
    std::optional<Clock::time_point> last_tick;
    std::uint32_t frames = 0;
    std::uint32_t ticks = 0;

    void add_frame(Nanos frame_time) {
        core_total += frame_time;
        core_max = std::max(core_max, frame_time);
        ++frames;
    }
};

// Counts the tick that ended at `now`; when the window is at least 0.5 s long and holds ticks and frames, returns
// the timing lines ("buf" only with a queued duration) and starts a new window.
std::optional<std::vector<SharedString>> finish_tick(RunTiming& timing, Clock::time_point now, Nanos wake_late,
                                                     std::optional<Nanos> queued);

// The status word of a stop; none for a completed frame.
std::optional<std::string_view> stop_word(StopReason reason);

// Audio of one frame: the scratch buffer, the output that opens at the first samples, and the scope.
struct AudioFeed {
    using Opener = std::function<std::expected<audio::AudioOutput, std::string>(std::uint32_t, std::uint8_t)>;

    std::optional<audio::AudioOutput> output;
    std::optional<AudioSpec> format;
    bool open_failed = false;
    std::optional<std::string> open_error;  // the reason of a failed open, until the caller has shown it
    std::vector<std::int16_t> scratch;
    std::vector<float> scope;
    std::shared_ptr<const std::vector<float>> scope_snapshot = std::make_shared<const std::vector<float>>();
    Opener opener = [](std::uint32_t rate, std::uint8_t channels) { return audio::AudioOutput::open(rate, channels); };

    std::optional<QueueLevel> queue_level() const;
};

// Drains the frame's samples into the scratch buffer, then pushes them.
void drain_frame_audio(Core& core, AudioFeed& feed);
// Pushes the scratch samples unscaled to the output, opening it at the first samples.
void push_frame_audio(AudioFeed& feed);
// Appends the mono copy of the scratch samples, scaled to -1..1, and keeps the newest 512; refreshes the snapshot.
void update_scope(std::optional<AudioSpec> spec, AudioFeed& feed);

// One frame's core run. Without a script: no events watched, the user's breakpoints only. With an active script:
// the hook run, which stops the frame for a user hit, a pause request or after 4096 runs. Console lines the
// script printed are appended to `console` in order.
StopReason run_frame_core(DebugCore& core, scripting::ScriptHost* script, std::span<const Breakpoint> user,
                          std::vector<Breakpoint>& combined, std::vector<scripting::ConsoleLine>& console);

// Whether a declared panel counts as shown: declared for the workspace, not hidden, its host (if any) not hidden.
bool panel_shown(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                 const PanelDecl& decl);
bool kind_shown(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                PanelKind::Id kind);
// Mode 2 when a memory or memory-mapped-register panel is shown, else the follow-access flag.
TrackingMode tracking_mode(const WorkspaceLayout& layout, std::string_view workspace, const torvel::PanelIdSet& hidden,
                           bool follow_access);

// Whether a running tick at `now` writes save RAM: 60 whole seconds since the last write.
bool save_ram_flush_due(Clock::time_point now, Clock::time_point last_flush);

}  // namespace zelvo::debugger::app::runtime
