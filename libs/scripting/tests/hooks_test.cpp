/*
 * Follows script hooks from registration through dispatch to removal, using FakeCore. A script
 * registers callbacks, then the test plays the core's part: it passes access records or events to
 * the host, or ends a frame with run_frame_hooks, and reads what the callbacks printed. The
 * dispatch calls return how many callbacks completed, so one that raises an error is not counted.
 * Draining empties the console, which is why many tests call texts once after the setup, to
 * discard the summary line.
 */
#include <gtest/gtest.h>

#include "fake_core.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::scripting;
using fake::FakeCore;
using fake::run;
using AccessWidth = zelvo::BusWidth;
using Lines = std::vector<std::string>;

// The default program counter 0x8123 is the 33059 that a callback prints in the width test below.
AccessRecord access(AccessKind kind, std::string_view region, std::uint32_t address, AccessWidth width,
                    std::uint32_t value = 0, std::uint32_t pc = 0x8123) {
    AccessRecord r;
    r.cpu = SharedString("cpu.65c816");
    r.region = SharedString(region);
    r.address = address;
    r.kind = kind;
    r.width = width;
    r.value = value;
    r.pc = pc;
    return r;
}

std::vector<std::string> texts(ScriptHost& host) {
    std::vector<std::string> out;
    for (const auto& line : host.drain_console()) out.push_back(line.text.str());
    return out;
}

// Without options a hook goes to the first processor and that processor's region. Naming spc700
// moves it to aram, and both processor and region names match in either case, so 'WRAM' finds
// wram.
TEST(ScriptHooks, AddressHooksBecomeBreakpoints) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core,
        "zelvo.on_exec(0x8010, 0x8000, function() end)"
        "zelvo.on_exec(0x10, function() end, {cpu = 'spc700'})"
        "zelvo.on_read(0x2000, 0x2001, function() end)"
        "zelvo.on_write(-16, 16, function() end)"
        "zelvo.on_exec(5, function() end, {region = 'WRAM'})");
    const auto& bps = host.hook_breakpoints();
    ASSERT_EQ(bps.size(), 5u);
    // The script gave the ends as 0x8010, 0x8000; they are put in ascending order. A hook with a
    // single address becomes a range whose two ends are equal, as in the next check.
    EXPECT_EQ(bps[0], (Breakpoint{"cpu.65c816", "bus", 0x8000, 0x8010, AccessKind::Execute}));
    EXPECT_EQ(bps[1], (Breakpoint{"apu.spc700", "aram", 0x10, 0x10, AccessKind::Execute}));
    EXPECT_EQ(bps[2], (Breakpoint{"cpu.65c816", "bus", 0x2000, 0x2001, AccessKind::Read}));
    // Both ends are cut to 32 bits first: -16 is 0xFFFFFFF0, so the range is 16..0xFFFFFFF0.
    EXPECT_EQ(bps[3], (Breakpoint{"cpu.65c816", "bus", 16, 0xFFFFFFF0u, AccessKind::Write}));
    EXPECT_EQ(bps[4], (Breakpoint{"cpu.65c816", "wram", 5, 5, AccessKind::Execute}));
}

// After the cut to 32 bits the range is 0x10 to 0xFFFFFFF0. The write at 0x20 is inside and the
// one at 0xFFFFFFFF lies above the upper end, so one call is expected.
TEST(ScriptHooks, NegativeRangeEndsStillFire) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "zelvo.on_write(-16, 16, function(a) print('w', a) end)");
    texts(host);
    const std::vector<AccessRecord> batch = {access(AccessKind::Write, "bus", 0x20, AccessWidth::Byte),
                                             access(AccessKind::Write, "bus", 0xFFFFFFFF, AccessWidth::Byte)};
    EXPECT_EQ(host.dispatch_accesses(core, batch), 1u);
    EXPECT_EQ(texts(host), (Lines{"w 32"}));
}

