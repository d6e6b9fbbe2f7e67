// The string library's pattern functions (find, match, gmatch, gsub) with a matcher whose work
// counts against the step budget: the virtual machine's count hook does not run inside a C
// function, and a backtracking pattern can take exponential time in one call. The pattern
// language and the results are the standard library's; every step of the matcher (one attempt
// of a pattern item at one position) is one step of the budget. The table library's loops over a
// range are charged the same way.
//
// The matcher raises Lua errors by longjmp, so nothing in it owns a resource: plain structs and
// Lua's own buffers only.

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "internal.hpp"

namespace zelvo::scripting::detail {

namespace {

// Sizes the capture array in MatchState; start_capture checks it before writing a slot.
constexpr int max_captures = 32;
// Bounds the C stack: up to 200 calls of match may be nested, and the next one raises an error.
constexpr int max_depth = 200;
// Both markers sit in a capture's `len`, where a finished capture holds a length of 0 or more, so
// being negative is what sets them apart.
constexpr int capture_unfinished = -1;
constexpr int capture_position = -2;
constexpr char escape = '%';
constexpr const char* specials = "^$*+?.([%-";
// Steps are handed to the budget in batches, so the check costs nothing per step.
constexpr std::uint64_t step_batch = 4096;

// The state of one search. `level` is the number of capture slots in use, open ones included. The
// pointers lead into strings owned by Lua, which must stay reachable while the state is used.
struct MatchState {
    const char* src_init;
    const char* src_end;
    const char* p_end;
    lua_State* lua;
    int matchdepth;
    int level;
    std::uint64_t steps;
    struct {
        const char* init;
        std::ptrdiff_t len;
    } capture[max_captures];
};

// lua_error does not return, which the compiler cannot tell from its declaration; the builtin
// after it keeps the noreturn promise.
[[noreturn]] void fail(lua_State* lua, const char* message) {
    lua_pushstring(lua, message);
    lua_error(lua);
    __builtin_unreachable();
}

[[noreturn]] void failf(lua_State* lua, const char* format, int value) {
    luaL_error(lua, format, value);
    __builtin_unreachable();
}

void count_step(MatchState* ms) {
    if (++ms->steps < step_batch) return;
    // The counter is reset before the charge, since the error below leaves by longjmp and a gmatch
    // state can be used again afterwards.
    ms->steps = 0;
    if (!charge(ms->lua, step_batch)) {
        const std::string_view text = budget_error(ms->lua);
        lua_pushlstring(ms->lua, text.data(), text.size());
        lua_error(ms->lua);
    }
}

// Turns the digit after "%" into an index: '1' becomes 0, while '0' becomes -1 and is refused. A
// capture that is still open is refused too, as it has no length yet.
int check_capture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == capture_unfinished)
        failf(ms->lua, "invalid capture index %%%d", l + 1);
    return l;
}

int capture_to_close(MatchState* ms) {
    int level = ms->level;
    // Searching from the newest slot down pairs a ")" with the innermost open "(": in "(a(b))" the
    // first one closes slot 1, the second slot 0.
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == capture_unfinished) return level;
    fail(ms->lua, "invalid pattern capture");
}

// Returns the position just past one pattern item, where its repetition suffix would stand: for
// "%a+" that is the "+". Reading at p_end is allowed, because Lua ends its strings with a zero
// byte.
const char* class_end(MatchState* ms, const char* p) {
    switch (*p++) {
        case escape:
            if (p == ms->p_end) fail(ms->lua, "malformed pattern (ends with '%')");
            return p + 1;
        case '[':
            if (*p == '^') p++;
            // The body runs before the test for "]", so a bracket placed first is an ordinary
            // member: "[]]" is a set holding "]". An escaped character is stepped over for the
            // same reason.
            do {
                if (p == ms->p_end) fail(ms->lua, "malformed pattern (missing ']')");
                if (*(p++) == escape && p < ms->p_end) p++;
            } while (*p != ']');
            return p + 1;
        default: return p;
    }
}

