// The frame pipeline: request layout (text styles inherited and text shaped), flex layout, prepaint (hover
// and custom prepaint) and paint into the paint list, deferred layers last.

#include "zelvo/ui/window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "view_layout.hpp"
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

// Primitives of the same data are drawn alike; lines and pictures below are compared by what they show.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
// Lines of the same text, size and runs (fonts and colours) are drawn alike, whether shaped once or twice.
bool same(const TextPrimitive& a, const TextPrimitive& b) {
    if (a.origin != b.origin || a.line_height != b.line_height || a.opacity != b.opacity) return false;
    if (a.line == b.line) return true;
    if (!a.line || !b.line) return false;
    const auto ra = a.line->runs(), rb = b.line->runs();
    return a.line->text() == b.line->text() && a.line->font_size() == b.line->font_size() &&
           std::equal(ra.begin(), ra.end(), rb.begin(), rb.end());
}
// A texture's pixels change behind the list, so it is never the same.
bool same(const ImagePrimitive& a, const ImagePrimitive& b) {
    return !a.texture && !b.texture && a.image == b.image && a.bounds == b.bounds && a.clip == b.clip &&
           a.sampling == b.sampling && a.opacity == b.opacity;
}

// A quad drawn in one colour inside its edges, or not filled at all: where its box and the other frame's box
// share their insides, the frame before's pixels stay.
bool plain_box(const Quad& q) { return !q.background || q.background->kind == Background::Kind::Solid; }
bool box_fills(const Quad& q) { return q.background && q.background->solid.a > 0; }
bool same_box_style(const Quad& a, const Quad& b) {
    return a.background == b.background && a.border_widths == b.border_widths && a.border_colour == b.border_colour &&
           a.border_style == b.border_style && a.corner_radii == b.corner_radii && a.opacity == b.opacity;
}
float max_radius(const Corners<float>& r) { return std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left}); }
Bounds shrink(const Bounds& b, float l, float t, float r, float btm) {
    return {{b.left() + l, b.top() + t},
            {std::max(0.0f, b.size.width - l - r), std::max(0.0f, b.size.height - t - btm)}};
}
// The part of a quad's box within its borders and rounded corners, `margin` further in.
Bounds inside_edges(const Quad& q, float margin) {
    const Edges<float>& w = q.border_widths;
    const float r = max_radius(q.corner_radii);
    return shrink(q.bounds, std::max(w.left, r) + margin, std::max(w.top, r) + margin, std::max(w.right, r) + margin,
                  std::max(w.bottom, r) + margin);
}
// The clips around a place of a walk over a paint list: each one's rectangle within those around it, and the part
// of that no rounded corner of it or around it reaches.
void push_walk_clip(std::vector<Bounds>& clips, std::vector<Bounds>& safe, const PushClip& c, const Bounds& clip) {
    const float r = max_radius(c.corner_radii);
    clips.push_back(clip);
    safe.push_back(safe.back().intersect(shrink(c.bounds, r, r, r, r)));
}
void pop_walk_clip(std::vector<Bounds>& clips, std::vector<Bounds>& safe) {
    if (clips.size() <= 1) return;
    clips.pop_back();
    safe.pop_back();
}
// The part of a quad's box that only its fill reaches: within its borders and its rounded corners, a pixel of
// anti-aliasing away from both.
Bounds box_inside(const Quad& q) { return inside_edges(q, 1); }
// What rastering an area costs, in pixels: its own and a share for the area itself (the boxes beneath it are
// found and clipped for each). A fill of 96 rows or more is handed to the raster engine's threads, which costs
// about as much as rastering 48K pixels more.
float raster_cost(const Bounds& b) { return b.size.width * b.size.height + (b.size.height >= 96 ? 49152.0f : 4096.0f); }

// `outer` less `inner`, as up to four strips; all of `outer` when they share nothing or the strips cost more.
void push_ring(std::vector<Bounds>& out, const Bounds& outer, Bounds inner) {
    inner = inner.intersect(outer);
    const Bounds strips[] = {
        {outer.origin, {outer.size.width, inner.top() - outer.top()}},
        {{outer.left(), inner.bottom()}, {outer.size.width, outer.bottom() - inner.bottom()}},
        {{outer.left(), inner.top()}, {inner.left() - outer.left(), inner.size.height}},
        {{inner.right(), inner.top()}, {outer.right() - inner.right(), inner.size.height}},
    };
    float cost = 0;
    for (const Bounds& s : strips)
        if (s.size.width > 0 && s.size.height > 0) cost += raster_cost(s);
    if (inner.size.width <= 0 || inner.size.height <= 0 || cost >= raster_cost(outer)) {
        out.push_back(outer);
        return;
    }
    for (const Bounds& s : strips)
        if (s.size.width > 0 && s.size.height > 0) out.push_back(s);
}

Bounds moved(Bounds b, Point by) {
    b.origin = b.origin + by;
    return b;
}
bool contains(const Bounds& outer, const Bounds& inner) {
    return outer.left() <= inner.left() && outer.top() <= inner.top() && outer.right() >= inner.right() &&
           outer.bottom() >= inner.bottom();
}
// `before` moved by `by` draws what `now` draws there: the same data but for its place.
bool same_moved(const Quad& now, const Quad& before, Point by) {
    Quad m = before;
    m.bounds = moved(m.bounds, by);
    return now == m;
}
bool same_moved(const Shadow& now, const Shadow& before, Point by) {
    Shadow m = before;
    m.bounds = moved(m.bounds, by);
    m.caster = moved(m.caster, by);
    return now == m;
}
bool same_moved(const PathPrimitive& now, const PathPrimitive& before, Point by) {
    if (!(now.colour == before.colour) || now.stroke_width != before.stroke_width || now.opacity != before.opacity)
        return false;
    const auto& a = now.path.commands();
    const auto& b = before.path.commands();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind) return false;
        if (a[i].kind == Path::Command::Kind::Close) continue;
        if (!(a[i].p == b[i].p + by)) return false;
        if (a[i].kind == Path::Command::Kind::Cubic && (!(a[i].c1 == b[i].c1 + by) || !(a[i].c2 == b[i].c2 + by)))
            return false;
    }
    return true;
}
bool same_moved(const TextPrimitive& now, const TextPrimitive& before, Point by) {
    if (!(now.origin == before.origin + by) || now.line_height != before.line_height || now.opacity != before.opacity)
        return false;
    if (now.line == before.line) return true;
    if (!now.line || !before.line) return false;
    const auto ra = now.line->runs(), rb = before.line->runs();
    return now.line->text() == before.line->text() && now.line->font_size() == before.line->font_size() &&
           std::equal(ra.begin(), ra.end(), rb.begin(), rb.end());
}
bool same_moved(const IconPrimitive& now, const IconPrimitive& before, Point by) {
    return now.path == before.path && now.colour == before.colour && now.opacity == before.opacity &&
           now.bounds == moved(before.bounds, by);
}
bool same_moved(const ImagePrimitive& now, const ImagePrimitive& before, Point by) {
    return !now.texture && !before.texture && now.image == before.image && now.bounds == moved(before.bounds, by) &&
           now.clip == moved(before.clip, by) && now.sampling == before.sampling && now.opacity == before.opacity;
}
bool same_moved(const PushClip& now, const PushClip& before, Point by) {
    return now.bounds == moved(before.bounds, by) && now.corner_radii == before.corner_radii;
}
bool same_moved(const PopClip&, const PopClip&, Point) { return true; }

bool whole_pixels(const Bounds& b) {
    return std::floor(b.left()) == b.left() && std::floor(b.top()) == b.top() && std::floor(b.right()) == b.right() &&
           std::floor(b.bottom()) == b.bottom();
}
// A quad that paints every pixel of `area` alike, under clips whose corners stay out of it: a scrolled area over
// it shows the same when its pixels are moved.
bool uniform_over(const Primitive& p, const Bounds& reached, const Bounds& safe, const Bounds& area) {
    const auto* q = std::get_if<Quad>(&p);
    if (!q || !plain_box(*q) || !contains(reached, area) || !contains(safe, area)) return false;
    return contains(inside_edges(*q, 0), area);
}

std::uint64_t primitive_hash(const Primitive& p, const Bounds& area) {
    const auto bits = [](float f) { return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f)); };
    std::uint64_t h = combine(p.index(), bits(area.origin.x));
    h = combine(h, bits(area.origin.y));
    h = combine(h, bits(area.size.width));
    return combine(h, bits(area.size.height));
}

