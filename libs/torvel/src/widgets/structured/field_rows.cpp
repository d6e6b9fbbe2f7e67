// The generic renderer of structured content: sections in runs that share a row, and one row (or a group's
// column) per entry.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/widgets/structured/structured.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel::structured {

using namespace ui;
namespace entry = models::debugger::entry;
namespace vc = view_colours;

// Draws structured content by grouping neighbouring sections into rows and sending each entry to
// the drawing code for its form. field_rows draws at once, while kept_field_rows wraps titles and
// entries in memos keyed by what they show; both use the same layout templates. The key-building
// code must follow the drawing code: a value that changes an entry's look but is missing from its
// key could leave an old drawing in place. Groups nest, so drawing and key building both recurse
// and must agree on which groups are open.
std::vector<std::vector<std::size_t>> runs(std::span<const StructuredSection> sections) {
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::uint8_t g = sections[i].row_group;
        // Compares with the last run alone, so equal groups that are not neighbours stay apart:
        // row groups 1, 1, 0, 1 give the index runs {0, 1}, {2} and {3}. A section of group 0
        // starts a run of its own.
        if (g != 0 && !out.empty() && sections[out.back().front()].row_group == g) {
            out.back().push_back(i);
        } else {
            out.push_back({i});
        }
    }
    return out;
}

// Caps the cells at the 32 bits a value holds, so 40 becomes 32. Ruler and dots both go through
// here, so equal counts give equal columns.
std::uint8_t bit_cells(std::uint8_t count) { return std::min<std::uint8_t>(count, 32); }

// The share of full scale without its sign: -50 of 200 gives 0.25. A scale of zero or less gives 0
// and avoids the division. The result can pass 1, as 300 of 200 gives 1.5.
float meter_ratio(std::int32_t value, std::int32_t max) {
    if (max <= 0) return 0;
    // The magnitude as an unsigned number, so the most negative value counts 2^31 instead of overflowing.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return static_cast<float>(magnitude) / static_cast<float>(max);
}

// The sign is written for positive numbers and zero too, and the text is padded on the left to six
// characters: 42 becomes three spaces and "+42". Longer numbers are not cut.
std::string meter_text(std::int32_t value) { return fmt::format("{:+6}", value); }

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool bit_lit(std::uint32_t value, std::size_t bit) { return bit < 32 && ((value >> bit) & 1u) != 0; }

namespace {

Element row() { return div().flex_row().items_center(); }

Hsla tone_colour(const Theme& t, std::uint8_t tone) {
    switch (tone) {
        case 1: return vc::text_faint(t);
        case 2: return t.warning;
        default: return vc::text_muted(t);
    }
}

Element mono_small(const Theme& t, SharedString s, Hsla colour) {
    return div().font_family(t.mono_font).text_xs().text_colour(colour).child(text(std::move(s)));
}

// Visitor with one overload per entry form. It holds references, so it must not outlive what they
// refer to; render_entry builds it as a temporary for a single visit. A new form needs an overload
// here and its own branch in add_entry_with.
struct EntryRenderer {
    const Theme& t;
    const KeySet& expanded;
    const KeyCallback& callback;

    Element operator()(const models::debugger::FieldRow& f) const {
        Element value = primitives::value_text(t, f.value).whitespace_nowrap();
        if (f.flag != 0) value.text_colour(t.accent);
        return row()
            .justify_between()
            .padding_x(rems(0.25f))
            .height(px(16))
            .gap(rems(0.5f))
            .child(primitives::label(t, f.label).whitespace_nowrap())
            .child(std::move(value));
    }

