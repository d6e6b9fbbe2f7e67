/*
 * Tests the I/O dispatch table and the DMA channel registers. Installing devices gives each range
 * one handler slot in list order, and the lookups then check both ends of the ranges and the
 * addresses just beyond them. The DMA cases write byte registers and compare them with the wider
 * address fields they make up.
 */
#include "zelvo/snes/mmio/device.hpp"

#include <gtest/gtest.h>

#include "zelvo/snes/mmio/dma.hpp"

namespace zelvo::snes::mmio::device {
namespace {

// The two handlers differ so that comparing function pointers shows which device an address was
// routed to.
std::uint8_t read_a(SnesMachine&, std::uint16_t) { return 0xA0; }
std::uint8_t read_b(SnesMachine&, std::uint16_t) { return 0xB0; }

TEST(IoTable, InstallsSlotsInOrder) {
    IoTable table;
    // Slot 0 is already taken by the default handler, so the two devices get slots 1 and 2 and the
    // count ends at 3.
    EXPECT_EQ(table.slot_count(), 1u);
    const IoDevice devices[] = {{0x2100, 0x2100, {read_a, io::silent_ignore, read_a}},
                                {0x4300, 0x437F, {read_b, io::silent_ignore, read_b}}};
    table.install(devices);
    EXPECT_EQ(table.slot_count(), 3u);
    EXPECT_EQ(table.slot_of(0x2100), 1);
    EXPECT_EQ(table.slot_of(0x2101), 0);
    EXPECT_EQ(table.slot_of(0x4300), 2);
    EXPECT_EQ(table.slot_of(0x437F), 2);
    EXPECT_EQ(table.slot_of(0x4380), 0);
    EXPECT_EQ(table.slot_of(0x1FFF), 0);
    EXPECT_EQ(table.slot_of(0x6000), 0);
    EXPECT_EQ(table.handler_for(0x4310).read, &read_b);
    EXPECT_EQ(table.handler_for(0x2101).read, &io::unmapped_read);
    EXPECT_EQ(table.handler_for(0x2101).peek, &io::unmapped_peek);
}

TEST(IoTableDeathTest, RangeOutsideTheWindowStops) {
    IoTable table;
    const IoDevice bad[] = {{0x1FFF, 0x2000, default_handler}};
    // fatal ends the process, so the check runs as a death test and matches the message.
    EXPECT_DEATH(table.install(bad), "range 1FFF..=2000 is outside the I/O window");
}

TEST(DmaChannelRegisters, ReadBackAndUnmapped) {
    dma::DmaChannel ch;
    // Register r receives r + 1, so every byte differs. Registers 2 to 4 hold 3, 4 and 5, lowest
    // byte first, which makes a_address 0x050403.
    for (std::uint16_t r = 0; r <= 10; ++r)
        ch.write_register(static_cast<std::uint16_t>(0x4320 + r), static_cast<std::uint8_t>(r + 1));
    for (std::uint16_t r = 0; r <= 10; ++r) EXPECT_EQ(ch.read_register(static_cast<std::uint16_t>(0x4320 + r)), r + 1);
    EXPECT_EQ(ch.a_address, 0x050403u);
    EXPECT_EQ(ch.indirect_address, 0x080706u);
    EXPECT_EQ(ch.table_address, 0x0A09u);
    EXPECT_EQ(ch.read_register(0x432B), 0xFF);
    ch.write_register(0x432F, 0x12);
    // Register 10 got 11 in the loop, and the write to the unmapped 0x432F must leave it alone.
    EXPECT_EQ(ch.line_counter, 11);
}

TEST(DmaChannelRegisters, PowerOnValuesAndSteps) {
    dma::Dma d;
    d.channels[3].control = 0x08;
    d.hdma_enable = 1;
    // Channel registers come up as all ones, while the HDMA enable mask is cleared.
    d.power_on();
    EXPECT_EQ(d.channels[3].control, 0xFF);
    EXPECT_EQ(d.channels[3].a_address, 0xFFFFFFu);
    EXPECT_EQ(d.hdma_enable, 0);
    dma::DmaChannel ch;
    const int steps[] = {1, 0, -1, 0};
    for (int s = 0; s < 4; ++s) {
        // Puts s into bits 3 and 4 of control: 0 steps forward, 2 (0x10) steps backward, and 1 and
        // 3 keep the address fixed.
        ch.control = static_cast<std::uint8_t>(s << 3);
        EXPECT_EQ(ch.a_step(), steps[s]);
    }
}

}  // namespace
}  // namespace zelvo::snes::mmio::device
