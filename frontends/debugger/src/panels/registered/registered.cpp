// The structured and table panels: their refresh, key, render and commands. A structured panel linked to a table
// or a grid is asked with that panel's selection, so its refresh runs after the grids' shared work.

#include "panels/registered/registered.hpp"

#include <algorithm>
#include <vector>

#include "app/debugger.hpp"
#include "app/runtime/run_steps.hpp"
#include "panels/home.hpp"
#include "panels/scopes/scopes.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"
#include "zelvo/torvel/widgets/table/table.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;

// A missing link gives none, and a linked grid gives its remembered item, which is none until
// something is selected there. A table link always gives a number: an id with no clicked row, even
// an unknown one, answers 0.
std::optional<std::uint64_t> Debugger::linked_selection(const PanelDecl& decl) const {
    if (!decl.link) return std::nullopt;
    const std::string_view link = decl.link->view();
    const GridSelections& grids = graphics.grids;
    if (link == builtin::tileset.id) return remembered_item(grids.tileset);
    if (link == builtin::tilemap.id) return remembered_item(grids.tilemap);
    if (link == builtin::sprites.id) return remembered_item(grids.sprites);
    if (link == builtin::bitmap.id) return remembered_item(grids.bitmap);
    // Any other linked panel is a table: its clicked row, the first one when none was chosen yet.
    return tables.selected(link);
}

// A panel with no entry adds nothing, while an entry whose set is empty adds a count of 0, so the
// two give different keys. The views in `open` point into the set's strings and must not outlive a
// change to it.
void StructuredPanels::key_groups(std::string_view id, ui::MemoKey& key) const {
    const auto found = groups.find(std::string(id));
    if (found == groups.end()) return;
    std::vector<std::string_view> open;
    open.reserve(found->second.size());
    for (const SharedString& group : found->second) open.push_back(group.view());
    // The key compares its parts in sequence, so the same groups listed in another order would
    // look like a change and redraw the panel.
    std::ranges::sort(open);
    key.add(std::uint64_t{open.size()});
    for (const std::string_view group : open) key.add(group);
}

// Two comparisons run in turn: an answer equal to the held one ends here, and a new one moves the
// count only if its visible rows differ. With a group closed, an inner value going from 5 to 6
// replaces the held answer but leaves the revision as it was.
void StructuredPanels::take_answer(std::string_view id, StructuredContent fresh) {
    if (!share_answer(answers, id, std::move(fresh))) return;
    // `fresh` has been moved from by now, so the answer is read back from the map.
    const StructuredContent& held = *answers.find(std::string(id))->second;
    ui::MemoKey key;
    key_groups(id, key);
    const auto open = groups.find(std::string(id));
    const torvel::PanelIdSet* toggled = open == groups.end() ? nullptr : &open->second;
    torvel::structured::add_shown(
        key, held, [toggled](const SharedString& group) { return toggled && toggled->contains(group.view()); });
    Shown& s = shown[std::string(id)];
    // Revision 0 means no answer was taken yet, so the first one counts whatever its key, and 0
    // stays reserved for ids without an answer.
    if (s.revision != 0 && s.key == key) return;
    s.key = std::move(key);
    ++s.revision;
}

std::uint64_t StructuredPanels::shown_revision(std::string_view id) const {
    const auto found = shown.find(std::string(id));
    return found == shown.end() ? 0 : found->second.revision;
}

std::uint64_t TablePanels::selected(std::string_view id) const {
    const auto found = rows.find(std::string(id));
    return found == rows.end() ? 0 : found->second;
}

std::string_view active_workspace_icon(const Debugger& d) {
    if (!d.panels.registry) return {};
    for (const auto& workspace : d.panels.registry->layout().workspaces)
        if (workspace.id == d.panels.active_workspace) return workspace_icon(workspace.icon);
    return {};
}

torvel::PanelHeader registered_header(const Debugger& d, const PanelDecl& decl, ui::Context<Debugger>& cx) {
    torvel::PanelHeader header;
    if (const std::string_view icon = active_workspace_icon(d); !icon.empty()) header.icon = SharedString(icon);
    return dock_header(std::move(header), d, decl, cx);
}

