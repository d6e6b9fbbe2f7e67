// Programs of ours, assembled by the ROM kit, loaded as cartridges and run on the whole machine.

#include <gtest/gtest.h>

#include <cstdio>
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
    static const char* const groups[] = {"addressing", "flags", "arithmetic", "shifts",
                                         "branches",   "stack", "block move", "modes"};
    for (int g = 0; g < 8; ++g) EXPECT_EQ(core->bus.wram[0x200 + g], 0x01) << "group " << groups[g];
}

INSTANTIATE_TEST_SUITE_P(
    Maps, SelfTestRom,
    testing::Values(SelfTestCase{"LoRom", ZELVO_SELFTEST_LOROM, cartridge::MapMode::LoRom, 0x7FC0, 0},
                    SelfTestCase{"HiRom", ZELVO_SELFTEST_HIROM, cartridge::MapMode::HiRom, 0xFFC0, 2048}),
    [](const auto& p) { return std::string(p.param.name); });

#endif

#if defined(ZELVO_IO_ROM)

constexpr std::uint16_t pad_b = 0x8000;
constexpr std::uint16_t pad_select = 0x2000;
constexpr std::uint16_t pad_up = 0x0800;
constexpr std::uint16_t pad_a = 0x0080;
constexpr std::uint16_t pad_r = 0x0010;

struct IoRom : testing::Test {
    std::unique_ptr<SnesCore> core = load(ZELVO_IO_ROM);
};

TEST_F(IoRom, NmiCountsEveryFrameAndAutoJoypadFillsJoy1) {
    ASSERT_TRUE(core);
    core->set_pad_bits(0, pad_a | pad_r, true);
    for (int frames = 1; frames <= 4; ++frames) {
        core->run_frame();
        const unsigned count = core->bus.wram[0x220] | (core->bus.wram[0x221] << 8);
        EXPECT_EQ(count, static_cast<unsigned>(frames));
    }
    EXPECT_EQ(core->bus.wram[0x222], pad_a | pad_r);  // JOY1L: A X L R 0 0 0 0
    EXPECT_EQ(core->bus.wram[0x223], 0x00);
    core->set_pad_bits(0, pad_b | pad_up, true);
    core->run_frame();
    EXPECT_EQ(core->bus.wram[0x223], (pad_b | pad_up) >> 8);
    EXPECT_EQ(core->cpu.nmi_count, 5u);
}

TEST_F(IoRom, SerialReadsGiveThePadInOrderThenOnes) {
    ASSERT_TRUE(core);
    const std::uint16_t pressed = pad_b | pad_select | pad_up | pad_a | pad_r;
    core->set_pad_bits(0, pressed, true);
    core->run_frame();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(core->bus.wram[0x240 + i], (pressed >> (15 - i)) & 1) << "bit " << i;
    }
    EXPECT_EQ(core->bus.wram[0x250], 1);     // the seventeenth read
    EXPECT_EQ(core->bus.wram[0x260], 0x1C);  // port 2: nothing pressed, bits 2-4 set
}

TEST_F(IoRom, GeneralDmaThroughWmdata) {
    ASSERT_TRUE(core);
    core->run_frame();
    const std::uint8_t expected[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                       0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(core->bus.wram[0x1000 + i], expected[i]) << i;
    EXPECT_EQ(core->bus.wram[0x1010], 0x00);
}

TEST_F(IoRom, HdmaWritesOnePerLine) {
    ASSERT_TRUE(core);
    core->run_frame();
    core->run_frame();
    core->run_frame();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(core->bus.wram[0x2000 + i], i + 1) << i;
    EXPECT_EQ(core->bus.wram[0x200A], 0x00);  // the table ends after ten lines
    EXPECT_EQ(core->dma.hdma_done, 0x02);
}

#endif

#if defined(ZELVO_STATUS_IRQ_ROM)

// The status program: every check of P passes while NMI and the line IRQ land at every point of
// its pushes, pulls and width changes, in both modes, and each kind of entry was seen.
TEST(StatusIrqRom, StatusSurvivesInterruptsInBothModes) {
    auto core = load(ZELVO_STATUS_IRQ_ROM);
    ASSERT_TRUE(core);
    constexpr int frames = 40;
    for (int frame = 0; frame < frames; ++frame) core->run_frame();
    const auto& w = core->bus.wram;
    const auto word = [&w](std::size_t at) { return static_cast<unsigned>(w[at] | (w[at + 1] << 8)); };
    EXPECT_EQ(w[0x300], 0) << "check $" << std::hex << int(w[0x301]) << " read P = $" << int(w[0x302]);
    const unsigned passes = word(0x304);
    std::printf("passes %u, NMI %u/%u, IRQ %u/%u (native/emulation), BRK %u\n", passes, word(0x306), word(0x30A),
                word(0x308), word(0x30C), word(0x30E));
    EXPECT_GT(passes, 100u);
    EXPECT_GE(word(0x306) + word(0x30A), static_cast<unsigned>(frames - 1));  // one NMI a frame
    EXPECT_GT(word(0x306), 0u);
    EXPECT_GT(word(0x308), 0u);
    EXPECT_GT(word(0x30A), 0u);
    EXPECT_GT(word(0x30C), 0u);
    // Two BRKs a pass: an IRQ taken for BRK (break bit set) would add to them.
    EXPECT_GE(word(0x30E), 2 * passes);
    EXPECT_LE(word(0x30E), 2 * passes + 2);
    EXPECT_EQ(w[0x310], 0) << "an NMI pushed the break bit set";
    EXPECT_EQ(w[0x312] & ~0x04, 0x70);  // V, M and X (break); I as the run had it
}

#endif

}  // namespace
}  // namespace zelvo::snes
