// The builtins panel: the scripting functions by group under a filter, each row inserting a call of its
// function into the editor when clicked.

#include <QtCore/QString>
#include <algorithm>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"

namespace zelvo::torvel {

using namespace ui;
namespace vc = view_colours;

namespace script {

// Rendering walks the reference groups, keeps the entries whose name or description contains the
// filter text, and builds a row for each one kept. The filter is lower-cased once per render, and
// the matching helpers rely on that: they fold the reference text but take the query as already
// folded. A kept entry's signature is cut down to a plain call while its row is built, so a click
// just hands that finished text to the insert callback. The scrolling list and the shadow around
// it share one scroll state.
std::string lower(std::string_view text) {
    // Full Unicode mapping: a query such as the Kelvin sign still finds "k".
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

namespace {

// The reference texts are plain ASCII: compared case-folded in place, without a lowered copy per frame.
bool contains_folded(std::string_view text, std::string_view query) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Non-ASCII text takes the slower path through lower(), because fold changes just the bytes of
    // A to Z and would leave, say, an upper-case É unmatched.
    if (!ascii) return lower(text).find(query) != std::string::npos;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The query side is not folded, so it must arrive in lower case: a query of "LOG" would miss
    // the text "log" here.
    return std::search(text.begin(), text.end(), query.begin(), query.end(),
                       [&](char a, char b) { return fold(a) == b; }) != text.end();
}

}  // namespace

bool builtin_matches(const scripting::api::ReferenceEntry& entry, std::string_view query) {
    if (query.empty()) return true;
    return contains_folded(entry.name, query) || contains_folded(entry.description, query);
}

namespace {

std::string_view trim_closing(std::string_view s) {
    while (!s.empty() && s.back() == ')') s.remove_suffix(1);
    return s;
}

std::string_view trim_space(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto a = s.find_first_not_of(space);
    // Blank text ends here, since passing npos as the start to substr would throw
    // std::out_of_range. Past this point a last non-space character surely exists.
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

}  // namespace

// Turns a signature into the text to insert: arguments in square brackets go, and the remaining
// ones are joined with a comma and a space. "f(a, [b, c])" gives args "a, [b, c]", then kept "a,
// ", then the pieces "a" and an empty one, so the result is "f(a)".
std::string call_text(std::string_view signature) {
    const auto open = signature.find('(');
    if (open == std::string_view::npos) return std::string(signature);
    const std::string_view args = trim_closing(signature.substr(open + 1));
    std::string kept;
    std::size_t depth = 0;
    for (char c : args) {
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A stray closing bracket leaves depth at zero; the unsigned count would otherwise
            // wrap to a huge value and the arguments after it would be dropped.
            if (depth > 0) --depth;
        } else if (depth == 0) {
            kept.push_back(c);
        }
    }
    // Dropping brackets can bring a closing parenthesis to the end: "x)[y]" is kept as "x)" and
    // trimmed to "x".
    std::string_view rest = trim_closing(kept);
    std::string out(signature.substr(0, open));
    out.push_back('(');
    bool first = true;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view piece = trim_space(rest.substr(0, comma));
        // Empty pieces come from commas left beside dropped arguments; skipping them avoids
        // doubled or trailing commas.
        if (!piece.empty()) {
            if (!first) out += ", ";
            out += piece;
            first = false;
        }
        // Leaves before the step over the comma: npos + 1 wraps to 0, which would remove nothing
        // and loop for ever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    out.push_back(')');
    return out;
}

ui::ClickListener builtin_row_click(SharedString text, InsertCallback on_insert) {
    return [text = std::move(text), cb = std::move(on_insert)](const ClickEvent&, Window& w, App& a) {
        if (cb && *cb) (*cb)(text, w, a);
    };
}

}  // namespace script

ScriptBuiltinsWidget ScriptBuiltinsWidget::make(PanelHeader header) {
    ScriptBuiltinsWidget w;
    w.scroll = std::make_shared<ScrollState>();
    w.header = std::move(header).set_height(HeightMode::Fill);
    return w;
}

ScriptBuiltinsWidget ScriptBuiltinsWidget::set_scroll_handle(ScrollHandle handle) && {
    scroll = std::move(handle);
    return std::move(*this);
}

Element ScriptBuiltinsWidget::into_element() && { return component(std::move(*this)); }

Element ScriptBuiltinsWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // set_scroll_handle may have stored a null handle, and the list and its shadow below need the
    // same live state.
    if (!scroll) scroll = std::make_shared<ScrollState>();
    const std::string query = script::lower(filter.view());

    Element column = div().flex_col().gap(rems(0.25f));
    if (filter_input)
        column.child(div().flex().items_center().padding_bottom(rems(0.25f)).child(std::move(*filter_input)));

    const Hsla hover = t.surface_raised;
    std::size_t total = 0;
    for (const auto& group : scripting::api::REFERENCE) {
        bool heading = false;
        for (const auto& entry : group.entries) {
            if (!script::builtin_matches(entry, query)) continue;
            // The heading waits for the group's first match, so a group with no match shows no
            // heading.
            if (!heading) {
                heading = true;
                column.child(div()
                                 .text_xs()
                                 .font_weight(600)
                                 .text_colour(vc::text_faint(t))
                                 .padding_top(rems(0.25f))
                                 .child(ui::text(SharedString(group.title))));
            }
            ++total;
            Element row = div()
                              .id(SharedString(fmt::format("builtin-{}", entry.name)))
                              .flex_col()
                              .padding_x(rems(0.25f))
                              .padding_y(px(2))
                              .rounded(rems(0.25f))
                              .cursor(CursorStyle::PointingHand)
                              .hover([hover](Style& s) { s.background = solid_background(hover); })
                              .child(div()
                                         .font_family(t.mono_font)
                                         .text_xs()
                                         .text_colour(t.accent)
                                         .child(ui::text(SharedString(entry.signature))))
                              .child(div()
                                         .text_xs()
                                         .text_colour(vc::text_faint(t))
                                         .child(ui::text(SharedString(entry.description))));
            if (on_insert) row.on_click(script::builtin_row_click(script::call_text(entry.signature), on_insert));
            column.child(std::move(row));
        }
    }
    if (total == 0) column.child(primitives::empty_state(t, "No builtin matches"));

    // Zero basis and zero minimum height let the list become shorter than its rows; with an
    // automatic minimum it would grow to its content instead of scrolling.
    Element list = div()
                       .id("script-builtins")
                       .overflow_y_scroll()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(px(0))
                       .min_height(px(0))
                       .track_scroll(scroll)
                       .child(std::move(column));
    Element wrapper =
        scroll_shadow::scroll_shadow(std::move(list), scroll, t).flex_grow(1).flex_shrink(1).flex_basis(px(0));

    return header.frame()
        .icon("icons/lucide/list.svg")
        .detail(fmt::format("{}", total))
        .body(std::move(wrapper))
        .render(window, app);
}

}  // namespace zelvo::torvel
