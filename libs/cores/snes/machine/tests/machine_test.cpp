/*
 * Checks the cycle timing of a whole machine, built in memory around a few bytes of S-CPU code.
 * Some tests execute that code by instruction or by frame. Others call advance_to, which moves the
 * master clock and runs due events without executing any instruction, so a flag raised on the way
 * stays up until the test itself reads or clears it. Those tests often set io fields directly,
 * which arms nothing at that moment; a later line event or register write picks the values up.
 * Expected times build on lines of 1364 cycles and NTSC frames of 262 lines, 357368 cycles.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "test_cart.hpp"

namespace zelvo::snes {
namespace {

using scheduler::SnesEventKind;
using test::CartLayout;
using test::make_core;

// Moves the S-CPU clock and the master clock forward together, event by event, as a program's bus
// accesses would; events that take time (refresh, HDMA) may carry the clock past `t`.
void advance_to(SnesMachine& core, std::uint64_t t) {
    auto& s = core.scheduler;
    while (s.now < t) {
        // The jump stops at the next event or at `t`, whichever comes first, so events run at
        // their own time and one due exactly at `t` still runs. With `t` = 534 the refresh due
        // there runs and leaves the clock at 574, which ends the loop.
        const std::uint64_t next = std::min(s.next_due, t);
        // Both clocks must be equal before catch_up, because an event that takes time moves the
        // two of them on from here.
        core.bus.cpu_clock = next;
        s.now = next;
        if (s.is_due()) core.catch_up();
    }
}

TEST(SnesMachine, PowerOnState) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    EXPECT_EQ(core->scheduler.events().size(), 11u);
    // Equal to the number of events: each has taken one sequence number and none has been
    // scheduled a second time.
    EXPECT_EQ(core->scheduler.next_sequence, 11u);
    // The reset vector's two reads cost 8 - 6 each on top of the processor's own time.
    EXPECT_EQ(core->bus.cpu_clock, 4u);
    EXPECT_EQ(core->scheduler.now, 4u);
    EXPECT_EQ(core->cpu.regs.pc, 0x8000);
    EXPECT_EQ(core->cpu.regs.s, 0x01FF);
    EXPECT_TRUE(core->cpu.regs.emulation);
    // All nine bits set is a dot beyond 339, so a horizontal interrupt enabled before HTIME is
    // written finds no dot to fire at.
    EXPECT_EQ(core->io.htime, 0x1FF);
    EXPECT_EQ(core->dma.channels[7].a_address, 0xFFFFFFu);
    EXPECT_EQ(core->bus.wrio, 0xFF);
    // Start of the SPC700's boot ROM.
    EXPECT_EQ(core->apu.cpu.pc, 0xFFC0);
}

TEST(SnesMachine, PowerOnAgainStartsOverInPlace) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->run_frame();
    core->bus.wram[0x100] = 0x12;
    core->io.pad_buttons[0] = 0x8000;
    // The address is kept to show that power_on reuses the same pixel storage, so a pointer taken
    // before it stays valid.
    const auto* frame = core->ppu->framebuffer.data();
    core->power_on();
    EXPECT_EQ(core->ppu->framebuffer.data(), frame);
    EXPECT_EQ(core->bus.wram[0x100], 0);
    EXPECT_EQ(core->scheduler.now, 4u);
    EXPECT_EQ(core->scheduler.events().size(), 11u);
    EXPECT_EQ(core->io.pad_buttons[0], 0x8000);  // the pads stay as the front end set them
    EXPECT_TRUE(core->apu.audio_queue.empty());
}

TEST(SnesMachine, RunFrameStopsAtTheFrameBoundary) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->run_frame();
    EXPECT_GE(core->scheduler.now, 357368u);
    // A frame ends between instructions, so the last one may run past the boundary; 100 cycles
    // bound that overrun. The second frame is measured from 2 x 357368, so the overrun must not
    // add up.
    EXPECT_LT(core->scheduler.now, 357368u + 100);
    core->run_frame();
    EXPECT_GE(core->scheduler.now, 714736u);
    EXPECT_LT(core->scheduler.now, 714736u + 100);
    EXPECT_EQ(core->scheduler.now, core->bus.cpu_clock);
}

TEST(SnesMachine, FrameIntervalAndStandard) {
    auto ntsc = make_core({.region = 1});
    auto pal = make_core({.region = 2});
    ASSERT_TRUE(ntsc && pal);
    // Nanoseconds: 357368 cycles at about 21.477 MHz last 16.64 ms, and the 312 lines of PAL,
    // 425568 cycles at about 21.281 MHz, last 20.00 ms.
    EXPECT_EQ(ntsc->frame_interval().count(), 16639358);
    EXPECT_EQ(pal->frame_interval().count(), 19997208);
    EXPECT_FALSE(ntsc->pal());
    EXPECT_TRUE(pal->pal());
    EXPECT_EQ(pal->scheduler.spc_remainder, 801370u);
}

TEST(SnesMachine, LdaOfARegisterWithoutFastRomCosts30) {
    // LDA $2100: opcode and two operand bytes from slow ROM (3 x 8) and the register read (6).
    auto core = make_core({}, {0xAD, 0x00, 0x21, 0x80, 0xFE});
    ASSERT_TRUE(core);
    const std::uint64_t before = core->bus.cpu_clock;
    core->step_instruction();
    EXPECT_EQ(core->bus.cpu_clock - before, 30u);
    EXPECT_EQ(core->cpu.regs.pc, 0x8003);
}

TEST(SnesMachine, StoppedProcessorIdlesToTheNextEventInWholeCycles) {
    auto core = make_core({}, {0xDB});  // STP
    ASSERT_TRUE(core);
    core->step_instruction();
    ASSERT_EQ(core->cpu.regs.run_state, cpu::RunState::Stopped);
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t now = core->scheduler.now;
        const std::uint64_t next = core->scheduler.next_due;
        ASSERT_GT(next, now);
        ASSERT_LT(next, 534u);  // nothing that moves the clock by itself is due yet
        core->step_instruction();
        // A stopped processor waits in steps of 6 cycles, so the distance is rounded up: 13 cycles
        // to the event become 18, and the clock ends up to 5 cycles after it.
        EXPECT_EQ(core->scheduler.now, now + (next - now + 5) / 6 * 6);
    }
}

// A frame run lets an idle processor wait past the sound unit's events; it must end where single
// steps end: same clocks, same heap and sound events with the same sequence numbers, the same
// SPC700 and the same samples.
TEST(SnesMachine, RunFrameEndsAsSingleStepsDo) {
    struct Case {
        const char* name;
        std::initializer_list<std::uint8_t> program;
        std::uint64_t interrupts;  // at least, in the three frames
    };
    // NMI handler at $9000 and IRQ handler at $9100: LDA $4211 (acknowledge), RTI.
    const Case cases[] = {
        // NMI and auto-joypad on, then WAI forever.
        {"wai_nmi", {0xA9, 0x81, 0x8D, 0x00, 0x42, 0xCB, 0x80, 0xFD}, 2},
        // H-IRQ at dot 100 of every line (its fire events are armed one by one), CLI, WAI forever.
        {"wai_hirq",
         {0xA9, 0x64, 0x8D, 0x07, 0x42, 0x9C, 0x08, 0x42, 0xA9, 0x11, 0x8D, 0x00, 0x42, 0x58, 0xCB, 0x80, 0xFD},
         3 * 262 - 2},
        {"stp", {0xDB}, 0},
        {"busy", {0xEA, 0x80, 0xFD}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CartLayout layout;
        auto image = test::make_image(layout, c.program);
        for (std::uint16_t handler : {layout.nmi, layout.irq}) {
            const std::size_t at = test::rom_offset(layout, handler);
            // The read of $4211 clears the timer flag. Without it the IRQ would still be asserted
            // at RTI and the handler would be entered again at once, never getting back to WAI.
            image[at] = 0xAD;  // LDA $4211
            image[at + 1] = 0x11;
            image[at + 2] = 0x42;
            image[at + 3] = 0x40;  // RTI
        }
        auto frames = SnesMachine::create(*cartridge::SnesCartridge::load(image));
        auto steps = SnesMachine::create(*cartridge::SnesCartridge::load(image));
        const std::uint64_t frame = steps->scheduler.cycles_per_frame;
        for (int i = 0; i < 3; ++i) {
            frames->run_frame();
            // The next boundary after the current clock, whatever the last overrun was: from cycle
            // 4 it is 1 x 357368, from 357380 it is 2 x 357368.
            const std::uint64_t target = frame * (steps->scheduler.now / frame + 1);
            while (steps->scheduler.now < target) steps->step_instruction();
        }
        // Three frames give about 1597 samples, so this shows that the sound unit ran and that the
        // comparisons below are not between two idle ones.
        EXPECT_GT(frames->apu.dsp_sample_count, 1500u);
        // For the H-IRQ program the minimum is 3 x 262 - 2 = 784, one interrupt per line with two
        // lines of slack at the ends.
        EXPECT_GE(frames->cpu.nmi_count + frames->cpu.irq_count, c.interrupts);
        EXPECT_EQ(frames->scheduler.now, steps->scheduler.now);
        EXPECT_EQ(frames->bus.cpu_clock, steps->bus.cpu_clock);
        EXPECT_EQ(frames->cpu.regs, steps->cpu.regs);
        EXPECT_EQ(frames->cpu.nmi_count, steps->cpu.nmi_count);
        EXPECT_EQ(frames->cpu.irq_count, steps->cpu.irq_count);
        EXPECT_EQ(frames->scheduler.next_sequence, steps->scheduler.next_sequence);
        EXPECT_EQ(frames->scheduler.spc_remainder, steps->scheduler.spc_remainder);
        EXPECT_EQ(frames->scheduler.next_due, steps->scheduler.next_due);
        // Heaps holding the same events can store them in different orders, so both are sorted
        // before comparing. The parameter is taken by value, which leaves the machine's own heap
        // untouched.
        auto sorted = [](std::vector<scheduler::ScheduledEvent> events) {
            std::ranges::sort(events, scheduler::EarlierEvent{});
            return events;
        };
        EXPECT_EQ(sorted(frames->scheduler.events()), sorted(steps->scheduler.events()));
        EXPECT_EQ(frames->apu.cpu.pc, steps->apu.cpu.pc);
        EXPECT_EQ(frames->apu.cpu.a, steps->apu.cpu.a);
        EXPECT_EQ(frames->apu.cpu.x, steps->apu.cpu.x);
        EXPECT_EQ(frames->apu.cpu.psw, steps->apu.cpu.psw);
        EXPECT_TRUE(frames->apu.ram == steps->apu.ram);
        EXPECT_EQ(frames->apu.timer_stage, steps->apu.timer_stage);
        EXPECT_EQ(frames->apu.dsp_sample_count, steps->apu.dsp_sample_count);
        EXPECT_EQ(frames->apu.audio_queue, steps->apu.audio_queue);
        EXPECT_TRUE(frames->ppu->framebuffer == steps->ppu->framebuffer);
    }
}

TEST(SnesMachine, CatchUpRunsEventsInDueOrder) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    advance_to(*core, 534);
    // DRAM refresh at 534 moved both clocks by 40.
    EXPECT_EQ(core->bus.cpu_clock, 574u);
    EXPECT_EQ(core->scheduler.now, 574u);
}

TEST(SnesMachineAudio, OneFrameOfSamples) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->run_frame();
    const std::size_t values = core->apu.audio_queue.size();
    // Two values per stereo sample: a frame lasts about 532.5 samples at 32 kHz, so it yields 532
    // or 533 of them.
    EXPECT_TRUE(values == 1064 || values == 1066) << values;
}

TEST(SnesMachineAudio, QueueStopsGrowingWhenNobodyDrains) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    // At 1064 values or more per frame, 125 frames produce at least 133000, about twice the limit.
    for (int i = 0; i < 125; ++i) core->run_frame();
    const std::size_t full = core->apu.audio_queue.size();
    EXPECT_GE(full, 65536u);
    EXPECT_LE(full, 65537u);
    core->run_frame();
    EXPECT_EQ(core->apu.audio_queue.size(), full);
    // The count passes what the queue holds, so samples are still generated when there is no room
    // to store them.
    EXPECT_GT(core->apu.dsp_sample_count, full / 2);
}

TEST(SnesMachineIrq, HorizontalTimerFireTimes) {
    struct Case {
        std::uint16_t htime;
        std::uint64_t fire;  // 0: never
    };
    // The fire time is line start + HTIME x 4 + 14. Dot 339 gives 1356 + 14 = 1370, which is 6
    // cycles into the following line, so the start of that line must leave the pending fire in
    // place. Dot 340 does not fire.
    for (auto c : {Case{0, 1364 + 14}, Case{339, 1364 + 1370}, Case{340, 0}}) {
        auto core = make_core({}, {0x80, 0xFE});
        ASSERT_TRUE(core);
        core->io.nmitimen = 0x10;
        core->io.htime = c.htime;
        advance_to(*core, 1364);
        if (c.fire == 0) {
            EXPECT_FALSE(core->scheduler.is_pending(SnesEventKind::HvIrqFire));
            continue;
        }
        ASSERT_TRUE(core->scheduler.is_pending(SnesEventKind::HvIrqFire));
        advance_to(*core, c.fire - 1);
        EXPECT_FALSE(core->io.irq_flag) << c.htime;
        advance_to(*core, c.fire);
        EXPECT_TRUE(core->io.irq_flag) << c.htime;
    }
}

TEST(SnesMachineIrq, HtimeWriteRearmsOnlyAhead) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->io.nmitimen = 0x10;
    advance_to(*core, 1364 * 3 + 100);
    core->write(0x4207, 0x00, 200);  // fire at line start + 814: ahead
    // HTIME starts as $1FF, so the low byte alone makes it $1C8, dot 456, which is out of range.
    // Clearing bit 8 makes it 200.
    core->write(0x4208, 0x00, 0);
    EXPECT_TRUE(core->scheduler.is_pending(SnesEventKind::HvIrqFire));
    auto core2 = make_core({}, {0x80, 0xFE});
    core2->io.nmitimen = 0x10;
    advance_to(*core2, 1364 * 3 + 1000);
    // Setting the field arms nothing; the $4209 write below does the rearming, although it touches
    // only VTIME. The clock is 1000 cycles into the line and dot 10 fires at 54.
    core2->io.htime = 10;
    core2->write(0x4209, 0x00, 0);  // rearms: 1364 * 3 + 10 * 4 + 14 lies behind
    EXPECT_FALSE(core2->scheduler.is_pending(SnesEventKind::HvIrqFire));
}

TEST(SnesMachineIrq, VerticalTimerAtItsLine) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->io.nmitimen = 0x20;
    core->io.vtime = 10;
    // With only the vertical timer enabled the flag rises at the very start of the line, without
    // the 14 cycles of the horizontal one.
    advance_to(*core, 1364 * 10 - 1);
    EXPECT_FALSE(core->io.irq_flag);
    advance_to(*core, 1364 * 10);
    EXPECT_TRUE(core->io.irq_flag);
    // Turning both timer enables off also drops a flag that is already up.
    core->write(0x4200, 0x00, 0x00);
    EXPECT_FALSE(core->io.irq_flag);
}

TEST(SnesMachineIrq, VerticalTimerAtLineZeroOfTheNextFrame) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->io.nmitimen = 0x20;
    core->io.vtime = 0;
    advance_to(*core, 357368 - 1);
    EXPECT_FALSE(core->io.irq_flag);
    advance_to(*core, 357368);
    EXPECT_TRUE(core->io.irq_flag);
    EXPECT_EQ(core->read(0x4211, 0x00), 0x80);
    // The first read returned the flag in bit 7 and cleared it.
    EXPECT_EQ(core->read(0x4211, 0x00), 0x00);
}

TEST(SnesMachineNmi, RdnmiOncePerVblank) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->io.nmitimen = 0x80;
    advance_to(*core, 306899);
    EXPECT_FALSE(core->io.nmi_pending);
    EXPECT_EQ(core->peek(0x4210, 0x00), 0x00);
    advance_to(*core, 306900);
    EXPECT_TRUE(core->io.nmi_pending);
    EXPECT_EQ(core->read(0x4210, 0x00), 0x80);
    EXPECT_EQ(core->read(0x4210, 0x00), 0x00);
    EXPECT_EQ(core->read(0x4212, 0x00) & 0x80, 0x80);
    advance_to(*core, 357368);
    EXPECT_EQ(core->read(0x4212, 0x00) & 0x80, 0x00);
}

TEST(SnesMachineNmi, AutoJoypadAtVblank) {
    auto core = make_core({}, {0x80, 0xFE});
    ASSERT_TRUE(core);
    core->set_pad_bits(0, 0x8000, true);
    core->set_pad_bits(1, 0x0080, true);
    core->set_pad_bits(2, 0x0080, true);  // no third port
    // Only the automatic pad read is enabled, so vertical blank must fill the result registers
    // without leaving an NMI pending.
    core->io.nmitimen = 0x01;
    advance_to(*core, 306900);
    EXPECT_EQ(core->read(0x4218, 0x00), 0x00);
    // Each pad's 16 bits appear low byte first: $8000 of pad 0 shows as $80 in $4219, $0080 of pad
    // 1 as $80 in $421A.
    EXPECT_EQ(core->read(0x4219, 0x00), 0x80);
    EXPECT_EQ(core->read(0x421A, 0x00), 0x80);
    EXPECT_EQ(core->read(0x421C, 0x00), 0x00);
    EXPECT_FALSE(core->io.nmi_pending);
}

}  // namespace
}  // namespace zelvo::snes
