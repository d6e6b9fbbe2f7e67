#include <gtest/gtest.h>

#include <random>

#include "zelvo/torvel/widgets/disassembly/arrows.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel::disassembly::arrows {
namespace {

using models::debugger::DisasmLine;
using models::debugger::FlowKind;

// A listing of `count` one-byte lines at addresses 0, 1, ...; `branches` maps a row to its target address.
std::vector<DisasmLine> listing(std::size_t count, const std::vector<std::pair<std::size_t, std::uint32_t>>& branches) {
    std::vector<DisasmLine> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(DisasmLine::make(static_cast<std::uint32_t>(i), 1, std::to_string(i), "EA", "nop", {}));
    for (const auto& [row, target] : branches) {
        lines[row].target = target;
        lines[row].flow = FlowKind::Branch;
        lines[row].conditional = true;
    }
    return lines;
}

std::vector<SegmentKind> kinds(const std::vector<ArrowSegment>& row) {
    std::vector<SegmentKind> out;
    for (const auto& s : row) out.push_back(s.kind);
    return out;
}

TEST(BranchArrows, ForwardAndBackwardBranchesTurnAtTheRightEdges) {
    // Row 1 branches down to row 2 (span 1); row 6 branches back up to row 3.
    const auto lines = listing(8, {{1, 2}, {6, 3}});
    const auto rows = build_arrow_rows(lines, std::nullopt);
    EXPECT_FLOAT_EQ(rows->width, 79);
    ASSERT_EQ(rows->rows.size(), 8u);
    using K = SegmentKind;
    EXPECT_EQ(kinds(rows->rows[1]), (std::vector<K>{K::Elbow}));
    EXPECT_EQ(kinds(rows->rows[2]), (std::vector<K>{K::Elbow, K::Head}));
    EXPECT_FLOAT_EQ(rows->rows[1][0].y_end, 20);
    EXPECT_FLOAT_EQ(rows->rows[1][0].x_end, 79);
    EXPECT_FLOAT_EQ(rows->rows[1][0].x, 60);  // lane 0, next to the addresses
    EXPECT_FLOAT_EQ(rows->rows[2][0].y_end, 0);
    EXPECT_FLOAT_EQ(rows->rows[2][0].x_end, 71);
    EXPECT_FLOAT_EQ(rows->rows[2][1].x, 71);
    // The backward arrow: source elbow to the top edge, target elbow from the bottom, passes between.
    EXPECT_FLOAT_EQ(rows->rows[6][0].y_end, 0);
    EXPECT_EQ(kinds(rows->rows[3]), (std::vector<K>{K::Elbow, K::Head}));
    EXPECT_FLOAT_EQ(rows->rows[3][0].y_end, 20);
    EXPECT_EQ(kinds(rows->rows[4]), (std::vector<K>{K::Pass}));
    EXPECT_EQ(kinds(rows->rows[5]), (std::vector<K>{K::Pass}));
    EXPECT_TRUE(rows->rows[0].empty());
    EXPECT_TRUE(rows->rows[7].empty());
    // Hues follow the golden-ratio walk: 0, then 0.618034.
    ASSERT_EQ(rows->arrows.size(), 2u);
    EXPECT_FLOAT_EQ(rows->rows[1][0].colour.h, 0);
    EXPECT_NEAR(rows->rows[6][0].colour.h, 0.618034, 1e-6);
}

TEST(BranchArrows, LanesNeverHoldOverlappingArrows) {
    // One arrow ending on the row where the next starts shares that row: different lanes.
    const auto touching = build_arrow_rows(listing(6, {{0, 2}, {2, 4}}), std::nullopt);
    ASSERT_EQ(touching->arrows.size(), 2u);
    EXPECT_NE(touching->arrows[0].lane, touching->arrows[1].lane);
    // Nine arrows over a common row: the eight shortest fill lanes 0..7, the longest is dropped.
    std::vector<std::pair<std::size_t, std::uint32_t>> nested;
    for (std::uint32_t k = 0; k < 9; ++k) nested.emplace_back(10 - k, 11 + k);
    const auto nine = build_arrow_rows(listing(30, nested), std::nullopt);
    ASSERT_EQ(nine->arrows.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(nine->arrows[i].lane, i);
        EXPECT_EQ(nine->arrows[i].sequence, i);
        EXPECT_EQ(nine->arrows[i].source, 10 - i);
    }
    // The third arrow's start elbow carries hue 0.236068, the fractional part of 2 x 0.618034.
    const auto& third = nine->rows[nine->arrows[2].source];
    const auto start = std::find_if(third.begin(), third.end(), [](const ArrowSegment& s) {
        return s.kind == SegmentKind::Elbow && s.x_end == 79;
    });
    ASSERT_NE(start, third.end());
    EXPECT_NEAR(start->colour.h, 0.236068, 1e-5);
    // Random listings: within a lane the row intervals of its arrows are disjoint.
    std::mt19937 rng(36);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<std::size_t, std::uint32_t>> branches;
        for (std::size_t row = 0; row < 200; ++row)
            if (rng() % 4 == 0)
                branches.emplace_back(row, static_cast<std::uint32_t>(rng() % 220));  // some out of the listing
        const auto rows = build_arrow_rows(listing(200, branches), std::nullopt);
        for (std::size_t i = 0; i < rows->arrows.size(); ++i)
            for (std::size_t j = i + 1; j < rows->arrows.size(); ++j) {
                const auto& a = rows->arrows[i];
                const auto& b = rows->arrows[j];
                if (a.lane != b.lane) continue;
                const auto alo = std::min(a.source, a.target), ahi = std::max(a.source, a.target);
                const auto blo = std::min(b.source, b.target), bhi = std::max(b.source, b.target);
                EXPECT_TRUE(ahi < blo || bhi < alo) << "round " << round << " lane " << int(a.lane);
            }
        // First fit: every lower lane than an arrow's own holds an earlier arrow that overlaps it.
        auto overlap = [](const BranchArrow& a, const BranchArrow& b) {
            return std::min(a.source, a.target) <= std::max(b.source, b.target) &&
                   std::min(b.source, b.target) <= std::max(a.source, a.target);
        };
        for (const BranchArrow& a : rows->arrows)
            for (std::uint8_t lower = 0; lower < a.lane; ++lower)
                EXPECT_TRUE(std::any_of(
                    rows->arrows.begin(), rows->arrows.end(),
                    [&](const BranchArrow& b) { return b.lane == lower && b.sequence < a.sequence && overlap(a, b); }))
                    << "round " << round << " arrow " << a.sequence << " could have taken lane " << int(lower);
    }
}

