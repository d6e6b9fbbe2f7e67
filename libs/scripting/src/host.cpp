#include "zelvo/scripting/host.hpp"

#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "internal.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/scripting/api.hpp"

namespace zelvo::scripting {

namespace {

constexpr std::string_view budget_message = "script did not yield after 32000000 VM steps, stopped";

ScriptHost::Budget* budget_of(lua_State* lua) {
    ScriptHost::Budget* budget;
    std::memcpy(&budget, lua_getextraspace(lua), sizeof budget);
    return budget;
}

// Fires every slice of steps in every thread of the state. The executor yields back to the host,
// which counts the slice; a coroutine of the script, or code the executor cannot yield from (a
// comparator of table.sort), keeps running and is stopped by an error once the limit is passed.
void count_hook(lua_State* lua, lua_Debug*) {
    ScriptHost::Budget* budget = budget_of(lua);
    if (lua == budget->executor && lua_isyieldable(lua)) {
        budget->slice_ended = true;
        lua_yield(lua, 0);
        return;
    }
    budget->steps += ScriptHost::slice_steps;
    if (budget->steps > ScriptHost::step_limit) {
        lua_pushlstring(lua, budget_message.data(), budget_message.size());
        lua_error(lua);
    }
}

// `load` with its mode forced to text: a binary chunk is not verified by the virtual machine, and
// scripts are shared files.
int text_only_load(lua_State* lua) {
    const int n = lua_gettop(lua);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_pushvalue(lua, 1);
    if (n >= 2)
        lua_pushvalue(lua, 2);
    else
        lua_pushnil(lua);
    lua_pushliteral(lua, "t");
    if (n >= 4) lua_pushvalue(lua, 4);
    lua_call(lua, n >= 4 ? 4 : 3, LUA_MULTRET);
    return lua_gettop(lua) - n;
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

    // Nothing reads files, and no binary chunk gets in.
    lua_pushnil(lua);
    lua_setglobal(lua, "dofile");
    lua_pushnil(lua);
    lua_setglobal(lua, "loadfile");
    lua_getglobal(lua, "load");
    lua_pushcclosure(lua, text_only_load, 1);
    lua_setglobal(lua, "load");
    lua_getglobal(lua, "setmetatable");
    lua_pushcclosure(lua, setmetatable_without_gc, 1);
    lua_setglobal(lua, "setmetatable");
    lua_getglobal(lua, "string");
    lua_pushnil(lua);
    lua_setfield(lua, -2, "dump");
    lua_pop(lua, 1);
}

std::string error_value_text(lua_State* lua, int index) {
    if (lua_type(lua, index) == LUA_TSTRING) return std::string(lua_tostring(lua, index));
    return api::display_text(lua, index);
}

}  // namespace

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

ScriptHost::ScriptHost(DebugCore& core) : shared_(std::make_unique<ScriptShared>()) {
    lua_ = luaL_newstate();
    if (lua_ == nullptr) fatal("cannot create the Lua state");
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

    budget_.executor = lua_newthread(lua_);
    executor_ref_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
}

ScriptHost::~ScriptHost() {
    lua_close(lua_);
    shared_->lua = nullptr;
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
    lua_resetthread(budget_.executor);
    lua_xmove(lua_, budget_.executor, 1);
    std::optional<std::string> failure = run_with_budget(0);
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

std::optional<std::string> ScriptHost::run_with_budget(int nargs) {
    lua_State* co = budget_.executor;
    budget_.steps = 0;
    // Setting the hook again restarts its count, so every call gets whole slices.
    lua_sethook(co, count_hook, LUA_MASKCOUNT, slice_steps);
    for (;;) {
        budget_.slice_ended = false;
        int results = 0;
        const int status = lua_resume(co, lua_, nargs, &results);
        nargs = 0;
        if (status == LUA_OK) {
            lua_pop(co, results);
            return std::nullopt;
        }
        if (status != LUA_YIELD) {
            // Past the limit, the error is the budget's, whatever position a wrapper added.
            std::string text = budget_.steps > step_limit ? std::string(budget_message) : error_value_text(co, -1);
            lua_resetthread(co);
            return text;
        }
        lua_pop(co, results);
        if (!budget_.slice_ended) {
            lua_resetthread(co);
            return std::string("attempt to yield from outside a coroutine");
        }
        budget_.steps += slice_steps;
        if (budget_.steps > step_limit) {
            lua_resetthread(co);
            return std::string(budget_message);
        }
    }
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
    activity_ = HostActivity::Idle;
    last_error_.reset();
    if (removed > 0) push_host_line(fmt::format("{} hooks detached", removed));
}

}  // namespace zelvo::scripting
