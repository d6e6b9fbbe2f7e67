#include "zelvo/scripting/host.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "internal.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/scripting/api.hpp"

namespace zelvo::scripting {

namespace {

void count_hook(lua_State* lua, lua_Debug*);

// Setting a hook walks the thread's whole call stack: once per thread is enough, or an error that
// unwinds through many levels of caught errors would cost the square of its depth.
void count_every_step(lua_State* lua) {
    if (lua_gethook(lua) != count_hook || lua_gethookcount(lua) != 1) lua_sethook(lua, count_hook, LUA_MASKCOUNT, 1);
}

ScriptHost::Budget* budget_of(lua_State* lua) {
    ScriptHost::Budget* budget;
    std::memcpy(&budget, lua_getextraspace(lua), sizeof budget);
    return budget;
}

// The budget's error, raised on the thread that ran out where it cannot yield. Past the limit the
// hook fires on every instruction of that thread, so whatever catches the error (a pcall, a
// coroutine's resume) is stopped again on its next instruction, until the host has the thread back.
[[noreturn]] void raise_budget_error(lua_State* lua, ScriptHost::Budget* budget) {
    budget->exhausted = true;
    count_every_step(lua);
    lua_pushlstring(lua, budget->message.data(), budget->message.size());
    lua_error(lua);
    std::abort();  // lua_error does not return
}

// Charges the time since the clock last moved that the steps since then do not account for, and
// the call's whole time at the floor rate. Between two samples of the clock the steps add up, so
// a sample that comes late is set against all the steps of its time. Half of the time the steps
// do account for is kept for later: an ordinary instruction that does a lot of work at once (a
// table that grows and is rebuilt) is then paid for by the ordinary ones before it, while time
// that keeps running past its steps is charged.
void account_time(ScriptHost::Budget* budget) noexcept {
    const std::uint64_t samples = budget->watch->samples();
    const std::uint64_t cpu = budget->watch->cpu_ns();
    budget->watch->boundary();
    if (cpu == budget->cpu_mark) return;
    if (cpu != 0 && budget->cpu_mark != 0 && cpu > budget->cpu_mark) {
        const detail::TimeRates& rates = detail::time_rates();
        // A sample that came late (the watcher not run for a while) may stand for time before
        // the call began: no more counts than twice the samples' ticks.
        const std::uint64_t ticks = samples - budget->samples_mark + 1;
        const std::uint64_t spent = std::min(cpu - budget->cpu_mark, 2 * ticks * detail::watch_tick_ns);
        budget->cpu_spent += spent;
        const double covered = static_cast<double>(budget->steps - budget->steps_mark) * rates.ordinary_ns;
        double over = static_cast<double>(spent) - covered;
        budget->time_kept += 0.5 * std::min(static_cast<double>(spent), covered);
        if (over > 0) {
            const double kept = std::min(over, budget->time_kept);
            budget->time_kept -= kept;
            over -= kept;
            budget->time_steps += static_cast<std::uint64_t>(over / rates.excess_ns);
        }
        budget->floor_steps = static_cast<std::uint64_t>(static_cast<double>(budget->cpu_spent) / rates.floor_ns);
    }
    budget->cpu_mark = cpu;
    budget->samples_mark = samples;
    budget->steps_mark = budget->steps;
}

// Fires every slice of steps in every thread of the state (a coroutine is given its hook when it
// is made) and counts the slice with its time; once the limit is passed the thread stops (halt).
void count_hook(lua_State* lua, lua_Debug*) {
    ScriptHost::Budget* budget = budget_of(lua);
    if (!budget->exhausted) {
        budget->watch->set_running(lua);
        const int slice = lua == budget->executor ? budget->slice : ScriptHost::coroutine_slice_steps;
        budget->steps += static_cast<std::uint64_t>(slice);
        if (lua_gethookcount(lua) != slice) {
            // Brought forward by the watcher: the steps of the cut slice are not known, so it
            // counts whole, and as time it covers nothing. The next slice is whole again.
            budget->steps_mark += static_cast<std::uint64_t>(slice);
            lua_sethook(lua, count_hook, LUA_MASKCOUNT, slice);
        }
        account_time(budget);
        if (budget->charged() <= budget->allowance) return;
        budget->exhausted = true;
    }
    count_every_step(lua);
    // A hook may yield only from here, with no values.
    if (lua_isyieldable(lua)) {
        lua_yield(lua, 0);
        return;
    }
    raise_budget_error(lua, budget);
}

// A refusal makes Lua collect everything and try again, a full pass over the heap: a script that
// keeps allocating at the limit (catching the errors) would spend its time there. After a few
// refusals the state counts as full until the host runs the next call, and each refusal costs
// the budget a pass's worth of steps, so such a script soon stops on the budget.
void refuse(ScriptHost::Budget* budget) {
    constexpr unsigned refusals_before_full = 16;
    if (++budget->refusals >= refusals_before_full) budget->memory_full = true;
    if (!budget->memory_full) return;
    budget->steps += budget->memory_used / 32;
    if (budget->charged() > budget->allowance && !budget->exhausted) {
        budget->exhausted = true;
        // Safe from anywhere in the virtual machine (it may be called from a signal handler).
        lua_sethook(budget->executor, count_hook, LUA_MASKCOUNT, 1);
    }
}

// The state's allocator: refuses what would take a running script past its limit (Lua then
// raises "not enough memory"), and the host's own work between calls up to a small reserve more.
void* limited_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* budget = static_cast<ScriptHost::Budget*>(ud);
    const std::size_t old_bytes = ptr != nullptr ? old_size : 0;
    if (new_size == 0) {
        budget->memory_used -= old_bytes;
        std::free(ptr);
        return nullptr;
    }
    constexpr std::size_t host_reserve = std::size_t{16} << 20;
    const std::size_t limit = budget->memory_limit + (budget->in_script ? 0 : host_reserve);
    const std::size_t after = budget->memory_used - old_bytes + new_size;
    if (new_size > old_bytes && (after > limit || (budget->in_script && budget->memory_full))) {
        if (budget->in_script) refuse(budget);
        return nullptr;
    }
    void* grown = std::realloc(ptr, new_size);
    if (grown == nullptr) return nullptr;
    budget->memory_used = after;
    // What a script makes costs steps by its size: the native work of filling it (string.rep,
    // concatenation, a growing table) runs where no count hook does.
    if (budget->in_script && new_size > old_bytes) budget->steps += (new_size - old_bytes) / 64;
    return grown;
}

// An error outside every protected call: Lua would abort the process when this returns.
int panic(lua_State* lua) {
    const char* text = lua_type(lua, -1) == LUA_TSTRING ? lua_tostring(lua, -1) : "unprotected error";
    throw detail::LuaPanic(text);
}

// `setmetatable` without finalizers: the virtual machine runs `__gc` with debug hooks off, so the
// step budget cannot stop a finalizer that never returns, and it would hang the host when the state
// is closed. A metatable only marks its table for finalization if it has `__gc` when it is set.
int setmetatable_without_gc(lua_State* lua) {
    if (lua_type(lua, 2) == LUA_TTABLE) {
        lua_pushliteral(lua, "__gc");
        const bool finalizer = lua_rawget(lua, 2) != LUA_TNIL;
        lua_pop(lua, 1);
        if (finalizer) return luaL_error(lua, "__gc metamethods are not available to scripts");
    }
    const int n = lua_gettop(lua);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, n, LUA_MULTRET);
    return lua_gettop(lua);
}

