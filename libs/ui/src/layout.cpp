// Flexible-box layout over the element tree. Sizes are border-box; a block container is a column whose
// items neither grow nor shrink. Measurements are cached per element for the frame, so the repeated
// sizing passes of nested flex containers stay linear.

#include "zelvo/ui/layout.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "view_layout.hpp"
#include "zelvo/ui/image.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::ui {
namespace {

constexpr float unknown = -1;
constexpr float max_content = std::numeric_limits<float>::infinity();
constexpr float min_content = -std::numeric_limits<float>::infinity();
constexpr float unbounded = std::numeric_limits<float>::infinity();

bool definite(float v) { return v >= 0 && v != max_content; }

// A length against the rem size and a parent size (unknown when the parent size is not definite).
float resolve(Length l, float rem, float parent) {
    // As Length::resolve, without the optional: layout resolves a dozen lengths per child.
    // Most lengths are pixels or auto: tested first, they cost less than a jump table.
    if (l.unit == Length::Unit::Px) return l.value;
    if (l.unit == Length::Unit::Auto) return unknown;
    if (l.unit == Length::Unit::Rem) return l.value * rem;
    return parent >= 0 ? l.value * parent : unknown;
}
float or_zero(float v) { return v < 0 ? 0 : v; }
// The minimum wins over the maximum, as in CSS.
float clampf(float v, float mn, float mx) { return std::max(mn, std::min(v, mx)); }
float shrink_avail(float a, float by) { return definite(a) ? std::max(0.0f, a - by) : a; }

// A text on one line, an icon or a picture: its size follows from its style and content alone, whatever
// space it is offered (but for an ellipsis giving way under a min-content width), and it measures in a few
// loads.
bool fixed_leaf(const Element& n, bool has_view) {
    if (has_view) return false;
    switch (n.kind()) {
        case Element::Kind::Icon:
        case Element::Kind::Image:
        case Element::Kind::Surface: return true;
        case Element::Kind::Text: return !n.wraps_text();
        default: return false;
    }
}

// Where a leaf's content starts: inside its padding and border.
[[gnu::always_inline]] inline Edges<float> leaf_inset(const Style& s, float rem, float parent_w) {
    return {or_zero(resolve(s.padding.top, rem, parent_w)) + s.border_widths.top,
            or_zero(resolve(s.padding.right, rem, parent_w)) + s.border_widths.right,
            or_zero(resolve(s.padding.bottom, rem, parent_w)) + s.border_widths.bottom,
            or_zero(resolve(s.padding.left, rem, parent_w)) + s.border_widths.left};
}

}  // namespace

struct LayoutEngine::Item {
    Element* el;
    float base, hypo, target;
    float min_main, max_main, min_cross, max_cross;
    float cross, main_pos, cross_pos;
    float ms, me, mcs, mce;  // margins in flow order: main start/end, cross start/end
    bool auto_ms, auto_me, auto_cs, auto_ce;
    bool frozen, min_done;
    float grow, shrink;
    Align align;
    float style_main, style_cross;  // definite sizes of the style, or unknown
    float pb_main, pb_cross;
    float cross_known;
    float violation;
    float content_cross;  // the cross size its content measure gave, where no other sizing can change it
    bool content_cross_fixed;
    float content_main;  // the main size its content measure gave, where it is also its min-content size
    bool content_main_is_min;
    std::uint32_t line;
};

struct LayoutEngine::Line {
    std::uint32_t begin, end;
    float cross, cross_pos;
};

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;

namespace {
std::atomic<std::uint64_t> next_pass{1};
}  // namespace

LayoutEngine::CacheBlock& LayoutEngine::cache_of(Element& n) {
    if (n.cache_pass_ != pass_) {
        n.cache_pass_ = pass_;
        n.cache_block_ = static_cast<std::uint32_t>(cache_.size());
        cache_.emplace_back();
    }
    return cache_[n.cache_block_];
}

void LayoutEngine::layout(Element& root, Size window, float rem_size) {
    // Every pass measures afresh: what a custom element measures may have changed since the last one.
    pass_ = next_pass.fetch_add(1, std::memory_order_relaxed);
    cache_.clear();
    rem_ = rem_size;
    window_ = window;
    items_.clear();
    lines_.clear();
    float kw = resolve(root.style_.width, rem_, window.width);
    if (kw < 0) kw = window.width;  // the root fills the window's width, like any block box
    compute(root, kw, unknown, window.width, window.height, window.width, window.height, true, false, true);
    place(root, {0, 0});
}

void LayoutEngine::layout_at(Element& root, Point origin, float width, float height, float rem_size, Size window) {
    // Trees laid out apart (list rows) join the frame's pass; they are new elements.
    if (pass_ == 0) pass_ = next_pass.fetch_add(1, std::memory_order_relaxed);
    rem_ = rem_size;
    window_ = window;
    const float kh = height >= 0 ? height : unknown;
    compute(root, width, kh, width, height >= 0 ? height : max_content, width, kh, true, false, true);
    place(root, origin);
}

