// The frame pipeline: request layout (text styles inherited and text shaped), flex layout, prepaint (hover
// and custom prepaint) and paint into the paint list, deferred layers last.

#include "zelvo/ui/window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zelvo/ui/image.hpp"

namespace zelvo::ui {
namespace {

std::uint64_t combine(std::uint64_t h, std::uint64_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

Corners<float> resolve_radii(const Style& s, const Bounds& b, float rem) {
    const float limit = std::min(b.size.width, b.size.height) / 2;
    auto one = [&](Length l) { return std::clamp(l.resolve(rem, b.size.width).value_or(0), 0.0f, limit); };
    return {one(s.corner_radii.top_left), one(s.corner_radii.top_right), one(s.corner_radii.bottom_right),
            one(s.corner_radii.bottom_left)};
}

bool has_border(const Style& s) {
    const auto& w = s.border_widths;
    return s.border_colour && (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0);
}

}  // namespace

Window::Window(TextSystem& text_system, Size size, float scale_factor)
    : text_system_(text_system), size_(size), scale_factor_(scale_factor), self_(std::make_shared<Window*>(this)) {
    default_text_style_.font_size = rem_size_;
}

Window::~Window() {
    if (app_) app_->detach_window(*this);
}

void Window::attach(App& app) {
    if (app_) app_->detach_window(*this);
    app_ = &app;
    app.attach_window(*this);
}

App& Window::app() {
    if (!app_) fatal("the window is not attached to an application");
    return *app_;
}

void Window::refresh() {
    const bool was = dirty_;
    dirty_ = true;
    if (app_ && !was) app_->wake();
}

void Window::redraw() {
    dirty_ = false;
    animation_due_.reset();
    if (root_render_) {
        App& a = app();
        a.update([&](App& app) { draw(root_render_(*this, app)); });
    }
    if (take_animation_frame_request() && app_) animation_due_ = app_->now() + std::chrono::milliseconds(16);
    if (after_draw_) after_draw_(*this);
}

void Window::minimize() {
    if (platform_window_) platform_window_->minimize();
}

void Window::zoom() {
    if (platform_window_) platform_window_->zoom();
}

bool Window::is_maximized() const { return platform_window_ && platform_window_->is_maximized(); }

void Window::start_window_move() {
    if (platform_window_) platform_window_->start_move();
}

std::uint64_t Window::state_key(const ElementId& id, std::size_t type) const {
    return combine(combine(current_path_, id.hash()), type);
}

void Window::draw(Element root) {
    if (dispatching_ || drawing_) fatal("a frame was drawn while an event or another frame was being handled");
    drawing_ = true;
    ++frame_;
    hitboxes_.clear();
    hovered_.clear();
    mouse_elements_.clear();
    focusables_.clear();
    seen_scrolls_.clear();
    seen_lists_.clear();
    focused_element_ = nullptr;
    input_handler_.reset();
    root_.reset();
    root_.emplace(std::move(root));
    paint_list_.clear();
    deferred_.clear();
    painted_styles_.clear();
    hovered_groups_.clear();
    clip_stack_.clear();
    cursor_ = CursorStyle::Arrow;
    opacity_ = 1;

    request_layout(*root_, default_text_style_, 0, 0);
    engine_.layout(*root_, size_, rem_size_);
    clip_ = {{0, 0}, size_};
    // Prepaint in paint order (deferred layers last, by priority), so that the hit areas stack as painted.
    prepaint(*root_, false, false);
    while (!deferred_prepaint_.empty()) {
        std::vector<DeferredPrepaint>& batch = deferred_prepaint_batch_;
        batch.clear();
        batch.swap(deferred_prepaint_);
        std::stable_sort(batch.begin(), batch.end(),
                         [](const DeferredPrepaint& a, const DeferredPrepaint& b) { return a.priority < b.priority; });
        for (const DeferredPrepaint& d : batch) {
            clip_ = {{0, 0}, size_};
            prepaint(*d.element, false, true);
        }
    }
    current_element_ = nullptr;
    hit_test();
    update_hover(false);
    clip_ = {{0, 0}, size_};
    paint(*root_, nullptr, false);
    // Deferred layers: lowest priority first, equal priorities in tree order; a layer deferred while painting
    // another is painted after it.
    while (!deferred_.empty()) {
        std::vector<DeferredDraw>& batch = deferred_batch_;
        batch.clear();
        batch.swap(deferred_);
        std::stable_sort(batch.begin(), batch.end(),
                         [](const DeferredDraw& a, const DeferredDraw& b) { return a.priority < b.priority; });
        for (const DeferredDraw& d : batch) {
            clip_ = {{0, 0}, size_};
            opacity_ = d.opacity;
            paint(*d.element, d.text_style, true);
        }
    }
    opacity_ = 1;
    current_text_style_ = &default_text_style_;
    current_path_ = 0;
    text_system_.end_frame();
    std::erase_if(states_, [&](const auto& kv) { return kv.second.frame != frame_; });
    return_focus_if_dropped();
    drawing_ = false;
    update_cursor();
}

const Element* Window::find(const ElementId& id) const {
    if (!root_) return nullptr;
    std::vector<const Element*> stack{&*root_};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (e->element_id() && *e->element_id() == id) return e;
        auto kids = e->child_elements();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&*it);
    }
    return nullptr;
}

