#pragma once
// A panel's home: what the debugger does for one kind of dock panel, in one place. Its refresh asks the core and
// keeps snapshots; its key names everything its render reads, so the panel's memo renders again only when one of
// those changed; its render draws the snapshots and wires the panel's commands through weak handles, and never
// touches the core; its pop-ups are drawn over the dock while the panel is shown. `home_of` (panels/homes.cpp) is
// the one table of homes.

#include <cstddef>
#include <utility>
#include <vector>

#include "panels/graphics/graphics.hpp"
#include "zelvo/models/workspace/layout.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::debugger::app {

class Debugger;

// One refresh of the shown panels. Work that several homes share is marked here and done once, after every home
// has been asked: a processor's views (registers, disassembly and call stack are read together) and the graphics
// grids (one resource list serves them all, read on every pass).
struct RefreshPass {
    bool reset_marks = false;  // registers drop their change marks
    bool live_only = false;    // a running frame: only live panels, unless live refresh is on
    // The grids' resource list read again and their selections reconciled with it, whether or not a grid is
    // refreshed; off for a pass that serves a selection just made.
    bool read_resources = true;
    std::vector<std::size_t> cpu_views;
    GraphicsPass graphics;
    // Refreshes that read what the shared work brings up to date (a structured panel linked to a grid's
    // selection), run after it in the order they were asked.
    std::vector<
        std::pair<void (*)(Debugger&, const models::workspace::PanelDecl&), const models::workspace::PanelDecl*>>
        after_shared;

    void refresh_cpu(std::size_t index);
};

struct PanelHome {
    using Decl = models::workspace::PanelDecl;
    // Asks the core for what the panel shows; absent when the panel shows only what commands change.
    void (*refresh)(Debugger& debugger, const Decl& decl, RefreshPass& pass) = nullptr;
    // Adds what the render reads, beyond the theme and the collapsed flag every panel's key holds.
    void (*key)(const Debugger& debugger, const Decl& decl, ui::Instant now, ui::MemoKey& key) = nullptr;
    // The panel with its header.
    ui::Element (*render)(Debugger& debugger, const Decl& decl, ui::Window& window,
                          ui::Context<Debugger>& cx) = nullptr;
    // The panel's pop-ups over the dock, drawn while the panel is shown; absent when it has none.
    void (*popups)(const Debugger& debugger, const Decl& decl, ui::Context<Debugger>& cx,
                   std::vector<ui::Element>& overlays) = nullptr;
    // The refresh waits while the panel is hidden (nobody would see what it asked), so showing the panel again
    // refreshes it.
    bool waits_while_hidden = false;
};

const PanelHome& home_of(models::workspace::PanelKind::Id kind);

// A panel's header as the dock shows it: the widget's own header (its icon, height, and title unless it has none,
// when the declared one is used) under the declared id, collapsed while the panel is hidden, a click on it
// toggling the panel.
torvel::PanelHeader dock_header(torvel::PanelHeader header, const Debugger& debugger,
                                const models::workspace::PanelDecl& decl, ui::Context<Debugger>& cx);

}  // namespace zelvo::debugger::app
