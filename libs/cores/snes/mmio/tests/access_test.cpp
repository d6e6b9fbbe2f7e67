/*
 * Checks how memory accesses are recorded, collected and merged. An AccessTracker in one of its
 * modes takes record calls, stamps them from a sequence counter that several trackers can share,
 * and hands the result over as an AccessSet. Merging relies on those stamps to put the events of
 * two trackers into one order and to decide which last access wins. The LocationSet tests cover
 * the container behind the read and write sets, with offsets chosen at word and page edges.
 */
#include "zelvo/snes/mmio/access.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelvo::snes::mmio::access {
namespace {

// Builds a set that carries nothing but a last access, so the merge tests can vary sequence and
// offset alone.
AccessSet with_last(std::uint64_t sequence, std::uint32_t offset) {
    AccessSet set;
    set.last = {0, offset, sequence};
    return set;
}

// A fresh tracker is off. Even a forced access inside an instruction is dropped, and it uses up no
// sequence number.
TEST(AccessTracker, OffRecordsNothing) {
    AccessTracker t;
    t.set_in_instruction(true);
    t.record(AccessRegion::Wram, 1, 1, false, 0, true);
    auto set = t.collect();
    EXPECT_FALSE(set.last.present());
    EXPECT_EQ(t.sequence_counter()->load(), 0u);
}

// The expected sequence is 1 because the first access took number 0, although it was not kept.
// Region 3 is the stored number for Rom.
TEST(AccessTracker, ModeLastKeepsOnlyTheLastAccess) {
    AccessTracker t;
    t.reset(TrackingMode::LastAccess);
    t.set_in_instruction(true);
    t.record(AccessRegion::Wram, 1, 0x7E0001, false, 5, false);
    t.record(AccessRegion::Rom, 2, 0x008002, true, 6, false);
    auto set = t.collect();
    EXPECT_TRUE(set.accesses.empty());
    EXPECT_TRUE(set.reads.empty());
    EXPECT_TRUE(set.writes.empty());
    EXPECT_EQ(set.last, (LastAccess{3, 2, 1}));
}

// The last argument of record marks an access as forced. The unforced write comes before any
// instruction has begun and leaves no trace; the forced one is listed and enters the write set.
TEST(AccessTracker, OutsideAnInstructionOnlyForcedAccessesCount) {
    AccessTracker t;
    t.reset(TrackingMode::Full);
    t.record(AccessRegion::Wram, 0x1FF, 0x1FF, true, 0x12, false);  // an interrupt entry's push
    EXPECT_FALSE(t.last().present());
    t.record(AccessRegion::Io, 0x2118, 0x2118, true, 0x34, true);  // a DMA byte
    auto set = t.collect();
    ASSERT_EQ(set.accesses.size(), 1u);
    EXPECT_TRUE(set.accesses[0].forced);
    EXPECT_EQ(set.accesses[0].offset, 0x2118u);
    EXPECT_EQ(set.writes.count({AccessRegion::Io, 0x2118}), 1u);
}

// The two accesses use different bus addresses, 0x7E0010 and 0x000010, for the same Wram offset
// 0x10. The events keep both addresses, while the sets go by region and offset. Each event carries
// the pc that was set before it.
TEST(AccessTracker, FullModeListsEveryAccessWithPc) {
    AccessTracker t;
    t.reset(TrackingMode::Full);
    t.set_in_instruction(true);
    t.set_pc(0x008000);
    t.record(AccessRegion::Wram, 0x10, 0x7E0010, false, 1, false);
    t.set_pc(0x008003);
    t.record(AccessRegion::Wram, 0x10, 0x000010, true, 2, false);
    auto set = t.collect();
    ASSERT_EQ(set.accesses.size(), 2u);
    EXPECT_EQ(set.accesses[0], (AccessEvent{0, AccessRegion::Wram, 0x10, 0x7E0010, 0x008000, 1, false, false}));
    EXPECT_EQ(set.accesses[1], (AccessEvent{1, AccessRegion::Wram, 0x10, 0x000010, 0x008003, 2, true, false}));
    EXPECT_EQ(set.reads.size(), 1u);
    EXPECT_EQ(set.writes.size(), 1u);
    // collect leaves the tracker empty.
    auto again = t.collect();
    EXPECT_TRUE(again.accesses.empty());
    EXPECT_FALSE(again.last.present());
}

// Switching to LastAccess leaves the sets alone, so the location read earlier can still be
// queried; going back to Sets empties them.
TEST(AccessTracker, ResetToLastKeepsTheSetsOfAnEarlierRun) {
    AccessTracker t;
    t.reset(TrackingMode::Sets);
    t.set_in_instruction(true);
    t.record(AccessRegion::Wram, 7, 7, false, 0, false);
    t.reset(TrackingMode::LastAccess);
    EXPECT_EQ(t.reads().size(), 1u);
    t.reset(TrackingMode::Sets);
    EXPECT_TRUE(t.reads().empty());
}

TEST(AccessTracker, SharedSequenceInterleavesTwoTrackers) {
    AccessTracker bus;
    AccessTracker sound;
    // Both trackers must draw from one counter before anything is recorded, or their numbers could
    // not be compared after the merge.
    sound.share_sequence(bus.sequence_counter());
    bus.reset(TrackingMode::Full);
    sound.reset(TrackingMode::Full);
    bus.set_in_instruction(true);
    sound.set_in_instruction(true);
    bus.record(AccessRegion::Wram, 1, 1, false, 0, false);
    sound.record(AccessRegion::AudioRam, 2, 2, false, 0, false);
    bus.record(AccessRegion::Wram, 3, 3, false, 0, false);
    sound.record(AccessRegion::AudioRam, 4, 4, true, 0, false);
    auto merged = bus.collect();
    // The bus holds sequences 0 and 2 and the sound tracker 1 and 3, so appending one list to the
    // other would not be enough; the merge has to order them.
    merged.merge(sound.collect());
    ASSERT_EQ(merged.accesses.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(merged.accesses[i].sequence, i);
        EXPECT_EQ(merged.accesses[i].offset, i + 1);
    }
    EXPECT_EQ(merged.last.sequence, 3u);
    // The sound tracker made the final access, number 3, and 5 is the stored number for AudioRam.
    EXPECT_EQ(merged.last.region, 5);
}

TEST(AccessSetMerge, LaterLastWins) {
    struct Case {
        std::uint64_t own;
        std::uint64_t other;
        std::uint32_t expected_offset;
    };
    // The own set has offset 1 and the other offset 2. Sequence 12 beats 10 from either side, and
    // on a tie the set being merged into keeps its own.
    for (auto c : {Case{10, 12, 2}, Case{12, 10, 1}, Case{10, 10, 1}}) {
        auto own = with_last(c.own, 1);
        own.merge(with_last(c.other, 2));
        EXPECT_EQ(own.last.offset, c.expected_offset) << c.own << " " << c.other;
    }
    AccessSet empty;
    empty.merge(with_last(4, 9));
    EXPECT_EQ(empty.last.offset, 9u);
    auto kept = with_last(4, 9);
    kept.merge(AccessSet{});
    EXPECT_EQ(kept.last.offset, 9u);
}

// Multiples of three go to b, 17 events, and the other 33 to a. The merged list must run from 0 to
// 49 without a gap, which needs real interleaving across a long list.
TEST(AccessSetMerge, LongListsSortStably) {
    AccessSet a;
    AccessSet b;
    for (std::uint64_t i = 0; i < 50; ++i)
        (i % 3 ? a : b).accesses.push_back({i, AccessRegion::Wram, 0, 0, 0, 0, false, false});
    a.merge(std::move(b));
    ASSERT_EQ(a.accesses.size(), 50u);
    for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(a.accesses[i].sequence, i);
}

// After renew the tracker hands out a different counter, is switched off and has forgotten its
// last access, so one that shared the old counter would no longer be in step with it.
TEST(AccessTracker, RenewStartsAFreshCounter) {
    AccessTracker t;
    auto old = t.sequence_counter();
    t.reset(TrackingMode::LastAccess);
    t.set_in_instruction(true);
    t.record(AccessRegion::Wram, 1, 1, false, 0, false);
    t.renew();
    EXPECT_NE(t.sequence_counter(), old);
    EXPECT_EQ(t.mode(), TrackingMode::Off);
    EXPECT_FALSE(t.last().present());
}

TEST(LocationSet, KeepsEachLocationOfEveryRegionApart) {
    // Page edges, the same offset in two regions, a far ROM offset and the last offset of a page.
    const Location locations[] = {
        {AccessRegion::Wram, 0},     {AccessRegion::Wram, 63},      {AccessRegion::Wram, 64},
        {AccessRegion::Wram, 4095},  {AccessRegion::Wram, 4096},    {AccessRegion::Io, 0x2118},
        {AccessRegion::Rom, 0x2118}, {AccessRegion::Rom, 0x3FFFFF}, {AccessRegion::AudioRam, 0xFFFF}};
    LocationSet set;
    // insert returns true for a new location and false for a known one, so the second pass must
    // add nothing and leave the size alone.
    for (const Location& l : locations) EXPECT_TRUE(set.insert(l));
    for (const Location& l : locations) EXPECT_FALSE(set.insert(l));
    EXPECT_EQ(set.size(), std::size(locations));
    for (const Location& l : locations) EXPECT_TRUE(set.contains(l));
    // Near misses: offset 1 sits beside the stored 0, 4097 beside 4096, and SaveRam 64 and Rom 0
    // repeat offsets that are stored for Wram.
    const Location absent[] = {{AccessRegion::Wram, 1},     {AccessRegion::Wram, 4097},  {AccessRegion::Iram, 0},
                               {AccessRegion::Io, 0x2119},  {AccessRegion::SaveRam, 64}, {AccessRegion::Rom, 0x7FFFFF},
                               {AccessRegion::AudioRam, 0}, {AccessRegion::Rom, 0}};
    for (const Location& l : absent) EXPECT_EQ(set.count(l), 0u) << static_cast<int>(l.region) << " " << l.offset;

    set.clear();
    EXPECT_TRUE(set.empty());
    for (const Location& l : locations) EXPECT_FALSE(set.contains(l));
    // Offset 63 was present before the clear, so a true result shows that no old bit is left
    // behind.
    EXPECT_TRUE(set.insert({AccessRegion::Wram, 63}));
    EXPECT_EQ(set.size(), 1u);
}

// The range query lists what the per-location lookup finds, in order: ranges that start and end inside a word,
// cross words and pages, skip untouched pages, reach a region's last offsets, and a set cleared since its pages
// were made.
TEST(LocationSet, ARangeListsTheLocationsThatAreInTheSet) {
    LocationSet set;
    // With pages of 4096 offsets these fall in pages 0, 1 and 3 and in the very last one. Page 2
    // is never touched, so a range across it has to skip a page that holds nothing.
    const std::uint32_t wram[] = {0, 1, 62, 63, 64, 127, 4095, 4096, 4100, 3 * 4096 + 7, 0xFFFFFFFFu};
    for (const std::uint32_t offset : wram) set.insert({AccessRegion::Wram, offset});
    set.insert({AccessRegion::Rom, 5});
    // count is a length, not an end. The range at 128 with length 3967 ends at 4094, one short of
    // the stored 4095, and the one at 4000 with length 100 ends at 4099, one short of 4100.
    struct Case {
        const char* name;
        AccessRegion region;
        std::uint32_t first, count;
        std::vector<std::uint32_t> found;  // by hand from the offsets inserted above
    } cases[] = {
        {"inside one word", AccessRegion::Wram, 1, 62, {1, 62}},
        {"across a word edge", AccessRegion::Wram, 63, 2, {63, 64}},
        {"across a page edge", AccessRegion::Wram, 4000, 100, {4095, 4096}},
        {"over an untouched page", AccessRegion::Wram, 4097, 3 * 4096, {4100, 3 * 4096 + 7}},
        {"the last offset", AccessRegion::Wram, 0xFFFFFFF0u, 16, {0xFFFFFFFFu}},
        {"nothing in range", AccessRegion::Wram, 128, 4096 - 128 - 1, {}},
        {"another region", AccessRegion::Rom, 0, 64, {5}},
        {"an empty region", AccessRegion::Iram, 0, 0x10000, {}},
        {"no length", AccessRegion::Wram, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> found;
        set.for_each_in(c.region, c.first, c.count, [&](std::uint32_t offset) { found.push_back(offset); });
        EXPECT_EQ(found, c.found);
        std::vector<std::uint32_t> looked_up;
        // The loop runs in 64 bits because 0xFFFFFFF0 plus 16 is 2^32; in 32 bits the end would
        // wrap to 0 and the loop would not run at all.
        for (std::uint64_t o = c.first; o < std::uint64_t{c.first} + c.count; ++o)
            if (set.contains({c.region, static_cast<std::uint32_t>(o)}))
                looked_up.push_back(static_cast<std::uint32_t>(o));
        EXPECT_EQ(found, looked_up);
    }
    // Offset 4100 shares its page with 4096, which was stored before the clear, so leftovers in
    // that page would show up in the list.
    set.clear();
    set.insert({AccessRegion::Wram, 4100});
    std::vector<std::uint32_t> found;
    set.for_each_in(AccessRegion::Wram, 0, 0x10000, [&](std::uint32_t offset) { found.push_back(offset); });
    EXPECT_EQ(found, std::vector<std::uint32_t>{4100}) << "the cleared pages hold nothing";
}

// Wram offset 5 is in both sets, so two plus three locations make a union of four. The source set
// keeps its three.
TEST(LocationSet, InsertAllUnitesAndCountsOnce) {
    LocationSet a;
    LocationSet b;
    a.insert({AccessRegion::Wram, 5});
    a.insert({AccessRegion::Rom, 0x10000});
    b.insert({AccessRegion::Wram, 5});
    b.insert({AccessRegion::Wram, 70});
    b.insert({AccessRegion::AudioRam, 0x1234});
    a.insert_all(b);
    EXPECT_EQ(a.size(), 4u);
    for (const Location l : {Location{AccessRegion::Wram, 5}, Location{AccessRegion::Rom, 0x10000},
                             Location{AccessRegion::Wram, 70}, Location{AccessRegion::AudioRam, 0x1234}})
        EXPECT_TRUE(a.contains(l));
    EXPECT_EQ(b.size(), 3u);
    // A cleared set adds nothing, though its pages are kept.
    b.clear();
    a.insert_all(b);
    EXPECT_EQ(a.size(), 4u);
}

TEST(AccessTracker, CollectIntoReplacesAndFoldIntoAdds) {
    AccessTracker bus;
    AccessTracker sound;
    sound.share_sequence(bus.sequence_counter());
    AccessSet set;
    // The second run reuses the same trackers and the same set, and its offsets move from 0 to
    // 0x100 so that leftovers of the first run would be noticed.
    for (int run = 0; run < 2; ++run) {
        bus.reset(TrackingMode::Sets);
        sound.reset(TrackingMode::Sets);
        bus.set_in_instruction(true);
        sound.set_in_instruction(true);
        const auto offset = static_cast<std::uint32_t>(0x100 * run);
        bus.record(AccessRegion::Wram, offset, offset, true, 0, false);
        sound.record(AccessRegion::AudioRam, offset + 1, offset + 1, false, 0, false);
        // The order matters: collect_into replaces what the set held, then fold_into adds to it.
        // The other way round, the sound tracker's locations would be lost.
        bus.collect_into(set);
        sound.fold_into(set);
        // Only this run's locations: the earlier run's are gone from the set and from the trackers.
        EXPECT_EQ(set.writes.size(), 1u);
        EXPECT_EQ(set.reads.size(), 1u);
        EXPECT_TRUE(set.writes.contains({AccessRegion::Wram, offset}));
        EXPECT_TRUE(set.reads.contains({AccessRegion::AudioRam, offset + 1}));
        // Each run records twice, so its last sequence is 1 and then 3: reset does not restart the
        // shared counter.
        EXPECT_EQ(set.last, (LastAccess{5, offset + 1, static_cast<std::uint64_t>(2 * run + 1)}));
        EXPECT_TRUE(bus.writes().empty());
        EXPECT_TRUE(sound.reads().empty());
    }
}

}  // namespace
}  // namespace zelvo::snes::mmio::access
