// The panels the core's layout declares by kind alone: structured trees, tables, channel and audio scopes, and
// the script workspace's editor, console and built-in list. Every callback reaches the Debugger through a weak
// handle: an element of the last frame may outlive the Debugger it was built for (a replaced game), and must not
// keep its core, audio stream and unsaved battery RAM alive.

#include <utility>

#include "app/debugger.hpp"
#include "save/script_files.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/widgets/debugger/scopes.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"
#include "zelvo/torvel/widgets/table/table.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::PanelKind;

namespace {

// Gate for the loop in render_registered_panels. The two lists of kinds have to agree: a kind
// added here without a case in that switch falls to its default and draws nothing, and a case
// added there without its kind here is never reached.
bool registered_kind(PanelKind::Id kind) {
    switch (kind) {
        case PanelKind::Id::Structured:
        case PanelKind::Id::Table:
        case PanelKind::Id::ChannelScopes:
        case PanelKind::Id::AudioScope:
        case PanelKind::Id::ScriptEditor:
        case PanelKind::Id::ScriptConsole:
        case PanelKind::Id::ScriptBuiltins: return true;
        default: return false;
    }
}

}  // namespace

// Flips one group of the structured panel `id`. The subscript creates an empty state on the first
// toggle, so a panel nobody has touched needs no setup.
void Debugger::toggle_structured_group(std::string_view id, const SharedString& key, Cx& cx) {
    toggle_hidden(panels.structured_state[std::string(id)], key);
    cx.notify();
}

// Remembers the row under the table's own id, where the Table case reads it back as the selection,
// then refills the structured panels that show details of that row. The row is kept even when no
// registry is present.
void Debugger::select_table_row(std::string_view id, std::uint64_t row, Cx& cx) {
    panels.table_rows.insert_or_assign(std::string(id), row);
    if (panels.registry) {
        for (const PanelDecl& decl : panels.registry->layout().panels) {
            // A detail panel names its table in `link`. Several panels may link to one table, so
            // the loop goes on after a match; with two linked panels, selecting row 3 asks the
            // core twice, both times with 3.
            if (!decl.visible_in(panels.active_workspace.view()) || !decl.link || decl.link->view() != id) continue;
            // The answer is filed under the detail panel's id, not the table's, because the
            // Structured case looks its content up by its own id.
            share_answer(panels.structured_data, decl.id.view(), core->structured_panel(decl.id.view(), row));
        }
    }
    cx.notify();
}

