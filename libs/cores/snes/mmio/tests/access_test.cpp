#include "zelvo/snes/mmio/access.hpp"

#include <gtest/gtest.h>

namespace zelvo::snes::mmio::access {
namespace {

AccessSet with_last(std::uint64_t sequence, std::uint32_t offset) {
    AccessSet set;
    set.last = {0, offset, sequence};
    return set;
}

TEST(AccessTracker, OffRecordsNothing) {
    AccessTracker t;
    t.set_in_instruction(true);
    t.record(AccessRegion::Wram, 1, 1, false, 0, true);
    auto set = t.collect();
    EXPECT_FALSE(set.last.present());
    EXPECT_EQ(t.sequence_counter()->load(), 0u);
}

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
    merged.merge(sound.collect());
    ASSERT_EQ(merged.accesses.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(merged.accesses[i].sequence, i);
        EXPECT_EQ(merged.accesses[i].offset, i + 1);
    }
    EXPECT_EQ(merged.last.sequence, 3u);
    EXPECT_EQ(merged.last.region, 5);
}

TEST(AccessSetMerge, LaterLastWins) {
    struct Case {
        std::uint64_t own;
        std::uint64_t other;
        std::uint32_t expected_offset;
    };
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

TEST(AccessSetMerge, LongListsSortStably) {
    AccessSet a;
    AccessSet b;
    for (std::uint64_t i = 0; i < 50; ++i)
        (i % 3 ? a : b).accesses.push_back({i, AccessRegion::Wram, 0, 0, 0, 0, false, false});
    a.merge(std::move(b));
    ASSERT_EQ(a.accesses.size(), 50u);
    for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(a.accesses[i].sequence, i);
}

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

TEST(LocationHash, SetsGetDifferentKeys) {
    auto a = new_location_set();
    auto b = new_location_set();
    EXPECT_NE(a.hash_function().k0, b.hash_function().k0);
    EXPECT_EQ(a.hash_function().k0 + 1, b.hash_function().k0);
    EXPECT_EQ(a.hash_function().k1, b.hash_function().k1);
}

}  // namespace
}  // namespace zelvo::snes::mmio::access
