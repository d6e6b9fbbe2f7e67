#pragma once
// The audio scopes: the mixed output as one trace with its peak level, and one small bar trace per sound voice.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct AudioScopeWidget {
    std::shared_ptr<const std::vector<float>> samples;
    PanelHeader header;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

struct ChannelScopesWidget {
    std::vector<models::debugger::ChannelScope> scopes;
    PanelHeader header;
    ui::ScrollHandle scroll = std::make_shared<ui::ScrollState>();

    static ChannelScopesWidget make(PanelHeader header, std::vector<models::debugger::ChannelScope> scopes) {
        ChannelScopesWidget w;
        w.header = std::move(header).set_height(HeightMode::Fill);
        w.scopes = std::move(scopes);
        return w;
    }
    ChannelScopesWidget track_scroll(ui::ScrollHandle handle) && {
        scroll = std::move(handle);
        return std::move(*this);
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace scope {
// The largest magnitude, NaN ignored, clamped to 0..1; 0 for no samples.
float peak(std::span<const float> samples);
// "peak 50%".
std::string peak_text(float peak);

struct Mapping {
    float left = 0, width = 0, centre = 0, amplitude = 0;
};
// Paints the 1 px baseline through the middle of the bounds and returns how the trace maps onto them.
Mapping paint_baseline(const ui::Bounds& bounds, Hsla colour, ui::Window& window);
Mapping mapping(const ui::Bounds& bounds);
// One bar of a voice trace: sample i of n.
ui::Bounds bar(const Mapping& m, std::size_t i, std::size_t n, float sample);
// Point i of n of the output trace.
ui::Point trace_point(const Mapping& m, std::size_t i, std::size_t n, float sample);
}  // namespace scope

}  // namespace zelvo::torvel
