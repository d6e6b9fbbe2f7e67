#pragma once
// What the host, the hook table and the native functions share inside the library.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <lua.hpp>

#include "zelvo/scripting/host.hpp"

namespace zelvo::scripting::detail {

// A native function reports a failure by filling `error` and returning -1; the trampoline raises
// it only after every C++ object of the call is gone, since the error unwinds by longjmp.
using Native = int (*)(lua_State* lua, ScriptShared& shared, std::string& error);

template <Native F>
int trampoline(lua_State* lua) {
    auto* shared = static_cast<ScriptShared*>(lua_touserdata(lua, lua_upvalueindex(1)));
    int results;
    bool out_of_memory = false;
    {
        std::string error;
        try {
            results = F(lua, *shared, error);
        } catch (const std::bad_alloc&) {
            // The host's own buffers count for nothing in the state's limit, but a failure to get
            // one is the script's error all the same.
            out_of_memory = true;
            results = -1;
        }
        if (out_of_memory)
            lua_pushliteral(lua, "not enough memory");
        else if (results < 0)
            lua_pushlstring(lua, error.data(), error.size());
    }
    if (results < 0) return lua_error(lua);
    return results;
}

// Thrown by the state's panic handler, which must not return: an error outside every protected
// call (the host's own pushes when memory is refused).
struct LuaPanic : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Counts `steps` of native work against the running call's budget; false once it is spent, and
// then the caller fails with `budget_error(lua)`.
bool charge(lua_State* lua, std::uint64_t steps) noexcept;
std::string_view budget_error(lua_State* lua) noexcept;
// Raises the budget's error on `lua`.
int stop_on_budget(lua_State* lua);
// Stops a thread whose budget is spent: it yields where it can (the executor to the host, a
// coroutine to the thread that resumed it, each then stopped in turn), so the call stack under it
// is never unwound; elsewhere it raises the budget's error. A C function returns this.
int halt(lua_State* lua);
// Whether the running call's budget is spent.
bool budget_spent(lua_State* lua) noexcept;
// Counts a new thread's steps from its first instruction, in slices of `coroutine_slice_steps`.
void count_thread(lua_State* thread) noexcept;
// Bytes the state holds.
std::size_t memory_in_use(lua_State* lua) noexcept;
// Whether `bytes` more would take the state past its memory limit.
bool over_memory_limit(lua_State* lua, std::size_t bytes) noexcept;

// The time a step may take, calibrated once per process from the endless loop's speed: time
// beyond what the steps of a slice account for at `ordinary_ns` each costs a step per `excess_ns`,
// and a call is charged at least a step per `floor_ns` of its whole time. A main chunk, and the
// hook calls of a frame together, start with `kept_ns` of time for instructions that run long
// (the first touch of fresh memory on a machine short of it, say).
struct TimeRates {
    double excess_ns;
    double ordinary_ns;
    double floor_ns;
    double kept_ns;
};
const TimeRates& time_rates();
// How often the watcher samples the executor's CPU time.
inline constexpr std::uint64_t watch_tick_ns = 1'000'000;

// The count hook, for the watcher to tell whether a thread's hook is the budget's.
lua_Hook count_hook_function() noexcept;
// The thread that now runs the script's code, so a slice that runs too long can be cut on it.
void now_running(lua_State* lua) noexcept;

// The watcher of one host's executor thread (watch.cpp).
class RunWatch {
public:
    RunWatch();
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // Called by the executor thread around every run of Lua code for the host (with the CPU time
    // its slice's steps account for), at every slice boundary, and whenever another thread of the
    // state takes over.
    void begin(lua_State* running, std::uint64_t slice_ns) noexcept;
    void end() noexcept;
    void boundary() noexcept { serial_.store(serial_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    void set_running(lua_State* running) noexcept { running_.store(running, std::memory_order_relaxed); }
    lua_State* running() const noexcept { return running_.load(std::memory_order_relaxed); }
    // The executor thread's CPU time in nanoseconds as last sampled, or 0 when it is not known.
    std::uint64_t cpu_ns() const noexcept { return cpu_.load(std::memory_order_relaxed); }
    // How many samples the watcher has taken.
    std::uint64_t samples() const noexcept { return samples_.load(std::memory_order_relaxed); }
    // From the signal handler; nothing on another thread than the executor's.
    void bring_hook_forward() noexcept;

private:
    void watch();
    void interrupt();

    std::atomic<std::uint64_t> cpu_{0};
    std::atomic<std::uint64_t> samples_{0};
    std::atomic<std::uint64_t> serial_{0};
    std::atomic<bool> in_run_{false};
    std::atomic<std::uint64_t> slice_ns_{0};
    std::atomic<lua_State*> running_{nullptr};
    std::atomic<bool> has_clock_{false};
    std::atomic<clockid_t> clock_{};
    std::atomic<bool> parked_{false};
    std::atomic<pthread_t> executor_{};
    // The executor thread as the executor sees it, and as the watcher signals it (under mutex_).
    pthread_t thread_id_{};
    bool has_thread_ = false;
    pthread_t target_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

struct NativeEntry {
    const char* name;
    lua_CFunction function;
};

inline constexpr std::string_view integer_type = "Integer";
inline constexpr std::string_view no_core = "no emulator core is attached";

std::string type_error(lua_State* lua, int index, std::string_view expected);
// The virtual machine's integer conversion; false (with the type error) when it fails.
bool integer_arg(lua_State* lua, int index, std::int64_t& out, std::string& error);
// A name argument: a string holding valid UTF-8; nil or missing is absent when `optional`.
bool name_arg(lua_State* lua, int index, bool optional, std::optional<std::string>& out, std::string& error);
// Float to integer, truncated toward zero with saturation; NaN gives 0.
std::int64_t saturate(double value) noexcept;
bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept;
// The value's text read as UTF-8 with invalid sequences replaced.
std::string lossy_string(lua_State* lua, int index);
// A string field of a table, read without metamethods; absent for any other value.
std::optional<std::string> string_field(lua_State* lua, int table, const char* name);
// The processor by id or display name; the id, or nullopt.
std::optional<SharedString> resolve_cpu(ScriptShared& shared, const std::optional<std::string>& name);

// The native functions of the `zelvo` table by group, each in registration order.
extern const NativeEntry hook_natives[8];
extern const NativeEntry memory_natives[14];
extern const NativeEntry cpu_natives[7];
extern const NativeEntry control_natives[10];

void install_overrides(lua_State* lua, ScriptShared* shared);
// string.find, match, gmatch and gsub with a matcher that counts against the step budget, and
// table.sort, concat, insert, remove and move charged for the range they go over.
void install_patterns(lua_State* lua);
// `load` (text only), pcall, xpcall, select, collectgarbage, coroutine.create, wrap and close,
// table.unpack and pack, string.byte, char and unpack, each charged for the work it does natively.
void install_charges(lua_State* lua);

}  // namespace zelvo::scripting::detail
