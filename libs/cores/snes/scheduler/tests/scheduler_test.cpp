/*
 * Checks the scheduler's order of events, its carried fractions of a cycle and its bookkeeping of
 * the next due time. The tests arm events on a fresh scheduler, move `now` by hand and compare
 * what pop_due returns, often through a helper that jumps from one due time to the next. The last
 * test runs two schedulers side by side, one popping singly and one using run_sound, and expects
 * the same order and the same pending events from both.
 */
#include "zelvo/snes/scheduler/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvo::snes::scheduler {
namespace {

// Runs the clock forward to `until`, popping every event due on the way, and returns them in order.
std::vector<DueEvent> drain_until(Scheduler& s, std::uint64_t until) {
    std::vector<DueEvent> out;
    // pop_due refreshes next_due, so once the inner loop has emptied one due time the outer loop
    // jumps to the next. Events due exactly at `until` are included. A repeating event needs a
    // period above zero here, or the inner loop would not end.
    while (s.next_due <= until) {
        s.now = s.next_due;
        for (DueEvent e = s.pop_due(); e.kind != SnesEventKind::None; e = s.pop_due()) out.push_back(e);
    }
    s.now = until;
    return out;
}

TEST(Scheduler, PowerOnHeapHoldsElevenEventsInArmingOrder) {
    Scheduler s(ntsc);
    s.arm_power_on_events();
    ASSERT_EQ(s.events().size(), 11u);
    EXPECT_EQ(s.next_sequence, 11u);
    EXPECT_EQ(s.next_due, 20u);
    EXPECT_EQ(s.spc_remainder, 997270u);

    // events() promises no order. Sequences are unique, so after sorting the index of an event
    // equals its sequence and the two tables below can be read by arming order.
    auto events = s.events();
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.sequence < b.sequence; });
    const SnesEventKind order[] = {SnesEventKind::Spc700,     SnesEventKind::VblankStart, SnesEventKind::VblankEnd,
                                   SnesEventKind::RenderLine, SnesEventKind::HdmaInit,    SnesEventKind::HdmaLine,
                                   SnesEventKind::HvIrqCheck, SnesEventKind::DramRefresh, SnesEventKind::SpcTimers01,
                                   SnesEventKind::SpcTimer2,  SnesEventKind::DspSample};
    const std::uint64_t due[] = {20,
                                 306900,
                                 357368,
                                 1364,
                                 24,
                                 1112,
                                 1364,
                                 534,
                                 21477270ull * 128 / 1024000,
                                 21477270ull * 16 / 1024000,
                                 21477270ull * 32 / 1024000};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].sequence, i);
        EXPECT_EQ(events[i].kind, order[i]) << i;
        EXPECT_EQ(events[i].due, due[i]) << i;
    }
    // 21477270 * 32 is 671 * 1024000 + 168640, so the DSP sample starts with 168640 carried.
    EXPECT_EQ(events[10].remainder, 21477270ull * 32 % 1024000);
    EXPECT_EQ(events[0].repeat, Repeat::Once);
    EXPECT_EQ(events[9].repeat, Repeat::ApuUnits);
}

TEST(Scheduler, PalConstants) {
    Scheduler s(pal);
    EXPECT_EQ(s.spc_remainder, 801370u);
    EXPECT_EQ(s.cycles_per_frame, 425568u);
    // The time is the start of the last line of the second frame: 312 + 311 = 623 lines have
    // passed, and 623 % 312 = 311. NTSC's 262 lines would give 99 instead.
    EXPECT_EQ(s.line_of(425568 + 1364 * 311), 311u);
}