    Element operator()(const entry::Group& g) const {
        // Without a callback a click could not open the group, so it is shown open. With one, its
        // key has to be in expanded. add_entry repeats this test for the memo key and must stay in
        // step with it.
        const bool open = !callback || (!expanded.empty() && expanded.contains(g.key));
        Element label = primitives::label(t, g.label);
        if (g.highlight) label.text_colour(t.accent);
        // A summary longer than the room beside the label goes on over more lines, right of the label, rather
        // than past the panel's edge; the label stays on the first line.
        Element lead = row()
                           .flex_none()
                           .gap(rems(0.5f))
                           .height(px(18))
                           .child(rows::expander(t, !g.children.empty(), open))
                           .child(std::move(label).whitespace_nowrap());
        Element summary = row().flex_1().min_width(px(0)).min_height(px(18)).justify_end().child(
            primitives::value_text(t, g.summary).text_colour(vc::text_faint(t)).min_width(px(0)).wrap_text());
        Element header = div()
                             .id(g.key)
                             .flex_row()
                             .items_start()
                             .gap(rems(0.5f))
                             .padding_x(rems(0.25f))
                             .child(std::move(lead))
                             .child(std::move(summary));
        if (callback) header = mmio::clickable_row(std::move(header), t, g.key, callback);
        Element column = div().flex_col().child(std::move(header));
        if (open) {
            Element children = div().flex_col().padding_left(px(12));
            // Children get the same set and callback, so a group inside a group opens by its own
            // key. Each level sits inside its parent's 12 px padding, so the indents add up: 24 px
            // at the second level.
            for (const StructuredEntry& c : g.children) children.child(render_entry(t, c, expanded, callback));
            column.child(std::move(children));
        }
        return column;
    }

    Element operator()(const entry::Flags& f) const {
        Element e =
            div().flex_row().items_center().flex_wrap().padding(rems(0.25f)).gap(rems(0.25f)).min_height(px(17));
        for (const auto& flag : f.flags) e.child(primitives::flag_chip(t, flag.name, flag.on));
        // An empty caption is no trailing text.
        if (!f.caption.empty())
            e.child(
                primitives::value_text(t, f.caption).margin_left(auto_length()).text_colour(tone_colour(t, f.tone)));
        return e;
    }

    Element operator()(const entry::BitRuler& r) const {
        Element ruler = row().gap(rems(0.25f));
        for (std::uint8_t i = 0; i < bit_cells(r.count); ++i)
            ruler.child(mono_small(t, SharedString(std::to_string(i)), vc::text_disabled(t))
                            .flex()
                            .justify_center()
                            .flex_none()
                            .width(px(6)));
        // The empty div takes the left side, where a Bits row has its label, so justify_between
        // pushes the numbers right, in line with the dots.
        return row().justify_between().padding_x(rems(0.25f)).height(px(12)).child(div()).child(std::move(ruler));
    }

    Element operator()(const entry::Bits& b) const {
        Element dots = row().gap(rems(0.25f));
        // Bit 0 is leftmost, as in the ruler: value 5 with width 4 is drawn lit, dark, lit, dark.
        for (std::uint8_t i = 0; i < bit_cells(b.width); ++i)
            dots.child(
                div().flex_none().size(px(6)).rounded(px(9999)).bg(bit_lit(b.value, i) ? t.accent : t.surface_raised));
        return row()
            .justify_between()
            .padding_x(rems(0.25f))
            .height(px(15))
            .child(primitives::label(t, b.label).whitespace_nowrap())
            .child(std::move(dots));
    }

    // Fixed widths for label and number keep the bars of neighbouring meters in line. The bar is
    // given the magnitude, so the sign is read from the number.
    Element operator()(const entry::Meter& m) const {
        return row()
            .gap(rems(0.5f))
            .padding_x(rems(0.25f))
            .height(px(17))
            .child(primitives::label(t, m.label).flex_none().width(px(52)).whitespace_nowrap())
            .child(primitives::meter_bar(t, meter_ratio(m.value, m.full_scale), m.active ? 1 : 0))
            .child(mono_small(t, SharedString(meter_text(m.value)),
                              m.value != 0 ? vc::text_muted(t) : vc::text_disabled(t))
                       .flex_none()
                       .width(px(50))
                       .whitespace_nowrap());
    }

    Element operator()(const entry::Values& v) const {
        // A list wider than the panel goes on in a second line.
        Element e = row().flex_wrap().gap_x(px(8)).padding_x(rems(0.25f)).min_height(px(16));
        for (const SharedString& s : v.texts) e.child(primitives::value_text(t, s).whitespace_nowrap());
        return e;
    }
};

}  // namespace

