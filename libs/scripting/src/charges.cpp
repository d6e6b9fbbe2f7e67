// The library functions whose work runs where no count hook does, each charged to the step budget:
// coroutines (a new one starts with its own count, so its last unfinished slice is paid when it
// is made), the functions that move a value or go over a byte per item (unpack, byte, char,
// select, pack), the compiler behind `load`, protected calls that catch an error (unwinding goes
// over the whole call stack), and full collections. Past the budget, protected calls and
// coroutines stop their thread instead of going on (halt). Results and error texts are the
// standard library's.
//
// These raise Lua errors by longjmp, so nothing here owns a resource: plain values and Lua's own
// buffers only.

#include <climits>
#include <cstring>

#include "internal.hpp"

namespace zelvo::scripting::detail {

namespace {

// What a caught error costs: a fixed part for making and throwing it, and a part for every level of
// the call stack, which the virtual machine walks more than once as it recovers (each level is a
// separate allocation, so a deep stack is a walk through memory).
constexpr std::uint64_t error_steps = 64;
constexpr std::uint64_t error_steps_per_level = 8;
// Compiling costs this many steps a byte of text, about what the lexer and parser take.
constexpr std::uint64_t load_steps_per_byte = 4;
// An item of string.unpack's format is parsed, read and pushed: about two steps of the loop.
constexpr std::uint64_t unpack_steps_per_item = 2;
// A scan for a terminating zero goes over this many bytes a step.
constexpr std::uint64_t scan_bytes_per_step = 16;

void pay(lua_State* lua, std::uint64_t steps) {
    if (!charge(lua, steps)) stop_on_budget(lua);
}

// The levels of the running thread's call stack, to within a factor of two: each probe walks the
// stack from the top, so the doubling probes together cost about what the walk they stand for does.
std::uint64_t call_depth(lua_State* lua) {
    lua_Debug ar;
    std::uint64_t level = 1;
    while (level < (std::uint64_t{1} << 40) && lua_getstack(lua, static_cast<int>(level), &ar) != 0) level *= 2;
    return level / 2;
}

// False once the budget is spent; the error then goes on without a look at the stack.
bool pay_for_error(lua_State* lua) {
    return charge(lua, error_steps) && charge(lua, error_steps_per_level * call_depth(lua));
}

// ---- coroutines ----------------------------------------------------------------------------

int create(lua_State* lua) {
    luaL_checktype(lua, 1, LUA_TFUNCTION);
    pay(lua, ScriptHost::coroutine_slice_steps);
    lua_State* thread = lua_newthread(lua);
    count_thread(thread);
    lua_pushvalue(lua, 1);
    lua_xmove(lua, thread, 1);
    return 1;
}

// Resumes `co` with the `narg` values on top of `lua`: the count of results moved back, or -1 with
// the error on top.
int resume_values(lua_State* lua, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(lua, "too many arguments to resume");
        return -1;
    }
    lua_xmove(lua, co, narg);
    int results = 0;
    now_running(co);
    const int status = lua_resume(co, lua, narg, &results);
    now_running(lua);
    if (status == LUA_OK || status == LUA_YIELD) {
        if (!lua_checkstack(lua, results + 1)) {
            lua_pop(co, results);
            lua_pushliteral(lua, "too many results to resume");
            return -1;
        }
        lua_xmove(co, lua, results);
        return results;
    }
    lua_xmove(co, lua, 1);
    return -1;
}

// The function coroutine.wrap makes, for the thread in its first upvalue. A coroutine that failed
// has its to-be-closed variables closed, except when the budget is spent: the error may have come
// from within the count hook, and the virtual machine would run them with no hooks at all.
int wrapped(lua_State* lua) {
    lua_State* co = lua_tothread(lua, lua_upvalueindex(1));
    const int results = resume_values(lua, co, lua_gettop(lua));
    if (results >= 0) return results;
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD) {
        if (budget_spent(lua)) return halt(lua);
        now_running(co);
        status = lua_resetthread(co);
        now_running(lua);
        lua_xmove(co, lua, 1);
    }
    if (status != LUA_ERRMEM && lua_type(lua, -1) == LUA_TSTRING) {
        luaL_where(lua, 1);
        lua_insert(lua, -2);
        lua_concat(lua, 2);
    }
    return lua_error(lua);
}

