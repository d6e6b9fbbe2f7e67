// The editor's text element: size from the line count, then per frame only the lines in view (one above and
// one below) are shaped with their syntax runs; the caret line is scrolled into view on request.

#include "element.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::torvel::code_editor {

using scripting::lua::SyntaxKind;

namespace {

// Name and Other give no colour, so prepaint falls back to the text style's own colour for them.
std::optional<ui::Hsla> kind_colour(const Theme& theme, SyntaxKind kind) {
    switch (kind) {
        case SyntaxKind::Keyword: return theme.palette_pink;
        case SyntaxKind::Builtin: return theme.palette_teal;
        case SyntaxKind::Number: return theme.palette_tan;
        case SyntaxKind::String: return theme.palette_green;
        case SyntaxKind::Comment: return theme.palette_olive;
        case SyntaxKind::Operator: return theme.palette_orange;
        case SyntaxKind::Punctuation: return theme.palette_slate;
        case SyntaxKind::Name:
        case SyntaxKind::Other: break;
    }
    return std::nullopt;
}

// Repeated division by ten: 1000 goes 100, 10, 1 and gives 4. Zero counts as one digit.
std::size_t digit_count(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

// At font size 12, 250 lines give 3 × 12 × 0.62 + 20 = 42.32 px. Up to 99 lines share the
// two-digit width, so the text does not shift sideways between 9 and 10 lines.
float gutter_width(std::size_t line_count, float font_size) {
    return static_cast<float>(std::max<std::size_t>(digit_count(line_count), 2)) * font_size * 0.62f + 20;
}

// The height covers every line, although prepaint shapes only those in view, because the scroll
// range depends on it and prepaint puts line i at i × line height. An editor with no line starts
// still takes one line.
char CodeEditorElement::request_layout(ui::Style& style, ui::Window& window) {
    const std::size_t lines = std::max<std::size_t>(editor_.read().line_starts.size(), 1);
    style.width = ui::full();
    style.height = ui::px(static_cast<float>(lines) * window.line_height());
    return 0;
}

// Works out all that paint will draw and returns it in a FrameLayout. Rectangles are pushed in
// drawing order, so a line's background comes before the selection that lies over it.
FrameLayout CodeEditorElement::prepaint(const ui::Bounds& bounds, char&, ui::Window& window) {
    const CodeEditor& ed = editor_.read();
    const auto theme = GlobalTheme::get(window.app());
    const ui::TextStyle& style = window.text_style();
    const float font_size = style.font_size;
    const float lh = window.line_height();
    const ui::Font font{style.font_family, style.font_weight};
    const std::size_t line_count = std::max<std::size_t>(ed.line_starts.size(), 1);
    const std::size_t caret = ed.caret();
    const std::size_t cursor_line = ed.line_starts.empty() ? 0 : ed.line_of(caret);

    FrameLayout frame;
    frame.line_height = lh;
    frame.focused = ed.focus_handle.is_focused(window);
    frame.gutter_width = gutter_width(line_count, font_size);
    const float text_x = bounds.left() + frame.gutter_width;

    const ui::Bounds viewport = ed.scroll_handle->viewport;
    const float vy = viewport.top(), vh = viewport.size.height;
    std::size_t first = 0, end = std::min(line_count, unsized_line_cap);
    if (vh > 0 && lh > 0) {
        const float above = std::floor((vy - bounds.top()) / lh);
        first = above > 1 ? static_cast<std::size_t>(above) - 1 : 0;
        const float below = std::ceil((vy + vh - bounds.top()) / lh) + 1;
        // A negative float must not be cast to an unsigned size, hence the test before the cast.
        // The min on the next line gives an empty range when the element ends above the viewport.
        end = below > 0 ? std::min(line_count, static_cast<std::size_t>(below)) : 0;
        first = std::min(first, end);
    }

    const std::string_view text = ed.text;
    const auto& spans = ed.spans;
    // Binary search for the first span that ends after the first shown line starts, which avoids
    // walking the spans of all earlier lines. It relies on the spans being ordered by their end.
    auto span = std::upper_bound(spans.begin(), spans.end(), first < ed.line_starts.size() ? ed.line_starts[first] : 0,
                                 [](std::size_t pos, const HighlightSpan& s) { return pos < s.end; });
    const ui::Hsla default_colour = style.colour;
    const ui::Hsla faint = theme->text_faint;
    const ui::Hsla selection_colour = theme->accent_soft;
    std::vector<ui::TextRun> runs;
    const ByteRange sel = ed.selected_range;

    for (std::size_t i = first; i < end; ++i) {
        const std::size_t start = i < ed.line_starts.size() ? ed.line_starts[i] : text.size();
        std::size_t stop = i + 1 < ed.line_starts.size() ? ed.line_starts[i + 1] - 1 : text.size();
        // Keeps the unsigned stop - start below from wrapping.
        stop = std::max(stop, start);
        const float top = bounds.top() + static_cast<float>(i) * lh;

        runs.clear();
        std::string_view shown = text.substr(start, stop - start);
        if (i == 0 && text.empty()) {
            shown = ed.placeholder.view();
            runs.push_back({shown.size(), font, faint, std::nullopt});
        } else {
            // First byte of the line that has no run yet. The runs must cover the shown text in
            // order and without gaps: in a line at 10 to 20 with a span at 12 to 15 they are 2
            // default, 3 coloured and 5 default bytes.
            std::size_t at = start;
            while (span != spans.end() && span->end <= start) ++span;
            // A copy of the iterator walks this line, so a span that continues onto the next line
            // is still there for it. The clipping below cuts such a span to the part inside this
            // line.
            for (auto s = span; s != spans.end() && s->start < stop; ++s) {
                const std::size_t a = std::max<std::size_t>(s->start, start);
                const std::size_t b = std::min<std::size_t>(s->end, stop);
                if (a > at) runs.push_back({a - at, font, default_colour, std::nullopt});
                if (b > a) {
                    runs.push_back({b - a, font, kind_colour(*theme, s->kind).value_or(default_colour), std::nullopt});
                    at = b;
                }
            }
            if (stop > at) runs.push_back({stop - at, font, default_colour, std::nullopt});
        }
        auto shaped = window.text_system().shape_line(shown, font_size, runs);
        const std::string number = std::to_string(i + 1);
        const ui::TextRun number_run{number.size(), font, i == cursor_line ? theme->text_secondary : faint,
                                     std::nullopt};
        auto shaped_number = window.text_system().shape_line(number, font_size, std::span(&number_run, 1));

        // error_line counts from 1 and i from 0, and a stored 0 marks nothing. The error tint
        // takes the place of the caret line's background when both fall on one line.
        if (ed.error_line && *ed.error_line >= 1 && i == *ed.error_line - 1)
            frame.rects.push_back(
                {ui::bounds(bounds.left(), top, bounds.size.width, lh), theme->error.with_alpha(0.14f)});
        else if (i == cursor_line && frame.focused && sel.empty())
            frame.rects.push_back({ui::bounds(bounds.left(), top, bounds.size.width, lh), theme->surface});

        // The comparisons include the edges, so an empty line inside the selection passes and can
        // get the newline strip below.
        if (!sel.empty() && sel.start <= stop && sel.end >= start) {
            const std::size_t len = stop - start;
            // Selection ends become offsets within the line, clamped to its length. For a line at
            // 10 to 20 and a selection of 14 to 30, a is 4 and b is 10.
            const std::size_t a = std::min(sel.start > start ? sel.start - start : 0, len);
            const std::size_t b = std::min(sel.end - start, len);
            if (!(i == 0 && text.empty()))
                for (const ui::Bounds& r : shaped->range_bounds(a, b, lh))
                    frame.rects.push_back({{r.origin + ui::Point{text_x, top}, r.size}, selection_colour});
            // A selection that goes past the line's end includes its newline, shown as a strip
            // half the font size wide. Without it a selected empty line would show nothing.
            if (sel.end > stop)
                frame.rects.push_back(
                    {ui::bounds(text_x + shaped->width(), top, 0.5f * font_size, lh), selection_colour});
        }
        frame.lines.push_back({i, std::move(shaped), std::move(shaped_number)});
    }

    // Stays 0 when the caret's line is outside the shaped range, since only a shaped line can turn
    // a byte offset into an x position.
    float cursor_x = 0;
    for (const auto& line : frame.lines)
        if (line.index == cursor_line) {
            const std::size_t local = caret - ed.line_starts[cursor_line];
            cursor_x = text.empty() ? 0 : line.text->x_for_index(local);
        }
    if (frame.focused) {
        const float scale = window.scale_factor();
        // Rounds to a whole device pixel so the caret stays sharp: at scale 1.5, x = 43.1 becomes
        // 65 / 1.5 = 43.33.
        const float x = std::round((text_x + cursor_x) * scale) / scale;
        frame.cursor =
            FrameLayout::Rect{ui::bounds(x, bounds.top() + static_cast<float>(cursor_line) * lh, 2, lh), theme->accent};
    }
    // Relative to the element, not the window. The completion popup adds the scroll offset to it.
    frame.cursor_origin = {frame.gutter_width + cursor_x, static_cast<float>(cursor_line) * lh};

    if (vh > 0 && ed.scroll_to_cursor) {
        ui::ScrollState& scroll = *ed.scroll_handle;
        const float y = scroll.offset.y;
        const float t = static_cast<float>(cursor_line) * lh;
        float target = y;
        if (t < -y)
            target = -t;
        else if (t > vh - y - lh)
            target = -std::max(0.0f, t + lh - vh);
        if (target != y) {
            scroll.offset.y = target;
            window.refresh();  // the offset takes effect at the next layout
        }
    }
    // The request lasts for one prepaint, otherwise each later frame would pull a manual scroll
    // back to the caret.
    editor_.update(window.app(), [](CodeEditor& e, CodeEditor::Cx&) { e.scroll_to_cursor = false; });
    return frame;
}

// Draws from back to front: backgrounds and selection, numbers, text, then the caret. It ends by
// storing this frame's metrics in the editor, where the popup placement reads them.
void CodeEditorElement::paint(const ui::Bounds& bounds, char&, FrameLayout& frame, ui::Window& window) {
    const CodeEditor& ed = editor_.read();
    // Registered anew on each focused paint, so the handler holds the bounds of the frame being
    // drawn.
    if (frame.focused) window.handle_input(ed.focus_handle, std::make_unique<EditorInputHandler>(editor_, bounds));
    for (const auto& r : frame.rects) window.paint_quad({r.bounds, ui::solid_background(r.colour), {}, {}, {}, {}, 1});
    const float text_x = bounds.left() + frame.gutter_width;
    // Keyed by line index and holding only the lines shaped for this frame. The shared pointers
    // keep the shaped text alive after the frame is gone.
    std::map<std::uint64_t, std::shared_ptr<const ui::ShapedLine>> layouts;
    auto top_of = [&](std::uint64_t index) { return bounds.top() + static_cast<float>(index) * frame.line_height; };
    // Numbers end 6 px left of the text.
    for (auto& line : frame.lines)
        window.paint_line(line.number, {text_x - 6 - line.number->width(), top_of(line.index)}, frame.line_height);
    for (auto& line : frame.lines) {
        window.paint_line(line.text, {text_x, top_of(line.index)}, frame.line_height);
        layouts.emplace(line.index, line.text);
    }
    if (frame.cursor)
        window.paint_quad({frame.cursor->bounds, ui::solid_background(frame.cursor->colour), {}, {}, {}, {}, 1});
    editor_.update(window.app(), [&](CodeEditor& e, CodeEditor::Cx&) {
        e.line_layouts = std::move(layouts);
        e.cursor_origin = frame.cursor_origin;
        e.line_height = frame.line_height;
        e.text_left = frame.gutter_width;
        e.text_bounds = bounds;
    });
}

}  // namespace zelvo::torvel::code_editor
