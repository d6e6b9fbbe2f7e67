/*
 * Pins down what scripts get from tonumber, string.format and the string pattern functions, as
 * pairs of a Lua expression and the text it prints. The fixture's check sends each expression
 * through eval, so values and raised errors arrive the same way, as the first console line. The
 * cases of one test share a host and therefore its globals, while each test starts with a new core
 * and host.
 */
#include <gtest/gtest.h>

#include "fake_core.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;
using fake::eval;
using fake::FakeCore;

// Both texts are C++ literals, so a backslash meant for Lua is doubled: '\\xff1' reaches Lua as
// the byte 0xFF followed by the digit 1.
struct Case {
    const char* expression;
    const char* expected;
};

class ScriptOverrides : public ::testing::Test {
protected:
    void check(std::initializer_list<Case> cases) {
        for (const auto& c : cases) EXPECT_EQ(eval(host, core, c.expression), c.expected) << c.expression;
    }
    // Must stay above host, which is built from it; members are constructed in the order they are
    // declared.
    FakeCore core;
    ScriptHost host{core};
};

// Strings and numbers follow different rules. A string must be a whole integer, so '1.5' gives
// nil, while the number 1.5 is cut toward zero to 1. A string beyond 64 bits gives nil, while
// 1e300 is clamped to the largest integer and NaN becomes 0.
TEST_F(ScriptOverrides, Tonumber) {
    // The base argument has no effect, so ('10', 16) is 10. The 0x prefix is looked for before the
    // sign, which makes '0x-10' -16 but '-0x10' nil. Trimming covers Unicode blanks such as
    // U+3000, not just ASCII ones.
    check({
        {"tonumber(' 0x1F ')", "31"},
        {"tonumber('1.5')", "nil"},
        {"tonumber(1.5)", "1"},
        {"tonumber(-2.9)", "-2"},
        {"tonumber('+12')", "12"},
        {"tonumber('0x')", "nil"},
        {"tonumber(true)", "nil"},
        {"tonumber()", "nil"},
        {"tonumber('10', 16)", "10"},
        {"tonumber('-0x10')", "nil"},
        {"tonumber('0x-10')", "-16"},
        {"tonumber('9223372036854775807')", "9223372036854775807"},
        {"tonumber('9223372036854775808')", "nil"},
        {"tonumber('-9223372036854775808')", "-9223372036854775808"},
        {"tonumber(0/0), tonumber(1e300), tonumber(-1e300)", "0 9223372036854775807 -9223372036854775808"},
        {"tonumber('\\u{3000}42\\t')", "42"},
        {"tonumber('4 2'), tonumber(''), tonumber('\\xff1')", "nil nil nil"},
        {"math.type(tonumber('7'))", "integer"},
    });
}

// Arguments are converted and do not raise: for %d, 3.9 becomes 3, nil 0, true 1 and the string
// '42' 0. An unknown directive is copied and uses up no argument, so '%y %d' with 5 gives "%y 5".
// A directive cut off by the end of the text prints nothing.
TEST_F(ScriptOverrides, FormatDirectives) {
    // Some less obvious rows: %x shows -1 as its 64-bit pattern; '%.f' keeps the default six
    // decimals while '%.0f' rounds 2.5 to the even 2; in '%1-2d' the digits join to a width of 12
    // and the minus has no effect; %3s pads by characters, so the two-character, three-byte text
    // gets one blank; 0xD800 is no valid character and %c drops it.
    check({
        {"string.format('%5d|', 42)", "   42|"},
        {"string.format('%-5d|', 42)", "42   |"},
        {"string.format('%05d', -42)", "-0042"},
        {"string.format('%x %X %o', 255, -1, 8)", "ff FFFFFFFFFFFFFFFF 10"},
        {"string.format('%.2f %f %.f', 3.14159, 1, 2.5)", "3.14 1.000000 2.500000"},
        {"string.format('%.0f %F', 2.5, 0/0)", "2 NaN"},
        {"string.format('%d %d %d %d %d', 3.9, nil, true, '42')", "3 0 1 0 0"},
        {"string.format('%s', 3.0)", "3"},
        {"string.format('%y %d', 5)", "%y 5"},
        {"string.format('100%')", "100"},
        {"string.format('%5')", ""},
        {"string.format('%c%c', 65, 0xD800)", "A"},
        {"string.format('%E %G', 1)", "%E %G"},
        {"string.format('%+d %#x % d', 5, 255, 7)", "5 ff 7"},
        {"string.format('%3s|', '\\u{e9}x')", " \xC3\xA9x|"},
        {"string.format('%e %e %e %e', 1234.5, 100, 0.001, -2)", "1.2345e3 1e2 1e-3 -2e0"},
        {"string.format('%g %g', 1e21, 0.5)", "1000000000000000000000 0.5"},
        {"string.format('%i %u', -3, -3)", "-3 -3"},
        {"string.format('%q', 'a\"b')", "a\"b"},
        {"string.format('%%%d', 1)", "%1"},
        {"string.format('%1-2d|', 7)", "           7|"},
        {"string.format('%.x', 255)", "ff"},
        {"string.format(5)", "string.format needs a format string"},
        {"string.format('\\xff%d', 1)", ""},
        {"('%d'):format(4)", "4"},
    });
    // The rest is an address that changes from run to run, so only the start is compared.
    EXPECT_TRUE(eval(host, core, "string.format('%s', {})").starts_with("<table 0x"));
}

