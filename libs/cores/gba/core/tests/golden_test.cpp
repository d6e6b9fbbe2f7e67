// States saved by the core at chosen points of our programs, kept as test data: each loads and
// saves again to the same bytes, so a change to the state code that moves a byte shows here.

#include <gtest/gtest.h>

#include <string>

#include "test_roms.hpp"
#include "zelvo/test-support/golden_states.hpp"

namespace {

using namespace zelvo;
using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::read_file;
using Bytes = std::vector<std::uint8_t>;

struct Golden {
    const char* file;  // under tests/golden, gzip-compressed
    const char* rom;   // a test ROM's name, or empty for the demo
};

std::string rom_path(const Golden& g) {
    return g.rom[0] == '\0' ? std::string(ZELVO_DEMO_GBA) : std::string(ZELVO_GBA_CORE_TEST_ROMS) + "/" + g.rom;
}

// Each was saved after the frames and single instructions its comment gives, mid-frame with the
// pipeline full.
const Golden goldens[] = {
    // The service runner waiting for VBlank with the interrupt on, set up first in mode 3 with BG2,
    // a pattern in the bitmap and WIN0H (registers the payload carries only in its I/O image);
    // 5 frames, 100 instructions.
    {"services-f5.state.gz", "services.gba"},
    {"scene-f3.state.gz", "scene.gba"},  // 3 frames, 57 instructions
    {"demo-f30.state.gz", ""},           // 30 frames, 211 instructions
};

std::string golden_path(const Golden& g) { return std::string(ZELVO_TEST_SOURCE_DIR) + "/golden/" + g.file; }

std::unique_ptr<GbaCore> core_for(const Golden& g) {
    const std::string path = rom_path(g);
    return GbaCore::create(read_file(path), SharedString(path));
}

class GoldenState : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenState, LoadsAndSavesAgainByteIdentically) {
    const Golden& g = GetParam();
    if (g.rom[0] == '\0' && std::string(ZELVO_DEMO_GBA).empty()) GTEST_SKIP() << "the demo ROM is not built";
    auto core = core_for(g);
    ASSERT_TRUE(core);
    // Somewhere else before the load, so nothing of the fresh core can stand in for the state.
    core->run_frame();
    test_support::expect_saved_again_identically(
        golden_path(g), [&](const Bytes& bytes) { return core->load_state(bytes); },
        [&] { return core->save_state(); });
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenState, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) {
                             return test_support::golden_case_name(p.param.file);
                         });

}  // namespace