// A moved primitive's area is its area before moved, but for the rounding of the sums (a glyph margin added before
// or after the move): it is hashed by its size, to the 1/8 px, and compared within a hundredth of a pixel. Its data
// is compared exactly.
std::uint64_t moved_hash(const Primitive& p, const Bounds& area, std::size_t in) {
    std::uint64_t h = combine(p.index() + 0x100, in);
    h = combine(h, static_cast<std::uint64_t>(std::lround(area.size.width * 8)));
    return combine(h, static_cast<std::uint64_t>(std::lround(area.size.height * 8)));
}
bool near_area(const Bounds& a, const Bounds& b) {
    constexpr float e = 0.01f;
    return std::fabs(a.left() - b.left()) <= e && std::fabs(a.top() - b.top()) <= e &&
           std::fabs(a.right() - b.right()) <= e && std::fabs(a.bottom() - b.bottom()) <= e;
}

// A line's width and the height of its box.
Size line_extent(const ShapedLine& line, float line_height) {
    return {line.width(), std::max(line_height, line.ascent() + line.descent())};
}

// A line's primitive, its extent noted while the line is at hand.
TextPrimitive text_primitive(std::shared_ptr<const ShapedLine> line, Point origin, float line_height, float opacity) {
    const Size extent = line ? line_extent(*line, line_height) : Size{-1, -1};
    return TextPrimitive{std::move(line), origin, line_height, opacity, extent};
}

}  // namespace

Bounds primitive_reach(const Primitive& primitive) {
    const auto grow = [](Bounds b, float x, float y) {
        return Bounds{{b.left() - x, b.top() - y}, {b.size.width + 2 * x, b.size.height + 2 * y}};
    };
    return std::visit(
        [&](const auto& p) -> Bounds {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Quad> || std::is_same_v<T, IconPrimitive>) {
                return grow(p.bounds, 1, 1);
            } else if constexpr (std::is_same_v<T, Shadow>) {
                return grow(p.bounds, 2 * p.blur_radius + 1, 2 * p.blur_radius + 1).unite(p.caster);
            } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                float l = std::numeric_limits<float>::max(), t = l, r = -l, b = -l;
                const auto take = [&](Point q) {
                    l = std::min(l, q.x), t = std::min(t, q.y), r = std::max(r, q.x), b = std::max(b, q.y);
                };
                for (const Path::Command& c : p.path.commands()) {
                    if (c.kind == Path::Command::Kind::Close) continue;
                    take(c.p);
                    if (c.kind == Path::Command::Kind::Cubic) take(c.c1), take(c.c2);
                }
                if (l > r) return {};
                return grow({{l, t}, {r - l, b - t}}, p.stroke_width + 1, p.stroke_width + 1);
            } else if constexpr (std::is_same_v<T, TextPrimitive>) {
                if (!p.line) return {};
                const Size e =
                    p.extent.width >= 0 && p.extent.height >= 0 ? p.extent : line_extent(*p.line, p.line_height);
                return grow({p.origin, e}, 2 + e.height / 4, 2 + e.height / 4);
            } else if constexpr (std::is_same_v<T, ImagePrimitive>) {
                return grow(p.bounds.intersect(p.clip), 1, 1);
            } else if constexpr (std::is_same_v<T, PushClip>) {
                return grow(p.bounds, 1, 1);
            } else {
                return {};
            }
        },
        primitive);
}

// A view's record: what it read, where it stood, and what it left in the frame (hit areas, focusables,
// scrolls, its stretch of the paint list), so that the next frame can take all of it over.
struct Window::ViewRecord : ViewLayout {
    // A record inside another, as that one holds it: the record while it is still the one of that view (its
    // generation the same).
    struct Inner {
        ViewRecord* record;
        std::uint64_t generation;
        ViewRecord* live() const { return record->generation == generation ? record : nullptr; }
    };
    std::uint64_t generation = 0;  // counts the views the record served before
    Element* element = nullptr;    // in the tree of the frame it was last drawn in
    std::uint64_t frame = 0;
    std::uint64_t carried = 0;   // the frame a kept view around it took it along in, until it is built again
    std::uint64_t path = 0;      // of the element around it
    std::uint64_t sequence = 0;  // the application's notification count when it was rendered
    TextStyle parent_style;
    std::vector<EntityId> reads;
    std::vector<std::uint64_t> states;
    std::vector<Inner> nested;      // the recorded views inside, at every depth
    std::optional<MemoKey> key;     // a memo's: kept while the next frame's key is the same
    bool changeable = false;        // holds what changes without a notification: rendered every frame
    bool paint_changeable = false;  // painted after the hover of a group around it: painted every frame
    bool paint_animated = false;    // its paint asked for an animation frame: painted again in the next one

    bool prepainted = false, prepaint_valid = false, prepaint_replayed = false;
    Bounds prepaint_bounds, prepaint_clip;
    bool hidden = false;
    std::vector<Hitbox> hitboxes;
    std::vector<Element*> mouse_elements, focusables;
    // The states of the focusables' handles, in their order: compared without reaching into the elements, whose
    // handles do not change while they are kept.
    std::vector<const void*> focus_states;
    std::vector<SeenScroll> scrolls;
    std::vector<UniformListScrollHandle> lists;
    Bounds reach;  // its box and its hit areas
    bool had_pointer = false, had_focus = false;
    std::uint64_t pointer_events = 0;   // the window's count of pointer events when it was prepainted
    std::uint64_t state_changes = 0;    // the window's count of state changes when it was rendered
    std::uint64_t hovered_painted = 0;  // what lay under the pointer inside it when it was painted

    bool painted = false, paint_valid = false;
    Bounds paint_clip;
    float paint_opacity = 1;
    std::size_t paint_begin = 0, paint_end = 0;
    std::size_t paint_textures = 0;  // texture primitives in its stretch

    void begin_frame(bool keep) {
        ViewLayout::begin_frame(keep);
        prepaint_valid = keep && prepainted;
        paint_valid = keep && painted;
        prepainted = painted = prepaint_replayed = false;
    }
};

namespace {
// Where a view's key starts its search in a table of 2^bits slots (keys are hashes, but of few bits at times).
std::size_t view_home(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
}
}  // namespace

Window::ViewRecord* Window::find_view(std::uint64_t key) const {
    if (view_slots_.empty()) return nullptr;
    const std::size_t mask = view_slots_.size() - 1;
    for (std::size_t i = view_home(key, mask);; i = (i + 1) & mask) {
        const ViewSlot& slot = view_slots_[i];
        if (!slot.record) return nullptr;
        if (slot.key == key) return slot.record;
    }
}

Window::ViewRecord& Window::view_at(std::uint64_t key) {
    if (ViewRecord* r = find_view(key)) return *r;
    if (2 * (view_count_ + 1) > view_slots_.size()) {
        std::vector<ViewSlot> old(std::max<std::size_t>(64, 2 * view_slots_.size()));
        old.swap(view_slots_);
        const std::size_t mask = view_slots_.size() - 1;
        for (const ViewSlot& o : old)
            if (o.record) {
                std::size_t i = view_home(o.key, mask);
                while (view_slots_[i].record) i = (i + 1) & mask;
                view_slots_[i] = o;
            }
    }
    ViewRecord* r;
    if (!free_views_.empty()) {
        r = free_views_.back();
        free_views_.pop_back();
    } else {
        r = view_pool_.emplace_back(std::make_unique<ViewRecord>()).get();
    }
    const std::size_t mask = view_slots_.size() - 1;
    std::size_t i = view_home(key, mask);
    while (view_slots_[i].record) i = (i + 1) & mask;
    view_slots_[i] = {key, r};
    ++view_count_;
    return *r;
}

