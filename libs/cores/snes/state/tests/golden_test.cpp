// States saved by the machine at chosen points of our programs, kept as test data: each loads and
// saves again to the same bytes, so a change to the state code that moves a byte shows here.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "zelvo/snes/state/state.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes read_gzip(const std::string& path) {
    Bytes out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    std::uint8_t buffer[65536];
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(f);
    return out;
}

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
    const Bytes golden = read_gzip(golden_path(g));
    ASSERT_FALSE(golden.empty()) << golden_path(g);
    auto core = machine_for(read_file(g.rom));
    ASSERT_TRUE(core);
    // Somewhere else before the load, so nothing of the fresh machine can stand in for the state.
    core->run_frame();
    const auto loaded = state::read_state(*core, golden);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto again = state::write_state(*core);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), golden.size());
    EXPECT_TRUE(*again == golden);
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenState, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) {
                             std::string name = p.param.file;
                             name = name.substr(0, name.find('.'));
                             for (auto& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
