#pragma once
// The script host: one Lua state per open core, a single executor thread on which the main chunk
// and every hook call run under a step budget, the console the debugger drains, and the hook
// table with the two indexes the run loop reads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"

struct lua_State;

namespace zelvo::scripting {

namespace detail {
class RunWatch;
}

enum class ConsoleLevel : std::uint8_t { Log = 0, Host = 1, Warning = 2, Error = 3 };

struct ConsoleLine {
    SharedString text;
    ConsoleLevel level = ConsoleLevel::Log;
    friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// A ring of at most `capacity` lines; the oldest goes first.
class Console {
public:
    static constexpr std::size_t capacity = 4096;
    void push(ConsoleLevel level, std::string text);
    std::vector<ConsoleLine> drain();
    std::size_t size() const noexcept { return lines_.size(); }

private:
    std::deque<ConsoleLine> lines_;
};

enum class HostActivity : std::uint8_t { Idle = 0, Active = 1, Failed = 2 };
enum class ScriptRequest : std::uint8_t { Resume = 0, Pause = 1, None = 2 };

struct ScriptError {
    SharedString message;
    std::optional<std::uint64_t> line;
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

enum class HookKind : std::uint32_t { Event = 0, EventValue = 1, Address = 2, Frame = 3 };

struct Hook {
    std::uint64_t id = 0;
    int function = 0;  // registry reference of the Lua function
    HookKind kind = HookKind::Frame;
    SharedString event_id;
    std::uint32_t value = 0;
    AccessKind access = AccessKind::Execute;
    SharedString cpu_id;
    SharedString region_id;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The host's state that the native functions share. `core` is set only while Lua code runs for
// the host; the rest sits behind an exclusive-access guard that is taken for single operations
// and never while Lua code runs, so nested use is a broken invariant.
class ScriptShared {
public:
    struct State {
        std::vector<CpuInfo> processors;
        std::vector<SharedString> event_ids;
        std::vector<MemoryRegion> regions;
        std::vector<Hook> hooks;
        Console console;
        std::optional<SharedString> status;
        std::uint64_t frame_counter = 0;
        std::uint64_t next_hook_id = 0;
        // Counts every change of `hooks`, so the indexes are rebuilt only after one.
        std::uint64_t hooks_revision = 0;
        ScriptRequest request = ScriptRequest::None;
    };

    class Access {
    public:
        explicit Access(ScriptShared& shared);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        State* operator->() const noexcept { return &shared_.state_; }
        State& operator*() const noexcept { return shared_.state_; }

    private:
        ScriptShared& shared_;
    };

    Access lock() { return Access(*this); }
    bool locked() const noexcept { return held_; }

    DebugCore* core = nullptr;
    lua_State* lua = nullptr;

private:
    State state_;
    bool held_ = false;
};

class ScriptHost {
public:
    // `step_limit` bounds one call and, across all of a script's hook calls, one frame.
    explicit ScriptHost(DebugCore& core, std::uint64_t step_limit = default_step_limit);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    void run_script(std::string_view text, DebugCore& core);
    std::size_t dispatch_accesses(DebugCore& core, std::span<const AccessRecord> accesses);
    std::size_t dispatch_events(DebugCore& core, std::span<const CoreEvent> events);
    void run_frame_hooks(DebugCore& core);
    std::vector<ConsoleLine> drain_console();
    ScriptRequest take_request();
    std::optional<SharedString> status();
    std::size_t hook_count();
    const std::optional<ScriptError>& last_error() const noexcept { return last_error_; }
    HostActivity activity() const noexcept { return activity_; }
    const std::vector<Breakpoint>& hook_breakpoints() const noexcept { return hook_breakpoints_; }
    const std::vector<SharedString>& watched_events() const noexcept { return watched_events_; }
    void detach();

    // Steps per slice of the main chunk, and per call and per frame of the budget. A slice also
    // pays for the CPU time its steps do not account for (instructions that compare, hash or pass
    // on long values), and one that runs far too long is cut short by the host's watcher.
    static constexpr int slice_steps = 16384;
    static constexpr std::uint64_t default_step_limit = 32'000'000;
    // A hook call runs in shorter slices, and the slice it ends in counts whole: the steps of a
    // call that ends within a slice are not known, and a whole one stands for them and for the
    // native work of making the call.
    static constexpr int hook_slice_steps = 1024;
    // A coroutine counts in slices of its own, whatever call it runs in; the slice it would end in
    // is paid when it is made, so one that ends before its first slice is counted all the same.
    static constexpr int coroutine_slice_steps = 1024;