bool match_class(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c) != 0; break;
        case 'c': res = std::iscntrl(c) != 0; break;
        case 'd': res = std::isdigit(c) != 0; break;
        case 'g': res = std::isgraph(c) != 0; break;
        case 'l': res = std::islower(c) != 0; break;
        case 'p': res = std::ispunct(c) != 0; break;
        case 's': res = std::isspace(c) != 0; break;
        case 'u': res = std::isupper(c) != 0; break;
        case 'w': res = std::isalnum(c) != 0; break;
        case 'x': res = std::isxdigit(c) != 0; break;
        // A character that names no class stands for itself, which is how "%." matches a plain
        // dot.
        default: return cl == c;
    }
    // An upper-case letter is the complement of its class: "%D" accepts whatever "%d" refuses.
    if (std::isupper(cl)) res = !res;
    return res;
}

// `p` points at the "[" and `ec` at the closing "]". `sig` is the answer for a member of the set,
// so a "^" only has to flip it.
bool match_bracket_class(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == escape) {
            p++;
            // A minus makes a range only with a character between it and the closing bracket; in
            // "[a-]" both a and the minus are plain members.
            if (match_class(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool single_match(MatchState* ms, const char* s, const char* p, const char* ep) {
    // The end of the subject has to be ruled out first: without this, "." would match there and a
    // repetition would run past the string.
    if (s >= ms->src_end) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.': return true;
        case escape: return match_class(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return match_bracket_class(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

// Declared ahead because the expansion and capture functions below call it for the rest of the
// pattern, and it calls them.
const char* match(MatchState* ms, const char* s, const char* p);

// `p` points at the two delimiters after "%b". `cont` is the nesting depth: for "%b()" on
// "(a(b)c)d" it goes 1, 2, 1, 0 and the result points at the d.
const char* match_balance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->p_end - 1) fail(ms->lua, "malformed pattern (missing arguments to '%b')");
    if (*s != *p) return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    int cont = 1;
    while (++s < ms->src_end) {
        count_step(ms);
        // The closing delimiter is tested first, so with two equal delimiters, as in "%b||", the
        // next one closes the pair.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Takes as many characters as the item allows, then gives them back one at a time until the rest
// of the pattern matches. For "a*ab" on "aaab" it takes 3, fails at the b, gives one back and
// succeeds with 2.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t i = 0;
    while (single_match(ms, s + i, p, ep)) {
        count_step(ms);
        i++;
    }
    while (i >= 0) {
        const char* res = match(ms, (s + i), ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// The reverse of max_expand: the rest of the pattern is tried first, and one more character is
// taken only after it fails. Each round is counted by the call to match.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (single_match(ms, s, p, ep))
            s++;
        else
            return nullptr;
    }
}

// Opens a slot and matches the rest of the pattern inside this call. If that fails the slot is
// released, so the caller can try another way with the captures as they were.
const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
    if (ms->level >= max_captures) fail(ms->lua, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level = ms->level + 1;
    const char* res = match(ms, s, p);
    if (res == nullptr) ms->level--;
    return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
    const int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // Reopens the capture on failure, because another attempt may close it at a different
    // position.
    if (res == nullptr) ms->capture[l].len = capture_unfinished;
    return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
    l = check_capture(ms, l);
    // A position capture has the length -2, which becomes a huge unsigned number here; the size
    // test then fails, so a back reference to one does not match.
    const auto len = static_cast<std::size_t>(ms->capture[l].len);
    if (static_cast<std::size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Matches the pattern from `p` at `s` and returns the end of the match, or null. Items with a
// single way to match go round the loop; those that may need to backtrack recurse. Exits go
// through `done`, which gives the depth back; after a raised error reprep_state restores it.
const char* match(MatchState* ms, const char* s, const char* p) {
    count_step(ms);
    if (ms->matchdepth-- == 0) fail(ms->lua, "pattern too complex");
    while (p != ms->p_end) {
        switch (*p) {
            case '(':
                if (*(p + 1) == ')')
                    s = start_capture(ms, s, p + 2, capture_position);
                else
                    s = start_capture(ms, s, p + 1, capture_unfinished);
                goto done;
            case ')': s = end_capture(ms, s, p + 1); goto done;
            case '$':
                // A "$" is an anchor only as the last character of the pattern; elsewhere it is
                // matched as itself.
                if ((p + 1) != ms->p_end) goto dflt;
                s = (s == ms->src_end) ? s : nullptr;
                goto done;
            case escape:
                switch (*(p + 1)) {
                    case 'b':
                        s = match_balance(ms, s, p + 2);
                        if (s != nullptr) {
                            // Steps over the four characters of "%bxy".
                            p += 4;
                            continue;
                        }
                        goto done;
                    case 'f': {
                        p += 2;
                        if (*p != '[') fail(ms->lua, "missing '[' after '%f' in pattern");
                        const char* ep = class_end(ms, p);
                        // Both ends of the subject count as a zero byte, so "%f[%w]" can match at
                        // the start of "THE" and "%f[%W]" at its end.
                        const int previous = (s == ms->src_init) ? '\0' : static_cast<unsigned char>(*(s - 1));
                        const int current = (s < ms->src_end) ? static_cast<unsigned char>(*s) : '\0';
                        if (!match_bracket_class(previous, p, ep - 1) && match_bracket_class(current, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        goto done;
                    }
                    case '0':
                    case '1':
                    case '2':
                    case '3':
                    case '4':
                    case '5':
                    case '6':
                    case '7':
                    case '8':
                    case '9':
                        s = match_capture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (s != nullptr) {
                            p += 2;
                            continue;
                        }
                        goto done;
                    default: goto dflt;
                }
            default:
            dflt : {
                const char* ep = class_end(ms, p);
                if (!single_match(ms, s, p, ep)) {
                    // These three suffixes accept zero repetitions, so a character that does not
                    // fit is no failure yet: the item is skipped and the rest tried at the same
                    // place.
                    if (*ep == '*' || *ep == '?' || *ep == '-') {
                        p = ep + 1;
                        continue;
                    }
                    s = nullptr;
                } else {
                    switch (*ep) {
                        case '?': {
                            // The optional character is tried as present first; if the rest then
                            // fails, the loop goes on as if it were absent.
                            const char* res = match(ms, s + 1, ep + 1);
                            if (res != nullptr) {
                                s = res;
                            } else {
                                p = ep + 1;
                                continue;
                            }
                            break;
                        }
                        // One character has already matched, so starting at s + 1 demands at least
                        // one and leaves the rest to the "*" logic.
                        case '+': s = max_expand(ms, s + 1, p, ep); break;
                        case '*': s = max_expand(ms, s, p, ep); break;
                        case '-': s = min_expand(ms, s, p, ep); break;
                        default:
                            // An item without a suffix advances in place, so a long literal
                            // pattern uses no recursion depth. Its step is counted here because no
                            // new call of match does it.
                            s++;
                            p = ep;
                            count_step(ms);
                            continue;
                    }
                }
                goto done;
            }
        }
    }
done:
    ms->matchdepth++;
    return s;
}

void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
    // Index 0 stands for the whole match when the pattern has no captures, which is why "%1" works
    // in a replacement for such a pattern. Any higher index is an error.
    if (i >= ms->level) {
        if (i != 0) failf(ms->lua, "invalid capture index %%%d", i + 1);
        lua_pushlstring(ms->lua, s, static_cast<std::size_t>(e - s));
        return;
    }
    const std::ptrdiff_t l = ms->capture[i].len;
    if (l == capture_unfinished) fail(ms->lua, "unfinished capture");
    if (l == capture_position)
        lua_pushinteger(ms->lua, (ms->capture[i].init - ms->src_init) + 1);
    else
        lua_pushlstring(ms->lua, ms->capture[i].init, static_cast<std::size_t>(l));
}

int push_captures(MatchState* ms, const char* s, const char* e) {
    // A null `s` means the caller wants real captures alone: find passes it, having pushed the two
    // positions itself.
    const int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->lua, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
    return nlevels;
}

bool no_specials(const char* p, std::size_t l) {
    std::size_t upto = 0;
    do {
        const char* found = std::strpbrk(p + upto, specials);
        if (found != nullptr) return false;
        // strpbrk stops at a zero byte, so the search resumes behind each one. For "a", zero, "b"
        // the length is 3 and `upto` goes 0, 2, 4.
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

// A plain search: the standard library's memchr-and-compare loop, charged per position tried.
const char* plain_find(lua_State* lua, const char* s1, std::size_t l1, const char* s2, std::size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    // One past the last place the pattern can start: 5 bytes searched for 2 give the offsets 0 to
    // 3.
    const char* const end = s1 + (l1 - l2) + 1;
    std::uint64_t tried = 0;
    for (const char* at = s1; at < end; ++at) {
        // A position costs one step, a comparison there one more per 16 bytes of the pattern.
        tried += 1 + (*at == *s2 ? l2 / 16 : 0);
        if (tried >= step_batch) {
            tried = 0;
            if (!charge(lua, step_batch)) {
                const std::string_view text = budget_error(lua);
                lua_pushlstring(lua, text.data(), text.size());
                lua_error(lua);
            }
        }
        if (*at == *s2 && std::memcmp(at, s2, l2) == 0) return at;
    }
    return nullptr;
}

// Turns the script's start position, counted from 1 or from the end if negative, into one from 1
// up. With a length of 5, -3 gives 3 and -9 gives 1. Large values are not cut, so callers compare
// the result with the length.
std::size_t start_position(lua_Integer pos, std::size_t len) {
    if (pos > 0) return static_cast<std::size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<std::size_t>(pos) + 1;
}

// Leaves `level` unset, so reprep_state has to run before the first match. It also runs before
// each new starting position, while the step count carries on.
void prepare_state(MatchState* ms, lua_State* lua, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    ms->lua = lua;
    ms->matchdepth = max_depth;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->steps = 0;
}

void reprep_state(MatchState* ms) {
    ms->level = 0;
    ms->matchdepth = max_depth;
}

int find_aux(lua_State* lua, bool find) {
    std::size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(lua, 1, &ls);
    const char* p = luaL_checklstring(lua, 2, &lp);
    const std::size_t init = start_position(luaL_optinteger(lua, 3, 1), ls) - 1;
    // A start equal to the length is allowed, since an empty match at the very end is valid.
    if (init > ls) {
        lua_pushnil(lua);
        return 1;
    }
    if (find && (lua_toboolean(lua, 4) || no_specials(p, lp))) {
        const char* s2 = plain_find(lua, s + init, ls - init, p, lp);
        if (s2 != nullptr) {
            lua_pushinteger(lua, (s2 - s) + 1);
            lua_pushinteger(lua, static_cast<lua_Integer>((s2 - s) + static_cast<std::ptrdiff_t>(lp)));
            return 2;
        }
    } else {
        MatchState ms;
        const char* s1 = s + init;
        // The "^" is removed here and turned into a single attempt by the loop condition, since
        // match gives it no meaning of its own.
        const bool anchor = (*p == '^');
        if (anchor) {
            p++;
            lp--;
        }
        prepare_state(&ms, lua, s, ls, p, lp);
        do {
            reprep_state(&ms);
            const char* e = match(&ms, s1, p);
            if (e != nullptr) {
                if (find) {
                    lua_pushinteger(lua, (s1 - s) + 1);
                    // `e` is one past the match counted from 0, which equals the last character
                    // counted from 1, so nothing is added.
                    lua_pushinteger(lua, e - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, e);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(lua);
    return 1;
}

int str_find(lua_State* lua) { return find_aux(lua, true); }
int str_match(lua_State* lua) { return find_aux(lua, false); }

// What one gmatch iterator keeps between calls: where to go on, the pattern, and where the last
// match ended. It lives in a userdata, so Lua frees it.
struct GMatchState {
    const char* src;
    const char* p;
    const char* lastmatch;
    MatchState ms;
};

int gmatch_aux(lua_State* lua) {
    auto* gm = static_cast<GMatchState*>(lua_touserdata(lua, lua_upvalueindex(3)));
    // The iterator may be called from another coroutine than the one that created it, so errors
    // and results must go to the current thread.
    gm->ms.lua = lua;
    for (const char* src = gm->src; src <= gm->ms.src_end; src++) {
        reprep_state(&gm->ms);
        const char* e = match(&gm->ms, src, gm->p);
        // An empty match right where the last one ended is refused. With "%a*" on "abc" the first
        // match ends at 3; the empty one found there is skipped and the loop ends.
        if (e != nullptr && e != gm->lastmatch) {
            gm->src = gm->lastmatch = e;
            return push_captures(&gm->ms, src, e);
        }
    }
    return 0;
}

int str_gmatch(lua_State* lua) {
    std::size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(lua, 1, &ls);
    const char* p = luaL_checklstring(lua, 2, &lp);
    std::size_t init = start_position(luaL_optinteger(lua, 3, 1), ls) - 1;
    // A start beyond the end is cut to one past it, so the iterator's first call finds nothing.
    if (init > ls) init = ls + 1;
    // Leaves exactly the subject and the pattern below the userdata. The closure takes all three
    // as upvalues, which keeps the strings alive for the raw pointers in the state.
    lua_settop(lua, 2);
    auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(lua, sizeof(GMatchState), 0));
    prepare_state(&gm->ms, lua, s, ls, p, lp);
    gm->src = s + init;
    gm->p = p;
    gm->lastmatch = nullptr;
    lua_pushcclosure(lua, gmatch_aux, 3);
    return 1;
}

// Expands the replacement string: "%%" is a percent sign, "%0" the whole match, "%1" to "%9" a
// capture; any other character after "%" is an error. memchr works by length, so zero bytes in the
// replacement are kept.
void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    std::size_t l = 0;
    lua_State* lua = ms->lua;
    const char* news = lua_tolstring(lua, 3, &l);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(news, escape, l))) != nullptr) {
        luaL_addlstring(b, news, static_cast<std::size_t>(p - news));
        p++;
        if (*p == escape) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            push_onecapture(ms, *p - '1', s, e);
            // A position capture is a number, so it is converted to text; the original below is
            // removed to leave one value on top, as luaL_addvalue expects.
            luaL_tolstring(lua, -1, nullptr);
            lua_remove(lua, -2);
            luaL_addvalue(b);
        } else {
            failf(lua, "invalid use of '%c' in replacement string", escape);
        }
        l -= static_cast<std::size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Appends the replacement for one match and returns whether it replaced anything, which tells
// str_gsub if a new string is needed at all.
bool add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* lua = ms->lua;
    switch (tr) {
        case LUA_TFUNCTION: {
            lua_pushvalue(lua, 3);
            const int n = push_captures(ms, s, e);
            lua_call(lua, n, 1);
            break;
        }
        case LUA_TTABLE:
            // The first capture is the key, or the whole match if there is none. lua_gettable
            // honours an __index metamethod.
            push_onecapture(ms, 0, s, e);
            lua_gettable(lua, 3);
            break;
        default: add_s(ms, b, s, e); return true;
    }
    // False or nil from the function or table keeps the matched text as it was. It is popped
    // before the buffer is touched, since the buffer may keep its own slot on the stack.
    if (!lua_toboolean(lua, -1)) {
        lua_pop(lua, 1);
        luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        return false;
    }
    if (!lua_isstring(lua, -1)) {
        luaL_error(lua, "invalid replacement value (a %s)", luaL_typename(lua, -1));
        return false;
    }
    luaL_addvalue(b);
    return true;
}

int str_gsub(lua_State* lua) {
    std::size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(lua, 1, &srcl);
    const char* p = luaL_checklstring(lua, 2, &lp);
    const char* lastmatch = nullptr;
    const int tr = lua_type(lua, 3);
    // The default limit cannot cut a run short: a subject of n bytes has at most n + 1 matches, as
    // when an empty pattern matches around each one.
    const lua_Integer max_s = luaL_optinteger(lua, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = (*p == '^');
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(lua, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(lua, &b);
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    prepare_state(&ms, lua, src, srcl, p, lp);
    // An empty match does not move `src`; the next round finds it again, sees it equal to
    // `lastmatch` and copies one character instead. So "ab" with an empty pattern and "-" becomes
    // "-a-b-" with 3 matches.
    while (n < max_s) {
        reprep_state(&ms);
        const char* e = match(&ms, src, p);
        if (e != nullptr && e != lastmatch) {
            n++;
            changed = add_value(&ms, &b, src, e, tr) || changed;
            src = lastmatch = e;
        } else if (src < ms.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    // With nothing replaced the subject itself is returned and the buffer is dropped. Otherwise
    // the part after the last match is still to be added.
    if (!changed) {
        lua_pushvalue(lua, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<std::size_t>(ms.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(lua, n);
    return 2;
}

// The table library's loops over a range of a table run natively, as long as the range says: they
// count against the budget before they start, a step an element (a sort's comparisons on top).
std::uint64_t range_size(lua_Integer first, lua_Integer last) {
    // The subtraction is done unsigned because the distance between two 64-bit integers can exceed
    // the signed range. The full range holds 2^64 elements, one too many to represent, and gives
    // the maximum instead.
    if (last < first) return 0;
    const std::uint64_t below = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    return below == UINT64_MAX ? below : below + 1;
}

// A bound that is no integer makes the cost 0; the library function called next reports the bad
// argument itself.
std::uint64_t span_of(lua_State* lua, int first, int last) {
    int ok_first = 0, ok_last = 0;
    const lua_Integer f = lua_tointegerx(lua, first, &ok_first);
    const lua_Integer e = lua_tointegerx(lua, last, &ok_last);
    return ok_first && ok_last ? range_size(f, e) : 0;
}

// The raw length is used, so working out the cost runs no __len metamethod.
std::uint64_t length_of(lua_State* lua) {
    return lua_type(lua, 1) == LUA_TTABLE ? static_cast<std::uint64_t>(lua_rawlen(lua, 1)) : 0;
}

std::uint64_t sort_cost(lua_State* lua) {
    const std::uint64_t n = length_of(lua);
    // Approximates n log n: 1000 elements have a bit width of 10 and cost 10000 steps, and an
    // empty table costs nothing.
    return n * static_cast<std::uint64_t>(std::bit_width(n));
}

std::uint64_t concat_cost(lua_State* lua) {
    if (lua_type(lua, 1) != LUA_TTABLE) return 0;
    const lua_Integer first = lua_isnoneornil(lua, 3) ? 1 : lua_tointeger(lua, 3);
    const lua_Integer last =
        lua_isnoneornil(lua, 4) ? static_cast<lua_Integer>(lua_rawlen(lua, 1)) : lua_tointeger(lua, 4);
    // It stops at the first element that is missing, past the border at the latest unless an
    // __index metamethod (whose steps count) supplies them.
    return std::min(range_size(first, last), static_cast<std::uint64_t>(lua_rawlen(lua, 1)) + 1);
}

std::uint64_t move_cost(lua_State* lua) { return span_of(lua, 2, 3); }

using Cost = std::uint64_t (*)(lua_State*);

// Charges the cost, then calls the library's function (the first upvalue) with the arguments.
template <Cost F>
int charged(lua_State* lua) {
    // The cost is read and charged while the arguments still sit at index 1 onwards; a refused
    // call raises the error without the library function having started.
    if (!charge(lua, F(lua))) {
        const std::string_view text = budget_error(lua);
        lua_pushlstring(lua, text.data(), text.size());
        return lua_error(lua);
    }
    lua_pushvalue(lua, lua_upvalueindex(1));
    // Puts the function below its arguments, as lua_call expects. The call consumes everything on
    // the stack, so what is there afterwards is exactly the results.
    lua_insert(lua, 1);
    lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
    return lua_gettop(lua);
}

// Expects the library table on top of the stack and leaves it there. The field's current value
// becomes the upvalue that `charged` calls, so wrapping a name twice would charge it twice.
void wrap(lua_State* lua, const char* name, lua_CFunction function) {
    lua_getfield(lua, -1, name);
    lua_pushcclosure(lua, function, 1);
    lua_setfield(lua, -2, name);
}

}  // namespace

void install_patterns(lua_State* lua) {
    if (lua_getglobal(lua, "table") == LUA_TTABLE) {
        wrap(lua, "sort", charged<sort_cost>);
        wrap(lua, "concat", charged<concat_cost>);
        // Both insert and remove may shift elements up to the end, so they are charged for the
        // whole length, even when the change is at the end.
        wrap(lua, "insert", charged<length_of>);
        wrap(lua, "remove", charged<length_of>);
        wrap(lua, "move", charged<move_cost>);
    }
    lua_pop(lua, 1);
    if (lua_getglobal(lua, "string") == LUA_TTABLE) {
        const luaL_Reg functions[] = {
            {"find", str_find}, {"match", str_match}, {"gmatch", str_gmatch}, {"gsub", str_gsub}, {nullptr, nullptr}};
        // The entries are replaced in the existing table, so method calls such as s:find(p), which
        // the standard string metatable looks up there, reach these functions as well.
        luaL_setfuncs(lua, functions, 0);
    }
    lua_pop(lua, 1);
}

}  // namespace zelvo::scripting::detail