Element render_entry(const Theme& theme, const StructuredEntry& e, const KeySet& expanded,
                     const KeyCallback& on_toggle_group) {
    return std::visit(EntryRenderer{theme, expanded, on_toggle_group}, e.value);
}

namespace {

Element title_strip(const Theme& theme, const SharedString& title, bool tight) {
    return primitives::header_strip(theme)
        .padding_top(px(tight ? 0 : 6))
        .text_xs()
        .font_weight(600)
        .text_colour(vc::text_faint(theme))
        .whitespace_nowrap()
        .child(text(SharedString(to_upper(title))));
}

// A section's title strip, drawn by `title`, and its entries, each drawn by `entry`.
template <class Title, class Entry>
Element section_with(const StructuredSection& section, Title&& title, Entry&& entry) {
    Element e = div().flex_col();
    if (section.title) e.child(title(*section.title, section.tight));
    for (const StructuredEntry& item : section.entries) e.child(entry(item));
    return e;
}

// The sections in their runs, each section drawn by `section`.
template <class Section>
Element rows_with(std::span<const StructuredSection> sections, Section&& section) {
    Element column = div().flex_col();
    for (const std::vector<std::size_t>& run : runs(sections)) {
        const StructuredSection& first = sections[run.front()];
        // A lone section of a non-zero group still takes the shared-row path, so its split applies
        // even without a neighbour.
        if (run.size() == 1 && first.row_group == 0) {
            column.child(section(first));
            continue;
        }
        Element shared = div().flex_row().items_start().gap(rems(0.75f));
        for (std::size_t i : run) {
            const StructuredSection& s = sections[i];
            Element cell = section(s).min_width(px(0)).overflow_hidden();
            if (s.split) {
                // A split is a share of the row's width and is held fixed, 0.25 of 400 px being
                // 100 px; cells without one divide what is left.
                cell.width(relative(*s.split)).flex_grow(0).flex_shrink(0).flex_basis(auto_length());
            } else {
                cell.flex_1();
            }
            shared.child(std::move(cell));
        }
        column.child(std::move(shared));
    }
    return column;
}

// Everything an entry shows, as plain values: its form and fields, and for a group whether `is_open` opens it and,
// if so, its children's.
template <class IsOpen>
void add_entry_with(MemoKey& key, const StructuredEntry& e, const IsOpen& is_open) {
    // The form comes first, so two forms that show the same text start their keys differently.
    key.add(static_cast<std::uint64_t>(e.value.index()));
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, models::debugger::FieldRow>) {
                key.add(std::uint64_t{v.flag}).add(v.label.view()).add(v.value.view());
            } else if constexpr (std::is_same_v<V, entry::Group>) {
                const bool open = is_open(v.key);
                // Each bool is widened before its shift and gets its own bit: highlighted, open
                // and with children gives 1 + 2 + 0 = 3. Emptiness counts even for a closed group,
                // because the expander is drawn from it.
                key.add(std::uint64_t{v.highlight} | std::uint64_t{open} << 1 | std::uint64_t{v.children.empty()} << 2)
                    .add(v.key.view())
                    .add(v.label.view())
                    .add(v.summary.view());
                // Children of a closed group are not drawn, so changes in them leave the key as it
                // is. The count ahead of them tells where the list ends.
                if (open) {
                    key.add(std::uint64_t{v.children.size()});
                    for (const StructuredEntry& c : v.children) add_entry_with(key, c, is_open);
                }
            } else if constexpr (std::is_same_v<V, entry::Flags>) {
                // The tone sits in the low eight bits and the count above it: tone 2 with 3 flags
                // gives 2 + 768 = 770.
                key.add(std::uint64_t{v.tone} | std::uint64_t{v.flags.size()} << 8).add(v.caption.view());
                for (const models::debugger::Flag& f : v.flags) key.add(std::uint64_t{f.on}).add(f.name.view());
            } else if constexpr (std::is_same_v<V, entry::BitRuler>) {
                key.add(std::uint64_t{v.count});
            } else if constexpr (std::is_same_v<V, entry::Bits>) {
                key.add(std::uint64_t{v.value} | std::uint64_t{v.width} << 32).add(v.label.view());
            } else if constexpr (std::is_same_v<V, entry::Meter>) {
                // Goes through 32 bits first: a negative value widened directly would also set the
                // upper half and overwrite full_scale. This way -1 fills just the low 32 bits.
                key.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.value)) |
                        std::uint64_t{static_cast<std::uint32_t>(v.full_scale)} << 32)
                    .add(std::uint64_t{v.active})
                    .add(v.label.view());
            } else {
                key.add(std::uint64_t{v.texts.size()});
                for (const SharedString& t : v.texts) key.add(t.view());
            }
        },
        e.value);
}

