#pragma once
// The panels a core declares by kind alone, drawn from what the core answers for their ids: structured trees
// and tables. No debugger code is written per core panel: a new one is a line of the core's layout.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/models/workspace/layout.hpp"
#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::debugger::app {

class Debugger;

// The structured panels: the core's last answer per panel id (an equal answer keeps its pointer, so the panel's
// key holds it) and the groups the user opened or closed in each.
struct StructuredPanels {
    // What a panel's rows showed of its answer when the answer last changed, with its groups' expansion, and a
    // count that moves only when that changes: a game that changes a value inside a closed group changes the
    // answer every frame, and the panel is then kept as it is.
    struct Shown {
        ui::MemoKey key;
        std::uint64_t revision = 0;
    };
    std::unordered_map<std::string, std::shared_ptr<const StructuredContent>> answers;
    std::unordered_map<std::string, torvel::PanelIdSet> groups;
    std::unordered_map<std::string, Shown> shown;

    // The toggled groups of one panel, in one order whatever the set's, for the panel's key.
    void key_groups(std::string_view id, ui::MemoKey& key) const;
    // Holds `fresh` as the panel's answer unless it equals the one held, and moves the panel's count when what its
    // rows show changed.
    void take_answer(std::string_view id, StructuredContent fresh);
    std::uint64_t shown_revision(std::string_view id) const;
};

// The table panels: the core's last answer per panel id and the row clicked in each (row 0 until one is).
struct TablePanels {
    std::unordered_map<std::string, std::shared_ptr<const TableData>> answers;
    std::unordered_map<std::string, std::uint64_t> rows;

    std::uint64_t selected(std::string_view id) const;
};

// The header of a panel the core declares: the icon of the workspace it is shown in, the declared title, the
// dock's id, collapse state and toggle.
torvel::PanelHeader registered_header(const Debugger& debugger, const models::workspace::PanelDecl& decl,
                                      ui::Context<Debugger>& cx);
// The icon path of the active workspace, which that header shows (empty when the workspace has none).
std::string_view active_workspace_icon(const Debugger& debugger);

struct PanelHome;
extern const PanelHome structured_home;
extern const PanelHome table_home;

}  // namespace zelvo::debugger::app
