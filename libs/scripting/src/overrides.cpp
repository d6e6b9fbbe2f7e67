// The replaced globals: `print` into the script console, an integer-only `tonumber`, and a
// self-contained `string.format`.

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "internal.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/scripting/api.hpp"

namespace zelvo::scripting::detail {

namespace {

// The text is joined before the shared state is locked, so the lock is not held while the
// arguments are turned into text. A failed join hands its message to the trampoline and nothing
// reaches the console.
int print(lua_State* lua, ScriptShared& shared, std::string& error) {
    auto text = api::join_args(lua, 1);
    if (!text) {
        error = std::move(text.error());
        return -1;
    }
    shared.lock()->console.push(ConsoleLevel::Log, std::move(*text));
    return 0;
}

// An optional sign and at least one digit of the base, nothing else; nullopt on overflow.
std::optional<std::int64_t> parse_integer(std::string_view digits, int base) {
    // The sign is taken off by hand because std::from_chars accepts none for an unsigned value; a
    // second sign, as in "--5", therefore fails the parse.
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // "12z" parses as 12 without an error code and leaves the z behind, so the end pointer has to
    // be checked as well.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // The negative side reaches one further than the positive one: "-9223372036854775808" has
        // the magnitude max + 1, and 0 - magnitude wraps as unsigned to the bits of the smallest
        // int64, with no signed overflow on the way.
        if (magnitude > max + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// The type is tested before lua_tolstring is called, because that call would turn a number on the
// stack into a string in place. Booleans, tables, nil and a missing argument give nullopt.
std::optional<std::int64_t> to_integer(lua_State* lua, int index) {
    switch (lua_type(lua, index)) {
        case LUA_TNUMBER:
            if (lua_isinteger(lua, index)) return lua_tointeger(lua, index);
            return saturate(lua_tonumber(lua, index));
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* data = lua_tolstring(lua, index, &length);
            const std::string_view raw(data, length);
            if (!text::is_valid_utf8(raw)) return std::nullopt;
            const std::string_view s = text::trim_white_space(raw);
            // The prefix is looked for ahead of any sign: "0x1F" gives 31, a bare "0x" has no
            // digits left and gives nullopt, and "-0x10" goes to the decimal parse, stops at the x
            // and gives nullopt too.
            if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return parse_integer(s.substr(2), 16);
            return parse_integer(s, 10);
        }
        default: return std::nullopt;
    }
}

int tonumber(lua_State* lua, ScriptShared&, std::string& error) {
    // A string is read through once for its encoding and once for its digits.
    std::size_t length = 0;
    // The length stays 0 for any other type, which then costs nothing; a string of 160 bytes costs
    // 10 steps.
    if (lua_type(lua, 1) == LUA_TSTRING) lua_tolstring(lua, 1, &length);
    if (!detail::charge(lua, length / 16)) {
        error = std::string(detail::budget_error(lua));
        return -1;
    }
    // A value that does not convert gives the script nil, not an error. No argument after the
    // first is read.
    const auto value = to_integer(lua, 1);
    if (value)
        lua_pushinteger(lua, *value);
    else
        lua_pushnil(lua);
    return 1;
}

// Widths and precisions above this cannot be rendered: a directive like %99999999999d would
// otherwise ask for gigabytes.
constexpr std::uint64_t format_limit = 65535;
constexpr std::string_view out_of_range = "Formatting argument out of range";

// There is no failing case: nil, a missing argument, a table or a string gives 0, so even the
// string "12" prints as 0 under %d. Floats are truncated and saturated.
std::int64_t format_integer(lua_State* lua, int index) {
    switch (lua_type(lua, index)) {
        case LUA_TNUMBER:
            if (lua_isinteger(lua, index)) return lua_tointeger(lua, index);
            return saturate(lua_tonumber(lua, index));
        case LUA_TBOOLEAN: return lua_toboolean(lua, index) ? 1 : 0;
        default: return 0;
    }
}

double format_float(lua_State* lua, int index) {
    if (lua_type(lua, index) == LUA_TNUMBER) return lua_tonumber(lua, index);
    return 0.0;
}

std::string special_float(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

std::string fixed(double value, std::uint64_t precision) {
    if (!std::isfinite(value)) return special_float(value);
    // The largest double has 309 digits before the point; with a sign and the point that is 311
    // characters, so 330 plus the precision holds any finite value. The caller has already bounded
    // the precision, which also keeps the cast to int in range.
    std::string out(330 + precision, '\0');
    const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed,
                                         static_cast<int>(precision));
    if (ec != std::errc()) return special_float(value);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// The shortest mantissa, then "e" and the exponent with no "+" and no leading zeros.
std::string exponent(double value) {
    // For example 1500.0 is written as "1.5e+03" and leaves as "1.5e3"; 0.00001 goes from "1e-05"
    // to "1e-5".
    if (!std::isfinite(value)) return special_float(value);
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return special_float(value);
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const auto e = text.find('e');
    std::string out(text.substr(0, e));
    std::string_view exp = text.substr(e + 1);
    // std::to_chars puts a sign in front of every exponent, so the first character can be dropped
    // unseen once it has been tested. The loop after it keeps the last digit, so "00" becomes "0".
    const bool negative = exp.front() == '-';
    exp.remove_prefix(1);
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += 'e';
    if (negative) out += '-';
    out += exp;
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// 0xC3 0xA9 takes one column when a field is padded.
std::size_t scalar_count(std::string_view s) {
    std::size_t count = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// All the bytes of a string argument (invalid UTF-8 replaced), the display text of any other
// value: a value the script gets back is never cut to the console's bound.
std::string whole_text(lua_State* lua, int index) {
    if (lua_type(lua, index) != LUA_TSTRING) return api::display_text(lua, index);
    std::size_t length = 0;
    const char* data = lua_tolstring(lua, index, &length);
    const std::string_view bytes(data, length);
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    return text::decode_utf8_lossy(bytes);
}

// Walks the format once, copying plain bytes and building one fragment per directive. Each
// fragment is converted, padded, checked against memory and budget, and then appended, so an
// oversized result stops at the directive that causes it.
int format(lua_State* lua, ScriptShared&, std::string& error) {
    if (lua_type(lua, 1) != LUA_TSTRING) {
        error = "string.format needs a format string";
        return -1;
    }
    std::size_t length = 0;
    const char* data = lua_tolstring(lua, 1, &length);
    std::string_view fmt_text(data, length);
    // A format that is not valid UTF-8 is treated as empty, so the call returns an empty string
    // and not an error.
    if (!text::is_valid_utf8(fmt_text)) fmt_text = {};
    std::string out;
    int next_arg = 2;
    std::size_t i = 0;
    while (i < fmt_text.size()) {
        const char c = fmt_text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // A lone "%" at the end stops the walk and is dropped; so is a directive with no
        // conversion letter, such as "%5", further down.
        if (i + 1 >= fmt_text.size()) break;
        if (fmt_text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        while (j < fmt_text.size() &&
               (std::isdigit(static_cast<unsigned char>(fmt_text[j])) || fmt_text[j] == ' ' || fmt_text[j] == '#' ||
                fmt_text[j] == '+' || fmt_text[j] == '-' || fmt_text[j] == '.'))
            ++j;
        if (j >= fmt_text.size()) break;
        const std::string_view spec = fmt_text.substr(i + 1, j - i - 1);
        const char conversion = fmt_text[j];
        i = j + 1;
        // An unknown conversion is echoed without its flags and uses up no argument: "%5y" gives
        // "%y".
        if (std::string_view("diuxXocfFegsq").find(conversion) == std::string_view::npos) {
            out += '%';
            out += conversion;
            continue;
        }
        // The width is every digit before the first ".", taken in order.
        const auto dot = spec.find('.');
        const std::string_view before = spec.substr(0, dot);
        std::string width_digits;
        for (const char d : before)
            if (d >= '0' && d <= '9') width_digits += d;
        // A width too long for 64 bits is no width at all; one that fits but is above the
        // limit cannot be rendered.
        std::uint64_t width = 0;
        if (!width_digits.empty()) {
            const auto [p, ec] = std::from_chars(width_digits.data(), width_digits.data() + width_digits.size(), width);
            if (ec != std::errc()) width = 0;
        }
        if (width > format_limit) {
            error = std::string(out_of_range);
            return -1;
        }
        // The leading 0 is both flag and digit: "08" asks for zero padding and still parses as a
        // width of 8.
        const bool zero_pad = !width_digits.empty() && width_digits.front() == '0';
        // The minus counts as a flag only as the first character of the directive, and it then
        // wins over zero padding.
        const bool left = !spec.empty() && spec.front() == '-';
        // The default of 6 also stays for an empty precision ("%.f") and for one with something
        // after its digits ("%.2.3f"). The f and F conversions are the only readers of this value,
        // so "%.3s" does not shorten its string.
        std::uint64_t precision = 6;
        if (dot != std::string_view::npos) {
            std::string_view p = spec.substr(dot + 1);
            if (!p.empty() && p.front() == '+') p.remove_prefix(1);
            std::uint64_t parsed = 0;
            const auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), parsed);
            if (!p.empty() && ec == std::errc() && ptr == p.data() + p.size())
                precision = parsed;
            else if (!p.empty() && ec == std::errc::result_out_of_range && (conversion == 'f' || conversion == 'F')) {
                error = std::string(out_of_range);
                return -1;
            }
        }
        // The argument is counted even if the conversion prints nothing or the argument is
        // missing, which keeps later directives in step.
        const int arg = next_arg++;
        std::string fragment;
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u': fragment = fmt::format("{}", format_integer(lua, arg)); break;
            // The cast shows negative values in two's complement: -1 prints as sixteen f digits.
            case 'x': fragment = fmt::format("{:x}", static_cast<std::uint64_t>(format_integer(lua, arg))); break;
            case 'X': fragment = fmt::format("{:X}", static_cast<std::uint64_t>(format_integer(lua, arg))); break;
            case 'o': fragment = fmt::format("{:o}", static_cast<std::uint64_t>(format_integer(lua, arg))); break;
            case 'c': {
                const auto code = static_cast<std::uint32_t>(format_integer(lua, arg));
                // Surrogates and values above 0x10FFFF have no UTF-8 form; they leave the fragment
                // empty, and it is still padded to the width.
                if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) text::append_utf8(fragment, code);
                break;
            }
            case 'f':
            case 'F':
                if (precision > format_limit) {
                    error = std::string(out_of_range);
                    return -1;
                }
                fragment = fixed(format_float(lua, arg), precision);
                break;
            case 'e': fragment = exponent(format_float(lua, arg)); break;
            case 'g': fragment = api::float_text(format_float(lua, arg)); break;
            default:  // s, q
                fragment = whole_text(lua, arg);
                break;
        }
        const std::size_t shown = scalar_count(fragment);
        if (shown < width) {
            const std::size_t pad = width - shown;
            if (left) {
                fragment.append(pad, ' ');
            } else if (zero_pad) {
                // Zeros go in behind a minus sign: -42 under "%06d" has three characters, needs
                // three more and becomes "-00042".
                const std::size_t sign = !fragment.empty() && fragment.front() == '-' ? 1 : 0;
                fragment.insert(sign, pad, '0');
            } else {
                fragment.insert(0, pad, ' ');
            }
        }
        // The result is held by the host until it becomes a Lua string: it counts against the
        // state's memory limit as the string will.
        if (detail::over_memory_limit(lua, 2 * (out.size() + fragment.size()))) {
            error = "not enough memory";
            return -1;
        }
        // Fragments below 64 bytes cost nothing; one padded to the limit of 65535 costs 1023
        // steps.
        if (!detail::charge(lua, fragment.size() / 64)) {
            error = std::string(detail::budget_error(lua));
            return -1;
        }
        out += fragment;
    }
    lua_pushlstring(lua, out.data(), out.size());
    return 1;
}

}  // namespace

// Each closure carries the pointer as its first upvalue, where the trampoline reads it back. Lua
// does not own a light userdata, so `shared` has to outlive every call of these functions.
void install_overrides(lua_State* lua, ScriptShared* shared) {
    lua_pushlightuserdata(lua, shared);
    lua_pushcclosure(lua, trampoline<print>, 1);
    lua_setglobal(lua, "print");
    lua_pushlightuserdata(lua, shared);
    lua_pushcclosure(lua, trampoline<tonumber>, 1);
    lua_setglobal(lua, "tonumber");
    if (lua_getglobal(lua, "string") == LUA_TTABLE) {
        lua_pushlightuserdata(lua, shared);
        lua_pushcclosure(lua, trampoline<format>, 1);
        lua_setfield(lua, -2, "format");
    }
    // Takes off whatever lua_getglobal pushed, table or not, so the stack ends as it began.
    lua_pop(lua, 1);
}

}  // namespace zelvo::scripting::detail