Size LayoutEngine::compute(Element& n, float kw, float kh, float aw, float ah, float pw, float ph, bool perform,
                           bool content_only, bool definite_h) {
    ++compute_calls_;
    // A known size makes the space available along it irrelevant: one key for both.
    if (kw >= 0) aw = kw;
    if (kh >= 0) ah = kh;
    // Such leaves measure for less than a look-up costs, and most elements of a frame are such leaves.
    const bool cached = !fixed_leaf(n, n.view_ != nullptr);
    if (cached) {
        // What follows only narrows the key: these inputs change nothing else.
        // Whether a known height is definite matters only to an element without a fixed height of its own.
        if (kh < 0 || n.style_.height.unit == Length::Unit::Px || n.style_.height.unit == Length::Unit::Rem)
            definite_h = true;
        // Likewise the parent's size, which only the element's own fractions read (its children resolve
        // theirs against its own box).
        const Style& st = n.style_;
        auto frac = [](const Length& l) { return l.unit == Length::Unit::Fraction; };
        if (!frac(st.width) && !frac(st.min_width) && !frac(st.max_width) && !frac(st.padding.left) &&
            !frac(st.padding.right) && !frac(st.padding.top) && !frac(st.padding.bottom))
            pw = unknown;
        if (!frac(st.height) && !frac(st.min_height) && !frac(st.max_height)) ph = unknown;
        // A height left to content that reads no room: the room offered along it changes nothing, so the
        // min-content and max-content sizings (and any other) are one.
        if (kh < 0 && n.ignores_room_h_) ah = max_content;
    }
    const Sizing key{kw, kh, aw, ah, pw, ph, {}, content_only, definite_h};
    if (!perform && cached) {
        const CacheBlock& block = cache_of(n);
        for (int i = 0; i < block.count; ++i)
            if (block.entries[i].same_inputs(key)) return block.entries[i].result;
    }
    ViewLayout* view = n.view_;
    if (view && view->kept) {
        // A kept view answers what it answered in the last frame; laid out as then, its subtree stays as it is.
        const Sizing* hit = nullptr;
        if (perform) {
            if (!view->performed && view->previous_perform && view->previous_perform->same_inputs(key))
                hit = &*view->previous_perform;
        } else {
            for (const Sizing& m : view->previous)
                if (m.same_inputs(key)) hit = &m;
        }
        if (hit) {
            const Sizing m = *hit;
            view->note(m);
            if (perform) {
                n.layout_size_ = m.result;
                view->perform = m;
                view->performed = view->reused_layout = true;
            }
            cache_of(n).remember({kw, kh, aw, ah, pw, ph, m.result, content_only, definite_h});
            return m.result;
        }
    }
    const float in_kw = kw, in_kh = kh;
    const Style& s = n.style_;
    Size result{};
    if (s.display != Display::None) {
        float sw = resolve(s.width, rem_, pw), sh = resolve(s.height, rem_, ph);
        float mnw = or_zero(resolve(s.min_width, rem_, pw)), mnh = or_zero(resolve(s.min_height, rem_, ph));
        float mxw = resolve(s.max_width, rem_, pw), mxh = resolve(s.max_height, rem_, ph);
        if (mxw < 0) mxw = unbounded;
        if (mxh < 0) mxh = unbounded;
        // The content's own size leaves the element's style size out: it is what the size gives way to.
        if (kw < 0 && sw >= 0 && !content_only) kw = clampf(sw, mnw, mxw);
        if (kh < 0 && sh >= 0 && !content_only) kh = clampf(sh, mnh, mxh);
        if (n.kind_ == Element::Kind::Div || n.kind_ == Element::Kind::Anchored) {
            // A height its children may take fractions of: its own style's, or one its parent fixed for
            // it (a stretched item, a flexed item of a container whose own height is definite).
            const bool fixed_h = sh >= 0 || (kh >= 0 && definite_h);
            if (kw < 0 && kh < 0 && !perform && n.wraps_inside_) {
                // Wrapped text below: the width comes from the content, the height from laying the content
                // out at that width.
                const float w = compute_flex(n, kw, kh, aw, ah, pw, ph, false, fixed_h).width;
                result = {w, compute_flex(n, w, kh, w, ah, pw, ph, false, fixed_h).height};
            } else {
                result = compute_flex(n, kw, kh, aw, ah, pw, ph, perform, fixed_h);
            }
        } else {
            const Edges<float> inset = leaf_inset(s, rem_, pw);
            if (perform) n.content_inset_ = inset;
            const float pbw = inset.left + inset.right, pbh = inset.top + inset.bottom;
            // Given both sizes (as when it is laid out), a leaf's content changes nothing; a custom element
            // is still asked.
            const bool sized = kw >= 0 && kh >= 0 && n.kind_ != Element::Kind::Custom;
            const Size content = sized ? Size{}
                                       : measure_leaf(n, kw >= 0 ? kw - pbw : shrink_avail(aw, pbw),
                                                      kh >= 0 ? kh - pbh : shrink_avail(ah, pbh));
            result.width = kw >= 0 ? kw : clampf(content.width + pbw, std::max(mnw, pbw), mxw);
            result.height = kh >= 0 ? kh : clampf(content.height + pbh, std::max(mnh, pbh), mxh);
        }
    }
    if (perform) n.layout_size_ = result;
    if (view) {
        Sizing m = key;
        m.known_w = in_kw;
        m.known_h = in_kh;
        m.result = result;
        view->note(m);
        if (perform) {
            view->perform = m;
            view->performed = true;
            view->reused_layout = false;
        }
    }
    if (!cached) return result;
    // Looked up again: the passes above may have moved the blocks.
    cache_of(n).remember({in_kw, in_kh, aw, ah, pw, ph, result, content_only, definite_h});
    return result;
}