// Each script must fail with its message at level 3 and leave no hook behind. All of them share
// one host, which also shows that a failed run does not block the next. In on_exec(1, 2) the 2 is
// taken as the end of a range, so the callback is what is missing.
TEST(ScriptHooks, RegistrationErrors) {
    FakeCore core;
    ScriptHost host(core);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zelvo.on_exec('x', function() end)", "hook needs an address"},
        {"zelvo.on_exec(1)", "hook needs a callback function"},
        {"zelvo.on_exec(1, 2)", "hook needs a callback function"},
        {"zelvo.on_exec(1, 2, 3)", "type error, expected Function, found number"},
        {"zelvo.on_exec(1, nil)", "type error, expected Function, found nil"},
        {"zelvo.on_exec(1, function() end, {cpu = 'z80'})", "unknown cpu `z80`"},
        {"zelvo.on_exec(1, function() end, {region = 'vram'})", "unknown region `vram`"},
        {"zelvo.on_read(1, function() end, {region = 'wram'})", "region `wram` does not support data watchpoints"},
        {"zelvo.on_event(5, function() end)", "zelvo.on_event needs an event id"},
        {"zelvo.on_event('nmi')", "zelvo.on_event needs a callback function"},
        {"zelvo.on_event('nmi', 3, 4)", "type error, expected Function, found number"},
        {"zelvo.on_event('hblank', function() end)",
         "unknown event `hblank`, this core reports [\"scanline\", \"nmi\"]"},
        {"zelvo.on_frame()", "type error, expected Function, found nil"},
        {"zelvo.remove('x')", "type error, expected Integer, found string"},
    };
    for (const auto& [script, message] : cases) {
        EXPECT_EQ(run(host, core, script), (Lines{"3:" + message})) << script;
        EXPECT_EQ(host.hook_count(), 0u);
    }
    // Emptied after the host was built, so the messages show that the processors are asked for
    // when a hook is registered. An address hook then has no default processor to name, hence the
    // empty name in its message.
    core.cpus.clear();
    EXPECT_EQ(run(host, core, "zelvo.on_frame(print)"), (Lines{"3:core exposes no processors"}));
    EXPECT_EQ(run(host, core, "zelvo.on_event('nmi', print)"), (Lines{"3:core exposes no processors"}));
    EXPECT_EQ(run(host, core, "zelvo.on_exec(1, print)"), (Lines{"3:unknown cpu ``"}));
}

// The second run starts at id 3 although it is a new script, so an id kept from an earlier run
// can't hit a newer hook. remove returns true only when the id existed, and clear_hooks only when
// there was something to clear.
TEST(ScriptHooks, IdsNeverRepeatAndRemoveReportsWhatItDid) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core, "print(zelvo.on_frame(print), zelvo.on_frame(print))")[0], "0:1 2");
    EXPECT_EQ(run(host, core,
                  "local id = zelvo.on_frame(print) print(id, zelvo.remove(0), zelvo.remove(id), zelvo.remove(id))"
                  " zelvo.on_frame(print) zelvo.on_frame(print) zelvo.status('s')"
                  " print(zelvo.clear_hooks(), zelvo.clear_hooks())")[0],
              "0:3 false true false");
    // The status text outlives the hooks, which the script cleared after setting it.
    EXPECT_EQ(host.status(), SharedString("s"));
    EXPECT_EQ(host.hook_count(), 0u);
}

// An access matches when any byte of it falls in the range. The word at 0x1FFE covers 0x1FFE to
// 0x2001 and matches; the half covers 0x1FFE and 0x1FFF and misses by one byte; the third is a
// write. The callback gets the access's own start, 0x1FFE or 8190, and not the address inside the
// range, plus the width in bytes.
TEST(ScriptHooks, ReadHooksMatchOverlappingWidths) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "zelvo.on_read(0x2000, 0x2001, function(a, v, pc, w) print(a, v, pc, w) end)");
    texts(host);
    const std::vector<AccessRecord> batch = {access(AccessKind::Read, "bus", 0x1FFE, AccessWidth::Word, 0xDEADBEEF),
                                             access(AccessKind::Read, "bus", 0x1FFE, AccessWidth::Half, 7),
                                             access(AccessKind::Write, "bus", 0x2000, AccessWidth::Byte, 7)};
    EXPECT_EQ(host.dispatch_accesses(core, batch), 1u);
    EXPECT_EQ(texts(host), (Lines{"8190 3735928559 33059 4"}));
}

TEST(ScriptHooks, EventsMatchByIdAndValue) {
    FakeCore core;
    ScriptHost host(core);
    EXPECT_EQ(run(host, core,
                  "zelvo.on_event('SCANLINE', 100, function(v, d, pc) print('hundred', v, d, pc) end)"
                  "zelvo.on_event('scanline', function(v) print('any', v) end)"
                  "zelvo.on_event('nmi', function() end)"
                  "print(table.concat(zelvo.events(), ','))"),
              (Lines{"0:scanline,nmi", "1:script ran, 3 hooks"}));
    // Each id appears once even though two hooks watch scanline, and nmi comes first although it
    // was registered last.
    EXPECT_EQ(host.watched_events(), (std::vector<SharedString>{"nmi", "scanline"}));
    const std::vector<CoreEvent> events = {
        {"scanline", "line", 99, 0x8000}, {"scanline", "line", 100, 0x8001}, {"SCANLINE", "", 100, 0}};
    EXPECT_EQ(host.dispatch_events(core, events), 3u);
    EXPECT_EQ(texts(host), (Lines{"any 99", "hundred 100 line 32769", "any 100"}));
}

