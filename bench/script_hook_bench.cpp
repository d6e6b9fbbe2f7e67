// Cost of one script hook call: the SNES busy scene is stepped for a batch of instructions, each
// recorded as an execute access, and the batch is dispatched to an execute hook over the whole
// bus, as the debugger's run loop does after a run of the core. And how long a runaway script takes
// to be stopped by its step budget or its memory limit, on the same core: one call, a loop of prints
// of a huge table, hooks that together hold a frame, and work where no count hook runs (against the
// endless loop's time); and frames of a script that stays within the budget.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "debug_run_loop.hpp"
#include "snes_scenes.hpp"
#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/scripting/host.hpp"

namespace {

constexpr std::string_view well_behaved_script =
    "local t = {} for i = 1, 4000 do t[i] = i end\n"
    "local src = 'local s = 0\\n' .. string.rep('s = s + 1\\n', 400) .. 'return s'\n"
    "local function items(list) return coroutine.wrap(function() for _, v in ipairs(list) do"
    " coroutine.yield(v) end end) end\n"
    "zelvo.on_frame(function()\n"
    "  local n = select('#', table.unpack(t))\n"
    "  local bytes = {string.byte(string.rep('x', 4000), 1, -1)}\n"
    "  local sum = 0 for v in items({1, 2, 3, 4, 5, 6, 7, 8}) do sum = sum + v end\n"
    "  local ok = pcall(error, 'caught')\n"
    "  if load(src)() ~= 400 or n ~= 4000 or #bytes ~= 4000 or sum ~= 36 or ok then error('wrong') end\n"
    "end)";

// The SNES busy scene's core, or none when the image does not load (the benchmark is then skipped).
std::unique_ptr<zelvo::DebugCore> busy_core(benchmark::State& state) {
    auto made = zelvo::core_factory::core_for_rom(zelvo::System::Snes, zelvo::bench::busy_image(), "busy.sfc");
    if (made) return std::move(*made);
    state.SkipWithError("the benchmark image did not load");
    return nullptr;
}

void hook_per_instruction(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    host.run_script("count = 0 zelvo.on_exec(0, 0xFFFFFF, function(addr, pc) count = count + 1 end)", core);
    const auto cpu = core.processors().front();
    std::vector<zelvo::AccessRecord> batch;
    for (int i = 0; i < 512; ++i) {
        zelvo::AccessRecord record;
        record.cpu = cpu.id;
        record.region = cpu.region;
        record.address = core.pc(cpu.id);
        record.pc = record.address;
        record.kind = zelvo::AccessKind::Execute;
        batch.push_back(record);
        core.debug_step();
    }
    std::size_t calls = 0;
    for (auto _ : state) {
        calls += host.dispatch_accesses(core, batch);
        host.run_frame_hooks(core);
    }
    if (calls != batch.size() * state.iterations()) state.SkipWithError("a hook call was missed");
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}
BENCHMARK(hook_per_instruction);

// Scripts that spend their whole budget, or their whole memory, inside one call; each run must end
// with its error well under a second.
constexpr std::array<std::string_view, 9> runaway_scripts = {
    "string.gsub('abc', '.', function(c) while true do end end)",
    "coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()",
    "table.sort({3, 2, 1}, function(a, b) while true do pcall(function() while true do end end) end end)",
    "string.find(('a'):rep(40), ('a-'):rep(30) .. 'b')",
    "string.rep('a', 1000):find('.-.-.-.-.-b')",
    "local t = {} for i = 1, 1e9 do t[i] = string.rep('y', 1000) .. i end",
    "local s = string.rep('x', 80 * 1024 * 1024)",
    "string.format(string.rep('%65535d', 20000))",
    "local n = 0 while true do n = n + 1 end",
};

void runaway_script(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    const std::string_view script = runaway_scripts[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(script.substr(0, 48)));
    for (auto _ : state) {
        host.run_script(script, core);
        if (!host.last_error()) state.SkipWithError("the script was not stopped");
        benchmark::DoNotOptimize(host.drain_console());
    }
}
BENCHMARK(runaway_script)->DenseRange(0, runaway_scripts.size() - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A pattern of one page of zeros and a one, looked for over the GBA's whole bus: a search that finds
// nothing and reads every byte once.
void find_over_the_gba_bus(benchmark::State& state) {
    auto made = zelvo::core_factory::core_for_rom(zelvo::System::Gba, std::vector<std::uint8_t>(0x200, 0), "busy.gba");
    if (!made) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    zelvo::DebugCore& core = **made;
    zelvo::scripting::ScriptHost host(core);
    for (auto _ : state) {
        host.run_script("zelvo.find(string.rep('\\0', 16383) .. '\\1', {region = 'gba.bus'})", core);
        benchmark::DoNotOptimize(host.drain_console());
    }
    state.SetLabel(host.last_error() ? "stopped by its budget" : "ran to its end");
}
BENCHMARK(find_over_the_gba_bus)->Unit(benchmark::kMillisecond)->Iterations(3);

// A table of 400,000 string keys (or a sequence of as many numbers), made by one run, then printed
// by the next: once, and forty times. One print shows 64 entries and stays well within the
// budget; the loop of forty ends with the budget's error, in about the time the endless loop of
// runaway_script takes to be stopped.
void print_big_table(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    const bool sequence = state.range(1) != 0;
    host.run_script(
        sequence ? "t = {} for i = 1, 400000 do t[i] = i end" : "t = {} for i = 1, 400000 do t['k' .. i] = i end",
        core);
    if (host.last_error()) {
        state.SkipWithError("the table was not made");
        return;
    }
    const std::string script = fmt::format("for n = 1, {} do print(t) end", state.range(0));
    for (auto _ : state) {
        host.run_script(script, core);
        benchmark::DoNotOptimize(host.drain_console());
    }
    state.SetLabel(host.last_error() ? "stopped by its budget" : "ran to its end");
}
BENCHMARK(print_big_table)
    ->Args({1, 0})
    ->Args({40, 0})
    ->Args({1, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Scripts whose hook calls each stay under the budget but together would hold a frame for many
// seconds: a scanline hook of 10,000,000 steps, and a million execute hooks on every address. The
// frame's budget ends each within the frame, in about the time of the endless loop above.
constexpr std::array<std::string_view, 2> frame_holders = {
    "zelvo.on_event('scanline', function() for i = 1, 10000000 do end end)",
    "local f = function() end for i = 1, 1000000 do zelvo.on_exec(0, 0xFFFFFF, f) end",
};

void frame_held_by_hooks(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    const std::string_view script = frame_holders[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(script.substr(0, 48)));
    for (auto _ : state) {
        state.PauseTiming();
        host.run_script(script, core);
        if (host.last_error()) {
            state.SkipWithError("the script did not run");
            return;
        }
        state.ResumeTiming();
        zelvo::bench::debugger_frame(core, host);
        if (host.activity() != zelvo::scripting::HostActivity::Failed) state.SkipWithError("the frame was not stopped");
        benchmark::DoNotOptimize(host.drain_console());
    }
}
BENCHMARK(frame_held_by_hooks)->DenseRange(0, frame_holders.size() - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scripts that spend their time where no count hook runs: in coroutines that each end within one
// slice, in library functions that move a value or go over a byte per item in one call, in the
// compiler behind `load`, in unwinding caught errors, and inside single instructions of the virtual
// machine (long strings compared or looked up, `next` over emptied slots, long lists of values
// passed on), which the budget charges by their CPU time. Each is stopped by the budget (a frame
// script by the frame's); `x_loop` is its time over the endless loop's (`n = n + 1`) and `x_empty`
// over `while true do end`'s, both measured twice in the same run.
struct BudgetHolder {
    std::string_view script;
    bool frame;
};

constexpr std::array<BudgetHolder, 24> budget_holders = {{
    {"local n = 0 while true do n = n + 1 end", false},
    {"while true do coroutine.wrap(function() for i = 1, 16000 do end end)() end", false},
    {"while true do coroutine.wrap(function() for i = 1, 5000 do end end)() end", false},
    {"zelvo.on_frame(function() while true do coroutine.wrap(function() for i = 1, 330 do end end)() end end)", true},
    {"local t = {} for i = 1, 900000 do t[i] = i end while true do local n = select('#', table.unpack(t)) end", false},
    {"local s = string.rep('a', 900000) while true do local n = select('#', s:byte(1, -1)) end", false},
    {"local f, s = string.rep('B', 900000), string.rep('a', 900000)"
     " while true do local n = select('#', string.unpack(f, s)) end",
     false},
    {"local src = 'local a = 0\\n' .. string.rep('a = a + 1\\n', 700000) while true do local f = load(src) end", false},
    {"load(function() return string.rep(' ', 1000000) end)", false},
    {"local function f(n) pcall(f, n + 1); return f(n + 1) end f(1)", false},
    // Work inside one instruction of the virtual machine, charged by the CPU time it takes.
    {"while true do end", false},
    {"local a, b = string.rep('x', 20e6), string.rep('x', 20e6) while true do local _ = (a == b) end", false},
    {"local a, b = string.rep('x', 20e6), string.rep('x', 20e6)"
     " zelvo.on_frame(function() while true do local _ = (a == b) end end)",
     true},
    {"local a, b = string.rep('x', 20e6), string.rep('x', 20e6) while true do local _ = (a < b) end", false},
    {"local k, q = string.rep('x', 15e6), string.rep('x', 15e6) local t = {[k] = 1}"
     " while true do local _ = t[q] end",
     false},
    {"local t = {} for i = 1, 2e6 do t[i] = i end for i = 1, 2e6 do t[i] = nil end"
     " while true do local _ = next(t) end",
     false},
    {"local t = {} for i = 1, 2e6 do t[i] = i end for i = 1, 2e6 do t[i] = nil end"
     " zelvo.on_frame(function() while true do for _ in pairs(t) do end end end)",
     true},
    {"local function g(...) end local function f(...) while true do g(...) end end"
     " f(string.byte(string.rep('a', 400000), 1, -1))",
     false},
    {"local s = string.rep('a', 400000) local function g(...) end local function f(...) while true do g(...) end end"
     " zelvo.on_frame(function() f(s:byte(1, -1)) end)",
     true},
    {"local s = string.rep('x', 8e6) while true do local u = s:upper() end", false},
    {"local s = string.rep('x', 8e6) while true do local u = s:lower() end", false},
    {"local s = string.rep('x', 8e6) while true do local u = s:reverse() end", false},
    {"while true do local s = string.rep('x', 8e6) end", false},
    {"while true do local s = string.rep('xy', 4e6, ',') end", false},
}};

struct HolderRun {
    double seconds = 0;
    bool stopped = false;
    std::string last_line;
};

HolderRun run_holder(zelvo::DebugCore& core, zelvo::scripting::ScriptHost& host, const BudgetHolder& holder) {
    HolderRun out;
    const auto start = std::chrono::steady_clock::now();
    host.run_script(holder.script, core);
    if (holder.frame && !host.last_error()) {
        zelvo::bench::debugger_frame(core, host);
        out.stopped = host.activity() == zelvo::scripting::HostActivity::Failed;
    } else {
        out.stopped = !holder.frame && host.last_error().has_value();
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto lines = host.drain_console();
    if (!lines.empty()) out.last_line = lines.back().text.str();
    if (!out.last_line.starts_with("script did not yield after")) out.stopped = false;
    return out;
}

void budget_holder(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    const BudgetHolder& holder = budget_holders[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(holder.script.substr(0, 60)));
    const auto reference = [&](const BudgetHolder& loop) {
        return (run_holder(core, host, loop).seconds + run_holder(core, host, loop).seconds) / 2;
    };
    const double loop = reference(budget_holders[0]);
    const double empty = reference(BudgetHolder{"while true do end", false});
    double total = 0;
    for (auto _ : state) {
        const HolderRun run = run_holder(core, host, holder);
        total += run.seconds;
        state.SetIterationTime(run.seconds);
        if (!run.stopped) {
            state.SkipWithError(fmt::format("the script was not stopped by the budget: {}", run.last_line).c_str());
            return;
        }
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["x_loop"] = mean / loop;
    state.counters["x_empty"] = mean / empty;
}
BENCHMARK(budget_holder)
    ->DenseRange(0, budget_holders.size() - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Frame hooks that unpack a few thousand values, load a few kilobytes, step a generator and catch an
// error each frame: a hundred frames run with no stop.
void well_behaved_frames(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    host.run_script(well_behaved_script, core);
    if (host.last_error()) {
        state.SkipWithError("the script did not run");
        return;
    }
    for (auto _ : state) {
        for (int frame = 0; frame < 100; ++frame) zelvo::bench::debugger_frame(core, host);
        if (host.activity() != zelvo::scripting::HostActivity::Active) {
            state.SkipWithError("the well-behaved script was stopped");
            return;
        }
        benchmark::DoNotOptimize(host.drain_console());
    }
}
BENCHMARK(well_behaved_frames)->Unit(benchmark::kMillisecond)->Iterations(3);

// A frame of the busy scene while execute hooks wait on an address it never runs: no hook is called,
// so no budget is spent, and the core tests the program counter after each instruction against the
// hooks' ranges merged once per run, so the frame costs about what a frame with one hook does.
void frame_with_idle_hooks(benchmark::State& state) {
    const std::unique_ptr<zelvo::DebugCore> made = busy_core(state);
    if (!made) return;
    zelvo::DebugCore& core = *made;
    zelvo::scripting::ScriptHost host(core);
    host.run_script(
        fmt::format("local f = function() end for i = 1, {} do zelvo.on_exec(0xFFFFF0, f) end", state.range(0)), core);
    if (host.last_error()) {
        state.SkipWithError("the script did not run");
        return;
    }
    for (auto _ : state) zelvo::bench::debugger_frame(core, host);
    if (host.activity() != zelvo::scripting::HostActivity::Active) state.SkipWithError("the script was stopped");
    state.counters["ranges"] = static_cast<double>(host.hook_breakpoints().size());
}
BENCHMARK(frame_with_idle_hooks)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
