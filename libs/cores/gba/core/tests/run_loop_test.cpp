// A frame takes its steps on the processor's run loop, which keeps the pipeline in registers and
// looks at DMA and the interrupt line only when something may have changed them; a frame of
// ticks takes every step on its own. Over programs of ours both must leave the same machine, the
// same call stack and the same debugger pc after every frame.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "test_roms.hpp"

namespace {

using zelvo::Button;
using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::read_file;
using zelvo::gba::core::testing::test_rom;

// The frame loop as a sequence of ticks: the definition the run loop must match.
void run_frame_by_ticks(GbaCore& core) {
    core.resume_breakpoint.reset();
    core.begin_run(0);
    while ((core.tick() & 0x00F00100u) == 0) {}
}

void expect_same_machine(GbaCore& run, GbaCore& ticked, int frame) {
    ASSERT_EQ(run.cycles, ticked.cycles) << "frame " << frame;
    const auto a = run.save_state();
    const auto b = ticked.save_state();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(*a == *b) << "frame " << frame << ": the machines differ";
    // The savestate keeps only the valid slots; empty ones are all zero in both.
    ASSERT_EQ(std::memcmp(run.cpu.pipeline.data(), ticked.cpu.pipeline.data(), sizeof run.cpu.pipeline), 0)
        << "frame " << frame;
    ASSERT_EQ(run.current_pc, ticked.current_pc) << "frame " << frame;
    const auto calls_a = run.call_stack();
    const auto calls_b = ticked.call_stack();
    ASSERT_EQ(calls_a.size(), calls_b.size()) << "frame " << frame;
    for (std::size_t i = 0; i < calls_a.size(); ++i) {
        ASSERT_EQ(calls_a[i], calls_b[i]) << "frame " << frame << ", call " << i << " (" << calls_b[i].kind << ")";
    }
}

struct Program {
    const char* name;
    std::string rom;  // a test ROM's name, or a path
    std::function<void(GbaCore&)> setup;
    std::function<void(GbaCore&, int)> before_frame;
    int frames;
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

std::vector<std::uint8_t> rom_bytes(const std::string& rom) {
    return rom.find('/') == std::string::npos ? test_rom(rom) : read_file(rom);
}

class RunLoop : public ::testing::TestWithParam<Program> {};

TEST_P(RunLoop, FramesMatchFramesOfSingleTicks) {
    const Program& program = GetParam();
    if (program.rom.empty()) GTEST_SKIP() << "the demo ROM is not part of this build";
    auto run = GbaCore::create(rom_bytes(program.rom), zelvo::SharedString(program.name));
    auto ticked = GbaCore::create(rom_bytes(program.rom), zelvo::SharedString(program.name));
    if (program.setup) {
        program.setup(*run);
        program.setup(*ticked);
    }
    for (int frame = 0; frame < program.frames; ++frame) {
        if (program.before_frame) {
            program.before_frame(*run, frame);
            program.before_frame(*ticked, frame);
        }
        run->run_frame();
        run_frame_by_ticks(*ticked);
        expect_same_machine(*run, *ticked, frame);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

void services_list(GbaCore& core, bool thumb) {
    core.bus.write32(0x0203FFF0, thumb ? 1 : 0);
    core.bus.write32(0x0203FFF4, 1);  // IRQ handler and VBlank interrupt
    const std::vector<std::array<std::uint32_t, 3>> calls = {
        {0x05, 0, 0}, {0x06, 1000, 7}, {0x08, 1u << 20, 0}, {0x05, 0, 0}, {0x04, 1, 1}, {0x02, 0, 0}, {0x05, 0, 0}};
    core.bus.write32(0x02000000, static_cast<std::uint32_t>(calls.size()));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::uint32_t at = 0x02000004 + static_cast<std::uint32_t>(i) * 32;
        core.bus.write32(at, calls[i][0]);
        core.bus.write32(at + 4, calls[i][1]);
        core.bus.write32(at + 8, calls[i][2]);
    }
}

// The demo's ball moves with the pad: a few presses and releases on the way.
void demo_input(GbaCore& core, int frame) {
    core.set_button(0, Button::Right, frame >= 3 && frame < 12);
    core.set_button(0, Button::Down, frame >= 8 && frame < 20);
    core.set_button(0, Button::A, frame % 5 == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunLoop,
    ::testing::Values(Program{"run_loop", "run_loop.gba", {}, {}, 30},
                      Program{"services_arm", "services.gba", [](GbaCore& c) { services_list(c, false); }, {}, 12},
                      Program{"services_thumb", "services.gba", [](GbaCore& c) { services_list(c, true); }, {}, 12},
                      Program{"nested_calls", "calls.gba", {}, {}, 3},
                      Program{"bx_call", "calls.gba", [](GbaCore& c) { c.bus.write32(0x0203FFF0, 1); }, {}, 3},
                      Program{"scene", "scene.gba", {}, {}, 4}, Program{"idle", "idle.gba", {}, {}, 3},
                      Program{"demo", ZELVO_DEMO_GBA, {}, demo_input, 24}),
    [](const ::testing::TestParamInfo<Program>& program) { return std::string(program.param.name); });

// A debugger's run to execute and data breakpoints as ticks that look at the pc before each
// step and at its accesses after it: the definition `run_to_break` must match, stop for stop.
GbaCore::BreakRun run_to_break_by_ticks(GbaCore& core, std::span<const GbaCore::PcRange> ranges,
                                        std::uint64_t max_steps, GbaCore::AccessFilter* filter) {
    GbaCore::BreakRun result{0, 0, false, false};
    while (result.steps < max_steps) {
        const std::uint32_t pc = core.current_pc_of_pipeline();
        for (const auto& [first, last] : ranges) {
            if (pc >= first && pc <= last) {
                result.at_break = true;
                return result;
            }
        }
        result.status = core.tick() & ~zelvo::gba::core::tick_instruction;
        ++result.steps;
        const auto& accesses = core.bus.access_tracker.step_accesses;
        if (filter != nullptr && !accesses.empty() && filter->matched(accesses, core.current_pc)) {
            result.at_access = true;
            return result;
        }
        if (!core.debug_events.empty() || (result.status & zelvo::gba::core::tick_vblank) != 0) return result;
    }
    return result;
}

// Stops at every third write and keeps what it was shown.
struct EwramWrites final : GbaCore::AccessFilter {
    std::vector<std::array<std::uint32_t, 4>> seen;
    unsigned writes = 0;
    bool matched(std::span<const zelvo::gba::mmio::BusAccess> accesses, std::uint32_t pc) override {
        bool stop = false;
        for (const auto& a : accesses) {
            seen.push_back({pc, a.address, a.value, static_cast<std::uint32_t>(a.kind)});
            if (a.kind == zelvo::gba::mmio::AccessKind::write && ++writes % 3 == 0) stop = true;
        }
        return stop;
    }
};

struct BreakCase {
    const char* name;
    std::string rom;
    std::function<void(GbaCore&)> setup;
    // Ticks of a fresh machine whose pc then becomes a breakpoint (and the next 4 bytes a second).
    std::vector<std::uint64_t> stops_after;
    std::uint32_t watch_mask;
    bool data = false;  // with a data filter
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakRun : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakRun, StopsWhereTicksThatLookAtThePcStop) {
    const BreakCase& c = GetParam();
    if (c.rom.empty()) GTEST_SKIP() << "the demo ROM is not part of this build";
    std::vector<GbaCore::PcRange> ranges;
    {
        auto probe = GbaCore::create(rom_bytes(c.rom), zelvo::SharedString(c.name));
        if (c.setup) c.setup(*probe);
        std::uint64_t ticked = 0;
        for (const std::uint64_t n : c.stops_after) {
            for (; ticked < n; ++ticked) probe->tick();
            const std::uint32_t pc = probe->current_pc_of_pipeline();
            ranges.push_back({pc, pc});
            ranges.push_back({pc + 2, pc + 5});
        }
    }
    auto run = GbaCore::create(rom_bytes(c.rom), zelvo::SharedString(c.name));
    auto ticked = GbaCore::create(rom_bytes(c.rom), zelvo::SharedString(c.name));
    for (GbaCore* core : {run.get(), ticked.get()}) {
        if (c.setup) c.setup(*core);
        core->watch_mask = c.watch_mask;
    }
    int breaks = 0, frames = 0, watched = 0, accesses = 0;
    EwramWrites run_filter, ticked_filter;
    for (int stop = 0; stop < 24; ++stop) {
        run->begin_run(c.data ? 1 : 0);
        ticked->begin_run(c.data ? 1 : 0);
        // Every breakpoint, the first two, or (once) none until the frame ends; budgets that some
        // runs use up.
        const std::size_t count = stop == 3 ? 0 : stop % 2 == 0 ? ranges.size() : 2;
        const std::span<const GbaCore::PcRange> active = std::span(ranges).first(count);
        const std::uint64_t budget = stop == 3 ? 300'000 : stop % 4 == 2 ? 777 : 20'000;
        const GbaCore::BreakRun a = run->run_to_break(active, budget, c.data ? &run_filter : nullptr);
        const GbaCore::BreakRun b = run_to_break_by_ticks(*ticked, active, budget, c.data ? &ticked_filter : nullptr);
        const std::string at = "stop " + std::to_string(stop);
        ASSERT_EQ(a.steps, b.steps) << at;
        ASSERT_EQ(a.at_break, b.at_break) << at;
        ASSERT_EQ(a.at_access, b.at_access) << at;
        ASSERT_EQ(run_filter.seen, ticked_filter.seen) << at;
        ASSERT_EQ(a.status, b.status) << at;
        ASSERT_EQ(run->debug_events.size(), ticked->debug_events.size()) << at;
        expect_same_machine(*run, *ticked, stop);
        if (::testing::Test::HasFatalFailure()) return;
        breaks += a.at_break ? 1 : 0;
        accesses += a.at_access ? 1 : 0;
        frames += (a.status & zelvo::gba::core::tick_vblank) != 0 ? 1 : 0;
        watched += run->debug_events.empty() ? 0 : 1;
        // Off the breakpoint: ticks until an instruction ran, on both.
        if (a.at_break || a.at_access) {
            while ((run->tick() & zelvo::gba::core::tick_instruction) == 0) {}
            while ((ticked->tick() & zelvo::gba::core::tick_instruction) == 0) {}
        }
    }
    EXPECT_GE(breaks, c.data ? 1 : 4);
    if (c.data) {
        EXPECT_GE(accesses, 4);
    }
    EXPECT_GT(c.watch_mask != 0 ? watched : c.data ? accesses : frames, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BreakRun,
    ::testing::Values(BreakCase{"run_loop", "run_loop.gba", {}, {3, 4000, 61'111, 150'001, 290'000}, 0},
                      BreakCase{"services_thumb",
                                "services.gba",
                                [](GbaCore& c) { services_list(c, true); },
                                {2, 5000, 20'000, 100'003},
                                0},
                      BreakCase{"nested_calls", "calls.gba", {}, {10, 333, 5000}, 0},
                      BreakCase{"hblank_watched", "run_loop.gba", {}, {70'000, 70'001}, 1},
                      BreakCase{"demo", ZELVO_DEMO_GBA, {}, {1000, 300'000, 400'000}, 0},
                      BreakCase{"run_loop_writes", "run_loop.gba", {}, {3, 61'111, 150'001}, 0, true},
                      BreakCase{"demo_writes", ZELVO_DEMO_GBA, {}, {1000, 300'000}, 0, true}),
    [](const ::testing::TestParamInfo<BreakCase>& c) { return std::string(c.param.name); });

// The run-loop program itself did what it claims, so the comparison above covered those paths.
TEST(RunLoopProgram, CoversInterruptsDmaSelfModifyingCodeAndStateSwitches) {
    auto core = GbaCore::create(test_rom("run_loop.gba"), zelvo::SharedString("run_loop"));
    constexpr int frames = 10;
    for (int frame = 0; frame < frames; ++frame) core->run_frame();
    auto counter = [&](std::uint32_t offset) { return core->bus.peek32(0x02000000 + offset); };
    const std::uint32_t passes = counter(0);
    ASSERT_GE(passes, 20u);
    // HBlank interrupts on most lines (those that fall due while interrupts are masked merge),
    // and a Div from IRQ mode for each VBlank.
    EXPECT_GE(counter(8), frames * 50u);
    EXPECT_GT(counter(4), counter(8));
    EXPECT_EQ(counter(0x18) % 14, 0u);
    EXPECT_GE(counter(0x18) / 14, frames - 1u);
    // The routine that rewrites its next instruction adds 1 per call while the old instruction
    // runs from the pipeline, 2 when an interrupt between the store and it refetched the new one.
    EXPECT_GE(counter(0xC), passes - 1);
    EXPECT_LT(counter(0xC), passes + passes / 8);
    EXPECT_EQ(counter(0x10) % 44, 0u);
    EXPECT_GE(counter(0x10), 44 * (passes - 1));
    EXPECT_GE(counter(0x14), passes - 1);
    // The HBlank DMA copies the pass counter; the immediate DMA the ROM table.
    EXPECT_GE(core->bus.peek32(0x02001000), passes - 1);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(core->bus.peek32(0x02001100 + 4 * i), 1u << i) << i;
}

}  // namespace
