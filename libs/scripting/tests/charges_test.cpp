// The budget's charges for work that runs where no count hook does: the library functions keep
// their standard results, finite scripts that do more work than the budget allows are stopped,
// and scripts that stay well within it are not.

#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "zelvo/scripting/host.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;
using fake::eval;
using fake::FakeCore;
using fake::run;
using Lines = std::vector<std::string>;

// Expected values worked out by hand from the language's manual; a function called through pcall
// is named by its library table.
TEST(ScriptCharges, TheChargedFunctionsKeepTheirResultsAndErrors) {
    struct LibraryCase {
        std::string_view expression;
        std::string_view shown;
    };
    const LibraryCase cases[] = {
        {"table.unpack({1, 2, 3})", "1 2 3"},
        {"table.unpack({1, 2, 3}, 2)", "2 3"},
        {"table.unpack({1, 2, 3}, -1, 1)", "nil nil 1"},
        {"select('#', table.unpack({}, 1, 0))", "0"},
        {"table.unpack(setmetatable({}, {__index = function(_, k) return k * 10 end}), 1, 3)", "10 20 30"},
        {"table.unpack(setmetatable({}, {__len = function() return 2 end, __index = function(_, k) return k end}))",
         "1 2"},
        {"pcall(table.unpack, {}, 1, 1e8)", "false too many results to unpack"},
        {"pcall(table.unpack, {}, math.mininteger, math.maxinteger)", "false too many results to unpack"},
        {"table.pack(1, nil, 3).n, #table.pack()", "3 0"},
        {"select(2, 'a', 'b', 'c')", "b c"},
        {"select(-1, 'a', 'b', 'c')", "c"},
        {"select('#', nil, nil)", "2"},
        {"select(9, 'a')", ""},
        {"pcall(select, 0, 'a')", "false bad argument #1 to 'select' (index out of range)"},
        {"string.byte('ABC')", "65"},
        {"string.byte('ABC', 2, -1)", "66 67"},
        {"('ABC'):byte(-2, 10)", "66 67"},
        {"select('#', string.byte('ABC', 3, 2))", "0"},
        {"string.byte(123, 1, 3)", "49 50 51"},
        {"string.char(72, 105)", "Hi"},
        {"string.char()", ""},
        {"pcall(string.char, 256)", "false bad argument #1 to 'string.char' (value out of range)"},
        {"string.unpack('<i2 >I2 B b', '\\1\\2\\1\\2\\255\\255')", "513 258 255 -1 7"},
        {"string.unpack('<i3', '\\255\\255\\255')", "-1 4"},
        {"string.unpack('z B', 'hi\\0\\7')", "hi 7 5"},
        {"string.unpack('s1 c2', '\\3abcde')", "abc de 7"},
        {"string.unpack('<!4 B i4', '\\1\\0\\0\\0\\5\\0\\0\\0')", "1 5 9"},
        {"string.unpack('<d', string.pack('<d', 1.5))", "1.5 9"},
        {"string.unpack('>f', string.pack('>f', -2))", "-2 5"},
        {"string.unpack('B', 'ab', -1)", "98 3"},
        {"string.unpack('<i16', string.rep('\\255', 16))", "-1 17"},
        {"pcall(string.unpack, '<I16', string.rep('\\255', 16))",
         "false 16-byte integer does not fit into Lua Integer"},
        {"pcall(string.unpack, 'i4', 'abc')", "false bad argument #2 to 'string.unpack' (data string too short)"},
        {"pcall(string.unpack, 'z', 'abc')",
         "false bad argument #2 to 'string.unpack' (unfinished string for format 'z')"},
        {"pcall(string.unpack, 'B', 'a', 3)",
         "false bad argument #3 to 'string.unpack' (initial position out of string)"},
        {"pcall(string.unpack, 'i17', '')", "false integral size (17) out of limits [1,16]"},
        {"pcall(string.unpack, 'y', '')", "false invalid format option 'y'"},
        {"pcall(string.unpack, 'c', '')", "false missing size for format option 'c'"},
        {"pcall(string.unpack, '!3 i4', '')",
         "false bad argument #1 to 'string.unpack' (format asks for alignment not power of 2)"},
        {"pcall(string.unpack, 'X', '')",
         "false bad argument #1 to 'string.unpack' (invalid next option for option 'X')"},
        {"pcall(error, 'x', 0)", "false x"},
        {"pcall(function(...) return ... end, 1, 2)", "true 1 2"},
        {"xpcall(error, function(e) return 'handled ' .. e end, 'x', 0)", "false handled x"},
        {"pcall(xpcall, error)", "false bad argument #2 to 'xpcall' (function expected, got no value)"},
        {"pcall(pcall)", "false bad argument #1 to 'pcall' (value expected)"},
        {"load('return 1 + 1')()", "2"},
        {"load(12)", "nil [string \"12\"]:1: unexpected symbol near '12'"},
        {"load('x x')", "nil [string \"x x\"]:1: syntax error near 'x'"},
        {"pcall(load, {})", "false bad argument #1 to 'load' (function expected, got table)"},
        {"load(coroutine.wrap(function() coroutine.yield('return ') coroutine.yield('7') end))()", "7"},
        {"load(function() return {} end)", "nil reader function must return a string"},
        {"coroutine.resume(coroutine.create(function(a) return a + 1 end), 1)", "true 2"},
        {"coroutine.wrap(function(a) coroutine.yield(a) end)(5)", "5"},
        {"pcall(coroutine.wrap(function() error('in') end))", "false script:1: in"},
        {"(function() local ok, e = pcall(function() coroutine.wrap(function() error('in', 0) end)() end) return e "
         "end)()",
         "script:1: in"},
        {"(function() local f = coroutine.wrap(function() end) f() return pcall(f) end)()",
         "false cannot resume dead coroutine"},
        {"coroutine.close(coroutine.create(print))", "true"},
        {"(function() local co = coroutine.create(function() error('x', 0) end) coroutine.resume(co)"
         " return coroutine.close(co) end)()",
         "false x"},
        {"(function() local co = coroutine.create(function() local v <close> = setmetatable({}, {__close ="
         " function() error('closing', 0) end}) coroutine.yield() end) coroutine.resume(co)"
         " local ok, e = coroutine.close(co) return ok, e, coroutine.status(co) end)()",
         "false closing dead"},
        {"coroutine.wrap(function() return pcall(coroutine.close, coroutine.running()) end)()",
         "false cannot close a running coroutine"},
        {"pcall(coroutine.close, 1)", "false bad argument #1 to 'coroutine.close' (coroutine expected, got number)"},
        {"pcall(coroutine.create, 1)", "false bad argument #1 to 'coroutine.create' (function expected, got number)"},
        {"pcall(coroutine.wrap)", "false bad argument #1 to 'coroutine.wrap' (function expected, got no value)"},
        {"collectgarbage('count') > 0, collectgarbage(), collectgarbage('isrunning')", "true 0 true"},
        {"pcall(collectgarbage, 'sometimes')",
         "false bad argument #1 to 'collectgarbage' (invalid option 'sometimes')"},
    };
    FakeCore core;
    ScriptHost host(core);
    for (const LibraryCase& c : cases) EXPECT_EQ(eval(host, core, c.expression), c.shown) << c.expression;
}