void Window::shape_text(Element& e, const TextStyle& ts, float max_width, bool truncate) {
    runs_.clear();
    const std::string_view text = e.text_.view();
    const std::size_t n = text.size();
    const TextRun plain{0, Font{ts.font_family, ts.font_weight}, ts.colour, ts.underline_colour};
    std::size_t pos = 0;
    for (const TextHighlight& h : e.highlights_) {
        std::size_t start = std::min(h.start, n), end = std::min(std::max(h.end, start), n);
        if (start < pos || end == start) continue;  // overlapping or empty highlights add nothing
        if (start > pos) {
            runs_.push_back(plain);
            runs_.back().len = start - pos;
        }
        TextRun r = plain;
        r.len = end - start;
        if (h.colour) r.colour = *h.colour;
        if (h.font_weight) r.font.weight = *h.font_weight;
        if (h.font_family) r.font.family = *h.font_family;
        if (h.underline_colour) r.underline = h.underline_colour;
        runs_.push_back(std::move(r));
        pos = end;
    }
    if (pos < n || runs_.empty()) {
        runs_.push_back(plain);
        runs_.back().len = n - pos;
    }
    e.shaped_ = truncate ? text_system_.shape_truncated(text, ts.font_size, runs_, max_width)
                         : text_system_.shape_line(text, ts.font_size, runs_);
}

void Window::request_layout(Element& e, const TextStyle& parent, std::uint64_t path, std::uint64_t key) {
    // A one-shot component becomes what it renders, under the component's id.
    while (e.render_once_) {
        std::unique_ptr<ComponentBase> render = std::move(e.render_once_);
        std::optional<ElementId> id = std::move(e.id_);
        Element* up = e.parent_;
        current_path_ = path;
        e = render->render(*this, app());
        if (!e.id_) e.id_ = std::move(id);
        e.parent_ = up;
    }
    e.text_style_ = parent;
    e.text_style_.refine(e.style_.text, rem_size_);
    if (e.id_) path = combine(path, e.id_->hash());
    e.path_ = path;
    e.key_ = key;
    current_path_ = path;
    current_text_style_ = &e.text_style_;
    // A scrolling container with an id and no handle of its caller keeps its offset under its id.
    if (!e.scroll_handle_ && e.id_ && !e.list_ &&
        (e.style_.overflow_x == Overflow::Scroll || e.style_.overflow_y == Overflow::Scroll)) {
        e.scroll_handle_ = *element_state_handle<ScrollHandle>(*e.id_, [] { return std::make_shared<ScrollState>(); });
    }
    if (e.kind_ == Element::Kind::Custom && e.custom_) e.custom_->run_request_layout(e.style_, *this);
    if (e.kind_ == Element::Kind::Text) shape_text(e, e.text_style_, 0, false);
    std::uint64_t index = 0;
    for (Element& c : e.children_) {
        c.parent_ = &e;
        const std::uint64_t child_key = c.id_ ? combine(key, c.id_->hash()) : combine(key, ++index);
        request_layout(c, e.text_style_, path, child_key);
    }
}

