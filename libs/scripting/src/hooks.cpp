// The hook table: registration from Lua, the indexes the run loop reads, and the dispatch of the
// core's accesses, events and frame ends to the hooks.

#include <algorithm>

#include <fmt/format.h>

#include "internal.hpp"

namespace zelvo::scripting {

namespace detail {

namespace {

// Accepts a number with an exact integer value, so 3 and 3.0 pass while 3.5 and the string "3" do
// not. Callers also use a false result to tell an optional numeric argument from the callback that
// may stand in its place.
bool numeric_integer(lua_State* lua, int index, std::int64_t& out) {
    if (lua_type(lua, index) != LUA_TNUMBER) return false;
    int ok = 0;
    out = lua_tointegerx(lua, index, &ok);
    return ok != 0;
}

// Stores the callback in the Lua registry, which keeps it alive while the hook exists, then
// appends the hook under the next id. Ids only grow and hooks go on the end, so the table stays
// sorted by id, which call_hook's binary search needs. The new revision makes the next
// rebuild_hook_index do its work.
std::uint64_t append_hook(ScriptShared& shared, Hook hook, lua_State* lua, int function_index) {
    lua_pushvalue(lua, function_index);
    // luaL_ref pops the pushed copy and can raise a Lua memory error, so it runs before the lock
    // is taken.
    hook.function = luaL_ref(lua, LUA_REGISTRYINDEX);
    auto state = shared.lock();
    hook.id = ++state->next_hook_id;
    ++state->hooks_revision;
    state->hooks.push_back(std::move(hook));
    return state->hooks.back().id;
}

// Shared body of on_exec, on_read and on_write. The Lua arguments are an address, an optional last
// address, the callback and an optional table with `cpu` and `region`. It returns 1 with the new
// hook id on the stack, or -1 with `error` filled in and no hook added.
int register_address_hook(lua_State* lua, ScriptShared& shared, std::string& error, AccessKind access) {
    std::int64_t address = 0;
    if (!numeric_integer(lua, 1, address)) {
        error = "hook needs an address";
        return -1;
    }
    std::int64_t last = address;
    int callback = 2;
    // With no integer here, `callback` stays 2 and a value such as 1.5 is then refused as not
    // being a function. When the function itself is second, `last` keeps the first address and the
    // hook covers that one address.
    if (numeric_integer(lua, 2, last)) callback = 3;
    if (lua_gettop(lua) < callback) {
        error = "hook needs a callback function";
        return -1;
    }
    if (lua_type(lua, callback) != LUA_TFUNCTION) {
        error = type_error(lua, callback, "Function");
        return -1;
    }
    std::optional<std::string> cpu, region;
    if (lua_type(lua, callback + 1) == LUA_TTABLE) {
        cpu = string_field(lua, callback + 1, "cpu");
        region = string_field(lua, callback + 1, "region");
    }
    Hook hook;
    hook.kind = HookKind::Address;
    hook.access = access;
    {
        auto state = shared.lock();
        const CpuInfo* processor = nullptr;
        for (const CpuInfo& info : state->processors) {
            // Without a `cpu` option the first processor in the list is taken; otherwise the id or
            // the name may match, in any case.
            if (!cpu || equal_ignoring_case(info.id, *cpu) || equal_ignoring_case(info.name, *cpu)) {
                processor = &info;
                break;
            }
        }
        if (processor == nullptr) {
            error = fmt::format("unknown cpu `{}`", cpu.value_or(""));
            return -1;
        }
        hook.cpu_id = processor->id;
        const MemoryRegion* found = nullptr;
        for (const MemoryRegion& entry : state->regions) {
            if (equal_ignoring_case(entry.id, region ? std::string_view(*region) : processor->region.view())) {
                found = &entry;
                break;
            }
        }
        // A region the script names must exist. The processor's default region is stored even when
        // the list lacks it, which only an execute hook gets away with, because the next check
        // refuses it for reads and writes.
        if (region) {
            if (found == nullptr) {
                error = fmt::format("unknown region `{}`", *region);
                return -1;
            }
            hook.region_id = found->id;
        } else {
            hook.region_id = processor->region;
        }
        if (access != AccessKind::Execute && (found == nullptr || found->cpus.empty())) {
            error = fmt::format("region `{}` does not support data watchpoints", hook.region_id);
            return -1;
        }
    }
    // Both ends are cut to 32 bits before they are ordered, so a range written with negative
    // addresses (-16 to 16) still covers what its two ends name.
    const auto a = static_cast<std::uint32_t>(address), b = static_cast<std::uint32_t>(last);
    // A range given backwards, such as 0x20 then 0x10, is stored as first 0x10 and last 0x20.
    hook.first = std::min(a, b);
    hook.last = std::max(a, b);
    // append_hook takes the lock itself, and taking it twice is fatal, so the block above has to
    // end before this call.
    lua_pushinteger(lua, static_cast<lua_Integer>(append_hook(shared, std::move(hook), lua, callback)));
    return 1;
}

int on_exec(lua_State* lua, ScriptShared& shared, std::string& error) {
    return register_address_hook(lua, shared, error, AccessKind::Execute);
}
int on_read(lua_State* lua, ScriptShared& shared, std::string& error) {
    return register_address_hook(lua, shared, error, AccessKind::Read);
}
int on_write(lua_State* lua, ScriptShared& shared, std::string& error) {
    return register_address_hook(lua, shared, error, AccessKind::Write);
}

int on_frame(lua_State* lua, ScriptShared& shared, std::string& error) {
    if (lua_type(lua, 1) != LUA_TFUNCTION) {
        error = type_error(lua, 1, "Function");
        return -1;
    }
    // The lock taken here is a temporary that ends with the condition, which leaves append_hook
    // free to take it again.
    if (shared.lock()->processors.empty()) {
        error = "core exposes no processors";
        return -1;
    }
    Hook hook;
    hook.kind = HookKind::Frame;
    lua_pushinteger(lua, static_cast<lua_Integer>(append_hook(shared, std::move(hook), lua, 1)));
    return 1;
}

// Takes an event id, an optional integer value and the callback. With a value the hook fires only
// for events that carry it; without one it fires for each event with that id.
int on_event(lua_State* lua, ScriptShared& shared, std::string& error) {
    if (lua_type(lua, 1) != LUA_TSTRING) {
        error = "zelvo.on_event needs an event id";
        return -1;
    }
    const std::string id = lossy_string(lua, 1);
    Hook hook;
    hook.kind = HookKind::Event;
    int callback = 2;
    std::int64_t value = 0;
    if (numeric_integer(lua, 2, value)) {
        hook.kind = HookKind::EventValue;
        // The value is cut to 32 bits, so -1 is stored as 0xFFFFFFFF.
        hook.value = static_cast<std::uint32_t>(value);
        callback = 3;
    }
    if (lua_gettop(lua) < callback) {
        error = "zelvo.on_event needs a callback function";
        return -1;
    }
    if (lua_type(lua, callback) != LUA_TFUNCTION) {
        error = type_error(lua, callback, "Function");
        return -1;
    }
    {
        auto state = shared.lock();
        const auto found = std::find_if(state->event_ids.begin(), state->event_ids.end(),
                                        [&](const SharedString& e) { return equal_ignoring_case(e, id); });
        if (found == state->event_ids.end()) {
            std::string list;
            for (const SharedString& e : state->event_ids) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", e);
            error = fmt::format("unknown event `{}`, this core reports [{}]", id, list);
            return -1;
        }
        if (state->processors.empty()) {
            error = "core exposes no processors";
            return -1;
        }
        // The core's own spelling is stored, not the script's: the lookup ignores case, but
        // dispatch_events compares ids exactly.
        hook.event_id = *found;
    }
    lua_pushinteger(lua, static_cast<lua_Integer>(append_hook(shared, std::move(hook), lua, callback)));
    return 1;
}

int events(lua_State* lua, ScriptShared& shared, std::string&) {
    // The ids are copied so that the lock is gone before the Lua calls below, which allocate and
    // can raise errors.
    std::vector<SharedString> ids = shared.lock()->event_ids;
    lua_createtable(lua, static_cast<int>(ids.size()), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        lua_pushlstring(lua, ids[i].view().data(), ids[i].size());
        lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// Returns true if the hook existed and false for an unknown or already removed id. A hook may
// remove itself or others during a dispatch; ids already collected there then come back from
// call_hook as Gone.
int remove(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t id = 0;
    if (!integer_arg(lua, 1, id, error)) return -1;
    int function = LUA_NOREF;
    {
        auto state = shared.lock();
        const auto found = std::find_if(state->hooks.begin(), state->hooks.end(), [&](const Hook& h) {
            // Without the sign check, -1 would turn into the largest unsigned id in the cast.
            return id > 0 && h.id == static_cast<std::uint64_t>(id);
        });
        if (found != state->hooks.end()) {
            function = found->function;
            // Erasing in place keeps the remaining hooks in id order.
            state->hooks.erase(found);
            ++state->hooks_revision;
        }
    }
    if (function != LUA_NOREF) luaL_unref(lua, LUA_REGISTRYINDEX, function);
    lua_pushboolean(lua, function != LUA_NOREF);
    return 1;
}

// Empties the table and returns how many hooks were in it. The id counter is not reset, so an old
// id cannot come to name a later hook. Unlike ScriptHost::clear_hooks, this leaves the status and
// the pending request alone.
int clear_hooks(lua_State* lua, ScriptShared& shared, std::string&) {
    std::vector<Hook> removed;
    {
        auto state = shared.lock();
        removed.swap(state->hooks);
        ++state->hooks_revision;
    }
    for (const Hook& hook : removed) luaL_unref(lua, LUA_REGISTRYINDEX, hook.function);
    lua_pushinteger(lua, static_cast<lua_Integer>(removed.size()));
    return 1;
}

}  // namespace

// The ScriptHost constructor puts these in the global `zelvo` table, each as a closure with the
// ScriptShared pointer as its one upvalue.
const NativeEntry hook_natives[8] = {
    {"on_exec", trampoline<on_exec>},   {"on_read", trampoline<on_read>},         {"on_write", trampoline<on_write>},
    {"on_frame", trampoline<on_frame>}, {"on_event", trampoline<on_event>},       {"events", trampoline<events>},
    {"remove", trampoline<remove>},     {"clear_hooks", trampoline<clear_hooks>},
};

}  // namespace detail

// ---- indexes and dispatch ------------------------------------------------------------------

void ScriptHost::rebuild_hook_index() {
    auto state = shared_->lock();
    // The revision changes with each registration and removal, so an unchanged one means the
    // indexes still fit and a call costs almost nothing.
    if (state->hooks_revision == indexed_revision_) return;
    indexed_revision_ = state->hooks_revision;
    hook_breakpoints_.clear();
    watched_events_.clear();
    // Frame hooks go into neither index; run_frame_hooks finds them in the table itself.
    for (const Hook& hook : state->hooks) {
        if (hook.kind == HookKind::Address)
            hook_breakpoints_.push_back({hook.cpu_id, hook.region_id, hook.first, hook.last, hook.access});
        else if (hook.kind == HookKind::Event || hook.kind == HookKind::EventValue)
            watched_events_.push_back(hook.event_id);
    }
    // Sorting brings equal ids together for std::unique: hooks on b, a and b leave a and b.
    std::sort(watched_events_.begin(), watched_events_.end());
    watched_events_.erase(std::unique(watched_events_.begin(), watched_events_.end()), watched_events_.end());
}

// Runs one hook on the executor thread under the step budget. The callback gets `ints` in order
// and, if `detail` is present, that text and `pc` after them. An event with value 5 thus calls it
// with 5, the detail and the pc, three arguments in all. `shared_->core` is set only for the
// length of the call, so each way out clears it.
ScriptHost::HookCall ScriptHost::call_hook(DebugCore& core, std::uint64_t id, std::span<const std::int64_t> ints,
                                           std::optional<std::string_view> detail, std::uint32_t pc) {
    shared_->core = &core;
    int function = LUA_NOREF;
    {
        // The table is in id order: hooks are appended with increasing ids and removed in place.
        auto state = shared_->lock();
        const auto found = std::lower_bound(state->hooks.begin(), state->hooks.end(), id,
                                            [](const Hook& hook, std::uint64_t wanted) { return hook.id < wanted; });
        // Only the registry reference leaves this block. The lock must be released before the
        // script runs, since natives such as zelvo.remove take it again.
        if (found != state->hooks.end() && found->id == id) function = found->function;
    }
    if (function == LUA_NOREF) {
        shared_->core = nullptr;
        return HookCall::Gone;
    }
    std::optional<std::string> failure;
    try {
        lua_State* co = budget_.executor;
        // Clears whatever an earlier call left on the reused thread before the function and its
        // arguments are pushed.
        lua_resetthread(co);
        lua_rawgeti(co, LUA_REGISTRYINDEX, function);
        for (const std::int64_t value : ints) lua_pushinteger(co, value);
        int nargs = static_cast<int>(ints.size());
        if (detail) {
            lua_pushlstring(co, detail->data(), detail->size());
            lua_pushinteger(co, pc);
            nargs += 2;
        }
        // True marks a hook call, whose allowance is what the frame has left: with a limit of 1000
        // and 700 steps already charged, it may use 300.
        failure = run_with_budget(nargs, true);
    } catch (const detail::LuaPanic&) {
        // The pushes above run outside any protected call, so running out of memory there arrives
        // as this exception. The flag is cleared before renew_executor because the allocator
        // grants its extra reserve only while no script is running.
        budget_.in_script = false;
        renew_executor();
        failure = "not enough memory";
    }
    shared_->core = nullptr;
    if (failure) {
        // describe_error also marks the host as failed and clears all hooks, so the callers stop
        // their loops on Failed.
        describe_error(std::move(*failure));
        return HookCall::Failed;
    }
    return HookCall::Called;
}

namespace {
// Each dispatch call looks at no more than this many records; of 600 accesses, the last 88 reach
// no hook.
constexpr std::size_t dispatch_limit = 512;
}

// Matching an item against the hook table costs a step per hook; a frame's dispatch that spends
// the budget this way stops the script like a hook call that does.
bool ScriptHost::charge_matching(std::size_t hooks) {
    // The charge goes to the same frame total as the hook calls: 512 accesses against 100 hooks
    // cost 51200 steps before any callback runs.
    if (charge_frame(hooks)) return true;
    describe_error(budget_.message);
    return false;
}

// Returns how many hook calls completed. For each access the matching ids are collected under the
// lock and called after it is released, because a callback may change the table. A hook added by a
// callback misses the current access but can match the next one, since the table is scanned again.
std::size_t ScriptHost::dispatch_accesses(DebugCore& core, std::span<const AccessRecord> accesses) {
    if (activity_ != HostActivity::Active || accesses.empty()) return 0;
    std::size_t calls = 0;
    std::vector<std::uint64_t> ids;
    std::size_t matched = 0;
    for (const AccessRecord& access : accesses.first(std::min(accesses.size(), dispatch_limit))) {
        ids.clear();
        {
            auto state = shared_->lock();
            // The whole table is charged for, including hooks of other kinds, because the scan
            // steps over those too.
            matched = state->hooks.size();
            for (const Hook& hook : state->hooks) {
                if (hook.kind != HookKind::Address) continue;
                const Breakpoint bp{hook.cpu_id, hook.region_id, hook.first, hook.last, hook.access};
                if (bp.matches_access(access)) ids.push_back(hook.id);
            }
        }
        if (!charge_matching(matched)) break;
        const std::int64_t width = models::debugger::width_bytes(access.width);
        for (const std::uint64_t id : ids) {
            HookCall outcome;
            // Execute hooks receive the address and the pc; read and write hooks receive the
            // address, value, pc and width in bytes.
            if (access.kind == AccessKind::Execute) {
                const std::int64_t args[] = {access.address, access.pc};
                outcome = call_hook(core, id, args, std::nullopt, 0);
            } else {
                const std::int64_t args[] = {access.address, access.value, access.pc, width};
                outcome = call_hook(core, id, args, std::nullopt, 0);
            }
            if (outcome == HookCall::Failed) {
                // The failure has emptied the hook table, so the index revision is brought up to
                // date before leaving. The failed call is not counted.
                rebuild_hook_index();
                return calls;
            }
            if (outcome == HookCall::Called) ++calls;
        }
    }
    rebuild_hook_index();
    return calls;
}

// Works like dispatch_accesses, with the same limit, matching charge and stop on failure, but
// selects hooks by event id and, for EventValue hooks, by value as well.
std::size_t ScriptHost::dispatch_events(DebugCore& core, std::span<const CoreEvent> events) {
    if (activity_ != HostActivity::Active || events.empty()) return 0;
    std::size_t calls = 0;
    std::vector<std::uint64_t> ids;
    std::size_t matched = 0;
    for (const CoreEvent& event : events.first(std::min(events.size(), dispatch_limit))) {
        ids.clear();
        {
            auto state = shared_->lock();
            matched = state->hooks.size();
            for (const Hook& hook : state->hooks) {
                if (hook.kind != HookKind::Event && hook.kind != HookKind::EventValue) continue;
                if (hook.event_id.view() != event.id.view()) continue;
                if (hook.kind == HookKind::EventValue && hook.value != event.value) continue;
                ids.push_back(hook.id);
            }
        }
        if (!charge_matching(matched)) break;
        for (const std::uint64_t id : ids) {
            const std::int64_t args[] = {event.value};
            const HookCall outcome = call_hook(core, id, args, event.detail.view(), event.pc);
            if (outcome == HookCall::Failed) {
                rebuild_hook_index();
                return calls;
            }
            if (outcome == HookCall::Called) ++calls;
        }
    }
    rebuild_hook_index();
    return calls;
}

// Ends a frame: runs the frame hooks, then refills the budget that this frame's accesses, events
// and frame hooks shared. Without it the charges of later dispatches would keep adding up until
// the limit stopped the script.
void ScriptHost::run_frame_hooks(DebugCore& core) {
    if (activity_ != HostActivity::Active) return;
    std::vector<std::uint64_t> ids;
    std::uint64_t frame;
    {
        auto state = shared_->lock();
        // run_script sets the counter to 0, so the first frame hook call of a script receives 1.
        // Frames that end while the host is not active are not counted.
        frame = ++state->frame_counter;
        for (const Hook& hook : state->hooks)
            if (hook.kind == HookKind::Frame) ids.push_back(hook.id);
    }
    for (const std::uint64_t id : ids) {
        const std::int64_t args[] = {static_cast<std::int64_t>(frame)};
        if (call_hook(core, id, args, std::nullopt, 0) == HookCall::Failed) break;
    }
    // The frame is complete: the next one starts with the whole budget.
    budget_.frame_steps = 0;
    // Restores the time credit that account_time draws on when a call takes longer than its steps
    // explain.
    budget_.time_kept = detail::time_rates().kept_ns;
    rebuild_hook_index();
}

}  // namespace zelvo::scripting
