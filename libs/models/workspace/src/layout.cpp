/*
 * Edits, queries and validates the debug manifest, and builds the standard one from a list of
 * processors. Panels, anchors, links and compositions refer to each other by id text, and a lookup
 * takes the first match. The edits check only the ids they look up, so duplicates and broken
 * references can exist until validate walks the whole layout. Declaration order carries meaning,
 * because resolve_dock derives the order within a dock from it. Pointers handed out point into the
 * panels vector, so inserting or removing a panel can invalidate them.
 */
#include "zelvo/models/workspace/layout.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace zelvo::models::workspace {

namespace {

ManifestError error(std::string message) { return ManifestError{std::move(message)}; }
// The unexpected value converts to either result type used here, the void one and the one that
// carries a panel pointer.
std::unexpected<ManifestError> fail(std::string message) { return std::unexpected(error(std::move(message))); }

// Keys of the validation sets: a workspace and a panel id, joined by a byte no id holds.
std::string pair_key(std::string_view workspace, std::string_view panel) {
    // Without the separator, workspace "ab" with panel "c" and workspace "a" with panel "bc" would
    // share the key "abc".
    std::string key(workspace);
    key.push_back('\0');
    key.append(panel);
    return key;
}

}  // namespace

bool PanelDecl::visible_in(std::string_view workspace) const noexcept {
    return tags.empty() || std::ranges::any_of(tags, [&](const SharedString& t) { return t == workspace; });
}

// The first match wins, and a second placement in the same workspace would have no effect;
// validate rejects such a pair. Null means that the panel keeps its default dock there.
const Placement* PanelDecl::placement_in(std::string_view workspace) const noexcept {
    for (const auto& p : placements)
        if (p.workspace == workspace) return &p;
    return nullptr;
}

Dock PanelDecl::effective_dock(std::string_view workspace) const noexcept {
    const Placement* p = placement_in(workspace);
    return p ? p->dock : dock;
}

const PanelDecl* WorkspaceLayout::panel(std::string_view id) const noexcept {
    for (const auto& p : panels)
        if (p.id == id) return &p;
    return nullptr;
}

// The new panel goes directly behind the anchor, so repeated calls with one anchor reverse the
// call order: adding b and then c after a gives a, c, b. The new panel's id is not compared with
// the existing ones; validate reports a duplicate.
ManifestResult WorkspaceLayout::insert_panel_after(std::string_view anchor, PanelDecl decl) {
    auto it = std::ranges::find_if(panels, [&](const PanelDecl& p) { return p.id == anchor; });
    if (it == panels.end()) return fail(fmt::format("unknown panel anchor `{}`", anchor));
    panels.insert(it + 1, std::move(decl));
    return {};
}

// Here repeated calls keep the call order: adding b and then c before a gives b, c, a.
ManifestResult WorkspaceLayout::insert_panel_before(std::string_view anchor, PanelDecl decl) {
    auto it = std::ranges::find_if(panels, [&](const PanelDecl& p) { return p.id == anchor; });
    if (it == panels.end()) return fail(fmt::format("unknown panel anchor `{}`", anchor));
    panels.insert(it, std::move(decl));
    return {};
}

// Only the anchor is looked up; id serves just to refuse a panel anchored to itself and need not
// exist in the layout.
ManifestResult WorkspaceLayout::check_anchor(std::string_view id, std::string_view anchor) const {
    if (anchor == id || !panel(anchor)) return fail(fmt::format("invalid panel anchor `{}`", anchor));
    return {};
}

// The pointer allows editing in place. Use it before the next insertion or removal, since either
// can move the elements.
std::expected<PanelDecl*, ManifestError> WorkspaceLayout::panel_mut(std::string_view id) {
    for (auto& p : panels)
        if (p.id == id) return &p;
    return fail(fmt::format("unknown panel `{}`", id));
}

ManifestResult WorkspaceLayout::remove_panel(std::string_view id) {
    // The erase below would silently do nothing for an unknown id, so the error has to come from
    // this check.
    if (!panel(id)) return fail(fmt::format("unknown panel `{}`", id));
    std::erase_if(panels, [&](const PanelDecl& p) { return p.id == id; });
    // References to the removed panel go with it, or validate would later fail on them. A
    // composition is dropped whole because it needs both of its panels.
    std::erase_if(compositions, [&](const Composition& c) { return c.host == id || c.companion == id; });
    for (auto& p : panels) {
        // A panel that loses its placement falls back to its default dock in that workspace.
        std::erase_if(p.placements, [&](const Placement& pl) { return pl.anchor == id; });
        if (p.link && *p.link == id) p.link.reset();
    }
    return {};
}

