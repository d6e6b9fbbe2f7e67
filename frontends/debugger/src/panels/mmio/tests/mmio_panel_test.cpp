// The memory-mapped register panel in a real Debugger on the SNES demo: the active workspace's group listed first,
// its rows drawn in every workspace, and a click on a register opening and closing its fields.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

class MmioPanel : public test::DemoDebuggerTest {
protected:
    MmioPanel() : DemoDebuggerTest("dbgmmio") {}
};

TEST_F(MmioPanel, MmioPanelListsTheWorkspaceGroupFirstAndOpensARegister) {
    auto d = make_demo(ZELVO_DEMO_SNES);
    h.set_root([d](ui::Window& w, ui::App& a) {
        return d.update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    h.run();
    EXPECT_TRUE(h.find(ui::ElementId("mmio-list")));
    const auto groups = d.read().mmio.groups;
    ASSERT_TRUE(groups && groups->size() >= 2);
    // The group order the panel hands to the list, per workspace: none in "cpu", the badge elsewhere.
    const auto first_group = [&](const Debugger& self) {
        const auto entries = torvel::MmioWidget::entries(*groups, self.mmio_preferred_group(), {});
        return std::string((*groups)[entries.front().group].name.view());
    };
    EXPECT_FALSE(d.read().mmio_preferred_group());
    EXPECT_EQ(first_group(d.read()), std::string(groups->front().name.view()));
    struct Case {
        const char* workspace;
        const char* group;
    };
    for (const Case c : {Case{"video", "PPU"}, Case{"sound", "APU"}}) {
        with(d, [&](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString(c.workspace), cx); });
        ASSERT_TRUE(d.read().mmio_preferred_group()) << c.workspace;
        EXPECT_EQ(d.read().mmio_preferred_group()->view(), c.group);
        EXPECT_EQ(first_group(d.read()), c.group) << c.workspace;
    }
    h.run();
    EXPECT_TRUE(h.find(ui::ElementId("mmio-list")));

    // A register toggled opens its fields; twice leaves the set empty but present.
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.toggle_mmio_register(SharedString("mmio-2100"), cx); });
    EXPECT_TRUE(d.read().toggled_groups("mmio").contains(std::string_view("mmio-2100")));
    const auto opened = torvel::MmioWidget::entries(*groups, std::nullopt, {SharedString("mmio-2100")});
    EXPECT_TRUE(std::ranges::any_of(
        opened, [](const torvel::MmioEntry& e) { return e.kind == torvel::MmioEntry::Kind::Field; }));
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.toggle_mmio_register(SharedString("mmio-2100"), cx); });
    EXPECT_TRUE(d.read().toggled_groups("mmio").empty());
    EXPECT_TRUE(d.read().mmio.open.empty());
}

TEST_F(MmioPanel, MmioRowsAreDrawnInEveryWorkspaceAndAClickOpensTheirFields) {
    // The registers panels above the list in the same column once took the column's whole height, leaving the
    // list none: no register row was drawn in "cpu" or "sound".
    auto d = make_demo(ZELVO_DEMO_SNES);
    test::show_debugger(h, d);
    struct Case {
        const char* workspace;
        const char* first_row;   // the first register of the group listed first
        const char* hidden_row;  // the first register of another group, far below
    };
    for (const Case c : {Case{"cpu", "mmio-2100", "mmio-2140"}, Case{"video", "mmio-2100", "mmio-2140"},
                         Case{"sound", "mmio-2140", "mmio-420B"}}) {
        SCOPED_TRACE(c.workspace);
        with(d, [&](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString(c.workspace), cx); });
        h.run();
        const auto list = h.bounds(ui::ElementId("mmio-list"));
        ASSERT_TRUE(list);
        EXPECT_GE(list->size.height, 5 * 22.0f);
        const auto row = h.bounds(ui::ElementId(c.first_row));
        ASSERT_TRUE(row);
        EXPECT_GT(row->size.height, 0);
        // Right under the group's heading row.
        EXPECT_NEAR(row->origin.y, list->origin.y + 22, 1);
        EXPECT_FALSE(h.find(ui::ElementId(c.hidden_row)));
    }
    EXPECT_TRUE(h.save_png(h.render(), test_output("debugger") / "graphics-mmio-sound.png"));

    // In "video": a click on the first register opens its fields under it, a second one closes them.
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    h.run();
    const float next_row = h.bounds(ui::ElementId("mmio-2101"))->origin.y;
    h.click(h.centre(ui::ElementId("mmio-2100")));
    EXPECT_TRUE(d.read().toggled_groups("mmio").contains(std::string_view("mmio-2100")));
    const auto moved = h.bounds(ui::ElementId("mmio-2101"));
    ASSERT_TRUE(moved);
    EXPECT_GE(moved->origin.y, next_row + 22) << "no field rows opened under the register";
    EXPECT_TRUE(h.save_png(h.render(), test_output("debugger") / "graphics-mmio-open.png"));
    // The open register survives renders of other workspaces and of this one.
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("cpu"), cx); });
    h.run();
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("video"), cx); });
    h.run();
    ASSERT_TRUE(h.bounds(ui::ElementId("mmio-2101")));
    EXPECT_EQ(h.bounds(ui::ElementId("mmio-2101"))->origin.y, moved->origin.y);
    h.click(h.centre(ui::ElementId("mmio-2100")));
    EXPECT_TRUE(d.read().toggled_groups("mmio").empty());
    ASSERT_TRUE(h.bounds(ui::ElementId("mmio-2101")));
    EXPECT_EQ(h.bounds(ui::ElementId("mmio-2101"))->origin.y, next_row);
}

}  // namespace
}  // namespace zelvo::debugger::app