TEST(Scheduler, NothingDueBeforeItsTime) {
    Scheduler s(ntsc);
    s.arm_power_on_events();
    // One cycle before the first event: the pop must return None and leave next_due at 20.
    s.now = 19;
    EXPECT_EQ(s.pop_due().kind, SnesEventKind::None);
    EXPECT_EQ(s.next_due, 20u);
    // Two events are now due, at 20 and at 24; they come out one per call, each with its own due
    // time.
    s.now = 24;
    EXPECT_EQ(s.pop_due().kind, SnesEventKind::Spc700);
    auto e = s.pop_due();
    EXPECT_EQ(e.kind, SnesEventKind::HdmaInit);
    EXPECT_EQ(e.due, 24u);
    EXPECT_EQ(s.pop_due().kind, SnesEventKind::None);
    EXPECT_EQ(s.next_due, 21477270ull * 16 / 1024000);  // SPC timer 2, 335
    EXPECT_EQ(s.events().size(), 10u);                  // the Once event is gone, HdmaInit re-armed a frame later
}

TEST(Scheduler, EqualDueRunsBySequence) {
    Scheduler s(ntsc);
    s.schedule_periodic(SnesEventKind::RenderLine, 100, 1364);
    s.schedule_once(SnesEventKind::HvIrqFire, 100);
    s.schedule_once(SnesEventKind::SuperFxSlice, 100);
    // Armed last, with sequence 3, but due a cycle earlier, so it runs first. It waits in the
    // sound lane and the other three in the heap, which tests the choice between the two as well.
    s.schedule_once(SnesEventKind::Spc700, 99);
    auto events = drain_until(s, 100);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, SnesEventKind::Spc700);
    EXPECT_EQ(events[1].kind, SnesEventKind::RenderLine);
    EXPECT_EQ(events[2].kind, SnesEventKind::HvIrqFire);
    EXPECT_EQ(events[3].kind, SnesEventKind::SuperFxSlice);

    // The periodic event keeps its sequence 0, so at its next due it still runs first.
    s.schedule_once(SnesEventKind::HvIrqFire, 1464);
    events = drain_until(s, 1464);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, SnesEventKind::RenderLine);
    EXPECT_EQ(events[1].kind, SnesEventKind::HvIrqFire);
}

// 32000 periods of 32 units are 1024000 units, one second, so the last due time must equal
// master_hz exactly. Without the carried remainder NTSC would reach 671 * 32000 = 21472000, which
// is 5270 cycles short.
TEST(Scheduler, ThirtyTwoThousandSamplesSpanOneSecond) {
    for (const auto& clock : {ntsc, pal}) {
        Scheduler s(clock);
        s.schedule_apu_units(SnesEventKind::DspSample, 32);
        std::uint64_t count = 0;
        std::uint64_t last = 0;
        std::uint64_t shortest = none;
        std::uint64_t longest = 0;
        while (count < 32000) {
            s.now = s.next_due;
            auto e = s.pop_due();
            ASSERT_EQ(e.kind, SnesEventKind::DspSample);
            shortest = std::min(shortest, e.due - last);
            longest = std::max(longest, e.due - last);
            last = e.due;
            ++count;
        }
        EXPECT_EQ(last, clock.master_hz);
        // A gap is the whole quotient or one more, depending on whether the carry overflows: 671
        // or 672 on NTSC, 665 or 666 on PAL.
        EXPECT_EQ(longest - shortest, 1u);
        if (clock.master_hz == ntsc.master_hz) {
            EXPECT_EQ(shortest, 671u);
            EXPECT_EQ(longest, 672u);
        }
    }
}

TEST(Scheduler, EmptyHeapReportsNone) {
    Scheduler s(ntsc);
    EXPECT_EQ(s.next_due, none);
    s.now = 1'000'000;
    EXPECT_EQ(s.pop_due().kind, SnesEventKind::None);
    // `none` is the largest 64-bit value, so a clock at 1000000 does not reach it.
    EXPECT_FALSE(s.is_due());
    // A due time already past is accepted and makes the event due at once.
    s.schedule_once(SnesEventKind::HvIrqFire, 5);
    EXPECT_TRUE(s.is_due());
    EXPECT_TRUE(s.is_pending(SnesEventKind::HvIrqFire));
    EXPECT_EQ(s.pop_due().kind, SnesEventKind::HvIrqFire);
    EXPECT_EQ(s.next_due, none);
    EXPECT_FALSE(s.is_pending(SnesEventKind::HvIrqFire));
}

