/*
 * Checks the layout that standard_layout builds from a list of processors, then the edits and
 * lookups made on such a layout. Most tests build a layout, change it through its methods or by
 * writing straight into its vectors, and compare the panel ids in order, because the order of the
 * panels is part of the result. Failed edits are checked by their exact error text, and two tests
 * also compare the whole layout with a copy taken before the failure. The last group asks
 * resolve_dock which panels a dock shows in one workspace, first on the standard layout and then
 * on small ones from placed_layout.
 */
#include "zelvo/models/workspace/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zelvo::models::workspace;
using zelvo::models::debugger::CpuInfo;
using Id = PanelKind::Id;

// Flattens the panels to plain strings in declaration order, so one comparison covers both which
// panels exist and where they stand.
std::vector<std::string> ids(const WorkspaceLayout& layout) {
    std::vector<std::string> out;
    for (const auto& p : layout.panels) out.push_back(p.id.str());
    return out;
}
// The same for the pointer list that resolve_dock returns. The ids are copied out, so the result
// stays usable after the layout behind the pointers is gone.
std::vector<std::string> ids(const std::vector<const PanelDecl*>& panels) {
    std::vector<std::string> out;
    for (const auto* p : panels) out.push_back(p->id.str());
    return out;
}

// The processor id is the stem of its panel ids: the register panel uses it unchanged, the other
// two append ".disasm" and ".callstack". The second argument is the name that starts their titles.
const std::vector<CpuInfo> one_cpu = {CpuInfo::make("gba.arm7tdmi", "ARM7TDMI", "gba.bus")};
const std::vector<CpuInfo> two_cpus = {CpuInfo::make("c1", "One", "bus"), CpuInfo::make("c2", "Two", "spc")};

// With no processors the eleven fixed panels remain, and there is no composition because
// compositions pair a processor's own panels.
TEST(StandardLayout, WithoutProcessors) {
    const auto layout = standard_layout({});
    EXPECT_EQ(ids(layout),
              (std::vector<std::string>{"controls", "framebuffer", "savestates", "breakpoints", "cartridge", "memory",
                                        "mmio", "log", "script.editor", "script.builtins", "script.console"}));
    // An assertion rather than an expectation, since the next lines index into the vector.
    ASSERT_EQ(layout.workspaces.size(), 2u);
    EXPECT_EQ(layout.workspaces[0], WorkspaceDecl::make("cpu", "CPU", WorkspaceIcon::Cpu));
    EXPECT_EQ(layout.workspaces[1], WorkspaceDecl::make("script", "Lua", WorkspaceIcon::Script));
    EXPECT_TRUE(layout.compositions.empty());
    EXPECT_TRUE(layout.name.empty());
    EXPECT_TRUE(layout.validate().has_value());
}

// One processor adds three panels to the fixed eleven, giving fourteen. Disassembly and call stack
// go in before "memory", the registers right after it.
TEST(StandardLayout, OneProcessorGivesItsThreePanelsWithTheirTitles) {
    const auto layout = standard_layout(one_cpu);
    EXPECT_EQ(ids(layout),
              (std::vector<std::string>{"controls", "framebuffer", "savestates", "breakpoints", "cartridge",
                                        "gba.arm7tdmi.disasm", "gba.arm7tdmi.callstack", "memory", "gba.arm7tdmi",
                                        "mmio", "log", "script.editor", "script.builtins", "script.console"}));
    const auto* disasm = layout.panel("gba.arm7tdmi.disasm");
    EXPECT_EQ(disasm->title, "ARM7TDMI Disassembly");
    EXPECT_EQ(disasm->kind, PanelKind::disassembly("gba.arm7tdmi"));
    EXPECT_EQ(disasm->dock, Dock::Main);
    EXPECT_EQ(disasm->tags, (std::vector<zelvo::SharedString>{"cpu"}));
    EXPECT_EQ(layout.panel("gba.arm7tdmi.callstack")->title, "ARM7TDMI Call Stack");
    const auto* regs = layout.panel("gba.arm7tdmi");
    EXPECT_EQ(regs->title, "ARM7TDMI");
    EXPECT_EQ(regs->kind, PanelKind::registers("gba.arm7tdmi"));
    EXPECT_EQ(regs->dock, Dock::Inspector);
    // Live panels: the screen, the log and the script console.
    for (const auto& p : layout.panels)
        EXPECT_EQ(p.live, p.id == "framebuffer" || p.id == "log" || p.id == "script.console") << p.id.view();
    // An empty tag list means the panel is shown in every workspace, so these two are not tied to
    // "cpu" the way the disassembly is.
    EXPECT_TRUE(layout.panel("controls")->tags.empty());
    EXPECT_TRUE(layout.panel("mmio")->tags.empty());
    EXPECT_EQ(layout.panel("script.console")->dock, Dock::Bottom);
    ASSERT_EQ(layout.compositions.size(), 1u);
    // The first panel is the host and the second its companion: the call stack is attached to the
    // disassembly, not the other way round.
    EXPECT_EQ(layout.compositions[0], Composition::make("cpu", "gba.arm7tdmi.disasm", "gba.arm7tdmi.callstack", 1));
}

