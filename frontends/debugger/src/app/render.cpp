// The Debugger's window content: the title bar with the workspace switcher, the dock of the active workspace,
// the status bar and the overlays.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/torvel/components/status_bar.hpp"
#include "zelvo/torvel/components/window.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"
#include "zelvo/ui/bind.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;
using models::workspace::WorkspaceIcon;

namespace {

// Whether `shown` is `summary` with `timing` after its tags.
bool shows_summary(const torvel::SystemSummary& shown, const torvel::SystemSummary& summary,
                   const std::vector<SharedString>& timing) {
    if (shown.system != summary.system || shown.title != summary.title || shown.status != summary.status ||
        shown.tags.size() != summary.tags.size() + timing.size())
        return false;
    return std::equal(summary.tags.begin(), summary.tags.end(), shown.tags.begin()) &&
           std::equal(timing.begin(), timing.end(),
                      shown.tags.begin() + static_cast<std::ptrdiff_t>(summary.tags.size()));
}

}  // namespace

std::string_view workspace_icon(WorkspaceIcon icon) {
    switch (icon) {
        case WorkspaceIcon::Cpu: return "icons/lucide/cpu.svg";
        case WorkspaceIcon::Video: return "icons/lucide/monitor.svg";
        case WorkspaceIcon::Audio: return "icons/lucide/audio-lines.svg";
        case WorkspaceIcon::Coprocessor: return "icons/lucide/zap.svg";
        case WorkspaceIcon::Script: return "icons/lucide/code.svg";
    }
    return "icons/lucide/cpu.svg";
}

ui::MemoKey Debugger::panel_key(const PanelDecl& decl, const std::shared_ptr<const torvel::Theme>& theme,
                                ui::Instant now) const {
    return panel_key(decl, theme, now, is_hidden(decl.id.view()));
}

ui::MemoKey Debugger::panel_key(const PanelDecl& decl, const std::shared_ptr<const torvel::Theme>& theme,
                                ui::Instant now, bool hidden) const {
    ui::MemoKey key;
    key.add(theme).add(std::uint64_t{hidden});
    if (const PanelHome& home = home_of(decl.kind.id); home.key) home.key(*this, decl, now, key);
    return key;
}

const DockShape& Debugger::current_dock_shape() {
    DockShape& shape = panels.dock_shape;
    const std::uint64_t registry = panels.registry ? panels.registry_build : 0;
    if (shape.registry_build == registry && registry != 0 && shape.workspace == panels.active_workspace &&
        shape.show_log == prefs.show_log && shape.hidden == panels.hidden_panels)
        return shape;
    shape.registry_build = registry;
    shape.workspace = panels.active_workspace;
    shape.hidden = panels.hidden_panels;
    shape.show_log = prefs.show_log;
    shape.requested = requested_panel_ids();
    shape.regions = dock_regions(shape.requested);
    shape.drawn.clear();
    shape.hidden_flags.clear();
    if (panels.registry)
        for (const PanelDecl& decl : panels.registry->layout().panels) {
            shape.drawn.push_back(shape.requested.contains(decl.id.view()));
            shape.hidden_flags.push_back(is_hidden(decl.id.view()));
        }
    return shape;
}

void Debugger::keep_screen_whole(torvel::WorkspaceDock::Regions& regions, float rem) const {
    if (!framebuffer.image || !panels.registry || is_hidden(builtin::framebuffer.id)) return;
    const torvel::DockEntry* screen = panels.registry->find_panel(builtin::framebuffer.id);
    if (!screen) return;
    // The screen stands in a side column or beside a host at the column's width, or shares the main area's width
    // with a host as wide as that: the narrowest room it has is the column's.
    const float least = torvel::widgets::FramebufferWidget::least_height(
        framebuffer.image->width(), framebuffer.image->height(), torvel::WorkspaceDock::column_width, rem);
    for (auto& region : regions)
        for (torvel::DockSlot& slot : region)
            if (slot.host.same_view(screen->view) || (slot.companion && slot.companion->same_view(screen->view)))
                slot.least_height = least;
}

ui::Element Debugger::render_panel(const SharedString& id, ui::Window& window, Cx& cx) {
    for (const PanelDecl& decl : panels.registry->layout().panels)
        if (decl.id == id) return home_of(decl.kind.id).render(*this, decl, window, cx);
    return ui::div();
}

ui::Element Debugger::render_title_bar(Cx& cx) const {
    const std::shared_ptr<const torvel::Theme> theme_handle = torvel::GlobalTheme::get(cx.app());
    const torvel::Theme& theme = *theme_handle;
    const WorkspaceLayout& layout = panels.registry->layout();
    ui::Element leading = ui::div().flex_row().items_center().height(ui::full());
    if (layout.workspaces.size() >= 2) {
        torvel::Segmented switcher = torvel::Segmented::make("workspace");
        for (const auto& ws : layout.workspaces) {
            switcher = std::move(switcher).option(ws.id.view(), workspace_icon(ws.icon), ws.title.view());
        }
        switcher = std::move(switcher)
                       .selected(std::string(panels.active_workspace.view()))
                       .on_change(ui::bind(cx.weak_entity(), &Debugger::select_workspace));
        leading.child(ui::div().flex_row().items_center().height(ui::full()).child(std::move(switcher).into_element()));
    }
    ui::ClickListener open_settings = ui::bind(cx.weak_entity(), &Debugger::click_settings);
    ui::ClickListener toggle_theme = ui::bind(cx.weak_entity(), &Debugger::toggle_theme);
    ui::Element trailing = ui::div()
                               .flex_row()
                               .items_center()
                               .gap(ui::rems(0.5f))
                               .height(ui::full())
                               .child(torvel::window::titlebar_button("settings", "icons/lucide/sliders-horizontal.svg",
                                                                      theme.surface_raised, theme, open_settings))
                               .child(torvel::window::titlebar_button("theme-toggle", "icons/lucide/sun-moon.svg",
                                                                      theme.surface_raised, theme, toggle_theme));

    return torvel::window::window_chrome(theme, std::move(leading), std::move(trailing));
}

