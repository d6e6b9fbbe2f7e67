/*
 * Tests the structured debugger view from its small value functions up to the full panel. Pure
 * tests fix how sections are grouped into rows and how meters and bits are computed; one fixture
 * draws rows from hand-made sections, and another wraps content in a panel, some of it from real
 * cores. Group state lives in the fixtures: a click reaches the callback, which flips a key in a
 * set and refreshes, and the next build reads that set. The last test counts views and shaped
 * lines to show that unchanged entries are kept between frames.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using models::debugger::FieldRow;
using models::debugger::StructuredContent;
using models::debugger::StructuredEntry;
using models::debugger::StructuredSection;
namespace entry = models::debugger::entry;

// Makes a section without a title. Group 0 stands alone, and the optional split is the section's
// share of the row's width.
StructuredSection section(std::uint8_t row_group, std::vector<StructuredEntry> entries = {},
                          std::optional<float> split = std::nullopt) {
    StructuredSection s = StructuredSection::untitled(std::move(entries));
    s.row_group = row_group;
    s.split = split;
    return s;
}

// Only neighbours with the same nonzero group are joined. Group 0 does not join even another 0,
// and a group that returns after a different one starts a new row.
TEST(StructuredRuns, ConsecutiveSectionsOfOneRowGroupShareARow) {
    using Runs = std::vector<std::vector<std::size_t>>;
    auto runs_of = [](std::vector<std::uint8_t> groups) {
        std::vector<StructuredSection> s;
        for (std::uint8_t g : groups) s.push_back(section(g));
        return structured::runs(s);
    };
    // The two 1s share a row, the 0 breaks off alone, and the two 2s share the last row.
    EXPECT_EQ(runs_of({1, 1, 0, 2, 2}), (Runs{{0, 1}, {2}, {3, 4}}));
    EXPECT_EQ(runs_of({3, 4}), (Runs{{0}, {1}}));
    EXPECT_EQ(runs_of({1, 2, 1}), (Runs{{0}, {1}, {2}}));
    EXPECT_EQ(runs_of({0, 0}), (Runs{{0}, {1}}));
    EXPECT_EQ(runs_of({}), Runs{});
}

TEST(StructuredValues, MeterBitsAndRuler) {
    // The magnitude counts, not the sign: 3 / 12 = 0.25.
    EXPECT_FLOAT_EQ(structured::meter_ratio(-3, 12), 0.25f);
    EXPECT_FLOAT_EQ(structured::meter_ratio(0, 12), 0);
    // A maximum of zero or below gives an empty meter instead of a division by zero or a negative
    // width.
    EXPECT_FLOAT_EQ(structured::meter_ratio(7, 0), 0);
    EXPECT_FLOAT_EQ(structured::meter_ratio(7, -5), 0);
    // The magnitude of INT32_MIN does not fit in 32 signed bits, so it has to be taken in a wider
    // type. The result also shows that the ratio is not capped at 1.
    EXPECT_FLOAT_EQ(structured::meter_ratio(INT32_MIN, 1 << 30), 2.0f) << "2^31 / 2^30, no overflow";
    // The sign is shown even for zero, and the text is padded to six characters. Longer values are
    // not cut, so 123456 takes seven.
    EXPECT_EQ(structured::meter_text(-3), "    -3");
    EXPECT_EQ(structured::meter_text(0), "    +0");
    EXPECT_EQ(structured::meter_text(123456), "+123456");
    EXPECT_EQ(structured::meter_text(INT32_MIN), "-2147483648");
    // Widths above 32 are cut to the size of the value; smaller ones are used as they are.
    EXPECT_EQ(structured::bit_cells(40), 32);
    EXPECT_EQ(structured::bit_cells(4), 4);
    EXPECT_TRUE(structured::bit_lit(0x80000000u, 31));
    // The index must be tested before shifting, because shifting a 32-bit value by 32 or more is
    // undefined in C++.
    EXPECT_FALSE(structured::bit_lit(0xFFFFFFFFu, 32)) << "past the value's 32 bits";
    EXPECT_FALSE(structured::bit_lit(0xFFFFFFFFu, 39));
}

// The builder reads these fields on a draw, so a test may replace the sections and call show()
// again.
struct StructuredViewTest : test::ViewHarness {
    std::vector<StructuredSection> sections;
    KeySet expanded;
    bool with_callback = true;
    std::vector<std::string> toggled;

    KeyCallback callback() {
        // A null callback is a mode of its own: groups are then shown open and take no clicks.
        if (!with_callback) return nullptr;
        return std::make_shared<const std::function<void(const SharedString&, Window&, App&)>>(
            [this](const SharedString& key, Window& w, App&) {
                toggled.push_back(key.str());
                // What the debugger's handler does: flip the key in its set and redraw.
                if (!expanded.erase(key)) expanded.insert(key);
                w.refresh();
            });
    }
    void start() {
        build = [this] {
            return div().id("rows").width(full()).child(structured::field_rows(theme, sections, expanded, callback()));
        };
        show();
    }
    // The element returned by field_rows, inside the full-width wrapper.
    const Element& rows() { return h.find("rows")->child_elements()[0]; }
};

TEST_F(StructuredViewTest, SharedRowsAndWidths) {
    sections = {section(1), section(1), section(0), section(2, {}, 0.25f), section(2)};
    start();
    // Groups 1, 1, 0, 2, 2 make three rows.
    ASSERT_EQ(rows().child_elements().size(), 3u);
    const Element& first = rows().child_elements()[0];
    EXPECT_EQ(first.style_record().flex_direction, FlexDirection::Row);
    EXPECT_EQ(first.child_elements().size(), 2u);
    EXPECT_EQ(rows().child_elements()[1].style_record().flex_direction, FlexDirection::Column) << "appended directly";
    const Element& last = rows().child_elements()[2];
    const float row_w = last.bounds().size.width;
    EXPECT_FLOAT_EQ(last.child_elements()[0].bounds().size.width, row_w * 0.25f);
    // The split is taken from the whole row and the gap comes out of the other section: a row of
    // 400 would give 100 and 288.
    EXPECT_FLOAT_EQ(last.child_elements()[1].bounds().size.width, row_w * 0.75f - 12) << "the rest, after the gap";
    // A lone section with a nonzero group still sits in a row of its own, at full width.
    sections = {section(3), section(4)};
    show();
    ASSERT_EQ(rows().child_elements().size(), 2u);
    EXPECT_EQ(rows().child_elements()[1].style_record().flex_direction, FlexDirection::Row);
    // With no neighbour to share with and no split, the section fills the row measured above.
    EXPECT_FLOAT_EQ(rows().child_elements()[1].child_elements()[0].bounds().size.width, row_w);
}

TEST_F(StructuredViewTest, TitlesFieldsFlagsBitsAndMeters) {
    auto titled = StructuredSection::make("dsp", {});
    auto flush = StructuredSection::make("echo", {});
    flush.tight = true;
    // Group 0 keeps the three sections as separate children, so rows() has the title of each at a
    // known place. The third section's nine entries are read below as e[0] to e[8], in this order.
    sections = {titled, flush,
                StructuredSection::untitled({
                    StructuredEntry{FieldRow{"Mode", "1", 1}},
                    StructuredEntry{entry::Flags{{{"IRQ", true}, {"NMI", false}}, "late", 2}},
                    StructuredEntry{entry::Flags{{{"A", false}}, {}, 0}},
                    StructuredEntry{entry::BitRuler{40}},
                    StructuredEntry{entry::Bits{"R", 5, 4}},
                    StructuredEntry{entry::Bits{"W", 0xFFFFFFFFu, 40}},
                    StructuredEntry{entry::Meter{"Vol", -3, 12, true}},
                    StructuredEntry{entry::Meter{"Off", 0, 12, false}},
                    StructuredEntry{entry::Values{{"a", "b"}}},
                })};
    start();
    const Element& t0 = rows().child_elements()[0].child_elements()[0];
    // The title is drawn in capitals although the section was made with "dsp".
    EXPECT_EQ(test::texts_of(t0), std::vector<std::string>{"DSP"});
    EXPECT_EQ(t0.style_record().padding.top, px(6));
    // A tight section drops the 6 px above its title.
    EXPECT_EQ(rows().child_elements()[1].child_elements()[0].style_record().padding.top, px(0));

    const auto& e = rows().child_elements()[2].child_elements();
    // Field with its flag set: the value in accent, the label as always.
    EXPECT_EQ(e[0].child_elements()[1].style_record().text.colour, theme.accent);
    EXPECT_EQ(e[0].child_elements()[0].style_record().text.colour, theme.text_muted);
    // Flags: two chips, then the trailing text pushed to the right end in warning.
    EXPECT_EQ(test::texts_of(e[1]), (std::vector<std::string>{"IRQ", "NMI", "late"}));
    EXPECT_EQ(e[1].child_elements()[2].style_record().text.colour, theme.warning);
    // The trailing text ends 4 px before the right edge of its entry.
    EXPECT_FLOAT_EQ(e[1].child_elements()[2].bounds().right(), e[1].bounds().right() - 4);
    EXPECT_EQ(e[2].child_elements().size(), 1u) << "no caption: only the chip";
    // Ruler of 40: 32 cells numbered 0 to 31.
    const auto ruler = test::texts_of(e[3]);
    ASSERT_EQ(ruler.size(), 32u);
    EXPECT_EQ(ruler.front(), "0");
    EXPECT_EQ(ruler.back(), "31");
    // Bits 5 of 4: lit, dark, lit, dark; 40 bits of all ones: 32 lit dots.
    const auto& dots = e[4].child_elements()[1].child_elements();
    ASSERT_EQ(dots.size(), 4u);
    std::string lit;
    // Reads the dots from left to right, writing 1 for an accent background and 0 for any other.
    for (const Element& d : dots) lit += d.style_record().background == solid_background(theme.accent) ? '1' : '0';
    // 5 is 0101 in binary, but the lowest bit is drawn first, hence 1010.
    EXPECT_EQ(lit, "1010");
    EXPECT_EQ(e[4].child_elements()[1].child_elements()[1].style_record().background,
              solid_background(theme.surface_raised));
    // The requested 40 is limited to the 32 bits that the value has.
    EXPECT_EQ(e[5].child_elements()[1].child_elements().size(), 32u);
    // Meters: a quarter filled, the signed text in the muted colour; zero in the disabled one.
    const Element& fill = e[6].child_elements()[1].child_elements()[0];
    // Level -3 of 12 fills a quarter from its magnitude; the sign appears only in the text.
    EXPECT_FLOAT_EQ(fill.bounds().size.width, e[6].child_elements()[1].bounds().size.width * 0.25f);
    EXPECT_EQ(fill.style_record().background, solid_background(theme.accent));
    EXPECT_EQ(test::texts_of(e[6]).back(), "    -3");
    EXPECT_EQ(e[6].child_elements()[2].style_record().text.colour, theme.text_secondary);
    EXPECT_EQ(test::texts_of(e[7]).back(), "    +0");
    EXPECT_EQ(e[7].child_elements()[2].style_record().text.colour, theme.text_faint);
    // The fill element exists even at level 0, with no width, so the meter keeps the same
    // children.
    EXPECT_FLOAT_EQ(e[7].child_elements()[1].child_elements()[0].bounds().size.width, 0);
    EXPECT_EQ(test::texts_of(e[8]), (std::vector<std::string>{"a", "b"}));
}

TEST_F(StructuredViewTest, GroupsOpenThroughTheCallbackOrAlwaysWithoutOne) {
    // The fields are children, key, label, summary and highlight. The key is also the id of the
    // header, which is how the tests find and click a group.
    entry::Group inner{{StructuredEntry::field("Leaf", "1")}, "inner", "Inner", "", false};
    entry::Group outer{{StructuredEntry{inner}}, "outer", "Outer", "2 ch", true};
    entry::Group empty{{}, "empty", "Empty", "", false};
    sections = {StructuredSection::untitled({StructuredEntry{outer}, StructuredEntry{empty}})};
    start();
    EXPECT_NE(h.find("outer"), nullptr);
    // The outer key is not yet in the set, so only its header is built.
    EXPECT_EQ(h.find("inner"), nullptr) << "closed: children not built";
    // The header: the expander and the label on the first line, then the summary.
    EXPECT_EQ(h.find("outer")->child_elements()[0].child_elements()[1].style_record().text.colour, theme.accent)
        << "highlighted label";
    EXPECT_EQ(test::texts_of(*h.find("outer")).back(), "2 ch");
    // The callback adds "outer" to the set and asks for a frame; the run after it draws the
    // children.
    h.click(h.centre("outer"));
    h.run();
    ASSERT_NE(h.find("inner"), nullptr);
    // One level of nesting indents by 12 px, so the leaf two levels down is at 24.
    EXPECT_FLOAT_EQ(h.bounds("inner")->origin.x - h.bounds("outer")->origin.x, 12);
    h.click(h.centre("inner"));
    h.run();
    ASSERT_NE(h.find("inner"), nullptr);
    // From the header up to its group, then into the second child, which holds the group's
    // contents.
    const Element& leaf = h.find("inner")->parent()->child_elements()[1].child_elements()[0];
    EXPECT_FLOAT_EQ(leaf.bounds().origin.x - h.bounds("outer")->origin.x, 24);
    // A group without children has an empty slot and still toggles.
    EXPECT_TRUE(h.find("empty")->child_elements()[0].child_elements()[0].child_elements().empty());
    h.click(h.centre("empty"));
    h.click(h.centre("outer"));
    h.run();
    // One report for each click, in order. "outer" is there twice because the second click takes
    // its key out of the set again.
    EXPECT_EQ(toggled, (std::vector<std::string>{"outer", "inner", "empty", "outer"}));
    EXPECT_EQ(h.find("inner"), nullptr) << "second click closed it again";

    // Without a callback (the cartridge view): everything open, nothing reacts.
    with_callback = false;
    // Emptied so that the groups below can only be open because there is no callback.
    expanded.clear();
    show();
    EXPECT_NE(h.find("inner"), nullptr);
    // Without a callback the header does not set a cursor, so it does not look clickable.
    EXPECT_EQ(h.style("outer")->cursor, std::nullopt);
    h.click(h.centre("outer"));
    // The count from before is unchanged, so this click reported nothing.
    EXPECT_EQ(toggled.size(), 4u);
}

// Draws a whole panel around shared content. Content, collapsed state and open groups are read on
// a build, so a test swaps one of them and calls show().
struct StructuredPanelTest : test::CoreViewHarness {
    std::shared_ptr<const StructuredContent> content;
    std::optional<KeySet> kept;  // the debugger's set for the panel, none until the first toggle
    bool collapsed = false;
    // Made once and handed to every rebuilt panel, so the scroll state does not belong to a single
    // frame.
    ScrollHandle scroll = std::make_shared<ScrollState>();

    // The builder keeps the pointer, not a copy of the text, so the id must outlive the fixture's
    // draws; string literals do.
    void start(const char* id) {
        build = [this, id] {
            PanelHeader header{id, "Panel", std::nullopt, std::nullopt, collapsed};
            // The panel gets an empty set while no set exists yet, which leaves all groups closed.
            StructuredPanel p =
                StructuredPanel::make(header, content).track_scroll(scroll).set_expansion(kept.value_or(KeySet{}));
            p.on_toggle_group = std::make_shared<const std::function<void(const SharedString&, Window&, App&)>>(
                [this](const SharedString& key, Window& w, App&) {
                    // The first toggle creates the set. It then stays, even when the last key is
                    // taken out.
                    if (!kept) kept.emplace();
                    // Erasing reports whether the key was there: if so the group is now closed,
                    // otherwise it is added and opens.
                    if (!kept->erase(key)) kept->insert(key);
                    w.refresh();
                });
            return std::move(p).into_element();
        };
        show();
    }
};

TEST_F(StructuredPanelTest, SnesDmaChannelsOpenAndCloseByKey) {
    content = std::make_shared<const StructuredContent>(snes().structured_panel("dma", std::nullopt));
    start("dma");
    ASSERT_NE(h.find("dma.structured"), nullptr);
    EXPECT_EQ(h.find("dma.structured")->style_record().overflow_y, Overflow::Scroll);
    ASSERT_NE(h.find("dma-0"), nullptr);
    // The number of texts serves as a measure of what is open, so the test does not depend on the
    // channel's contents.
    const std::size_t closed = test::texts_of(*h.find("dma.structured")).size();
    h.click(h.centre("dma-0"));
    h.run();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->contains(SharedString("dma-0")));
    EXPECT_GT(test::texts_of(*h.find("dma.structured")).size(), closed) << "channel 0's rows are shown";
    h.click(h.centre("dma-0"));
    h.run();
    // Exactly the first count again: closing removes all that opening added.
    EXPECT_EQ(test::texts_of(*h.find("dma.structured")).size(), closed);
}

TEST_F(StructuredPanelTest, NotesEmptyContentAndCollapse) {
    // The voice inspector: its note in the header, its two blocks sharing a row.
    auto voice = snes().structured_panel("audio_inspector", 0);
    ASSERT_TRUE(voice.summary);
    content = std::make_shared<const StructuredContent>(voice);
    start("audio_inspector");
    // The content's summary becomes the detail text in the panel's header.
    EXPECT_EQ(test::detail_text(*h.find("audio_inspector"), theme), voice.summary->str());
    const Element& column = h.find("audio_inspector.structured")->child_elements()[0];
    ASSERT_EQ(column.child_elements().size(), 2u) << "the untitled head, then Signal and Voice state in one row";
    EXPECT_EQ(column.child_elements()[1].child_elements().size(), 2u);

    // Empty content: no detail, an empty scroll area.
    content = std::make_shared<const StructuredContent>();
    // Still drawn under the id "audio_inspector", because the builder from start() is reused and
    // only the content changes.
    show();
    EXPECT_EQ(test::detail_text(*h.find("audio_inspector"), theme), std::nullopt);
    EXPECT_TRUE(h.find("audio_inspector.structured")->child_elements()[0].child_elements().empty());

    // The GBA core's DMA panel: a note and no sections.
    auto dma = gba().structured_panel("dma", std::nullopt);
    content = std::make_shared<const StructuredContent>(dma);
    show();
    // Compares only whether a note is present, not its wording.
    EXPECT_EQ(test::detail_text(*h.find("audio_inspector"), theme).has_value(), dma.summary.has_value());

    // Collapsed: the frame hides the body.
    collapsed = true;
    show();
    // The body is not in the tree at all when collapsed, while the panel's own element stays.
    EXPECT_EQ(h.find("audio_inspector.structured"), nullptr);
    EXPECT_NE(h.find("audio_inspector"), nullptr);
}

TEST_F(StructuredPanelTest, GroupsSharingAKeyOpenTogether) {
    // Open state is stored by key and not by group, so one click on either header has to open
    // both.
    entry::Group a{{StructuredEntry::field("x", "1")}, "same", "A", "", false};
    entry::Group b{{StructuredEntry::field("y", "2")}, "same", "B", "", false};
    content = std::make_shared<const StructuredContent>(
        StructuredContent{{StructuredSection::untitled({StructuredEntry{a}, StructuredEntry{b}})}, std::nullopt});
    start("p");
    h.click(h.centre("same"));
    h.run();
    const auto texts = test::texts_of(*h.find("p.structured"));
    // Both children appear after a single click. The empty summaries add no text of their own.
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "x", "1", "B", "y", "2"}));
}

// A running game changes a few values at a time: only the entries that show something else are drawn again (laid
// out, their texts shaped); the others are kept with their layout, and a kept group header's click still toggles.
TEST_F(StructuredPanelTest, OnlyTheEntriesThatChangedAreDrawnAgain) {
    // The values a case may change; all else in the content is the same from one build to the
    // next.
    struct Shown {
        std::string a = "1", c = "3";
        std::int32_t level = 5;
        bool lamp = false;
    };
    // Returns a new object on each call, even for equal values. Entries must therefore be compared
    // by what they show: a comparison of pointers would draw everything again.
    const auto make = [](const Shown& v) {
        entry::Group g{{StructuredEntry::field("c", v.c)}, "g", "G", "", false};
        entry::Meter m{"level", v.level, 100, true};
        entry::Flags f{{{"IRQ", v.lamp}}, "", 0};
        return std::make_shared<const StructuredContent>(StructuredContent{
            {StructuredSection::make("Block", {StructuredEntry::field("a", v.a), StructuredEntry::field("b", "2"),
                                               StructuredEntry{g}, StructuredEntry{m}, StructuredEntry{f}})},
            std::nullopt});
    };
    // Starts from the same values in each case, applies one change, and gives the work expected in
    // the next frame.
    struct Case {
        const char* name;
        std::function<void(Shown&)> change;
        bool open;               // the group opened before the change
        std::uint32_t rendered;  // of the five entries; the panel's header is kept throughout
        std::uint64_t shaped;    // lines shaped
    };
    // A closed group's child is not on screen, so changing it costs nothing. A field or a meter
    // shapes its label and its value, hence 2, and the lamp only its chip's text, hence 1.
    const Case cases[] = {
        {"nothing changed", [](Shown&) {}, false, 0, 0},
        {"a field's value", [](Shown& v) { v.a = "10"; }, false, 1, 2},
        {"a closed group's child", [](Shown& v) { v.c = "30"; }, false, 0, 0},
        // Its label, its summary (a wrapped text, asked again as it is measured and painted) and the child's two.
        {"an open group's child", [](Shown& v) { v.c = "30"; }, true, 1, 1 + 3 + 2},
        {"a meter", [](Shown& v) { v.level = -7; }, false, 1, 2},
        {"a lamp", [](Shown& v) { v.lamp = true; }, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        content = make(shown);
        // Drops the toggles of the previous case, which ended with a click on the group.
        kept.reset();
        if (c.open) kept = KeySet{SharedString("g")};
        start("p");
        show();  // the first frame built every entry; this one keeps them all
        // Changes the values only; the content on screen keeps the old ones until it is made again
        // below.
        c.change(shown);
        content = make(shown);
        // The counter runs on from earlier frames, so it is read just before the draw and the
        // difference is used.
        const std::uint64_t asked = h.text_system().lines_asked();
        show();
        const auto& views = h.window().last_frame_views();
        EXPECT_EQ(views.rendered, c.rendered);
        // Seven views are counted in the frame, more than the five entries. One entry drawn again
        // leaves 7 - 1 = 6 kept.
        EXPECT_EQ(views.kept, 7 - c.rendered);
        EXPECT_EQ(views.layout_kept, 7 - c.rendered) << "the kept entries keep their layout";
        // An upper limit rather than an exact count, so a frame that shapes fewer lines passes
        // too.
        EXPECT_LE(h.text_system().lines_asked() - asked, c.shaped) << "the kept entries' texts are not shaped again";
        // The group's header, kept or drawn again, toggles the group.
        h.click(h.centre("g"));
        h.run();
        // The click reverses the starting state: a closed group's key is now in the set, and an
        // open group's key is gone while the set remains.
        EXPECT_EQ(kept.has_value() && kept->contains(SharedString("g")), !c.open);
    }
}

}  // namespace
}  // namespace zelvo::torvel
