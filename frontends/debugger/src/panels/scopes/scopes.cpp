// The channel-scopes and audio-scope panels: refresh, key and render. The output scope's samples are the run
// loop's (`run.audio.scope_snapshot`, a new snapshot for each frame run while the panel is shown); the voice
// scopes are asked of the core at each refresh of a shown panel, every frame while running as they are live.

#include "panels/scopes/scopes.hpp"

#include <algorithm>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "panels/registered/registered.hpp"
#include "zelvo/torvel/widgets/debugger/scopes.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

bool same_scopes(const std::vector<ChannelScope>& a, const std::vector<ChannelScope>& b) {
    return std::ranges::equal(a, b, [](const ChannelScope& x, const ChannelScope& y) {
        if (x.label != y.label || x.active != y.active) return false;
        if (x.samples == y.samples) return true;
        return x.samples && y.samples && *x.samples == *y.samples;
    });
}

void ScopePanels::refresh_channels(const DebugCore& core, std::string_view id) {
    std::vector<ChannelScope> fresh = core.channel_scopes(id);
    std::shared_ptr<const std::vector<ChannelScope>>& held = channels[std::string(id)];
    if (!held || !same_scopes(*held, fresh)) held = std::make_shared<const std::vector<ChannelScope>>(std::move(fresh));
}

namespace channel_scopes_panel {

void refresh(Debugger& d, const PanelDecl& decl, RefreshPass&) { d.scopes.refresh_channels(*d.core, decl.id.view()); }

void key(const Debugger& d, const PanelDecl& decl, ui::Instant, ui::MemoKey& key) {
    const auto found = d.scopes.channels.find(std::string(decl.id.view()));
    key.add(found == d.scopes.channels.end() ? nullptr : found->second);
    key.add(active_workspace_icon(d));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const std::string id(decl.id.view());
    const auto found = d.scopes.channels.find(id);
    std::vector<ChannelScope> scopes =
        found != d.scopes.channels.end() && found->second ? *found->second : std::vector<ChannelScope>{};
    return torvel::ChannelScopesWidget::make(registered_header(d, decl, cx), std::move(scopes))
        .track_scroll(d.scroll_handle_for(id))
        .into_element();
}

}  // namespace channel_scopes_panel

const PanelHome channel_scopes_home{.refresh = &channel_scopes_panel::refresh,
                                    .key = &channel_scopes_panel::key,
                                    .render = &channel_scopes_panel::render,
                                    .waits_while_hidden = true};

namespace audio_scope_panel {

void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key.add(d.run.audio.scope_snapshot).add(active_workspace_icon(d));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    torvel::AudioScopeWidget panel;
    panel.samples = d.run.audio.scope_snapshot;
    panel.header = registered_header(d, decl, cx);
    return std::move(panel).into_element();
}

}  // namespace audio_scope_panel

const PanelHome audio_scope_home{nullptr, &audio_scope_panel::key, &audio_scope_panel::render};

}  // namespace zelvo::debugger::app