void Window::prepaint(Element& e, bool hidden_by_clip, bool deferred_pass) {
    if (e.style_.display == Display::None) return;
    if (e.deferred_priority_ && !deferred_pass) {
        deferred_prepaint_.push_back({&e, *e.deferred_priority_});
        return;
    }
    const Bounds saved = clip_;
    // Deferred and anchored content is drawn above everything, outside its ancestors' clips.
    if (e.deferred_priority_ || e.kind_ == Element::Kind::Anchored) {
        clip_ = {{0, 0}, size_};
        hidden_by_clip = false;
    }
    e.hovered_ = false;
    e.hitbox_ = -1;
    const bool scrolls = e.style_.overflow_x == Overflow::Scroll || e.style_.overflow_y == Overflow::Scroll;
    if (e.interactive_ || e.hover_ || !e.group_.empty() || e.style_.cursor || scrolls) {
        e.hitbox_ = static_cast<std::int32_t>(hitboxes_.size());
        const bool blocks = e.interactive_ && e.interactive_->block_mouse;
        const bool drag = e.interactive_ && e.interactive_->drag_area;
        hitboxes_.push_back(
            {hidden_by_clip ? Bounds{} : e.bounds_.intersect(clip_), &e, e.style_.cursor, blocks, drag});
        if ((e.interactive_ && e.interactive_->has_mouse_listeners()) || scrolls) mouse_elements_.push_back(&e);
    }
    if (e.interactive_ && e.interactive_->focus) {
        focusables_.push_back(&e);
        if (!focused_.expired() && focused_.lock() == e.interactive_->focus->state_) focused_element_ = &e;
    }
    current_text_style_ = &e.text_style_;
    current_path_ = e.path_;
    current_element_ = &e;
    if (e.kind_ == Element::Kind::Custom && e.custom_) e.custom_->run_prepaint(e.bounds_, *this);
    if (e.style_.overflow_x != Overflow::Visible || e.style_.overflow_y != Overflow::Visible) {
        const auto& w = e.style_.border_widths;
        Bounds inner{{e.bounds_.left() + w.left, e.bounds_.top() + w.top},
                     {std::max(0.0f, e.bounds_.size.width - w.left - w.right),
                      std::max(0.0f, e.bounds_.size.height - w.top - w.bottom)}};
        clip_ = clip_.intersect(inner);
    }
    if (e.list_) {
        prepaint_list(e);
        seen_lists_.push_back(e.list_->handle);
    }
    if (e.scroll_handle_) seen_scrolls_.push_back({e.scroll_handle_, e.scroll_handle_->offset});
    for (Element& c : e.children_) prepaint(c, hidden_by_clip, false);
    clip_ = saved;
}