void add_entry(MemoKey& key, const StructuredEntry& e, const KeySet& expanded, bool has_callback) {
    add_entry_with(key, e, [&](const SharedString& group) {
        return !has_callback || (!expanded.empty() && expanded.contains(group));
    });
}

}  // namespace

void add_shown(MemoKey& key, const models::debugger::StructuredContent& content,
               const std::function<bool(const SharedString& group)>& is_open) {
    key.add(std::uint64_t{content.summary.has_value()} | std::uint64_t{content.sections.size()} << 1);
    if (content.summary) key.add(content.summary->view());
    for (const StructuredSection& section : content.sections) {
        std::uint32_t split = 0;
        // Takes the float's bits, so a split that differs in any bit changes the key. The separate
        // has_value bit tells a missing split from a split of 0, whose bits are zero too.
        if (section.split) std::memcpy(&split, &*section.split, sizeof split);
        // Bits 0 to 2 hold the presence of a title, tight and the presence of a split; row_group
        // starts at bit 8 and the split fills the upper half. A titled, tight section of group 1
        // without a split gives 1 + 2 + 256 = 259.
        key.add(std::uint64_t{section.title.has_value()} | std::uint64_t{section.tight} << 1 |
                std::uint64_t{section.split.has_value()} << 2 | std::uint64_t{section.row_group} << 8 |
                std::uint64_t{split} << 32)
            .add(std::uint64_t{section.entries.size()});
        if (section.title) key.add(section.title->view());
        for (const StructuredEntry& e : section.entries) add_entry_with(key, e, is_open);
    }
}

Element render_section(const Theme& theme, const StructuredSection& section, const KeySet& expanded,
                       const KeyCallback& on_toggle_group) {
    return section_with(
        section, [&](const SharedString& title, bool tight) { return title_strip(theme, title, tight); },
        [&](const StructuredEntry& entry) { return render_entry(theme, entry, expanded, on_toggle_group); });
}

Element field_rows(const Theme& theme, std::span<const StructuredSection> sections, const KeySet& expanded,
                   const KeyCallback& on_toggle_group) {
    return rows_with(sections, [&](const StructuredSection& section) {
        return render_section(theme, section, expanded, on_toggle_group);
    });
}

Element kept_field_rows(const std::shared_ptr<const Theme>& theme,
                        const std::shared_ptr<const models::debugger::StructuredContent>& content,
                        const std::shared_ptr<const KeySet>& expanded, const KeyCallback& on_toggle_group) {
    // No content gives an empty column. Past this point expanded is dereferenced for each entry
    // and must point at a set.
    if (!content) return div().flex_col();
    const auto entry = [&](const StructuredEntry& e) {
        MemoKey key;
        key.add(theme).add(on_toggle_group);
        // Adds whether the groups it reaches are open, not the set itself, so toggling one group
        // leaves the keys of unrelated entries unchanged.
        add_entry(key, e, *expanded, on_toggle_group != nullptr);
        // The entry lives as long as the content the memo holds.
        return memo(std::move(key),
                    [theme, shown = std::shared_ptr<const StructuredEntry>(content, &e), expanded, on_toggle_group](
                        Window&, App&) { return render_entry(*theme, *shown, *expanded, on_toggle_group); });
    };
    const auto title = [&](const SharedString& text, bool tight) {
        MemoKey key;
        key.add(theme).add(std::uint64_t{tight}).add(text.view());
        return memo(std::move(key), [theme, text, tight](Window&, App&) { return title_strip(*theme, text, tight); });
    };
    return rows_with(content->sections,
                     [&](const StructuredSection& section) { return section_with(section, title, entry); });
}

}  // namespace zelvo::torvel::structured