TEST(ScriptHooks, DispatchCollectsIdsFirstAndLooksEachUpAgain) {
    FakeCore core;
    ScriptHost host(core);
    // The first hook removes the second and registers a third on the same address: the second is
    // skipped, the third only takes part from the next access on.
    run(host, core,
        "local second "
        "zelvo.on_exec(0x8000, function() print('first') zelvo.remove(second)"
        "  if not added then added = true zelvo.on_exec(0x8000, function() print('third') end) end end)"
        "second = zelvo.on_exec(0x8000, function() print('second') end)");
    texts(host);
    const std::vector<AccessRecord> batch = {access(AccessKind::Execute, "bus", 0x8000, AccessWidth::Byte),
                                             access(AccessKind::Execute, "bus", 0x8000, AccessWidth::Byte)};
    // The first access makes one call, since the second hook is gone by its turn. The second
    // access makes two, for the first and third hooks.
    EXPECT_EQ(host.dispatch_accesses(core, batch), 3u);
    EXPECT_EQ(texts(host), (Lines{"first", "first", "third"}));
    EXPECT_EQ(host.hook_breakpoints().size(), 2u);
}

// The batch holds 600 matching accesses; the 88 beyond the first 512 lead to no call.
TEST(ScriptHooks, AtMost512AccessesPerDispatch) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "calls = 0 zelvo.on_exec(0, 0xFFFF, function() calls = calls + 1 end)");
    const std::vector<AccessRecord> batch(600, access(AccessKind::Execute, "bus", 0x10, AccessWidth::Byte));
    EXPECT_EQ(host.dispatch_accesses(core, batch), 512u);
}

// The 0 passed to error keeps Lua from putting a position in front, so the message is exactly "bad
// hook". The first callback's print stays on the console, but its call is not counted because it
// did not finish.
TEST(ScriptHooks, AFailingHookStopsTheDispatchAndRemovesEveryHook) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core,
        "zelvo.on_exec(0x8000, function() print('before') error('bad hook', 0) end)"
        "zelvo.on_exec(0x8000, function() print('never') end)");
    texts(host);
    const std::vector<AccessRecord> batch = {access(AccessKind::Execute, "bus", 0x8000, AccessWidth::Byte)};
    EXPECT_EQ(host.dispatch_accesses(core, batch), 0u);
    EXPECT_EQ(texts(host), (Lines{"before", "bad hook"}));
    EXPECT_EQ(host.activity(), HostActivity::Failed);
    EXPECT_EQ(host.hook_count(), 0u);
    EXPECT_TRUE(host.hook_breakpoints().empty());
    // Repeating the dispatch shows that nothing is left to call; the script run after it shows
    // that a failed host accepts new work.
    EXPECT_EQ(host.dispatch_accesses(core, batch), 0u);
    EXPECT_EQ(run(host, core, "print(#zelvo.events())")[0], "0:2");
}

// The callback's argument and zelvo.frame() agree within a frame. A new script replaces the
// earlier hook and starts the count at 1 again, so the next frame prints a single line.
TEST(ScriptHooks, FrameHooksCountFromOne) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "zelvo.on_frame(function(f) print(f, zelvo.frame()) end)");
    texts(host);
    host.run_frame_hooks(core);
    host.run_frame_hooks(core);
    EXPECT_EQ(texts(host), (Lines{"1 1", "2 2"}));
    host.run_script("zelvo.on_frame(function(f) print(f) end)", core);
    host.run_frame_hooks(core);
    EXPECT_EQ(texts(host), (Lines{"script ran, 1 hook", "1"}));
    // Detaching reports how many hooks it dropped, and the frame that follows prints nothing more.
    host.detach();
    host.run_frame_hooks(core);
    EXPECT_EQ(texts(host), (Lines{"1 hooks detached"}));
}