Size LayoutEngine::measure_leaf(Element& n, float aw, float ah) {
    switch (n.kind_) {
        case Element::Kind::Text: {
            if (!n.shaped_) return {};
            if (n.wrap_) {
                // As many lines as the width gives; under a min-content constraint, the widest word's width.
                const float limit = aw == min_content ? n.shaped_->widest_word() : definite(aw) ? aw : unbounded;
                n.shaped_->wrap(limit, wrapped_);
                std::size_t count = std::max<std::size_t>(wrapped_.size(), 1);
                if (n.max_lines_ > 0) count = std::min<std::size_t>(count, n.max_lines_);
                float widest = 0;
                for (std::size_t i = 0; i < count && i < wrapped_.size(); ++i)
                    widest = std::max(widest, wrapped_[i].width);
                return {widest, n.text_style_.line_height_px(rem_) * static_cast<float>(count)};
            }
            float w = n.shaped_->width();
            // Text that may be cut with an ellipsis gives way entirely when its parent runs short.
            if (aw == min_content && n.text_style_.text_overflow == TextOverflow::Ellipsis) w = 0;
            return {w, n.text_style_.line_height_px(rem_)};
        }
        case Element::Kind::Image:
            if (n.rare().image_)
                return {static_cast<float>(n.rare().image_->width()), static_cast<float>(n.rare().image_->height())};
            return {};
        case Element::Kind::Surface:
            if (n.rare().texture_)
                return {static_cast<float>(n.rare().texture_->width()),
                        static_cast<float>(n.rare().texture_->height())};
            return {};
        case Element::Kind::Custom:
            if (n.rare().custom_) {
                auto m = n.rare().custom_->run_measure({aw < 0 ? 0 : aw, ah < 0 ? 0 : ah});
                if (m) return *m;
            }
            return {};
        default: return {};
    }
}

