// The script workspace of the Debugger for the SNES demo. The console: 2000 lines appended at once (the most it
// keeps, so every earlier line goes) and the frame that draws the console panel, alone (the editor and the built-in
// list collapsed) or with the whole workspace. And the running tick of the demo with a script whose execute hook
// covers the demo's main loop and whose frame hook runs every frame, against the same tick without a script: the
// tick must stay under the demo's 1/60 s frame.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "demo_debugger.hpp"

namespace {

using namespace zelvo;
using debugger::app::Debugger;

bench::DemoDebugger& setup() {
    static bench::DemoDebugger s("script", true);
    return s;
}

// A Debugger for the demo, drawn as the window's root.
ui::Entity<Debugger> make_drawn(bench::DemoDebugger& s) {
    auto d = s.make();
    d.update(s.h.app(), [](Debugger& self, Debugger::Cx&) { self.run.audio.open_failed = true; });
    s.h.set_root([d](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    s.h.run();
    return d;
}

std::vector<scripting::ConsoleLine> console_lines(std::size_t count, std::size_t round) {
    std::vector<scripting::ConsoleLine> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back({SharedString(fmt::format("frame {} value {:#06x} ok", round, i)),
                         i % 7 == 0 ? scripting::ConsoleLevel::Host : scripting::ConsoleLevel{}});
    return lines;
}

// Arg 0: the console panel alone; 1: the whole script workspace.
void BM_Console2000LinesAndFrame(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = make_drawn(s);
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
        self.select_workspace(SharedString("script"), cx);
        if (state.range(0) == 0) {
            for (const char* id : {"script.editor", "script.builtins"})
                if (!self.is_hidden(id)) self.toggle_panel_id(SharedString(id), cx);
        }
    });
    s.h.run();
    if (!s.h.find(ui::ElementId("script.console"))) {
        state.SkipWithError("the console panel is not drawn");
        return;
    }
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<scripting::ConsoleLine> lines = console_lines(2000, ++round);
        state.ResumeTiming();
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            self.append_console_lines(std::move(lines));
            cx.notify();
        });
        s.h.run();
    }
    if (d.read().script.console->size() != 2000) state.SkipWithError("the console does not hold 2000 lines");
}
BENCHMARK(BM_Console2000LinesAndFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The demo's main loop: from the instruction the processor waits at for the frame's interrupt to the branch back
// to it, found in the ROM image (bank 0 of a LoROM image starts at file offset 0 for $8000).
std::optional<std::pair<std::uint32_t, std::uint32_t>> main_loop(Debugger& d, const std::vector<std::uint8_t>& rom) {
    for (int i = 0; i < 10; ++i) d.core->run_frame();
    const std::uint32_t first = d.core->pc("cpu.65c816") - 1;  // the WAI
    if ((first & 0xFF8000) != 0x8000 || rom.at(first - 0x8000) != 0xCB) return std::nullopt;
    for (std::uint32_t at = first + 1; at + 1 - 0x8000 < rom.size() && at < first + 0x100; ++at) {
        const std::uint8_t op = rom[at - 0x8000];
        const auto offset = static_cast<std::int8_t>(rom[at + 1 - 0x8000]);
        if (op == 0x80 && static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + 2 + offset) == first)
            return std::pair{first, at + 1};
    }
    return std::nullopt;
}

// Arg 0: no script; 1: the execute hook on the main loop and the frame hook.
void BM_DemoRunningTickWithHooks(benchmark::State& state) {
    bench::DemoDebugger& s = setup();
    ui::Entity<Debugger> d = make_drawn(s);
    bool ready = true;
    d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
        self.prefs.live_refresh = true;
        if (state.range(0) == 1) {
            const auto loop = main_loop(self, s.rom);
            if (!loop) {
                ready = false;
                return;
            }
            const std::string script = fmt::format(
                "execs = 0 frames = 0\n"
                "zelvo.on_exec({:#x}, {:#x}, function(addr, pc) execs = execs + 1 end)\n"
                "zelvo.on_frame(function() frames = frames + 1 end)\n",
                loop->first, loop->second);
            self.load_script_text(SharedString("hooks.lua"), script, cx);
            self.run_script(cx);
        }
        self.set_running(true, cx);
    });
    if (!ready) {
        state.SkipWithError("the demo's main loop was not found");
        return;
    }
    if (state.range(0) == 1 && d.read().script_host->hook_count() != 2) {
        state.SkipWithError("the script's hooks are not attached");
        return;
    }
    s.h.run();  // the first tick, which runs no frame
    const auto period = d.read().core->frame_interval().value_or(std::chrono::milliseconds(16));
    for (auto _ : state) {
        s.h.advance_clock(period);  // exactly one frame due
        s.h.run();
    }
    if (!d.read().run.running) state.SkipWithError("the run stopped");
    if (state.range(0) == 1) {
        // The hooks ran: a frame hook each tick, and the loop's instructions many times a frame.
        d.update(s.h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            self.set_running(false, cx);
            self.load_script_text(SharedString("count.lua"), "print(frames, execs)", cx);
            self.clear_console(cx);
            self.run_script(cx);
        });
        const auto& console = *d.read().script.console;
        state.SetLabel(console.empty() ? std::string("no count")
                                       : fmt::format("frames, execs: {}", console[0].text.view()));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoRunningTickWithHooks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