TEST(Scheduler, RestoredEventsKeepTheirOrder) {
    Scheduler a(ntsc);
    a.arm_power_on_events();
    Scheduler b(ntsc);
    b.restore_events(a.events());
    // restore_events does not set the counter, so it is copied by hand.
    b.next_sequence = a.next_sequence;
    a.now = b.now = 400000;
    // 400000 lies beyond one NTSC frame of 357368 cycles, so the comparison covers re-armed events
    // too, such as HdmaInit at 24 and again at 357392.
    auto ea = drain_until(a, 400000);
    auto eb = drain_until(b, 400000);
    ASSERT_EQ(ea.size(), eb.size());
    for (std::size_t i = 0; i < ea.size(); ++i) {
        EXPECT_EQ(ea[i].kind, eb[i].kind);
        EXPECT_EQ(ea[i].due, eb[i].due);
    }
}

// The sound lane's batches give the order, the re-armed sequences and the pending events that
// popping one event at a time gives: an SPC700 instruction every 50 cycles meets a line event at
// 100 (the Spc700 event armed first wins the tie) and at 200 (the re-armed one has a later
// sequence and loses it), and timer 2 meets the sample at 671.
TEST(Scheduler, SoundBatchesKeepThePopOrder) {
    const auto arm = [](Scheduler& s) {
        s.schedule_once(SnesEventKind::Spc700, 100);
        s.schedule_periodic(SnesEventKind::RenderLine, 100, 100);
        s.schedule_apu_units(SnesEventKind::SpcTimer2, 16);
        s.schedule_apu_units(SnesEventKind::DspSample, 32);
    };
    Scheduler one(ntsc);
    Scheduler batched(ntsc);
    arm(one);
    arm(batched);
    std::vector<SnesEventKind> popped;
    std::vector<SnesEventKind> ran;
    // Steps of 7 mostly stop between due times and below the 50-cycle instruction spacing, so
    // events run late and batches end at many different points.
    for (std::uint64_t t = 0; t <= 3000; t += 7) {
        one.now = t;
        for (DueEvent e = one.pop_due(); e.kind != SnesEventKind::None; e = one.pop_due()) {
            popped.push_back(e.kind);
            // Arming from the event's due time, not from now, matches what run_sound does and
            // draws one sequence number per instruction.
            if (e.kind == SnesEventKind::Spc700) one.schedule_once(SnesEventKind::Spc700, e.due + 50);
        }
        batched.now = t;
        // run_sound stops before a line event, which waits in the heap; pop_due takes it and the
        // loop lets the lane go on.
        while (true) {
            batched.run_sound(
                [&](std::uint64_t) {
                    ran.push_back(SnesEventKind::Spc700);
                    return std::uint64_t{50};
                },
                [&](SnesEventKind kind) { ran.push_back(kind); });
            if (batched.next_due > t) break;
            const DueEvent e = batched.pop_due();
            if (e.kind == SnesEventKind::None) break;
            ran.push_back(e.kind);
        }
        ASSERT_EQ(ran, popped) << "at " << t;
        ASSERT_EQ(batched.next_due, one.next_due) << "at " << t;
    }
    // The last step is 2996: 58 instructions, 29 lines, 8 timer ticks and 4 samples make 99
    // events, so the comparison did not pass on empty lists.
    ASSERT_GT(popped.size(), 90u);
    EXPECT_EQ(popped[0], SnesEventKind::Spc700);  // 100: sequence 0 before the line's 1
    EXPECT_EQ(popped[1], SnesEventKind::RenderLine);
    EXPECT_EQ(popped[3], SnesEventKind::RenderLine);  // 200: the line before the re-armed SPC700
    EXPECT_EQ(popped[4], SnesEventKind::Spc700);
    EXPECT_EQ(batched.next_sequence, one.next_sequence);
    auto by_sequence = [](std::vector<ScheduledEvent> v) {
        std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.sequence < b.sequence; });
        return v;
    };
    // The equality covers the remainder and the sequence too, so a batch must leave the same
    // carried fractions and tie order behind.
    EXPECT_EQ(by_sequence(batched.events()), by_sequence(one.events()));
}

}  // namespace
}  // namespace zelvo::snes::scheduler
