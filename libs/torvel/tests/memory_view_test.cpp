/*
 * Checks the memory table at two levels. The MemoryText and MemoryRows tests call the widget's
 * helper functions directly on hand-made rows: byte texts, the box around each cell, and which
 * cell an x position hits. The MemoryViewTest tests draw the whole widget in a headless window: a
 * test changes the fixture's fields, calls show(), and reads the element tree, the paint list, the
 * recorded callbacks or the counters of rebuilt and kept views. Much of it guards the reuse of
 * rows, headers and shaped texts between frames, which must never show stale content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using memory::CellPaint;

// A region of `rows` full rows at `base`, byte value = low byte of the address.
MemoryRow make_row(std::uint32_t address, std::size_t cells = 16) {
    // Passing fewer than 16 cells makes the short row that ends a region whose size is not a
    // multiple of 16.
    MemoryRow r;
    r.address = address;
    // The address is padded to six digits, so 0x1020 reads "001020"; a longer address keeps all
    // its digits.
    r.address_text = SharedString(fmt::format("{:06X}", address));
    // Breakpoint kind 0 is a real kind (execute), so an unmarked cell has to hold no_breakpoint;
    // for access, 0 does mean no mark.
    for (std::size_t i = 0; i < cells; ++i)
        r.cells.push_back({no_breakpoint, 0, static_cast<std::uint8_t>(address + i)});
    return r;
}

memory::RowInputs inputs(MemorySelection sel, std::vector<BreakpointMark> marks = {}) {
    memory::RowInputs in;
    // row_paints takes a range already put in order, so the selection goes through selected_range
    // first; tests may give its ends either way round.
    in.selection = memory::selected_range(sel);
    in.marks = std::make_shared<const std::vector<BreakpointMark>>(std::move(marks));
    return in;
}

// Writes one character per cell for the chosen side: '-' where the cell has no box, '1' where its
// box draws that side, '0' where the side is left open towards a neighbour of the same group. A
// whole row can then be compared as one string.
std::string edges_of(const std::vector<CellPaint>& cells, float ui::Edges<float>::*side) {
    std::string s;
    for (const CellPaint& c : cells) s += c.box == CellPaint::None ? '-' : (c.edges.*side ? '1' : '0');
    return s;
}
std::string lefts(const std::vector<CellPaint>& c) { return edges_of(c, &ui::Edges<float>::left); }
std::string rights(const std::vector<CellPaint>& c) { return edges_of(c, &ui::Edges<float>::right); }
std::string tops(const std::vector<CellPaint>& c) { return edges_of(c, &ui::Edges<float>::top); }
std::string bottoms(const std::vector<CellPaint>& c) { return edges_of(c, &ui::Edges<float>::bottom); }

TEST(MemoryText, AsciiColumnAndSelectionDetail) {
    struct Ascii {
        std::uint8_t byte;
        char shown;
    };
    // 0x20 and 0x7E are the ends of the printable range and 0x1F and 0x7F lie just outside it. A
    // real full stop, 0x2E, looks the same as the placeholder.
    for (Ascii c : {Ascii{0x7E, '~'}, Ascii{0x7F, '.'}, Ascii{0x1F, '.'}, Ascii{0x20, ' '}, Ascii{0x41, 'A'},
                    Ascii{0x00, '.'}, Ascii{0xFF, '.'}, Ascii{0x2E, '.'}})
        EXPECT_EQ(memory::ascii_char(c.byte), c.shown) << int(c.byte);

    struct Detail {
        MemorySelection sel;
        std::optional<std::string> text;
    };
    // Both ends are part of the selection, so the count is last - first + 1: 0x1F - 0x10 + 1 = 16,
    // and equal ends give 1.
    for (const Detail& c : {
             Detail{{1, 0x7E0010, 0x7E001F}, "$7E0010\u2013$7E001F (16)"},
             Detail{{1, 0x7E001F, 0x7E0010}, "$7E0010\u2013$7E001F (16)"},  // reversed ends, same range
             Detail{{1, 0x42, 0x42}, "$000042\u2013$000042 (1)"},
             Detail{{0, 0x10, 0x20}, std::nullopt},  // stale ends of an inactive selection
             // The whole 32-bit space: 2^32 bytes, not the 0 a 32-bit count would give.
             Detail{{1, 0xFFFFFFFF, 0}, "$000000\u2013$FFFFFFFF (4294967296)"},
         })
        EXPECT_EQ(memory::selection_detail(c.sel), c.text);
}

TEST(MemoryRows, SelectionBoxesSplitAtTheHalfInHexOnly) {
    std::vector<MemoryRow> rows{make_row(0x100)};
    // The range 0x103 to 0x10C covers cells 3 to 12 of the row.
    auto in = inputs({1, 0x10C, 0x103});
    Theme t = Theme::dark();
    auto hex = memory::row_paints(t, in, rows, 0, true);
    auto ascii = memory::row_paints(t, in, rows, 0, false);
    // The hex block has a gap between cells 7 and 8, so the box closes at 7 and opens again at 8:
    // left edges at 3 and 8, right edges at 7 and 12. The ASCII block has no gap and keeps one box
    // from 3 to 12.
    EXPECT_EQ(lefts(hex), "---1000010000---");
    EXPECT_EQ(rights(hex), "---0000100001---");
    EXPECT_EQ(lefts(ascii), "---1000000000---");
    EXPECT_EQ(rights(ascii), "---0000000001---");
    EXPECT_EQ(tops(hex), "---1111111111---");
    EXPECT_EQ(hex[5].background, t.accent_soft);
    EXPECT_EQ(hex[5].border_colour, t.accent_strong);
    // The same byte, 0x05, is two hex digits in one block and the placeholder dot in the other, as
    // it is not printable.
    EXPECT_EQ(hex[5].text.view(), "05");
    EXPECT_EQ(ascii[5].text.view(), ".");
}

TEST(MemoryRows, SelectionOverThreeRowsHasNoInnerBorders) {
    std::vector<MemoryRow> rows{make_row(0x00), make_row(0x10), make_row(0x20)};
    auto in = inputs({1, 0x2F, 0x00});
    Theme t = Theme::dark();
    // The horizontal borders belong to the selection as a whole: the top is drawn on row 0 alone
    // and the bottom on row 2 alone, so row 1 has neither.
    EXPECT_EQ(tops(memory::row_paints(t, in, rows, 0, true)), std::string(16, '1'));
    EXPECT_EQ(bottoms(memory::row_paints(t, in, rows, 0, true)), std::string(16, '0'));
    EXPECT_EQ(tops(memory::row_paints(t, in, rows, 1, true)), std::string(16, '0'));
    EXPECT_EQ(bottoms(memory::row_paints(t, in, rows, 1, true)), std::string(16, '0'));
    EXPECT_EQ(bottoms(memory::row_paints(t, in, rows, 2, true)), std::string(16, '1'));

    // The same ends inactive: nothing is highlighted.
    auto stale = inputs({0, 0x2F, 0x00});
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(lefts(memory::row_paints(t, stale, rows, k, true)), std::string(16, '-'));
}

TEST(MemoryRows, BreakpointAndAccessBoxesMergeByKind) {
    Theme t = Theme::dark();
    // Row 0x00: read on 2, write on 3 (separate boxes); a write range over 0x0E..0x1F whose lower row is not
    // fetched still joins downwards; a selected byte inside it keeps the selection style.
    std::vector<MemoryRow> rows{make_row(0x00)};
    // Kind 1 takes the blue text colour and kind 2 the green one, as the checks below expect.
    rows[0].cells[2].breakpoint_kind = 1;
    rows[0].cells[3].breakpoint_kind = 2;
    rows[0].cells[14].breakpoint_kind = 2;
    rows[0].cells[15].breakpoint_kind = 2;
    rows[0].cells[13].breakpoint_kind = 2;
    // The marks carry the full address ranges, so row_paints can tell that a range goes on past
    // the rows it was given. The cells' own kinds say nothing about 0x10 to 0x1F here, because
    // that row is not in the list.
    auto in = inputs({1, 0x0D, 0x0D}, {{0x02, 0x02, 1}, {0x03, 0x03, 2}, {0x0D, 0x1F, 2}});
    auto hex = memory::row_paints(t, in, rows, 0, true);
    EXPECT_EQ(hex[2].box, CellPaint::Dashed);
    EXPECT_EQ(hex[2].text_colour, t.blue_mid);
    EXPECT_EQ(hex[3].text_colour, t.green_mid);
    // Neighbours of different kinds each draw their own border, so the line between cells 2 and 3
    // is there from both sides.
    EXPECT_EQ(hex[2].edges.right, 1);
    EXPECT_EQ(hex[3].edges.left, 1);
    EXPECT_EQ(hex[13].box, CellPaint::Solid) << "selected wins over the breakpoint";
    EXPECT_EQ(hex[13].background, t.accent_soft);
    EXPECT_EQ(hex[14].edges.left, 1) << "a selected neighbour is another group";
    EXPECT_EQ(hex[14].edges.bottom, 0) << "the write range goes on into the unfetched row below";
    EXPECT_EQ(hex[14].edges.top, 1);

    // A breakpoint cell below a selected byte keeps its top border.
    std::vector<MemoryRow> two{make_row(0x00), make_row(0x10)};
    two[1].cells[13].breakpoint_kind = 2;
    // The write range covers both 0x0D and 0x1D, but 0x0D is drawn as selected, so the cell below
    // it has no box of its own group to join.
    auto in2 = inputs({1, 0x0D, 0x0D}, {{0x0D, 0x1D, 2}});
    EXPECT_EQ(memory::row_paints(t, in2, two, 1, true)[13].edges.top, 1);

    // Access marks: 2 and 3 are one group, 1 and 2 are not; vertically 3 over 2 joins.
    std::vector<MemoryRow> acc{make_row(0x00), make_row(0x10)};
    // Cells 0 and 1 share the green box and cell 2 has the blue one; cell 1 of the next row lies
    // under the 3 and carries a 2.
    acc[0].cells[0].access = 2;
    acc[0].cells[1].access = 3;
    acc[0].cells[2].access = 1;
    acc[1].cells[1].access = 2;
    // An inactive selection keeps address 0 from being highlighted, which would hide the access
    // box of cell 0.
    auto in3 = inputs({0, 0, 0});
    auto a0 = memory::row_paints(t, in3, acc, 0, true);
    EXPECT_EQ(a0[0].edges.right, 0);
    EXPECT_EQ(a0[1].edges.left, 0);
    EXPECT_EQ(a0[1].edges.right, 1);
    EXPECT_EQ(a0[2].edges.left, 1);
    EXPECT_EQ(a0[1].background, t.green_tint);
    EXPECT_EQ(a0[2].background, t.blue_tint);
    EXPECT_EQ(a0[1].edges.bottom, 0);
    // Access marks come with the cells and have no list of ranges, so a box is closed at the first
    // and last rows given, unlike a breakpoint range.
    EXPECT_EQ(a0[1].edges.top, 1) << "first fetched row";
    EXPECT_EQ(memory::row_paints(t, in3, acc, 1, true)[1].edges.top, 0);
    EXPECT_EQ(memory::row_paints(t, in3, acc, 1, true)[1].edges.bottom, 1) << "last fetched row";

    // Marks the styles do not define (an access mark past 5, a breakpoint kind past 2) draw no box.
    std::vector<MemoryRow> odd{make_row(0x00)};
    odd[0].cells[0].access = 9;
    odd[0].cells[1].breakpoint_kind = 7;
    auto o = memory::row_paints(t, in3, odd, 0, true);
    EXPECT_EQ(o[0].box, CellPaint::None);
    EXPECT_EQ(o[1].box, CellPaint::None);
    // An unknown kind must not leave a colour behind either: the text stays in the plain one.
    EXPECT_EQ(o[1].text_colour, t.text);
}

TEST(MemoryRows, HitTestSkipsTheGroupGap) {
    // The arguments are the x position within the block, the cell width, the number of cells,
    // whether the block is split in halves, and the width of the gap. Hex cells are 21 wide, so
    // cell 7 ends at 168, the gap runs to 176 and cell 8 begins there.
    EXPECT_EQ(memory::hit_cell(0, 21, 16, true, 8), 0u);
    EXPECT_EQ(memory::hit_cell(7 * 21 + 20.9f, 21, 16, true, 8), 7u);
    EXPECT_EQ(memory::hit_cell(8 * 21 + 4, 21, 16, true, 8), std::nullopt) << "in the 8 px gap";
    EXPECT_EQ(memory::hit_cell(8 * 21 + 8, 21, 16, true, 8), 8u);
    // 16 * 21 + 8 = 344 is the full width of the hex block, so the right end is exclusive.
    EXPECT_EQ(memory::hit_cell(16 * 21 + 8, 21, 16, true, 8), std::nullopt) << "past the last cell";
    // Without the split the gap is ignored although 8 is passed: 73 / 9 falls in cell 8.
    EXPECT_EQ(memory::hit_cell(8 * 9 + 1, 9, 16, false, 8), 8u);
}

// Drives the widget from plain fields. Each frame builds a new MemoryWidget from them through
// widget(), so a test changes a field and calls show() to see the effect; what the callbacks
// report is appended to fetches, calls and scroll_heights, which nothing clears during a test.
struct MemoryViewTest : test::ViewHarness {
    std::vector<MemoryRow> region;  // the window's rows
    // Each entry is a half-open range of row indices, first and one past the last, as the list
    // asked for it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fetches;
    std::vector<std::string> calls;
    std::vector<float> scroll_heights;
    std::size_t served = SIZE_MAX;  // rows fetch_rows answers at most
    MemorySelection selection;
    // The element is moved into the widget, so it has to be set again for another frame that needs
    // a toolbar.
    std::optional<Element> toolbar_element;
    bool with_region_click = true;
    std::uint64_t row_count = 0;
    // This tag and region_tag are copied into the handlers when a widget is built, so a recorded
    // call tells which frame's handler ran.
    std::string press_tag = "press";
    std::string region_label = "WRAM";
    std::string region_tag = "region";

    MemoryWidget widget() {
        MemoryWidget w;
        w.region_label = SharedString(region_label);
        w.row_count = row_count;
        w.selection = selection;
        w.fetch_rows =
            std::make_shared<const std::function<std::vector<MemoryRow>(std::uint64_t, std::uint64_t, App&)>>(
                [this](std::uint64_t a, std::uint64_t b, App&) {
                    fetches.emplace_back(a, b);
                    std::vector<MemoryRow> out;
                    // A request may reach past the region, since row_count is set apart from it;
                    // the answer is then shorter than asked, which is how a test gets rows without
                    // data.
                    for (std::uint64_t i = a; i < b && i < region.size() && out.size() < served; ++i)
                        out.push_back(region[i]);
                    return out;
                });
        w.on_press = std::make_shared<const std::function<void(std::uint32_t, bool, Window&, App&)>>(
            [this, tag = press_tag](std::uint32_t a, bool e, Window&, App&) {
                // The flag is true for a press with Shift held, which extends the selection
                // instead of starting one.
                calls.push_back(fmt::format("{} {:X} {}", tag, a, e));
            });
        w.on_drag = std::make_shared<const std::function<void(std::uint32_t, Window&, App&)>>(
            [this](std::uint32_t a, Window&, App&) { calls.push_back(fmt::format("drag {:X}", a)); });
        w.on_context_menu = std::make_shared<const std::function<void(std::uint32_t, float, float, Window&, App&)>>(
            [this](std::uint32_t a, float x, float y, Window&, App&) {
                calls.push_back(fmt::format("context {:X} {} {}", a, x, y));
            });
        w.on_scroll = std::make_shared<const std::function<void(float, App&)>>(
            [this](float height, App&) { scroll_heights.push_back(height); });
        if (with_region_click)
            w.on_region_click = [this, tag = region_tag](const ClickEvent&, Window&, App&) { calls.push_back(tag); };
        if (toolbar_element) w.toolbar = std::move(*toolbar_element);
        // These marks go into every widget, but a cell gets its box from its own breakpoint_kind,
        // so a test that wants the box must set that too.
        return std::move(w).set_breakpoint_marks({{0x7E0000, 0x7E0001, 0}});
    }
    void start() {
        // The build function reads the fields anew each time it runs, so start() is called once
        // and show() is enough after that.
        build = [this] { return widget().into_element(); };
        show();
    }
    // The row is looked up afresh on each call, in the tree of the latest frame; the rows come
    // first among the list's children, so k is the row index while the list shows from the top.
    const Element& list_row(std::size_t k) { return h.find("mem-list")->child_elements()[k]; }
};

TEST_F(MemoryViewTest, HeadersLabelsAndSelectionDetail) {
    for (std::uint32_t i = 0; i < 4; ++i) region.push_back(make_row(0x7E0000 + 16 * i));
    row_count = 4;
    // The ends are given in reverse; 0x13 - 0x03 + 1 = 17 bytes, running over two rows.
    selection = {1, 0x7E0013, 0x7E0003};
    start();
    EXPECT_EQ(test::detail_text(*h.find("memory"), theme), "$7E0003\u2013$7E0013 (17)");
    EXPECT_EQ(test::texts_of(*h.find("mem-region")), std::vector<std::string>{"WRAM"});
    EXPECT_EQ(h.find("mem-region")->parent()->child_elements().size(), 1u) << "no toolbar: the selector alone";

    // The column header: ADDRESS, 00..0F with an 8 px gap before 08, then 0..F, each label centred in the
    // column of its cells.
    const Element& columns = h.find("mem-region")->parent()->parent()->child_elements()[1];
    // ADDRESS is the one text element of the header. The 32 column labels are painted directly, so
    // they have to be read from the paint list below.
    EXPECT_EQ(test::texts_of(columns), std::vector<std::string>{"ADDRESS"});
    std::vector<std::pair<float, std::string>> labels;  // centre, text
    // Texts whose origin is within 2 pixels of the header's top belong to it; sorting them by
    // centre afterwards gives the order in which they are read, whatever order they were painted
    // in.
    for (const Primitive& p : h.window().paint_list().primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p);
            t && t->line && std::abs(t->origin.y - columns.bounds().top()) < 2)
            labels.emplace_back(t->origin.x + t->line->width() / 2, std::string(t->line->text()));
    std::sort(labels.begin(), labels.end());
    std::vector<std::string> expected{"ADDRESS"};
    for (int i = 0; i < 16; ++i) expected.push_back(fmt::format("{:02X}", i));
    for (int i = 0; i < 16; ++i) expected.push_back(fmt::format("{:X}", i));
    std::vector<std::string> shown;
    for (const auto& l : labels) shown.push_back(l.second);
    EXPECT_EQ(shown, expected);
    // Children 1 and 3 of a row are its hex and ASCII blocks.
    const Element& list_row0 = list_row(0);
    const float hex_left = list_row0.child_elements()[1].bounds().origin.x;
    const float ascii_left = list_row0.child_elements()[3].bounds().origin.x;
    // One address label and two sets of 16; the loop below indexes up to 32, so a wrong count has
    // to stop the test here.
    ASSERT_EQ(labels.size(), 33u);
    for (int i = 0; i < 16; ++i) {
        // A label's centre is its column's left edge plus half of 21. For column 8 that is 168 + 8
        // + 10.5 = 186.5 from the left of the block.
        EXPECT_NEAR(labels[static_cast<std::size_t>(1 + i)].first, hex_left + 21 * i + (i >= 8 ? 8 : 0) + 10.5f, 0.01f)
            << i;
        EXPECT_NEAR(labels[static_cast<std::size_t>(17 + i)].first, ascii_left + 9 * i + 4.5f, 0.01f) << i;
    }
    // The list measures its row height on row 0 first, then asks for the visible range.
    EXPECT_EQ(fetches.back(), (std::pair<std::uint64_t, std::uint64_t>{0, 4}));
    ASSERT_FALSE(scroll_heights.empty());
    EXPECT_FLOAT_EQ(scroll_heights.back(), 20);

    // The same ends, inactive: no detail.
    selection.active = 0;
    show();
    EXPECT_EQ(test::detail_text(*h.find("memory"), theme), std::nullopt);
}

TEST_F(MemoryViewTest, MissingRowsStayBlankAndShortRowsAreNarrower) {
    // Three rows are served while row_count says six, so rows 3 to 5 have no data, and row 2 holds
    // only five bytes.
    region = {make_row(0x1000), make_row(0x1010), make_row(0x1020, 5)};
    row_count = 6;
    start();
    ASSERT_EQ(h.find("mem-list")->child_elements().size(), 7u) << "six rows and the scroll hook's empty element";
    // Rows without data keep the full height, or the rows after them would move once their bytes
    // arrive.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(list_row(k).bounds().size.height, 20) << k;
    EXPECT_TRUE(list_row(4).child_elements().empty());
    EXPECT_FLOAT_EQ(list_row(0).child_elements()[1].bounds().size.width, 16 * 21 + 8);
    EXPECT_FLOAT_EQ(list_row(0).child_elements()[3].bounds().size.width, 16 * 9);
    // Five cells end before the half, so the width is 5 * 21 = 105 with no gap added.
    EXPECT_FLOAT_EQ(list_row(2).child_elements()[1].bounds().size.width, 105);
    EXPECT_FLOAT_EQ(list_row(2).child_elements()[3].bounds().size.width, 45);
    // The bytes are painted and not text elements, so the address is the only text found in a row.
    EXPECT_EQ(test::texts_of(list_row(2)), std::vector<std::string>{"001020"});
}

TEST_F(MemoryViewTest, PointerOnCellsReportsAddresses) {
    region = {make_row(0x2000), make_row(0x2010)};
    row_count = 2;
    start();
    const Bounds hex = list_row(1).child_elements()[1].bounds();
    const Bounds ascii = list_row(1).child_elements()[3].bounds();
    // Rows are 20 high, so this is the middle of the second one, whose first byte is at 0x2010.
    const float y = hex.origin.y + 10;
    h.mouse_down({hex.origin.x + 3 * 21 + 5, y});
    h.mouse_up({hex.origin.x + 3 * 21 + 5, y});
    // 8 * 21 + 3 = 171 lies between 168 and 176, so neither the press nor the release may be
    // reported.
    h.mouse_down({hex.origin.x + 8 * 21 + 3, y});  // the gap
    h.mouse_up({hex.origin.x + 8 * 21 + 3, y});
    h.mouse_down({ascii.origin.x + 9 * 9 + 2, y}, MouseButton::Left, Modifiers{.shift = true});
    h.mouse_move({ascii.origin.x + 10 * 9 + 2, y}, MouseButton::Left);
    // A move without a button must not count as a drag, even though no release has been sent since
    // the press.
    h.mouse_move({ascii.origin.x + 11 * 9 + 2, y});  // no button held
    h.mouse_up({ascii.origin.x + 10 * 9 + 2, y});
    // 15 * 21 + 8 + 2 = 325 falls in the last cell, 0x201F. The menu gets the pointer's position
    // in the window, and the right button gives no press call.
    h.mouse_down({hex.origin.x + 15 * 21 + 8 + 2, y}, MouseButton::Right);
    EXPECT_EQ(calls, (std::vector<std::string>{"press 2013 false", "press 2019 true", "drag 201A",
                                               fmt::format("context 201F {} {}", hex.origin.x + 15 * 21 + 10, y)}));
    h.click(h.centre("mem-region"));
    EXPECT_EQ(calls.back(), "region");
}

// A row is built again only when what it shows changed: its bytes, or the marks of the rows beside it that its
// boxes merge with. Kept rows call the listeners of the latest frame.
TEST_F(MemoryViewTest, OnlyTheRowsThatChangedAreBuiltAgain) {
    for (std::uint32_t i = 0; i < 8; ++i) region.push_back(make_row(0x3000 + 16 * i));
    row_count = 8;
    start();
    // A reference to the counters of the latest frame, so it is read again after each show()
    // without being fetched anew.
    const auto& views = h.window().last_frame_views();
    // The first frame had nothing to reuse; the second, with no change, must keep all eight rows.
    show();
    EXPECT_EQ(views.inner_rendered, 0u);
    EXPECT_EQ(views.inner_kept, 8u);
    // The cases build on one another: the third puts a mark in row 6 right under the one the
    // second left in row 5, so both rows change.
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint32_t rows;
    } cases[] = {
        {"a byte's value", [&] { region[3].cells[5].value = 0x99; }, 1},
        // Only an access box beside it reaches into a row: a mark with none beside it builds its row alone.
        {"an access mark with no access box beside it", [&] { region[5].cells[2].access = 1; }, 1},
        {"an access mark merged with the box above it", [&] { region[6].cells[2].access = 1; }, 2},
        // Rows 1 and 2, rows 0 and 3 whose borders look at them, and row 0 once more as the list measures it.
        {"a selection over two rows",
         [&] {
             // 0x3012 is in row 1 and 0x3021 in row 2.
             selection = {1, 0x3012, 0x3021};
         },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        show();
        EXPECT_EQ(views.inner_rendered, c.rows);
    }
    EXPECT_EQ(test::texts_of(list_row(3)).size(), 1u);
    // A new handler changes nothing that a row shows, so no row may be built for it, yet the click
    // below has to reach the new one.
    press_tag = "latest";
    show();
    EXPECT_EQ(views.inner_rendered, 0u);
    const Bounds hex = list_row(1).child_elements()[1].bounds();
    // 2 * 21 + 5 = 47 falls in cell 2 of the row at 0x3010.
    h.click({hex.origin.x + 2 * 21 + 5, hex.origin.y + 10});
    EXPECT_EQ(calls.back(), "latest 3012 false");
}

// A kept row draws what a row made fresh of the same inputs draws, over a table of changes to its bytes, its marks,
// the marks of the rows beside it, the selection and the breakpoints: its key holds all that it shows.
TEST_F(MemoryViewTest, AKeptRowDrawsAsOneMadeFresh) {
    for (std::uint32_t i = 0; i < 6; ++i) region.push_back(make_row(0x4000 + 16 * i));
    row_count = 6;
    // Turns the painted quads and texts into lines of text with their positions, colours and
    // borders, so two windows can be compared and a mismatch can be read in the failure message.
    // Other primitives are left out.
    const auto picture = [](const Window& w) {
        std::vector<std::string> out;
        for (const Primitive& p : w.paint_list().primitives) {
            if (const auto* q = std::get_if<Quad>(&p)) {
                std::string background = "none";
                if (q->background) {
                    const Hsla c = q->background->solid;
                    background =
                        fmt::format("{} {} {} {} {}", static_cast<int>(q->background->kind), c.h, c.s, c.l, c.a);
                }
                out.push_back(fmt::format(
                    "quad {} {} {} {} bg {} border {} {} {} {} {} {} {} {} style {}", q->bounds.origin.x,
                    q->bounds.origin.y, q->bounds.size.width, q->bounds.size.height, background, q->border_widths.top,
                    q->border_widths.right, q->border_widths.bottom, q->border_widths.left, q->border_colour.h,
                    q->border_colour.s, q->border_colour.l, q->border_colour.a, static_cast<int>(q->border_style)));
            } else if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->line) {
                std::string colours;
                // The colours of the runs are added because a cell may change its colour while its
                // text and place stay the same.
                for (const TextRun& r : t->line->runs())
                    colours += fmt::format(" {} {} {} {}", r.colour.h, r.colour.s, r.colour.l, r.colour.a);
                out.push_back(fmt::format("text {} {} {}{}", t->origin.x, t->origin.y, t->line->text(), colours));
            }
        }
        return out;
    };
    const auto fresh_picture = [&] {
        // A new window has no earlier frame, so no row in it can be a kept one. It needs the
        // fonts, assets and theme set up by hand, since text positions and colours are part of the
        // comparison.
        HeadlessHarness fresh{{900, 700}};
        EXPECT_TRUE(assets::register_fonts(fresh.text_system()));
        fresh.set_asset_source(std::make_shared<Assets>());
        theme::install(fresh.app(), theme);
        // The same widget() and the same fields feed both windows, so the reuse of rows is what
        // can make them differ.
        fresh.set_root(
            [this](Window&, App&) { return div().id("root").flex_col().size_full().child(widget().into_element()); });
        fresh.run();
        return picture(fresh.window());
    };
    start();
    // The changes add up in order, and each starts from rows kept out of the state before it.
    // Several leave row 2 itself alone and change a neighbour, which alters row 2's borders, so
    // its key has to take in the rows above and below.
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a byte's value", [&] { region[2].cells[4].value = 0x41; }},
        {"an access box", [&] { region[2].cells[4].access = 1; }},
        {"a box of the same kind below it", [&] { region[3].cells[4].access = 1; }},
        {"the box below of another kind", [&] { region[3].cells[4].access = 2; }},
        {"a mark below a plain cell", [&] { region[3].cells[5].access = 1; }},
        {"the box below ends", [&] { region[3].cells[4].access = 0; }},
        {"a box above of the same kind", [&] { region[1].cells[4].access = 1; }},
        {"a breakpoint on the box above", [&] { region[1].cells[4].breakpoint_kind = 1; }},
        {"the breakpoint goes", [&] { region[1].cells[4].breakpoint_kind = no_breakpoint; }},
        {"the selection over the box above",
         [&] {
             // 0x4014 is cell 4 of row 1, right above the box in row 2; the next case selects
             // cells 4 and 5 of row 2 itself.
             selection = {1, 0x4014, 0x4014};
         }},
        {"the selection over the box itself",
         [&] {
             selection = {1, 0x4024, 0x4025};
         }},
        {"no selection", [&] { selection = {}; }},
        {"a box in the last row", [&] { region[5].cells[0].access = 3; }},
        {"its row above marked the same", [&] { region[4].cells[0].access = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        show();
        EXPECT_EQ(picture(h.window()), fresh_picture());
    }
}

// A byte text shaped once is the line the text system shapes for it, kept for the next cell that reads the same in
// the same font, size and colour; any change of those shapes it anew.
TEST_F(MemoryViewTest, KeptByteTextsAreTheLinesShapedFresh) {
    // The window is needed here only for its text system, so the memory widget is not built at
    // all.
    build = [] { return div(); };
    show();
    memory::ShapedCells cells;
    const SharedString mono = theme.mono_font;
    const SharedString sans = theme.ui_font;
    const auto paint = [](const char* text, Hsla colour) {
        CellPaint p;
        p.text = SharedString(text);
        p.text_colour = colour;
        return p;
    };
    // The first four cases differ from the first in just one of colour, size and font. FF and ff
    // check that letter case matters, and G0 is two characters long but no hex number.
    const struct {
        const char* text;
        Hsla colour;
        float size;
        const SharedString* font;
    } cases[] = {
        {"3F", theme.text, 14, &mono},  {"3F", theme.red_mid, 14, &mono}, {"3F", theme.text, 12, &mono},
        {"3F", theme.text, 14, &sans},  {"A", theme.text, 14, &mono},     {".", theme.text, 14, &mono},
        {"00", theme.text, 14, &mono},  {"FF", theme.text, 14, &mono},    {"ff", theme.text, 14, &mono},
        {"ABC", theme.text, 14, &mono}, {"", theme.text, 14, &mono},      {"G0", theme.text, 14, &mono},
    };
    // Holding the lines keeps them alive, so a later line cannot take over the address of an
    // earlier one and pass for the same object.
    std::vector<std::shared_ptr<const ShapedLine>> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CellPaint p = paint(c.text, c.colour);
        const auto line = cells.line(h.window(), *c.font, c.size, p);
        // The run covers the whole text, its length counted in bytes.
        const TextRun run{p.text.size(), Font{*c.font, 400}, c.colour, std::nullopt};
        const auto fresh = h.text_system().shape_line(p.text.view(), c.size, std::span(&run, 1));
        ASSERT_TRUE(line && fresh);
        EXPECT_EQ(line->text(), c.text);
        EXPECT_EQ(line->font_size(), c.size);
        EXPECT_FLOAT_EQ(line->width(), fresh->width());
        ASSERT_EQ(line->runs().size(), 1u);
        EXPECT_EQ(line->runs()[0].colour, c.colour);
        EXPECT_EQ(line->runs()[0].font.family.view(), c.font->view());
        // The comparison is of pointers: each case must give a line object of its own.
        for (const auto& before : first) EXPECT_NE(before, line) << "another text, colour, size or font";
        first.push_back(line);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        if (std::string_view(c.text).size() > 2 || std::string_view(c.text).empty()) continue;  // not kept
        // Asked again after all the other cases, the texts of one or two characters must give back
        // the same object, so none of the later ones may have pushed them out.
        EXPECT_EQ(cells.line(h.window(), *c.font, c.size, paint(c.text, c.colour)), first[i]) << c.text;
    }
}

// Around the rows, the region selector, the column header and the panel's header are memos of what they show:
// bytes changing build none of them again; a new label builds the selector alone, which calls the latest handler.
TEST_F(MemoryViewTest, TheSelectorAndHeadersAreKeptWhileTheBytesChange) {
    for (std::uint32_t i = 0; i < 4; ++i) region.push_back(make_row(0x3000 + 16 * i));
    row_count = 4;
    start();
    // The rendered and kept counters cover the three outer memos, so built and kept add up to 3 in
    // each case; the rows are counted in the inner_ fields.
    const auto& views = h.window().last_frame_views();
    const struct {
        const char* what;
        std::function<void()> change;
        // Swapping one handler for another builds nothing, but having one or none is part of what
        // the selector shows, so taking it away or giving it back builds the selector again.
        std::uint32_t built, kept;
    } cases[] = {
        {"a byte's value", [&] { region[1].cells[3].value = 0x99; }, 0, 3},
        {"the region's handler", [&] { region_tag = "latest region"; }, 0, 3},
        {"the region's label", [&] { region_label = "VRAM"; }, 1, 2},
        {"no handler", [&] { with_region_click = false; }, 1, 2},
        {"a handler again", [&] { with_region_click = true; }, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        show();
        EXPECT_EQ(views.rendered, c.built);
        EXPECT_EQ(views.kept, c.kept);
    }
    EXPECT_EQ(test::texts_of(*h.find("mem-region")), std::vector<std::string>{"VRAM"});
    // The click runs after the handler was replaced, removed and given back, so the tag shows that
    // the current one is called.
    h.click(h.centre("mem-region"));
    EXPECT_EQ(calls.back(), "latest region");
}

TEST_F(MemoryViewTest, SelectionAndBreakpointsArePainted) {
    region = {make_row(0x7E0000)};
    // The two cells match the range 0x7E0000 to 0x7E0001 that widget() marks with kind 0.
    region[0].cells[0].breakpoint_kind = region[0].cells[1].breakpoint_kind = 0;
    row_count = 1;
    // 0x03 to 0x0C is ten cells, and each is painted once in the hex block and once in the ASCII
    // block, hence 20 below.
    selection = {1, 0x7E000C, 0x7E0003};
    start();
    int selected = 0, dashed = 0;
    for (const Primitive& p : h.window().paint_list().primitives) {
        const Quad* q = std::get_if<Quad>(&p);
        // Both kinds of box are filled, so quads without a background can be passed over.
        if (!q || !q->background) continue;
        if (q->background == solid_background(theme.accent_soft) && q->border_colour == theme.accent_strong) ++selected;
        if (q->border_style == BorderStyle::Dashed && q->border_colour == theme.red_mid) ++dashed;
    }
    EXPECT_EQ(selected, 20) << "ten cells in each block";
    EXPECT_EQ(dashed, 4) << "two execute breakpoint cells in each block";

    // No region click handler: the selector still has its hover style and ignores the click.
    with_region_click = false;
    // Set just before show(), as widget() moves the element out.
    toolbar_element = div().id("mem-toolbar").width(px(40)).height(px(10));
    show();
    ASSERT_NE(h.find("mem-toolbar"), nullptr);
    EXPECT_EQ(h.find("mem-toolbar")->parent(), h.find("mem-region")->parent());
    // The hover state follows the pointer, so it has to be moved there before the check.
    h.mouse_move(h.centre("mem-region"));
    EXPECT_EQ(h.find("mem-region")->is_hovered(), true);
    h.click(h.centre("mem-region"));
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace zelvo::torvel
