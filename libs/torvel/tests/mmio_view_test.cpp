/*
 * Checks how groups of memory-mapped registers become one flat list of entries, and how the widget
 * draws that list. The first tests call MmioWidget::entries directly and compare order, nesting
 * and expansion. The others build the widget from the fixture's groups, expanded keys and focus
 * group whenever show() draws a frame, then read texts, colours and indents by a row's index in
 * the list. The toggle callback only records keys, so expansion changes only when a test changes
 * the set. The last test counts which rows a new frame draws again and which it keeps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image.hpp"
#include "views_support.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using models::debugger::MmioField;
using models::debugger::MmioGroup;
using models::debugger::MmioRow;

// Reduces the entries to the group names in list order. An entry's group is an index into the
// vector passed in, not a position in the reordered list, so the names are read from the original
// groups.
std::vector<std::string> group_order(const std::vector<MmioGroup>& groups, std::optional<SharedString> focus) {
    std::vector<std::string> out;
    for (const MmioEntry& e : MmioWidget::entries(groups, focus, {}))
        if (e.kind == MmioEntry::Kind::Group) out.push_back(groups[e.group].name.str());
    return out;
}

// A register with a fixed value of 0x5A, shown as "$5A". The id is also the key that expands it,
// and the state selects the colour of the value.
MmioRow reg(const char* id, const char* name, std::vector<MmioField> fields = {}, std::uint8_t state = 0) {
    MmioRow r;
    r.id = id;
    r.name = name;
    r.address = "$00";
    r.value = 0x5A;
    r.width = 8;
    r.value_state = state;
    r.fields = std::move(fields);
    return r;
}
// The children come last here so that they can be left out, although MmioField holds them first.
MmioField field(const char* name, const char* bits, const char* text, std::uint32_t value, bool flag,
                std::vector<MmioField> children = {}) {
    return MmioField{std::move(children), name, bits, text, value, flag};
}

TEST(MmioEntries, FocusGroupFirstOthersInOrder) {
    const std::vector<MmioGroup> g{{"PPU", {reg("a", "A")}}, {"APU", {reg("b", "B")}}, {"DMA", {reg("c", "C")}}};
    using V = std::vector<std::string>;
    EXPECT_EQ(group_order(g, SharedString("DMA")), (V{"DMA", "PPU", "APU"}));
    // A focus that matches no group leaves the order as it was, the same as having no focus.
    EXPECT_EQ(group_order(g, SharedString("SA-1")), (V{"PPU", "APU", "DMA"}));
    EXPECT_EQ(group_order(g, std::nullopt), (V{"PPU", "APU", "DMA"}));

    // The real core's groups with a workspace's focus: the coprocessor block moves to the front.
    auto core = snes::debug::test::make_core({.map_mode = 0x23, .chipset = 0x34});
    // The core is dereferenced below, so a failed creation has to end the test here.
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(group_order(core->mmio_registers(), SharedString("SA-1")),
              (V{"SA-1", "PPU", "APU", "SPC", "DMA", "CPU", "Other"}));
}

TEST(MmioEntries, ExpandedRegistersListEveryFieldDepthFirst) {
    const std::vector<MmioGroup> g{{"X",
                                    {reg("r0", "R0",
                                         {field("a", "[0]", "on", 1, true, {field("a0", "[0]", "$0", 0, false)}),
                                          field("b", "[1]", "off", 0, true)}),
                                     reg("r1", "R1", {field("c", "[0]", "$1", 1, false)})}}};
    // "gone" names no register and has no effect. r1 is not in the set, so its field is missing
    // from the list.
    const auto e = MmioWidget::entries(g, std::nullopt, {SharedString("r0"), SharedString("gone")});
    std::vector<std::string> shape;
    for (const MmioEntry& x : e) {
        // Each entry becomes a letter, its field path and, for a register, the expansion sign. F00
        // is thus child 0 of field 0, and it comes before F1 because children follow their parent
        // directly.
        std::string s = x.kind == MmioEntry::Kind::Group ? "G" : x.kind == MmioEntry::Kind::Register ? "R" : "F";
        for (std::size_t i : x.path) s += std::to_string(i);
        if (x.kind == MmioEntry::Kind::Register) s += x.expanded ? "+" : "-";
        shape.push_back(s);
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"G", "R+", "F0", "F00", "F1", "R-"}));
}

struct MmioViewTest : test::ViewHarness {
    MmioGroups groups;
    KeySet expanded;
    std::optional<SharedString> focus;
    std::vector<std::string> toggled;
    bool with_callback = true;
    std::string tag;  // appended to the keys the callback of the widget built next reports

    void start() {
        // The closure reads the fixture's fields at the time of each build, so a test changes them
        // and calls show() to get a new widget.
        build = [this] {
            MmioWidget w = MmioWidget::make(groups).set_expansion(expanded).set_focus_group(focus);
            // Without the callback the widget has nothing to report a click to, which is the case
            // the inert rows need. The tag is captured by value, so a callback keeps reporting the
            // tag of the widget it was made for.
            if (with_callback)
                w.on_toggle_row = std::make_shared<const std::function<void(const SharedString&, Window&, App&)>>(
                    [this, t = tag](const SharedString& key, Window&, App&) { toggled.push_back(key.str() + t); });
            return std::move(w).into_element();
        };
        show();
    }
    // The list element is absent when there are no registers, so this may be used only after a
    // frame that shows at least one.
    const Element& list() { return *h.find("mmio-list"); }
};

TEST_F(MmioViewTest, EmptyListsShowNoRegisters) {
    // No groups at all and groups without rows must look alike: the group names do not appear
    // either.
    for (auto g : {std::vector<MmioGroup>{}, std::vector<MmioGroup>{{"PPU", {}}, {"APU", {}}}}) {
        groups = std::make_shared<const std::vector<MmioGroup>>(g);
        start();
        EXPECT_EQ(test::detail_text(*h.find("mmio"), theme), "0");
        EXPECT_EQ(h.find("mmio-list"), nullptr);
        EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"MMIO", "0", "No registers"}));
    }
}

TEST_F(MmioViewTest, SnesRegistersExpandIntoTheirFields) {
    auto core = snes::debug::test::make_core();
    ASSERT_NE(core, nullptr);
    auto regs = core->mmio_registers();
    std::size_t count = 0;
    // Rows are counted, not their fields. The detail is compared with this sum while one register
    // is open, so counting the open fields would show.
    for (const auto& g : regs) count += g.rows.size();
    ASSERT_EQ(regs[0].rows[0].id, "mmio-2100");
    // Copied before regs is moved into the shared pointer below.
    const auto inidisp_fields = regs[0].rows[0].fields;
    ASSERT_FALSE(inidisp_fields.empty());
    groups = std::make_shared<const std::vector<MmioGroup>>(std::move(regs));
    expanded = {SharedString("mmio-2100")};
    start();
    EXPECT_EQ(test::detail_text(*h.find("mmio"), theme), std::to_string(count)) << "registers only";

    // Group header, INIDISP, its fields, then the next register.
    EXPECT_EQ(test::texts_of(list().child_elements()[0]), std::vector<std::string>{"PPU"});
    const Element& inidisp = list().child_elements()[1];
    EXPECT_EQ(inidisp.element_id(), std::optional<ElementId>(ElementId("mmio-2100")));
    EXPECT_EQ(inidisp.child_elements()[0].child_elements()[0].icon_path().view(), "icons/lucide/chevron-down.svg");
    EXPECT_EQ(test::texts_of(inidisp)[0], "INIDISP");
    EXPECT_EQ(test::texts_of(inidisp)[1], "$2100");
    // Field i is at 2 + i, after the group header and the register. This holds as long as none of
    // these fields has children, which would take rows in between.
    for (std::size_t i = 0; i < inidisp_fields.size(); ++i) {
        const Element& row = list().child_elements()[2 + i];
        EXPECT_EQ(test::texts_of(row),
                  (std::vector<std::string>{inidisp_fields[i].bits.str(), inidisp_fields[i].name.str(),
                                            inidisp_fields[i].value_text.str()}));
        // Fields directly under a register are indented by 24 px. The value_or(-1) turns an
        // unresolved padding into a failed comparison.
        EXPECT_FLOAT_EQ(row.style_record().padding.left.resolve(16, 0).value_or(-1), 24);
        EXPECT_FLOAT_EQ(row.bounds().size.height, 22);
    }
    const Element& next = list().child_elements()[2 + inidisp_fields.size()];
    EXPECT_EQ(next.child_elements()[0].child_elements()[0].icon_path().view(), "icons/lucide/chevron-right.svg");

    // A click on a register with fields reports its key; the debugger owns the set.
    h.click(h.centre("mmio-2100"));
    EXPECT_EQ(toggled, std::vector<std::string>{"mmio-2100"});
    EXPECT_EQ(h.style("mmio-2100")->cursor, std::optional(CursorStyle::PointingHand));
}

TEST_F(MmioViewTest, GbaKeysAndInertRows) {
    gba::debug::GbaDebugCore core(std::vector<std::uint8_t>(0x400, 0), SharedString("mmio.gba"));
    auto regs = core.mmio_registers();
    ASSERT_FALSE(regs.empty());
    // The id is copied here because regs is moved away before it is used to find the row.
    const SharedString first = regs[0].rows[0].id;
    EXPECT_EQ(first.view().substr(0, 9), "gba.mmio.");
    groups = std::make_shared<const std::vector<MmioGroup>>(std::move(regs));
    with_callback = false;
    start();
    ASSERT_NE(h.find(first), nullptr);
    h.click(h.centre(first));
    EXPECT_TRUE(toggled.empty());
    EXPECT_NE(h.style(first)->cursor, std::optional(CursorStyle::PointingHand)) << "no callback: inert";
}

TEST_F(MmioViewTest, FieldColoursDepthAndValueStates) {
    groups = std::make_shared<const std::vector<MmioGroup>>(
        std::vector<MmioGroup>{{"A",
                                {reg("nested", "N",
                                     {field("on", "[0]", "on", 1, true, {field("deep", "[0]", "$1", 1, false)}),
                                      field("off", "[1]", "off", 0, true)}),
                                 reg("bare", "B", {}, 2), reg("s3", "C", {}, 3), reg("s1", "D", {}, 1),
                                 reg("s5", "E", {}, 5), reg("s4", "F", {}, 4)}}});
    expanded = {SharedString("nested"), SharedString("bare")};
    start();
    // The value is the last child of a row. With both keys expanded the indices are: 0 group, 1
    // nested, 2 on, 3 deep, 4 off, 5 bare, then 6 to 9 for s3, s1, s5 and s4.
    auto value_colour = [&](std::size_t k) {
        return list().child_elements()[k].child_elements().back().style_record().text.colour;
    };
    EXPECT_EQ(value_colour(2), theme.accent) << "on";
    EXPECT_EQ(value_colour(3), theme.text_secondary) << "a plain field";
    // One level deeper adds 12 px to the 24 of a top-level field.
    EXPECT_FLOAT_EQ(list().child_elements()[3].style_record().padding.left.resolve(16, 0).value_or(-1), 36);
    EXPECT_EQ(value_colour(4), theme.text_muted) << "off";
    // A register without fields: empty expander slot, even with its key expanded; not clickable.
    EXPECT_TRUE(list().child_elements()[5].child_elements()[0].child_elements().empty());
    h.click(h.centre("bare"));
    EXPECT_TRUE(toggled.empty());
    // From here on the colours follow the value state: 2 and 3 give error, 1 and 5 info, 4 accent.
    EXPECT_EQ(value_colour(5), theme.error);
    EXPECT_EQ(value_colour(6), theme.error);
    EXPECT_EQ(value_colour(7), theme.info);
    EXPECT_EQ(value_colour(8), theme.info);
    EXPECT_EQ(value_colour(9), theme.accent);
    EXPECT_EQ(test::texts_of(list().child_elements()[9]).back(), "$5A");
}

// While a game runs the registers change a few at a time: a row is drawn again, laid out and its texts shaped, only
// when what it shows changed; the others are kept with their layout. A kept row's click reaches the latest toggle.
TEST_F(MmioViewTest, OnlyTheRowsThatChangedAreDrawnAgain) {
    // Five rows while r0 is closed: the header and four registers. In each case rendered and kept
    // add up to the rows of the new frame, which is six once r0 is open.
    const std::vector<MmioGroup> base{
        {"A",
         {reg("r0", "R0", {field("f", "[0]", "on", 1, true)}), reg("r1", "R1"), reg("r2", "R2"), reg("r3", "R3")}}};
    struct Case {
        const char* name;
        std::function<void(std::vector<MmioGroup>&, KeySet&)> change;
        std::uint32_t rendered, kept;  // rows of the list: the group header, four registers and the open fields
        std::uint64_t shaped;          // lines shaped at most: three texts a row drawn again, none a kept one
    };
    const Case cases[] = {
        {"nothing changed", [](std::vector<MmioGroup>&, KeySet&) {}, 0, 5, 0},
        {"one value", [](std::vector<MmioGroup>& g, KeySet&) { g[0].rows[2].value = 0x12; }, 1, 4, 3},
        {"one value state", [](std::vector<MmioGroup>& g, KeySet&) { g[0].rows[3].value_state = 4; }, 1, 4, 3},
        {"two values", [](std::vector<MmioGroup>& g, KeySet&) { g[0].rows[1].value = g[0].rows[3].value = 1; }, 2, 3,
         6},
        // The opened register shows another chevron and its field is a new row; the rows below it move to other
        // places of the list, where they are built again.
        {"a register opened", [](std::vector<MmioGroup>&, KeySet& open) { open.insert(SharedString("r0")); }, 5, 1,
         5 * 3 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the base groups with nothing open, so the cases do not
        // depend on each other.
        groups = std::make_shared<const std::vector<MmioGroup>>(base);
        expanded = {};
        toggled.clear();
        tag = " first";
        start();
        show();  // the first frame built every row; this one keeps them all
        std::vector<MmioGroup> next = base;
        c.change(next, expanded);
        // The vector is a new object even when nothing changed. The first case still expects five
        // kept rows, so rows must be compared by what they show and not by the pointer to their
        // groups.
        groups = std::make_shared<const std::vector<MmioGroup>>(std::move(next));
        tag = " latest";
        // Read after the two opening frames, so the difference taken below covers only the frame
        // under test.
        const std::uint64_t shaped = h.text_system().lines_asked();
        show();
        const auto& views = h.window().last_frame_views();
        EXPECT_EQ(views.inner_rendered, c.rendered);
        EXPECT_EQ(views.inner_kept, c.kept);
        // Taking off views.kept leaves the inner rows, which are the ones counted in c.kept.
        EXPECT_EQ(views.layout_kept - views.kept, c.kept) << "the kept rows keep their layout";
        EXPECT_LE(h.text_system().lines_asked() - shaped, c.shaped) << "the kept rows' texts are not shaped again";
        // Kept or drawn again, r0's click reaches the toggle of this frame's widget.
        h.click(h.centre("r0"));
        // A kept row that still held the callback it was built with would report "r0 first".
        EXPECT_EQ(toggled, std::vector<std::string>{"r0 latest"});
    }
}

}  // namespace
}  // namespace zelvo::torvel