void Window::drop_views_not_drawn() {
    if (view_slots_.empty()) return;
    const std::size_t mask = view_slots_.size() - 1;
    for (std::size_t i = 0; i < view_slots_.size(); ++i) {
        // A slot emptied takes the next one of its run that may stand there, which is looked at again.
        while (view_slots_[i].record && view_slots_[i].record->frame != frame_) {
            ViewRecord* r = view_slots_[i].record;
            const std::uint64_t generation = r->generation + 1;
            *r = ViewRecord();  // what it held goes now, as the record itself went before
            r->generation = generation;
            free_views_.push_back(r);
            --view_count_;
            std::size_t hole = i;
            for (std::size_t j = (i + 1) & mask; view_slots_[j].record; j = (j + 1) & mask) {
                const std::size_t home = view_home(view_slots_[j].key, mask);
                // The entry at j stays unless its home lies cyclically outside (hole, j].
                const bool stays = hole <= j ? hole < home && home <= j : hole < home || home <= j;
                if (stays) continue;
                view_slots_[hole] = view_slots_[j];
                hole = j;
            }
            view_slots_[hole] = {};
        }
    }
}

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
        a.update([&](App& app) {
            frame_reads_.clear();
            std::vector<EntityId>* saved = std::exchange(detail::read_log, &frame_reads_);
            Element root = root_render_(*this, app);
            detail::read_log = saved;
            tracking_root_ = true;
            draw(std::move(root));
        });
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
    place_ = {size_, scale_factor_, rem_size_};
    view_counts_ = {};
    reads_tracked_ = std::exchange(tracking_root_, false);
    if (!reads_tracked_) frame_reads_.clear();
    // The last tree stays until this one is built: kept views take their subtrees from it.
    last_root_.reset();
    if (root_) {
        last_root_.emplace(std::move(*root_));
        for (Element& c : last_root_->children_) c.parent_ = &*last_root_;
        if (last_root_->view_) static_cast<ViewRecord*>(last_root_->view_)->element = &*last_root_;
    }
    root_.reset();
    root_.emplace(std::move(root));
    std::swap(last_primitives_, paint_list_.primitives);
    paint_list_.clear();
    kept_stretches_.clear();
    taken_stretches_.clear();
    textures_painted_ = 0;
    deferred_.clear();
    painted_styles_.clear();
    hovered_styles_.clear();
    hovered_groups_.clear();
    clip_stack_.clear();
    cursor_ = CursorStyle::Arrow;
    opacity_ = 1;

    const auto started = std::chrono::steady_clock::now();
    // What the frame reads, views and list rows included, decides which notifications redraw the window.
    std::vector<EntityId>* saved_log = std::exchange(detail::read_log, &frame_reads_);
    request_layout(*root_, default_text_style_, 0, 0);
    const auto prepared = std::chrono::steady_clock::now();
    engine_.layout(*root_, size_, rem_size_);
    const auto laid_out = std::chrono::steady_clock::now();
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
    phases_ = {prepared - started, laid_out - prepared, std::chrono::steady_clock::now() - laid_out};
    detail::read_log = saved_log;
    std::sort(frame_reads_.begin(), frame_reads_.end());
    frame_reads_.erase(std::unique(frame_reads_.begin(), frame_reads_.end()), frame_reads_.end());
    shown_entities_.swap(frame_reads_);
    frame_reads_.clear();
    drop_views_not_drawn();
    frame_unchanged_ = compare_with_last_frame();
    compute_damage();
    last_place_ = place_;
    // What the kept views did not take of the last frame goes now: its focus handles end with it.
    last_root_.reset();
    last_primitives_.clear();
    text_system_.end_frame();
    std::erase_if(states_, [&](const auto& kv) { return kv.second.frame != frame_; });
    std::erase_if(list_probes_, [&](const auto& kv) { return kv.second.frame != frame_; });
    return_focus_if_dropped();
    drawing_ = false;
    update_cursor();
}

bool Window::shows_entity(EntityId id) const {
    return !reads_tracked_ || std::binary_search(shown_entities_.begin(), shown_entities_.end(), id);
}

bool Window::stretch_taken(std::size_t begin, std::size_t end) const {
    for (const auto& [b, e] : taken_stretches_)
        if (begin < e && b < end) return true;
    return false;
}

bool Window::compare_with_last_frame() const {
    const auto& now = paint_list_.primitives;
    if (now.size() != last_primitives_.size()) return false;
    // A stretch moved over from the last list is what that list held there; one moved to another place
    // means the lists differ (and the last list no longer holds it to compare). They lie in list order.
    std::size_t k = 0;
    for (std::size_t i = 0; i < now.size();) {
        if (k < kept_stretches_.size() && kept_stretches_[k].copy == i) {
            const KeptStretch& m = kept_stretches_[k++];
            if (m.end == m.begin) continue;
            if (m.begin != i) return false;
            i = m.end;
            continue;
        }
        const Primitive& a = now[i++];
        const Primitive& b = last_primitives_[i - 1];
        if (a.index() != b.index()) return false;
        const bool equal = std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                return same(x, std::get<T>(b));
            },
            a);
        if (!equal) return false;
    }
    return true;
}

void Window::compute_damage() {
    // The scrolling areas this frame shows, for the next frame to tell how far each scrolled.
    viewports_.clear();
    for (const SeenScroll& sc : seen_scrolls_) {
        const ScrollState* st = sc.handle.get();
        if (std::none_of(viewports_.begin(), viewports_.end(), [&](const SeenViewport& v) { return v.state == st; }))
            viewports_.push_back({st, st->offset, st->viewport});
    }
    compute_damage_areas();
    last_viewports_.swap(viewports_);
}

void Window::find_scrolled_areas(const std::vector<Primitive>& list, bool now) {
    // The clip of a scrolled area: the first pushed whose clip (with those around it) is the area's viewport,
    // give or take a border or a padding. Each clip's rectangle and the part of it that no rounded corner of it
    // or around it reaches are followed.
    constexpr float near = 8;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const Bounds whole{{0, 0}, size_};
    damage_clips_.assign(1, whole);
    damage_safe_.assign(1, whole);
    std::size_t open = none, open_depth = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const auto* c = std::get_if<PushClip>(&list[i])) {
            const Bounds clip = damage_clips_.back().intersect(c->bounds);
            if (open == none)
                for (std::size_t k = 0; k < damage_scrolls_.size(); ++k) {
                    ScrollMove& m = damage_scrolls_[k];
                    std::size_t& begin = now ? m.begin_now : m.begin_before;
                    if (begin != none) continue;
                    const Bounds& v = m.viewport;
                    if (std::fabs(clip.left() - v.left()) > near || std::fabs(clip.top() - v.top()) > near ||
                        std::fabs(clip.right() - v.right()) > near || std::fabs(clip.bottom() - v.bottom()) > near)
                        continue;
                    begin = i;
                    (now ? m.clip_now : m.clip_before) = clip;
                    // Content moved within it moves as the clip leaves it: a clip of square corners inside all
                    // rounded corners around it.
                    if (max_radius(c->corner_radii) > 0 || !contains(damage_safe_.back(), clip)) m.rejected = true;
                    open = k;
                    open_depth = damage_clips_.size();
                    break;
                }
            push_walk_clip(damage_clips_, damage_safe_, *c, clip);
        } else if (std::holds_alternative<PopClip>(list[i])) {
            pop_walk_clip(damage_clips_, damage_safe_);
            if (open != none && damage_clips_.size() == open_depth) {
                (now ? damage_scrolls_[open].end_now : damage_scrolls_[open].end_before) = i;
                open = none;
            }
        }
    }
}