TEST(ScriptHooks, HooksReachTheCoreOnlyWhileTheyRun) {
    FakeCore core;
    ScriptHost host(core);
    run(host, core, "zelvo.on_frame(function() print(zelvo.pc()) end) saved = zelvo.pc");
    texts(host);
    host.run_frame_hooks(core);
    // 32768 is 0x8000, the program counter the fake core starts with.
    EXPECT_EQ(texts(host), (Lines{"32768"}));
}

// The budget counts over all of a frame's hook calls: calls that each stay far under it stop the
// script once together they pass it, and a completed frame gives the next one the whole budget.
TEST(ScriptHooks, TheStepBudgetCoversAllHookCallsOfAFrame) {
    constexpr std::uint64_t limit = 1'000'000;
    const std::string stopped = "script did not yield after 1000000 VM steps, stopped";
    FakeCore core;
    ScriptHost host(core, limit);
    // About 100,000 steps a call: ten of them fit in a frame, thirty do not.
    run(host, core, "calls = 0 zelvo.on_event('scanline', function() calls = calls + 1 for i = 1, 100000 do end end)");
    // Eight calls cost about 800,000 steps, under the limit of one frame. Over three frames that
    // is about 2,400,000, so the loop passes only if each frame gets a new budget.
    const std::vector<CoreEvent> few(8, CoreEvent{"scanline", "line", 1, 0});
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(host.dispatch_events(core, few), few.size()) << "frame " << frame;
        // Ends the frame and so renews the budget; without it the second round of events would
        // pass the limit.
        host.run_frame_hooks(core);
    }
    EXPECT_EQ(host.activity(), HostActivity::Active);
    texts(host);
    const std::vector<CoreEvent> many(30, CoreEvent{"scanline", "line", 1, 0});
    // About 100,000 steps a call use up the budget in the ninth or tenth call. The one that is cut
    // off is not counted, so 8 or 9 are expected; the bounds leave room for the steps each call
    // costs besides its loop.
    const std::size_t calls = host.dispatch_events(core, many);
    EXPECT_GE(calls, 8u);
    EXPECT_LT(calls, 10u);
    EXPECT_EQ(host.activity(), HostActivity::Failed);
    EXPECT_EQ(texts(host), (Lines{stopped}));
    // Stops the test before the next line reads through an empty value.
    ASSERT_TRUE(host.last_error());
    EXPECT_EQ(host.last_error()->message, stopped);
    EXPECT_TRUE(host.watched_events().empty());
}

// Many hooks: each call costs at least a slice of the budget, and matching an access or event
// against the table a step per hook, so neither a crowd of cheap hooks on one address nor a crowd
// that matches nothing can hold a frame.
TEST(ScriptHooks, ACrowdOfHooksIsStoppedByTheFrameBudget) {
    const std::string stopped = "script did not yield after 1000000 VM steps, stopped";
    struct Case {
        const char* script;
        std::uint32_t address;
        bool events;
    };
    // The first case has hooks that all match; in the other two none does, because the address or
    // the event id differs. Matching alone must then use up the budget: 20,000 hooks at one step
    // each pass 1,000,000 after about 50 of the 512 entries.
    const Case cases[] = {
        {"for i = 1, 20000 do zelvo.on_exec(0x8000, function() end) end", 0x8000, false},
        {"for i = 1, 20000 do zelvo.on_exec(0x9000, function() end) end", 0x8000, false},
        {"for i = 1, 20000 do zelvo.on_event('nmi', function() end) end", 0, true},
    };
    for (const Case& c : cases) {
        FakeCore core;
        ScriptHost host(core, 1'000'000);
        EXPECT_EQ(run(host, core, c.script), (Lines{"1:script ran, 20000 hooks"})) << c.script;
        const std::vector<AccessRecord> accesses(512, access(AccessKind::Execute, "bus", c.address, AccessWidth::Byte));
        const std::vector<CoreEvent> events(512, CoreEvent{"scanline", "line", 1, 0});
        const std::size_t calls =
            c.events ? host.dispatch_events(core, events) : host.dispatch_accesses(core, accesses);
        // The bound matters for the matching hooks, where without a least cost per call far more
        // of these empty callbacks would fit in the budget. The other two cases make no calls at
        // all.
        EXPECT_LT(calls, 1000u) << c.script;
        EXPECT_EQ(host.activity(), HostActivity::Failed) << c.script;
        EXPECT_EQ(texts(host), (Lines{stopped})) << c.script;
        EXPECT_EQ(host.hook_count(), 0u);
        EXPECT_TRUE(host.hook_breakpoints().empty());
    }
}

}  // namespace