int wrap(lua_State* lua) {
    create(lua);
    lua_pushcclosure(lua, wrapped, 1);
    return 1;
}

// coroutine.resume, the library's, with the thread it runs known to the budget's watcher.
int resume(lua_State* lua) {
    lua_State* co = lua_tothread(lua, 1);
    luaL_argexpected(lua, co != nullptr, 1, "coroutine");
    const int results = resume_values(lua, co, lua_gettop(lua) - 1);
    if (results < 0) {
        lua_pushboolean(lua, 0);
        lua_insert(lua, -2);
        return 2;
    }
    lua_pushboolean(lua, 1);
    lua_insert(lua, -(results + 1));
    return results + 1;
}

// coroutine.close, which closes no variables once the budget is spent (as `wrapped` does not).
int close(lua_State* lua) {
    lua_State* co = lua_tothread(lua, 1);
    if (co == nullptr) return luaL_typeerror(lua, 1, "coroutine");
    const char* state = nullptr;
    if (co == lua) {
        state = "running";
    } else if (lua_status(co) == LUA_OK) {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) != 0) state = "normal";
    }
    if (state != nullptr) return luaL_error(lua, "cannot close a %s coroutine", state);
    if (budget_spent(lua)) return halt(lua);
    now_running(co);
    const int status = lua_resetthread(co);
    now_running(lua);
    if (status == LUA_OK) {
        lua_pushboolean(lua, 1);
        return 1;
    }
    lua_pushboolean(lua, 0);
    lua_xmove(co, lua, 1);
    return 2;
}

// ---- values moved --------------------------------------------------------------------------

int select(lua_State* lua) {
    const int n = lua_gettop(lua);
    pay(lua, static_cast<std::uint64_t>(n));
    if (lua_type(lua, 1) == LUA_TSTRING && *lua_tostring(lua, 1) == '#') {
        lua_pushinteger(lua, n - 1);
        return 1;
    }
    lua_Integer i = luaL_checkinteger(lua, 1);
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(lua, 1 <= i, 1, "index out of range");
    return n - static_cast<int>(i);
}

int table_unpack(lua_State* lua) {
    lua_Integer i = luaL_optinteger(lua, 2, 1);
    const lua_Integer e = lua_isnoneornil(lua, 3) ? luaL_len(lua, 1) : luaL_checkinteger(lua, 3);
    if (i > e) return 0;
    // One less than the count, so the whole range of integers fits.
    const lua_Unsigned below = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
    if (below >= static_cast<lua_Unsigned>(INT_MAX)) return luaL_error(lua, "too many results to unpack");
    const int n = static_cast<int>(below) + 1;
    if (!lua_checkstack(lua, n)) return luaL_error(lua, "too many results to unpack");
    pay(lua, static_cast<std::uint64_t>(n));
    for (; i < e; ++i) lua_geti(lua, 1, i);
    lua_geti(lua, 1, e);
    return n;
}

int table_pack(lua_State* lua) {
    const int n = lua_gettop(lua);
    pay(lua, static_cast<std::uint64_t>(n));
    lua_createtable(lua, n, 1);
    lua_insert(lua, 1);
    for (int i = n; i >= 1; --i) lua_seti(lua, 1, i);
    lua_pushinteger(lua, n);
    lua_setfield(lua, 1, "n");
    return 1;
}

// A string position from 1, counted from the end when negative, clipped below at 1.
std::size_t start_of(lua_Integer pos, std::size_t len) {
    if (pos > 0) return static_cast<std::size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<std::size_t>(pos) + 1;
}

// The same for the end of a range, clipped to the string.
std::size_t end_of(lua_State* lua, int arg, lua_Integer fallback, std::size_t len) {
    const lua_Integer pos = luaL_optinteger(lua, arg, fallback);
    if (pos > static_cast<lua_Integer>(len)) return len;
    if (pos >= 0) return static_cast<std::size_t>(pos);
    if (pos < -static_cast<lua_Integer>(len)) return 0;
    return len + static_cast<std::size_t>(pos) + 1;
}