void Window::prepaint_list(Element& e) {
    UniformListData& d = *e.list_;
    if (!d.handle)
        d.handle =
            *element_state_handle<UniformListScrollHandle>(*e.id_, [] { return std::make_shared<UniformListState>(); });
    UniformListState& st = *d.handle;
    ScrollState& sc = *st.scroll;
    const Style& s = e.style_;
    const Bounds& b = e.bounds_;
    auto pad = [&](Length l) { return std::max(0.0f, l.resolve(rem_size_, b.size.width).value_or(0)); };
    const auto& bw = s.border_widths;
    const float left = bw.left + pad(s.padding.left), top = bw.top + pad(s.padding.top);
    const Bounds content{{b.left() + left, b.top() + top},
                         {std::max(0.0f, b.size.width - left - bw.right - pad(s.padding.right)),
                          std::max(0.0f, b.size.height - top - bw.bottom - pad(s.padding.bottom))}};
    sc.viewport = content;
    st.item_count = d.count;
    e.children_.clear();
    e.scroll_handle_ = st.scroll;
    float h = 0;
    if (d.count > 0) {
        // The row height comes from row 0, laid out at the list's width.
        std::vector<Element> probe = d.builder(0, 1, *this, app());
        if (!probe.empty()) {
            Element& r = probe.front();
            r.parent_ = &e;
            request_layout(r, e.text_style_, e.path_, combine(e.key_, 0));
            engine_.layout_at(r, content.origin, content.size.width, -1, rem_size_, size_);
            h = r.layout_size_.height;
        }
    }
    st.item_height = h;
    const float total = h * static_cast<float>(d.count);
    sc.max = {0, std::max(0.0f, total - content.size.height)};
    if (st.pending_item && h > 0 && d.count > 0) {
        const float item_top = static_cast<float>(std::min(*st.pending_item, d.count - 1)) * h;
        const float view_top = -sc.offset.y;
        if (item_top < view_top)
            sc.offset.y = -item_top;
        else if (item_top + h > view_top + content.size.height)
            sc.offset.y = -(item_top + h - content.size.height);
    }
    st.pending_item.reset();
    sc.set_offset({0, sc.offset.y});
    std::size_t first = 0, end = 0;
    if (d.count > 0 && h > 0) {
        first = std::min(d.count, static_cast<std::size_t>(std::floor(-sc.offset.y / h)));
        end = std::min(d.count, static_cast<std::size_t>(std::ceil((-sc.offset.y + content.size.height) / h)));
        end = std::max(end, std::min(d.count, first + 1));
    } else if (d.count > 0) {
        end = 1;  // rows of no height: one is enough to show there is nothing to see
    }
    std::vector<Element> rows = end > first ? d.builder(first, end, *this, app()) : std::vector<Element>{};
    const bool decorated = static_cast<bool>(d.decoration);
    e.children_.reserve(rows.size() + (decorated ? 1 : 0));
    for (Element& r : rows) e.children_.push_back(std::move(r));
    if (decorated)
        e.children_.push_back(d.decoration(UniformListDecoration{h, first, end, content, sc.offset}, *this, app()));
    for (std::size_t k = 0; k < e.children_.size(); ++k) {
        Element& r = e.children_[k];
        r.parent_ = &e;
        const bool is_row = k < rows.size();
        request_layout(r, e.text_style_, e.path_, combine(e.key_, is_row ? first + k + 1 : ~0ULL));
        if (is_row) {
            const Point origin{content.left(), content.top() + static_cast<float>(first + k) * h + sc.offset.y};
            engine_.layout_at(r, origin, content.size.width, -1, rem_size_, size_);
        } else {
            engine_.layout_at(r, content.origin, content.size.width, content.size.height, rem_size_, size_);
        }
    }
    current_path_ = e.path_;
    current_text_style_ = &e.text_style_;
    current_element_ = &e;
}

void Window::push_clip(const Bounds& b, Corners<float> radii) {
    paint_list_.primitives.emplace_back(PushClip{b, radii});
    clip_stack_.push_back(clip_);
    clip_ = clip_.intersect(b);
}

void Window::pop_clip() {
    paint_list_.primitives.emplace_back(PopClip{});
    clip_ = clip_stack_.back();
    clip_stack_.pop_back();
}

void Window::with_content_mask(const Bounds& mask, const std::function<void()>& f) {
    push_clip(mask, {});
    f();
    pop_clip();
}

void Window::paint_quad(Quad quad) {
    if (!quad.bounds.intersects(clip_)) return;
    quad.opacity *= opacity_;
    paint_list_.primitives.emplace_back(std::move(quad));
}

void Window::paint_path(Path path, Hsla colour) {
    paint_list_.primitives.emplace_back(PathPrimitive{std::move(path), colour, 0, opacity_});
}

