// Edge shadows over a scrolling element: painted each frame from the scroll position the handle holds, so
// they always match the frame being drawn.

#include "zelvo/torvel/components/scroll_shadow.hpp"

#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel::scroll_shadow {

using namespace ui;

bool visible(const ScrollState& state, Edge edge) {
    float max = state.max.height;
    if (!(max > 0)) return false;
    float y = -state.offset.y;
    // Within half a pixel of an end counts as that end.
    return edge == Edge::Top ? y > 0.5f : y < max - 0.5f;
}

Background fill(const Theme& theme, Edge edge) {
    Hsla shadow = black().with_alpha((theme.light ? 0x18 : 0x48) / 255.0f);
    // The shadow colour sits on the outer edge and fades towards the content.
    return linear_gradient(edge == Edge::Top ? 0.0f : 180.0f, {transparent_black(), 0}, {shadow, 1});
}

Element edge_shadow(ScrollHandle handle, const Theme& theme, bool bottom) {
    Edge edge = bottom ? Edge::Bottom : Edge::Top;
    Background gradient = fill(theme, edge);
    Element e = canvas([](const Bounds&, Window&) { return 0; },
                       [handle = std::move(handle), edge, gradient](const Bounds& b, int, Window& w) {
                           if (!handle || !visible(*handle, edge)) return;
                           Quad q;
                           q.bounds = b;
                           q.background = gradient;
                           w.paint_quad(q);
                       });
    e.absolute().left(px(0)).right(px(0)).height(px(18));
    if (bottom) {
        e.bottom(px(0));
    } else {
        e.top(px(0));
    }
    return e;
}

Element scroll_shadow(Element content, const ScrollHandle& handle, const Theme& theme) {
    return div()
        .relative_position()
        .flex_col()
        .min_height(px(0))
        .child(std::move(content))
        .child(edge_shadow(handle, theme, false))
        .child(edge_shadow(handle, theme, true));
}

Element scroll_shadow(Element content, const UniformListScrollHandle& handle, const Theme& theme) {
    return scroll_shadow(std::move(content), handle ? handle->scroll : ScrollHandle(), theme);
}

}  // namespace zelvo::torvel::scroll_shadow
