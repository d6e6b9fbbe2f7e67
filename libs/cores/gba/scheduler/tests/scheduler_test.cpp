/*
 * Checks the event heap against dues worked out by hand from 1232 cycles per line and 228 lines
 * per frame. Most tests arm a heap, advance a clock value and compare what `drain` pops with a
 * literal list. Since popping re-arms an entry, successive drains on one heap continue where the
 * last one stopped, and their clocks have to be read in order. The last part tests `due_fits`,
 * which needs no heap, with a table of cases around its limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zelvo/gba/scheduler/scheduler.hpp"

namespace zelvo::gba::scheduler {
namespace {

// Leaves out the period, which the kind already fixes for an armed heap, so the expected lists
// stay short.
struct Fired {
    std::uint64_t due;
    VideoEventKind kind;
    friend bool operator==(const Fired&, const Fired&) = default;
};

// Pops until nothing is due at `cycles`. The loop ends because each pop moves the entry's due
// forward by its period; a due entry with period 0 would keep it running forever.
std::vector<Fired> drain(EventHeap& heap, std::uint64_t cycles) {
    std::vector<Fired> fired;
    while (auto event = heap.pop_due(cycles)) fired.push_back({event->due, static_cast<VideoEventKind>(event->kind)});
    return fired;
}

EventHeap armed() {
    EventHeap heap;
    heap.arm();
    return heap;
}

TEST(EventHeap, ConstantsDescribeTheFrame) {
    EXPECT_EQ(cycles_per_frame, 280896u);
    EXPECT_EQ(timing_of(VideoEventKind::Vblank).first_due, 197120u);
    EXPECT_EQ(timing_of(VideoEventKind::VblankEnd).first_due, 279664u);
    EXPECT_EQ(event_id(VideoEventKind::VblankEnd), "gba.vblank_end");
    EXPECT_EQ(event_label(VideoEventKind::VblankEnd), "VBLANK end");
    EXPECT_EQ(event_label(VideoEventKind::Hblank), "HBLANK");
}

TEST(EventHeap, FirstEventsAfterPowerOn) {
    EventHeap heap = armed();
    EXPECT_EQ(heap.size(), 4u);
    // One cycle before the earliest first due, 1006, so this pop must leave the heap as it was.
    EXPECT_FALSE(heap.pop_due(1005).has_value());
    std::vector<Fired> fired;
    // The clock moves one cycle at a time, so each event is popped exactly at its due. The third
    // one, the second hblank, comes at 1006 + 1232 = 2238.
    for (std::uint64_t clock = 0; fired.size() < 3; ++clock) {
        for (const Fired& f : drain(heap, clock)) fired.push_back(f);
    }
    EXPECT_EQ(fired,
              (std::vector<Fired>{
                  {1006, VideoEventKind::Hblank}, {1232, VideoEventKind::Scanline}, {2238, VideoEventKind::Hblank}}));
    EXPECT_EQ(heap.size(), 4u);
}

TEST(EventHeap, DueEqualToTheClockIsDue) {
    EventHeap heap = armed();
    auto event = heap.pop_due(1006);
    ASSERT_TRUE(event.has_value());
    // The returned entry still carries the due it fired at; only the entry put back in the heap
    // has moved on, to 2238.
    EXPECT_EQ(*event, (GbaVideoEvent{1006, 1232, 0}));
    EXPECT_EQ(heap.due_of(VideoEventKind::Hblank), 2238u);
}

TEST(EventHeap, ClockJumpYieldsEachPeriodPassedInOrder) {
    EventHeap heap = armed();
    EXPECT_EQ(drain(heap, 3000), (std::vector<Fired>{{1006, VideoEventKind::Hblank},
                                                     {1232, VideoEventKind::Scanline},
                                                     {2238, VideoEventKind::Hblank},
                                                     {2464, VideoEventKind::Scanline}}));
    // The last drain left hblank due at 2238 + 1232 = 3470 and scanline at 2464 + 1232 = 3696, so
    // 3469 is one cycle too early for either.
    EXPECT_TRUE(drain(heap, 3469).empty());
    EXPECT_EQ(drain(heap, 3470), (std::vector<Fired>{{3470, VideoEventKind::Hblank}}));
}

TEST(EventHeap, EqualDuesPopByKind) {
    EventHeap heap = armed();
    drain(heap, 197119);
    EXPECT_EQ(drain(heap, 197120),
              (std::vector<Fired>{{197120, VideoEventKind::Scanline}, {197120, VideoEventKind::Vblank}}));
}

TEST(EventHeap, EqualDueAndKindPopByPeriod) {
    EventHeap heap;
    // The braces are due, period, kind. The entry with period 5 pops first although 3 is smaller,
    // because its kind 0 is compared before the period.
    heap.push({10, 7, 1});
    heap.push({10, 3, 1});
    heap.push({10, 5, 0});
    EXPECT_EQ(heap.pop_due(10)->period, 5u);
    EXPECT_EQ(heap.pop_due(10)->period, 3u);
    EXPECT_EQ(heap.pop_due(10)->period, 7u);
    // The three entries were re-armed to 15, 13 and 17, so nothing is due at 12 and the one at 13
    // is next.
    EXPECT_FALSE(heap.pop_due(12).has_value());
    EXPECT_EQ(heap.pop_due(20), (GbaVideoEvent{13, 3, 1}));
}

TEST(EventHeap, WholeFrameFiresEveryEventTheRightNumberOfTimes) {
    EventHeap heap = armed();
    std::array<unsigned, 4> counts{};
    std::uint64_t last_due = 0;
    for (const Fired& f : drain(heap, cycles_per_frame)) {
        EXPECT_GE(f.due, last_due);
        last_due = f.due;
        ++counts[static_cast<std::size_t>(f.kind)];
    }
    // The last hblank falls at 227 * 1232 + 1006 = 280670. The 228th scanline falls at 280896,
    // exactly the clock, and counts because a due equal to the clock fires.
    EXPECT_EQ(counts, (std::array<unsigned, 4>{228, 228, 1, 1}));
    EXPECT_EQ(heap.due_of(VideoEventKind::Vblank), 197120u + cycles_per_frame);
}

TEST(EventHeap, RestoreRebuildsFromDuesByKind) {
    EventHeap heap = armed();
    // Moves the line events off their first dues, to 5934 for hblank and 6160 for scanline, so a
    // `restore` that ignored its argument would be noticed.
    drain(heap, 5000);
    const std::array<std::uint64_t, 4> dues = {
        *heap.due_of(VideoEventKind::Hblank), *heap.due_of(VideoEventKind::Scanline),
        *heap.due_of(VideoEventKind::Vblank), *heap.due_of(VideoEventKind::VblankEnd)};
    EventHeap restored;
    restored.restore(dues);
    EXPECT_EQ(restored.size(), 4u);
    // Both heaps keep their state between clocks, so this also compares how they re-arm. Nothing
    // is due at 5000, and 300000 lies beyond the end of the first frame.
    for (std::uint64_t clock : {5000u, 10000u, 300000u}) EXPECT_EQ(drain(restored, clock), drain(heap, clock));
}

struct DueCase {
    VideoEventKind kind;
    std::uint64_t due;
    std::uint64_t cycles;
    bool fits;
};

class DueFits : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueFits, ChecksClockWindowAndGrid) {
    EXPECT_EQ(due_fits(GetParam().kind, GetParam().due, GetParam().cycles), GetParam().fits);
}

// The window includes both ends: at clock 1006 hblank may be due at 1006 or at 2238, one period
// ahead. 3470 is on the grid but two periods ahead. Scanline at 0 is inside the window but before
// its first due, 1232. 279665 is inside the window too, and fails only for being one cycle off the
// grid.
INSTANTIATE_TEST_SUITE_P(Deadlines, DueFits,
                         ::testing::Values(DueCase{VideoEventKind::Hblank, 1006, 1006, true},
                                           DueCase{VideoEventKind::Hblank, 2238, 1006, true},
                                           DueCase{VideoEventKind::Hblank, 2239, 1006, false},
                                           DueCase{VideoEventKind::Hblank, 1006, 1007, false},
                                           DueCase{VideoEventKind::Hblank, 3470, 1006, false},
                                           DueCase{VideoEventKind::Scanline, 0, 0, false},
                                           DueCase{VideoEventKind::Vblank, 197120, 0, true},
                                           DueCase{VideoEventKind::Vblank, 197120 + 280896, 197120, true},
                                           DueCase{VideoEventKind::VblankEnd, 279664, 0, true},
                                           DueCase{VideoEventKind::VblankEnd, 279665, 0, false}));

}  // namespace
}  // namespace zelvo::gba::scheduler
