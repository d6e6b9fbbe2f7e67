/*
 * Tests the CPU I/O block by driving its registers directly, with no machine around it. The NMI
 * cases follow the interplay of the enable bit, the vblank flag and the line level, with the test
 * clearing nmi_pending itself in the processor's place. The pad cases work on the same CpuIo state
 * through the joypad functions, which need the strobe raised and then released before the buttons
 * can be shifted out.
 */
#include "zelvo/snes/mmio/cpu_io.hpp"

#include <gtest/gtest.h>

#include "zelvo/snes/mmio/joypad.hpp"

namespace zelvo::snes::mmio {
namespace {

TEST(CpuIoArithmetic, MultiplyAtOnce) {
    CpuIo io;
    io.multiplicand = 12;
    io.quotient = 0x4321;
    io.write_multiplier(34);
    EXPECT_EQ(io.product, 408);
    EXPECT_EQ(io.quotient, 0x4321);  // a multiplication leaves the quotient
}

TEST(CpuIoArithmetic, Divide) {
    struct Case {
        std::uint16_t dividend;
        std::uint8_t divisor;
        std::uint16_t quotient;
        std::uint16_t remainder;
    };
    // Covers a zero divisor, a remainder (1000 = 7 * 142 + 6), an exact division (0xFFFF = 255 *
    // 257) and a dividend smaller than the divisor.
    for (auto c :
         {Case{0x1234, 0, 0xFFFF, 0x1234}, Case{1000, 7, 142, 6}, Case{0xFFFF, 0xFF, 257, 0}, Case{5, 10, 0, 5}}) {
        CpuIo io;
        io.dividend = c.dividend;
        io.write_divisor(c.divisor);
        EXPECT_EQ(io.quotient, c.quotient);
        EXPECT_EQ(io.product, c.remainder);
    }
}

TEST(CpuIoNmi, OncePerVblankAndOnEachRisingEdge) {
    CpuIo io;
    // The vblank flag is still clear here, so this write just arms the enable bit and the NMI
    // comes from vblank_start.
    io.write_nmitimen(0x80);
    io.vblank_start();
    EXPECT_TRUE(io.nmi_pending);
    io.nmi_pending = false;  // the processor takes it
    EXPECT_EQ(io.read_rdnmi(), 0x80);
    EXPECT_EQ(io.read_rdnmi(), 0x00);
    io.write_nmitimen(0x80);  // flag already read: no new NMI
    EXPECT_FALSE(io.nmi_pending);
    io.vblank_end();

    io.vblank_start();
    io.nmi_pending = false;
    // Disabling drops the line while the flag stays set, so enabling again makes a new rising
    // edge.
    io.write_nmitimen(0x00);
    io.write_nmitimen(0x80);  // before RDNMI was read: a second NMI in the same vblank
    EXPECT_TRUE(io.nmi_pending);
}

// With NMI disabled, vblank_start sets the flag but leaves the line low; the later enable then
// supplies the edge.
TEST(CpuIoNmi, EnablingLateInVblankRaisesAtOnce) {
    CpuIo io;
    io.vblank_start();
    EXPECT_FALSE(io.nmi_pending);
    EXPECT_FALSE(io.nmi_line);
    io.write_nmitimen(0x81);
    EXPECT_TRUE(io.nmi_pending);
    EXPECT_TRUE(io.nmi_line);
}

TEST(CpuIoTimer, TimeupReadsOnceAndNmitimenClears) {
    CpuIo io;
    io.irq_flag = true;
    EXPECT_EQ(io.read_timeup(), 0x80);
    EXPECT_EQ(io.read_timeup(), 0x00);
    io.irq_flag = true;
    // Bit 4 alone is enough to keep a raised flag; the write of 0x00 is what clears it.
    io.write_nmitimen(0x10);
    EXPECT_TRUE(io.irq_flag);
    io.write_nmitimen(0x00);
    EXPECT_FALSE(io.irq_flag);
}

TEST(CpuIoHvbjoy, VblankAndHblankBits) {
    EXPECT_EQ(hvbjoy(0, 357368), 0x00);
    EXPECT_EQ(hvbjoy(1095, 357368), 0x00);
    EXPECT_EQ(hvbjoy(1096, 357368), 0x40);
    EXPECT_EQ(hvbjoy(306900, 357368), 0x80);
    EXPECT_EQ(hvbjoy(306900 + 1100, 357368), 0xC0);
    EXPECT_EQ(hvbjoy(357368 + 5, 357368), 0x00);
}

TEST(Joypad, SerialOrderThenOnes) {
    CpuIo io;
    // B, Select, Up, A, R pressed.
    io.pad_buttons[0] = 0x8000 | 0x2000 | 0x0800 | 0x0080 | 0x0010;
    io.pad_buttons[1] = 0x4000;
    joypad::write_strobe(io, 1);
    EXPECT_EQ(joypad::serial_read(io, 0), 1);  // B while strobed, no shift
    EXPECT_EQ(joypad::serial_read(io, 0), 1);
    joypad::write_strobe(io, 0);
    // The buttons add up to 0xA890, read from the top bit down. Peeking before each read shows
    // that a peek does not shift.
    const int expected[16] = {1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(joypad::serial_peek(io, 0), expected[i]) << i;
        EXPECT_EQ(joypad::serial_read(io, 0), expected[i]) << i;
    }
    EXPECT_EQ(joypad::serial_read(io, 0), 1);
    EXPECT_EQ(joypad::serial_read(io, 0), 1);
    // Port 1 still starts at its top bit, because reading port 0 shifts its own register alone.
    EXPECT_EQ(joypad::serial_read(io, 1), 0);
    EXPECT_EQ(joypad::serial_read(io, 1), 1);  // Y on port 2
}

TEST(Joypad, AutoRead) {
    CpuIo io;
    io.pad_buttons = {0x8080, 0x0040};
    io.pad_strobe = true;
    joypad::auto_read(io);
    EXPECT_FALSE(io.pad_strobe);
    EXPECT_EQ(io.auto_read[0], 0x8080);
    EXPECT_EQ(io.auto_read[1], 0x0040);
    EXPECT_EQ(io.auto_read[2], 0);
    // Comes from the all-ones shift register, not from the buttons, which now sit in auto_read.
    EXPECT_EQ(joypad::serial_read(io, 0), 1);
}

// Power-on clears the interrupt and timer state, but held buttons and the last arithmetic result
// stay as they were.
TEST(CpuIoPowerOn, KeepsPadsAndArithmetic) {
    CpuIo io;
    io.pad_buttons = {1, 2};
    io.product = 77;
    io.nmitimen = 0x81;
    io.irq_flag = true;
    io.htime = 3;
    io.power_on();
    EXPECT_EQ(io.pad_buttons[1], 2);
    EXPECT_EQ(io.product, 77);
    EXPECT_EQ(io.nmitimen, 0);
    EXPECT_FALSE(io.irq_flag);
    EXPECT_EQ(io.htime, 0x1FF);
}

}  // namespace
}  // namespace zelvo::snes::mmio