// Adds one element to `map` for each requested panel of a registered kind in the active workspace,
// leaving entries under other ids alone. The method is const: state changes only later, when a
// callback runs.
void Debugger::render_registered_panels(const torvel::PanelIdSet& requested, ui::Window& window, Cx& cx,
                                        std::unordered_map<std::string, ui::Element>& map) const {
    if (!panels.registry || requested.empty()) return;
    const WorkspaceLayout& layout = panels.registry->layout();
    const std::string_view workspace = panels.active_workspace.view();
    // One icon serves every header of this pass, since it belongs to the workspace and not to the
    // panel. It stays empty when no declared workspace has the active id.
    std::optional<SharedString> icon;
    for (const auto& decl : layout.workspaces) {
        if (decl.id.view() == workspace) {
            icon = SharedString(workspace_icon(decl.icon));
            break;
        }
    }
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();

    for (const PanelDecl& decl : layout.panels) {
        if (!decl.visible_in(workspace) || !requested.contains(decl.id.view()) || !registered_kind(decl.kind.id))
            continue;
        const std::string id(decl.id.view());
        // Built once per panel, before the kind is known. Each case moves it into its widget, so a
        // case must not read it after that.
        torvel::PanelHeader header{
            decl.id,       decl.title,
            std::nullopt,  ui::ClickListener(ui::bind(weak, &Debugger::toggle_panel_id, decl.id)),
            is_hidden(id), torvel::HeightMode::Natural};
        header = std::move(header).set_icon(icon);

        ui::Element element;
        switch (decl.kind.id) {
            case PanelKind::Id::Structured: {
                // A panel with no entry yet, or with a null one, gets empty content, so the widget
                // is never handed a null pointer.
                auto found = panels.structured_data.find(id);
                auto content = found != panels.structured_data.end() && found->second
                                   ? found->second
                                   : std::make_shared<const StructuredContent>();
                torvel::PanelIdSet groups = toggled_groups(id);
                // `groups` is a named local so that both iterators given to set_expansion come
                // from the same set.
                torvel::StructuredPanel panel = torvel::StructuredPanel::make(std::move(header), std::move(content))
                                                    .track_scroll(scroll_handle_for(id))
                                                    .set_expansion({groups.begin(), groups.end()});
                panel.on_toggle_group = ui::bind(weak, &Debugger::toggle_structured_group, id);
                element = std::move(panel).into_element();
                break;
            }
            case PanelKind::Id::Table: {
                torvel::TablePanel panel;
                panel.header = std::move(header);
                auto found = panels.table_data.find(id);
                panel.data = found != panels.table_data.end() && found->second ? found->second
                                                                               : std::make_shared<const TableData>();
                auto row = panels.table_rows.find(id);
                // Row 0 counts as selected until select_table_row has stored another one for this
                // table.
                panel.selected = row != panels.table_rows.end() ? row->second : 0;
                panel.on_select = ui::bind(weak, &Debugger::select_table_row, id);
                element = std::move(panel).into_element();
                break;
            }
            case PanelKind::Id::ChannelScopes: {
                auto found = panels.channel_scopes.find(id);
                // The scopes are copied because the widget takes its vector by move, while the
                // Debugger's own must stay for the next frame.
                std::vector<ChannelScope> scopes =
                    found != panels.channel_scopes.end() ? found->second : std::vector<ChannelScope>{};
                element = torvel::ChannelScopesWidget::make(std::move(header), std::move(scopes))
                              .track_scroll(scroll_handle_for(id))
                              .into_element();
                break;
            }
            case PanelKind::Id::AudioScope: {
                torvel::AudioScopeWidget panel;
                // update_scope publishes a new vector instead of changing this one, so the samples
                // held here stay as they are while later frames run.
                panel.samples = run.audio.scope_snapshot;
                panel.header = std::move(header);
                element = std::move(panel).into_element();
                break;
            }
            case PanelKind::Id::ScriptEditor: {
                // Edited means different from the source last run, not from a file on disk. A
                // script that has not been run yet therefore counts as edited.
                const bool edited = !script.last_run_source || *script.last_run_source != editor.read().text;
                std::optional<SharedString> error;
                if (script.host->last_error()) error = script.host->last_error()->message;
                torvel::ScriptEditorWidget panel = torvel::ScriptEditorWidget::make(std::move(header))
                                                       .set_status_text(script.host->status())
                                                       .set_error_text(std::move(error));
                panel.editor = torvel::CodeEditor::render(editor, window, cx.app());
                // The activity crosses as its plain number, so reordering HostActivity changes
                // what the widget receives.
                panel.state = static_cast<std::uint8_t>(script.host->activity());
                panel.hook_count = script.host->hook_count();
                panel.edited = edited;
                panel.file_name = script_name;
                panel.on_run = ui::ClickListener(ui::bind(weak, &Debugger::run_script));
                panel.on_stop = ui::ClickListener(ui::bind(weak, &Debugger::stop_script));
                panel.on_revert = ui::ClickListener(ui::bind(weak, &Debugger::revert_script));
                panel.on_open = ui::ClickListener(
                    [weak](const ui::ClickEvent&, ui::Window&, ui::App& app) { save::spawn_open_script(weak, app); });
                panel.on_save = ui::ClickListener(ui::bind(weak, &Debugger::save_script));
                panel.on_save_as = ui::ClickListener(ui::bind(weak, &Debugger::save_script_as));
                element = std::move(panel).into_element();
                break;
            }
            case PanelKind::Id::ScriptConsole: {
                torvel::ScriptConsoleWidget panel;
                panel.on_clear = ui::ClickListener(ui::bind(weak, &Debugger::clear_console));
                panel.lines = script.console;
                panel.scroll = script.console_list;
                panel.header = std::move(header);
                element = std::move(panel).into_element();
                break;
            }
            case PanelKind::Id::ScriptBuiltins: {
                torvel::ScriptBuiltinsWidget panel =
                    torvel::ScriptBuiltinsWidget::make(std::move(header)).set_scroll_handle(scroll_handle_for(id));
                panel.filter_input = torvel::TextInput::render(fields.builtins_filter_input, window, cx.app());
                panel.filter = builtins_filter;
                // Copies of this pointer share one callable. The inner lambda may capture by
                // reference because it runs before update returns.
                panel.on_insert = std::make_shared<const std::function<void(SharedString, ui::Window&, ui::App&)>>(
                    [weak](SharedString text, ui::Window& w, ui::App& app) {
                        weak.update(app, [&](Debugger& d, Cx& c) { d.insert_builtin(text.view(), w, c); });
                    });
                element = std::move(panel).into_element();
                break;
            }
            // Skips the insert below, so no empty element is stored under the id.
            default: continue;
        }
        map.insert_or_assign(id, std::move(element));
    }
}

}  // namespace zelvo::debugger::app