int string_byte(lua_State* lua) {
    std::size_t len = 0;
    const char* s = luaL_checklstring(lua, 1, &len);
    const lua_Integer first = luaL_optinteger(lua, 2, 1);
    const std::size_t start = start_of(first, len);
    const std::size_t end = end_of(lua, 3, first, len);
    if (start > end) return 0;
    if (end - start >= static_cast<std::size_t>(INT_MAX)) return luaL_error(lua, "string slice too long");
    const int n = static_cast<int>(end - start) + 1;
    pay(lua, static_cast<std::uint64_t>(n));
    luaL_checkstack(lua, n, "string slice too long");
    for (int i = 0; i < n; ++i)
        lua_pushinteger(lua, static_cast<unsigned char>(s[start + static_cast<std::size_t>(i) - 1]));
    return n;
}

int string_char(lua_State* lua) {
    const int n = lua_gettop(lua);
    pay(lua, static_cast<std::uint64_t>(n));
    luaL_Buffer b;
    char* p = luaL_buffinitsize(lua, &b, static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const auto c = static_cast<lua_Unsigned>(luaL_checkinteger(lua, i));
        luaL_argcheck(lua, c <= static_cast<lua_Unsigned>(UCHAR_MAX), i, "value out of range");
        p[i - 1] = static_cast<char>(c);
    }
    luaL_pushresultsize(&b, static_cast<std::size_t>(n));
    return 1;
}

// string.upper, lower and reverse cost a step for this many bytes they go over; string.rep a step
// for this many bytes it writes and one for every four copies (each a call of its own), about
// what the endless loop takes for the same time.
constexpr std::uint64_t case_bytes_per_step = 8;
constexpr std::uint64_t rep_bytes_per_step = 16;
constexpr std::uint64_t rep_copies_per_step = 4;

// Calls the library's function (first upvalue) with the arguments.
int call_original(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
}

int per_byte(lua_State* lua) {
    std::size_t len = 0;
    luaL_checklstring(lua, 1, &len);
    pay(lua, len / case_bytes_per_step);
    return call_original(lua);
}

int string_rep(lua_State* lua) {
    std::size_t len = 0, sep = 0;
    luaL_checklstring(lua, 1, &len);
    const lua_Integer n = luaL_checkinteger(lua, 2);
    luaL_optlstring(lua, 3, "", &sep);
    // A result past the state's memory is refused before anything is copied.
    if (n > 1 && len + sep > 0 && !over_memory_limit(lua, 0)) {
        const auto count = static_cast<std::uint64_t>(n);
        const std::uint64_t piece = len + sep;
        // With a separator, each copy is two.
        const std::uint64_t copies = sep > 0 ? 2 * count : count;
        if (count <= UINT64_MAX / piece && !over_memory_limit(lua, static_cast<std::size_t>(count * piece)))
            pay(lua, copies / rep_copies_per_step + count * piece / rep_bytes_per_step);
    }
    return call_original(lua);
}

// ---- string.unpack -------------------------------------------------------------------------

// The binary format's options, as the manual describes them, with native sizes and alignment.
enum class Option : std::uint8_t { Int, Uint, Float, Number, Double, Char, String, Zstr, Padding, PadAlign, Nop };

constexpr int max_int_size = 16;
constexpr int integer_size = static_cast<int>(sizeof(lua_Integer));
constexpr std::size_t max_size =
    sizeof(std::size_t) < sizeof(int) ? ~std::size_t{0} : static_cast<std::size_t>(INT_MAX);

