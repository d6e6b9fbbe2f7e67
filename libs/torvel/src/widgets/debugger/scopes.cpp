// The audio scope and the channel scopes.

#include "zelvo/torvel/widgets/debugger/scopes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace scope {

// NaN samples are skipped, an empty span gives 0, and the result is capped at 1. Samples beyond
// full scale therefore read as 100 percent.
float peak(std::span<const float> samples) {
    float p = 0;
    for (float s : samples)
        if (!std::isnan(s)) p = std::max(p, std::fabs(s));
    return std::min(p, 1.0f);
}

// The fraction is rounded to a whole percent, so 0.256 reads as "peak 26%".
std::string peak_text(float peak) { return fmt::format("peak {:.0f}%", peak * 100); }

// Centre and amplitude for drawing samples inside b. The amplitude is half the height less one
// pixel, so a full-scale sample stays within the bounds: a box 64 high at y 100 gives centre 132
// and amplitude 31. The floor of 0 keeps boxes under 2 pixels high from turning the signal upside
// down.
Mapping mapping(const Bounds& b) {
    const float h = b.size.height;
    return {b.origin.x, b.size.width, b.origin.y + h / 2, std::max(h / 2 - 1, 0.0f)};
}

// Returns the mapping it drew with, so the caller places its samples around the same centre line.
// Call it before drawing the samples, which then lie over the line.
Mapping paint_baseline(const Bounds& b, Hsla colour, Window& window) {
    const Mapping m = mapping(b);
    Quad q;
    q.bounds = Bounds{{m.left, m.centre}, {m.width, 1}};
    q.background = solid_background(colour);
    window.paint_quad(q);
    return m;
}

// One bar per sample, growing up from the centre for positive values and down for negative ones.
// With centre 132 and amplitude 31, a sample of 0.5 covers 116.5 to 132, and -0.5 covers 132 to
// 147.5. n must not be 0, because both the width and the position divide by it.
Bounds bar(const Mapping& m, std::size_t i, std::size_t n, float sample) {
    // With more samples than pixels the bars keep a width of 1 and overlap rather than vanish.
    const float w = std::max(m.width / static_cast<float>(n), 1.0f);
    const float v = std::clamp(sample, -1.0f, 1.0f) * m.amplitude;
    const float y = m.centre - v;
    return Bounds{{m.left + m.width * static_cast<float>(i) / static_cast<float>(n), std::min(y, m.centre)},
                  {w, std::max(std::fabs(v), 1.0f)}};
}

// The division by n - 1 puts the first sample on the left edge and the last on the right edge. It
// needs n of at least 2.
Point trace_point(const Mapping& m, std::size_t i, std::size_t n, float sample) {
    return {m.left + m.width * static_cast<float>(i) / static_cast<float>(n - 1),
            m.centre - m.amplitude * std::clamp(sample, -1.0f, 1.0f)};
}

}  // namespace scope

namespace {
using Samples = std::shared_ptr<const std::vector<float>>;
// A null pointer counts as no samples, so callers need no separate null check.
std::size_t size_of(const Samples& s) { return s ? s->size() : 0; }
}  // namespace

Element AudioScopeWidget::into_element() && { return component(std::move(*this)); }

