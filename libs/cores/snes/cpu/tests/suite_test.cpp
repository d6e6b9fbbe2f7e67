// The public 65C816 suite (every opcode in every addressing mode, decimal mode, the wrapping
// rules in native and emulation mode) in the whole machine. The suite prints its verdict as BG1
// text: a 32x32 map at VRAM word 0 whose entries are the character codes themselves, the verdict
// on the map's second row.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {
namespace {

namespace fs = std::filesystem;

std::string text_row(const ppu::SnesPpu& ppu, unsigned row) {
    std::string text;
    for (unsigned column = 0; column < 32; ++column) {
        const auto code = static_cast<char>(ppu.vram[row * 32 + column] & 0xFF);
        text += code >= 0x20 && code < 0x7F ? code : ' ';
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

struct SuiteCase {
    const char* variant;
    int frame_limit;  // generous: the whole suite settles well inside it
};

class CpuSuite : public testing::TestWithParam<SuiteCase> {};

TEST_P(CpuSuite, EndsOnSuccess) {
    const std::string name = std::string("cputest-") + GetParam().variant + ".sfc";
    const fs::path rom = fs::path(ZELVO_65816_SUITE_BUILD) / GetParam().variant / name;
    if (!fs::exists(rom)) {
        GTEST_SKIP() << name << " was not built: the suite's folder (test-roms/snes-65c816-suite beside the "
                     << "checkout), python3 or ca65/ld65 was missing when the build was configured";
    }
    std::ifstream in(rom, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = cartridge::SnesCartridge::load(std::move(bytes));
    ASSERT_TRUE(cart);
    auto core = SnesMachine::create(std::move(*cart));
    std::string verdict;
    for (int frame = 0; frame < GetParam().frame_limit; ++frame) {
        core->run_frame();
        verdict = text_row(*core->ppu, 1);
        if (verdict.find("Success") != std::string::npos || verdict.find("Failed") != std::string::npos) break;
    }
    std::string screen;
    for (unsigned row = 0; row < 8; ++row) screen += text_row(*core->ppu, row) + "\n";
    EXPECT_EQ(verdict, "Running tests... Success") << screen;
}

INSTANTIATE_TEST_SUITE_P(Variants, CpuSuite, testing::Values(SuiteCase{"basic", 600}, SuiteCase{"full", 600}),
                         [](const testing::TestParamInfo<SuiteCase>& param) {
                             return std::string(param.param.variant);
                         });

}  // namespace
}  // namespace zelvo::snes