ManifestResult WorkspaceLayout::remove_panel_from_workspace(std::string_view id, std::string_view workspace) {
    auto found = panel_mut(id);
    if (!found) return std::unexpected(found.error());
    std::erase_if((*found)->tags, [&](const SharedString& t) { return t == workspace; });
    // A composition is valid only where both panels are visible, so those of this workspace go;
    // the panel's compositions in other workspaces stay.
    std::erase_if(compositions, [&](const Composition& c) {
        return c.workspace == workspace && (c.host == id || c.companion == id);
    });
    return {};
}

ManifestResult WorkspaceLayout::move_workspace_last(std::string_view id) {
    auto it = std::ranges::find_if(workspaces, [&](const WorkspaceDecl& w) { return w.id == id; });
    if (it == workspaces.end()) return fail(fmt::format("unknown workspace `{}`", id));
    // Rotating by one moves the entry to the end and keeps the order of the rest: moving b in a,
    // b, c, d gives a, c, d, b. For the last entry, it + 1 is the end and nothing changes.
    std::rotate(it, it + 1, workspaces.end());
    return {};
}

// Asks from the companion's side only: a panel that is itself a host, or stands alone, gives
// nullopt.
std::optional<SharedString> WorkspaceLayout::host_of(std::string_view workspace, std::string_view id) const {
    for (const auto& c : compositions)
        if (c.workspace == workspace && c.companion == id) return c.host;
    return std::nullopt;
}

// Works in two stages. Panels without a placement in this workspace enter the result in
// declaration order, then the placed ones are inserted behind their anchors. With a and b
// unplaced, x and y on a, and z on x, declared in that order, the result is a, x, z, y, b.
std::vector<const PanelDecl*> WorkspaceLayout::resolve_dock(std::string_view workspace, Dock dock) const {
    std::vector<const PanelDecl*> result;
    struct Placed {
        const PanelDecl* panel;
        std::string_view anchor;
    };
    std::vector<Placed> placed;
    for (const auto& p : panels) {
        // effective_dock already takes the placement into account, so a moved panel is considered
        // in its new dock and skipped in its default one.
        if (!p.visible_in(workspace) || p.effective_dock(workspace) != dock) continue;
        if (const Placement* pl = p.placement_in(workspace))
            placed.push_back({&p, pl->anchor});
        else
            result.push_back(&p);
    }
    // The panel most recently inserted after each anchor, so that several panels on one anchor
    // follow it in their declaration order.
    std::vector<std::pair<std::string_view, const PanelDecl*>> last_for_anchor;
    // An anchor may itself be a placed panel that is not in the result yet, so the scan repeats
    // until a full pass inserts nothing. Each insertion removes one entry from placed, which
    // bounds the number of rounds.
    for (;;) {
        bool inserted = false;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Placed entry = placed[i];
            auto anchor_at = std::ranges::find_if(result, [&](const PanelDecl* r) { return r->id == entry.anchor; });
            if (anchor_at == result.end()) continue;
            auto last = std::ranges::find_if(last_for_anchor, [&](const auto& e) { return e.first == entry.anchor; });
            // The previous panel on this anchor is always found, because nothing is ever taken out
            // of result. The position is searched anew each time since an insertion shifts the
            // elements.
            auto after = last != last_for_anchor.end() ? std::ranges::find(result, last->second) : anchor_at;
            result.insert(after + 1, entry.panel);
            if (last != last_for_anchor.end())
                last->second = entry.panel;
            else
                last_for_anchor.emplace_back(entry.anchor, entry.panel);
            // Erasing shifts the later indexes, so the scan breaks off and starts again from the
            // front, which also gives earlier declarations the first chance.
            placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i));
            inserted = true;
            break;
        }
        if (!inserted) break;
    }
    // What remains has an anchor that never appeared in this dock, or sits in a cycle. It goes to
    // the end in declaration order, so no panel disappears even from a layout that would not
    // validate.
    for (const auto& p : placed) result.push_back(p.panel);
    return result;
}