Size LayoutEngine::compute_flex(Element& n, float kw, float kh, float aw, float ah, float pw, float ph, bool perform,
                                bool definite_h) {
    const Style& s = n.style_;
    const bool block = s.display == Display::Block;
    const bool row =
        !block && (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
    const bool reverse =
        !block && (s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse);
    const bool wrap = !block && s.flex_wrap == FlexWrap::Wrap;

    const float pl = or_zero(resolve(s.padding.left, rem_, pw)), pr = or_zero(resolve(s.padding.right, rem_, pw));
    const float pt = or_zero(resolve(s.padding.top, rem_, pw)), pb = or_zero(resolve(s.padding.bottom, rem_, pw));
    const auto& bw = s.border_widths;
    const float pbw = pl + pr + bw.left + bw.right, pbh = pt + pb + bw.top + bw.bottom;

    const float ikw = kw >= 0 ? std::max(0.0f, kw - pbw) : unknown;
    const float ikh = kh >= 0 ? std::max(0.0f, kh - pbh) : unknown;
    const float iaw = kw >= 0 ? ikw : shrink_avail(aw, pbw);
    const float iah = kh >= 0 ? ikh : shrink_avail(ah, pbh);
    const float ikm = row ? ikw : ikh, ikc = row ? ikh : ikw;
    const float iam = row ? iaw : iah, iac = row ? iah : iaw;
    // Fractions of the height: a height taken from the content is no base for them (they act as auto).
    const float pct_h = definite_h ? ikh : unknown;
    const float pct_m = row ? ikw : pct_h;

    // The container's own limits, for a size taken from its content.
    float own_min_w = std::max(0.0f, or_zero(resolve(s.min_width, rem_, pw)) - pbw);
    float own_min_h = std::max(0.0f, or_zero(resolve(s.min_height, rem_, ph)) - pbh);
    float own_max_w = resolve(s.max_width, rem_, pw), own_max_h = resolve(s.max_height, rem_, ph);
    own_max_w = own_max_w < 0 ? unbounded : std::max(0.0f, own_max_w - pbw);
    own_max_h = own_max_h < 0 ? unbounded : std::max(0.0f, own_max_h - pbh);
    const float own_min_main = row ? own_min_w : own_min_h, own_max_main = row ? own_max_w : own_max_h;
    const float own_min_cross = row ? own_min_h : own_min_w, own_max_cross = row ? own_max_h : own_max_w;

    // In a row the gap between items is the column gap; in a column, the row gap.
    const float gap_main = or_zero(resolve(row ? s.column_gap : s.row_gap, rem_, ikm));
    const float gap_cross = or_zero(resolve(row ? s.row_gap : s.column_gap, rem_, ikc));
    const Align align_items = block ? Align::Stretch : s.align_items.value_or(Align::Stretch);

    // A row of fixed leaves, as a panel's rows are: given its width, the leaves' heights are all its height
    // depends on, so its min-content height is the height its content measure gave.
    auto row_of_fixed_leaves = [](const Element& e) {
        const Style& es = e.style_;
        if (e.kind_ != Element::Kind::Div || e.view_ != nullptr || es.display != Display::Flex ||
            es.flex_wrap == FlexWrap::Wrap ||
            (es.flex_direction != FlexDirection::Row && es.flex_direction != FlexDirection::RowReverse))
            return false;
        for (const Element& c : e.children_)
            if (!fixed_leaf(c, c.view_ != nullptr) || c.style_.position == Position::Absolute) return false;
        return true;
    };

    const auto base = static_cast<std::uint32_t>(items_.size());
    for (Element& c : n.children_) {
        const Style& cs = c.style_;
        if (cs.display == Display::None) {
            c.layout_size_ = {};
            c.local_origin_ = {};
            continue;
        }
        if (cs.position == Position::Absolute || c.kind_ == Element::Kind::Anchored) continue;
        // Filled in place: an item is large, and a copy of one written field by field stalls on its reads.
        const auto idx = static_cast<std::uint32_t>(items_.size());
        Item& it = items_.emplace_back();
        it.el = &c;
        auto margin = [&](Length l, bool& is_auto) {
            is_auto = l.is_auto();
            return or_zero(resolve(l, rem_, ikw >= 0 ? ikw : 0));
        };
        bool al, ar, at, ab;
        float ml = margin(cs.margin.left, al), mr = margin(cs.margin.right, ar);
        float mt = margin(cs.margin.top, at), mb = margin(cs.margin.bottom, ab);
        // In reverse directions the flow starts at the physical end; placement mirrors it back.
        if (row) {
            it.ms = reverse ? mr : ml, it.me = reverse ? ml : mr, it.auto_ms = reverse ? ar : al,
            it.auto_me = reverse ? al : ar;
            it.mcs = mt, it.mce = mb, it.auto_cs = at, it.auto_ce = ab;
        } else {
            it.ms = reverse ? mb : mt, it.me = reverse ? mt : mb, it.auto_ms = reverse ? ab : at,
            it.auto_me = reverse ? at : ab;
            it.mcs = ml, it.mce = mr, it.auto_cs = al, it.auto_ce = ar;
        }
        float cpbw = or_zero(resolve(cs.padding.left, rem_, ikw)) + or_zero(resolve(cs.padding.right, rem_, ikw)) +
                     cs.border_widths.left + cs.border_widths.right;
        float cpbh = or_zero(resolve(cs.padding.top, rem_, ikw)) + or_zero(resolve(cs.padding.bottom, rem_, ikw)) +
                     cs.border_widths.top + cs.border_widths.bottom;
        it.pb_main = row ? cpbw : cpbh;
        it.pb_cross = row ? cpbh : cpbw;
        float sw = resolve(cs.width, rem_, ikw), sh = resolve(cs.height, rem_, pct_h);
        it.style_main = row ? sw : sh;
        it.style_cross = row ? sh : sw;
        float mnw = resolve(cs.min_width, rem_, ikw), mnh = resolve(cs.min_height, rem_, pct_h);
        float mxw = resolve(cs.max_width, rem_, ikw), mxh = resolve(cs.max_height, rem_, pct_h);
        float explicit_min_main = row ? mnw : mnh;
        it.max_main = row ? mxw : mxh;
        if (it.max_main < 0) it.max_main = unbounded;
        it.min_cross = std::max(or_zero(row ? mnh : mnw), it.pb_cross);
        it.max_cross = row ? mxh : mxw;
        if (it.max_cross < 0) it.max_cross = unbounded;
        it.grow = block ? 0 : cs.flex_grow;
        it.shrink = block ? 0 : cs.flex_shrink;
        it.align = block ? Align::Stretch : cs.align_self.value_or(align_items);
        const float cm = it.mcs + it.mce;
        if (it.style_cross >= 0)
            it.cross_known = clampf(it.style_cross, it.min_cross, it.max_cross);
        else if (it.align == Align::Stretch && !it.auto_cs && !it.auto_ce && ikc >= 0 && !wrap)
            it.cross_known = clampf(ikc - cm, it.min_cross, it.max_cross);
        else
            it.cross_known = unknown;

        float basis = block ? unknown : resolve(cs.flex_basis, rem_, pct_m);
        bool from_content = false;
        if (basis >= 0)
            it.base = basis;
        else if (it.style_main >= 0)
            it.base = it.style_main;
        else
            from_content = true;
        const bool scrolls = (row ? cs.overflow_x : cs.overflow_y) != Overflow::Visible;
        const bool zero_fraction_basis = cs.flex_basis.unit == Length::Unit::Fraction && cs.flex_basis.value == 0;
        if (explicit_min_main >= 0) {
            it.min_main = explicit_min_main;
            it.min_done = true;
        } else if (block || scrolls || zero_fraction_basis) {
            it.min_main = 0;
            it.min_done = true;
        } else {
            it.min_main = 0;
            it.min_done = false;
        }
        if (from_content) {
            // The sizing below may add items (and move these): the item is found by its index after it.
            const float cross_known = it.cross_known;
            float cross_av = cross_known >= 0 ? cross_known : shrink_avail(iac, cm);
            float main_av = iam == min_content ? min_content : max_content;
            Size m = compute(c, row ? unknown : cross_known, row ? cross_known : unknown, row ? main_av : cross_av,
                             row ? cross_av : main_av, ikw, pct_h, false);
            items_[idx].base = row ? m.width : m.height;
            // Its cross size too, when offering it its flexed main size cannot change that.
            items_[idx].content_cross = row ? m.height : m.width;
            items_[idx].content_cross_fixed = fixed_leaf(c, c.view_ != nullptr);
            items_[idx].content_main = row ? m.width : m.height;
            items_[idx].content_main_is_min = !row && cross_known >= 0 && row_of_fixed_leaves(c);
        }
        items_[idx].base = std::max(items_[idx].base, items_[idx].pb_main);
    }
    const auto count = static_cast<std::uint32_t>(items_.size()) - base;

    // The automatic minimum size: the content's min-content size, capped by a definite style size.
    auto again_pb = [&](std::uint32_t i) { return items_[i].pb_main; };
    auto ensure_min = [&](std::uint32_t i) {
        Item& it = items_[i];
        if (it.min_done) return;
        Element& c = *it.el;
        float cross_av = it.cross_known >= 0 ? it.cross_known : shrink_avail(iac, it.mcs + it.mce);
        float cross_known = it.cross_known;
        // The content's own min-content size: the item's main size is what gives way, so it is left out.
        Size m;
        if (it.content_main_is_min) {
            m.height = it.content_main;
        } else if (c.kind_ == Element::Kind::Div || c.kind_ == Element::Kind::Anchored) {
            m = compute(c, row ? unknown : cross_known, row ? cross_known : unknown, row ? min_content : cross_av,
                        row ? cross_av : min_content, ikw, pct_h, false, true);
        } else {
            Size leaf = measure_leaf(c, row ? min_content : cross_av, row ? cross_av : min_content);
            m = {leaf.width + (row ? again_pb(i) : 0), leaf.height + (row ? 0 : again_pb(i))};
        }
        Item& again = items_[i];
        float v = row ? m.width : m.height;
        if (again.style_main >= 0) v = std::min(v, again.style_main);
        again.min_main = std::min(v, again.max_main);
        again.min_done = true;
    };

    for (std::uint32_t i = base; i < base + count; ++i) {
        Item& it = items_[i];
        // Only a definite basis may lie below the automatic minimum: a content-based one holds the content,
        // and a definite size caps the minimum at itself. The others learn it if their line shrinks.
        if (!it.min_done && !block && !it.el->style_.flex_basis.is_auto()) ensure_min(i);
        Item& again = items_[i];
        again.hypo = clampf(again.base, std::max(again.min_main, again.pb_main), again.max_main);
    }

    // Break the items into lines.
    const auto line_base = static_cast<std::uint32_t>(lines_.size());
    // Under a min-content constraint a wrapping container breaks after every item: its min-content size is
    // that of its largest item, so it can shrink and wrap.
    const float line_limit = ikm >= 0 ? ikm : wrap && iam == min_content ? 0 : definite(iam) ? iam : unbounded;
    {
        std::uint32_t begin = base;
        float acc = 0;
        for (std::uint32_t i = base; i < base + count; ++i) {
            const Item& it = items_[i];
            float outer = it.hypo + it.ms + it.me;
            if (wrap && i > begin && acc + gap_main + outer > line_limit) {
                lines_.push_back({begin, i, 0, 0});
                begin = i;
                acc = outer;
            } else {
                acc += (i > begin ? gap_main : 0) + outer;
            }
        }
        lines_.push_back({begin, base + count, 0, 0});
    }
    const auto line_count = static_cast<std::uint32_t>(lines_.size()) - line_base;

    auto line_outer = [&](const Line& l, auto size_of) {
        float sum = l.end > l.begin ? gap_main * static_cast<float>(l.end - l.begin - 1) : 0;
        for (std::uint32_t i = l.begin; i < l.end; ++i) sum += size_of(items_[i]) + items_[i].ms + items_[i].me;
        return sum;
    };

    float inner_main;
    if (ikm >= 0) {
        inner_main = ikm;
    } else {
        float content = 0;
        for (std::uint32_t li = line_base; li < line_base + line_count; ++li)
            content = std::max(content, line_outer(lines_[li], [](const Item& it) { return it.hypo; }));
        inner_main = clampf(content, own_min_main, own_max_main);
    }

    // Resolve the flexible lengths of every line.
    for (std::uint32_t li = line_base; li < line_base + line_count; ++li) {
        const Line line = lines_[li];
        const float gaps = line.end > line.begin ? gap_main * static_cast<float>(line.end - line.begin - 1) : 0;
        float used = line_outer(line, [](const Item& it) { return it.hypo; });
        const bool growing = used < inner_main;
        for (std::uint32_t i = line.begin; i < line.end; ++i) {
            Item& it = items_[i];
            it.line = li;
            it.target = it.hypo;
            float factor = growing ? it.grow : it.shrink;
            it.frozen = block || factor == 0 || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
        }
        if (!growing)
            for (std::uint32_t i = line.begin; i < line.end; ++i)
                if (!items_[i].frozen) ensure_min(i);
        float initial_free = inner_main - gaps;
        for (std::uint32_t i = line.begin; i < line.end; ++i) {
            const Item& it = items_[i];
            initial_free -= (it.frozen ? it.target : it.base) + it.ms + it.me;
        }
        for (std::uint32_t round = 0; round <= line.end - line.begin; ++round) {
            float remaining = inner_main - gaps, factors = 0, scaled = 0;
            bool any = false;
            for (std::uint32_t i = line.begin; i < line.end; ++i) {
                const Item& it = items_[i];
                remaining -= (it.frozen ? it.target : it.base) + it.ms + it.me;
                if (!it.frozen) {
                    any = true;
                    factors += growing ? it.grow : it.shrink;
                    scaled += it.shrink * it.base;
                }
            }
            if (!any) break;
            if (factors < 1) {
                float v = initial_free * factors;
                if (std::fabs(v) < std::fabs(remaining)) remaining = v;
            }
            float total = 0;
            for (std::uint32_t i = line.begin; i < line.end; ++i) {
                Item& it = items_[i];
                if (it.frozen) continue;
                float t = it.base;
                if (growing && factors > 0)
                    t = it.base + remaining * it.grow / factors;
                else if (!growing && scaled > 0)
                    t = it.base + remaining * (it.shrink * it.base) / scaled;
                float c = clampf(t, std::max(it.min_main, it.pb_main), it.max_main);
                it.violation = c - t;
                total += it.violation;
                it.target = c;
            }
            for (std::uint32_t i = line.begin; i < line.end; ++i) {
                Item& it = items_[i];
                if (it.frozen) continue;
                if (total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0)) it.frozen = true;
            }
        }
    }

    // Cross sizes of the items and the lines.
    for (std::uint32_t i = base; i < base + count; ++i) {
        Item& it = items_[i];
        const float cm = it.mcs + it.mce;
        if (it.cross_known >= 0) {
            it.cross = it.cross_known;
            continue;
        }
        if (it.content_cross_fixed) {
            it.cross = clampf(it.content_cross, it.min_cross, it.max_cross);
            continue;
        }
        float cross_av = ikc >= 0 ? std::max(0.0f, ikc - cm) : shrink_avail(iac, cm);
        float target = it.target;
        Size m = compute(*it.el, row ? target : unknown, row ? unknown : target, row ? target : cross_av,
                         row ? cross_av : target, ikw, pct_h, false, false, row || definite_h);
        Item& again = items_[i];
        again.cross = clampf(row ? m.height : m.width, again.min_cross, again.max_cross);
    }
    float lines_sum = 0;
    for (std::uint32_t li = line_base; li < line_base + line_count; ++li) {
        Line& l = lines_[li];
        l.cross = 0;
        for (std::uint32_t i = l.begin; i < l.end; ++i)
            l.cross = std::max(l.cross, items_[i].cross + items_[i].mcs + items_[i].mce);
        lines_sum += l.cross;
    }
    const float cross_gaps = gap_cross * static_cast<float>(line_count - 1);
    const float inner_cross = ikc >= 0 ? ikc : clampf(lines_sum + cross_gaps, own_min_cross, own_max_cross);
    if (!wrap) {
        lines_[line_base].cross = inner_cross;
        lines_[line_base].cross_pos = 0;
    } else {
        float free = inner_cross - lines_sum - cross_gaps;
        float pos = 0, spacing = 0, grow = 0;
        const float nl = static_cast<float>(line_count);
        if (free > 0) {
            switch (s.align_content) {
                case AlignContent::Start: break;
                case AlignContent::End: pos = free; break;
                case AlignContent::Center: pos = free / 2; break;
                case AlignContent::Stretch: grow = free / nl; break;
                case AlignContent::SpaceBetween: spacing = line_count > 1 ? free / (nl - 1) : 0; break;
                case AlignContent::SpaceAround:
                    spacing = free / nl;
                    pos = spacing / 2;
                    break;
            }
        }
        for (std::uint32_t li = line_base; li < line_base + line_count; ++li) {
            Line& l = lines_[li];
            l.cross += grow;
            l.cross_pos = pos;
            pos += l.cross + gap_cross + spacing;
        }
    }

    // Place the items of every line.
    for (std::uint32_t li = line_base; li < line_base + line_count; ++li) {
        const Line l = lines_[li];
        const float n_items = static_cast<float>(l.end - l.begin);
        float free = inner_main - line_outer(l, [](const Item& it) { return it.target; });
        int autos = 0;
        for (std::uint32_t i = l.begin; i < l.end; ++i) autos += items_[i].auto_ms + items_[i].auto_me;
        float offset = 0, spacing = 0;
        if (free > 0 && autos > 0) {
            float share = free / static_cast<float>(autos);
            for (std::uint32_t i = l.begin; i < l.end; ++i) {
                if (items_[i].auto_ms) items_[i].ms += share;
                if (items_[i].auto_me) items_[i].me += share;
            }
        } else {
            switch (s.justify_content) {
                case Justify::Start: break;
                case Justify::End: offset = free; break;
                case Justify::Center: offset = free / 2; break;
                case Justify::SpaceBetween:
                    if (free > 0 && n_items > 1) spacing = free / (n_items - 1);
                    break;
                case Justify::SpaceAround:
                    if (free > 0) {
                        spacing = free / n_items;
                        offset = spacing / 2;
                    } else {
                        offset = free / 2;
                    }
                    break;
                case Justify::SpaceEvenly:
                    if (free > 0) {
                        spacing = free / (n_items + 1);
                        offset = spacing;
                    } else {
                        offset = free / 2;
                    }
                    break;
            }
        }
        float pos = offset;
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            Item& it = items_[i];
            if (it.align == Align::Stretch && it.style_cross < 0 && !it.auto_cs && !it.auto_ce)
                it.cross = clampf(l.cross - it.mcs - it.mce, it.min_cross, it.max_cross);
            pos += it.ms;
            it.main_pos = pos;
            pos += it.target + it.me + gap_main + spacing;
            float cfree = l.cross - it.cross - it.mcs - it.mce;
            float cp = it.mcs;
            if ((it.auto_cs || it.auto_ce) && cfree > 0) {
                if (it.auto_cs && it.auto_ce)
                    cp += cfree / 2;
                else if (it.auto_cs)
                    cp += cfree;
            } else if (it.align == Align::End) {
                cp += cfree;
            } else if (it.align == Align::Center) {
                cp += cfree / 2;
            }
            it.cross_pos = l.cross_pos + cp;
        }
    }

    const float inner_w = row ? inner_main : inner_cross, inner_h = row ? inner_cross : inner_main;
    Size result{kw >= 0 ? kw : inner_w + pbw, kh >= 0 ? kh : inner_h + pbh};

    if (perform) {
        const float fiw = std::max(0.0f, result.width - pbw), fih = std::max(0.0f, result.height - pbh);
        for (std::uint32_t i = base; i < base + count; ++i) {
            const Item it = items_[i];
            float main = reverse ? inner_main - it.main_pos - it.target : it.main_pos;
            float w = row ? it.target : it.cross, h = row ? it.cross : it.target;
            it.el->local_origin_ = {bw.left + pl + (row ? main : it.cross_pos),
                                    bw.top + pt + (row ? it.cross_pos : main)};
            if (fixed_leaf(*it.el, it.el->view_ != nullptr)) {
                // Given both sizes such a leaf takes them as they are (see compute).
                ++compute_calls_;
                it.el->content_inset_ = leaf_inset(it.el->style_, rem_, fiw);
                it.el->layout_size_ = {w, h};
                continue;
            }
            // A stretched item's height is definite once its line is sized; a flexed item's when the
            // container's height is; a block's children and content-sized items have none.
            const bool stretched = it.align == Align::Stretch && it.style_cross < 0 && !it.auto_cs && !it.auto_ce;
            compute(*it.el, w, h, w, h, fiw, definite_h ? fih : unknown, true, false,
                    row ? stretched : !block && definite_h);
        }
        // Absolutely placed children and anchored containers, in the padding box.
        const float box_w = fiw + pl + pr, box_h = fih + pt + pb;
        for (Element& c : n.children_) {
            const Style& cs = c.style_;
            if (cs.display == Display::None) continue;
            if (c.kind_ == Element::Kind::Anchored) {
                Size m =
                    compute(c, unknown, unknown, window_.width, window_.height, window_.width, window_.height, false);
                c.local_origin_ = {};
                compute(c, m.width, m.height, m.width, m.height, window_.width, window_.height, true);
                continue;
            }
            if (cs.position != Position::Absolute) continue;
            auto inset = [&](Length l, float parent) { return l.resolve(rem_, parent); };
            auto il = inset(cs.inset.left, box_w), ir = inset(cs.inset.right, box_w);
            auto it_ = inset(cs.inset.top, box_h), ib = inset(cs.inset.bottom, box_h);
            float ml = or_zero(resolve(cs.margin.left, rem_, box_w)),
                  mr = or_zero(resolve(cs.margin.right, rem_, box_w));
            float mt = or_zero(resolve(cs.margin.top, rem_, box_w)),
                  mb = or_zero(resolve(cs.margin.bottom, rem_, box_w));
            float mnw = or_zero(resolve(cs.min_width, rem_, box_w)), mnh = or_zero(resolve(cs.min_height, rem_, box_h));
            float mxw = resolve(cs.max_width, rem_, box_w), mxh = resolve(cs.max_height, rem_, box_h);
            if (mxw < 0) mxw = unbounded;
            if (mxh < 0) mxh = unbounded;
            float w = resolve(cs.width, rem_, box_w), h = resolve(cs.height, rem_, box_h);
            if (w < 0 && il && ir) w = std::max(0.0f, box_w - *il - *ir - ml - mr);
            if (h < 0 && it_ && ib) h = std::max(0.0f, box_h - *it_ - *ib - mt - mb);
            if (w >= 0) w = clampf(w, mnw, mxw);
            if (h >= 0) h = clampf(h, mnh, mxh);
            if (w < 0 || h < 0) {
                Size m = compute(c, w, h, w >= 0 ? w : max_content, h >= 0 ? h : max_content, box_w, box_h, false);
                if (w < 0) w = m.width;
                if (h < 0) h = m.height;
            }
            float x = il ? *il + ml : ir ? box_w - *ir - w - mr : pl + ml;
            float y = it_ ? *it_ + mt : ib ? box_h - *ib - h - mb : pt + mt;
            c.local_origin_ = {bw.left + x, bw.top + y};
            compute(c, w, h, w, h, box_w, box_h, true);
        }
        if (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll) {
            float ext_x = 0, ext_y = 0;
            for (std::uint32_t i = base; i < base + count; ++i) {
                const Item& it = items_[i];
                const Element& c = *it.el;
                ext_x = std::max(ext_x, c.local_origin_.x - bw.left + c.layout_size_.width +
                                            or_zero(resolve(c.style_.margin.right, rem_, fiw)));
                ext_y = std::max(ext_y, c.local_origin_.y - bw.top + c.layout_size_.height +
                                            or_zero(resolve(c.style_.margin.bottom, rem_, fiw)));
            }
            n.scroll_max_ = {s.overflow_x == Overflow::Scroll ? std::max(0.0f, ext_x + pr - box_w) : 0,
                             s.overflow_y == Overflow::Scroll ? std::max(0.0f, ext_y + pb - box_h) : 0};
        } else {
            n.scroll_max_ = {};
        }
    }
    items_.resize(base);
    lines_.resize(line_base);
    return result;
}

