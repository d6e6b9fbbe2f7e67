// Programs of ours, assembled by the ROM kit, loaded as cartridges and run on the whole machine.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<SnesMachine> load(const char* path) {
    auto cart = cartridge::SnesCartridge::load(read_file(path));
    if (!cart) return nullptr;
    return SnesMachine::create(std::move(*cart));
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
    std::unique_ptr<SnesMachine> core = load(ZELVO_IO_ROM);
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
    // Bits 2-7 of JOYSER0 and 5-7 of JOYSER1 are undriven: the $40 of the address on the bus.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(core->bus.wram[0x240 + i], 0x40 | ((pressed >> (15 - i)) & 1)) << "bit " << i;
    }
    EXPECT_EQ(core->bus.wram[0x250], 0x41);  // the seventeenth read
    EXPECT_EQ(core->bus.wram[0x260], 0x5C);  // port 2: nothing pressed, bits 2-4 set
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

#if defined(ZELVO_OPEN_BUS_ROM)

// Reads nothing drives give the last byte on the data bus; the expected bytes are the operand or
// pointer byte fetched last, under the masks of the bits the registers leave undriven.
TEST(OpenBusRom, UndrivenReadsGiveTheLastByteOnTheBus) {
    auto core = load(ZELVO_OPEN_BUS_ROM);
    ASSERT_TRUE(core);
    core->run_frame();
    const auto& w = core->bus.wram;
    ASSERT_EQ(w[0x4FF], 0xA5) << "the program did not finish";
    // PHP/PLP and width changes, BIT $4210 / BIT $4211 (V from bit 6 of $42), LDA #1, PHP/PLA.
    EXPECT_EQ(w[0x400], 0x65) << "status read by PHP/PLA";
    struct Case {
        const char* read;
        unsigned at;
        std::uint8_t mask;  // the undriven bits
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"LDA $4210", 0x401, 0x70, 0x40},
        {"LDA $304210", 0x402, 0x70, 0x30},
        {"LDA $4211", 0x403, 0x7F, 0x42},
        {"LDA $3F4211", 0x404, 0x7F, 0x3F},
        {"LDA $4212", 0x405, 0x3E, 0x02},
        {"LDA $2E4212", 0x406, 0x3E, 0x2E},
        {"LDA $2000", 0x407, 0xFF, 0x20},
        {"LDA $1FF0,X", 0x408, 0xFF, 0x1F},
        {"LDA ($10),Y", 0x409, 0xFF, 0x50},
        {"LDA $304000,X", 0x40A, 0xFF, 0x30},
        {"LDA $6000", 0x40B, 0xFF, 0x60},
        {"LDA $2000 (16-bit, low)", 0x40C, 0xFF, 0x20},
        {"LDA $2000 (16-bit, high)", 0x40D, 0xFF, 0x20},
        {"LDA [$12]", 0x40E, 0xFF, 0x3B},
        {"LDA $4016", 0x40F, 0xFC, 0x40},
        {"LDA $4017", 0x410, 0xE0, 0x40},
        {"LDA $4200", 0x411, 0xFF, 0x42},
        {"LDA $2181", 0x412, 0xFF, 0x21},
        {"LDA $430C", 0x413, 0xFF, 0x43},
        {"LDA $2100", 0x414, 0xFF, 0x21},
        {"LDA $2137", 0x415, 0xFF, 0x21},
    };
    for (const Case& c : cases) EXPECT_EQ(w[c.at] & c.mask, c.expected) << c.read;
    EXPECT_EQ(w[0x401] & 0x80, 0) << "no NMI flag this early";
    EXPECT_EQ(w[0x40F] & 0x03, 0) << "no pad bits";
    EXPECT_EQ(w[0x410] & 0x1F, 0x1C) << "port 2 lines 2-4 high";
    // General DMA: the bus floats high before the first byte, then holds the last byte moved, so
    // the unused addresses after $00:1FFF repeat its $34.
    EXPECT_EQ(core->ppu->cgram[0], 0x3412);
    EXPECT_EQ(core->ppu->cgram[1], 0x3434);
    EXPECT_EQ(core->ppu->cgram[2] & 0x7FFF, 0x7FFF);
}

#endif

}  // namespace
}  // namespace zelvo::snes
