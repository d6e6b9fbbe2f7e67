/*
 * Builds the debugger's panels in a headless window and checks what they draw, copy and report.
 * Each widget test sets the fixture's build closure over local records, calls show() to draw a
 * frame, then changes the records and shows again, so one test covers several states. Two tests
 * count which parts of a panel are kept between frames, and two feed the records of the GBA and
 * SNES cores through the widgets. The maths for columns, thumbnails and scopes is tested directly,
 * without a window, and a final test compares the drawn scopes with a stored picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/debugger/breakpoints.hpp"
#include "zelvo/torvel/widgets/debugger/callstack.hpp"
#include "zelvo/torvel/widgets/debugger/cartridge.hpp"
#include "zelvo/torvel/widgets/debugger/controls.hpp"
#include "zelvo/torvel/widgets/debugger/cpu.hpp"
#include "zelvo/torvel/widgets/debugger/log.hpp"
#include "zelvo/torvel/widgets/debugger/savestates.hpp"
#include "zelvo/torvel/widgets/debugger/scopes.hpp"
#include "zelvo/ui/kept_picture.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using models::debugger::ChannelScope;
using models::debugger::RegisterEntry;
using models::debugger::RegisterView;

// Compares whole texts, not parts of them, so looking for "2" is not satisfied by "$0012".
bool has_text(const Element& e, const std::string& s) {
    const auto all = test::texts_of(e);
    return std::find(all.begin(), all.end(), s) != all.end();
}

using WidgetTest = test::CoreViewHarness;

// --- run controls ---

TEST_F(WidgetTest, ControlsUntilRowOnlyWithTargets) {
    // The build closure captures these by reference, so changing one and calling show() again is
    // enough to draw the new state.
    std::vector<std::string> until;
    std::vector<models::debugger::LabeledId> targets;
    bool running = true;
    bool with_callbacks = true;
    int runs = 0;
    build = [&] {
        ControlsWidget w;
        w.targets = targets;
        w.running = running;
        if (with_callbacks) {
            w.on_run = [&](const ClickEvent&, Window&, App&) { ++runs; };
            // One callback serves the whole row of targets, and the id passed to it tells which
            // button was clicked.
            w = std::move(w).with_until(std::make_shared<const std::function<void(const SharedString&, Window&, App&)>>(
                [&](const SharedString& id, Window&, App&) { until.push_back(id.str()); }));
        }
        return std::move(w).into_element();
    };
    show();
    EXPECT_FALSE(has_text(root(), "UNTIL")) << "no step targets, no second row";
    EXPECT_EQ(h.find("until-vblank"), nullptr);
    // Running lights the run button; the pause button is the plain one that hovers.
    EXPECT_EQ(h.style("ctrl-run")->background, solid_background(theme.colour(10)));
    EXPECT_EQ(h.style("ctrl-pause")->background, solid_background(theme.colour(2)));
    h.click(h.centre("ctrl-run"));
    EXPECT_EQ(runs, 1) << "the lit button still acts";

    // With targets present the second row appears, and with running off the lit background moves
    // from the run button to the pause button.
    targets = {models::debugger::LabeledId::make("vblank", "VBlank"), models::debugger::LabeledId::make("irq", "IRQ")};
    running = false;
    show();
    EXPECT_TRUE(has_text(root(), "UNTIL"));
    EXPECT_EQ(h.style("ctrl-pause")->background, solid_background(theme.colour(10)));
    h.click(h.centre("until-irq"));
    EXPECT_EQ(until, std::vector<std::string>{"irq"});

    // Without callbacks the buttons are inert and their icons faint; the lit one stays lit.
    with_callbacks = false;
    // The clicks after this frame must leave both counts where they were: one run and one "until"
    // call.
    show();
    h.click(h.centre("ctrl-run"));
    h.click(h.centre("until-vblank"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(until.size(), 1u);
    EXPECT_EQ(h.style("ctrl-pause")->background, solid_background(theme.colour(10)));
    EXPECT_EQ(h.find("ctrl-run")->child_elements()[0].style_record().text.colour, theme.colour(9));
}

// --- registers ---

TEST(CpuColumns, WidestRegisterPicksTheColumns) {
    // The third value of an entry is its width in bits. The widest register decides for the whole
    // grid, so a single 32-bit one is enough to go from three columns to two.
    RegisterView v;
    v.registers = {{"A", 0, 8, 0}, {"X", 0, 16, 0}, {"P", 0, 24, 0}};
    EXPECT_EQ(cpu::column_count(v), 3u) << "24 bits keep three columns";
    v.registers.push_back({"PC", 0, 32, 0});
    EXPECT_EQ(cpu::column_count(v), 2u);
}

TEST_F(WidgetTest, CpuGridRowsCopyAndChangeMark) {
    auto view = std::make_shared<RegisterView>();
    // Sixteen bits are shown as four hex digits, so the value 0x12 reads "$0012", both on screen
    // and in the clipboard.
    for (int i = 0; i < 10; ++i) view->registers.push_back({SharedString("R" + std::to_string(i)), 0x12, 16, 0});
    // Element ids are built from the register's name, so the first cell is found as "cpu-reg-PC"
    // and there is no "cpu-reg-R0".
    view->registers[0].name = SharedString("PC");
    view->registers[0].highlight = 3;
    view->mode = SharedString("");
    build = [&] { return CpuWidget::make(view).into_element(); };
    show();
    const Element* pc = h.find("cpu-reg-PC");
    ASSERT_NE(pc, nullptr);
    EXPECT_TRUE(has_text(root(), "$0012"));
    h.click(h.centre("cpu-reg-PC"));
    ASSERT_TRUE(h.platform().clipboard.has_value());
    EXPECT_EQ(h.platform().clipboard->text(), "$0012");
    EXPECT_EQ(cpu::value_colour(theme, 3), theme.colour(20)) << "a changed register in soft red";
    // Ten registers in three columns: four rows, the last with one cell.
    const float y0 = h.bounds("cpu-reg-R1")->origin.y, y9 = h.bounds("cpu-reg-R9")->origin.y;
    // The row is the index divided by three: PC, R1 and R2 share row 0, R3 opens row 1, R8 ends
    // row 2 and R9 stands alone in row 3.
    EXPECT_EQ(h.bounds("cpu-reg-R2")->origin.y, y0);
    EXPECT_GT(h.bounds("cpu-reg-R3")->origin.y, y0);
    EXPECT_GT(y9, h.bounds("cpu-reg-R8")->origin.y);
}

// While a game runs a few registers change each frame: the grid's rows whose registers kept their values are kept
// whole, in a row that changed only the changed cell is drawn again (its two texts shaped), and so for the flags.
TEST_F(WidgetTest, CpuRegistersThatKeptTheirValuesAreKept) {
    // Returns a new record with equal values on each call. The "nothing changed" case therefore
    // passes only if the widget compares contents and not pointers.
    const auto make = [] {
        auto v = std::make_shared<RegisterView>();
        for (int i = 0; i < 6; ++i) v->registers.push_back({SharedString("R" + std::to_string(i)), 0x12, 16, 0});
        v->flags = {{"N", false}, {"Z", true}};
        v->mode = SharedString("ARM");
        return v;
    };
    // The expected work for one change. The inner numbers cover just the top-level parts that were
    // built again: cells inside a kept row appear in neither count, which is why a change to one
    // cell expects two kept cells and not five.
    struct Case {
        const char* name;
        std::function<void(RegisterView&)> change;
        std::uint32_t rendered, inner_rendered, inner_kept;  // rows, flags and the header; cells and chips
        // An upper limit on the text lines shaped; a cell has two, its name and its value, and a
        // flag chip has one.
        std::uint64_t shaped;
    };
    // Six registers in three columns: two rows. Top level: the header, the two rows and the flags; inside them the
    // six cells and the two chips.
    const Case cases[] = {
        {"nothing changed", [](RegisterView&) {}, 0, 0, 0, 0},
        {"one value", [](RegisterView& v) { v.registers[4].value = 0x99; }, 1, 1, 2, 2},
        {"one mark", [](RegisterView& v) { v.registers[0].highlight = 3; }, 1, 1, 2, 2},
        {"two rows", [](RegisterView& v) { v.registers[1].value = v.registers[5].value = 1; }, 2, 2, 4, 4},
        {"a flag", [](RegisterView& v) { v.flags[0].set = true; }, 1, 1, 1, 1},
        // The header shows the mode after the title: both are shaped again.
        {"the mode", [](RegisterView& v) { v.mode = SharedString("Thumb"); }, 1, 0, 0, 2},
    };
    std::shared_ptr<RegisterView> view;
    build = [&] { return CpuWidget::make(view).into_element(); };
    // Taking "one value" as an example: register 4 sits in row 4 / 3 = 1, so that row is built
    // again, and in it one cell is drawn and two are kept. In "two rows", registers 1 and 5 fall
    // in rows 0 and 1, which gives two rendered and four kept cells.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Going back to the base record first keeps the change of the previous case from counting
        // in this one.
        view = make();
        show();
        show();  // the first frame built everything; this one keeps it all
        // The change goes into a separate record, so the one handed to the previous frame stays as
        // it was drawn and there is a difference to find.
        std::shared_ptr<RegisterView> next = make();
        c.change(*next);
        view = next;
        // The counter runs on across frames, so the work of one frame is the difference between
        // two readings.
        const std::uint64_t asked = h.text_system().lines_asked();
        show();
        const auto& views = h.window().last_frame_views();
        EXPECT_EQ(views.rendered, c.rendered);
        // The header, two rows and the flags make four top-level parts, and each is either
        // rendered or kept.
        EXPECT_EQ(views.kept, 4 - c.rendered);
        EXPECT_EQ(views.inner_rendered, c.inner_rendered);
        EXPECT_EQ(views.inner_kept, c.inner_kept);
        EXPECT_LE(h.text_system().lines_asked() - asked, c.shaped) << "kept cells are not shaped again";
    }
    // A kept cell still copies its value.
    h.click(h.centre("cpu-reg-R2"));
    ASSERT_TRUE(h.platform().clipboard.has_value());
    EXPECT_EQ(h.platform().clipboard->text(), "$0012");
}

// --- log ---

TEST(LogTarget, ReversedPieces) {
    // A target is split at "::" and its pieces are joined in reverse order. A single colon does
    // not split. The scan goes from the left, so "a:::b" gives "a" and ":b", hence ":b::a"; a
    // trailing "::" leaves an empty last piece, which comes out in front.
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c : {Case{"zelvo_debugger::app::actions", "actions::app::zelvo_debugger"}, Case{"plain", "plain"},
                   Case{"a::b::", "::b::a"}, Case{"a:b", "a:b"}, Case{"", ""}, Case{"a:::b", ":b::a"}})
        EXPECT_EQ(log::display_target(c.in), c.out) << c.in;
}

TEST_F(WidgetTest, LogRowsEmptyStateClearAndCollapse) {
    std::vector<LogEntry> entries;
    bool with_clear = false, collapsed = false;
    int toggles = 0;
    // Made once outside the closure, so the builds of this test share one list state.
    auto handle = std::make_shared<UniformListState>();
    build = [&] {
        LogWidget w = LogWidget::make(entries, handle);
        w.filter_input = div().id("filter").width(px(40)).height(px(20));
        // The handler does nothing, because its presence alone decides whether the clear button is
        // drawn.
        if (with_clear) w.on_clear = [](const ClickEvent&, Window&, App&) {};
        w.header.on_toggle = [&](const ClickEvent&, Window&, App&) { ++toggles; };
        w.header.collapsed = collapsed;
        return std::move(w).into_element();
    };
    show();
    EXPECT_TRUE(has_text(root(), "No log output"));
    EXPECT_TRUE(has_text(root(), "0")) << "the count as meta text";
    EXPECT_EQ(h.find("log-list"), nullptr);
    EXPECT_EQ(h.find("log-clear"), nullptr);

    // The target "a::b" is shown reversed as "b::a", and the meta text now counts three entries.
    entries = {{"a::b", "first", 0}, {"c", "second", 3}, {"d", "third", 2}};
    with_clear = true;
    show();
    EXPECT_TRUE(has_text(root(), "b::a"));
    EXPECT_TRUE(has_text(root(), "ERROR"));
    EXPECT_TRUE(has_text(root(), "3"));
    // Stripes on odd entries; the clear button after the caller's field.
    EXPECT_FALSE(h.style(ElementId(SharedString("log-row"), 0))->background.has_value());
    EXPECT_EQ(h.style(ElementId(SharedString("log-row"), 1))->background, solid_background(theme.colour(2)));
    EXPECT_GT(h.bounds("log-clear")->origin.x, h.bounds("filter")->origin.x);
    EXPECT_EQ(h.bounds("log-clear")->size.width, 26);

    // Collapsed: header only; the header click reaches the caller.
    collapsed = true;
    show();
    EXPECT_EQ(h.find("log-list"), nullptr);
    EXPECT_EQ(h.find("log-target"), nullptr);
    // A collapsed panel must still take clicks on its header, or the caller could not open it
    // again.
    h.click(h.centre("log"));
    EXPECT_EQ(toggles, 1);
}

// --- savestates ---

TEST(SavestateThumbnail, RefusesBadSizes) {
    // Four by three pixels at four bytes each, 48 bytes in all. A buffer that falls short of width
    // times height times four is refused, and so is a size with a zero side, even though the
    // buffer is then more than long enough.
    std::vector<std::uint8_t> px(4 * 3 * 4, 0xFF);
    EXPECT_TRUE(savestates::thumbnail_image(4, 3, px).has_value());
    EXPECT_FALSE(savestates::thumbnail_image(0, 3, px).has_value());
    EXPECT_FALSE(savestates::thumbnail_image(4, 0, px).has_value());
    EXPECT_FALSE(savestates::thumbnail_image(4, 3, std::span(px).first(px.size() - 4)).has_value())
        << "one pixel short";
}

TEST(SavestateThumbnail, BoxWidthFromTheFrameOrTheFirstThumbnail) {
    using Size2 = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // The first two results fit a box 56 px high: 56 * 256 / 224 = 64 and 56 * 240 / 160 = 84.
    // With neither a frame size nor a thumbnail the width is 75.
    EXPECT_EQ(savestates::thumbnail_width(Size2({256, 224}), {}), 64);
    EXPECT_EQ(savestates::thumbnail_width(Size2({240, 160}), {}), 84);
    EXPECT_EQ(savestates::thumbnail_width(std::nullopt, {}), 75);
    std::vector<std::uint8_t> px(256 * 224 * 4, 0);
    // The first row has no thumbnail, so the search has to go past it to the second.
    std::vector<SavestateSlot> rows(2);
    rows[1].thumbnail = savestates::thumbnail_image(256, 224, px);
    EXPECT_EQ(savestates::thumbnail_width(std::nullopt, rows), 64) << "the second row's thumbnail";
    // A zero height has no aspect ratio to work from. The size is dropped as a whole and the
    // thumbnail decides, as if no frame size had been given.
    EXPECT_EQ(savestates::thumbnail_width(Size2({240, 0}), rows), 64) << "a zero height is ignored";
}

TEST_F(WidgetTest, SavestatesRowsButtonsAndEmptyState) {
    std::vector<SavestateSlot> rows;
    std::vector<std::pair<SlotAction, std::string>> calls;
    std::vector<std::uint8_t> px(240 * 160 * 4, 0x80);
    build = [&] {
        // The frame size of 240 by 160 makes the thumbnail box 84 px wide.
        SavestatesWidget w = SavestatesWidget::make(rows, std::pair<std::uint32_t, std::uint32_t>{240, 160});
        w.selected = SharedString("quick");
        // One callback receives the actions of all the rows, each with the key of its slot.
        w.on_action = std::make_shared<const std::function<void(SlotAction, const SharedString&, Window&, App&)>>(
            [&](SlotAction a, const SharedString& k, Window&, App&) { calls.emplace_back(a, k.str()); });
        return std::move(w).into_element();
    };
    show();
    EXPECT_TRUE(has_text(root(), "No save slots"));
    EXPECT_EQ(h.find("savestate-list"), nullptr);

    // The last field tells whether the slot holds a state. The second slot holds none and has no
    // thumbnail either.
    rows = {{"quick", "Quick", "12 KiB", savestates::thumbnail_image(240, 160, px), true},
            {"3", "Slot 3", "empty", std::nullopt, false}};
    show();
    EXPECT_EQ(h.find("slot-quick")->child_elements()[0].bounds().size.width, 84);
    EXPECT_EQ(h.style("slot-quick")->background, solid_background(theme.colour(3))) << "selected";
    EXPECT_EQ(h.style("slot-3")->background, solid_background(theme.colour(2)));
    // On a filled slot the load button keeps the click to itself. The list checked below has no
    // Select for "quick", which would be there if the row had taken the click too.
    h.mouse_down(h.centre("slot-Load-quick"));
    h.mouse_up(h.centre("slot-Load-quick"));
    h.mouse_down(h.centre("slot-Load-3"));  // empty slot: its load button is inert, the row selects
    h.mouse_up(h.centre("slot-Load-3"));
    using P = std::pair<SlotAction, std::string>;
    // The exact list rules out extra calls as well as missing ones: one Load and one Select from
    // two clicks.
    EXPECT_EQ(calls, (std::vector<P>{{SlotAction::Load, "quick"}, {SlotAction::Select, "3"}}));
}

// --- breakpoints ---

TEST_F(WidgetTest, BreakpointsListAndCallbacks) {
    std::vector<BreakpointRow> rows;
    std::vector<std::string> calls;
    bool fill = true;
    build = [&] {
        // The second argument is the index of the kind shown in the selector; 1 reads "Read".
        BreakpointsWidget w = BreakpointsWidget::make(rows, 1);
        // The empty text has to appear in both height modes, so the test draws the panel once in
        // each.
        w.header.height = fill ? HeightMode::Fill : HeightMode::Natural;
        // The two callbacks get the breakpoint's key, not its position in the list.
        w.on_remove = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
            [&](std::uint64_t k, Window&, App&) { calls.push_back("remove " + std::to_string(k)); });
        w.on_toggle_enabled = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
            [&](std::uint64_t k, Window&, App&) { calls.push_back("toggle " + std::to_string(k)); });
        return std::move(w).into_element();
    };
    show();
    EXPECT_TRUE(has_text(root(), "No breakpoints"));
    EXPECT_TRUE(has_text(root(), "Read")) << "the selected kind in the selector";
    h.click(h.centre("bp-add"));  // no callback: nothing happens, nothing breaks
    fill = false;
    show();
    EXPECT_TRUE(has_text(root(), "No breakpoints"));

    // Keys 7 and 9 differ from the positions 0 and 1, so a widget that mixed up the two would fail
    // below. The second row has kind 2, and since the selector stays on "Read", the text "Write"
    // can come from that row.
    rows = {{7, "$8000", "", "CPU", 0, true}, {9, "$7E0010", "watch", "", 2, false}};
    show();
    EXPECT_EQ(h.style(ElementId(SharedString("bp-dot"), 7))->background, solid_background(theme.colour(20)));
    // A disabled breakpoint has no fill, just a border, while an enabled one is filled.
    EXPECT_FALSE(h.style(ElementId(SharedString("bp-dot"), 9))->background.has_value()) << "disabled: hollow";
    EXPECT_EQ(h.style(ElementId(SharedString("bp-dot"), 9))->border_colour, theme.colour(5));
    // The dot switches a breakpoint on or off and the other button removes it. Neither click
    // changes the list here, because the callbacks only record the call.
    h.click(h.centre(ElementId(SharedString("bp-dot"), 9)));
    h.click(h.centre(ElementId(SharedString("bp-remove"), 7)));
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle 9", "remove 7"}));
    EXPECT_TRUE(has_text(root(), "2"));
    EXPECT_TRUE(has_text(root(), "Write"));
}

// --- call stack ---

TEST_F(WidgetTest, CallStackRowsCountAndEmptyText) {
    std::vector<CallFrame> frames;
    build = [&] {
        // The core's frames are converted on each build, so the widget gets a new list of rows
        // even when the frames are the same.
        auto rows = std::make_shared<const std::vector<CallStackRow>>(callstack::rows_from_core(frames));
        CallStackWidget w = CallStackWidget::make(rows);
        // The header's id becomes the prefix of the row ids, hence "cpu.callstack-frame-1" below.
        // It keeps the rows of two call stacks apart.
        w.header.id = SharedString("cpu.callstack");
        w.header.title = SharedString("CPU Call Stack");
        w.header.height = HeightMode::Fill;
        return std::move(w).into_element();
    };
    show();
    // The title is drawn in capitals, and an empty list still shows its count of 0.
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"CPU CALL STACK", "0", "Empty call stack"}));
    // Three entries give a count of 2, because the first one is the current position and not a
    // call. The entry standing for older frames has no address.
    frames = {{"PC", "$00:8000", "", ""}, {"JSR", "$00:9000", "", "from $00:8003"}, {"…", "", "3 older frames", ""}};
    show();
    EXPECT_TRUE(has_text(root(), "2")) << "frames after the current position";
    EXPECT_TRUE(has_text(root(), "from $00:8003"));
    h.click(h.centre("cpu.callstack-frame-1"));
    ASSERT_TRUE(h.platform().clipboard.has_value());
    EXPECT_EQ(h.platform().clipboard->text(), "$00:9000");
}

// While a game runs the current frame's address changes every few instructions and the older frames stay: a row is
// built again only when what it shows changed, and in it only the part that changed is laid out and shaped again;
// so for the header's count.
TEST_F(WidgetTest, CallStackRowsThatStayedAreKept) {
    const std::vector<CallFrame> base{
        {"PC", "$00:8000", "", ""}, {"JSR", "$00:9000", "", "from $00:8003"}, {"JSL", "$01:A000", "", "from $00:9010"}};
    // The expected work for one change to the call stack. A row has four parts: its index,
    // address, label and note. A changed row thus expects one part rendered and three kept.
    struct Case {
        const char* name;
        std::function<void(std::vector<CallFrame>&)> change;
        std::uint32_t rendered, kept;              // the header and the three rows
        std::uint32_t inner_rendered, inner_kept;  // the four parts of a row built again
        std::uint64_t shaped;                      // at most: the texts of the parts and of the header drawn again
    };
    const Case cases[] = {
        {"nothing changed", [](std::vector<CallFrame>&) {}, 0, 4, 0, 0, 0},
        {"the current address", [](std::vector<CallFrame>& f) { f[0].address = "$00:8002"; }, 1, 3, 1, 3, 1},
        {"an older frame's note", [](std::vector<CallFrame>& f) { f[2].note = "from $00:9020"; }, 1, 3, 1, 3, 1},
        {"an older frame's kind", [](std::vector<CallFrame>& f) { f[2].label = "JSR"; }, 1, 3, 1, 3, 1},
        // The count in the header goes down with the frame; the rows above it stay.
        {"the last frame returned", [](std::vector<CallFrame>& f) { f.pop_back(); }, 1, 2, 0, 0, 2},
    };
    std::vector<CallFrame> frames;
    build = [&] {
        auto rows = std::make_shared<const std::vector<CallStackRow>>(callstack::rows_from_core(frames));
        CallStackWidget w = CallStackWidget::make(rows);
        w.header.id = SharedString("cpu.callstack");
        w.header.title = SharedString("CPU Call Stack");
        w.header.height = HeightMode::Fill;
        return std::move(w).into_element();
    };
    // When the last frame returns, the count goes from 2 to 1, so the header is rendered and the
    // two rows left are kept. That case expects 0 inner parts, since no row is built again, and at
    // most two texts: the title and the count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same three frames, whatever the previous one did to them.
        frames = base;
        show();
        show();  // the first frame built every row; this one keeps them all
        c.change(frames);
        const std::uint64_t asked = h.text_system().lines_asked();
        show();
        // The counters are read before the click further down, because showing the copy draws
        // again and would alter the numbers.
        const auto& views = h.window().last_frame_views();
        EXPECT_EQ(views.rendered, c.rendered);
        EXPECT_EQ(views.kept, c.kept);
        EXPECT_EQ(views.inner_rendered, c.inner_rendered);
        EXPECT_EQ(views.inner_kept, c.inner_kept);
        EXPECT_EQ(views.layout_kept, c.kept) << "the kept rows keep their layout";
        EXPECT_LE(h.text_system().lines_asked() - asked, c.shaped) << "kept parts are not shaped again";
        // Kept or built again, a row copies the address it shows.
        h.click(h.centre("cpu.callstack-frame-1"));
        ASSERT_TRUE(h.platform().clipboard.has_value());
        EXPECT_EQ(h.platform().clipboard->text(), "$00:9000");
    }
    // The rows after the last case, the one just clicked showing its copy.
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"CPU CALL STACK", "1", "0", "$00:8000", "PC", "1",
                                                                "$00:9000", "Copied", "JSR", "from $00:8003"}));
}

// --- cartridge ---

TEST_F(WidgetTest, CartridgeCoverArrivesLater) {
    // Not const, because the cover is added to the same record after the first frame.
    auto record = std::make_shared<models::debugger::CartridgePanel>();
    record->title = SharedString("GAME");
    record->groups.push_back(
        {std::nullopt, {models::debugger::StructuredEntry::field("Mapper", "LoROM")}, {0, 0}, {0, 0}});
    std::shared_ptr<const ui::Image> cover;
    bool collapsed = false;
    build = [&] {
        CartridgeWidget w;
        w.panel = record;
        w.cover = cover;
        w.header.collapsed = collapsed;
        return std::move(w).into_element();
    };
    show();
    EXPECT_TRUE(has_text(root(), "Mapper"));
    EXPECT_TRUE(has_text(root(), "LoROM"));
    auto count_images = [&] {
        int n = 0;
        // The placeholder icon is not painted as an ImagePrimitive, so this count tells a real
        // cover from the icon.
        for (const Primitive& p : h.window().paint_list().primitives) n += std::holds_alternative<ImagePrimitive>(p);
        return n;
    };
    EXPECT_EQ(count_images(), 0) << "the cartridge icon until the cover arrives";
    auto image = std::make_shared<models::debugger::Image>();
    image->width = 2;
    image->height = 2;
    // Two by two pixels at four bytes each make 16 bytes.
    image->rgba.assign(16, 0xFF);
    record->cover = image;
    // The image is made once, outside the closure, and the same one is handed to each later build.
    cover = cartridge::cover_image(*record);
    ASSERT_NE(cover, nullptr);
    show();
    EXPECT_EQ(count_images(), 1);
    // With 15 bytes left the size no longer matches, and the result is null and not a partial
    // image. The cover made earlier is held separately and is not replaced.
    image->rgba.pop_back();
    EXPECT_EQ(cartridge::cover_image(*record), nullptr) << "bytes that do not match the size";
    collapsed = true;
    show();
    EXPECT_FALSE(has_text(root(), "Mapper")) << "collapsed: header only";
    EXPECT_TRUE(has_text(root(), "CARTRIDGE"));
}

// --- scopes ---

TEST(ScopeMaths, PeakAndMapping) {
    // The peak is the largest magnitude, so -0.25 counts as 25%. No samples give 0, a NaN is
    // passed over, and -3 is cut to 100%.
    EXPECT_EQ(scope::peak_text(scope::peak(std::vector<float>{})), "peak 0%");
    EXPECT_EQ(scope::peak_text(scope::peak(std::vector<float>{-0.25f})), "peak 25%");
    EXPECT_EQ(scope::peak_text(scope::peak(std::vector<float>{0.1f, NAN, -3.0f})), "peak 100%");
    // The box starts at y 20 and is 34 high, so the centre is 20 + 17 = 37. The amplitude is half
    // the height less 1 px, 17 - 1 = 16, which keeps a full swing inside the box.
    const scope::Mapping m = scope::mapping(Bounds{{10, 20}, {100, 34}});
    EXPECT_FLOAT_EQ(m.centre, 37);
    EXPECT_FLOAT_EQ(m.amplitude, 16);
    // Half of 2 less 1 leaves nothing, and the amplitude must not go below zero, or the trace
    // would be turned upside down.
    EXPECT_FLOAT_EQ(scope::mapping(Bounds{{0, 0}, {10, 2}}).amplitude, 0) << "2 px high: flat on the baseline";
    // A zero sample still gives a 1 px bar at the centre; out-of-range samples stop at the edge.
    EXPECT_EQ(scope::bar(m, 0, 64, 0).size.height, 1);
    // A sample of 2 is held at 1, which puts the top of the bar at 37 - 16 = 21. On the next line
    // -5 is held at -1, which gives 37 + 16 = 53.
    EXPECT_FLOAT_EQ(scope::bar(m, 0, 64, 2.0f).origin.y, 37 - 16);
    EXPECT_FLOAT_EQ(scope::trace_point(m, 1, 2, -5.0f).y, 37 + 16);
    // More samples than pixels: 1 px bars, the last still inside.
    const scope::Mapping narrow = scope::mapping(Bounds{{0, 0}, {32, 34}});
    // With 64 samples on 32 px each one has half a pixel. An even split starts the last bar at 63
    // * 0.5 = 31.5, still left of the edge at 32.
    const Bounds last = scope::bar(narrow, 63, 64, 0.5f);
    EXPECT_EQ(last.size.width, 1);
    EXPECT_LT(last.origin.x, 32);
}

TEST_F(WidgetTest, ChannelScopesEmptyUntilAVoiceHasSamples) {
    std::vector<ChannelScope> voices;
    // A null pointer stands for a voice without samples. With all eight like that the panel shows
    // its empty text in place of the list.
    for (int i = 0; i < 8; ++i) voices.push_back({SharedString("V" + std::to_string(i)), nullptr, false});
    build = [&] {
        return ChannelScopesWidget::make(PanelHeader{"voices", "Voices", std::nullopt, std::nullopt, false}, voices)
            .into_element();
    };
    show();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"VOICES", "No audio"}));
    // One voice with samples is enough to bring up the whole list, including the seven that have
    // none.
    voices[2].samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, 0, -0.5f, 0});
    voices[2].active = true;
    show();
    ASSERT_NE(h.find("channel-scopes"), nullptr);
    EXPECT_TRUE(has_text(root(), "V7")) << "every voice listed";
    // Two of the four samples are zero and still count, since a zero sample gives a bar 1 px high.
    // The other voices have no samples and add nothing in the accent colour.
    int accent_bars = 0;
    for (const Primitive& p : h.window().paint_list().primitives)
        if (const Quad* q = std::get_if<Quad>(&p); q && q->background == solid_background(theme.colour(10)))
            ++accent_bars;
    EXPECT_EQ(accent_bars, 4) << "one bar per sample of the active voice";
}

TEST_F(WidgetTest, AudioScopeNeedsTwoSamples) {
    // A line needs two points, so with one sample there is no trace and "No audio" is shown. The
    // peak needs just one, and is already in the header.
    std::shared_ptr<const std::vector<float>> samples = std::make_shared<const std::vector<float>>(1, -0.25f);
    build = [&] {
        return AudioScopeWidget{samples, PanelHeader{"audio", "Audio", std::nullopt, std::nullopt, false}}
            .into_element();
    };
    show();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"AUDIO", "peak 25%", "No audio"}));
    samples = std::make_shared<const std::vector<float>>(std::vector<float>{0, 0.5f, -1});
    show();
    EXPECT_EQ(test::texts_of(root()), (std::vector<std::string>{"AUDIO", "peak 100%"}));
}

// The GBA core's records: the ARM registers are 32 bits wide, so the grid has two columns; System mode has no
// SPSR, so R0-R12, SP, LR, PC and CPSR fill eight rows and a ninth with CPSR alone.
TEST_F(WidgetTest, GbaCoreRecordsThroughTheWidgets) {
    gba::debug::GbaDebugCore& core = gba();
    // Set before the registers are read. The view below is a snapshot, so a later change to the
    // core would not reach the widget.
    ASSERT_TRUE(core.set_register("gba.arm7tdmi", "r3", 0x12345678));
    auto view = std::make_shared<const RegisterView>(core.registers("gba.arm7tdmi"));
    // R0 to R12 are thirteen registers; SP, LR, PC and CPSR make seventeen.
    ASSERT_EQ(view->registers.size(), 17u);
    const auto targets = core.step_targets();
    ASSERT_FALSE(targets.empty());
    build = [&] {
        ControlsWidget controls;
        // No callbacks are set: this test looks at whether the buttons are there, not at what they
        // do.
        controls.targets = targets;
        return div().flex_col().child(std::move(controls).into_element()).child(CpuWidget::make(view).into_element());
    };
    show();
    for (const auto& t : targets)
        EXPECT_NE(h.find(ElementId(SharedString("until-" + t.id.str()))), nullptr) << t.id.str();
    EXPECT_TRUE(has_text(root(), "ARM / System"));
    EXPECT_TRUE(has_text(root(), "$12345678"));
    h.click(h.centre("cpu-reg-R3"));
    ASSERT_TRUE(h.platform().clipboard.has_value());
    EXPECT_EQ(h.platform().clipboard->text(), "$12345678");
    // Registers with the same top edge share a row, which is how the checks below read the grid's
    // layout.
    auto top = [&](const char* name) {
        return h.bounds(ElementId(SharedString(std::string("cpu-reg-") + name)))->top();
    };
    // With two columns the row is the index divided by two. R0 and R1 are in row 0 and R2 starts
    // row 1; LR and PC, at 14 and 15, share row 7; CPSR, at 16, is alone in row 8.
    EXPECT_EQ(top("R0"), top("R1"));
    EXPECT_GT(top("R2"), top("R1"));
    EXPECT_EQ(top("LR"), top("PC"));
    EXPECT_GT(top("CPSR"), top("PC"));
    EXPECT_FALSE(h.find("cpu-reg-SPSR"));
    for (const auto& f : view->flags) EXPECT_TRUE(has_text(root(), f.name.str())) << f.name.str();
}

}  // namespace
}  // namespace zelvo::torvel

namespace zelvo::torvel {
namespace {

using namespace ui;

// The records of the real SNES debugger core just after reset, through the widgets.
TEST_F(WidgetTest, SnesCoreRecordsThroughTheWidgets) {
    // The records are read from the core once, before the closure is set, so each build sees the
    // same state.
    snes::debug::SnesDebugCore* core = &snes();
    const auto targets = core->step_targets();
    ASSERT_FALSE(targets.empty());
    auto view = std::make_shared<const models::debugger::RegisterView>(core->registers("cpu"));
    auto rows = std::make_shared<const std::vector<CallStackRow>>(callstack::rows_from_core(core->call_stack("cpu")));
    auto record = std::make_shared<const models::debugger::CartridgePanel>(core->cartridge_panel());
    const auto voices = core->channel_scopes("channel_scopes");
    // All five panels go into one column, so their element ids have to differ from each other
    // within a single tree.
    build = [&] {
        ControlsWidget controls;
        controls.targets = targets;
        CpuWidget cpu = CpuWidget::make(view);
        CartridgeWidget cart;
        cart.panel = record;
        return div()
            .flex_col()
            .child(std::move(controls).into_element())
            .child(std::move(cpu).into_element())
            .child(CallStackWidget::make(rows).into_element())
            .child(std::move(cart).into_element())
            .child(ChannelScopesWidget::make(
                       PanelHeader{"channel_scopes", "Voice Scopes", std::nullopt, std::nullopt, false}, voices)
                       .into_element());
    };
    show();
    // Looked up by ids made from the core's own targets and registers, so the test needs no fixed
    // list of names.
    for (const auto& t : targets)
        EXPECT_NE(h.find(ElementId(SharedString("until-" + t.id.str()))), nullptr) << t.id.str();
    ASSERT_FALSE(view->registers.empty());
    for (const auto& r : view->registers)
        EXPECT_NE(h.find(ElementId(SharedString("cpu-reg-" + r.name.str()))), nullptr) << r.name.str();
    // Even just after reset the stack has a row, the current position. The header keeps its
    // default id here, so the row is "callstack-frame-0" without a prefix for the processor.
    ASSERT_FALSE(rows->empty());
    EXPECT_EQ((*rows)[0].label.str(), "PC");
    EXPECT_NE(h.find("callstack-frame-0"), nullptr);
    EXPECT_TRUE(has_text(root(), "Mapper"));
    // No voice plays after reset.
    EXPECT_EQ(h.find("channel-scopes"), nullptr);
    EXPECT_TRUE(has_text(root(), "No audio"));
}

}  // namespace
}  // namespace zelvo::torvel

namespace zelvo::torvel {
namespace {

using namespace ui;

// The debugger's address field sits between the kind selector and the add button.
TEST_F(WidgetTest, BreakpointsPlaceTheAddressInput) {
    TextInput::bind_keys(h.app());
    // The field is an entity owned outside the closure, so its contents and cursor are not rebuilt
    // with the panel.
    Entity<TextInput> input =
        h.app().make<TextInput>([](Context<TextInput>& cx) { return TextInput::make(cx, "address..."); });
    int adds = 0;
    build = [&] {
        // Kind 2 puts "Write" in the selector. The list is empty, so no row can be the source of
        // that text.
        BreakpointsWidget w = BreakpointsWidget::make({}, 2);
        w.address_input = input;
        w.on_add = std::make_shared<const std::function<void(const ClickEvent&, Window&, App&)>>(
            [&](const ClickEvent&, Window&, App&) { ++adds; });
        return std::move(w).into_element();
    };
    show();
    // The selector's parent holds the tools in the order they are laid out, so index 1 is the
    // field. Its width has to be above zero, or it would be in the tree but could not be seen.
    const auto& tools = h.find("bp-kind")->parent()->child_elements();
    ASSERT_EQ(tools.size(), 3u) << "selector, field, add button";
    EXPECT_GT(tools[1].bounds().size.width, 0);
    EXPECT_TRUE(has_text(root(), "Write"));
    h.click(h.centre("bp-add"));
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(h.bounds("bp-add")->size.width, 26);
}

// The scopes drawn offscreen: the voice bars and the output trace where the mapping puts them, kept as a picture.
TEST_F(WidgetTest, ScopesPicture) {
    // V0 has samples that reach both edges, stop halfway and stay at zero, so its four bars cover
    // the cases of the mapping. V1 has none.
    std::vector<models::debugger::ChannelScope> voices(2);
    voices[0] = {"V0", std::make_shared<const std::vector<float>>(std::vector<float>{1, -1, 0.5f, 0}), true};
    voices[1] = {"V1", nullptr, false};
    // Two samples are the fewest that give a trace, and these run from the bottom edge to the top.
    auto mixed = std::make_shared<const std::vector<float>>(std::vector<float>{-1, 1});
    build = [&] {
        return div()
            .flex_col()
            .width(px(300))
            .bg(theme.background)
            .child(AudioScopeWidget{mixed, PanelHeader{"audio", "Audio", std::nullopt, std::nullopt, false}}
                       .into_element())
            .child(div().height(px(200)).flex_col().child(
                ChannelScopesWidget::make(PanelHeader{"voices", "Voices", std::nullopt, std::nullopt, false}, voices)
                    .into_element()));
    };
    show();
    // Converted to a format without alpha, so the pixel checks below compare plain red, green and
    // blue.
    QImage img = h.render(black()).convertToFormat(QImage::Format_RGB32);
    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel";
    // The directory is made first, because the picture's path below points into it.
    std::filesystem::create_directories(out);
    EXPECT_TRUE(ui::test::matches_kept_picture(img, ZELVO_TEST_SOURCE_DIR "/tests/data/debugger-scopes.png",
                                               out / "debugger-scopes.png"));

    // The wanted colour has channels from 0 to 1 and the picture's go to 255, so they are scaled
    // first. A difference of less than 8 in each channel is accepted, which leaves room for
    // rounding and blending.
    auto near = [&](int x, int y, Hsla want) {
        const QColor c = img.pixelColor(x, y);
        const Rgba r = to_rgba(want);
        return std::abs(c.red() - r.r * 255) < 8 && std::abs(c.green() - r.g * 255) < 8 &&
               std::abs(c.blue() - r.b * 255) < 8;
    };
    // V0's trace: four bars a quarter of the area wide; the first reaches the top, the second the bottom.
    const Bounds area = h.find("channel-scopes")->child_elements()[0].child_elements()[1].bounds();
    // The same rule as the scope's mapping: half the height less 1 px. The picture is therefore
    // checked against the numbers that the maths test pins down.
    const float centre = area.top() + area.size.height / 2, amp = area.size.height / 2 - 1;
    const float quarter = area.size.width / 4;
    // Bar i has its middle at (i + 0.5) quarters: 0.5, 1.5 and 2.5 for the three bars checked. The
    // points lie 2 px inside the end of a bar, clear of its edge.
    EXPECT_TRUE(near(int(area.left() + quarter / 2), int(centre - amp + 2), theme.accent)) << "bar 0 up to the top";
    EXPECT_TRUE(near(int(area.left() + quarter * 1.5f), int(centre + amp - 2), theme.accent)) << "bar 1 to the bottom";
    // Sample 2 is 0.5, so its bar goes from the centre up to half the amplitude. The point near
    // the top must not be in the accent colour, while the one just below half height must be.
    EXPECT_FALSE(near(int(area.left() + quarter * 2.5f), int(centre - amp + 2), theme.accent)) << "bar 2 half height";
    EXPECT_TRUE(near(int(area.left() + quarter * 2.5f), int(centre - amp / 2 + 2), theme.accent));
}

}  // namespace
}  // namespace zelvo::torvel