// Both panels of c1 come before those of c2 ahead of "memory", and the register panels follow it
// in the same processor order: 11 + 2 * 3 = 17 panels.
TEST(StandardLayout, TwoProcessorsInterleaveTheirPanels) {
    const auto layout = standard_layout(two_cpus);
    EXPECT_EQ(ids(layout),
              (std::vector<std::string>{"controls", "framebuffer", "savestates", "breakpoints", "cartridge",
                                        "c1.disasm", "c1.callstack", "c2.disasm", "c2.callstack", "memory", "c1", "c2",
                                        "mmio", "log", "script.editor", "script.builtins", "script.console"}));
    ASSERT_EQ(layout.compositions.size(), 2u);
    EXPECT_EQ(layout.compositions[1].host, "c2.disasm");
    EXPECT_TRUE(layout.validate().has_value());
}

TEST(LayoutEditing, InsertAroundAnAnchor) {
    auto layout = standard_layout({});
    // The id doubles as the title, since only the position of the new panel matters here.
    auto extra = [](const char* id) {
        return PanelDecl::make(id, id, PanelKind::of(Id::Structured), Dock::Inspector, false);
    };
    ASSERT_TRUE(layout.insert_panel_after("script.console", extra("last")).has_value());
    EXPECT_EQ(ids(layout).back(), "last");
    ASSERT_TRUE(layout.insert_panel_before("controls", extra("first")).has_value());
    EXPECT_EQ(ids(layout).front(), "first");
    ASSERT_TRUE(layout.insert_panel_after("memory", extra("after_memory")).has_value());
    // "first" took index 0 and moved the rest up by one, so "memory" is at 6 and the new panel at
    // 7.
    EXPECT_EQ(layout.panels[7].id, "after_memory");

    // Taken after the successful inserts, so the comparison below shows that a failed insert
    // changes nothing.
    const auto before = layout;
    const auto missing = layout.insert_panel_after("nowhere", extra("x"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "unknown panel anchor `nowhere`");
    EXPECT_EQ(layout.insert_panel_before("nowhere", extra("x")).error().message, "unknown panel anchor `nowhere`");
    EXPECT_EQ(layout, before);
}

// The second argument of check_anchor is the anchor. A panel anchored on itself and an anchor that
// does not exist give the same kind of error, which names the anchor.
TEST(LayoutEditing, CheckAnchorAndPanelLookup) {
    auto layout = standard_layout({});
    EXPECT_TRUE(layout.check_anchor("log", "memory").has_value());
    EXPECT_EQ(layout.check_anchor("memory", "memory").error().message, "invalid panel anchor `memory`");
    EXPECT_EQ(layout.check_anchor("memory", "gone").error().message, "invalid panel anchor `gone`");
    // The result holds a pointer into the layout, not a copy: the title written through it is what
    // the next lookup reads.
    auto found = layout.panel_mut("memory");
    ASSERT_TRUE(found.has_value());
    (*found)->title = "Hex";
    EXPECT_EQ(layout.panel("memory")->title, "Hex");
    EXPECT_EQ(layout.panel_mut("gone").error().message, "unknown panel `gone`");
}

TEST(LayoutEditing, RemovePanelCascades) {
    auto layout = standard_layout(one_cpu);
    // Plants one reference to "memory" of each kind: a composition, a placement anchor and a link.
    // The second placement of "log" is anchored on "controls" and has to survive.
    layout.compositions.push_back(Composition::make("cpu", "memory", "log", 0));
    layout.panel_mut("log").value()->placements.push_back({"cpu", "memory", Dock::Main});
    layout.panel_mut("log").value()->placements.push_back({"script", "controls", Dock::Sidebar});
    layout.panel_mut("mmio").value()->link = zelvo::SharedString("memory");
    ASSERT_TRUE(layout.remove_panel("memory").has_value());
    EXPECT_EQ(layout.panel("memory"), nullptr);
    EXPECT_EQ(layout.compositions.size(), 1u);  // only the processor's own pair is left
    ASSERT_EQ(layout.panel("log")->placements.size(), 1u);
    EXPECT_EQ(layout.panel("log")->placements[0].anchor, "controls");
    EXPECT_FALSE(layout.panel("mmio")->link.has_value());
    // Removing the same panel again must fail without touching what the first removal left.
    const auto before = layout;
    EXPECT_EQ(layout.remove_panel("memory").error().message, "unknown panel `memory`");
    EXPECT_EQ(layout, before);
}

// Leaving a workspace drops its tag from the panel. For "breakpoints" that was the last tag, and a
// panel without tags is visible in every workspace instead of in none.
TEST(LayoutEditing, RemoveFromWorkspaceTakesTagAndCompositions) {
    auto layout = standard_layout(one_cpu);
    ASSERT_TRUE(layout.remove_panel_from_workspace("breakpoints", "cpu").has_value());
    EXPECT_TRUE(layout.panel("breakpoints")->tags.empty());  // now shown everywhere
    // The call stack is only the companion of its pair, yet the composition goes too: either
    // member leaving the workspace ends it.
    ASSERT_TRUE(layout.remove_panel_from_workspace("gba.arm7tdmi.callstack", "cpu").has_value());
    EXPECT_TRUE(layout.compositions.empty());
    EXPECT_EQ(layout.remove_panel_from_workspace("gone", "cpu").error().message, "unknown panel `gone`");
}

// The order goes from cpu, script, video to cpu, video, script; the workspaces that are not moved
// keep their relative order.
TEST(LayoutEditing, MoveWorkspaceLast) {
    auto layout = standard_layout({});
    layout.workspaces.push_back(
        WorkspaceDecl::with_badge(WorkspaceDecl::make("video", "PPU", WorkspaceIcon::Video), "PPU"));
    ASSERT_TRUE(layout.move_workspace_last("script").has_value());
    EXPECT_EQ(layout.workspaces[0].id, "cpu");
    EXPECT_EQ(layout.workspaces[1].id, "video");
    EXPECT_EQ(layout.workspaces[1].badge, "PPU");
    EXPECT_EQ(layout.workspaces[2].id, "script");
    // Moving the workspace that is already last succeeds and changes nothing.
    ASSERT_TRUE(layout.move_workspace_last("script").has_value());
    EXPECT_EQ(layout.workspaces[2].id, "script");
    EXPECT_EQ(layout.move_workspace_last("audio").error().message, "unknown workspace `audio`");
}

// tag_workspace appends without looking for an existing tag, so callers that need unique tags must
// check first. from_owned takes no mode and sets it to 1.
TEST(LayoutEditing, TagTwiceGivesTwoTags) {
    auto p = PanelDecl::tag_workspace(
        PanelDecl::tag_workspace(PanelDecl::make("x", "X", PanelKind::of(Id::Log), Dock::Bottom, false), "cpu"), "cpu");
    EXPECT_EQ(p.tags.size(), 2u);
    EXPECT_EQ(Composition::from_owned("cpu", "a", "b").mode, 1);
}

// A dock lists the panels visible in the workspace, in declaration order. The companion
// "c.callstack" is still listed beside its host; host_of is what tells that the two are paired.
TEST(ResolveDock, StandardLayoutRegions) {
    const auto layout = standard_layout(std::vector<CpuInfo>{CpuInfo::make("c", "C", "bus")});
    EXPECT_EQ(ids(layout.resolve_dock("cpu", Dock::Main)),
              (std::vector<std::string>{"c.disasm", "c.callstack", "memory"}));
    EXPECT_EQ(ids(layout.resolve_dock("script", Dock::Main)), (std::vector<std::string>{"script.editor"}));
    EXPECT_EQ(ids(layout.resolve_dock("script", Dock::Sidebar)),
              (std::vector<std::string>{"controls", "framebuffer", "savestates"}));
    EXPECT_EQ(ids(layout.resolve_dock("cpu", Dock::Inspector)), (std::vector<std::string>{"c", "mmio"}));
    EXPECT_EQ(layout.host_of("cpu", "c.callstack"), "c.disasm");
    // Pairing belongs to one workspace: the composition names "cpu", so in "script" the panel has
    // no host.
    EXPECT_EQ(layout.host_of("script", "c.callstack"), std::nullopt);
}

// Builds a layout with P1 and P2 in the main dock of "w", then one panel per (id, anchor) pair.
// Nothing is validated, so a pair may name an anchor that does not exist.
WorkspaceLayout placed_layout(std::vector<std::pair<const char*, const char*>> placed) {
    WorkspaceLayout layout;
    layout.workspaces.push_back(WorkspaceDecl::make("w", "W", WorkspaceIcon::Cpu));
    layout.panels.push_back(PanelDecl::make("P1", "P1", PanelKind::of(Id::Memory), Dock::Main, false));
    layout.panels.push_back(PanelDecl::make("P2", "P2", PanelKind::of(Id::Memory), Dock::Main, false));
    for (const auto& [id, anchor] : placed) {
        // The default dock is the inspector, so such a panel can appear in the main dock only
        // through its placement.
        auto p = PanelDecl::make(id, id, PanelKind::of(Id::Structured), Dock::Inspector, false);
        p.placements.push_back({"w", anchor, Dock::Main});
        layout.panels.push_back(std::move(p));
    }
    return layout;
}

// Each layout is a temporary that lives to the end of its full expression, long enough for ids to
// copy the strings.
TEST(ResolveDock, PlacedPanelsFollowTheirAnchors) {
    // Several on one anchor keep their declaration order.
    EXPECT_EQ(ids(placed_layout({{"X", "P1"}, {"Y", "P1"}}).resolve_dock("w", Dock::Main)),
              (std::vector<std::string>{"P1", "X", "Y", "P2"}));
    // A chain resolves whatever its declaration order: C after B after A after P2.
    EXPECT_EQ(ids(placed_layout({{"C", "B"}, {"B", "A"}, {"A", "P2"}}).resolve_dock("w", Dock::Main)),
              (std::vector<std::string>{"P1", "P2", "A", "B", "C"}));
    // An anchor that is not among the candidates sends its panel to the end.
    EXPECT_EQ(ids(placed_layout({{"Z", "missing"}, {"X", "P1"}}).resolve_dock("w", Dock::Main)),
              (std::vector<std::string>{"P1", "X", "P2", "Z"}));
    // Outside the placement's workspace the panel keeps its default dock.
    auto layout = placed_layout({{"X", "P1"}});
    // The placement of X names "w" only, so in "v" it does not apply.
    layout.workspaces.push_back(WorkspaceDecl::make("v", "V", WorkspaceIcon::Video));
    EXPECT_EQ(ids(layout.resolve_dock("v", Dock::Inspector)), (std::vector<std::string>{"X"}));
}

}  // namespace
