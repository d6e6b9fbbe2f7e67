/*
 * Runs validate over a table of small layouts, each made by one edit to the same minimal manifest.
 * A case expects either success or one exact error text, so it fixes which rule reports a fault as
 * well as that the fault is found. The cases go from duplicate ids through tags, placements and
 * links to compositions. After each run the layout is compared with a copy, to show that
 * validating does not change it.
 */
#include "zelvo/models/workspace/layout.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zelvo::models::workspace;
using Id = PanelKind::Id;

// A minimal manifest: workspaces "cpu" and "script", panels a (main), b (main), tiles (a tile
// grid in main) and s (a structured panel in the inspector), all untagged.
WorkspaceLayout base() {
    WorkspaceLayout l;
    l.workspaces = {WorkspaceDecl::make("cpu", "CPU", WorkspaceIcon::Cpu),
                    WorkspaceDecl::make("script", "Lua", WorkspaceIcon::Script)};
    // The kinds and docks matter to the cases: the tile grid can provide a selection while the
    // memory panel cannot, and "s" starts outside the main dock, so it needs a placement to get
    // there.
    l.panels = {PanelDecl::make("a", "A", PanelKind::of(Id::Memory), Dock::Main, false),
                PanelDecl::make("b", "B", PanelKind::of(Id::Log), Dock::Main, false),
                PanelDecl::make("tiles", "Tiles", PanelKind::of(Id::Tileset), Dock::Main, false),
                PanelDecl::make("s", "S", PanelKind::of(Id::Structured), Dock::Inspector, false)};
    return l;
}
// Gives a reference into the layout itself, so what an edit writes through it is what validate
// sees.
PanelDecl& at(WorkspaceLayout& l, const char* id) { return *l.panel_mut(id).value(); }

// One row of the table: the edit applied to a fresh manifest and the complete error text expected
// from it.
struct Case {
    const char* name;
    std::function<void(WorkspaceLayout&)> edit;
    const char* message;  // nullptr: valid
};

