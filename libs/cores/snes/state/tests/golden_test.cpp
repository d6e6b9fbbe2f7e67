// States saved by the machine at chosen points of our programs, kept as test data: each loads and
// saves again to the same bytes, so a change to the state code that moves a byte shows here.

#include <gtest/gtest.h>

#include <string>

#include "zelvo/snes/state/state.hpp"
#include "zelvo/test-support/golden_states.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes;
using Bytes = std::vector<std::uint8_t>;

using test_support::read_file;

std::unique_ptr<SnesCore> machine_for(const Bytes& rom) {
    auto cart = cartridge::SnesCartridge::load(rom);
    if (!cart) return nullptr;
    return SnesCore::create(std::move(*cart));
}

struct Golden {
    const char* file;  // under tests/golden, gzip-compressed
    const char* rom;
};

// Each was saved after the frames and single instructions its name and comment give, so every
// state is taken mid-frame.
const Golden goldens[] = {
    {"demo-f20.state.gz", ZELVO_DEMO_SNES},             // 20 frames, 777 instructions
    {"demo-f45-a.state.gz", ZELVO_DEMO_SNES},           // 45 frames, 1234 instructions, A held: the beep plays
    {"sa1-f10.state.gz", ZELVO_STATE_ROM_SA1},          // 10 frames, 313 instructions, the SA-1 counting
    {"superfx-f10.state.gz", ZELVO_STATE_ROM_SUPERFX},  // 10 frames, 313 instructions, the GSU running
};

std::string golden_path(const Golden& g) { return std::string(ZELVO_TEST_SOURCE_DIR) + "/golden/" + g.file; }

class GoldenState : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenState, LoadsAndSavesAgainByteIdentically) {
    const Golden& g = GetParam();
    auto core = machine_for(read_file(g.rom));
    ASSERT_TRUE(core);
    // Somewhere else before the load, so nothing of the fresh machine can stand in for the state.
    core->run_frame();
    test_support::expect_saved_again_identically(
        golden_path(g), [&](const Bytes& bytes) { return state::read_state(*core, bytes); },
        [&] { return state::write_state(*core); });
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenState, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) {
                             return test_support::golden_case_name(p.param.file);
                         });

}  // namespace