void Window::compute_damage_areas() {
    damage_.clear();
    copies_.clear();
    if (frame_unchanged_) return;
    const Bounds whole{{0, 0}, size_};
    if (place_ != last_place_ || last_primitives_.empty()) {
        damage_.push_back(whole);
        return;
    }
    // Each primitive of the new frame takes an equal one of the frame before, under the same clip, wherever it
    // stood in the list; the areas of those left over on either side are what changed.
    const auto& now = paint_list_.primitives;
    const auto& before = last_primitives_;
    // The stretches kept views copied match their copies whole: both walks pass over them. Each is a whole
    // element's paint, so the clips it pushes it pops again. Two copies of one stretch cannot be matched
    // twice; were there such, every primitive is matched one by one.
    damage_skip_before_.clear();
    damage_skip_now_.clear();
    for (const KeptStretch& k : kept_stretches_) {
        damage_skip_before_.emplace_back(k.begin, k.end);
        damage_skip_now_.emplace_back(k.copy, k.copy + (k.end - k.begin));
    }
    std::sort(damage_skip_before_.begin(), damage_skip_before_.end());
    for (std::size_t k = 1; k < damage_skip_before_.size(); ++k)
        if (damage_skip_before_[k].first < damage_skip_before_[k - 1].second) {
            damage_skip_before_.clear();
            damage_skip_now_.clear();
            break;
        }
    // Areas that scrolled by whole pixels with the same viewport: their content is matched with the frame before's
    // moved by the scroll, and the pixels it shows again are copied rather than rastered.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    damage_scrolls_.clear();
    if (scale_factor_ == 1)
        for (const SeenViewport& v : viewports_) {
            const auto last = std::find_if(last_viewports_.begin(), last_viewports_.end(),
                                           [&](const SeenViewport& l) { return l.state == v.state; });
            if (last == last_viewports_.end() || !(last->viewport == v.viewport) || last->offset == v.offset) continue;
            const Point by{v.offset.x - last->offset.x, v.offset.y - last->offset.y};
            if (std::floor(by.x) != by.x || std::floor(by.y) != by.y) continue;
            damage_scrolls_.push_back({v.viewport, by, {}, {}, none, none, none, none, false});
        }
    if (!damage_scrolls_.empty()) {
        find_scrolled_areas(before, false);
        find_scrolled_areas(now, true);
        const auto overlaps_skip = [](const auto& skips, std::size_t begin, std::size_t end) {
            for (const auto& [b, e] : skips)
                if (b <= end && begin < e) return true;
            return false;
        };
        std::size_t kept = 0;
        for (std::size_t k = 0; k < damage_scrolls_.size(); ++k) {
            const ScrollMove& m = damage_scrolls_[k];
            if (m.rejected || m.begin_now == none || m.end_now == none || m.begin_before == none ||
                m.end_before == none || !(m.clip_now == m.clip_before) || !whole_pixels(m.clip_now) ||
                !(std::get<PushClip>(now[m.begin_now]) == std::get<PushClip>(before[m.begin_before])) ||
                overlaps_skip(damage_skip_now_, m.begin_now, m.end_now) ||
                overlaps_skip(damage_skip_before_, m.begin_before, m.end_before))
                continue;
            const Bounds shown = m.clip_now.intersect(moved(m.clip_now, m.by));
            if (shown.size.width <= 0 || shown.size.height <= 0) continue;
            bool apart = true;
            for (std::size_t j = 0; j < kept; ++j) apart = apart && !damage_scrolls_[j].clip_now.intersects(m.clip_now);
            if (apart) damage_scrolls_[kept++] = m;
        }
        damage_scrolls_.resize(kept);
    }
    // What lies outside a scrolled area's content but over its viewport is not moved with it: where the frame
    // before drew it the copy takes it along, where the new frame draws it the copy holds other pixels. Only a
    // box painting all of the viewport alike (its background) is the same in both.
    const auto over_scrolled = [&](std::size_t i, const Primitive& p, const Bounds& area, bool side_now) {
        if (std::holds_alternative<PushClip>(p)) return;  // draws nothing itself
        for (const ScrollMove& m : damage_scrolls_) {
            if (!area.intersects(m.clip_now)) continue;
            if ((side_now ? m.begin_now : m.begin_before) == i) continue;
            if (uniform_over(p, area, damage_safe_.back(), m.clip_now)) continue;
            const Bounds shown = m.clip_now.intersect(moved(m.clip_now, m.by));
            damage_areas_.push_back((side_now ? area : moved(area, m.by)).intersect(shown));
        }
    };
    // Calls f(index, primitive, its area inside the clips around it, the scrolled area it lies in + 1 or 0) in list
    // order, but for the skipped stretches. Inside a scrolled area the area is that within the clips inside it.
    const auto walk = [&](const std::vector<Primitive>& list, const auto& skips, bool side_now, auto&& f) {
        constexpr float far = 1e7f;
        damage_clips_.assign(1, whole);
        damage_safe_.assign(1, whole);
        std::size_t i = 0, in = 0, in_end = 0;
        const auto run = [&](std::size_t end) {
            for (; i < end; ++i) {
                const Primitive& p = list[i];
                if (const auto* c = std::get_if<PushClip>(&p)) {
                    f(i, p, primitive_reach(p).intersect(damage_clips_.back()), in);
                    std::size_t starts = 0;
                    if (in == 0)
                        for (std::size_t k = 0; k < damage_scrolls_.size() && !starts; ++k)
                            if ((side_now ? damage_scrolls_[k].begin_now : damage_scrolls_[k].begin_before) == i)
                                starts = k + 1;
                    if (starts) {
                        in = starts;
                        in_end =
                            side_now ? damage_scrolls_[starts - 1].end_now : damage_scrolls_[starts - 1].end_before;
                    }
                    push_walk_clip(
                        damage_clips_, damage_safe_, *c,
                        starts ? Bounds{{-far, -far}, {2 * far, 2 * far}} : damage_clips_.back().intersect(c->bounds));
                } else if (std::holds_alternative<PopClip>(p)) {
                    pop_walk_clip(damage_clips_, damage_safe_);
                    if (in && i == in_end) in = 0;
                } else {
                    f(i, p, primitive_reach(p).intersect(damage_clips_.back()), in);
                }
            }
        };
        // What kept views painted over a scrolled area stays where it was, in both frames: where it reaches the
        // pixels a copy moves, they are rastered again.
        const auto visit_kept = [&](std::size_t end) {
            for (; i < end; ++i) {
                const Primitive& p = list[i];
                if (const auto* c = std::get_if<PushClip>(&p)) {
                    push_walk_clip(damage_clips_, damage_safe_, *c, damage_clips_.back().intersect(c->bounds));
                } else if (std::holds_alternative<PopClip>(p)) {
                    pop_walk_clip(damage_clips_, damage_safe_);
                } else {
                    const Bounds area = primitive_reach(p).intersect(damage_clips_.back());
                    over_scrolled(none, p, area, true);
                    over_scrolled(none, p, area, false);
                }
            }
        };
        for (const auto& [begin, end] : skips) {
            run(begin);
            if (side_now && !damage_scrolls_.empty())
                visit_kept(end);
            else
                i = end;
        }
        run(list.size());
    };
    damage_index_.clear();
    damage_areas_.clear();
    damage_before_.resize(before.size());
    damage_before_clip_.resize(before.size());
    damage_in_.resize(before.size());
    damage_boxes_.clear();
    damage_matched_.assign(before.size(), 1);  // pops and skipped stretches stay matched
    walk(
        before, damage_skip_before_, false, [&](std::size_t i, const Primitive& p, const Bounds& area, std::size_t in) {
            const Bounds a = in ? moved(area, damage_scrolls_[in - 1].by) : area;
            damage_before_[i] = a;
            damage_before_clip_[i] = damage_clips_.back();
            damage_in_[i] = static_cast<std::uint32_t>(in);
            damage_matched_[i] = 0;
            damage_index_.emplace_back(in ? moved_hash(p, a, in) : primitive_hash(p, a), static_cast<std::uint32_t>(i));
            if (!in && !damage_scrolls_.empty()) over_scrolled(i, p, area, false);
        });
    std::sort(damage_index_.begin(), damage_index_.end());
    walk(now, damage_skip_now_, true, [&](std::size_t i, const Primitive& p, const Bounds& area, std::size_t in) {
        if (!in && !damage_scrolls_.empty()) over_scrolled(i, p, area, true);
        const std::uint64_t h = in ? moved_hash(p, area, in) : primitive_hash(p, area);
        auto it = std::lower_bound(damage_index_.begin(), damage_index_.end(), std::pair{h, std::uint32_t{0}});
        for (; it != damage_index_.end() && it->first == h; ++it) {
            if (damage_matched_[it->second] || damage_in_[it->second] != in) continue;
            const Primitive& b = before[it->second];
            if (b.index() != p.index() ||
                !(in ? near_area(damage_before_[it->second], area) : damage_before_[it->second] == area))
                continue;
            const bool equal = std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    return in ? same_moved(x, std::get<T>(b), damage_scrolls_[in - 1].by) : same(x, std::get<T>(b));
                },
                p);
            if (!equal) continue;
            damage_matched_[it->second] = 1;
            return;
        }
        if (in)
            damage_areas_.push_back(area.intersect(damage_scrolls_[in - 1].clip_now));
        else if (const auto* q = std::get_if<Quad>(&p); q && plain_box(*q))
            damage_boxes_.push_back({q, area, box_inside(*q).intersect(area), damage_clips_.back(), true});
        else
            damage_areas_.push_back(area);
    });
    {
        std::size_t i = 0;
        const auto left_over = [&](std::size_t end) {
            for (; i < end; ++i) {
                if (damage_matched_[i]) continue;
                const Bounds& area = damage_before_[i];
                if (damage_in_[i])
                    damage_areas_.push_back(area.intersect(damage_scrolls_[damage_in_[i] - 1].clip_now));
                else if (const auto* q = std::get_if<Quad>(&before[i]); q && plain_box(*q))
                    damage_boxes_.push_back({q, area, box_inside(*q).intersect(area), damage_before_clip_[i], false});
                else
                    damage_areas_.push_back(area);
            }
        };
        for (const auto& [begin, end] : damage_skip_before_) {
            left_over(begin);
            i = end;
        }
        left_over(before.size());
    }
    // What a scroll shows that the frame before did not: the strip it uncovered.
    for (const ScrollMove& m : damage_scrolls_) {
        const Bounds shown = m.clip_now.intersect(moved(m.clip_now, m.by));
        push_ring(damage_areas_, m.clip_now, shown);
        copies_.push_back({moved(shown, Point{-m.by.x, -m.by.y}), m.by});
    }
    // A box that moved or changed size keeps the pixels inside both its boxes: a filled one of the same look in
    // the frame before, under the same clip, takes the ring around what the two share; one without a fill
    // changes only its edges.
    {
        const std::size_t n = damage_boxes_.size();
        // Pairs are looked for among a few boxes only: a frame that changes many is rastered by their areas.
        const bool pair = n <= 64;
        for (std::size_t a = 0; a < n; ++a) {
            DamageBox& x = damage_boxes_[a];
            if (!x.quad) continue;
            if (box_fills(*x.quad)) {
                std::size_t partner = n;
                if (pair && x.now)
                    for (std::size_t b = 0; b < n && partner == n; ++b) {
                        const DamageBox& y = damage_boxes_[b];
                        if (y.quad && !y.now && y.clip == x.clip && same_box_style(*x.quad, *y.quad)) partner = b;
                    }
                if (partner == n) {
                    damage_areas_.push_back(x.area);
                } else {
                    DamageBox& y = damage_boxes_[partner];
                    push_ring(damage_areas_, x.area.unite(y.area), x.inside.intersect(y.inside));
                    y.quad = nullptr;
                }
            } else {
                push_ring(damage_areas_, x.area, x.inside);
            }
            x.quad = nullptr;
        }
    }
    // Areas that touch become one where one costs the raster no more than the two; past a handful the two whose
    // union costs least beyond them become one.
    constexpr std::size_t most = 12;
    const auto cost = raster_cost;
    for (Bounds a : damage_areas_) {
        a = a.intersect(whole);
        if (a.size.width <= 0 || a.size.height <= 0) continue;
        bool merged = true;
        while (merged) {
            merged = false;
            for (std::size_t k = 0; k < damage_.size(); ++k) {
                const Bounds& d = damage_[k];
                if (a.left() <= d.right() + 4 && d.left() <= a.right() + 4 && a.top() <= d.bottom() + 4 &&
                    d.top() <= a.bottom() + 4 && cost(a.unite(d)) <= cost(a) + cost(d)) {
                    a = a.unite(d);
                    damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(k));
                    merged = true;
                    break;
                }
            }
        }
        damage_.push_back(a);
        if (damage_.size() > most) {
            std::size_t bi = 0, bj = 1;
            float best = std::numeric_limits<float>::max();
            for (std::size_t i = 0; i < damage_.size(); ++i)
                for (std::size_t j = i + 1; j < damage_.size(); ++j) {
                    const float grown = cost(damage_[i].unite(damage_[j])) - cost(damage_[i]) - cost(damage_[j]);
                    if (grown < best) best = grown, bi = i, bj = j;
                }
            damage_[bi] = damage_[bi].unite(damage_[bj]);
            damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(bj));
        }
    }
}

