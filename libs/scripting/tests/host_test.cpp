#include "zelvo/scripting/host.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_core.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;
using fake::FakeCore;
using fake::run;
using Lines = std::vector<std::string>;

TEST(ScriptHost, ReportsTheHookCountAfterARun) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(host.activity(), HostActivity::Idle);
    EXPECT_EQ(run(host, core, "local x = 1"), (Lines{"1:script ran, no hooks"}));
    EXPECT_EQ(host.activity(), HostActivity::Active);
    EXPECT_EQ(run(host, core, "zelvo.on_frame(function() end)"), (Lines{"1:script ran, 1 hook"}));
    EXPECT_EQ(run(host, core, "for i = 1, 3 do zelvo.on_frame(function() end) end"), (Lines{"1:script ran, 3 hooks"}));
    EXPECT_EQ(host.hook_count(), 3u);
    host.detach();
    EXPECT_EQ(host.drain_console().at(0).text, "3 hooks detached");
    host.detach();
    EXPECT_TRUE(host.drain_console().empty());
    EXPECT_EQ(host.activity(), HostActivity::Idle);
}

TEST(ScriptHost, CompileErrorsNameTheirLine) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "zelvo.on_frame(function() end)\nlocal = 3"),
              (Lines{"3:parse error at line 2: <name> expected near '='"}));
    EXPECT_EQ(host.activity(), HostActivity::Failed);
    EXPECT_EQ(host.hook_count(), 0u);
    ASSERT_TRUE(host.last_error());
    EXPECT_EQ(host.last_error()->line, 2u);
    // A goto into a label's scope is a semantic check without an offending token.
    run(host, core, "\n\ngoto nowhere");
    EXPECT_EQ(host.last_error()->message, "compiler error at line 3: no visible label 'nowhere' for <goto> at line 3");
    EXPECT_EQ(host.last_error()->line, 3u);
}

TEST(ScriptHost, RuntimeErrorsWithoutALineWordHaveNoLine) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "print('before') error('boom', 0)"), (Lines{"0:before", "3:boom"}));
    EXPECT_EQ(host.last_error(), (ScriptError{SharedString("boom"), std::nullopt}));
    run(host, core, "error('on line 12 here', 0)");
    EXPECT_EQ(host.last_error()->line, 12u);
    run(host, core, "error('line 99999999999999999999999', 0)");
    EXPECT_EQ(host.last_error()->line, std::nullopt);
    // A non-string error value still reaches the console.
    EXPECT_EQ(run(host, core, "error(42)"), (Lines{"3:42"}));
    // The next successful run clears it.
    run(host, core, "");
    EXPECT_EQ(host.last_error(), std::nullopt);
}

TEST(ScriptHost, AnEndlessLoopStopsAtTheStepCapAndTheHostStaysUsable) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "zelvo.on_frame(function() end) while true do end"),
              (Lines{"3:script did not yield after 32000000 VM steps, stopped"}));
    EXPECT_EQ(host.activity(), HostActivity::Failed);
    EXPECT_EQ(host.hook_count(), 0u);
    // A loop inside a coroutine, where the executor cannot be yielded, is stopped too.
    EXPECT_EQ(run(host, core, "local co = coroutine.wrap(function() while true do end end) co()"),
              (Lines{"3:script did not yield after 32000000 VM steps, stopped"}));
    // Fresh budget: a long but finite loop runs to its end.
    EXPECT_EQ(run(host, core, "local n = 0 for i = 1, 2000000 do n = n + 1 end print(n)"),
              (Lines{"0:2000000", "1:script ran, no hooks"}));
}