struct Header {
    lua_State* lua;
    bool little;
    int max_align;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int read_number(const char** fmt, int fallback) {
    if (!is_digit(**fmt)) return fallback;
    int a = 0;
    do {
        a = a * 10 + (*((*fmt)++) - '0');
    } while (is_digit(**fmt) && a <= (static_cast<int>(max_size) - 9) / 10);
    return a;
}

int read_size(Header* h, const char** fmt, int fallback) {
    const int size = read_number(fmt, fallback);
    if (size > max_int_size || size <= 0)
        return luaL_error(h->lua, "integral size (%d) out of limits [1,%d]", size, max_int_size);
    return size;
}

bool native_little() {
    const int one = 1;
    char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

Option read_option(Header* h, const char** fmt, int* size) {
    struct Aligned {
        char c;
        union {
            double d;
            void* p;
            lua_Integer i;
            lua_Number n;
        } u;
    };
    const int option = *((*fmt)++);
    *size = 0;
    switch (option) {
        case 'b': *size = sizeof(char); return Option::Int;
        case 'B': *size = sizeof(char); return Option::Uint;
        case 'h': *size = sizeof(short); return Option::Int;
        case 'H': *size = sizeof(short); return Option::Uint;
        case 'l': *size = sizeof(long); return Option::Int;
        case 'L': *size = sizeof(long); return Option::Uint;
        case 'j': *size = sizeof(lua_Integer); return Option::Int;
        case 'J': *size = sizeof(lua_Integer); return Option::Uint;
        case 'T': *size = sizeof(std::size_t); return Option::Uint;
        case 'f': *size = sizeof(float); return Option::Float;
        case 'n': *size = sizeof(lua_Number); return Option::Number;
        case 'd': *size = sizeof(double); return Option::Double;
        case 'i': *size = read_size(h, fmt, sizeof(int)); return Option::Int;
        case 'I': *size = read_size(h, fmt, sizeof(int)); return Option::Uint;
        case 's': *size = read_size(h, fmt, sizeof(std::size_t)); return Option::String;
        case 'c':
            *size = read_number(fmt, -1);
            if (*size == -1) luaL_error(h->lua, "missing size for format option 'c'");
            return Option::Char;
        case 'z': return Option::Zstr;
        case 'x': *size = 1; return Option::Padding;
        case 'X': return Option::PadAlign;
        case ' ': break;
        case '<': h->little = true; break;
        case '>': h->little = false; break;
        case '=': h->little = native_little(); break;
        case '!': h->max_align = read_size(h, fmt, static_cast<int>(offsetof(Aligned, u))); break;
        default: luaL_error(h->lua, "invalid format option '%c'", option);
    }
    return Option::Nop;
}

Option read_details(Header* h, std::size_t total, const char** fmt, int* size, int* to_align) {
    const Option option = read_option(h, fmt, size);
    int align = *size;
    if (option == Option::PadAlign) {
        if (**fmt == '\0' || read_option(h, fmt, &align) == Option::Char || align == 0)
            luaL_argerror(h->lua, 1, "invalid next option for option 'X'");
    }
    if (align <= 1 || option == Option::Char) {
        *to_align = 0;
    } else {
        if (align > h->max_align) align = h->max_align;
        if ((align & (align - 1)) != 0) luaL_argerror(h->lua, 1, "format asks for alignment not power of 2");
        *to_align = (align - static_cast<int>(total & static_cast<std::size_t>(align - 1))) & (align - 1);
    }
    return option;
}

lua_Integer read_int(lua_State* lua, const char* str, bool little, int size, bool is_signed) {
    lua_Unsigned res = 0;
    const int limit = size <= integer_size ? size : integer_size;
    for (int i = limit - 1; i >= 0; i--) {
        res <<= CHAR_BIT;
        res |= static_cast<lua_Unsigned>(static_cast<unsigned char>(str[little ? i : size - 1 - i]));
    }
    if (size < integer_size) {
        if (is_signed) {
            const lua_Unsigned mask = lua_Unsigned{1} << (size * CHAR_BIT - 1);
            res = (res ^ mask) - mask;
        }
    } else if (size > integer_size) {
        const int mask = (!is_signed || static_cast<lua_Integer>(res) >= 0) ? 0 : UCHAR_MAX;
        for (int i = limit; i < size; i++) {
            if (static_cast<unsigned char>(str[little ? i : size - 1 - i]) != mask)
                luaL_error(lua, "%d-byte integer does not fit into Lua Integer", size);
        }
    }
    return static_cast<lua_Integer>(res);
}

void copy_with_endian(char* dest, const char* src, int size, bool little) {
    if (little == native_little()) {
        std::memcpy(dest, src, static_cast<std::size_t>(size));
        return;
    }
    dest += size - 1;
    while (size-- != 0) *(dest--) = *(src++);
}

// Each item costs its steps, and a zero-terminated string a step per 16 bytes it goes over.
int string_unpack(lua_State* lua) {
    const char* fmt = luaL_checkstring(lua, 1);
    std::size_t ld = 0;
    const char* data = luaL_checklstring(lua, 2, &ld);
    std::size_t pos = start_of(luaL_optinteger(lua, 3, 1), ld) - 1;
    luaL_argcheck(lua, pos <= ld, 3, "initial position out of string");
    Header h{lua, native_little(), 1};
    int n = 0;
    std::uint64_t steps = 0;
    constexpr std::uint64_t batch = 4096;
    while (*fmt != '\0') {
        steps += unpack_steps_per_item;
        if (steps >= batch) {
            pay(lua, steps);
            steps = 0;
        }
        int size = 0, to_align = 0;
        const Option option = read_details(&h, pos, &fmt, &size, &to_align);
        luaL_argcheck(lua, static_cast<std::size_t>(to_align) + static_cast<std::size_t>(size) <= ld - pos, 2,
                      "data string too short");
        pos += static_cast<std::size_t>(to_align);
        luaL_checkstack(lua, 2, "too many results");
        n++;
        switch (option) {
            case Option::Int:
            case Option::Uint:
                lua_pushinteger(lua, read_int(lua, data + pos, h.little, size, option == Option::Int));
                break;
            case Option::Float: {
                float f;
                copy_with_endian(reinterpret_cast<char*>(&f), data + pos, sizeof f, h.little);
                lua_pushnumber(lua, static_cast<lua_Number>(f));
                break;
            }
            case Option::Number: {
                lua_Number f;
                copy_with_endian(reinterpret_cast<char*>(&f), data + pos, sizeof f, h.little);
                lua_pushnumber(lua, f);
                break;
            }
            case Option::Double: {
                double f;
                copy_with_endian(reinterpret_cast<char*>(&f), data + pos, sizeof f, h.little);
                lua_pushnumber(lua, static_cast<lua_Number>(f));
                break;
            }
            case Option::Char: lua_pushlstring(lua, data + pos, static_cast<std::size_t>(size)); break;
            case Option::String: {
                const auto len = static_cast<std::size_t>(read_int(lua, data + pos, h.little, size, false));
                luaL_argcheck(lua, len <= ld - pos - static_cast<std::size_t>(size), 2, "data string too short");
                lua_pushlstring(lua, data + pos + size, len);
                pos += len;
                break;
            }
            case Option::Zstr: {
                // The string ends with a zero past its length, so this finds what strlen would.
                const void* zero = std::memchr(data + pos, '\0', ld - pos + 1);
                const auto len = static_cast<std::size_t>(static_cast<const char*>(zero) - (data + pos));
                pay(lua, len / scan_bytes_per_step);
                luaL_argcheck(lua, pos + len < ld, 2, "unfinished string for format 'z'");
                lua_pushlstring(lua, data + pos, len);
                pos += len + 1;
                break;
            }
            case Option::PadAlign:
            case Option::Padding:
            case Option::Nop: n--; break;
        }
        pos += static_cast<std::size_t>(size);
    }
    pay(lua, steps);
    lua_pushinteger(lua, static_cast<lua_Integer>(pos) + 1);
    return n + 1;
}

// ---- load ----------------------------------------------------------------------------------

void pay_for_text(lua_State* lua, int index) {
    std::size_t length = 0;
    lua_tolstring(lua, index, &length);
    const std::uint64_t bytes = length;
    pay(lua, 1 + (bytes > UINT64_MAX / load_steps_per_byte ? UINT64_MAX : bytes * load_steps_per_byte));
}

// A script's reader function (first upvalue), each piece it returns charged as it is compiled.
int charged_reader(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_call(lua, 0, 1);
    if (lua_type(lua, -1) == LUA_TSTRING)
        pay_for_text(lua, -1);
    else
        pay(lua, 1);
    return 1;
}

// `load` (first upvalue) with its mode forced to text: a binary chunk is not verified by the
// virtual machine, and scripts are shared files. A chunk that fails to compile pays for its error.
int load(lua_State* lua) {
    const int n = lua_gettop(lua);
    // The library takes a number for its text, and checks the chunk's name first.
    luaL_optstring(lua, 2, nullptr);
    if (lua_type(lua, 1) == LUA_TSTRING || lua_type(lua, 1) == LUA_TNUMBER) {
        pay_for_text(lua, 1);
    } else {
        luaL_checktype(lua, 1, LUA_TFUNCTION);
        lua_pushvalue(lua, 1);
        lua_pushcclosure(lua, charged_reader, 1);
        lua_replace(lua, 1);
    }
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_pushvalue(lua, 1);
    if (n >= 2)
        lua_pushvalue(lua, 2);
    else
        lua_pushnil(lua);
    lua_pushliteral(lua, "t");
    if (n >= 4) lua_pushvalue(lua, 4);
    lua_call(lua, n >= 4 ? 4 : 3, LUA_MULTRET);
    if (lua_isnil(lua, n + 1) && !pay_for_error(lua)) return halt(lua);
    return lua_gettop(lua) - n;
}

// ---- protected calls -----------------------------------------------------------------------

// After the library's pcall or xpcall: its results start at index 1, the status first.
int after_protected_call(lua_State* lua, int, lua_KContext) {
    // The budget's error goes no further down: unwinding it through every level of a deep nest of
    // protected calls, each of which walks the stack, would cost the square of the depth.
    if (budget_spent(lua) || (!lua_toboolean(lua, 1) && !pay_for_error(lua))) return halt(lua);
    return lua_gettop(lua);
}

// Calls the library's function (first upvalue) so that a hook may still yield through it.
int protected_call(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_callk(lua, lua_gettop(lua) - 1, LUA_MULTRET, 0, after_protected_call);
    return after_protected_call(lua, LUA_OK, 0);
}

int pcall(lua_State* lua) {
    luaL_checkany(lua, 1);
    return protected_call(lua);
}

// The message handler of an xpcall (first upvalue) runs before the error unwinds, and the
// budget's error is raised from within the count hook, where the virtual machine runs no hooks: a
// handler that never returned could not be stopped, so past the budget it is not called.
int guarded_handler(lua_State* lua) {
    if (budget_spent(lua)) return stop_on_budget(lua);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, 1);
    return 1;
}

int xpcall(lua_State* lua) {
    luaL_checktype(lua, 2, LUA_TFUNCTION);
    lua_pushvalue(lua, 2);
    lua_pushcclosure(lua, guarded_handler, 1);
    lua_replace(lua, 2);
    return protected_call(lua);
}

// ---- collection ----------------------------------------------------------------------------

// A full collection goes over everything the state holds, in one call.
int collectgarbage(lua_State* lua) {
    static const char* const options[] = {"stop",       "restart",   "collect",      "count",       "step", "setpause",
                                          "setstepmul", "isrunning", "generational", "incremental", nullptr};
    const int option = luaL_checkoption(lua, 1, "collect", options);
    if (option == 2 || option == 4) pay(lua, memory_in_use(lua) / 32);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
}

// Replaces field `name` of the table on top with `function`, the original as its upvalue when
// `keep` is set.
void replace(lua_State* lua, const char* name, lua_CFunction function, bool keep) {
    if (keep) {
        lua_getfield(lua, -1, name);
        lua_pushcclosure(lua, function, 1);
    } else {
        lua_pushcfunction(lua, function);
    }
    lua_setfield(lua, -2, name);
}

}  // namespace