    // Shared with the native functions and the count hook; not part of the debugger's interface.
    struct Budget {
        lua_State* executor = nullptr;
        std::uint64_t steps = 0;
        // What the running call may take: the whole limit for the main chunk, what the frame has
        // left for a hook.
        std::uint64_t allowance = 0;
        // Steps of the hook calls since the last frame ended.
        std::uint64_t frame_steps = 0;
        std::uint64_t step_limit = default_step_limit;
        std::string message;
        // Set once the limit is passed; every later count hook of any thread stops that thread
        // again, and so does every protected call that ends, so a script that catches the error
        // cannot go on, until the host runs the next call.
        bool exhausted = false;
        // Bytes the state holds, and the most a script may make it hold; the host's own pushes
        // between calls may use a little more, so they never fail.
        std::size_t memory_used = 0;
        std::size_t memory_limit = 0;
        bool in_script = false;
        unsigned refusals = 0;
        bool memory_full = false;
        // The time side: steps charged for CPU time the counted steps do not account for, the
        // least the call's whole CPU time costs, the CPU time counted, and the clock, the count
        // of its samples and the steps where the clock last moved (a zero clock is not known: the
        // time up to the next sample is not counted).
        detail::RunWatch* watch = nullptr;
        std::uint64_t time_steps = 0;
        std::uint64_t floor_steps = 0;
        std::uint64_t cpu_spent = 0;
        std::uint64_t cpu_mark = 0;
        std::uint64_t steps_mark = 0;
        // Time in nanoseconds kept for an instruction that runs long: some to begin with for the
        // main chunk and for each frame's hook calls, and half of what ordinary slices leave.
        double time_kept = 0;
        std::uint64_t samples_mark = 0;
        // The executor's slice in the running call.
        int slice = slice_steps;
        // What the running call has cost: the counted steps and the time beyond them, or the
        // call's whole time at the floor rate where that is more.
        std::uint64_t charged() const noexcept {
            const std::uint64_t counted = time_steps > UINT64_MAX - steps ? UINT64_MAX : steps + time_steps;
            return counted > floor_steps ? counted : floor_steps;
        }
    };
    // The most memory one state holds while its scripts run.
    static constexpr std::size_t memory_limit = std::size_t{64} << 20;

private:
    std::size_t clear_hooks();
    void refresh_core_info(const DebugCore& core);
    // Runs the function and arguments already pushed on the executor; the error text on failure.
    std::optional<std::string> run_with_budget(int nargs, bool hook);
    // Counts native dispatch work against the frame; false (the script then fails) once spent.
    bool charge_frame(std::uint64_t steps);
    // The same for matching one dispatched item against `hooks` hooks; on failure the script is
    // stopped with the budget's error.
    bool charge_matching(std::size_t hooks);
    void describe_error(std::string text);
    enum class HookCall : std::uint8_t { Called, Gone, Failed };
    HookCall call_hook(DebugCore& core, std::uint64_t id, std::span<const std::int64_t> ints,
                       std::optional<std::string_view> detail, std::uint32_t pc);
    void rebuild_hook_index();
    void push_host_line(std::string text);
    // A new executor thread in place of one whose hooks Lua left switched off.
    void renew_executor();

    std::unique_ptr<ScriptShared> shared_;
    std::unique_ptr<detail::RunWatch> watch_;
    lua_State* lua_ = nullptr;
    int executor_ref_ = 0;
    Budget budget_;
    HostActivity activity_ = HostActivity::Idle;
    std::optional<ScriptError> last_error_;
    std::vector<Breakpoint> hook_breakpoints_;
    std::vector<SharedString> watched_events_;
    // The hook table's revision the indexes were built from.
    std::uint64_t indexed_revision_ = ~std::uint64_t{0};
};

// The first line number in an error text: the digits right after the first "line ".
std::optional<std::uint64_t> error_line(std::string_view text) noexcept;

// Turns the compiler's "script:N: text" into "parse error at line N: text" (or "compiler error
// at line N: text" for the semantic checks, which name no offending token).
std::string compile_error_text(std::string_view raw);

}  // namespace zelvo::scripting
