#pragma once
// One tick of the running emulation over the state the Debugger keeps for it: how many frames are due, the
// frames themselves, then the statistics, the save-RAM schedule and either the stop or the running refresh.
// What the tick needs of the Debugger (its clock, console, panels and status) comes through TickHost, so the
// tick can be driven by a test's fixed clock as well as by the window's foreground task.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/run_steps.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::debugger::app::runtime {

inline constexpr std::chrono::seconds notice_hold{3};

// The run loop's part of the Debugger.
struct RunSession {
    bool running = false;
    Clock::time_point run_deadline;
    RunTiming timing;
    std::vector<SharedString> timing_lines;
    Clock::time_point last_save_ram_flush;
    AudioFeed audio;
    std::vector<Breakpoint> combined_breakpoints;
    std::vector<scripting::ConsoleLine> console;  // reused between frames
    // A message shown in place of "running" for a few seconds (a failed audio open, a failed save, a command's
    // message given while running).
    std::optional<std::string> notice;
    Clock::time_point notice_until;
    // A fault that lasts (save RAM that cannot be written): once the notice has been shown, the status says
    // this instead of "running" until the fault clears.
    std::optional<std::string> standing_notice;

    // Emulation starts at `now`: frames are accounted for from here.
    void start(Clock::time_point now);
    // Pausing forgets the statistics and the lines shown from them.
    void reset_timing();
};

class TickHost {
public:
    virtual ~TickHost() = default;
    virtual Clock::time_point now() = 0;
    virtual void append_console_lines(std::vector<scripting::ConsoleLine> lines) = 0;
    virtual void flush_save_ram() = 0;
    virtual void clear_view_caches() = 0;
    // All shown panels, or only the live ones (the preference may widen that to all).
    virtual void refresh_panels(bool all_shown) = 0;
    virtual void follow_memory_access() = 0;
    virtual void set_status(std::string_view word) = 0;
};

struct TickInput {
    DebugCore& core;
    scripting::ScriptHost* script = nullptr;
    std::span<const Breakpoint> breakpoints;
    TrackingMode tracking = TrackingMode::Off;
    bool scope_shown = false;
};

enum class TickEnd : std::uint8_t { Continue, Stopped, Idle };

// Runs one tick; Idle when the session was not running (nothing touched), Stopped when a stop code ended it.
TickEnd run_tick(RunSession& session, const TickInput& input, TickHost& host, Nanos wake_late);

// The task's own schedule of wake-ups.
struct TickSchedule {
    std::optional<Clock::time_point> next_tick;
    Nanos sleep_for{0};
    Clock::time_point sleep_started;

    // At a wake-up: how late it came (0 at the first).
    Nanos woke(Clock::time_point now);
    // After a continuing tick: how long to sleep.
    Nanos sleep(Clock::time_point now, Nanos period);
};

// The save-RAM writer's memory of its last failure, so one fault is logged and shown once, not every minute.
struct SaveRamFlush {
    std::optional<std::string> last_error;
};

// Writes the battery save RAM once the per-game restore has run; nothing when the core has none. A failure is
// logged and returned (as the text to show) only when it differs from the previous one; while it lasts,
// `state.last_error` keeps it and save_ram_standing_notice gives the running status that says so.
std::optional<std::string> flush_save_ram(const Core& core, bool game_data_restored,
                                          const storage::SaveRamPersistence& persistence,
                                          const std::filesystem::path& data_dir, const GameKey& key,
                                          SaveRamFlush& state);

std::optional<std::string> save_ram_standing_notice(const SaveRamFlush& state);

inline constexpr std::string_view persistence_disabled_text =
    "Save RAM persistence is disabled because restoring the existing backup failed";

}  // namespace zelvo::debugger::app::runtime
