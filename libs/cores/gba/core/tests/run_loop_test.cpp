// A frame takes its steps on the processor's run loop, which keeps the pipeline in registers and
// looks at DMA and the interrupt line only when something may have changed them; a frame of
// ticks takes every step on its own. Over programs of ours both must leave the same machine, the
// same call stack and the same debugger pc after every frame.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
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
