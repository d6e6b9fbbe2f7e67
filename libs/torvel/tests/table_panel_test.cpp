/*
 * Checks how a table panel turns rows of cells into laid-out elements: meter fractions, column
 * alignment, row colours, clicks and the text of a table without rows. The fixture keeps the
 * panel's inputs as fields, and its build callback reads them each time it runs, so a test changes
 * a field and calls show() to get a fresh tree. start() installs that callback and has to come
 * before a row is looked up; clicks come back through the select callback as row indexes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/table/table.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using models::debugger::ColumnWidth;
using models::debugger::TableCell;
using models::debugger::TableData;
using models::debugger::TableRow;
namespace cell = models::debugger::cell;

TableCell text_cell(const char* s) { return cell::Text{s}; }
// Signed meter numbers as the cores store them, in 32-bit cells.
TableCell meter_cell(std::int32_t value, std::int32_t max, const char* label = "") {
    return cell::Meter{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(max), label};
}

TEST(TableMeter, FractionOfSignedNumbers) {
    struct Case {
        std::int32_t value, max;
        float fraction;
    };
    // The magnitude of the value counts, so -30 of 60 gives 0.5, while a max of zero or below
    // gives 0. Nothing is clamped here: 90 of 60 gives 1.5. The magnitude of INT32_MIN is 2^31,
    // which an int32 cannot hold, so it needs wider or unsigned arithmetic to reach 2.0 for a max
    // of 2^30.
    for (Case c : {Case{-30, 60, 0.5f}, Case{30, 60, 0.5f}, Case{5, 0, 0}, Case{5, -10, 0}, Case{90, 60, 1.5f},
                   Case{INT32_MIN, 1 << 30, 2.0f}})
        EXPECT_FLOAT_EQ(table::meter_fraction(static_cast<std::uint32_t>(c.value), static_cast<std::uint32_t>(c.max)),
                        c.fraction)
            << c.value << "/" << c.max;
}

struct TablePanelTest : test::CoreViewHarness {
    std::shared_ptr<const TableData> data;
    std::optional<std::uint64_t> selected;
    bool with_select = true;
    std::vector<std::uint64_t> picks;

    void start() {
        // The fields are read when the builder runs, not when it is installed, so a later change
        // to data, selected or with_select shows at the next show().
        build = [this] {
            TablePanel p;
            p.header = PanelHeader{"dsp_voices", "Voices", std::nullopt, std::nullopt, false};
            p.data = data;
            p.selected = selected;
            if (with_select)
                p.on_select = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
                    [this](std::uint64_t i, Window&, App&) { picks.push_back(i); });
            return std::move(p).into_element();
        };
        show();
    }
    // The lookup result is dereferenced at once, so i must be a row of the table now on show.
    const Element& row(std::uint64_t i) { return *h.find(ElementId(SharedString(), i)); }
};

TEST_F(TablePanelTest, NoRowsShowsTheMessageAndTheSummary) {
    TableData d;
    d.columns = {{ColumnWidth::fixed(20), "CH"}};
    d.summary = SharedString("0 voices");
    data = std::make_shared<const TableData>(d);
    start();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"VOICES", "0 voices", "No rows"})) << "no header row";
    // The GBA core serves no table: the empty one.
    data = std::make_shared<const TableData>(gba().table("dsp_voices"));
    show();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"VOICES", "No rows"}));
}

TEST_F(TablePanelTest, SnesVoiceTableHeaderAndRows) {
    TableData d = snes().table("dsp_voices");
    ASSERT_FALSE(d.rows.empty());
    data = std::make_shared<const TableData>(d);
    start();
    // The header is the first child of the element that also holds the data rows, so it is reached
    // through the parent of row 0.
    const Element& header_row = h.find(ElementId(SharedString(), 0))->parent()->child_elements()[0];
    std::vector<std::string> titles;
    for (const auto& c : d.columns) titles.push_back(c.title.str());
    EXPECT_EQ(test::texts_of(header_row), titles);
    for (std::size_t c = 0; c < d.columns.size(); ++c) {
        const Bounds b = header_row.child_elements()[c].bounds();
        // A fill column takes what the others leave and has no set width to compare; its position
        // is still checked against row 1.
        if (!d.columns[c].width.is_fill()) {
            EXPECT_FLOAT_EQ(b.size.width, table::column_width(d.columns[c])) << c;
        }
        EXPECT_FLOAT_EQ(row(1).child_elements()[c].bounds().origin.x, b.origin.x) << "cells line up with titles";
    }
    for (std::uint64_t i = 0; i < d.rows.size(); ++i) EXPECT_FLOAT_EQ(row(i).bounds().size.height, 18);
    h.click(h.centre(ElementId(SharedString(), 3)));
    EXPECT_EQ(picks, std::vector<std::uint64_t>{3});
}

TEST_F(TablePanelTest, SelectedMarkedColoursAndSurplusCells) {
    TableData d;
    d.columns = {{ColumnWidth::fixed(20), "A"}, {ColumnWidth::fill(), "B"}, {ColumnWidth::fixed(40), "C"}};
    d.rows = {
        TableRow{{text_cell("r0"), text_cell("x")}, false}, TableRow{{text_cell("r1"), text_cell("y")}, true},
        TableRow{{text_cell("r2"), meter_cell(-30, 60, "L"), text_cell("c"), text_cell("d"), text_cell("e")}, true},
        TableRow{{meter_cell(5, 0), meter_cell(90, 60), cell::Flags{{{"KON", true}, {"ECHO", false}}}}, false}};
    data = std::make_shared<const TableData>(d);
    // Row 2 is marked as well, so the checks below show that the look of a selection wins over
    // that of a mark.
    selected = 2;
    start();
    EXPECT_EQ(row(2).style_record().background, solid_background(theme.accent_selection)) << "selected, not marked";
    EXPECT_FLOAT_EQ(row(2).style_record().border_widths.left, 1);
    EXPECT_EQ(row(2).style_record().border_colour, theme.accent_strong);
    EXPECT_EQ(row(1).style_record().background, solid_background(theme.accent_wash)) << "marked";
    EXPECT_FALSE(row(0).style_record().background);

    // The colour sits on the element inside the cell. Only the first column changes with the mark,
    // accent in row 1 and faint in row 0; the second is the same in both.
    auto text_colour = [&](std::uint64_t r, std::size_t c) {
        return row(r).child_elements()[c].child_elements()[0].style_record().text.colour;
    };
    EXPECT_EQ(text_colour(1, 0), theme.accent);
    EXPECT_EQ(text_colour(0, 0), theme.text_faint);
    EXPECT_EQ(text_colour(0, 1), theme.text_secondary);
    EXPECT_EQ(text_colour(1, 1), theme.text_secondary);

    // Cells 3 and 4 take the last column's 40 px.
    ASSERT_EQ(row(2).child_elements().size(), 5u);
    EXPECT_FLOAT_EQ(row(2).child_elements()[3].bounds().size.width, 40);
    EXPECT_FLOAT_EQ(row(2).child_elements()[4].bounds().size.width, 40);

    // Meters: -30 of 60 half filled with its label box; max 0 empty; 90 of 60 full; no label, no box.
    auto track = [&](std::uint64_t r, std::size_t c) -> const Element& {
        // The track is the meter's last child, after the label box if there is one, and the fill
        // is the track's first child.
        return row(r).child_elements()[c].child_elements()[0].child_elements().back();
    };
    EXPECT_FLOAT_EQ(track(2, 1).child_elements()[0].bounds().size.width, track(2, 1).bounds().size.width / 2);
    EXPECT_EQ(row(2).child_elements()[1].child_elements()[0].child_elements().size(), 2u);
    EXPECT_FLOAT_EQ(track(3, 0).child_elements()[0].bounds().size.width, 0);
    EXPECT_EQ(row(3).child_elements()[0].child_elements()[0].child_elements().size(), 1u);
    // meter_fraction gives 1.5 for 90 of 60, yet the drawn fill stops at the width of the track.
    EXPECT_FLOAT_EQ(track(3, 1).child_elements()[0].bounds().size.width, track(3, 1).bounds().size.width);
    EXPECT_EQ(test::texts_of(row(3).child_elements()[2]), (std::vector<std::string>{"KON", "ECHO"}));

    // Without a select callback rows are inert.
    with_select = false;
    show();
    EXPECT_EQ(h.style(ElementId(SharedString(), 0))->cursor, std::nullopt);
    h.click(h.centre(ElementId(SharedString(), 0)));
    EXPECT_TRUE(picks.empty());
    // A selected index past the last row selects nothing.
    selected = 9;
    show();
    // With no row selected, row 2 falls back to the look of its mark.
    EXPECT_EQ(row(2).style_record().background, solid_background(theme.accent_wash));
}

}  // namespace
}  // namespace zelvo::torvel