// Scripts that used to hang, exhaust or abort the host: each ends with its error, and the same host
// then still stops an endless loop and an endless frame hook.
TEST(ScriptHost, EveryRunawayScriptEndsWithItsErrorAndLeavesTheBudgetWorking) {
    const std::string budget = "3:script did not yield after 32000000 VM steps, stopped";
    const std::string memory = "3:not enough memory";
    const std::string catch_forever = "while true do pcall(function() while true do end end) end";
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        // Stopped inside a call the executor cannot yield from.
        {"string.gsub('abc', '.', function(c) while true do end end)", budget},
        {"table.sort({3, 2, 1}, function(a, b) while true do end end)", budget},
        // The budget's error caught again and again.
        {"coroutine.wrap(function() " + catch_forever + " end)()", budget},
        {"table.sort({3, 2, 1}, function(a, b) " + catch_forever + " end)", budget},
        {"string.gsub('abc', '.', function(c) " + catch_forever + " end)", budget},
        {"tostring(setmetatable({}, {__tostring = function() " + catch_forever + " end}))", budget},
        {"while true do xpcall(function() while true do end end, function(e) while true do end end) end", budget},
        {"while true do coroutine.resume(coroutine.create(function() while true do end end)) end", budget},
        // Work inside one call of the string library or of zelvo.find.
        {"string.find(('a'):rep(40), ('a-'):rep(30) .. 'b')", budget},
        {"string.rep('a', 1000):find('.-.-.-.-.-b')", budget},
        {"for w in string.rep('a', 1000):gmatch('.-.-.-.-.-b') do end", budget},
        {"string.gsub(string.rep('a', 1000), '.-.-.-.-.-b', '')", budget},
        {"while true do pcall(string.find, ('a'):rep(40), ('a-'):rep(30) .. 'b') end", budget},
        {"zelvo.find(string.rep('\\0', 16383) .. '\\1', {region = 'big'})", budget},
        // The table library's loops over a range.
        {"table.move({}, 1, 1e12, 1)", budget},
        {"local t = {} for i = 1, 1000 do t[i] = 'x' end for n = 1, 1e7 do table.concat(t) end", budget},
        {"local t = {} for i = 1, 100000 do t[i] = i end for n = 1, 1000 do table.sort(t) end", budget},
        {"local t = {} for i = 1, 100000 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end",
         budget},
        // Memory.
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('y', 1000) .. i end", memory},
        {"local s = string.rep('x', 80 * 1024 * 1024)", memory},
        {"local t = {} while true do pcall(function() t[#t + 1] = string.rep('z', 1 << 20) .. #t end) end", memory},
        {"string.format(string.rep('%65535d', 20000))", memory},
    };
    FakeCore core;
    core.regions.push_back(MemoryRegion::make("big", "Everything", 0, 0xFFFFFFFF));
    core.memory["big"] = std::vector<std::uint8_t>(1 << 16, 0);
    ScriptHost host(core);
    for (const Case& c : cases) {
        // How long each takes to stop is measured by the script host benchmark (runaway_script).
        EXPECT_EQ(run(host, core, c.script), (Lines{c.error})) << c.script;
        EXPECT_EQ(run(host, core, "local n = 0 while true do n = n + 1 end"), (Lines{budget})) << "after " << c.script;
        EXPECT_EQ(run(host, core, "zelvo.on_frame(function() while true do end end)"), (Lines{"1:script ran, 1 hook"}));
        host.run_frame_hooks(core);
        EXPECT_EQ(host.activity(), HostActivity::Failed) << "after " << c.script;
        host.drain_console();
    }
}

// Printing a table costs what it shows and the look at its entries, counted against the budget:
// a table of 400,000 keys prints its first 64 by key text within one call's budget, and a loop of
// forty prints of it ends with the budget's error.
TEST(ScriptHost, AHugeTablePrintsWithinTheBudgetAndALoopOfPrintsIsStopped) {
    const std::string budget = "3:script did not yield after 32000000 VM steps, stopped";
    std::vector<std::string> keys;
    for (int i = 1; i <= 400000; ++i) keys.push_back(fmt::format("k{}", i));
    std::ranges::sort(keys);
    std::string shown = "{ ";
    for (std::size_t i = 0; i < 64; ++i)
        shown += fmt::format("{}{} = {}", i > 0 ? ", " : "", keys[i], keys[i].substr(1));
    shown += ", ... 399936 more }";
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "t = {} for i = 1, 400000 do t['k' .. i] = i end print(t)"),
              (Lines{"0:" + shown, "1:script ran, no hooks"}));
    EXPECT_EQ(run(host, core, "zelvo.log(zelvo.dump(t))"), (Lines{"0:" + shown, "1:script ran, no hooks"}));
    const Lines lines = run(host, core, "for n = 1, 40 do print(t) end");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LT(lines.size(), 40u);
    EXPECT_EQ(lines.back(), budget);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], "0:" + shown) << i;
}

TEST(ScriptHost, TheStatesMemoryIsLimitedAndFreedAfterAFailure) {
    FakeCore core;
    ScriptHost host(core);
    // 25 MiB fit (string.rep builds them in a buffer of the same size first); 25 more on top of
    // them do not, and once the failed run is gone the memory is back.
    EXPECT_EQ(run(host, core, "big = string.rep('a', 25 * 1024 * 1024) print(#big)"),
              (Lines{"0:26214400", "1:script ran, no hooks"}));
    EXPECT_EQ(run(host, core, "local more = string.rep('b', 25 * 1024 * 1024)"), (Lines{"3:not enough memory"}));
    EXPECT_EQ(run(host, core, "local again = string.rep('b', 12 * 1024 * 1024) print(#again)"),
              (Lines{"0:12582912", "1:script ran, no hooks"}));
    // A huge error value reaches the console cut to its bound.
    const auto lines = run(host, core, "error(string.rep('e', 10 * 1024 * 1024), 0)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 70u * 1024);
}

TEST(ScriptHost, AHookThatLoopsForeverStopsAndRemovesEveryHook) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "zelvo.on_frame(function() print('tick') while true do end end)");
    host.run_frame_hooks(core);
    EXPECT_EQ(host.activity(), HostActivity::Failed);
    const auto lines = host.drain_console();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "tick");
    EXPECT_EQ(lines[1].text, "script did not yield after 32000000 VM steps, stopped");
    EXPECT_EQ(host.hook_count(), 0u);
}

