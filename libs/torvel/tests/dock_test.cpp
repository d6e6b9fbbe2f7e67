/*
 * Checks how a workspace layout turns into docked panels, first as data and then as drawn
 * rectangles. The registry tests turn a hand-built manifest into a DockRegistry, resolve one
 * workspace of it and compare the four regions as text; one test also draws the result. The
 * remaining tests skip the registry and fill WorkspaceDock::Regions by hand, so that they can
 * choose slots and modes freely. Drawing goes through the fixture's harness, whose root rebuilds
 * the dock on each render: a test changes a local variable, then calls refresh and run, and only
 * then measures.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
namespace ws = models::workspace;

// A panel view: an element with the panel's id that fills its place, or keeps a fixed height.
struct TestPanel {
    SharedString id;
    float height = 0;
    int renders = 0;
    Element render(Window&, App&) {
        ++renders;
        Element e = div().id(id).min_width(px(0)).min_height(px(0));
        if (height > 0) {
            e.height(px(height)).flex_none();
        } else {
            e.flex_1();
        }
        return e;
    }
};

// The height passes through to TestPanel: 0 makes a panel that grows with its place, a positive
// value one that stays at exactly that many pixels, which lets tests predict what is left for the
// others.
PanelView view_of(App& app, std::string_view id, float height = 0) {
    return PanelView::of(app.make<TestPanel>([&](Context<TestPanel>&) { return TestPanel{SharedString(id), height}; }));
}

// The id serves as the title too. Each tag ties the panel to one workspace, and the declaration is
// moved through tag_workspace and back, once per tag.
ws::PanelDecl decl(std::string_view id, ws::Dock dock, bool live, std::vector<std::string_view> tags = {}) {
    ws::PanelDecl p = ws::PanelDecl::make(id, id, ws::PanelKind::of(ws::PanelKind::Id::Structured), dock, live);
    for (std::string_view t : tags) p = ws::PanelDecl::tag_workspace(std::move(p), t);
    return p;
}

// Three workspaces: the standard one of a processor, a video workspace with placements (a chain among them)
// and a companion in another region than its host, and the script workspace moved last.
ws::WorkspaceLayout three_workspaces() {
    std::vector<models::debugger::CpuInfo> cpus = {models::debugger::CpuInfo::make("c", "C", "bus")};
    // The processor's id "c" becomes the prefix of its panels, such as "c.disasm" and
    // "c.callstack", and the id of its own panel in the right column.
    ws::WorkspaceLayout l = ws::standard_layout(cpus);
    l.workspaces.push_back(ws::WorkspaceDecl::make("video", "PPU", ws::WorkspaceIcon::Video));
    EXPECT_TRUE(l.move_workspace_last("script"));
    // Each insertion names the panel inserted just before it, so these calls depend on their
    // order. Declared order becomes tileset, tilemap, sprites, oam, palette, and the placements
    // below rearrange it for the video workspace.
    EXPECT_TRUE(l.insert_panel_after("mmio", decl("tileset", ws::Dock::Main, true, {"video"})));
    EXPECT_TRUE(l.insert_panel_after("tileset", decl("tilemap", ws::Dock::Main, true, {"video"})));
    EXPECT_TRUE(l.insert_panel_after("tilemap", decl("sprites", ws::Dock::Main, true, {"video"})));
    EXPECT_TRUE(l.insert_panel_after("sprites", decl("oam", ws::Dock::Inspector, false, {"video"})));
    EXPECT_TRUE(l.insert_panel_after("oam", decl("palette", ws::Dock::Sidebar, true, {"video"})));
    // The tile map follows the sprites, which follow the tiles: declared in the other order.
    (*l.panel_mut("tilemap"))->placements.push_back({"video", "sprites", ws::Dock::Main});
    (*l.panel_mut("sprites"))->placements.push_back({"video", "tileset", ws::Dock::Main});
    // The screen joins the main area after memory in the CPU workspace, and follows the palette in video.
    (*l.panel_mut("framebuffer"))->placements.push_back({"cpu", "memory", ws::Dock::Main});
    (*l.panel_mut("framebuffer"))->placements.push_back({"video", "palette", ws::Dock::Sidebar});
    // In the CPU workspace the framebuffer is both placed after memory and made its companion, so
    // it shows up once, as "memory+framebuffer/1", and gets no slot of its own. In the script
    // workspace it has neither placement nor composition and keeps its declared region.
    l.compositions.push_back(ws::Composition::make("cpu", "memory", "framebuffer", 1));
    l.compositions.push_back(ws::Composition::make("video", "sprites", "oam", 2));
    // The layout is validated here so that a mistake in this manifest is reported as such, with
    // its message, and not as a puzzling mismatch in the tests that resolve it.
    EXPECT_TRUE(l.validate()) << l.validate().error().message;
    return l;
}

struct DockTest : ::testing::Test {
    HeadlessHarness h{{1000, 600}};
    // The theme goes in before a test draws anything, and it is the dark one because the badge
    // colours are later compared with Theme::dark().
    void SetUp() override { theme::install(h.app(), Theme::dark()); }

    // Makes one view per declaration, under the declaration's id, so a panel can be found in the
    // drawn tree by the same id as in the registry.
    DockRegistry registry(ws::WorkspaceLayout layout) {
        return DockRegistry::build(std::move(layout),
                                   [this](const ws::PanelDecl& d) { return view_of(h.app(), d.id.str()); });
    }
    // The slots of one region as text: host id, "+companion/mode" when paired, "*" when collapsed.
    static std::string describe(const DockRegistry& r, const std::vector<DockSlot>& region) {
        // Slots hold views and not ids, so the id is recovered by looking for the registry entry
        // with the same view. A view that belongs to no entry gives "?", which makes the
        // comparison fail visibly.
        auto id_of = [&](const PanelView& v) {
            for (const DockEntry& e : r.entries())
                if (e.view.same_view(v)) return e.decl.id.str();
            return std::string("?");
        };
        std::string out;
        for (const DockSlot& s : region) {
            if (!out.empty()) out += " ";
            out += id_of(s.host);
            // The mode is printed only with a companion. A collapsed pair of sprites and oam in
            // mode 2 reads "sprites+oam/2*", with one star for the whole slot.
            if (s.companion) out += "+" + id_of(*s.companion) + "/" + std::to_string(s.mode);
            if (s.collapsed) out += "*";
        }
        return out;
    }
    // The builder runs inside the root's render and not once up front, so variables it captures by
    // reference are read again at each redraw.
    void show(std::function<WorkspaceDock()> build) {
        h.set_root([build = std::move(build)](Window&, App&) {
            return div().id("window").flex_col().size_full().child(build().into_element());
        });
    }
    // The dock is the sole child of the "window" element. Call this again after a redraw, since
    // each render builds a new tree.
    const Element& dock_root() { return h.find("window")->child_elements()[0]; }
};

TEST_F(DockTest, RegistryFindsPanelsByIdInDeclarationOrder) {
    DockRegistry r = registry(three_workspaces());
    ASSERT_EQ(r.entries().size(), r.layout().panels.size());
    for (std::size_t i = 0; i < r.entries().size(); ++i) {
        // Entries and declared panels run in step: index i means the same panel in both lists. The
        // lookup must return the address of that very entry, not an equal copy.
        EXPECT_EQ(r.entries()[i].decl, r.layout().panels[i]);
        EXPECT_EQ(r.find_panel(r.layout().panels[i].id), &r.entries()[i]);
    }
    // The registry keeps the declared region, Inspector, even though the video workspace draws
    // this panel in the main area as a companion. Placement is decided when a workspace is
    // resolved, not here.
    EXPECT_EQ(r.find_panel("oam")->decl.dock, ws::Dock::Inspector);
    EXPECT_EQ(r.find_panel("c.disasm")->decl.title, "C Disassembly");
    EXPECT_EQ(r.find_panel("nonexistent"), nullptr);
    EXPECT_EQ(r.find_panel(""), nullptr);
    EXPECT_EQ(r.find_panel("Memory"), nullptr) << "ids compare byte for byte";
}

TEST_F(DockTest, ResolvesTheRegionsOfAThreeWorkspaceManifest) {
    DockRegistry r = registry(three_workspaces());
    struct Case {
        const char* workspace;
        PanelIdSet collapsed;
        std::array<const char*, 4> want;
    };
    // Each case lists the wanted regions in index order: left column, centre, right column, bottom
    // strip. Collapsed slots keep their relative order at the end, so "controls" stays ahead of
    // "breakpoints". The second video case also collapses "c.disasm", which that workspace doesn't
    // show, and this has no effect on its regions.
    for (const Case& c : {
             Case{"cpu",
                  {},
                  {"controls savestates breakpoints cartridge", "c.disasm+c.callstack/1 memory+framebuffer/1", "c mmio",
                   "log"}},
             // A collapsed host goes after the expanded slots of its region, its companion with it.
             Case{"cpu",
                  {"c.disasm", "controls", "breakpoints"},
                  {"savestates cartridge controls* breakpoints*", "memory+framebuffer/1 c.disasm+c.callstack/1*",
                   "c mmio", "log"}},
             // The chain resolves whatever the declaration order; the companion in the inspector column is
             // drawn beside its host in the main area instead.
             Case{
                 "video", {}, {"controls savestates palette framebuffer", "tileset sprites+oam/2 tilemap", "mmio", ""}},
             Case{"video",
                  {"sprites", "c.disasm"},
                  {"controls savestates palette framebuffer", "tileset tilemap sprites+oam/2*", "mmio", ""}},
             Case{"script",
                  {},
                  {"controls framebuffer savestates", "script.editor", "mmio script.builtins", "script.console"}},
         }) {
        WorkspaceDock dock = WorkspaceDock::resolve(r, c.workspace, c.collapsed);
        for (std::size_t d = 0; d < 4; ++d)
            EXPECT_EQ(describe(r, dock.regions()[d]), c.want[d]) << c.workspace << " region " << d;
    }
}

TEST_F(DockTest, ResolvedWorkspaceIsDrawnInItsRegions) {
    DockRegistry r = registry(three_workspaces());
    show([&] { return WorkspaceDock::resolve(r, "cpu", {}); });
    // 1000 × 600 at 16 px to the rem: 8 px padding and gaps; the centre keeps 1000 − 16 − 600 − 16 = 368.
    EXPECT_EQ(h.bounds("controls")->origin, (Point{8, 8}));
    EXPECT_FLOAT_EQ(h.bounds("controls")->size.width, 300);
    EXPECT_FLOAT_EQ(h.bounds("c.disasm")->left(), 316);
    EXPECT_FLOAT_EQ(h.bounds("c.disasm")->size.width, 60) << "368 less the gap and the 300 px companion";
    EXPECT_FLOAT_EQ(h.bounds("c.callstack")->left(), 384);
    EXPECT_FLOAT_EQ(h.bounds("c.callstack")->size.width, 300);
    EXPECT_FLOAT_EQ(h.bounds("framebuffer")->left(), 384);
    // Memory's companion has the same left edge as the call stack, 384, because both pairs split
    // the 368 px centre alike; it lies lower because each pair is a row of its own.
    EXPECT_GT(h.bounds("framebuffer")->top(), h.bounds("c.callstack")->bottom());
    EXPECT_FLOAT_EQ(h.bounds("mmio")->left(), 692);
    // The log below the centre and right columns, across both, the left column beside it; the columns and the
    // log share the height as both fill.
    EXPECT_FLOAT_EQ(h.bounds("log")->left(), 316);
    EXPECT_FLOAT_EQ(h.bounds("log")->size.width, 676);
    EXPECT_FLOAT_EQ(h.bounds("log")->top(), 8 + 288 + 8);
    // Panels of other workspaces are in the registry but must not reach the drawn tree at all.
    EXPECT_EQ(h.find("script.editor"), nullptr);
    EXPECT_EQ(h.find("tileset"), nullptr);
}

TEST_F(DockTest, ColumnsAndTheBottomStrip) {
    // Fixed heights make the strip's share exact: 100 + 50 for the panels and two 8 px gaps leave
    // the row above them 584 − 150 − 16 = 418 px.
    std::vector<PanelView> bottoms = {view_of(h.app(), "b1", 100), view_of(h.app(), "b2", 50)};
    bool with_bottom = true;
    show([&] {
        WorkspaceDock::Regions regions;
        if (with_bottom)
            for (const PanelView& v : bottoms) regions[3].push_back({std::nullopt, v, DockSlot::no_companion, false});
        return WorkspaceDock::make(std::move(regions));
    });
    const Element& root = dock_root();
    // The left column beside the rest: the centre and right columns' row above the strip's panels.
    ASSERT_EQ(root.child_elements().size(), 2u);
    const Element& left = root.child_elements()[0];
    const Element& rest = root.child_elements()[1];
    // The strip has no wrapper: its panels are direct children beside the row, so two panels and
    // the row make three.
    ASSERT_EQ(rest.child_elements().size(), 3u);
    const Element& row = rest.child_elements()[0];
    EXPECT_FLOAT_EQ(row.bounds().size.height, 600 - 16 - 150 - 16);
    EXPECT_FLOAT_EQ(left.bounds().size.height, 600 - 16) << "the whole height beside the strip";
    EXPECT_EQ(h.bounds("b1")->origin, (Point{316, 8 + 418 + 8}));
    // The second panel starts at 434 + 100 + 8 = 542 and ends at 592, exactly 8 px above the
    // window's lower edge.
    EXPECT_EQ(h.bounds("b2")->origin, (Point{316, 434 + 100 + 8}));
    EXPECT_FLOAT_EQ(h.bounds("b1")->size.width, 676);
    EXPECT_FLOAT_EQ(h.bounds("b2")->size.width, 676);
    // Empty lists: the side columns keep their width; only the left one clips.
    const Element& centre = row.child_elements()[0];
    const Element& right = row.child_elements()[1];
    EXPECT_FLOAT_EQ(left.bounds().size.width, 300);
    EXPECT_FLOAT_EQ(centre.bounds().size.width, 368);
    EXPECT_FLOAT_EQ(right.bounds().size.width, 300);
    EXPECT_FLOAT_EQ(right.bounds().left(), 692);
    EXPECT_EQ(left.style_record().overflow_y, Overflow::Hidden);
    EXPECT_EQ(right.style_record().overflow_y, Overflow::Visible);
    EXPECT_EQ(right.style_record().overflow_x, Overflow::Visible);

    // With the strip empty the row takes the whole 600 − 16 = 584 px, so no gap may remain where
    // the strip was. The tree is fetched afresh below, as the references above belong to the
    // earlier frame.
    with_bottom = false;
    h.window().refresh();
    h.run();
    ASSERT_EQ(dock_root().child_elements()[1].child_elements().size(), 1u) << "the row alone";
    EXPECT_FLOAT_EQ(dock_root().child_elements()[1].child_elements()[0].bounds().size.height, 584);
}

TEST_F(DockTest, CompanionModesAndTheLinkBadge) {
    PanelView host = view_of(h.app(), "host"), companion = view_of(h.app(), "companion");
    std::uint8_t mode = 1;
    show([&] {
        WorkspaceDock::Regions regions;
        // The companion comes first in the slot and its host second, though the host is drawn on
        // the left.
        regions[1].push_back({companion, host, mode, false});
        return WorkspaceDock::make(std::move(regions));
    });
    EXPECT_FLOAT_EQ(h.bounds("host")->left(), 316);
    EXPECT_FLOAT_EQ(h.bounds("host")->size.width, 60);
    EXPECT_FLOAT_EQ(h.bounds("companion")->left(), 384);
    EXPECT_FLOAT_EQ(h.bounds("companion")->size.width, 300);
    EXPECT_FLOAT_EQ(h.bounds("companion")->size.height, 584) << "an expanded pair fills the column";

    // The badge is the second child of the companion's column, after the panel itself, so it is
    // drawn on top of the panel's edge.
    const Element& companion_column = *h.find("companion")->parent();
    ASSERT_EQ(companion_column.child_elements().size(), 2u);
    const Element& badge = companion_column.child_elements()[1];
    // The gap runs from 376 to 384 with its middle at 380. A 14 px badge centred there starts at
    // 373, which is 384 − 11, and reaches 3 px into the companion.
    EXPECT_EQ(badge.bounds(), (Bounds{{384 - 11, 8 + 11}, {14, 14}}));
    EXPECT_FLOAT_EQ(badge.bounds().origin.x + 7, 384 - 4) << "centred in the gap";
    EXPECT_EQ(badge.style_record().background, solid_background(Theme::dark().background));
    ASSERT_EQ(badge.child_elements().size(), 1u);
    const Element& icon = badge.child_elements()[0];
    EXPECT_EQ(icon.icon_path().view(), "icons/lucide/link-2.svg");
    EXPECT_EQ(icon.bounds(), (Bounds{{384 - 11 + 2, 8 + 11 + 2}, {10, 10}}));
    EXPECT_EQ(icon.text_style().colour, Theme::dark().text_muted);

    // These modes split the centre evenly: (368 − 8) / 2 = 180 px each, with the companion at 316
    // + 180 + 8 = 504. The value 7 shows that a mode outside those used elsewhere gets the even
    // split as well.
    for (std::uint8_t m : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{7}}) {
        mode = m;
        h.window().refresh();
        h.run();
        EXPECT_FLOAT_EQ(h.bounds("host")->size.width, 180) << int(m);
        EXPECT_FLOAT_EQ(h.bounds("companion")->left(), 504) << int(m);
        EXPECT_FLOAT_EQ(h.bounds("companion")->size.width, 180) << int(m);
    }
}

TEST_F(DockTest, CollapsedAndContentHeightPairsLeaveTheColumnToTheOthers) {
    struct Case {
        std::uint8_t mode;
        bool collapsed;
        bool fills;
    };
    // A pair fills the column only when it is expanded and its mode is 0 or 1. Mode 2 takes the
    // height of its content, and collapsing does the same in each mode.
    const std::vector<Case> cases = {Case{0, true, false}, Case{1, true, false},  Case{0, false, true},
                                     Case{1, false, true}, Case{2, false, false}, Case{2, true, false}};
    // The builder reads the case through this pointer, so moving it and refreshing is enough to
    // draw the next one with the same three views.
    const Case* current = &cases[0];
    PanelView host = view_of(h.app(), "host", 36), companion = view_of(h.app(), "companion", 36);
    PanelView other = view_of(h.app(), "other");
    show([&] {
        WorkspaceDock::Regions regions;
        regions[1].push_back({companion, host, current->mode, current->collapsed});
        regions[1].push_back({std::nullopt, other, DockSlot::no_companion, false});
        return WorkspaceDock::make(std::move(regions));
    });
    for (const Case& c : cases) {
        current = &c;
        h.window().refresh();
        h.run();
        // Two steps up from the host: its own column, then the row that holds the pair. The flex
        // values that divide the centre column's height sit on that row.
        const Style& pair = h.find("host")->parent()->parent()->style_record();
        if (c.fills) {
            EXPECT_EQ(pair.flex_grow, 1) << int(c.mode);
            EXPECT_EQ(pair.flex_shrink, 1) << int(c.mode);
            // A zero basis keeps the panels' own 36 px out of the division, giving (584 − 8) / 2 =
            // 288 each. With a content basis the pair would start 36 px ahead and the other panel
            // would get only 270.
            EXPECT_EQ(pair.flex_basis, relative(0)) << int(c.mode);
            EXPECT_EQ(pair.min_height, px(0)) << int(c.mode);
            // The pair and the other panel share the column's 584 px less the gap.
            EXPECT_FLOAT_EQ(h.bounds("other")->size.height, 288) << int(c.mode);
        } else {
            EXPECT_EQ(pair.flex_grow, 0) << int(c.mode) << c.collapsed;
            EXPECT_EQ(pair.flex_shrink, 0) << int(c.mode) << c.collapsed;
            EXPECT_FLOAT_EQ(h.bounds("host")->size.height, 36) << int(c.mode) << c.collapsed;
            // The pair keeps its 36 px and the panel below takes the rest, 584 − 36 − 8 = 540.
            EXPECT_FLOAT_EQ(h.bounds("other")->size.height, 584 - 36 - 8) << int(c.mode) << c.collapsed;
        }
    }
}

}  // namespace
}  // namespace zelvo::torvel
