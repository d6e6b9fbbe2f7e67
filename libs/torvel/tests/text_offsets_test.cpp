#include <gtest/gtest.h>

#include <string_view>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/text_offsets.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace text_offsets;

// U+0061, U+00E9, U+20AC, U+1F600: one character of each UTF-8 length.
constexpr std::string_view mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(TextOffsets, StepsVisitEveryCharacterBoundaryOfEachEncodedLength) {
    const std::size_t bounds[] = {0, 1, 3, 6, 10};
    for (std::size_t i = 0; i + 1 < std::size(bounds); ++i) {
        EXPECT_EQ(next_boundary(mixed, bounds[i]), bounds[i + 1]) << i;
        EXPECT_EQ(previous_boundary(mixed, bounds[i + 1]), bounds[i]) << i;
    }
    EXPECT_EQ(previous_boundary(mixed, 0), 0u);
    EXPECT_EQ(next_boundary(mixed, 10), 10u);
    EXPECT_EQ(next_boundary("", 0), 0u);
    EXPECT_EQ(char_count(mixed), 4u);
    for (std::size_t o = 0; o <= mixed.size(); ++o) {
        bool on = o == 0 || o == 1 || o == 3 || o == 6 || o == 10;
        EXPECT_EQ(is_boundary(mixed, o), on) << o;
    }
    EXPECT_FALSE(is_boundary(mixed, 11));
}

TEST(TextOffsets, Utf16ConversionCountsWholeCharactersAndClampsAtTheEnd) {
    struct Case {
        std::size_t bytes, units;
    };
    // On boundaries: the surrogate pair of U+1F600 counts two units.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{6, 3}, Case{10, 5}}) {
        EXPECT_EQ(range_to_utf16(mixed, {c.bytes, c.bytes}), (Utf16Range{c.units, c.units})) << c.bytes;
        EXPECT_EQ(range_from_utf16(mixed, {c.units, c.units}), (ByteRange{c.bytes, c.bytes})) << c.units;
    }
    // A byte inside the euro sign counts that whole character; past the end gives the full length.
    EXPECT_EQ(range_to_utf16(mixed, {4, 40}), (Utf16Range{3, 5}));
    // Between the two units of U+1F600 gives the offset after it; past the end the byte length.
    EXPECT_EQ(range_from_utf16(mixed, {4, 99}), (ByteRange{10, 10}));
    EXPECT_EQ(range_to_utf16("", {0, 3}), (Utf16Range{0, 0}));
    EXPECT_EQ(range_from_utf16("", {0, 3}), (ByteRange{0, 0}));
}

TEST(TextOffsets, SnappingClampsAndMovesBackToABoundary) {
    EXPECT_EQ(snap_to_boundary(mixed, 4), 3u);
    EXPECT_EQ(snap_to_boundary(mixed, 9), 6u);
    EXPECT_EQ(snap_to_boundary(mixed, 6), 6u);
    EXPECT_EQ(snap_to_boundary(mixed, 50), 10u);
    EXPECT_EQ(snap_to_boundary("", 5), 0u);
}

TEST(TextOffsetsDeathTest, OffsetsOffABoundaryStopTheProgramNamingTheOffset) {
    EXPECT_DEATH(next_boundary(mixed, 2), "text offset 2 is not on a character boundary");
    EXPECT_DEATH(previous_boundary(mixed, 8), "text offset 8 is not on a character boundary");
    EXPECT_DEATH(require_boundary(mixed, 11), "text offset 11 lies beyond the end");
}

TEST(TextLayout, RangeBoundsUniteTheRangeOrGiveTheCaret) {
    ui::HeadlessHarness h{{200, 50}};
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    ui::Font mono{"IBM Plex Mono", 400};
    const float size = 12, em = h.text_system().em_advance(mono, size);
    ASSERT_GT(em, 1);
    ui::TextRun run{mixed.size(), mono, ui::black(), std::nullopt};
    auto line = h.text_system().shape_line(mixed, size, {&run, 1});
    // Every character is one monospace cell, whatever its byte length.
    auto r = text_layout::range_bounds(*line, {1, 6}, 20);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->left(), em, 0.01);
    EXPECT_NEAR(r->size.width, 2 * em, 0.01);
    EXPECT_EQ(r->top(), 0);
    EXPECT_EQ(r->size.height, 20);
    auto caret = text_layout::range_bounds(*line, {6, 6}, 18);
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->left(), 3 * em, 0.01);
    EXPECT_EQ(caret->size.height, 18);
    // Nothing to cover beyond the end, and no caret inside a character.
    EXPECT_FALSE(text_layout::range_bounds(*line, {12, 14}, 20));
    EXPECT_FALSE(text_layout::range_bounds(*line, {2, 2}, 20));
}

}  // namespace
}  // namespace zelvo::torvel
