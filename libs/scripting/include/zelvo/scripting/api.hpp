#pragma once
// The documentation of the `zelvo` table the debugger's script panels show, and the text
// renderings the console functions, `print` and `string.format` share.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

struct lua_State;

namespace zelvo::scripting::api {

struct ReferenceEntry {
    std::string_view name;
    std::string_view signature;
    std::string_view description;
};

struct ReferenceGroup {
    std::string_view title;
    std::span<const ReferenceEntry> entries;
};

extern const std::array<ReferenceGroup, 4> REFERENCE;

// Every rendering stops at this many bytes and ends with `elision_mark` instead, so a huge string
// or table cannot flood the console.
inline constexpr std::size_t render_limit = 64 * 1024;
inline constexpr std::string_view elision_mark = " ...(truncated)";

// Items per table and nesting levels of the structured rendering.
inline constexpr std::size_t render_items = 64;
inline constexpr int render_depth = 4;

// The display text of the value at `index`: strings unquoted, tables and other objects as
// "<table 0x...>".
std::string display_text(lua_State* lua, int index);
// The structured rendering, tables expanded `depth` levels deep. Looking at a table's entries
// counts against the running call's step budget: the error is the budget's once it is spent.
std::expected<std::string, std::string> render_value(lua_State* lua, int index, int depth);
// Arguments first..top rendered (strings unquoted) and joined with one blank, counted the same way.
std::expected<std::string, std::string> join_args(lua_State* lua, int first);
// The shortest decimal text that reads back as `value`, never in exponent form.
std::string float_text(double value);

}  // namespace zelvo::scripting::api