// Each script's work is finite but far past a budget of two million steps once every part of it is
// counted: none of the parts runs a count hook, or (inside single instructions) its time is far
// more than its steps, so uncharged each would run to its end.
TEST(ScriptCharges, WorkOutsideTheCountHookIsStoppedByTheBudget) {
    constexpr std::uint64_t limit = 2'000'000;
    const std::string budget = "3:script did not yield after 2000000 VM steps, stopped";
    // Two equal strings of 4 MiB that are separate objects and a text of 1 MiB, each made for far
    // less than the budget, and (by a run of its own, before a script that goes over `t`) a table
    // whose 200,000 slots were emptied after it grew.
    const std::string long_strings = "local a = 'x' for i = 1, 22 do a = a .. a end local b = ('y' .. a):sub(2) ";
    const std::string megabyte = "local s = 'x' for i = 1, 20 do s = s .. s end ";
    const std::string emptied_table = "t = {} for i = 1, 200000 do t[i] = i end for i = 1, 200000 do t[i] = nil end";
    const std::string scripts[] = {
        // Coroutines that each end within their first slice.
        "for n = 1, 20000 do coroutine.wrap(function() for i = 1, 900 do end end)() end",
        "for n = 1, 20000 do coroutine.resume(coroutine.create(function() for i = 1, 900 do end end)) end",
        // Values moved or bytes gone over in one call.
        "local t = {} for i = 1, 20000 do t[i] = i end for n = 1, 2000 do local k = select('#', table.unpack(t)) end",
        "local s = string.rep('a', 20000) for n = 1, 2000 do local k = select('#', s:byte(1, -1)) end",
        "local f, s = string.rep('B', 20000), string.rep('a', 20000)"
        " for n = 1, 2000 do local k = select('#', string.unpack(f, s)) end",
        "local s = string.rep('a', 100000) for n = 1, 2000 do pcall(string.unpack, 'z', s) end",
        "local function f(...) for n = 1, 2000 do local k = select('#', ...) end end"
        " f(string.byte(string.rep('a', 20000), 1, -1))",
        "local s = string.rep('1', 100000) for n = 1, 1000 do tonumber(s) end",
        "local t = {} for i = 1, 20000 do t[i] = {} end for n = 1, 100 do collectgarbage() end",
        // The compiler, from a string and from a reader's pieces.
        "local src = string.rep('a = 1\\n', 2000) for n = 1, 400 do load(src) end",
        "local n = 0 load(function() n = n + 1 if n < 400 then return string.rep(' ', 10000) end end)",
        // Caught errors, shallow and deep, and C-stack overflows caught at every level.
        "for i = 1, 100000 do pcall(error, 'x') end",
        "local function g(n) if n == 0 then for i = 1, 1000 do pcall(error, 'x') end else g(n - 1) end end g(2000)",
        "local function f(n) pcall(f, n + 1); return f(n + 1) end f(1)",
        // To-be-closed variables that never finish closing, in a coroutine the budget stopped.
        "coroutine.wrap(function() local x <close> = setmetatable({}, {__close = function() while true do end end})"
        " table.sort({3, 2, 1}, function() while true do end end) end)()",
        "local co = coroutine.create(function() local x <close> = setmetatable({}, {__close = function()"
        " while true do end end}) table.sort({3, 2, 1}, function() while true do end end) end)"
        " coroutine.resume(co) coroutine.close(co)",
        // Work inside one instruction of the virtual machine, charged by the time it takes: long
        // strings compared (equal, and ordered) and looked up as keys, `next` over the empty slots
        // of a table, and a long list of values passed on.
        long_strings + "for n = 1, 4000 do local _ = (a == b) end",
        long_strings + "for n = 1, 4000 do local _ = (a < b) end",
        long_strings + "local t = {[a] = 1} for n = 1, 4000 do local _ = t[b] end",
        "for n = 1, 40000 do local _ = next(t) end",
        "local function g(...) end local function f(...) for n = 1, 20000 do g(...) end end"
        " f(string.byte(string.rep('a', 200000), 1, -1))",
        // The string functions that go over a long text, each far past what it allocates.
        megabyte + "for n = 1, 32 do local u = s:upper() end",
        megabyte + "for n = 1, 32 do local u = s:lower() end",
        megabyte + "for n = 1, 32 do local u = s:reverse() end",
        "for n = 1, 32 do local r = ('x'):rep(1 << 20) end",
        // A message handler that never returns, called for the budget's own error.
        "while true do xpcall(function() while true do end end, function(e) while true do end end) end",
        "coroutine.wrap(function() while true do"
        " xpcall(function() while true do end end, function(e) while true do end end) end end)()",
    };
    FakeCore core;
    ScriptHost host(core, limit);
    const auto make_table = [&](const std::string& script) {
        if (script.find("(t)") != std::string::npos) {
            EXPECT_EQ(run(host, core, emptied_table), (Lines{"1:script ran, no hooks"}));
        }
    };
    for (const std::string& script : scripts) {
        make_table(script);
        EXPECT_EQ(run(host, core, script), (Lines{budget})) << script;
        EXPECT_EQ(run(host, core, "local n = 0 while true do n = n + 1 end"), (Lines{budget})) << "after " << script;
        EXPECT_EQ(run(host, core, "print(select('#', table.unpack({1, 2, 3})))"),
                  (Lines{"0:3", "1:script ran, no hooks"}))
            << "after " << script;
    }
    // The same within one frame's budget, the frame's work in its hook.
    const std::string frame_scripts[] = {
        "zelvo.on_frame(function() for n = 1, 5000 do coroutine.wrap(function() for i = 1, 330 do end end)() end end)",
        long_strings + "zelvo.on_frame(function() for n = 1, 4000 do local _ = (a == b) end end)",
        "zelvo.on_frame(function() for n = 1, 40000 do for _ in pairs(t) do end end end)",
        "local s = string.rep('a', 200000) local function g(...) end"
        " local function f(...) for n = 1, 20000 do g(...) end end zelvo.on_frame(function() f(s:byte(1, -1)) end)",
        // Short calls of a hook, each within its first slice: one batch of them is counted as
        // a quarter of the budget.
        long_strings + "zelvo.on_event('scanline', function() for n = 1, 64 do local _ = (a == b) end end)",
    };
    for (const std::string& script : frame_scripts) {
        make_table(script);
        EXPECT_EQ(run(host, core, script), (Lines{"1:script ran, 1 hook"})) << script;
        if (script.find("scanline") != std::string::npos) {
            const std::vector<CoreEvent> events(512, CoreEvent{SharedString("scanline"), SharedString("line"), 1, 0});
            host.dispatch_events(core, events);
        }
        host.run_frame_hooks(core);
        EXPECT_EQ(host.activity(), HostActivity::Failed) << script;
        EXPECT_EQ(host.last_error() ? host.last_error()->message.str() : "", budget.substr(2)) << script;
        host.drain_console();
        EXPECT_EQ(run(host, core, "print(select('#', table.unpack({1, 2, 3})))"),
                  (Lines{"0:3", "1:script ran, no hooks"}))
            << "after " << script;
    }
}

