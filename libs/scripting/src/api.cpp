// The memory, processor and control functions of the `zelvo` table and the calling conventions
// they share.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "internal.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/scripting/api.hpp"

namespace zelvo::scripting::detail {

// ---- conventions ---------------------------------------------------------------------------

std::string type_error(lua_State* lua, int index, std::string_view expected) {
    // Lua names an absent argument "no value"; it is reported as "nil" here, so leaving an
    // argument out and passing nil read the same: "type error, expected String, found nil".
    const char* found = lua_type(lua, index) == LUA_TNONE ? "nil" : luaL_typename(lua, index);
    return fmt::format("type error, expected {}, found {}", expected, found);
}

// Accepts what Lua itself converts to an integer: integers, floats with no fraction such as 3.0,
// and strings that spell such numbers; 3.5 fails. Nil fails as well, so callers with an optional
// integer test for it first. On failure `error` is filled in and `out` holds 0.
bool integer_arg(lua_State* lua, int index, std::int64_t& out, std::string& error) {
    int ok = 0;
    out = lua_tointegerx(lua, index, &ok);
    if (ok == 0) error = type_error(lua, index, integer_type);
    return ok != 0;
}

// With `optional` set, an absent or nil argument succeeds and leaves `out` empty, which the
// resolvers below take as a request for the default. With it unset, success guarantees that `out`
// holds a value, so callers may dereference it.
bool name_arg(lua_State* lua, int index, bool optional, std::optional<std::string>& out, std::string& error) {
    out.reset();
    if (optional && lua_isnoneornil(lua, index)) return true;
    // The type is tested before lua_tolstring because that call would also accept a number and
    // turn the stack slot into a string. A number is therefore a type error here, and so is a
    // string that is not valid UTF-8.
    if (lua_type(lua, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* data = lua_tolstring(lua, index, &length);
        const std::string_view text(data, length);
        if (text::is_valid_utf8(text)) {
            out = std::string(text);
            return true;
        }
    }
    error = type_error(lua, index, "String");
    return false;
}

// Converts toward zero, so -2.7 becomes -2. Casting NaN or an out-of-range double to an integer is
// undefined behaviour in C++, so those cases are answered before the cast.
std::int64_t saturate(double value) noexcept {
    if (std::isnan(value)) return 0;
    // The bound is 2^63 with `>=` because the largest int64 has no exact double. The lower bound
    // -2^63 is exact and itself fits, so a strict `<` is right there.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Folds ASCII letters only, byte by byte, so the result does not depend on the locale and bytes of
// multi-byte characters must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// For callers that have already found a string at `index`. Unlike name_arg, malformed UTF-8 is
// decoded lossily instead of being refused.
std::string lossy_string(lua_State* lua, int index) {
    std::size_t length = 0;
    const char* data = lua_tolstring(lua, index, &length);
    return text::decode_utf8_lossy(std::string_view(data, length));
}

std::optional<std::string> string_field(lua_State* lua, int table, const char* name) {
    // Made absolute first, because pushing the key would shift what a negative index refers to.
    table = lua_absindex(lua, table);
    lua_pushstring(lua, name);
    std::optional<std::string> out;
    // The raw read bypasses metamethods. A field of another type counts as absent, so `region = 5`
    // in the options of find selects the default region rather than failing.
    if (lua_rawget(lua, table) == LUA_TSTRING) out = lossy_string(lua, -1);
    lua_pop(lua, 1);
    return out;
}

// Without a name the first processor is chosen; an empty processor list gives nullopt. The result
// is the id as the core lists it, not the script's spelling, and a match on either id or display
// name is enough.
std::optional<SharedString> resolve_cpu(ScriptShared& shared, const std::optional<std::string>& name) {
    auto state = shared.lock();
    for (const CpuInfo& info : state->processors)
        if (!name || equal_ignoring_case(info.id, *name) || equal_ignoring_case(info.name, *name)) return info.id;
    return std::nullopt;
}

namespace {

// Returns the id as listed by the core, whatever letter case the script used. On failure `error`
// lists the ids that would have been accepted.
std::optional<SharedString> resolve_region(ScriptShared& shared, const std::optional<std::string>& name,
                                           std::string& error) {
    auto state = shared.lock();
    if (!name) {
        // The default is the region of the first processor, which need not be the first entry in
        // `regions`. With no processors, control falls through to the error, which then shows an
        // empty name.
        if (!state->processors.empty()) return state->processors.front().region;
    } else {
        for (const MemoryRegion& region : state->regions)
            if (equal_ignoring_case(region.id, *name)) return region.id;
    }
    std::string list;
    for (const MemoryRegion& region : state->regions)
        list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", region.id);
    error = fmt::format("unknown region `{}`, this core has [{}]", name.value_or(""), list);
    return std::nullopt;
}

// The byte a table element stands for in zelvo.write and zelvo.find.
std::uint8_t element_byte(lua_State* lua, int index) {
    // Numbers keep their low eight bits: 0x1FF gives 0xFF, -1 gives 255, and 300.7 is cut to 300
    // and gives 44. Nil, strings and other types give 0 instead of an error, so numeric strings
    // are not converted.
    switch (lua_type(lua, index)) {
        case LUA_TNUMBER:
            if (lua_isinteger(lua, index)) return static_cast<std::uint8_t>(lua_tointeger(lua, index));
            return static_cast<std::uint8_t>(saturate(lua_tonumber(lua, index)));
        case LUA_TBOOLEAN: return lua_toboolean(lua, index) ? 1 : 0;
        default: return 0;
    }
}

std::vector<std::uint8_t> table_bytes(lua_State* lua, int table) {
    // The raw length ignores a `__len` metamethod. Holes that fall inside this length are read as
    // nil and become zero bytes, which keeps later elements at their offsets.
    const auto n = static_cast<lua_Integer>(lua_rawlen(lua, table));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(lua, table, i);
        bytes.push_back(element_byte(lua, -1));
        // Popping inside the loop keeps the Lua stack level however long the table is.
        lua_pop(lua, 1);
    }
    return bytes;
}

void push_bytes(lua_State* lua, std::span<const std::uint8_t> bytes) {
    lua_createtable(lua, static_cast<int>(bytes.size()), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        lua_pushinteger(lua, bytes[i]);
        // Lua sequences start at 1, so byte 0 goes to index 1. lua_rawseti pops the value, which
        // leaves the table on top for the next round and as the result.
        lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
    }
}

void push_ids(lua_State* lua, const std::vector<SharedString>& ids) {
    lua_createtable(lua, static_cast<int>(ids.size()), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        lua_pushlstring(lua, ids[i].view().data(), ids[i].size());
        lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
    }
}

// ---- memory --------------------------------------------------------------------------------

bool region_and_core(ScriptShared& shared, const std::optional<std::string>& name, SharedString& region,
                     std::string& error) {
    // The name is resolved before the core is tested, so a wrong region name is reported even when
    // no core is present. `region` is assigned only when both checks pass; callers may use
    // `shared.core` without a further null test.
    auto id = resolve_region(shared, name, error);
    if (!id) return false;
    if (shared.core == nullptr) {
        error = std::string(no_core);
        return false;
    }
    region = std::move(*id);
    return true;
}

// Like the other natives here, it returns the number of values it pushed, or -1 once `error` holds
// the message. The `||` chains in these functions stop at the first failing check, so that check's
// message is the one kept.
template <unsigned Bytes>
int peek_value(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0;
    std::optional<std::string> name;
    SharedString region;
    if (!integer_arg(lua, 1, address, error) || !name_arg(lua, 2, true, name, error) ||
        !region_and_core(shared, name, region, error))
        return -1;
    // The address is reduced to its low 32 bits, so -1 addresses 0xFFFFFFFF.
    const auto bytes = shared.core->peek_memory(region, static_cast<std::uint32_t>(address), Bytes);
    // Bytes are combined little-endian: 0x34 followed by 0x12 gives 0x1234. A failed peek yields
    // 0, and bytes missing from a short one count as 0; neither raises an error, in contrast to
    // bus_read_value.
    std::uint32_t value = 0;
    if (bytes)
        for (std::size_t i = 0; i < std::min<std::size_t>(Bytes, bytes->size()); ++i)
            value |= std::uint32_t{(*bytes)[i]} << (8 * i);
    lua_pushinteger(lua, value);
    return 1;
}

template <BusWidth Width>
int bus_read_value(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0;
    std::optional<std::string> name;
    SharedString region;
    if (!integer_arg(lua, 1, address, error) || !name_arg(lua, 2, true, name, error) ||
        !region_and_core(shared, name, region, error))
        return -1;
    // This goes through bus_read instead of peek_memory, and a failed access is passed to the
    // script as an error rather than read as 0.
    const auto value = shared.core->bus_read(region, static_cast<std::uint32_t>(address), Width);
    if (!value) {
        error = value.error().message();
        return -1;
    }
    lua_pushinteger(lua, *value);
    return 1;
}

template <BusWidth Width>
int bus_write_value(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0, value = 0;
    std::optional<std::string> name;
    SharedString region;
    if (!integer_arg(lua, 1, address, error) || !integer_arg(lua, 2, value, error) ||
        !name_arg(lua, 3, true, name, error) || !region_and_core(shared, name, region, error))
        return -1;
    // The value is cut to 32 bits but not to `Width`; both are handed to the core together. True
    // is pushed on success, while a failure takes the error path, so scripts do not get false from
    // here.
    const auto done =
        shared.core->bus_write(region, static_cast<std::uint32_t>(address), Width, static_cast<std::uint32_t>(value));
    if (!done) {
        error = done.error().message();
        return -1;
    }
    lua_pushboolean(lua, 1);
    return 1;
}

// Most bytes one zelvo.read returns. Longer requests are shortened silently: 5000 yields at most
// 4096.
constexpr std::int64_t read_limit = 4096;

int read_bytes(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0, length = 0;
    std::optional<std::string> name;
    SharedString region;
    if (!integer_arg(lua, 1, address, error) || !integer_arg(lua, 2, length, error) ||
        !name_arg(lua, 3, true, name, error) || !region_and_core(shared, name, region, error))
        return -1;
    // A negative length becomes 0 and gives an empty table. Clamping in signed 64-bit must come
    // before the cast, or -1 would turn into a huge size.
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, read_limit));
    std::vector<std::uint8_t> bytes;
    // A failed peek falls back to the still empty vector, so the script gets an empty table, and a
    // short peek gives a shorter one. The table's length therefore tells how much was read.
    if (count > 0) bytes = shared.core->peek_memory(region, static_cast<std::uint32_t>(address), count).value_or(bytes);
    if (bytes.size() > count) bytes.resize(count);
    push_bytes(lua, bytes);
    return 1;
}

int write_bytes(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0;
    std::optional<std::string> name;
    SharedString region;
    if (!integer_arg(lua, 1, address, error)) return -1;
    if (lua_type(lua, 2) != LUA_TTABLE) {
        error = type_error(lua, 2, "Table");
        return -1;
    }
    if (!name_arg(lua, 3, true, name, error)) return -1;
    // The table is converted before the region is resolved, so `bytes` is complete by the time the
    // core is called and no Lua access happens between the lookup and the patch.
    const std::vector<std::uint8_t> bytes = table_bytes(lua, 2);
    if (!region_and_core(shared, name, region, error)) return -1;
    // Writes through patch_memory rather than bus_write, and hands the script the count that call
    // reports.
    const std::size_t written = shared.core->patch_memory(region, static_cast<std::uint32_t>(address), bytes);
    lua_pushinteger(lua, static_cast<lua_Integer>(written));
    return 1;
}

int regions(lua_State* lua, ScriptShared& shared, std::string&) {
    std::vector<SharedString> ids;
    for (const MemoryRegion& region : shared.lock()->regions) ids.push_back(region.id);
    push_ids(lua, ids);
    return 1;
}

// Largest number of bytes fetched by one peek in find, and so the largest amount charged to the
// step budget at once.
constexpr std::size_t find_window = 16384;
constexpr std::size_t find_pattern_limit = 16384;

// Integer-like option value: integers unchanged, floats truncated with saturation, booleans 1/0,
// anything else 0.
std::int64_t option_integer(lua_State* lua, int index) {
    switch (lua_type(lua, index)) {
        case LUA_TNUMBER:
            if (lua_isinteger(lua, index)) return lua_tointeger(lua, index);
            return saturate(lua_tonumber(lua, index));
        case LUA_TBOOLEAN: return lua_toboolean(lua, index) ? 1 : 0;
        // Numeric strings land here too: `limit = "16"` reads as 0 and is then raised to 1, and
        // `start = "16"` reads as 0.
        default: return 0;
    }
}

int find(lua_State* lua, ScriptShared& shared, std::string& error) {
    const bool has_options = !lua_isnoneornil(lua, 2);
    if (has_options && lua_type(lua, 2) != LUA_TTABLE) {
        error = type_error(lua, 2, "Table");
        return -1;
    }
    std::vector<std::uint8_t> pattern;
    if (lua_type(lua, 1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* data = lua_tolstring(lua, 1, &length);
        // A string pattern is taken as raw bytes, with embedded zeros kept and no UTF-8 check,
        // since it may describe arbitrary memory.
        pattern.assign(data, data + length);
    } else if (lua_type(lua, 1) == LUA_TTABLE) {
        pattern = table_bytes(lua, 1);
    } else {
        error = "zelvo.find needs a string or byte table";
        return -1;
    }
    // The matcher reads `pattern[0]` and `fallback[n - 1]`, so it needs at least one byte.
    if (pattern.empty()) {
        error = "zelvo.find needs a non-empty pattern";
        return -1;
    }
    if (pattern.size() > find_pattern_limit) {
        error = fmt::format("zelvo.find patterns are limited to {} bytes", find_pattern_limit);
        return -1;
    }
    std::optional<std::string> region_name;
    std::optional<std::uint32_t> start;
    std::int64_t limit = 256;
    if (has_options) {
        region_name = string_field(lua, 2, "region");
        lua_pushliteral(lua, "start");
        // lua_rawget replaces the key with the value, so one pop per option restores the stack.
        // Any value but nil counts as given, even false, which reads as 0. The cast keeps the low
        // 32 bits.
        if (lua_rawget(lua, 2) != LUA_TNIL) start = static_cast<std::uint32_t>(option_integer(lua, -1));
        lua_pop(lua, 1);
        lua_pushliteral(lua, "limit");
        // Zero and negative limits become 1 and large ones 4096, so the search loop always has
        // room for a first match.
        if (lua_rawget(lua, 2) != LUA_TNIL) limit = std::clamp<std::int64_t>(option_integer(lua, -1), 1, 4096);
        lua_pop(lua, 1);
    }
    auto id = resolve_region(shared, region_name, error);
    if (!id) return -1;
    std::uint64_t base = 0, end = 0;
    {
        // The bounds are copied out inside this scope so that `state` is released before the scan,
        // which may make many core calls. The id is looked up again, so a region that has gone
        // since resolve_region is reported rather than assumed.
        auto state = shared.lock();
        const auto found = std::find_if(state->regions.begin(), state->regions.end(),
                                        [&](const MemoryRegion& r) { return equal_ignoring_case(r.id, *id); });
        if (found == state->regions.end()) {
            error = "unknown memory region";
            return -1;
        }
        base = found->base;
        end = found->end();
    }
    if (end == 0) {
        error = fmt::format("region `{}` has no searchable size", *id);
        return -1;
    }
    // A start below the region is raised to its base. One at or past the end is lowered to `end`,
    // which skips the loop and returns an empty table rather than an error.
    std::uint64_t at = start ? std::max<std::uint64_t>(*start, base) : base;
    at = std::min(at, end);
    const std::size_t n = pattern.size();
    // Knuth-Morris-Pratt over the region read in windows: the matcher's state carries across a
    // seam, so every byte is read once and looked at a bounded number of times; the bytes read
    // count against the call's step budget.
    std::vector<std::size_t> fallback(n, 0);
    // `fallback[i]` becomes the length of the longest proper prefix of the pattern that also ends
    // at position i. For the bytes 1 2 1 2 3 the table is 0 0 1 2 0, so a mismatch after 1 2 1 2
    // resumes with two bytes already matched.
    for (std::size_t i = 1, k = 0; i < n; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = fallback[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        fallback[i] = k;
    }
    std::vector<std::uint32_t> found;
    std::size_t matched = 0;
    while (at < end && found.size() < static_cast<std::size_t>(limit)) {
        const auto width = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, find_window));
        if (shared.core == nullptr) {
            error = std::string(no_core);
            return -1;
        }
        // Charged before the read, so an exhausted budget stops the call without another peek. The
        // full window is charged even if the peek returns fewer bytes, and matches found so far
        // are dropped in favour of the error.
        if (!charge(lua, width)) {
            error = std::string(budget_error(lua));
            return -1;
        }
        const std::vector<std::uint8_t> bytes =
            shared.core->peek_memory(*id, static_cast<std::uint32_t>(at), width).value_or(std::vector<std::uint8_t>{});
        if (bytes.empty()) {
            // Nothing readable there: no match runs across it.
            matched = 0;
            // The whole window is skipped. Without this step an unreadable window would be tried
            // again until the budget ran out.
            at += width;
            continue;
        }
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            while (matched > 0 && bytes[k] != pattern[matched]) matched = fallback[matched - 1];
            if (bytes[k] == pattern[matched]) ++matched;
            if (matched == n) {
                // `at + k` is the address of the match's last byte, so its first lies n - 1 lower.
                // With n = 4, at = 0x4000 and k = 1 the result is 0x3FFE, a match that began in
                // the previous window.
                found.push_back(static_cast<std::uint32_t>(at + k + 1 - n));
                // Leaves the inner loop; the outer condition then ends the search on the same
                // test.
                if (found.size() >= static_cast<std::size_t>(limit)) break;
                // Continuing from the fallback finds overlapping matches: the pattern 1 1 in 1 1 1
                // is reported twice. It also brings `matched` back below n, which the next
                // `pattern[matched]` relies on.
                matched = fallback[n - 1];
            }
        }
        // Advances by what was actually returned, so after a short read the next window starts at
        // the very next byte and a partial match stays valid.
        at += bytes.size();
    }
    lua_createtable(lua, static_cast<int>(found.size()), 0);
    for (std::size_t i = 0; i < found.size(); ++i) {
        lua_pushinteger(lua, found[i]);
        lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// ---- processors ----------------------------------------------------------------------------

bool cpu_and_core(ScriptShared& shared, const std::optional<std::string>& name, SharedString& cpu, std::string& error) {
    // The processor counterpart of region_and_core, with the same order: name first, then the
    // core. `cpu` is assigned only on success.
    auto id = resolve_cpu(shared, name);
    if (!id) {
        error = fmt::format("unknown cpu `{}`", name.value_or(""));
        return false;
    }
    if (shared.core == nullptr) {
        error = std::string(no_core);
        return false;
    }
    cpu = std::move(*id);
    return true;
}

int cpus(lua_State* lua, ScriptShared& shared, std::string&) {
    std::vector<SharedString> ids;
    for (const CpuInfo& info : shared.lock()->processors) ids.push_back(info.id);
    push_ids(lua, ids);
    return 1;
}

int pc(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::optional<std::string> name;
    SharedString cpu;
    if (!name_arg(lua, 1, true, name, error) || !cpu_and_core(shared, name, cpu, error)) return -1;
    lua_pushinteger(lua, shared.core->pc(cpu));
    return 1;
}

int setpc(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::int64_t address = 0;
    std::optional<std::string> name;
    SharedString cpu;
    if (!integer_arg(lua, 1, address, error) || !name_arg(lua, 2, true, name, error) ||
        !cpu_and_core(shared, name, cpu, error))
        return -1;
    // The low 32 bits of the address are used. Returning 0 means the script gets no value back.
    shared.core->set_pc(cpu, static_cast<std::uint32_t>(address));
    return 0;
}

int reg(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::optional<std::string> register_name, name;
    SharedString cpu;
    if (!name_arg(lua, 1, false, register_name, error) || !name_arg(lua, 2, true, name, error) ||
        !cpu_and_core(shared, name, cpu, error))
        return -1;
    const RegisterView view = shared.core->registers(cpu);
    for (const auto& entry : view.registers) {
        if (equal_ignoring_case(entry.name, *register_name)) {
            lua_pushinteger(lua, entry.value);
            return 1;
        }
    }
    // An unknown register gives nil, not an error, so a script can probe for a register; an
    // unknown processor is still an error.
    lua_pushnil(lua);
    return 1;
}

int setreg(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::optional<std::string> register_name, name;
    std::int64_t value = 0;
    SharedString cpu;
    if (!name_arg(lua, 1, false, register_name, error) || !integer_arg(lua, 2, value, error) ||
        !name_arg(lua, 3, true, name, error) || !cpu_and_core(shared, name, cpu, error))
        return -1;
    // The register name is passed on as the script wrote it, without the case-insensitive search
    // that reg does. The boolean from set_register becomes the script's result.
    lua_pushboolean(lua, shared.core->set_register(cpu, *register_name, static_cast<std::uint32_t>(value)));
    return 1;
}

template <bool Flags>
int register_table(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::optional<std::string> name;
    SharedString cpu;
    if (!name_arg(lua, 1, true, name, error) || !cpu_and_core(shared, name, cpu, error)) return -1;
    const RegisterView view = shared.core->registers(cpu);
    // The sizes are hints for the hash part, as the keys are names. The result is a snapshot:
    // changing the table does not change the processor.
    lua_createtable(lua, 0, static_cast<int>(Flags ? view.flags.size() : view.registers.size()));
    if constexpr (Flags) {
        for (const auto& flag : view.flags) {
            lua_pushlstring(lua, flag.name.view().data(), flag.name.size());
            lua_pushboolean(lua, flag.set);
            // lua_rawset takes the key and value from the top of the stack, so the table sits at
            // -3. If two entries share a name, the later one stays.
            lua_rawset(lua, -3);
        }
    } else {
        for (const auto& entry : view.registers) {
            lua_pushlstring(lua, entry.name.view().data(), entry.name.size());
            lua_pushinteger(lua, entry.value);
            lua_rawset(lua, -3);
        }
    }
    return 1;
}

// ---- control and output --------------------------------------------------------------------

constexpr std::array<std::string_view, 12> button_names = {"Up", "Down", "Left", "Right", "A",     "B",
                                                           "X",  "Y",    "L",    "R",     "Start", "Select"};

int pause(lua_State*, ScriptShared& shared, std::string&) {
    // This records a request in the shared state and does not stop anything itself. There is one
    // slot, so pause followed by resume before it is consumed leaves Resume.
    shared.lock()->request = ScriptRequest::Pause;
    return 0;
}

int resume(lua_State*, ScriptShared& shared, std::string&) {
    shared.lock()->request = ScriptRequest::Resume;
    return 0;
}

int button(lua_State* lua, ScriptShared& shared, std::string& error) {
    std::optional<std::string> name;
    if (!name_arg(lua, 1, false, name, error)) return -1;
    // A real boolean is required. Lua's own truth rule would treat 0 as true, so accepting numbers
    // would make `button("A", 0)` a press.
    if (lua_type(lua, 2) != LUA_TBOOLEAN) {
        error = type_error(lua, 2, "Boolean");
        return -1;
    }
    const bool pressed = lua_toboolean(lua, 2) != 0;
    std::int64_t player = 0;
    // An absent or nil player keeps port 0.
    if (!lua_isnoneornil(lua, 3) && !integer_arg(lua, 3, player, error)) return -1;
    const auto found = std::find_if(button_names.begin(), button_names.end(),
                                    [&](std::string_view b) { return equal_ignoring_case(b, *name); });
    if (found == button_names.end()) {
        error = fmt::format("unknown button `{}`", *name);
        return -1;
    }
    if (shared.core == nullptr) {
        error = std::string(no_core);
        return -1;
    }
    // A negative player becomes port 0 and an oversized one the largest unsigned value; clamping
    // first keeps the cast from wrapping a large number onto a low port.
    const auto port = static_cast<unsigned>(std::clamp<std::int64_t>(player, 0, std::numeric_limits<unsigned>::max()));
    // The position in `button_names` is cast straight to Button, so the array order must stay
    // equal to the enum's values. "Left" is index 2 and becomes the Button with value 2.
    shared.core->set_button(port, static_cast<Button>(found - button_names.begin()), pressed);
    return 0;
}

int frame(lua_State* lua, ScriptShared& shared, std::string&) {
    lua_pushinteger(lua, static_cast<lua_Integer>(shared.lock()->frame_counter));
    return 1;
}

int status(lua_State* lua, ScriptShared& shared, std::string& error) {
    // The text is joined before the shared state is taken, so a failed join returns with the old
    // status untouched.
    auto text = api::join_args(lua, 1);
    if (!text) {
        error = std::move(text.error());
        return -1;
    }
    auto state = shared.lock();
    // An empty text removes the status instead of storing an empty string.
    if (text->empty())
        state->status.reset();
    else
        state->status = SharedString(std::move(*text));
    return 0;
}

template <ConsoleLevel Level>
int console_line(lua_State* lua, ScriptShared& shared, std::string& error) {
    auto text = api::join_args(lua, 1);
    if (!text) {
        error = std::move(text.error());
        return -1;
    }
    // The level is fixed by the template argument, so log, warn and error share this body. If
    // joining fails, nothing is pushed to the console.
    shared.lock()->console.push(Level, std::move(*text));
    return 0;
}

int hex(lua_State* lua, ScriptShared&, std::string& error) {
    std::int64_t value = 0, digits = 2;
    if (!integer_arg(lua, 1, value, error)) return -1;
    if (!lua_isnoneornil(lua, 2) && !integer_arg(lua, 2, digits, error)) return -1;
    // A 64-bit value has at most 16 hex digits, so a wider field would add nothing but zeros.
    digits = std::clamp<std::int64_t>(digits, 1, 16);
    // `digits` is a minimum width, not a cut-off: with the default of 2, 10 gives "$0A" and 300
    // gives "$12C". The unsigned cast shows negatives in two's complement, so -1 gives "$" and
    // sixteen F's.
    const std::string text = fmt::format("${:0{}X}", static_cast<std::uint64_t>(value), digits);
    lua_pushlstring(lua, text.data(), text.size());
    return 1;
}

int dump(lua_State* lua, ScriptShared&, std::string& error) {
    // Called without arguments, it pushes nil so that index 1 exists and is rendered like an
    // explicit nil. Arguments after the first are ignored.
    if (lua_gettop(lua) == 0) lua_pushnil(lua);
    const auto text = api::render_value(lua, 1, api::render_depth);
    if (!text) {
        error = text.error();
        return -1;
    }
    lua_pushlstring(lua, text->data(), text->size());
    return 1;
}

}  // namespace

// Script names on the left, bodies on the right. The sized reads peek and the bus_ ones use the
// bus, whereas write8, write16 and write32 use the bus although their names do not say so. Keep
// the array size in step with the entries, since a larger size would leave empty ones at the end.
const NativeEntry memory_natives[14] = {
    {"read8", trampoline<peek_value<1>>},
    {"read16", trampoline<peek_value<2>>},
    {"read24", trampoline<peek_value<3>>},
    {"read32", trampoline<peek_value<4>>},
    {"bus_read8", trampoline<bus_read_value<BusWidth::Byte>>},
    {"bus_read16", trampoline<bus_read_value<BusWidth::Half>>},
    {"bus_read32", trampoline<bus_read_value<BusWidth::Word>>},
    {"read", trampoline<read_bytes>},
    {"write8", trampoline<bus_write_value<BusWidth::Byte>>},
    {"write16", trampoline<bus_write_value<BusWidth::Half>>},
    {"write32", trampoline<bus_write_value<BusWidth::Word>>},
    {"write", trampoline<write_bytes>},
    {"regions", trampoline<regions>},
    {"find", trampoline<find>},
};

// `registers` and `flags` are the two forms of register_table, chosen by its boolean argument.
const NativeEntry cpu_natives[7] = {
    {"cpus", trampoline<cpus>},
    {"pc", trampoline<pc>},
    {"setpc", trampoline<setpc>},
    {"reg", trampoline<reg>},
    {"setreg", trampoline<setreg>},
    {"registers", trampoline<register_table<false>>},
    {"flags", trampoline<register_table<true>>},
};

// `hex` and `dump` ignore the shared state and work without a core; of the others here, `button`
// is the one that calls the core directly.
const NativeEntry control_natives[10] = {
    {"pause", trampoline<pause>},
    {"resume", trampoline<resume>},
    {"button", trampoline<button>},
    {"frame", trampoline<frame>},
    {"status", trampoline<status>},
    {"log", trampoline<console_line<ConsoleLevel::Log>>},
    {"warn", trampoline<console_line<ConsoleLevel::Warning>>},
    {"error", trampoline<console_line<ConsoleLevel::Error>>},
    {"hex", trampoline<hex>},
    {"dump", trampoline<dump>},
};

}  // namespace zelvo::scripting::detail