ui::Element Debugger::render(ui::Window& window, Cx& cx) {
    std::shared_ptr<const torvel::Theme> theme_handle = torvel::GlobalTheme::get(cx.app());
    const torvel::Theme& theme = *theme_handle;

    if (std::exchange(claim_focus, false) || !window.focused()) focus.focus(window);
    // The pad's held buttons are let go as a command when the keyboard leaves this view, which then never sees
    // their key-up.
    if (!focus_watch) {
        focus_watch = window.observe_focus([weak = cx.weak_entity()](ui::Window& w, ui::App& app) {
            weak.update(app, [&](Debugger& self, Cx&) { self.release_held_buttons_unless_focused(w); });
        });
    }
    log.keep_list_at_end();

    const DockShape& shape = current_dock_shape();
    settle_graph_pans(window, cx.app().now());
    const WorkspaceLayout& layout = panels.registry->layout();

    // Each panel the dock draws is a memo of what it reads: only the panels whose key changed render again.
    const ui::Instant now = cx.app().now();
    {
        PanelElementsCell::Borrow built(*panels.panel_elements);
        built->resize(layout.panels.size());
        for (std::size_t i = 0; i < layout.panels.size(); ++i) {
            const PanelDecl& decl = layout.panels[i];
            std::optional<ui::Element>& slot = (*built)[i];
            if (!shape.drawn[i]) {
                slot.reset();
                continue;
            }
            slot =
                ui::memo(cx.weak_entity(), panel_key(decl, theme_handle, now, shape.hidden_flags[i] != 0),
                         [id = decl.id](Debugger& self, Cx& c, ui::Window& w) { return self.render_panel(id, w, c); });
        }
    }
    std::vector<ui::Element> overlays;
    render_popups(window, shape, cx, overlays);

    torvel::WorkspaceDock::Regions regions = shape.regions;
    keep_screen_whole(regions, window.rem_size());
    torvel::WorkspaceDock dock = torvel::WorkspaceDock::make(std::move(regions));

    // The title bar shows the theme and the workspaces: it is drawn again only when those change, not with every
    // frame of a run.
    ui::MemoKey title_key;
    title_key.add(theme_handle).add(panels.active_workspace.view());
    ui::Element title_bar = ui::memo(cx.weak_entity(), std::move(title_key),
                                     [](Debugger& self, Cx& c, ui::Window&) { return self.render_title_bar(c); });
    // The status bar's summary with the timing lines after its tags, kept while its texts are the same: no copy of
    // them on a frame that changed none.
    if (!shown_summary || !shows_summary(*shown_summary, summary, run.timing_lines)) {
        auto shown = std::make_shared<torvel::SystemSummary>(summary);
        shown->tags.insert(shown->tags.end(), run.timing_lines.begin(), run.timing_lines.end());
        shown_summary = std::move(shown);
    }
    // The bar itself is a memo of the kept summary: a frame that changed none of its texts builds nothing of it.
    ui::MemoKey status_key;
    status_key.add(theme_handle).add(std::shared_ptr<const void>(shown_summary));
    ui::Element status_bar =
        ui::memo(std::move(status_key), [theme_handle, shown = shown_summary](ui::Window&, ui::App&) {
            return torvel::status_bar::status_bar(theme_handle, shown);
        });

    ui::Element root =
        ui::div()
            .id("debugger")
            .track_focus(focus)
            // In the capture phase, before the element under the pointer: a text field pressed takes the focus
            // after this, where a listener bubbling up last would take it back from the field.
            .mouse_down_listener(std::nullopt, ui::DispatchPhase::Capture, ui::Hit::Inside,
                                 [weak = cx.weak_entity()](const ui::MouseDownEvent&, ui::Window& w, ui::App& app) {
                                     weak.update(app, [&](Debugger& self, Cx&) { self.focus.focus(w); });
                                 })
            .on_key_down([weak = cx.weak_entity()](const ui::KeyDownEvent& event, ui::Window& w, ui::App& app) {
                bool taken = false;
                weak.update(app, [&](Debugger& self, Cx& c) {
                    taken = self.handle_key(event.keystroke, event.code, true, w.focused(), c);
                });
                if (taken) w.stop_propagation();
            })
            .on_key_up([weak = cx.weak_entity()](const ui::KeyUpEvent& event, ui::Window& w, ui::App& app) {
                bool taken = false;
                weak.update(app, [&](Debugger& self, Cx& c) {
                    taken = self.handle_key(event.keystroke, event.code, false, w.focused(), c);
                });
                if (taken) w.stop_propagation();
            })
            .size_full()
            .flex_col()
            .bg(theme.background)
            .text_colour(theme.text)
            .text_size(ui::rems(0.875f))
            .child(std::move(title_bar))
            .child(std::move(dock).into_element())
            .child(std::move(status_bar));
    for (ui::Element& overlay : overlays) root.child(std::move(overlay));
    return root;
}

}  // namespace zelvo::debugger::app
