/*
 * Compares RangeIndex with a linear scan over the same ranges, at hand-picked edges and at random
 * addresses. index_of adds the ranges and then builds, which has to come before the lookups. The
 * scans work on the raw list, so they do not depend on how the index merges it. covers asks about
 * one address, touches about a span that includes both its ends.
 */
#include "zelvo/common/range_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using zelvo::RangeIndex;
using SpanRange = std::pair<std::uint32_t, std::uint32_t>;

RangeIndex index_of(const std::vector<SpanRange>& ranges) {
    RangeIndex index;
    for (const auto& [first, last] : ranges) index.add(first, last);
    index.build();
    return index;
}

// The plain definition the index must agree with: any range holding the address, or sharing a
// byte with the span; a range with first > last holds nothing.
bool covered_by_scan(const std::vector<SpanRange>& ranges, std::uint32_t address) {
    for (const auto& [first, last] : ranges)
        if (first <= address && address <= last) return true;
    return false;
}
// Two inclusive ranges share a byte when each starts no later than the other ends. The a <= b
// check is needed because a reversed range can pass both tests: {5, 3} against 0 to 9 has 5 <= 9
// and 0 <= 3.
bool touched_by_scan(const std::vector<SpanRange>& ranges, std::uint32_t first, std::uint32_t last) {
    for (const auto& [a, b] : ranges)
        if (a <= b && a <= last && first <= b) return true;
    return false;
}

struct RangeCase {
    const char* name;
    std::vector<SpanRange> ranges;
    std::size_t merged;  // ranges left once overlapping and touching ones are joined
};

class RangeIndexCases : public testing::TestWithParam<RangeCase> {};

// Every address at and around each range's ends, and the ends of the address space.
TEST_P(RangeIndexCases, AgreesWithAScanAtEveryRangeEdge) {
    const RangeCase& c = GetParam();
    const RangeIndex index = index_of(c.ranges);
    EXPECT_EQ(index.size(), c.merged);
    EXPECT_EQ(index.empty(), c.merged == 0);
    std::vector<std::uint32_t> probes{0, 1, UINT32_MAX - 1, UINT32_MAX};
    for (const auto& [first, last] : c.ranges)
        for (const std::uint32_t edge : {first, last})
            for (const std::uint32_t d : {0u, 1u, 2u}) {
                // Unsigned arithmetic wraps, so an edge of 0 less 1 probes UINT32_MAX, which is
                // still a valid address to compare.
                probes.push_back(edge + d);
                probes.push_back(edge - d);
            }
    for (const std::uint32_t p : probes) {
        EXPECT_EQ(index.covers(p), covered_by_scan(c.ranges, p)) << std::hex << p;
        for (const std::uint32_t width : {1u, 2u, 4u}) {
            // The end is clamped to the top of the address space. For p = UINT32_MAX - 1 and width
            // 4, p + 3 would wrap to 1 and turn the span round.
            const std::uint32_t end = p > UINT32_MAX - (width - 1) ? UINT32_MAX : p + width - 1;
            EXPECT_EQ(index.touches(p, end), touched_by_scan(c.ranges, p, end)) << std::hex << p << " +" << width;
        }
    }
}

// The counts follow from joining: {0, 1000} takes in both short ranges and touches 1001, leaving
// one, while 0 and UINT32_MAX stay two because joining does not wrap. The names become part of the
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeIndexCases,
    testing::Values(RangeCase{"none", {}, 0}, RangeCase{"only_empty_ranges", {{5, 3}, {UINT32_MAX, 0}}, 0},
                    RangeCase{"one_address", {{0x8000, 0x8000}}, 1},
                    RangeCase{"apart_with_a_gap_of_one", {{10, 20}, {22, 30}}, 2},
                    RangeCase{"touching_ranges_join", {{22, 30}, {10, 21}}, 1},
                    RangeCase{"nested_and_repeated", {{100, 200}, {120, 130}, {100, 200}, {150, 250}}, 1},
                    RangeCase{"a_wide_range_swallows_later_starts", {{0, 1000}, {10, 20}, {30, 40}, {1001, 1001}}, 1},
                    RangeCase{"the_ends_of_the_address_space", {{0, 0}, {UINT32_MAX, UINT32_MAX}, {7, 6}}, 2},
                    RangeCase{"everything", {{0, UINT32_MAX}, {5, 9}}, 1}),
    [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// Thousands of short ranges, many overlapping, against the scan at random addresses near them.
TEST(RangeIndex, AgreesWithAScanOverManyRandomRanges) {
    // A fixed seed repeats the same engine sequence on each run, so a mismatch can be reproduced.
    std::mt19937 random(71);
    std::uniform_int_distribution<std::uint32_t> start(0, 200000);
    std::uniform_int_distribution<std::uint32_t> length(0, 40);
    std::vector<SpanRange> ranges;
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t first = start(random);
        ranges.emplace_back(first, first + length(random));
    }
    // A reversed range among the real ones must add nothing.
    ranges.emplace_back(300, 299);
    const RangeIndex index = index_of(ranges);
    // The highest possible range end is 200040, so probes up to 200100 also land beyond all the
    // ranges.
    std::uniform_int_distribution<std::uint32_t> probe(0, 200100);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t p = probe(random);
        ASSERT_EQ(index.covers(p), covered_by_scan(ranges, p)) << p;
        ASSERT_EQ(index.touches(p, p + 3), touched_by_scan(ranges, p, p + 3)) << p;
    }
}

TEST(RangeIndex, ClearAndRebuildStartsOver) {
    RangeIndex index = index_of({{10, 20}});
    ASSERT_TRUE(index.covers(15));
    // Clearing takes effect without another build, and the old range must not return when the
    // index is built again.
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.covers(15));
    index.add(40, 50);
    index.build();
    EXPECT_FALSE(index.covers(15));
    EXPECT_TRUE(index.covers(40));
    EXPECT_TRUE(index.touches(30, 40));
    // The span 30 to 40 meets the range 40 to 50 in its last byte; ending at 39 it falls one
    // short.
    EXPECT_FALSE(index.touches(30, 39));
}

}  // namespace