void open_libraries(lua_State* lua) {
    luaL_requiref(lua, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(lua, LUA_COLIBNAME, luaopen_coroutine, 1);
    luaL_requiref(lua, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(lua, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(lua, LUA_TABLIBNAME, luaopen_table, 1);
    lua_pop(lua, 5);

    // Nothing reads files; `load` takes text only (install_charges).
    lua_pushnil(lua);
    lua_setglobal(lua, "dofile");
    lua_pushnil(lua);
    lua_setglobal(lua, "loadfile");
    lua_getglobal(lua, "setmetatable");
    lua_pushcclosure(lua, setmetatable_without_gc, 1);
    lua_setglobal(lua, "setmetatable");
    lua_getglobal(lua, "string");
    lua_pushnil(lua);
    lua_setfield(lua, -2, "dump");
    lua_pop(lua, 1);
}

// An error value's text, at most the console's bound of it: a script may raise a huge string.
std::string error_value_text(lua_State* lua, int index) { return api::display_text(lua, index); }

}  // namespace

namespace detail {

bool charge(lua_State* lua, std::uint64_t steps) noexcept {
    ScriptHost::Budget* budget = budget_of(lua);
    budget->steps = steps > UINT64_MAX - budget->steps ? UINT64_MAX : budget->steps + steps;
    if (!budget->exhausted && budget->charged() <= budget->allowance) return true;
    budget->exhausted = true;
    // The error the caller raises may be caught; the next instruction raises it again.
    count_every_step(lua);
    return false;
}

std::string_view budget_error(lua_State* lua) noexcept { return budget_of(lua)->message; }

int halt(lua_State* lua) {
    count_every_step(lua);
    if (lua_isyieldable(lua)) return lua_yield(lua, 0);
    return stop_on_budget(lua);
}

int stop_on_budget(lua_State* lua) {
    const std::string_view text = budget_error(lua);
    lua_pushlstring(lua, text.data(), text.size());
    return lua_error(lua);
}

bool budget_spent(lua_State* lua) noexcept { return budget_of(lua)->exhausted; }

void count_thread(lua_State* thread) noexcept {
    const ScriptHost::Budget* budget = budget_of(thread);
    lua_sethook(thread, count_hook, LUA_MASKCOUNT, budget->exhausted ? 1 : ScriptHost::coroutine_slice_steps);
}

std::size_t memory_in_use(lua_State* lua) noexcept { return budget_of(lua)->memory_used; }

lua_Hook count_hook_function() noexcept { return count_hook; }

void now_running(lua_State* lua) noexcept { budget_of(lua)->watch->set_running(lua); }

bool over_memory_limit(lua_State* lua, std::size_t bytes) noexcept {
    const ScriptHost::Budget* budget = budget_of(lua);
    return bytes > budget->memory_limit || budget->memory_used > budget->memory_limit - bytes;
}

}  // namespace detail

// ---- console and guard -------------------------------------------------------------------

void Console::push(ConsoleLevel level, std::string text) {
    if (lines_.size() >= capacity) lines_.pop_front();
    lines_.push_back({SharedString(std::move(text)), level});
}

std::vector<ConsoleLine> Console::drain() {
    std::vector<ConsoleLine> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

ScriptShared::Access::Access(ScriptShared& shared) : shared_(shared) {
    if (shared_.held_) fatal("script host state taken while already held");
    shared_.held_ = true;
}

ScriptShared::Access::~Access() { shared_.held_ = false; }

// ---- error texts ---------------------------------------------------------------------------

std::optional<std::uint64_t> error_line(std::string_view text) noexcept {
    const auto at = text.find("line ");
    if (at == std::string_view::npos) return std::nullopt;
    const char* first = text.data() + at + 5;
    const char* last = text.data() + text.size();
    std::uint64_t line = 0;
    const auto [ptr, ec] = std::from_chars(first, last, line);
    if (ec != std::errc() || ptr == first) return std::nullopt;
    return line;
}

std::string compile_error_text(std::string_view raw) {
    constexpr std::string_view prefix = "script:";
    if (!raw.starts_with(prefix)) return std::string(raw);
    std::string_view rest = raw.substr(prefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || rest.substr(digits, 2) != ": ") return std::string(raw);
    const std::string_view line = rest.substr(0, digits);
    const std::string_view message = rest.substr(digits + 2);
    // The grammar errors name the token they stopped at; the scope checks (goto, labels) do not.
    const bool grammar = message.find(" near ") != std::string_view::npos;
    return fmt::format("{} error at line {}: {}", grammar ? "parse" : "compiler", line, message);
}

// ---- host ----------------------------------------------------------------------------------

ScriptHost::ScriptHost(DebugCore& core, std::uint64_t step_limit)
    : shared_(std::make_unique<ScriptShared>()), watch_(std::make_unique<detail::RunWatch>()) {
    budget_.watch = watch_.get();
    // Measured before any script runs, so no run pays for the measurement.
    detail::time_rates();
    budget_.memory_limit = memory_limit;
    budget_.step_limit = step_limit;
    budget_.message = fmt::format("script did not yield after {} VM steps, stopped", step_limit);
    lua_ = lua_newstate(limited_alloc, &budget_);
    if (lua_ == nullptr) fatal("cannot create the Lua state");
    lua_atpanic(lua_, panic);
    shared_->lua = lua_;
    Budget* budget = &budget_;
    std::memcpy(lua_getextraspace(lua_), &budget, sizeof budget);
    open_libraries(lua_);
    refresh_core_info(core);

    lua_createtable(lua_, 0, 39);
    auto add = [&](const detail::NativeEntry* entries, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            lua_pushlightuserdata(lua_, shared_.get());
            lua_pushcclosure(lua_, entries[i].function, 1);
            lua_setfield(lua_, -2, entries[i].name);
        }
    };
    add(detail::memory_natives, std::size(detail::memory_natives));
    add(detail::cpu_natives, std::size(detail::cpu_natives));
    add(detail::hook_natives, std::size(detail::hook_natives));
    add(detail::control_natives, std::size(detail::control_natives));
    lua_setglobal(lua_, "zelvo");
    detail::install_overrides(lua_, shared_.get());
    detail::install_patterns(lua_);
    detail::install_charges(lua_);

    budget_.executor = lua_newthread(lua_);
    executor_ref_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
}

void ScriptHost::renew_executor() {
    luaL_unref(lua_, LUA_REGISTRYINDEX, executor_ref_);
    budget_.executor = lua_newthread(lua_);
    executor_ref_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
    // What the failed call left behind (a script's large tables) goes before the next one runs.
    lua_gc(lua_, LUA_GCCOLLECT);
}

ScriptHost::~ScriptHost() {
    lua_close(lua_);
    shared_->lua = nullptr;
    watch_.reset();
}

void ScriptHost::refresh_core_info(const DebugCore& core) {
    auto processors = core.processors();
    auto regions = core.memory_regions();
    std::vector<SharedString> ids;
    for (const auto& event : core.hook_events()) ids.push_back(event.id);
    auto state = shared_->lock();
    state->processors = std::move(processors);
    state->regions = std::move(regions);
    state->event_ids = std::move(ids);
}

void ScriptHost::push_host_line(std::string text) {
    shared_->lock()->console.push(ConsoleLevel::Host, std::move(text));
}

std::size_t ScriptHost::clear_hooks() {
    std::vector<Hook> removed;
    {
        auto state = shared_->lock();
        state->status.reset();
        state->request = ScriptRequest::None;
        removed.swap(state->hooks);
        ++state->hooks_revision;
    }
    for (const Hook& hook : removed) luaL_unref(lua_, LUA_REGISTRYINDEX, hook.function);
    hook_breakpoints_.clear();
    watched_events_.clear();
    return removed.size();
}

void ScriptHost::run_script(std::string_view text, DebugCore& core) {
    refresh_core_info(core);
    clear_hooks();
    shared_->lock()->frame_counter = 0;
    budget_.frame_steps = 0;
    budget_.time_kept = detail::time_rates().kept_ns;
    activity_ = HostActivity::Idle;
    last_error_.reset();

    shared_->core = &core;
    const int status = luaL_loadbufferx(lua_, text.data(), text.size(), "=script", "t");
    if (status != LUA_OK) {
        shared_->core = nullptr;
        std::string message = compile_error_text(error_value_text(lua_, -1));
        lua_pop(lua_, 1);
        describe_error(std::move(message));
        rebuild_hook_index();
        return;
    }
    std::optional<std::string> failure;
    try {
        lua_resetthread(budget_.executor);
        lua_xmove(lua_, budget_.executor, 1);
        failure = run_with_budget(0, false);
    } catch (const detail::LuaPanic&) {
        budget_.in_script = false;
        lua_settop(lua_, 0);
        renew_executor();
        failure = "not enough memory";
    }
    shared_->core = nullptr;
    if (failure) {
        describe_error(std::move(*failure));
    } else {
        activity_ = HostActivity::Active;
        const std::size_t hooks = hook_count();
        if (hooks == 0)
            push_host_line("script ran, no hooks");
        else if (hooks == 1)
            push_host_line("script ran, 1 hook");
        else
            push_host_line(fmt::format("script ran, {} hooks", hooks));
    }
    rebuild_hook_index();
}

std::optional<std::string> ScriptHost::run_with_budget(int nargs, bool hook) {
    lua_State* co = budget_.executor;
    budget_.steps = 0;
    budget_.exhausted = false;
    budget_.refusals = 0;
    budget_.memory_full = false;
    // A hook gets what the frame's earlier hook calls left of the limit.
    budget_.allowance =
        hook ? budget_.step_limit - std::min(budget_.frame_steps, budget_.step_limit) : budget_.step_limit;
    const int slice = hook ? hook_slice_steps : slice_steps;
    budget_.slice = slice;
    budget_.time_steps = 0;
    budget_.floor_steps = 0;
    budget_.steps_mark = 0;
    budget_.cpu_spent = 0;
    if (!hook) budget_.time_kept = detail::time_rates().kept_ns;
    budget_.samples_mark = watch_->samples();
    budget_.cpu_mark = watch_->cpu_ns();
    // Setting the hook again restarts its count, so every call gets whole slices.
    lua_sethook(co, count_hook, LUA_MASKCOUNT, slice);
    const auto count_frame = [&] {
        if (hook) budget_.frame_steps += budget_.charged();
    };
    // A failed call leaves the thread's hooks switched off when the error came from within a hook
    // (Lua switches them back on only where a protected call ends): it is replaced.
    const auto fail = [&](std::string text) {
        budget_.in_script = false;
        count_frame();
        renew_executor();
        return std::optional<std::string>(std::move(text));
    };
    if (hook && budget_.allowance == 0) return fail(budget_.message);
    int results = 0;
    budget_.in_script = true;
    watch_->begin(co, static_cast<std::uint64_t>(slice * detail::time_rates().ordinary_ns));
    const int status = lua_resume(co, lua_, nargs, &results);
    if (status == LUA_OK && hook) budget_.steps += static_cast<std::uint64_t>(slice);
    account_time(&budget_);
    watch_->end();
    budget_.in_script = false;
    if (status == LUA_OK) {
        lua_pop(co, results);
        count_frame();
        if (budget_.exhausted || (budget_.charged() > budget_.allowance && hook)) return fail(budget_.message);
        return std::nullopt;
    }
    if (status == LUA_YIELD) {
        lua_pop(co, results);
        return fail(budget_.exhausted ? budget_.message : "attempt to yield from outside a coroutine");
    }
    // Past the limit, the error is the budget's, whatever position a wrapper added.
    if (budget_.exhausted || budget_.charged() > budget_.allowance) return fail(budget_.message);
    if (status == LUA_ERRMEM) return fail("not enough memory");
    return fail(error_value_text(co, -1));
}

bool ScriptHost::charge_frame(std::uint64_t steps) {
    budget_.frame_steps += steps;
    return budget_.frame_steps <= budget_.step_limit;
}

void ScriptHost::describe_error(std::string text) {
    last_error_ = ScriptError{SharedString(std::string_view(text)), error_line(text)};
    activity_ = HostActivity::Failed;
    shared_->lock()->console.push(ConsoleLevel::Error, std::move(text));
    clear_hooks();
}

std::vector<ConsoleLine> ScriptHost::drain_console() { return shared_->lock()->console.drain(); }

ScriptRequest ScriptHost::take_request() {
    auto state = shared_->lock();
    return std::exchange(state->request, ScriptRequest::None);
}

std::optional<SharedString> ScriptHost::status() { return shared_->lock()->status; }

std::size_t ScriptHost::hook_count() { return shared_->lock()->hooks.size(); }

void ScriptHost::detach() {
    const std::size_t removed = clear_hooks();
    budget_.frame_steps = 0;
    budget_.time_kept = detail::time_rates().kept_ns;
    activity_ = HostActivity::Idle;
    last_error_.reset();
    if (removed > 0) push_host_line(fmt::format("{} hooks detached", removed));
}

}  // namespace zelvo::scripting