void install_charges(lua_State* lua) {
    lua_pushglobaltable(lua);
    replace(lua, "select", select, false);
    replace(lua, "load", load, true);
    replace(lua, "pcall", pcall, true);
    replace(lua, "xpcall", xpcall, true);
    replace(lua, "collectgarbage", collectgarbage, true);
    lua_pop(lua, 1);
    if (lua_getglobal(lua, "coroutine") == LUA_TTABLE) {
        replace(lua, "create", create, false);
        replace(lua, "wrap", wrap, false);
        replace(lua, "resume", resume, false);
        replace(lua, "close", close, false);
    }
    lua_pop(lua, 1);
    if (lua_getglobal(lua, "table") == LUA_TTABLE) {
        replace(lua, "unpack", table_unpack, false);
        replace(lua, "pack", table_pack, false);
    }
    lua_pop(lua, 1);
    if (lua_getglobal(lua, "string") == LUA_TTABLE) {
        replace(lua, "byte", string_byte, false);
        replace(lua, "char", string_char, false);
        replace(lua, "unpack", string_unpack, false);
        replace(lua, "rep", string_rep, true);
        replace(lua, "upper", per_byte, true);
        replace(lua, "lower", per_byte, true);
        replace(lua, "reverse", per_byte, true);
    }
    lua_pop(lua, 1);
}

}  // namespace zelvo::scripting::detail
