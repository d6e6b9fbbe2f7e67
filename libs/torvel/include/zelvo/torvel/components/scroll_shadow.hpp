#pragma once
// A soft shadow at the top or bottom edge of a scrolling element while content is hidden beyond that edge,
// decided at paint time from the scroll handle.

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::scroll_shadow {

enum class Edge : std::uint8_t { Top, Bottom };

ui::Element scroll_shadow(ui::Element content, const ui::ScrollHandle& handle, const Theme& theme);
ui::Element scroll_shadow(ui::Element content, const ui::UniformListScrollHandle& handle, const Theme& theme);
ui::Element edge_shadow(ui::ScrollHandle handle, const Theme& theme, bool bottom);

// Whether the shadow of an edge shows for a scroll state (offset y ≤ 0 when scrolled down).
bool visible(const ui::ScrollState& state, Edge edge);
// The gradient an edge shadow fills its box with.
ui::Background fill(const Theme& theme, Edge edge);

}  // namespace zelvo::torvel::scroll_shadow
