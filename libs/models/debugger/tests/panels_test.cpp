/*
 * Builds the value types that panel contents consist of (entries, sections, tables) and reads
 * their fields back. The tests share no state; each constructs its values in memory. The entry
 * tests depend on the variant inside StructuredEntry, read with std::get, and on form() numbering
 * its alternatives in a fixed order.
 */
#include "zelvo/models/debugger/panels.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelvo::models::debugger;

TEST(StructuredEntry, FormNumbersAreTheWidgetsDispatchNumbers) {
    // The array order is the expectation: the entry at index i must report form i, so Group is 1
    // and Values is 6. A new form needs its entry here at the matching place.
    const StructuredEntry entries[] = {
        {FieldRow::from_strs("a", "b")},
        {entry::Group{}},
        {entry::Flags{}},
        {entry::BitRuler{}},
        {entry::Bits{}},
        {entry::Meter{}},
        {entry::Values{}},
    };
    for (std::size_t i = 0; i < std::size(entries); ++i) EXPECT_EQ(static_cast<std::size_t>(entries[i].form()), i);
}

TEST(StructuredEntry, FieldRowsBecomeFieldEntriesInOrder) {
    auto entries = FieldRow::into_entries({FieldRow::from_strs("Mapper", "LoROM"), FieldRow::make("ROM size", "1 MB")});
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[1].form(), StructuredEntry::Form::Field);
    EXPECT_EQ(std::get<FieldRow>(entries[0].value).label, "Mapper");
    EXPECT_EQ(std::get<FieldRow>(entries[1].value).value, "1 MB");
    EXPECT_EQ(std::get<FieldRow>(entries[1].value).flag, 0);
    EXPECT_EQ(StructuredEntry::field("Mode", "1"), (StructuredEntry{FieldRow::from_strs("Mode", "1")}));

    // Groups nest further entries.
    entry::Group group{std::move(entries), "dma-0", "Channel 0", "idle", false};
    // entries was moved into the group, so it must not be read from here on; the count of 2 below
    // comes from that move.
    const StructuredEntry nested{std::move(group)};
    EXPECT_EQ(std::get<entry::Group>(nested.value).children.size(), 2u);
}

TEST(StructuredSection, NewSectionHasNoLayoutHints) {
    const auto section = StructuredSection::make("Status", {});
    EXPECT_EQ(section.title, "Status");
    EXPECT_FALSE(section.split.has_value());
    EXPECT_FALSE(section.tight);
    EXPECT_EQ(section.row_group, 0);
    EXPECT_FALSE(StructuredSection::untitled({}).title.has_value());
    EXPECT_TRUE(StructuredContent{}.empty());
    // A text with no sections already makes the content non-empty. The extra parentheses stop the
    // macro from splitting the braced list at its comma.
    EXPECT_FALSE((StructuredContent{{}, zelvo::SharedString("3 active")}.empty()));
}

TEST(TableData, EmptyMeansNoColumnsRowsOrSummary) {
    EXPECT_TRUE(TableData{}.empty());
    TableData table;
    table.columns.push_back({ColumnWidth::fixed(30), "LINE"});
    table.columns.push_back({ColumnWidth::fill(), "BYTES"});
    EXPECT_FALSE(table.empty());
    EXPECT_FALSE(table.columns[0].width.is_fill());
    EXPECT_TRUE(table.columns[1].width.is_fill());
    TableRow row{{cell::Text{"00"}, cell::Meter{64, 127, "atk"}, cell::Flags{{{"N", true}}}}, true};
    EXPECT_EQ(row.cells[1].index(), 1u);
    EXPECT_EQ(std::get<cell::Flags>(row.cells[2]).flags[0].name, "N");
}

}  // namespace
