// The workspace dock: panel registry, the slots of a workspace and their layout.

#include "zelvo/torvel/panels/dock.hpp"

#include <algorithm>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

using namespace ui;
using models::workspace::Composition;
using models::workspace::Dock;
using models::workspace::PanelDecl;
using models::workspace::WorkspaceLayout;

namespace {

struct ViewElement {
    std::shared_ptr<const PanelView::Render> draw;
    Element render(Window& window, App& app) && { return (*draw)(window, app); }
};

}  // namespace

Element PanelView::into_element() const { return component(ViewElement{render_}); }

DockRegistry DockRegistry::build(WorkspaceLayout layout, const std::function<PanelView(const PanelDecl&)>& make_view) {
    DockRegistry r;
    r.layout_ = std::move(layout);
    r.entries_.reserve(r.layout_.panels.size());
    for (const PanelDecl& decl : r.layout_.panels) {
        PanelView view = make_view(decl);
        // A repeated id (which validation rejects) keeps the first declaration, as every lookup by id does.
        r.index_.try_emplace(decl.id, r.entries_.size());
        r.entries_.push_back({decl, std::move(view)});
    }
    return r;
}

const DockEntry* DockRegistry::find_panel(std::string_view id) const {
    auto it = index_.find(id);
    if (it == index_.end() || it->second >= entries_.size()) return nullptr;
    return &entries_[it->second];
}

WorkspaceDock WorkspaceDock::resolve(const DockRegistry& registry, std::string_view workspace,
                                     const PanelIdSet& collapsed) {
    const WorkspaceLayout& layout = registry.layout();
    // The pairs this workspace shows: both panels need a view and the host a slot. A companion shown beside its
    // host gets no slot of its own, or the same view would be drawn twice in one frame.
    std::unordered_map<SharedString, const Composition*, PanelIdHash, std::equal_to<>> by_host;
    PanelIdSet companions;
    for (const Composition& c : layout.compositions) {
        if (c.workspace != workspace || !registry.find_panel(c.companion)) continue;
        const DockEntry* host = registry.find_panel(c.host);
        if (!host || !host->decl.visible_in(workspace)) continue;
        if (by_host.try_emplace(c.host, &c).second) companions.insert(c.companion);
    }
    auto is_collapsed = [&](const SharedString& id) {
        if (collapsed.contains(id.view())) return true;
        std::optional<SharedString> host = layout.host_of(workspace, id);
        return host && collapsed.contains(host->view());
    };

    Regions regions;
    for (std::size_t d = 0; d < regions.size(); ++d) {
        std::vector<DockSlot>& list = regions[d];
        for (const PanelDecl* decl : layout.resolve_dock(workspace, static_cast<Dock>(d))) {
            if (companions.contains(decl->id.view())) continue;
            const DockEntry* entry = registry.find_panel(decl->id);
            if (!entry) continue;
            DockSlot slot{std::nullopt, entry->view, DockSlot::no_companion, is_collapsed(decl->id)};
            if (auto pair = by_host.find(decl->id.view()); pair != by_host.end()) {
                slot.companion = registry.find_panel(pair->second->companion)->view;
                slot.mode = pair->second->mode;
            }
            list.push_back(std::move(slot));
        }
        std::ranges::stable_partition(list, [](const DockSlot& s) { return !s.collapsed; });
    }
    return make(std::move(regions));
}

Element WorkspaceDock::into_element() && { return component(std::move(*this)); }

namespace {

Element link_badge(const Theme& theme) {
    // Centred 4 px left of the companion column, in the gap between host and companion.
    return div()
        .absolute()
        .left(px(-11))
        .top(px(11))
        .size(px(14))
        .rounded_full()
        .bg(theme.background)
        .flex()
        .items_center()
        .justify_center()
        .child(svg("icons/lucide/link-2.svg").size(px(10)).text_colour(theme.text_muted));
}

Element slot_element(const DockSlot& slot, const Theme& theme) {
    const bool keeps_height = slot.least_height > 0 && !slot.collapsed;
    if (!slot.companion) {
        if (!keeps_height) return slot.host.into_element();
        return div().flex_col().flex_1().min_height(px(slot.least_height)).child(slot.host.into_element());
    }
    Element host = div().flex_col().min_width(px(0)).min_height(px(0)).flex_1().child(slot.host.into_element());
    Element companion = div()
                            .flex_col()
                            .min_width(px(0))
                            .min_height(px(0))
                            .relative_position()
                            .child(slot.companion->into_element())
                            .child(link_badge(theme));
    if (slot.mode == 1) {
        companion.width(px(WorkspaceDock::column_width)).flex_none();
    } else {
        companion.flex_1();
    }
    Element pair = div().flex_row().gap(rems(0.5f)).child(std::move(host)).child(std::move(companion));
    // A pair that keeps its content height, or a collapsed one, leaves the column's free space to the others.
    if (slot.mode == 2 || slot.collapsed) {
        pair.flex_none();
    } else {
        pair.flex_1().min_height(px(keeps_height ? slot.least_height : 0));
    }
    return pair;
}

Element column(const std::vector<DockSlot>& list, const Theme& theme) {
    Element c = div().flex_col().min_width(px(0)).min_height(px(0)).gap(rems(0.5f));
    for (const DockSlot& s : list) c.child(slot_element(s, theme));
    return c;
}

}  // namespace

Element WorkspaceDock::render(Window&, App& app) && {
    auto theme = GlobalTheme::get(app);
    Element left = column(regions_[0], *theme).width(px(column_width)).flex_none().overflow_hidden();
    Element centre = column(regions_[1], *theme).flex_1();
    Element right = column(regions_[2], *theme).width(px(column_width)).flex_none();
    // The bottom strip: each of its panels a child below the centre and right columns, across both. The left
    // column runs the dock's whole height beside them, so the screen and the controls there keep their room
    // when the strip is shown.
    Element rest = div()
                       .flex_col()
                       .flex_1()
                       .min_width(px(0))
                       .min_height(px(0))
                       .gap(rems(0.5f))
                       .child(div()
                                  .flex_row()
                                  .flex_1()
                                  .min_height(px(0))
                                  .gap(rems(0.5f))
                                  .child(std::move(centre))
                                  .child(std::move(right)));
    for (const DockSlot& s : regions_[3]) rest.child(slot_element(s, *theme));
    return div()
        .flex_row()
        .flex_1()
        .min_height(px(0))
        .gap(rems(0.5f))
        .padding(rems(0.5f))
        .child(std::move(left))
        .child(std::move(rest));
}

}  // namespace zelvo::torvel