bool Window::can_keep(const ViewRecord& r, const TextStyle& parent, std::uint64_t path) const {
    // Drawn in the last frame, or taken along into this one by a kept view around it (the rows of a list there,
    // built again as the list is prepainted).
    const bool carried = r.carried == frame_;
    if ((r.frame + 1 != frame_ && !carried) || !r.element || r.changeable || (!r.prepainted && !carried)) return false;
    if (place_ != last_place_ || r.path != path || !(r.parent_style == parent)) return false;
    if (app_->notified_after(r.reads, r.sequence)) return false;
    if (state_changes_ != r.state_changes)
        for (std::uint64_t k : r.states)
            if (auto it = states_.find(k); it != states_.end() && it->second.changed > r.state_changes) return false;
    // The pointer over it or the focus inside it, now or in the last frame: hover styles, hover listeners'
    // state and the focus ring are the render's and the paint's to show. A pointer that has not moved, pressed
    // or turned a wheel since the view was prepainted leaves its render as it was (hover listeners run on pointer
    // events only); its paint is made again if what lies under the pointer inside it changed.
    const bool pointer_here = mouse_ && r.reach.contains(*mouse_);
    if ((r.had_pointer || pointer_here) && !(r.had_pointer && pointer_here && r.pointer_events == pointer_events_))
        return false;
    if (r.had_focus) return false;
    if (auto f = focused_.lock())
        for (const void* state : r.focus_states)
            if (state == f.get()) return false;
    for (const SeenScroll& sc : r.scrolls)
        if (sc.handle->offset != sc.offset || sc.handle->pending_child) return false;
    for (const UniformListScrollHandle& l : r.lists)
        if (l->pending_item) return false;
    return true;
}

// Which of a view's hit areas the pointer is over, as one number.
std::uint64_t Window::hovered_inside(const ViewRecord& r) {
    std::uint64_t hovered = 0;
    for (std::size_t k = 0; k < r.hitboxes.size(); ++k)
        if (r.hitboxes[k].element->hovered_) hovered = combine(hovered, k + 1);
    return hovered;
}

void Window::state_changed(const void* state) {
    ++state_changes_;
    for (auto& [key, slot] : states_)
        if (slot.value.get() == state) slot.changed = state_changes_;
    refresh();
}

void Window::keep_view(Element& e, ViewRecord& r) {
    const Element* old = r.element;
    auto fix = [&](Element*& p) {
        if (p == old) p = &e;
    };
    for (Hitbox& h : r.hitboxes) fix(h.element);
    for (Element*& p : r.mouse_elements) fix(p);
    for (Element*& p : r.focusables) fix(p);
    r.element = &e;
    r.frame = frame_;
    if (r.carried != frame_) r.begin_frame(true);
    r.carried = 0;
    for (std::uint64_t k : r.states)
        if (auto it = states_.find(k); it != states_.end()) it->second.frame = frame_;
    // Views inside come along as they are, with their layout; their hit areas and paint are the kept view's
    // (see prepaint and paint) unless its own are made afresh.
    for (const ViewRecord::Inner& inner : r.nested)
        if (ViewRecord* n = inner.live(); n && n->carried != frame_) {
            n->frame = frame_;
            n->begin_frame(true);
            n->carried = frame_;
        }
}