Element AudioScopeWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // The peak is taken whatever the sample count, so a single sample still shows its level in the
    // header while the body shows the empty state.
    const float peak = samples ? scope::peak(*samples) : 0;
    Element body;
    // A trace needs two points, and trace_point would divide by zero for one.
    if (size_of(samples) < 2) {
        body = primitives::empty_state_fill(t, SharedString(widgets::info::audio.empty));
    } else {
        // The baseline scales the theme colour's own alpha, so a colour that is already
        // translucent gets fainter still.
        const Hsla line = t.text_faint.with_alpha(t.text_faint.a * 0.4f), ink = t.accent;
        body = div().flex().flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(64)).relative_position().child(
            canvas([](const Bounds&, Window&) { return 0; },
                   [s = samples, line, ink](const Bounds& b, int&, Window& w) {
                       // The closure owns a share of the samples, which keeps the vector alive
                       // until painting even though render consumes the widget. The pointer is not
                       // null here, because this branch is reached only with two samples or more.
                       const scope::Mapping m = scope::paint_baseline(b, line, w);
                       const std::size_t n = s->size();
                       Path path;
                       for (std::size_t i = 0; i < n; ++i) {
                           const Point p = scope::trace_point(m, i, n, (*s)[i]);
                           // The first point only places the pen. Each later one adds a line from
                           // the point before it.
                           if (i == 0)
                               path.move_to(p);
                           else
                               path.line_to(p);
                       }
                       w.stroke_path(std::move(path), ink, 1);
                   })
                .width(percent(100))
                .height(percent(100)));
    }
    return header.frame().detail(SharedString(scope::peak_text(peak))).body(std::move(body)).render(window, app);
}

Element ChannelScopesWidget::into_element() && { return component(std::move(*this)); }

Element ChannelScopesWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // The list and its shadow must share one scroll state, so one is made here when the widget
    // came without it.
    if (!scroll) scroll = std::make_shared<ScrollState>();
    // One drawable channel is enough to show the whole list. Channels without enough samples then
    // keep their row and label.
    const bool any = std::any_of(scopes.begin(), scopes.end(), [](const auto& s) { return size_of(s.samples) >= 2; });
    Element body;
    if (!any) {
        body = primitives::empty_state_fill(t, SharedString(widgets::info::audio.empty));
    } else {
        const Hsla line = t.text_faint.with_alpha(t.text_faint.a * 0.35f);
        // The zero basis and zero minimum height let the list shrink below the height of its rows,
        // so it scrolls instead of stretching the panel.
        Element list = div()
                           .id("channel-scopes")
                           .flex_col()
                           .flex_grow(1)
                           .flex_shrink(1)
                           .flex_basis(px(0))
                           .min_height(px(0))
                           .gap(px(3))
                           .padding_bottom(px(2))
                           .overflow_y_scroll()
                           .track_scroll(scroll);
        for (auto& s : scopes) {
            // Label and bars use the same colour, so an inactive channel is dimmed as a whole.
            const Hsla colour = s.active ? t.accent : t.text_faint;
            list.child(
                div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.25f))
                    .padding_x(rems(0.25f))
                    .height(px(34))
                    .child(div()
                               .width(px(20))
                               .flex_shrink(0)
                               .font_family(t.mono_font)
                               .text_size(rems(0.75f))
                               .font_weight(500)
                               .text_colour(colour)
                               .child(text(s.label)))
                    .child(div()
                               .flex_grow(1)
                               .flex_shrink(1)
                               .flex_basis(px(0))
                               .min_width(px(0))
                               .height(percent(100))
                               .relative_position()
                               .child(canvas([](const Bounds&, Window&) { return 0; },
                                             [samples = s.samples, line, colour](const Bounds& b, int&, Window& w) {
                                                 // Painted before the sample check, so a channel with
                                                 // nothing to draw still shows its centre line.
                                                 const scope::Mapping m = scope::paint_baseline(b, line, w);
                                                 const std::size_t n = size_of(samples);
                                                 // This also covers a null sample pointer, which the
                                                 // loop below would dereference.
                                                 if (n < 2) return;
                                                 for (std::size_t i = 0; i < n; ++i) {
                                                     Quad q;
                                                     q.bounds = scope::bar(m, i, n, (*samples)[i]);
                                                     q.background = solid_background(colour);
                                                     w.paint_quad(q);
                                                 }
                                             })
                                          .width(percent(100))
                                          .height(percent(100)))));
        }
        // The shadow wrapper takes the list's place in the frame, so it needs the same flex
        // settings to fill the space.
        body = scroll_shadow::scroll_shadow(std::move(list), scroll, t).flex_grow(1).flex_shrink(1).flex_basis(px(0));
    }
    return header.frame().body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