// Stops at the first broken rule, so the order of the checks decides which message is given. The
// sets of views point into the layout's own ids, which do not change during this const call.
ManifestResult WorkspaceLayout::validate() const {
    std::unordered_set<std::string_view> workspace_ids;
    for (const auto& w : workspaces)
        if (!workspace_ids.insert(w.id.view()).second) return fail(fmt::format("duplicate workspace id `{}`", w.id));

    std::unordered_set<std::string_view> panel_ids;
    for (const auto& p : panels) {
        if (!panel_ids.insert(p.id.view()).second) return fail(fmt::format("duplicate panel id `{}`", p.id));
        for (const auto& tag : p.tags)
            if (!workspace_ids.contains(tag.view()))
                return fail(fmt::format("panel `{}` tagged with undeclared workspace `{}`", p.id, tag));
        // Made anew for each panel: different panels may be placed in the same workspace, but one
        // panel only once, as placement_in would ignore the second.
        std::unordered_set<std::string_view> placed_in;
        for (const auto& pl : p.placements) {
            if (!placed_in.insert(pl.workspace.view()).second)
                return fail(fmt::format("duplicate placement for `{}`", p.id));
            if (!workspace_ids.contains(pl.workspace.view()))
                return fail(fmt::format("panel `{}` placed in undeclared workspace `{}`", p.id, pl.workspace));
            if (!p.tags.empty() && !p.visible_in(pl.workspace))
                return fail(fmt::format("panel `{}` placed in workspace `{}` it is hidden from", p.id, pl.workspace));
        }
        if (p.link) {
            // Looked up in the full list and not in panel_ids, which holds only the panels visited
            // so far; a link may therefore point to a panel declared later. The same holds for the
            // anchors below.
            const PanelDecl* linked = panel(*p.link);
            if (!linked) return fail(fmt::format("panel `{}` links to unknown panel `{}`", p.id, *p.link));
            if (!linked->kind.provides_selection())
                return fail(fmt::format("panel `{}` cannot provide selection", *p.link));
        }
        for (const auto& pl : p.placements) {
            const PanelDecl* anchor = panel(pl.anchor);
            if (!anchor) return fail(fmt::format("unknown placement anchor `{}`", pl.anchor));
            // The anchor must really appear in the target dock of that workspace, because
            // resolve_dock searches for it only among the panels of that dock.
            if (anchor->id == p.id || !anchor->visible_in(pl.workspace) ||
                anchor->effective_dock(pl.workspace) != pl.dock)
                return fail(fmt::format("invalid placement anchor `{}` for `{}`", pl.anchor, p.id));
            // Follows the anchors within one workspace, starting from the panel's own id. If a
            // sits on b and b on a, the chain holds a, then b, and meets a again. The walk ends
            // because each step adds a new id, reaches an unplaced panel or fails.
            std::unordered_set<std::string_view> chain{p.id.view()};
            for (const PanelDecl* x = anchor; x;) {
                if (!chain.insert(x->id.view()).second) return fail("cyclic panel placements");
                const Placement* next = x->placement_in(pl.workspace);
                x = next ? panel(next->anchor) : nullptr;
            }
        }
    }

    // These sets own their strings, unlike the ones above, because the keys are built here and do
    // not exist in the layout.
    std::unordered_set<std::string> hosts;
    std::unordered_set<std::string> companions;
    for (const auto& c : compositions) {
        if (!workspace_ids.contains(c.workspace.view()))
            return fail(fmt::format("composition references undeclared workspace `{}`", c.workspace));
        if (c.host == c.companion)
            return fail(fmt::format("panel `{}` cannot be its own companion in workspace `{}`", c.host, c.workspace));
        const PanelDecl* host = panel(c.host);
        const PanelDecl* companion = panel(c.companion);
        if (!host || !companion || !host->visible_in(c.workspace) || !companion->visible_in(c.workspace))
            return fail(fmt::format("composition `{}` + `{}` contains a missing or hidden panel in workspace `{}`",
                                    c.host, c.companion, c.workspace));
        const std::string host_key = pair_key(c.workspace, c.host);
        const std::string companion_key = pair_key(c.workspace, c.companion);
        // A panel cannot be host and companion in one workspace: a + b followed by b + c fails.
        // The same pairs in two different workspaces pass, since the workspace is part of the key.
        if (companions.contains(host_key) || hosts.contains(companion_key))
            return fail(fmt::format("panel composition nesting or cycle in workspace `{}`", c.workspace));
        if (!hosts.insert(host_key).second)
            return fail(fmt::format("panel `{}` has multiple companions in workspace `{}`", c.host, c.workspace));
        // With the check above, this leaves a panel at most one companion and one host per
        // workspace, so host_of has a single answer.
        if (!companions.insert(companion_key).second)
            return fail(
                fmt::format("panel `{}` is claimed by multiple hosts in workspace `{}`", c.companion, c.workspace));
    }
    return {};
}

