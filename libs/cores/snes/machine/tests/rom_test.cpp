// Programs of ours, assembled by the ROM kit, loaded as cartridges and run on the whole machine.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "zelvo/snes/machine/snes_core.hpp"

namespace zelvo::snes {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<SnesCore> load(const char* path) {
    auto cart = cartridge::SnesCartridge::load(read_file(path));
    if (!cart) return nullptr;
    return SnesCore::create(std::move(*cart));
}

#if defined(ZELVO_SELFTEST_LOROM) && defined(ZELVO_SELFTEST_HIROM)

struct SelfTestCase {
    const char* name;
    const char* path;
    cartridge::MapMode map;
    std::size_t header;
    std::size_t sram;
};

class SelfTestRom : public testing::TestWithParam<SelfTestCase> {};

TEST_P(SelfTestRom, EveryGroupPasses) {
    const auto& c = GetParam();
    auto core = load(c.path);
    ASSERT_TRUE(core) << c.path;
    EXPECT_EQ(core->bus.cartridge.map_mode, c.map);
    EXPECT_EQ(core->bus.cartridge.header_offset, c.header);
    EXPECT_EQ(core->bus.cartridge.sram.size(), c.sram);
    for (int frame = 0; frame < 3 && core->bus.wram[0x210] != 0xA5; ++frame) core->run_frame();
    ASSERT_EQ(core->bus.wram[0x210], 0xA5) << "the self-test did not finish";
    static const char* const groups[] = {"addressing", "flags",  "arithmetic", "shifts",
                                         "branches",   "stack", "block move", "modes"};
    for (int g = 0; g < 8; ++g) EXPECT_EQ(core->bus.wram[0x200 + g], 0x01) << "group " << groups[g];
}

INSTANTIATE_TEST_SUITE_P(Maps, SelfTestRom,
                         testing::Values(SelfTestCase{"LoRom", ZELVO_SELFTEST_LOROM, cartridge::MapMode::LoRom, 0x7FC0, 0},
                                         SelfTestCase{"HiRom", ZELVO_SELFTEST_HIROM, cartridge::MapMode::HiRom, 0xFFC0, 2048}),
                         [](const auto& p) { return std::string(p.param.name); });

#endif

}  // namespace
}  // namespace zelvo::snes
