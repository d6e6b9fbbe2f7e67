// A run among thousands of breakpoints that never hit stops exactly where a run with only the one
// that hits stops, with the same hit records: the cores' breakpoint indexes change how fast a
// program counter or an access is tested, never what is reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace {

using namespace zelvo;

Breakpoint bp(std::string_view cpu, std::string_view region, std::uint32_t first, std::uint32_t last,
              AccessKind kind = AccessKind::Execute) {
    return {SharedString(cpu), SharedString(region), first, last, kind};
}

struct ManyCase {
    const char* name;
    System system;
    const char* rom;
    // The processor whose pc after the first frames is the target, and the target's breakpoint.
    std::string_view cpu;
    Breakpoint (*target)(std::uint32_t pc);
    // Breakpoints that can never hit, around and beside the target.
    std::vector<Breakpoint> (*noise)(std::uint32_t pc);
};

// Bank $7F is work RAM the demo never runs code in; the SPC700's program counter has 16 bits.
std::vector<Breakpoint> snes_noise(std::uint32_t pc) {
    std::vector<Breakpoint> out;
    for (std::uint32_t i = 0; i < 5000; ++i) out.push_back(bp("cpu.65c816", "bus", 0x7F0000 + 6 * i, 0x7F0002 + 6 * i));
    for (std::uint32_t i = 0; i < 5000; ++i) out.push_back(bp("apu.spc700", "spc", 0x10000 + 3 * i, 0x10001 + 3 * i));
    // The target address on a processor that is not there, in a region that is not the
    // processor's home, and as an empty range.
    out.push_back(bp("cart.sa1", "sa1", pc, pc));
    out.push_back(bp("cart.gsu", "gsu", pc, pc));
    out.push_back(bp("cpu.65c816", "spc", pc, pc));
    out.push_back(bp("apu.spc700", "bus", pc, pc));
    out.push_back(bp("cpu.65c816", "bus", pc + 2, pc - 2));
    out.push_back(bp("apu.spc700", "spc", pc + 2, pc - 2));
    return out;
}

// Game Pak SRAM and the addresses above the bus hold no code; a pc is aligned to its
// instruction, so the bytes right beside an instruction's first never hold one.
std::vector<Breakpoint> gba_noise(std::uint32_t pc) {
    std::vector<Breakpoint> out;
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("gba.arm7tdmi", "gba.bus", 0x0E000000 + 8 * i, 0x0E000003 + 8 * i));
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("gba.arm7tdmi", "gba.bus", 0x10000000 + 16 * i, 0x10000007 + 16 * i));
    out.push_back(bp("gba.arm7tdmi", "gba.bus", pc - 1, pc - 1));
    out.push_back(bp("gba.arm7tdmi", "gba.bus", pc + 1, pc + 1));
    out.push_back(bp("gba.arm7tdmi", "gba.bus", pc + 8, pc - 8));
    out.push_back(bp("gba.arm7tdmi", "gba.rom", pc, pc));
    out.push_back(bp("cpu.65c816", "gba.bus", pc, pc));
    out.push_back(bp("gba.arm7tdmi", "gba.bus", pc, pc, AccessKind::None));
    return out;
}

// Writes to ROM, which the demos never make, in the bus and in the ROM region.
std::vector<Breakpoint> snes_write_noise(std::uint32_t) {
    std::vector<Breakpoint> out;
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("cpu.65c816", "bus", 0xC00000 + 4 * i, 0xC00001 + 4 * i, AccessKind::Write));
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("cpu.65c816", "rom", 0x20000 + 4 * i, 0x20001 + 4 * i, AccessKind::Write));
    return out;
}
std::vector<Breakpoint> gba_write_noise(std::uint32_t) {
    std::vector<Breakpoint> out;
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("gba.arm7tdmi", "gba.bus", 0x08100000 + 8 * i, 0x08100003 + 8 * i, AccessKind::Write));
    for (std::uint32_t i = 0; i < 5000; ++i)
        out.push_back(bp("gba.arm7tdmi", "gba.rom", 0x08200000 + 8 * i, 0x08200003 + 8 * i, AccessKind::Write));
    return out;
}

