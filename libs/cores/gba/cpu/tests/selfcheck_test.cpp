// Runs our ARM and Thumb self-check programs on the test bus, with our exception vectors at 0,
// and reads back the pass/fail table each check writes into EWRAM.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cpu_fixture.hpp"

namespace zelvo::gba::cpu::test {
namespace {

// The order of checks must follow the program's result table: entry i describes the word at
// 0x02000000 + 4 * i.
struct SelfCheck {
    const char* rom;
    std::vector<const char*> checks;
};

// GoogleTest finds this overload by argument lookup and prints the ROM's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const SelfCheck& check, std::ostream* os) { *os << check.rom; }

// CpuTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in twice.
class SelfCheckRom : public CpuTest, public ::testing::WithParamInterface<SelfCheck> {};

TEST_P(SelfCheckRom, EveryCheckPasses) {
    const SelfCheck& param = GetParam();
    auto vectors = read_file(ZELVO_GBA_CPU_TEST_ROMS "/vectors.bin");
    auto rom = read_file(std::string(ZELVO_GBA_CPU_TEST_ROMS "/") + param.rom);
    ASSERT_FALSE(vectors.empty());
    ASSERT_FALSE(rom.empty());
    bus.place_bytes(0, vectors);
    // Must come before the copy, because place_bytes needs the whole image to fit. Taking the
    // larger size keeps a short image from shrinking the area.
    bus.rom.resize(std::max<std::size_t>(rom.size(), bus.rom.size()));
    bus.place_bytes(CODE, rom);
    int steps = 0;
    // The program stores 0x600D when it is done; the step limit turns a hang into a failure of the
    // next assertion.
    while (bus.peek32(0x02000100) != 0x600D && steps < 100000) {
        cpu.step(bus);
        ++steps;
    }
    ASSERT_EQ(bus.peek32(0x02000100), 0x600Du) << "the program did not finish; pc 0x" << std::hex << cpu.current_pc();
    // A passed check reads 1. EWRAM starts zeroed, so a check that never stored its result fails
    // too.
    for (std::size_t i = 0; i < param.checks.size(); ++i) {
        EXPECT_EQ(bus.peek32(0x02000000 + 4 * static_cast<std::uint32_t>(i)), 1u)
            << "check " << i << ": " << param.checks[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, SelfCheckRom,
    ::testing::Values(
        SelfCheck{
            "arm_selfcheck.gba",
            {"LDR from an odd address rotates", "STM stores the old base when it is listed first",
             "STM stores the new base when it is listed second", "empty-list LDM loads pc and moves the base by 0x40",
             "MOVS PC, LR in Supervisor restores System mode", "MOVS PC, LR in Supervisor restores Thumb state",
             "MOVS PC, LR in System only sets flags", "MSR does not set the T bit", "MUL with Rs 0x90000000 sets C",
             "MUL with Rs 0x40000000 clears C", "IRQ return resumes at the next instruction", "IRQ routine ran once",
             "IRQ return restores the mode", "SWI return address", "LDRH from an odd address rotates"}},
        SelfCheck{"thumb_selfcheck.gba",
                  {"LDR from an odd address rotates", "STMIA stores the new base when listed second",
                   "STMIA stores the old base when lowest", "empty-list LDMIA loads pc and moves the base by 0x40",
                   "LDMIA with the base listed keeps the loaded value", "MUL carry", "BL and POP {PC} return",
                   "PUSH/POP keep SP", "SWI return address", "IRQ return resumes at the next instruction",
                   "IRQ routine ran once", "LDRSH from an odd address", "BL sets LR to the return address | 1"}}),
    [](const auto& p) {
        // Test names may not contain a dot, so arm_selfcheck.gba becomes arm_selfcheck.
        std::string name = p.param.rom;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace zelvo::gba::cpu::test