TEST(Validate, RulesInOrder) {
    const Case cases[] = {
        {"base", [](WorkspaceLayout&) {}, nullptr},
        {"duplicate workspace before any panel error",
         [](WorkspaceLayout& l) {
             // Two faults at once, a repeated workspace and a repeated panel; the workspace error
             // must be the one reported.
             l.workspaces.push_back(WorkspaceDecl::make("cpu", "Again", WorkspaceIcon::Cpu));
             l.panels.push_back(PanelDecl::make("a", "dup", PanelKind::of(Id::Log), Dock::Main, false));
         },
         "duplicate workspace id `cpu`"},
        {"duplicate panel",
         [](WorkspaceLayout& l) {
             // Title and kind play no part: the repeated id alone makes it a duplicate.
             l.panels.push_back(PanelDecl::make("b", "B2", PanelKind::of(Id::Log), Dock::Main, false));
         },
         "duplicate panel id `b`"},
        {"undeclared tag", [](WorkspaceLayout& l) { at(l, "a").tags.emplace_back("video"); },
         "panel `a` tagged with undeclared workspace `video`"},
        {"duplicate placement",
         [](WorkspaceLayout& l) {
             // The anchors differ, but both placements are for "cpu", and a panel may have one
             // placement per workspace.
             at(l, "s").placements = {{"cpu", "a", Dock::Main}, {"cpu", "b", Dock::Main}};
         },
         "duplicate placement for `s`"},
        {"placement in undeclared workspace",
         [](WorkspaceLayout& l) {
             at(l, "s").placements = {{"video", "a", Dock::Main}};
         },
         "panel `s` placed in undeclared workspace `video`"},
        {"placement hidden from",
         [](WorkspaceLayout& l) {
             // Tagging "s" with "cpu" hides it from "script", so the placement there contradicts
             // the tag.
             at(l, "s").tags.emplace_back("cpu");
             at(l, "s").placements = {{"script", "a", Dock::Main}};
         },
         "panel `s` placed in workspace `script` it is hidden from"},
        {"untagged placement passes the hidden rule",
         [](WorkspaceLayout& l) {
             at(l, "s").placements = {{"script", "a", Dock::Main}};
         },
         nullptr},
        {"link to unknown panel", [](WorkspaceLayout& l) { at(l, "s").link = zelvo::SharedString("nope"); },
         "panel `s` links to unknown panel `nope`"},
        {"link to a panel without selection", [](WorkspaceLayout& l) { at(l, "s").link = zelvo::SharedString("a"); },
         "panel `a` cannot provide selection"},
        {"link to a tile grid", [](WorkspaceLayout& l) { at(l, "s").link = zelvo::SharedString("tiles"); }, nullptr},
        {"link to a table",
         [](WorkspaceLayout& l) {
             // A table can provide a selection as the tile grid does. It is declared after "s", so
             // a link may point forward.
             l.panels.push_back(PanelDecl::make("t", "T", PanelKind::of(Id::Table), Dock::Main, false));
             at(l, "s").link = zelvo::SharedString("t");
         },
         nullptr},
        {"unknown anchor",
         [](WorkspaceLayout& l) {
             at(l, "s").placements = {{"cpu", "gone", Dock::Main}};
         },
         "unknown placement anchor `gone`"},
        {"anchor on itself",
         [](WorkspaceLayout& l) {
             // The dock is the one "s" already has, which leaves the self-reference as the only
             // fault.
             at(l, "s").placements = {{"cpu", "s", Dock::Inspector}};
         },
         "invalid placement anchor `s` for `s`"},
        {"anchor in another dock",
         [](WorkspaceLayout& l) {
             // "a" is visible in "cpu" but sits in the main dock, and an anchor has to be in the
             // dock the placement asks for.
             at(l, "s").placements = {{"cpu", "a", Dock::Sidebar}};
         },
         "invalid placement anchor `a` for `s`"},
        {"anchor hidden in the workspace",
         [](WorkspaceLayout& l) {
             // The tag leaves "a" visible only in "script", so it cannot serve as an anchor in
             // "cpu".
             at(l, "a").tags.emplace_back("script");
             at(l, "s").placements = {{"cpu", "a", Dock::Main}};
         },
         "invalid placement anchor `a` for `s`"},
        {"cyclic placements",
         [](WorkspaceLayout& l) {
             // Each placement is fine on its own, with a visible anchor in the same dock; only
             // following a to b and back to a shows the cycle.
             at(l, "a").placements = {{"cpu", "b", Dock::Main}};
             at(l, "b").placements = {{"cpu", "a", Dock::Main}};
         },
         "cyclic panel placements"},
        {"composition in undeclared workspace",
         [](WorkspaceLayout& l) { l.compositions.push_back(Composition::make("video", "a", "b", 1)); },
         "composition references undeclared workspace `video`"},
        {"own companion", [](WorkspaceLayout& l) { l.compositions.push_back(Composition::make("cpu", "a", "a", 1)); },
         "panel `a` cannot be its own companion in workspace `cpu`"},
        {"missing companion",
         [](WorkspaceLayout& l) { l.compositions.push_back(Composition::make("cpu", "a", "gone", 1)); },
         "composition `a` + `gone` contains a missing or hidden panel in workspace `cpu`"},
        {"hidden host",
         [](WorkspaceLayout& l) {
             // A host that exists but is hidden gives the same message as a missing panel.
             at(l, "a").tags.emplace_back("script");
             l.compositions.push_back(Composition::make("cpu", "a", "b", 1));
         },
         "composition `a` + `b` contains a missing or hidden panel in workspace `cpu`"},
        {"nesting",
         [](WorkspaceLayout& l) {
             // "b" is the companion in the first pair and the host in the second; a panel may not
             // be both in one workspace.
             l.compositions.push_back(Composition::make("cpu", "a", "b", 1));
             l.compositions.push_back(Composition::make("cpu", "b", "s", 1));
         },
         "panel composition nesting or cycle in workspace `cpu`"},
        {"multiple companions",
         [](WorkspaceLayout& l) {
             l.compositions.push_back(Composition::make("cpu", "a", "b", 1));
             l.compositions.push_back(Composition::make("cpu", "a", "s", 1));
         },
         "panel `a` has multiple companions in workspace `cpu`"},
        {"multiple hosts",
         [](WorkspaceLayout& l) {
             // The reverse of the case above: two hosts share the companion "s".
             l.compositions.push_back(Composition::make("cpu", "a", "s", 1));
             l.compositions.push_back(Composition::make("cpu", "b", "s", 1));
         },
         "panel `s` is claimed by multiple hosts in workspace `cpu`"},
        {"same pair in two workspaces",
         [](WorkspaceLayout& l) {
             // The limits on hosts and companions count within one workspace, so repeating the
             // pair in another is valid.
             l.compositions.push_back(Composition::make("cpu", "a", "b", 1));
             l.compositions.push_back(Composition::make("script", "a", "b", 1));
         },
         nullptr},
    };
    for (const auto& c : cases) {
        // A fresh manifest for each case, so no edit carries over into the next.
        auto layout = base();
        c.edit(layout);
        // Copied after the edit, so a difference found below can only come from validate.
        const auto before = layout;
        const auto result = layout.validate();
        if (c.message) {
            // A failure here ends the whole test, not just this case, because the next line reads
            // the error; the case name tells which row it was.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().message, c.message) << c.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error().message);
        }
        EXPECT_EQ(layout, before) << c.name;
    }
}

}  // namespace