TEST(ScriptHost, YieldingAtTheTopLevelIsAnError) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "coroutine.yield(1)"), (Lines{"3:attempt to yield from outside a coroutine"}));
    // Coroutines of the script work as usual.
    EXPECT_EQ(run(host, core,
                  "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) print(b) end)"
                  " print(co(1)) co('x')"),
              (Lines{"0:2", "0:x", "1:script ran, no hooks"}));
}

TEST(ScriptHost, TheConsoleKeepsTheNewest4096Lines) {
    Console console;
    for (int i = 0; i < 4097; ++i) console.push(ConsoleLevel::Log, std::to_string(i));
    const auto lines = console.drain();
    ASSERT_EQ(lines.size(), 4096u);
    EXPECT_EQ(lines.front().text, "1");
    EXPECT_EQ(lines.back().text, "4096");
    EXPECT_TRUE(console.drain().empty());
}

TEST(ScriptHost, RequestsStatusAndGlobalsAcrossRuns) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "kept = 41 zelvo.pause() zelvo.status('hp', 3)");
    EXPECT_EQ(host.take_request(), ScriptRequest::Pause);
    EXPECT_EQ(host.take_request(), ScriptRequest::None);
    EXPECT_EQ(host.status(), SharedString("hp 3"));
    EXPECT_EQ(run(host, core, "print(kept + 1)"), (Lines{"0:42", "1:script ran, no hooks"}));
    EXPECT_EQ(host.status(), std::nullopt);
    run(host, core, "zelvo.pause() zelvo.resume() zelvo.status('x') zelvo.status('')");
    EXPECT_EQ(host.take_request(), ScriptRequest::Resume);
    EXPECT_EQ(host.status(), std::nullopt);
}

TEST(ScriptHost, TheBaseLibraryIsLimitedToSafeParts) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core,
                  "print(type(dofile), type(loadfile), type(string.dump), type(io), type(os), type(require),"
                  " type(package), type(debug), type(utf8))"),
              (Lines{"0:nil nil nil nil nil nil nil nil nil", "1:script ran, no hooks"}));
    EXPECT_EQ(run(host, core, "print(type(coroutine.wrap), type(math.floor), type(table.concat), type(pcall))"),
              (Lines{"0:function function function function", "1:script ran, no hooks"}));
    // load takes text only, whatever mode is asked for.
    EXPECT_EQ(run(host, core, "local f = load('return 1 + 1', 'x', 'b') print(f())"),
              (Lines{"0:2", "1:script ran, no hooks"}));
    EXPECT_EQ(run(host, core, "local f, e = load('\\27Lua' .. string.rep('\\0', 40)) print(f, e)"),
              (Lines{"0:nil attempt to load a binary chunk (mode is 't')", "1:script ran, no hooks"}));
    EXPECT_EQ(run(host, core, "local env = {y = 5} print(load('return y', 'c', 'bt', env)())"),
              (Lines{"0:5", "1:script ran, no hooks"}));
}

TEST(ScriptHost, FinalizersAreRefusedSoNoScriptCanHangTheHostsEnd) {
    FakeCore core;
    {
        ScriptHost host(core);
        // A finalizer runs with the step budget's hook off: an endless one would hang the state's close.
        EXPECT_EQ(run(host, core, "setmetatable({}, {__gc = function() while true do end end})"),
                  (Lines{"3:script:1: __gc metamethods are not available to scripts"}));
        // Other metatables work as before, and a `__gc` added later marks nothing.
        EXPECT_EQ(run(host, core,
                      "local mt = {__index = function(_, k) return k .. '!' end}"
                      " local t = setmetatable({}, mt) mt.__gc = function() while true do end end"
                      " print(t.hi, getmetatable(t) == mt, select('#', setmetatable({}, nil)))"),
                  (Lines{"0:hi! true 1", "1:script ran, no hooks"}));
    }  // the host closes its state here, running no finalizer
}

TEST(ScriptHost, NestedUseOfTheGuardAborts) {
    ScriptShared shared;
    EXPECT_DEATH(
        {
            auto outer = shared.lock();
            auto inner = shared.lock();
        },
        "already held");
}

TEST(ScriptHost, ErrorLineParsing) {
    EXPECT_EQ(error_line("at line 7: x"), 7u);
    EXPECT_EQ(error_line("line x"), std::nullopt);
    EXPECT_EQ(error_line("no number"), std::nullopt);
    EXPECT_EQ(compile_error_text("other text"), "other text");
}

}  // namespace