TEST(BranchArrows, SelectionWidensAndRaisesTheArrowsThatTouchIt) {
    const auto lines = listing(10, {{0, 3}, {5, 9}, {2, 1}});
    const auto plain = build_arrow_rows(lines, std::nullopt);
    for (const auto& row : plain->rows)
        for (const auto& s : row) {
            if (s.kind != SegmentKind::Head) {
                EXPECT_FLOAT_EQ(s.width, 1.5f);
            }
            EXPECT_FLOAT_EQ(s.colour.a, 1);
        }
    const auto selected = build_arrow_rows(lines, 5);
    ASSERT_EQ(selected->arrows.size(), 3u);
    EXPECT_EQ(selected->arrows.back().source, 5u);  // drawn last
    EXPECT_FLOAT_EQ(selected->rows[5][0].width, 2.5f);
    EXPECT_FLOAT_EQ(selected->rows[5][0].colour.a, 1);
    EXPECT_FLOAT_EQ(selected->rows[0][0].width, 1.5f);
    EXPECT_FLOAT_EQ(selected->rows[0][0].colour.a, 0.25f);
}

TEST(BranchArrows, SkipsSelfAndUnlistedTargetsAndPicksTheFirstOfDoubledAddresses) {
    auto lines = listing(5, {{0, 0}, {1, 77}, {4, 2}});
    lines[3].address = 2;  // rows 2 and 3 share address 2
    const auto rows = build_arrow_rows(lines, std::nullopt);
    ASSERT_EQ(rows->arrows.size(), 1u);
    EXPECT_EQ(rows->arrows[0], (BranchArrow{4, 2, 0, 0}));
    EXPECT_TRUE(build_arrow_rows({}, std::nullopt)->rows.empty());
}

TEST(BranchArrows, PaintsElbowsPassesAndHeadsIntoTheGutter) {
    const auto rows = build_arrow_rows(listing(4, {{0, 2}}), std::nullopt);
    ui::HeadlessHarness h({79, 60});
    {
        ui::Element column = ui::div().size_full().flex_col();
        for (std::size_t r = 0; r < 3; ++r) {
            ui::Element next = std::move(column).child(ui::canvas([](const ui::Bounds&, ui::Window&) { return 0; },
                                                                  [&, r](const ui::Bounds& b, int&, ui::Window& w) {
                                                                      paint_row_segments(rows->rows[r], b.origin, w);
                                                                  })
                                                           .width(ui::px(79))
                                                           .height(ui::px(20)));
            column = std::move(next);  // a self-move would drop the tree
        }
        h.draw(std::move(column));
    }
    const QImage image = h.render(ui::black()).convertToFormat(QImage::Format_RGB32);
    auto lit = [&](int x, int y) { return qGray(image.pixel(x, y)) > 60; };
    EXPECT_TRUE(lit(75, 10));   // source row: the line out to the right edge
    EXPECT_TRUE(lit(60, 18));   // source row: down towards the next row
    EXPECT_TRUE(lit(60, 30));   // middle row: the pass
    EXPECT_TRUE(lit(73, 50));   // target row: inside the head
    EXPECT_FALSE(lit(20, 30));  // nothing in the unused lanes
    EXPECT_FALSE(lit(60, 58));  // nothing below the target's turn
}

}  // namespace
}  // namespace zelvo::torvel::disassembly::arrows