// Every frame unpacks and goes over a few thousand values, loads a few kilobytes, steps a generator
// and catches an error, all well within the frame's budget: a hundred frames run with no stop.
TEST(ScriptCharges, WellBehavedScriptsAreNotStopped) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(
        run(host, core,
            "local t = {} for i = 1, 4000 do t[i] = i end\n"
            "local src = 'local s = 0\\n' .. string.rep('s = s + 1\\n', 400) .. 'return s'\n"
            "local function items(list) return coroutine.wrap(function()"
            " for _, v in ipairs(list) do coroutine.yield(v) end end) end\n"
            "local gen = coroutine.wrap(function() local i = 0 while true do i = i + 1 coroutine.yield(i) end end)\n"
            "zelvo.on_frame(function(frame)\n"
            "  local n = select('#', table.unpack(t))\n"
            "  local bytes = {string.byte(string.rep('x', 4000), 1, -1)}\n"
            "  local sum = 0 for v in items({1, 2, 3, 4, 5, 6, 7, 8}) do sum = sum + v end\n"
            "  local last = 0 for i = 1, 1000 do last = gen() end\n"
            "  local ok = pcall(error, 'caught')\n"
            "  local loaded = load(src)()\n"
            "  if frame % 50 == 0 then print(frame, n, #bytes, sum, last, ok, loaded) end\n"
            "end)"),
        (Lines{"1:script ran, 1 hook"}));
    for (int frame = 0; frame < 100; ++frame) host.run_frame_hooks(core);
    EXPECT_EQ(host.activity(), HostActivity::Active);
    std::vector<std::string> printed;
    for (const auto& line : host.drain_console()) printed.push_back(line.text.str());
    EXPECT_EQ(printed,
              (std::vector<std::string>{"50 4000 4000 36 50000 false 400", "100 4000 4000 36 100000 false 400"}));
    EXPECT_EQ(run(host, core, "print(select('#', table.unpack({}, 1, 100000)))"),
              (Lines{"0:100000", "1:script ran, no hooks"}));
}