// Panels are added in the order they should take within their docks. With processors p and q, the
// main dock of "cpu" lists p.disasm, p.callstack, q.disasm, q.callstack and then memory. An empty
// list still gives the fixed panels and both workspaces, but no compositions.
WorkspaceLayout standard_layout(std::span<const debugger::CpuInfo> processors) {
    using Id = PanelKind::Id;
    WorkspaceLayout layout;
    auto add = [&](PanelDecl p) { layout.panels.push_back(std::move(p)); };
    // Panels added without this wrapper or the script one carry no tag and so show in both
    // workspaces: controls, screen, save states and MMIO.
    auto cpu_tagged = [](PanelDecl p) { return PanelDecl::tag_workspace(std::move(p), "cpu"); };

    add(PanelDecl::make(builtin::controls.id, builtin::controls.title, PanelKind::of(Id::Controls), Dock::Sidebar,
                        false));
    add(PanelDecl::make(builtin::framebuffer.id, builtin::framebuffer.title, PanelKind::of(Id::Framebuffer),
                        Dock::Sidebar, true));
    add(PanelDecl::make(builtin::savestates.id, builtin::savestates.title, PanelKind::of(Id::Savestates), Dock::Sidebar,
                        false));
    add(cpu_tagged(PanelDecl::make(builtin::breakpoints.id, builtin::breakpoints.title, PanelKind::of(Id::Breakpoints),
                                   Dock::Sidebar, false)));
    add(cpu_tagged(PanelDecl::make(builtin::cartridge.id, builtin::cartridge.title, PanelKind::of(Id::Cartridge),
                                   Dock::Sidebar, false)));
    // The ids built here are built again for the compositions at the end; the two formats must
    // stay the same, or validate reports a missing panel.
    for (const auto& c : processors) {
        add(cpu_tagged(PanelDecl::make(fmt::format("{}.disasm", c.id), fmt::format("{} Disassembly", c.name),
                                       PanelKind::disassembly(c.id), Dock::Main, false)));
        add(cpu_tagged(PanelDecl::make(fmt::format("{}.callstack", c.id), fmt::format("{} Call Stack", c.name),
                                       PanelKind::call_stack(c.id), Dock::Main, false)));
    }
    add(cpu_tagged(
        PanelDecl::make(builtin::memory.id, builtin::memory.title, PanelKind::of(Id::Memory), Dock::Main, false)));
    // The register panel uses the processor's bare id, so a processor whose id equals a fixed
    // panel id, such as "memory", would fail validation as a duplicate. Running this loop before
    // MMIO puts the registers first in the inspector.
    for (const auto& c : processors)
        add(cpu_tagged(PanelDecl::make(c.id, c.name, PanelKind::registers(c.id), Dock::Inspector, false)));
    add(PanelDecl::make(builtin::mmio.id, builtin::mmio.title, PanelKind::of(Id::Mmio), Dock::Inspector, false));
    add(cpu_tagged(PanelDecl::make(builtin::log.id, builtin::log.title, PanelKind::of(Id::Log), Dock::Bottom, true)));
    auto script_tagged = [](PanelDecl p) { return PanelDecl::tag_workspace(std::move(p), "script"); };
    add(script_tagged(PanelDecl::make(builtin::script_editor.id, builtin::script_editor.title,
                                      PanelKind::of(Id::ScriptEditor), Dock::Main, false)));
    add(script_tagged(PanelDecl::make(builtin::script_builtins.id, builtin::script_builtins.title,
                                      PanelKind::of(Id::ScriptBuiltins), Dock::Inspector, false)));
    add(script_tagged(PanelDecl::make(builtin::script_console.id, builtin::script_console.title,
                                      PanelKind::of(Id::ScriptConsole), Dock::Bottom, true)));

    // The ids must equal the tags set above, since validate rejects a tag that names an undeclared
    // workspace.
    layout.workspaces.push_back(WorkspaceDecl::make("cpu", "CPU", WorkspaceIcon::Cpu));
    layout.workspaces.push_back(WorkspaceDecl::make("script", "Lua", WorkspaceIcon::Script));
    for (const auto& c : processors)
        layout.compositions.push_back(
            Composition::from_owned("cpu", fmt::format("{}.disasm", c.id), fmt::format("{}.callstack", c.id)));
    return layout;
}

}  // namespace zelvo::models::workspace