void Window::stroke_path(Path path, Hsla colour, float width) {
    paint_list_.primitives.emplace_back(PathPrimitive{std::move(path), colour, width, opacity_});
}

void Window::paint_line(std::shared_ptr<const ShapedLine> line, Point origin, float line_height) {
    if (!line) return;
    Bounds b{origin, {line->width(), line_height}};
    if (!b.intersects(clip_)) return;
    paint_list_.primitives.emplace_back(TextPrimitive{std::move(line), origin, line_height, opacity_});
}

void Window::paint_icon(SharedString path, const Bounds& bounds, Hsla colour) {
    if (!bounds.intersects(clip_)) return;
    paint_list_.primitives.emplace_back(IconPrimitive{std::move(path), bounds, colour, opacity_});
}

void Window::paint(Element& e, const TextStyle* painted_parent, bool deferred_pass) {
    if (e.style_.display == Display::None) return;
    if (e.deferred_priority_ && !deferred_pass) {
        deferred_.push_back({&e, *e.deferred_priority_, deferred_.size(), painted_parent, opacity_});
        return;
    }
    const bool hover_applies = e.hovered_ && e.hover_;
    const bool group_applies = e.group_hover_ && std::find(hovered_groups_.begin(), hovered_groups_.end(),
                                                           e.group_hover_name_) != hovered_groups_.end();
    const Style* sp = &e.style_;
    Style hovered;
    if (hover_applies || group_applies) {
        hovered = e.style_;
        if (group_applies) e.group_hover_(hovered);
        if (hover_applies) e.hover_(hovered);
        sp = &hovered;
    }
    const Style& s = *sp;

    // The text style painted here differs from the laid-out one only under a hover somewhere above or here.
    const TextStyle* ts = &e.text_style_;
    if (painted_parent || sp != &e.style_) {
        TextStyle t = painted_parent ? *painted_parent : e.text_style_;
        if (painted_parent) t.refine(e.style_.text, rem_size_);
        if (sp != &e.style_) t.refine(s.text, rem_size_);
        painted_styles_.push_back(std::move(t));
        ts = &painted_styles_.back();
    }
    const TextStyle* saved_style = current_text_style_;
    const float saved_opacity = opacity_;
    current_text_style_ = ts;
    current_path_ = e.path_;
    opacity_ *= s.opacity.value_or(1);
    if (e.hovered_ && s.cursor) cursor_ = *s.cursor;
    if (e.hitbox_ >= 0) hitboxes_[static_cast<std::size_t>(e.hitbox_)].cursor = s.cursor;
    const bool pushed_group = e.hovered_ && !e.group_.empty();
    if (pushed_group) hovered_groups_.push_back(e.group_);

    const Bounds b = e.bounds_;
    const Corners<float> radii = resolve_radii(s, b, rem_size_);
    for (const BoxShadow& sh : s.box_shadows) {
        Bounds sb{{b.left() + sh.offset.x - sh.spread_radius, b.top() + sh.offset.y - sh.spread_radius},
                  {std::max(0.0f, b.size.width + 2 * sh.spread_radius),
                   std::max(0.0f, b.size.height + 2 * sh.spread_radius)}};
        Bounds reach{{sb.left() - sh.blur_radius, sb.top() - sh.blur_radius},
                     {sb.size.width + 2 * sh.blur_radius, sb.size.height + 2 * sh.blur_radius}};
        if (!reach.intersects(clip_) || sb.size.width <= 0 || sb.size.height <= 0) continue;
        auto grow = [&](float r) { return std::max(0.0f, r + sh.spread_radius); };
        Corners<float> sr{grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right),
                          grow(radii.bottom_left)};
        paint_list_.primitives.emplace_back(Shadow{sb, sr, sh.colour, sh.blur_radius, b, radii, opacity_});
    }
    if ((s.background || has_border(s)) && b.intersects(clip_)) {
        paint_list_.primitives.emplace_back(
            Quad{b, s.background, s.border_widths, s.border_colour.value_or(Hsla{}), s.border_style, radii, opacity_});
    }

    // Leaves draw inside their padding and borders.
    const Bounds content{{b.left() + e.content_inset_.left, b.top() + e.content_inset_.top},
                         {std::max(0.0f, b.size.width - e.content_inset_.left - e.content_inset_.right),
                          std::max(0.0f, b.size.height - e.content_inset_.top - e.content_inset_.bottom)}};
    switch (e.kind_) {
        case Element::Kind::Text: {
            if (!e.shaped_ || !b.intersects(clip_)) break;
            const bool cut =
                ts->text_overflow == TextOverflow::Ellipsis && e.shaped_->width() > content.size.width + 0.01f;
            if (cut || ts != &e.text_style_) shape_text(e, *ts, content.size.width, cut);
            paint_list_.primitives.emplace_back(
                TextPrimitive{e.shaped_, content.origin, ts->line_height_px(rem_size_), opacity_});
            break;
        }
        case Element::Kind::Icon:
            if (b.intersects(clip_))
                paint_list_.primitives.emplace_back(IconPrimitive{e.text_, content, ts->colour, opacity_});
            break;
        case Element::Kind::Image:
        case Element::Kind::Surface: {
            Size picture{};
            if (e.image_) picture = {static_cast<float>(e.image_->width()), static_cast<float>(e.image_->height())};
            if (e.texture_)
                picture = {static_cast<float>(e.texture_->width()), static_cast<float>(e.texture_->height())};
            if ((e.image_ || e.texture_) && b.intersects(clip_))
                paint_list_.primitives.emplace_back(ImagePrimitive{e.image_, e.texture_,
                                                                   fit_picture(picture, content, e.object_fit_),
                                                                   content, e.sampling_, opacity_});
            break;
        }
        case Element::Kind::Custom:
            if (e.custom_) e.custom_->run_paint(b, *this);
            break;
        default: break;
    }

    const bool clips = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
    if (clips) {
        const auto& w = s.border_widths;
        constexpr float far = 1e7f;
        Bounds inner{
            {b.left() + w.left, b.top() + w.top},
            {std::max(0.0f, b.size.width - w.left - w.right), std::max(0.0f, b.size.height - w.top - w.bottom)}};
        if (s.overflow_x == Overflow::Visible) inner = {{-far, inner.top()}, {2 * far, inner.size.height}};
        if (s.overflow_y == Overflow::Visible) inner = {{inner.left(), -far}, {inner.size.width, 2 * far}};
        auto in = [](float r, float a, float c) { return std::max(0.0f, r - std::max(a, c)); };
        push_clip(inner, {in(radii.top_left, w.top, w.left), in(radii.top_right, w.top, w.right),
                          in(radii.bottom_right, w.bottom, w.right), in(radii.bottom_left, w.bottom, w.left)});
    }
    const TextStyle* child_parent = ts != &e.text_style_ ? ts : nullptr;
    for (Element& c : e.children_) paint(c, child_parent, false);
    if (clips) pop_clip();

    // Above the element and its content, outside its own clip.
    if (s.focus_ring && focus_visible_ && &e == focused_element_ && !focused_.expired()) {
        const FocusRing& r = *s.focus_ring;
        const float out = r.offset + r.width;
        auto round = [&](float radius) { return radius > 0 ? radius + out : 0.0f; };
        paint_quad(
            Quad{{{b.left() - out, b.top() - out}, {b.size.width + 2 * out, b.size.height + 2 * out}},
                 std::nullopt,
                 Edges<float>::all(r.width),
                 r.colour,
                 BorderStyle::Solid,
                 {round(radii.top_left), round(radii.top_right), round(radii.bottom_right), round(radii.bottom_left)},
                 1});
    }

    if (pushed_group) hovered_groups_.pop_back();
    opacity_ = saved_opacity;
    current_text_style_ = saved_style;
}

}  // namespace zelvo::ui