void Window::request_view(Element& e, const TextStyle& parent, std::uint64_t path, std::uint64_t key) {
    std::unique_ptr<ViewSourceBase> source = std::move(e.view_source_);
    std::optional<ElementId> id = std::move(e.id_);
    Element* up = e.parent_;
    // A list's rows are built as it is prepainted, after every render: they belong to the view around the list.
    ViewRecord* enclosing = view_stack_.empty() ? list_owner_ : view_stack_.back();
    ViewRecord* r = nullptr;
    if (in_list_ == 0) {
        ViewRecord& slot = view_at(key);
        // Else a second view at one place: never kept.
        if (slot.frame != frame_ || slot.carried == frame_) r = &slot;
    }
    // An unrecorded view still tells the one around it what it read. Made only then: a record is large, and most
    // views have theirs.
    std::optional<ViewRecord> scratch;
    ViewRecord& v = r ? *r : scratch.emplace();
    MemoKey* memo_key = source->key();
    if (r && can_keep(*r, parent, path) && (memo_key ? r->key && *r->key == *memo_key : !r->key)) {
        e = std::move(*r->element);
        e.parent_ = up;
        for (Element& c : e.children_) c.parent_ = &e;
        keep_view(e, *r);
        ++(building_rows_ || enclosing ? view_counts_.inner_kept : view_counts_.kept);
    } else {
        v.carried = 0;
        v.reads.clear();
        v.states.clear();
        v.nested.clear();
        v.changeable = v.paint_changeable = false;
        v.key.reset();
        v.begin_frame(false);
        v.sequence = app().notify_sequence();
        v.state_changes = state_changes_;
        v.parent_style = parent;
        v.path = path;
        v.frame = frame_;
        // A memo's key stands for what it reads of its entity: only other entities' notifications count.
        if (memo_key)
            v.key.emplace();
        else
            v.reads.push_back(source->entity());
        std::vector<EntityId>* saved_reads = std::exchange(detail::read_log, &v.reads);
        std::vector<std::uint64_t>* saved_states = std::exchange(state_log_, &v.states);
        view_stack_.push_back(&v);
        const bool asked = std::exchange(animation_frame_requested_, false);
        current_path_ = path;
        e = source->render(*this, app());
        // A component it returned becomes what it renders here, so that the view's record stays on its element.
        while (e.render_once_) {
            std::unique_ptr<ComponentBase> once = std::move(e.render_once_);
            std::optional<ElementId> own = std::move(e.id_);
            e = once->render(*this, app());
            if (!e.id_) e.id_ = std::move(own);
        }
        if (!e.id_) e.id_ = std::move(id);
        e.parent_ = up;
        e.view_ = r;
        request_layout(e, parent, path, key);
        // Animated: it changes by the clock.
        if (animation_frame_requested_) v.changeable = true;
        animation_frame_requested_ = animation_frame_requested_ || asked;
        view_stack_.pop_back();
        detail::read_log = saved_reads;
        state_log_ = saved_states;
        if (memo_key) {
            std::erase(v.reads, source->entity());
            v.key = std::move(*memo_key);
        }
        v.element = &e;
        ++(building_rows_ || enclosing ? view_counts_.inner_rendered : view_counts_.rendered);
    }
    if (detail::read_log) {
        detail::read_log->insert(detail::read_log->end(), v.reads.begin(), v.reads.end());
        // The window still shows the entity (a memo of plain values has none).
        if (memo_key && source->entity() != 0) detail::read_log->push_back(source->entity());
    }
    if (state_log_) state_log_->insert(state_log_->end(), v.states.begin(), v.states.end());
    if (enclosing) {
        enclosing->changeable = enclosing->changeable || v.changeable;
        enclosing->paint_changeable = enclosing->paint_changeable || v.paint_changeable;
        if (enclosing == list_owner_ && view_stack_.empty()) {
            // A row is built again each time its list is prepainted, which a kept view around it may be
            // more than once.
            auto add = [&](const ViewRecord::Inner& inner) {
                if (std::none_of(enclosing->nested.begin(), enclosing->nested.end(), [&](const ViewRecord::Inner& n) {
                        return n.record == inner.record && n.generation == inner.generation;
                    }))
                    enclosing->nested.push_back(inner);
            };
            if (r) add({r, r->generation});
            for (const ViewRecord::Inner& inner : v.nested) add(inner);
        } else {
            if (r) enclosing->nested.push_back({r, r->generation});
            enclosing->nested.insert(enclosing->nested.end(), v.nested.begin(), v.nested.end());
        }
    }
}

void Window::end_view_prepaint(Element& e, std::size_t hitbox0, std::size_t mouse0, std::size_t focus0,
                               std::size_t scroll0, std::size_t list0) {
    ViewRecord& v = *static_cast<ViewRecord*>(e.view_);
    v.hitboxes.assign(hitboxes_.begin() + static_cast<std::ptrdiff_t>(hitbox0), hitboxes_.end());
    v.mouse_elements.assign(mouse_elements_.begin() + static_cast<std::ptrdiff_t>(mouse0), mouse_elements_.end());
    v.focusables.assign(focusables_.begin() + static_cast<std::ptrdiff_t>(focus0), focusables_.end());
    v.focus_states.clear();
    for (const Element* f : v.focusables) v.focus_states.push_back(f->interactive_->focus->state_.get());
    v.scrolls.assign(seen_scrolls_.begin() + static_cast<std::ptrdiff_t>(scroll0), seen_scrolls_.end());
    v.lists.assign(seen_lists_.begin() + static_cast<std::ptrdiff_t>(list0), seen_lists_.end());
    v.reach = e.bounds_;
    for (const Hitbox& h : v.hitboxes)
        if (h.bounds.size.width > 0 && h.bounds.size.height > 0) v.reach = v.reach.unite(h.bounds);
    v.had_pointer = mouse_ && v.reach.contains(*mouse_);
    v.pointer_events = pointer_events_;
    v.had_focus =
        focused_element_ && std::find(v.focusables.begin(), v.focusables.end(), focused_element_) != v.focusables.end();
    v.prepainted = true;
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
    build_runs(e, ts);
    e.shaped_ = truncate ? text_system_.shape_truncated(e.text_.view(), ts.font_size, runs_, max_width)
                         : text_system_.shape_line(e.text_.view(), ts.font_size, runs_);
}

void Window::paint_wrapped(const Element& e, const TextStyle& ts, const Bounds& content) {
    build_runs(e, ts);
    const std::string_view text = e.text_.view();
    text_system_.shape_line(text, ts.font_size, runs_)->wrap(content.size.width, wrapped_);
    const float lh = ts.line_height_px(rem_size_);
    std::size_t count = wrapped_.size();
    const bool clamped = e.max_lines_ > 0 && count > e.max_lines_;
    if (clamped) count = e.max_lines_;
    for (std::size_t i = 0; i < count; ++i) {
        const WrappedLine& l = wrapped_[i];
        const bool last = clamped && i + 1 == count;
        if (l.end == l.start && !last) continue;
        line_runs_.clear();
        std::size_t at = 0;
        for (const TextRun& r : runs_) {
            const std::size_t a = std::max(at, l.start), b = std::min(at + r.len, l.end);
            if (a < b) {
                line_runs_.push_back(r);
                line_runs_.back().len = b - a;
            }
            at += r.len;
        }
        if (line_runs_.empty()) line_runs_.push_back(runs_.back());
        std::shared_ptr<const ShapedLine> line;
        if (last) {
            // Text is left over: the last line ends with the mark, cut further if the mark does not fit.
            cut_text_.assign(text.substr(l.start, l.end - l.start));
            cut_text_.append(ellipsis);
            line_runs_.back().len += ellipsis.size();
            if (l.end == l.start) line_runs_.back().len = ellipsis.size();
            line = text_system_.shape_truncated(cut_text_, ts.font_size, line_runs_, content.size.width);
        } else {
            line = text_system_.shape_line(text.substr(l.start, l.end - l.start), ts.font_size, line_runs_);
        }
        const Point origin{content.origin.x, content.origin.y + lh * static_cast<float>(i)};
        if (Bounds{origin, {line->width(), lh}}.intersects(clip_))
            paint_list_.primitives.emplace_back(text_primitive(std::move(line), origin, lh, opacity_));
    }
}

