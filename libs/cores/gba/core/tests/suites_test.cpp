// Public test programs written for the console, read from the shared data folder beside the
// checkout: the ARM suite's instruction, Thumb and memory programs (r12 holds the first failed
// test when the program reaches its idle loop, 0 when all passed) and the system suite's groups
// that our model covers (each shows "passed/total" in its header line). Skipped when the folder
// is absent.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_roms.hpp"

namespace {

using zelvo::Button;
using zelvo::gba::core::GbaCore;

const std::filesystem::path suites_folder = ZELVO_GBA_PUBLIC_TEST_ROMS;

std::unique_ptr<GbaCore> load(const std::filesystem::path& rom) {
    auto bytes = zelvo::gba::core::testing::read_file(rom.string());
    if (bytes.empty()) return nullptr;
    return GbaCore::create(std::move(bytes), zelvo::SharedString(rom.filename().string()));
}

class ArmSuite : public ::testing::TestWithParam<const char*> {};

TEST_P(ArmSuite, ReachesTheIdleLoopWithR12Zero) {
    const auto rom = suites_folder / "gba-arm-suite" / (std::string(GetParam()) + ".gba");
    if (!std::filesystem::exists(rom))
        GTEST_SKIP() << rom << " is absent: the public ARM suite is not beside the checkout";
    auto core = load(rom);
    ASSERT_NE(core, nullptr);
    // The idle loop branches to itself: the program counter stays put from one frame to the next.
    std::uint32_t last_pc = 0;
    bool idle = false;
    for (int frame = 0; frame < 120 && !idle; ++frame) {
        core->run_frame();
        const std::uint32_t pc = core->current_pc_of_pipeline();
        idle = frame > 2 && pc == last_pc;
        last_pc = pc;
    }
    ASSERT_TRUE(idle) << GetParam() << " did not reach its idle loop";
    EXPECT_EQ(core->cpu.regs[12], 0u) << GetParam() << ": first failed test";
}

INSTANTIATE_TEST_SUITE_P(Programs, ArmSuite, ::testing::Values("arm", "thumb", "memory", "nes"));

struct Group {
    const char* name;
    unsigned menu_index;  // counted from 0 in the suite's menu
    const char* result;   // the header's "passed/total" when every row passes
};

// Text the suite printed: found in work RAM as the program keeps its formatted header there.
bool memory_holds(const GbaCore& core, std::string_view text) {
    for (const std::uint32_t base : {0x02000000u, 0x03000000u}) {
        const std::uint32_t size = base == 0x02000000u ? 0x40000u : 0x8000u;
        for (std::uint32_t a = base; a + text.size() <= base + size; ++a) {
            std::size_t i = 0;
            while (i < text.size() &&
                   core.bus.peek8(a + static_cast<std::uint32_t>(i)) == static_cast<std::uint8_t>(text[i]))
                ++i;
            if (i == text.size()) return true;
        }
    }
    return false;
}

class SystemSuite : public ::testing::TestWithParam<Group> {};

TEST_P(SystemSuite, EveryRowOfTheGroupPasses) {
    const auto rom = suites_folder / "gba-system-suite" / "suite.gba";
    if (!std::filesystem::exists(rom))
        GTEST_SKIP() << rom << " is absent: the public system suite is not beside the checkout";
    auto core = load(rom);
    ASSERT_NE(core, nullptr);
    const Group& g = GetParam();
    // Down once per group, 20 frames apart from frame 60, then A 20 frames after the last Down.
    const unsigned select = 60 + 20 * g.menu_index;
    bool found = false;
    for (unsigned frame = 0; frame < select + 120 && !found; ++frame) {
        const bool down = frame >= 60 && frame < select && (frame - 60) % 20 < 2;
        const bool a = frame >= select && frame < select + 2;
        core->set_button(0, Button::Down, down);
        core->set_button(0, Button::A, a);
        core->run_frame();
        found = frame > select && memory_holds(*core, g.result);
    }
    EXPECT_TRUE(found) << g.name << " did not show " << g.result;
}

INSTANTIATE_TEST_SUITE_P(Groups, SystemSuite,
                         ::testing::Values(Group{"shifter", 5, "140/140"}, Group{"carry", 6, "93/93"},
                                           Group{"multiply_long", 7, "72/72"}, Group{"bios_math", 8, "615/615"}),
                         [](const ::testing::TestParamInfo<Group>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