// The count does not move here, since no answer is taken; the redraw comes from the panel's key,
// which includes the groups themselves.
void Debugger::toggle_structured_group(std::string_view id, const SharedString& key, Cx& cx) {
    toggle_hidden(structured.groups[std::string(id)], key);
    cx.notify();
}

// The row must be stored before the linked panels are refreshed, because their question to the
// core reads it through `linked_selection`. With row 3 clicked, a panel linked to this table is
// asked with 3.
void Debugger::select_table_row(std::string_view id, std::uint64_t row, Cx& cx) {
    tables.rows.insert_or_assign(std::string(id), row);
    refresh_linked_panels(id);
    cx.notify();
}

namespace structured_panel {

// Only queues the question. The pass keeps a pointer to `decl`, so the declaration must stay in
// place until the queued steps have run.
void refresh(Debugger&, const PanelDecl& decl, RefreshPass& pass) {
    pass.after_shared.emplace_back(
        [](Debugger& self, const PanelDecl& linked) {
            // The selection is read when this step runs, not when it was queued, so it sees what
            // the shared work left behind.
            self.structured.take_answer(linked.id.view(),
                                        self.core->structured_panel(linked.id.view(), self.linked_selection(linked)));
        },
        &decl);
}

void key(const Debugger& d, const PanelDecl& decl, ui::Instant, ui::MemoKey& key) {
    const std::string_view id = decl.id.view();
    // Not the answer itself: an answer that changed only where the rows do not show it keeps the panel.
    key.add(d.structured.shown_revision(id));
    key.add(active_workspace_icon(d));
    // Needed beside the revision: a group toggled between two answers changes the rows without
    // moving the count.
    d.structured.key_groups(id, key);
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const std::string id(decl.id.view());
    const auto found = d.structured.answers.find(id);
    // Before the first answer the panel draws empty content instead of following a null pointer.
    auto content = found != d.structured.answers.end() && found->second ? found->second
                                                                        : std::make_shared<const StructuredContent>();
    const torvel::PanelIdSet groups = d.toggled_groups(id);
    torvel::StructuredPanel panel = torvel::StructuredPanel::make(registered_header(d, decl, cx), std::move(content))
                                        .track_scroll(d.scroll_handle_for(id))
                                        .set_expansion({groups.begin(), groups.end()});
    panel.on_toggle_group = ui::bind(cx.weak_entity(), &Debugger::toggle_structured_group, id);
    return std::move(panel).into_element();
}

}  // namespace structured_panel

const PanelHome structured_home{.refresh = &structured_panel::refresh,
                                .key = &structured_panel::key,
                                .render = &structured_panel::render,
                                .waits_while_hidden = true};

namespace table_panel {

// Asks the core at once, as a table's question depends on no other panel's selection. The result
// of `share_answer` is not needed, because the key holds the answer's pointer.
void refresh(Debugger& d, const PanelDecl& decl, RefreshPass&) {
    share_answer(d.tables.answers, decl.id.view(), d.core->table(decl.id.view()));
}

void key(const Debugger& d, const PanelDecl& decl, ui::Instant, ui::MemoKey& key) {
    const std::string_view id = decl.id.view();
    const auto found = d.tables.answers.find(std::string(id));
    // Comparing pointers is enough, since an equal answer keeps the old one. Unlike a structured
    // panel, a table is drawn again for any change in its data.
    key.add(found == d.tables.answers.end() ? nullptr : found->second);
    key.add(active_workspace_icon(d)).add(d.tables.selected(id));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const std::string id(decl.id.view());
    torvel::TablePanel panel;
    panel.header = registered_header(d, decl, cx);
    const auto found = d.tables.answers.find(id);
    panel.data = found != d.tables.answers.end() && found->second ? found->second : std::make_shared<const TableData>();
    panel.selected = d.tables.selected(id);
    panel.on_select = ui::bind(cx.weak_entity(), &Debugger::select_table_row, id);
    return std::move(panel).into_element();
}

}  // namespace table_panel

const PanelHome table_home{.refresh = &table_panel::refresh,
                           .key = &table_panel::key,
                           .render = &table_panel::render,
                           .waits_while_hidden = true};

}  // namespace zelvo::debugger::app