// Ordinary work in every frame (short strings compared and made, small tables made and gone over,
// a few values passed on), a frame hook like the starter script's, and a frame that spends
// several milliseconds: each frame's CPU time is far more than its steps would take at the rate
// of the endless loop, but every instruction is an ordinary one, so only the steps count and ten
// frames run under a budget of about three times their steps.
TEST(ScriptCharges, OrdinaryWorkEveryFrameIsChargedItsStepsOnly) {
    FakeCore core;
    ScriptHost host(core, 4'000'000);
    EXPECT_EQ(run(host, core,
                  "local names = {'alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta'}\n"
                  "local small = {hp = 3, mp = 5, x = 10, y = 20, name = 'hero'}\n"
                  "local function count(...) return select('#', ...) end\n"
                  "local total = 0\n"
                  "zelvo.log('regions: ' .. zelvo.dump(zelvo.regions()))\n"
                  "zelvo.on_frame(function(frame)\n"
                  "  for i = 1, 5000 do\n"
                  "    local a, b = names[i % 8 + 1], names[(i + 3) % 8 + 1]\n"
                  "    if a == b or a < b then total = total + 1 end\n"
                  "    local t = {a, b, 'k' .. i, {i}, function() return i end}\n"
                  "    for k in pairs(small) do total = total + #k end\n"
                  "    if next(t) ~= 1 then error('next') end\n"
                  "    total = total + count(a, b, t[3]) + #a:upper() + #b:lower() + t[5]() - t[4][1]\n"
                  "  end\n"
                  "  if frame % 5 == 0 then\n"
                  "    zelvo.status(string.format('frame %d  pc=%s  A=%s', frame,\n"
                  "      zelvo.hex(zelvo.pc(), 6), zelvo.hex(zelvo.reg('A'), 4)))\n"
                  "    print(frame, total)\n"
                  "  end\n"
                  "end)")
                  .back(),
              "1:script ran, 1 hook");
    for (int frame = 0; frame < 10; ++frame) host.run_frame_hooks(core);
    EXPECT_EQ(host.activity(), HostActivity::Active);
    EXPECT_EQ(host.status(), SharedString("frame 10  pc=$008000  A=$1234"));
    std::vector<std::string> printed;
    for (const auto& line : host.drain_console()) printed.push_back(line.text.str());
    ASSERT_EQ(printed.size(), 2u);
    // Every frame does the same work.
    const std::string first = printed[0].substr(printed[0].find(' ') + 1);
    EXPECT_EQ(printed[0], "5 " + first);
    EXPECT_EQ(printed[1], "10 " + std::to_string(2 * std::stoll(first)));
}

}  // namespace