void Window::build_runs(const Element& e, const TextStyle& ts) {
    runs_.clear();
    const std::string_view text = e.text_.view();
    const std::size_t n = text.size();
    if (e.rare().highlights_.empty()) {
        // The common case: one run of the element's style, built in place.
        runs_.push_back(TextRun{n, Font{ts.font_family, ts.font_weight}, ts.colour, ts.underline_colour});
        return;
    }
    const TextRun plain{0, Font{ts.font_family, ts.font_weight}, ts.colour, ts.underline_colour};
    std::size_t pos = 0;
    for (const TextHighlight& h : e.rare().highlights_) {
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
    if (e.view_source_) {
        request_view(e, parent, path, key);
        return;
    }
    if (!view_stack_.empty()) {
        ViewRecord& v = *view_stack_.back();
        // A memo's key covers what its lists' rows and custom elements read.
        if ((!v.key && (e.rare().custom_ || e.rare().list_)) || e.rare().deferred_priority_ ||
            e.kind_ == Element::Kind::Anchored)
            v.changeable = true;
        if (e.rare().group_hover_) v.paint_changeable = true;
    }
    e.text_style_ = parent;
    e.text_style_.refine(e.style_.text, rem_size_);
    if (e.id_) path = combine(path, e.id_->hash());
    e.path_ = path;
    e.key_ = key;
    current_path_ = path;
    current_text_style_ = &e.text_style_;
    // A scrolling container with an id and no handle of its caller keeps its offset under its id.
    if (!e.scroll_handle_ && e.id_ && !e.rare().list_ &&
        (e.style_.overflow_x == Overflow::Scroll || e.style_.overflow_y == Overflow::Scroll)) {
        e.scroll_handle_ = *element_state_handle<ScrollHandle>(*e.id_, [] { return std::make_shared<ScrollState>(); });
    }
    if (e.kind_ == Element::Kind::Custom && e.rare().custom_) e.rare().custom_->run_request_layout(e.style_, *this);
    if (e.kind_ == Element::Kind::Text) shape_text(e, e.text_style_, 0, false);
    std::uint64_t index = 0;
    for (Element& c : e.children_) {
        c.parent_ = &e;
        const std::uint64_t child_key = c.id_ ? combine(key, c.id_->hash()) : combine(key, ++index);
        request_layout(c, e.text_style_, path, child_key);
    }
    e.wraps_inside_ = e.wrap_;
    e.ignores_room_h_ = e.kind_ != Element::Kind::Custom && !e.rare().list_ &&
                        !(e.style_.flex_wrap == FlexWrap::Wrap && e.style_.display == Display::Flex &&
                          (e.style_.flex_direction == FlexDirection::Column ||
                           e.style_.flex_direction == FlexDirection::ColumnReverse));
    for (const Element& c : e.children_) {
        e.wraps_inside_ = e.wraps_inside_ || c.wraps_inside_;
        e.ignores_room_h_ = e.ignores_room_h_ && c.ignores_room_h_;
    }
}

void Window::prepaint(Element& e, bool hidden_by_clip, bool deferred_pass) {
    if (e.style_.display == Display::None) return;
    if (e.rare().deferred_priority_ && !deferred_pass) {
        deferred_prepaint_.push_back({&e, *e.rare().deferred_priority_});
        return;
    }
    ViewRecord* view = static_cast<ViewRecord*>(e.view_);
    if (view && view->kept && view->reused_layout) ++view_counts_.layout_kept;
    if (view && view->prepaint_valid && view->placed_as_before && e.bounds_ == view->prepaint_bounds &&
        clip_ == view->prepaint_clip && hidden_by_clip == view->hidden) {
        // The hit areas of a kept view, stacked where it stands now.
        for (Hitbox h : view->hitboxes) {
            h.element->hitbox_ = static_cast<std::int32_t>(hitboxes_.size());
            h.element->hovered_ = false;
            hitboxes_.push_back(h);
        }
        mouse_elements_.insert(mouse_elements_.end(), view->mouse_elements.begin(), view->mouse_elements.end());
        focusables_.insert(focusables_.end(), view->focusables.begin(), view->focusables.end());
        if (!view->focus_states.empty())
            if (const auto f = focused_.lock())
                for (std::size_t i = 0; i < view->focus_states.size(); ++i)
                    if (view->focus_states[i] == f.get()) focused_element_ = view->focusables[i];
        seen_scrolls_.insert(seen_scrolls_.end(), view->scrolls.begin(), view->scrolls.end());
        seen_lists_.insert(seen_lists_.end(), view->lists.begin(), view->lists.end());
        view->prepainted = view->prepaint_replayed = true;
        for (const ViewRecord::Inner& inner : view->nested)
            if (ViewRecord* n = inner.live()) n->prepainted = n->prepaint_valid;
        return;
    }
    const std::size_t hitbox0 = hitboxes_.size(), mouse0 = mouse_elements_.size(), focus0 = focusables_.size(),
                      scroll0 = seen_scrolls_.size(), list0 = seen_lists_.size();
    if (view) {
        view->prepaint_bounds = e.bounds_;
        view->prepaint_clip = clip_;
        view->hidden = hidden_by_clip;
    }
    const Bounds saved = clip_;
    // Deferred and anchored content is drawn above everything, outside its ancestors' clips.
    if (e.rare().deferred_priority_ || e.kind_ == Element::Kind::Anchored) {
        clip_ = {{0, 0}, size_};
        hidden_by_clip = false;
    }
    e.hovered_ = false;
    e.hitbox_ = -1;
    const bool scrolls = e.style_.overflow_x == Overflow::Scroll || e.style_.overflow_y == Overflow::Scroll;
    if (e.interactive_ || e.rare().hover_ || !e.rare().group_.empty() || e.style_.cursor || scrolls) {
        e.hitbox_ = static_cast<std::int32_t>(hitboxes_.size());
        const bool blocks = e.interactive_ && e.interactive_->block_mouse;
        const bool drag = e.interactive_ && e.interactive_->drag_area;
        hitboxes_.push_back(
            {hidden_by_clip ? Bounds{} : e.bounds_.intersect(clip_), &e, e.style_.cursor, blocks, drag});
        if ((e.interactive_ && e.interactive_->has_mouse_listeners()) || scrolls) mouse_elements_.push_back(&e);
    }
    if (e.interactive_ && e.interactive_->focus && !focus_inert(e)) {
        focusables_.push_back(&e);
        if (!focused_.expired() && focused_.lock() == e.interactive_->focus->state_) focused_element_ = &e;
    }
    current_text_style_ = &e.text_style_;
    current_path_ = e.path_;
    current_element_ = &e;
    if (e.kind_ == Element::Kind::Custom && e.rare().custom_) e.rare().custom_->run_prepaint(e.bounds_, *this);
    if (e.style_.overflow_x != Overflow::Visible || e.style_.overflow_y != Overflow::Visible) {
        const auto& w = e.style_.border_widths;
        Bounds inner{{e.bounds_.left() + w.left, e.bounds_.top() + w.top},
                     {std::max(0.0f, e.bounds_.size.width - w.left - w.right),
                      std::max(0.0f, e.bounds_.size.height - w.top - w.bottom)}};
        clip_ = clip_.intersect(inner);
    }
    if (e.rare().list_) {
        prepaint_list(e);
        seen_lists_.push_back(e.rare().list_->handle);
    }
    if (e.scroll_handle_) seen_scrolls_.push_back({e.scroll_handle_, e.scroll_handle_->offset});
    for (Element& c : e.children_) prepaint(c, hidden_by_clip, false);
    clip_ = saved;
    if (view) end_view_prepaint(e, hitbox0, mouse0, focus0, scroll0, list0);
}

void Window::prepaint_list(Element& e) {
    UniformListData& d = *e.rare_mut().list_;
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
    // The rows of the last frame stay until these are built: rows that show what they showed are kept.
    std::vector<Element> last_rows = std::move(e.children_);
    e.children_.clear();
    ++building_rows_;
    e.scroll_handle_ = st.scroll;
    float h = 0;
    if (d.count > 0) {
        // The row height comes from row 0, laid out at the list's width (never kept: it is thrown away). A row 0
        // that is a memo of plain values with the last frame's key, at the same width and text style, is as
        // tall as it was then.
        ++in_list_;
        std::vector<Element> probe = d.builder(0, 1, *this, app());
        if (!probe.empty()) {
            Element& r = probe.front();
            const std::unique_ptr<ViewSourceBase>& source = r.view_source_;
            MemoKey* key = source && source->entity() == 0 ? source->key() : nullptr;
            ListProbe& last = list_probes_[e.key_];
            if (key && last.key && *last.key == *key && last.width == content.size.width &&
                last.style == e.text_style_ && last.place == place_ && last.frame + 1 == frame_) {
                h = last.height;
            } else {
                if (key)
                    last.key = *key;
                else
                    last.key.reset();
                r.parent_ = &e;
                request_layout(r, e.text_style_, e.path_, combine(e.key_, 0));
                engine_.layout_at(r, content.origin, content.size.width, -1, rem_size_, size_);
                h = r.layout_size_.height;
                last.width = content.size.width;
                last.style = e.text_style_;
                last.place = place_;
                last.height = h;
            }
            last.frame = frame_;
        }
        --in_list_;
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
    ++in_list_;
    std::vector<Element> rows = end > first ? d.builder(first, end, *this, app()) : std::vector<Element>{};
    const std::size_t row_count = rows.size();
    const bool decorated = static_cast<bool>(d.decoration);
    // The rows become the children as they are, unless the decoration would not fit after them: an element is
    // large, and moving each again costs as much as building it.
    if (!decorated || rows.capacity() > row_count) {
        e.children_ = std::move(rows);
    } else {
        e.children_.reserve(row_count + 1);
        for (Element& r : rows) e.children_.push_back(std::move(r));
    }
    if (decorated)
        e.children_.push_back(d.decoration(UniformListDecoration{h, first, end, content, sc.offset}, *this, app()));
    --in_list_;
    // The rows' views are recorded, within the view around the list.
    ViewRecord* const saved_owner = list_owner_;
    list_owner_ = nullptr;
    for (Element* a = &e; a && !list_owner_; a = a->parent_) list_owner_ = static_cast<ViewRecord*>(a->view_);
    for (std::size_t k = 0; k < e.children_.size(); ++k) {
        Element& r = e.children_[k];
        r.parent_ = &e;
        const bool is_row = k < row_count;
        request_layout(r, e.text_style_, e.path_, combine(e.key_, is_row ? first + k + 1 : ~0ULL));
        if (is_row) {
            const Point origin{content.left(), content.top() + static_cast<float>(first + k) * h + sc.offset.y};
            engine_.layout_at(r, origin, content.size.width, -1, rem_size_, size_);
        } else {
            engine_.layout_at(r, content.origin, content.size.width, content.size.height, rem_size_, size_);
        }
    }
    ViewRecord* const owner = list_owner_;
    list_owner_ = saved_owner;
    --building_rows_;
    // Last frame's rows that were not kept go (kept ones were moved out). A record a kept view took along for
    // a row not built again goes with its elements, and so do the records inside it.
    const auto drop = [&](ViewRecord& r) {
        r.element = nullptr;
        r.frame = r.carried = 0;
        for (const ViewRecord::Inner& inner : r.nested)
            if (ViewRecord* n = inner.live(); n && n->carried == frame_)
                n->element = nullptr, n->frame = n->carried = 0;
    };
    for (Element& old : last_rows)
        if (auto* r = static_cast<ViewRecord*>(old.view_); r && r->carried == frame_ && r->element == &old) drop(*r);
    // A row whose view returned another view holds no record (the inner one, at the same key, went unrecorded):
    // its record is found among those the view around the list took along, by where its element lies.
    if (owner && !last_rows.empty()) {
        const std::less<const Element*> before;
        const Element* const rows_begin = last_rows.data();
        const Element* const rows_end = rows_begin + last_rows.size();
        for (const ViewRecord::Inner& inner : owner->nested)
            if (ViewRecord* n = inner.live(); n && n->carried == frame_ && n->element &&
                                              !before(n->element, rows_begin) && before(n->element, rows_end))
                drop(*n);
    }
    last_rows.clear();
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
    paint_list_.primitives.emplace_back(text_primitive(std::move(line), origin, line_height, opacity_));
}

void Window::paint_icon(SharedString path, const Bounds& bounds, Hsla colour) {
    if (!bounds.intersects(clip_)) return;
    paint_list_.primitives.emplace_back(IconPrimitive{std::move(path), bounds, colour, opacity_});
}

void Window::paint(Element& e, const TextStyle* painted_parent, bool deferred_pass) {
    if (e.style_.display == Display::None) return;
    if (e.rare().deferred_priority_ && !deferred_pass) {
        deferred_.push_back({&e, *e.rare().deferred_priority_, deferred_.size(), painted_parent, opacity_});
        return;
    }
    ViewRecord* view = static_cast<ViewRecord*>(e.view_);
    const std::size_t paint0 = paint_list_.primitives.size();
    if (view) {
        if (view->prepaint_replayed && view->paint_valid && !view->paint_changeable && !view->paint_animated &&
            !painted_parent && clip_ == view->paint_clip && opacity_ == view->paint_opacity &&
            (!view->had_pointer || hovered_inside(*view) == view->hovered_painted) &&
            !stretch_taken(view->paint_begin, view->paint_end)) {
            // Painted as in the last frame: its stretch of that frame's list, which the damage passes over. It
            // is moved, not copied (the last list is not read there again): its lines and pictures change no
            // hands. A stretch with a texture is copied, as the damage compares it.
            const auto from = last_primitives_.begin() + static_cast<std::ptrdiff_t>(view->paint_begin);
            const auto to = last_primitives_.begin() + static_cast<std::ptrdiff_t>(view->paint_end);
            if (view->paint_textures == 0) {
                kept_stretches_.push_back({view->paint_begin, view->paint_end, paint0});
                paint_list_.primitives.insert(paint_list_.primitives.end(), std::make_move_iterator(from),
                                              std::make_move_iterator(to));
            } else {
                paint_list_.primitives.insert(paint_list_.primitives.end(), from, to);
            }
            taken_stretches_.emplace_back(view->paint_begin, view->paint_end);
            textures_painted_ += view->paint_textures;
            // The views inside moved with it in the list.
            for (const ViewRecord::Inner& inner : view->nested)
                if (ViewRecord* live = inner.live(); live && live->paint_valid) {
                    ViewRecord& n = *live;
                    n.paint_begin = n.paint_begin - view->paint_begin + paint0;
                    n.paint_end = n.paint_end - view->paint_begin + paint0;
                    n.painted = true;
                }
            view->paint_begin = paint0;
            view->paint_end = paint_list_.primitives.size();
            view->painted = true;
            ++view_counts_.paint_kept;
            return;
        }
        view->paint_clip = clip_;
        view->paint_opacity = opacity_;
    }
    // What paints by the clock (a glide) asks for the next frame as it paints: the views around it are painted
    // again then, even where nothing they show changed, rather than replayed as they stood.
    const bool animation_asked_before = view && std::exchange(animation_frame_requested_, false);
    const std::size_t textures0 = textures_painted_;
    const bool hover_applies = e.hovered_ && e.rare().hover_;
    const bool group_applies = e.rare().group_hover_ && std::find(hovered_groups_.begin(), hovered_groups_.end(),
                                                                  e.rare().group_hover_name_) != hovered_groups_.end();
    const Style* sp = &e.style_;
    if (hover_applies || group_applies) {
        Style& hovered = hovered_styles_.emplace_back(e.style_);
        if (group_applies) e.rare().group_hover_(hovered);
        if (hover_applies) e.rare().hover_(hovered);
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
    const bool pushed_group = e.hovered_ && !e.rare().group_.empty();
    if (pushed_group) hovered_groups_.push_back(e.rare().group_);

    const Bounds b = e.bounds_;
    const bool clips = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
    // Only what draws a box or clips to one needs the corners (most elements are plain texts and rows).
    const bool boxed = s.background || has_border(s) || !s.box_shadows.empty() || clips || s.focus_ring;
    const Corners<float> radii = boxed ? resolve_radii(s, b, rem_size_) : Corners<float>{};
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
            if (e.wrap_) {
                paint_wrapped(e, *ts, content);
                break;
            }
            const bool cut =
                ts->text_overflow == TextOverflow::Ellipsis && e.shaped_->width() > content.size.width + 0.01f;
            if (cut || ts != &e.text_style_) shape_text(e, *ts, content.size.width, cut);
            paint_list_.primitives.emplace_back(
                text_primitive(e.shaped_, content.origin, ts->line_height_px(rem_size_), opacity_));
            break;
        }
        case Element::Kind::Icon:
            if (b.intersects(clip_))
                paint_list_.primitives.emplace_back(IconPrimitive{e.text_, content, ts->colour, opacity_});
            break;
        case Element::Kind::Image:
        case Element::Kind::Surface: {
            const auto& r = e.rare();
            Size picture{};
            if (r.image_) picture = {static_cast<float>(r.image_->width()), static_cast<float>(r.image_->height())};
            if (r.texture_)
                picture = {static_cast<float>(r.texture_->width()), static_cast<float>(r.texture_->height())};
            if ((r.image_ || r.texture_) && b.intersects(clip_)) {
                if (r.texture_) ++textures_painted_;
                paint_list_.primitives.emplace_back(ImagePrimitive{r.image_, r.texture_,
                                                                   fit_picture(picture, content, r.object_fit_),
                                                                   content, r.sampling_, opacity_});
            }
            break;
        }
        case Element::Kind::Custom:
            if (e.rare().custom_) e.rare().custom_->run_paint(b, *this);
            break;
        default: break;
    }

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
    if (view) {
        view->paint_animated = animation_frame_requested_;
        animation_frame_requested_ = animation_frame_requested_ || animation_asked_before;
    }
    if (view && view->prepainted && !painted_parent && !view->paint_changeable) {
        view->paint_begin = paint0;
        view->paint_end = paint_list_.primitives.size();
        view->paint_textures = textures_painted_ - textures0;
        view->painted = true;
        // The cursors are set while painting (hover styles may change them).
        for (Hitbox& h : view->hitboxes) h.cursor = hitboxes_[static_cast<std::size_t>(h.element->hitbox_)].cursor;
        view->hovered_painted = view->had_pointer ? hovered_inside(*view) : 0;
    }
}

}  // namespace zelvo::ui
