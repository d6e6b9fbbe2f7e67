#pragma once
// What the host, the hook table and the native functions share inside the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    {
        std::string error;
        results = F(lua, *shared, error);
        if (results < 0) lua_pushlstring(lua, error.data(), error.size());
    }
    if (results < 0) return lua_error(lua);
    return results;
}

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

}  // namespace zelvo::scripting::detail