TEST_F(ScriptOverrides, FormatWidthAndPrecisionAreCapped) {
    // 65535 is the largest width or precision accepted. The 65537 characters in the precision row
    // are "1." plus 65535 decimals. 18446744073709551615 still fits in 64 bits, so it counts as a
    // width and is refused. For %d the precision is ignored, so even 99999 raises nothing.
    check({
        {"#string.format('%65535d', 1)", "65535"},
        {"string.format('%65536d', 1)", "Formatting argument out of range"},
        {"string.format('%100000000000d', 1)", "Formatting argument out of range"},
        // A width too long for 64 bits is no width; one that fits keeps the bound.
        {"string.format('%99999999999999999999999d', 1)", "1"},
        {"string.format('[%099999999999999999999s]', 'x')", "[x]"},
        {"string.format('%18446744073709551615d', 1)", "Formatting argument out of range"},
        {"string.format('%.65536f', 1)", "Formatting argument out of range"},
        {"#string.format('%.65535f', 1)", "65537"},
        {"string.format('%.99999d', 1)", "1"},
    });
}

// The lengths lie above 65535 on purpose, to show that the limit on widths does not cut the text
// itself. With %q the string gets no added quotes, so 100000 characters plus the two angle
// brackets make 100002.
TEST_F(ScriptOverrides, FormatReturnsEveryByteOfALongString) {
    // The console's bound is for what is shown, not for values the script gets back.
    check({
        {"#string.format('%s', string.rep('ab', 35000))", "70000"},
        {"string.format('%s', string.rep('ab', 35000)) == string.rep('ab', 35000)", "true"},
        {"#string.format('<%q>', string.rep('x', 100000))", "100002"},
        {"string.format('%s', string.rep('y', 70000)):sub(-3)", "yyy"},
    });
}

// In the second table pcall puts true or false in front of the result or message. An unclosed
// capture is an error only when its text is needed: match fails on '(a', but gsub with the plain
// replacement 'x' never asks for it and returns "x 1".
TEST_F(ScriptOverrides, PatternFunctionsKeepTheLanguagesResults) {
    // Positions count from 1 and include the end, so 'o w' in 'hello world' is 5 to 7. gsub
    // returns the number of matches as a second value: the empty pattern matches 'hello' six
    // times, before each letter and at the end. A callback that returns nil keeps the matched
    // text, yet the match still counts, hence "A b C 3".
    check({
        {"string.find('hello world', 'o w')", "5 7"},
        {"string.find('hello', 'l+')", "3 4"},
        {"string.find('a.b', '.', 1, true)", "2 2"},
        {"string.find('abc', 'b', -1)", "nil"},
        {"string.find('abc', '', 10)", "nil"},
        {"string.match('key = val', '(%w+)%s*=%s*(%w+)')", "key val"},
        {"string.match('  x', '^%s*()')", "3"},
        {"string.match('f(a(b)c)d', '%b()')", "(a(b)c)"},
        {"string.match('THE (quick) fox', '%f[%a]%a+', 5)", "quick"},
        {"string.match('abcabc', '(a.c)%1')", "abc"},
        {"string.match('aaa', 'a-b')", "nil"},
        {"string.match('[x]', '[%[]')", "["},
        {"string.match('2024-01-05', '(%d+)-(%d+)-(%d+)$')", "2024 01 05"},
        {"string.gsub('hello world', 'o', '0')", "hell0 w0rld 2"},
        {"string.gsub('hello', '', '-')", "-h-e-l-l-o- 6"},
        {"string.gsub('abc', '%w', '%0%0')", "aabbcc 3"},
        {"string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})", "Ann is 7 2"},
        {"string.gsub('a b c', '%w', function(c) if c ~= 'b' then return c:upper() end end)", "A b C 3"},
        {"string.gsub('abc', '^.', 'x')", "xbc 1"},
        {"string.gsub('aaa', 'a', 'b', 2)", "bba 2"},
        {"(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
         "return table.concat(t, ' ') end)()",
         "a1 b2"},
        {"(function() local n = 0 for w in ('one two  three'):gmatch('%a+') do n = n + 1 end return n end)()", "3"},
        {"select('#', string.find('abc', '(b)(c)'))", "4"},
    });
    // The language's own errors.
    check({
        {"pcall(string.find, 'a', '%')", "false malformed pattern (ends with '%')"},
        {"pcall(string.find, 'a', '[a')", "false malformed pattern (missing ']')"},
        {"pcall(string.match, 'a', '(a)%2')", "false invalid capture index %2"},
        {"pcall(string.gsub, 'a', 'a', '%9')", "false invalid capture index %9"},
        {"pcall(string.match, 'a', '(a')", "false unfinished capture"},
        {"pcall(string.gsub, 'a', '(a', 'x')", "true x 1"},
        {"pcall(string.match, 'a', 'a)')", "false invalid pattern capture"},
        {"pcall(string.find, 'a', 'a)')", "true nil"},
        {"pcall(string.gsub, 'a', 'a', '%x')", "false invalid use of '%' in replacement string"},
        {"pcall(string.gsub, 'a', 'a', {a = true})", "false invalid replacement value (a boolean)"},
        {"pcall(string.find, 'a', '%f')", "false missing '[' after '%f' in pattern"},
        {"pcall(string.find, string.rep('a', 300), string.rep('(', 40))", "false too many captures"},
    });
}

TEST_F(ScriptOverrides, OverridesAreOrdinaryGlobals) {
    // The saved p still prints after the global is replaced, and its line comes first, so eval
    // returns "kept" and not the "x" of the outer print.
    check({
        {"(function() local p = print print = function() end p('kept') return 'x' end)()", "kept"},
    });
    // The replaced print stays for later runs of the same host.
    EXPECT_EQ(eval(host, core, "'gone'"), "script ran, no hooks");
}

}  // namespace