class ManyBreakpoints : public testing::TestWithParam<ManyCase> {};

TEST_P(ManyBreakpoints, StopWhereTheOneThatHitsStopsAlone) {
    const ManyCase& c = GetParam();
    const auto image = core_factory::read_rom_limited(c.rom);
    ASSERT_TRUE(image.has_value());
    auto many_made = core_factory::core_for_rom(c.system, *image, "demo");
    auto one_made = core_factory::core_for_rom(c.system, *image, "demo");
    ASSERT_TRUE(many_made && one_made);
    DebugCore& many = **many_made;
    DebugCore& one = **one_made;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_EQ(many.run_until_break({}), StopReason::Completed);
        ASSERT_EQ(one.run_until_break({}), StopReason::Completed);
    }
    const Breakpoint target = c.target(many.pc(c.cpu));
    const std::vector<Breakpoint> alone{target};
    std::vector<Breakpoint> crowd = c.noise(target.first);
    // In the middle of the list, so that the breakpoints before it are passed over too.
    crowd.insert(crowd.begin() + static_cast<std::ptrdiff_t>(crowd.size() / 2), target);
    ASSERT_GE(crowd.size(), 10'000u);

    int hits = 0;
    for (int run = 0; run < 16; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const StopReason crowded = many.run_until_break(crowd);
        ASSERT_EQ(crowded, one.run_until_break(alone));
        const std::vector<AccessRecord> records = many.take_accesses();
        ASSERT_EQ(records, one.take_accesses());
        ASSERT_EQ(many.take_events(), one.take_events());
        for (const CpuInfo& cpu : many.processors()) ASSERT_EQ(many.pc(cpu.id), one.pc(cpu.id)) << cpu.id.view();
        if (crowded == StopReason::BreakpointHit) {
            ASSERT_FALSE(records.empty());
            ++hits;
        }
    }
    EXPECT_GT(hits, 1) << "the target breakpoint should hit more than once";
    const auto a = many.save_state();
    const auto b = one.save_state();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(*a == *b) << "the machines went apart";
}

Breakpoint execute_at(std::string_view cpu, std::string_view region, std::uint32_t pc) {
    return bp(cpu, region, pc, pc);
}

INSTANTIATE_TEST_SUITE_P(
    Demos, ManyBreakpoints,
    testing::Values(ManyCase{"snes_cpu_execute", System::Snes, ZELVO_DEMO_SNES, "cpu.65c816",
                             [](std::uint32_t pc) { return execute_at("cpu.65c816", "bus", pc); }, snes_noise},
                    ManyCase{"snes_spc700_execute", System::Snes, ZELVO_DEMO_SNES, "apu.spc700",
                             [](std::uint32_t pc) { return execute_at("apu.spc700", "spc", pc); }, snes_noise},
                    ManyCase{"snes_work_ram_write", System::Snes, ZELVO_DEMO_SNES, "cpu.65c816",
                             [](std::uint32_t) { return bp("cpu.65c816", "wram", 0x0000, 0x1FFFF, AccessKind::Write); },
                             snes_write_noise},
                    ManyCase{"gba_execute", System::Gba, ZELVO_DEMO_GBA, "gba.arm7tdmi",
                             [](std::uint32_t pc) { return execute_at("gba.arm7tdmi", "gba.bus", pc); }, gba_noise},
                    // Work RAM, I/O and the video memories: the demo writes there every frame.
                    ManyCase{"gba_ram_and_io_write", System::Gba, ZELVO_DEMO_GBA, "gba.arm7tdmi",
                             [](std::uint32_t) {
                                 return bp("gba.arm7tdmi", "gba.bus", 0x02000000, 0x07FFFFFF, AccessKind::Write);
                             },
                             gba_write_noise}),
    [](const testing::TestParamInfo<ManyCase>& p) { return std::string(p.param.name); });

}  // namespace
