#pragma once
// The audio scopes: the mixed output the run loop feeds (while the panel is shown) and the per-voice scopes the
// core answers for a channel-scopes panel.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvo/core-api/debug_core.hpp"

namespace zelvo::debugger::app {

// The channel-scopes panels' last answers per panel id; an answer equal to the held one keeps its pointer, so
// a paused refresh leaves the panel as it was drawn.
struct ScopePanels {
    std::unordered_map<std::string, std::shared_ptr<const std::vector<ChannelScope>>> channels;

    void refresh_channels(const DebugCore& core, std::string_view id);
};

// Same labels, activity and samples (the samples compared by value).
bool same_scopes(const std::vector<ChannelScope>& a, const std::vector<ChannelScope>& b);

struct PanelHome;
extern const PanelHome channel_scopes_home;
extern const PanelHome audio_scope_home;

}  // namespace zelvo::debugger::app