void LayoutEngine::place(Element& n, Point origin) {
    n.bounds_ = {origin, n.layout_size_};
    if (ViewLayout* view = n.view_) {
        view->origin = origin;
        // Laid out as in the last frame and at the same place: every bounds below are the last frame's.
        view->placed_as_before = view->reused_layout && view->previous_origin == origin;
        if (view->placed_as_before) return;
    }
    Point scroll{};
    if (n.scroll_handle_) {
        ScrollState& st = *n.scroll_handle_;
        st.max = n.scroll_max_;
        st.viewport = n.bounds_;
        if (st.pending_child && *st.pending_child < n.children_.size()) {
            // Scroll just enough to show the whole child (its start when it is larger than the box).
            const Element& c = n.children_[*st.pending_child];
            const auto& bw = n.style_.border_widths;
            auto reveal = [](float& offset, float start, float size, float view_start, float view_size) {
                if (start + size + offset > view_start + view_size) offset = view_start + view_size - start - size;
                if (start + offset < view_start) offset = view_start - start;
            };
            reveal(st.offset.x, c.local_origin_.x, c.layout_size_.width, bw.left,
                   n.layout_size_.width - bw.left - bw.right);
            reveal(st.offset.y, c.local_origin_.y, c.layout_size_.height, bw.top,
                   n.layout_size_.height - bw.top - bw.bottom);
        }
        st.pending_child.reset();
        st.offset.x = std::clamp(st.offset.x, -st.max.width, 0.0f);
        st.offset.y = std::clamp(st.offset.y, -st.max.height, 0.0f);
        scroll = st.offset;
    }
    for (Element& c : n.children_) {
        if (c.style_.display == Display::None) {
            c.bounds_ = {origin, {}};
            continue;
        }
        if (c.kind_ == Element::Kind::Anchored) {
            Point p = c.rare().anchor_position_.value_or(origin);
            Size sz = c.layout_size_;
            if (c.rare().anchor_corner_ == AnchorCorner::TopRight ||
                c.rare().anchor_corner_ == AnchorCorner::BottomRight)
                p.x -= sz.width;
            if (c.rare().anchor_corner_ == AnchorCorner::BottomLeft ||
                c.rare().anchor_corner_ == AnchorCorner::BottomRight)
                p.y -= sz.height;
            const float m = c.rare().snap_margin_;
            if (m > 0) {
                p.x = std::max(m, std::min(p.x, window_.width - m - sz.width));
                p.y = std::max(m, std::min(p.y, window_.height - m - sz.height));
            }
            place(c, p);
            continue;
        }
        place(c, origin + c.local_origin_ + scroll);
    }
}

}  // namespace zelvo::ui
