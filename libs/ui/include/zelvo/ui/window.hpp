#pragma once
// A window's frame: the element tree of one frame run through request layout, layout, prepaint and paint
// into a paint list, with the state that outlives frames (per-element state by id, the pointer position
// for hover styles, the scale factor and rem size).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/input_method.hpp"
#include "zelvo/ui/layout.hpp"
#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::ui {

// Where SVG icons (and other named files) come from; the toolkit installs its embedded table.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::span<const std::uint8_t>> load(std::string_view path) const = 0;
};

using HitboxId = std::uint32_t;

class Window {
public:
    Window(TextSystem& text_system, Size size, float scale_factor = 1);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The application whose listeners, views and frame loop this window serves.
    void attach(App& app);
    App& app();
    WindowHandle handle() const { return WindowHandle(self_); }
    // The root of every frame, rebuilt when the window is marked for redraw (by a notification, a hover or
    // focus change, a scroll) or an animation frame is due.
    void set_root(std::function<Element(Window&, App&)> render) {
        root_render_ = std::move(render);
        refresh();
    }
    // Marks the window for redraw and wakes the frame loop.
    void refresh();
    bool needs_redraw() const { return dirty_; }
    // Builds the root and draws it; called by the frame loop. After-draw hook: the native window presents.
    void redraw();
    void set_after_draw(std::function<void(Window&)> f) { after_draw_ = std::move(f); }

    // Native window services (nothing without a platform window).
    void set_platform_window(PlatformWindow* w) { platform_window_ = w; }
    void minimize();
    void zoom();
    bool is_maximized() const;
    void start_window_move();

    Size size() const { return size_; }
    void set_size(Size s) { size_ = s; }
    float scale_factor() const { return scale_factor_; }
    void set_scale_factor(float f) { scale_factor_ = f; }
    float rem_size() const { return rem_size_; }
    void set_rem_size(float r) { rem_size_ = r; }
    void set_mouse_position(std::optional<Point> p) { mouse_ = p; }
    std::optional<Point> mouse_position() const { return mouse_; }
    // The text style of the root: family, 1 rem, black, line height 1.618034 times the size.
    void set_default_text_style(TextStyle s) { default_text_style_ = std::move(s); }

    // Runs one frame of the tree; it stays for queries until the next frame.
    void draw(Element root);
    const Element* root() const { return root_ ? &*root_ : nullptr; }
    // First element with the id in tree order.
    const Element* find(const ElementId& id) const;
    const PaintList& paint_list() const { return paint_list_; }
    // The last frame painted exactly what the frame before it painted: a presenter that still shows that
    // frame need not raster it again. (A texture surface counts as changed: its pixels are not in the list.)
    bool last_frame_unchanged() const { return frame_unchanged_; }
    // Where the last frame's pixels may differ from the frame before's once its copies are made, in logical
    // pixels, as a few rectangles: the areas of what one of the two frames painted and the other did not (a
    // texture counts as repainted). Empty when the frame is unchanged; the whole window on the first frame and
    // after a change of size or scale. A presenter that shows the frame before makes the copies, then rasters
    // and sends only these.
    const std::vector<Bounds>& last_frame_damage() const { return damage_; }
    // A part of the frame before's picture the last frame shows again moved by whole pixels (what a scrolled
    // viewport still shows): the pixels of `from` go to `to()`.
    struct CopiedArea {
        Bounds from;
        Point by;
        Bounds to() const { return {{from.origin.x + by.x, from.origin.y + by.y}, from.size}; }
        friend bool operator==(const CopiedArea&, const CopiedArea&) = default;
    };
    // The copies to make in the picture of the frame before, in order, before the damage is rastered; each
    // reads what the ones before it left. A presenter that cannot copy rasters each copy's `to()` as damage.
    const std::vector<CopiedArea>& last_frame_copies() const { return copies_; }
    // What the last frame did with its views: rendered afresh, or kept with their elements and layout, and of
    // the kept ones those whose hit areas and paint were taken over as well. Rendered and kept count the views
    // outside any other (a window's panels); views a rendered view holds and the rows of uniform lists count
    // apart, in inner_rendered and inner_kept. Layout_kept and paint_kept count every view.
    struct ViewCounts {
        std::uint32_t rendered = 0, kept = 0, layout_kept = 0, paint_kept = 0;
        std::uint32_t inner_rendered = 0, inner_kept = 0;
    };
    const ViewCounts& last_frame_views() const { return view_counts_; }
    // The last frame (drawn by the frame loop) read the entity, or the window cannot tell what it read.
    bool shows_entity(EntityId id) const;
    // Where the last frame's time went: request layout (text styles, shaping), layout, and prepaint with paint.
    struct FramePhases {
        std::chrono::nanoseconds prepare{}, layout{}, paint{};
    };
    const FramePhases& last_frame_phases() const { return phases_; }
    const LayoutEngine& layout_engine() const { return engine_; }
    CursorStyle cursor() const { return cursor_; }
    bool take_animation_frame_request() { return std::exchange(animation_frame_requested_, false); }

    // Input, against the last drawn frame. The platform bridges call these; each runs as one update.
    // A press counts as a repeated click when it follows the previous press of the same button closely. A press
    // gives the focus to the topmost focusable element under the pointer before its listeners run.
    void mouse_down(Point position, MouseButton button, Modifiers modifiers = {});
    void mouse_up(Point position, MouseButton button, Modifiers modifiers = {});
    void mouse_move(Point position, std::optional<MouseButton> pressed = std::nullopt, Modifiers modifiers = {});
    void mouse_exit();
    void dispatch(const MouseDownEvent& event);
    void dispatch(const MouseUpEvent& event);
    void dispatch(const MouseMoveEvent& event);
    void dispatch(const ScrollWheelEvent& event);
    // Key listeners in the capture phase, then the keymap along the focused element's path, then key listeners in
    // the bubble phase; text the key types goes to the input handler when nothing took the key. True if handled.
    // Tab and Shift+Tab that nothing took move the focus to the next or previous tab stop.
    bool dispatch(const KeyDownEvent& event);
    // Key-up listeners along the focused element's path, capture then bubble; true if one stopped it.
    bool dispatch(const KeyUpEvent& event);
    // To the drop listeners under the drop position, topmost first; true if any listener ran.
    bool dispatch(const FileDropEvent& event);
    // To the nearest listener of its type from the focused element up; true if one took it.
    bool dispatch_action(const Action& action);
    // Inside a listener: ends the dispatch of the current event (both phases).
    void stop_propagation() { propagate_ = false; }

    // Hit areas of the last frame, topmost first: the ones under the pointer down to the first that blocks.
    bool is_hovered(HitboxId id) const;
    // For custom elements in prepaint: an extra hit area of the element being prepainted.
    HitboxId insert_hitbox(const Bounds& bounds, bool blocks_mouse);

    // Focus.
    void focus(const FocusHandle& handle);
    // Focuses a transient element (an open menu): when its handle is dropped while it still holds the focus,
    // the focus goes back to the element that held it before, if that is still there.
    void focus_returning(const FocusHandle& handle);
    void blur();
    // The focus was last moved by the keyboard, so the focused element shows its focus ring.
    bool focus_visible() const { return focus_visible_; }
    std::optional<FocusId> focused() const;
    bool is_focused(const FocusHandle& handle) const;
    bool contains_focused(const FocusHandle& handle) const;
    // Called once after each update that moved the focus to another handle or away (the mover may be inside an
    // entity's update the handler wants to enter); a focused handle that is dropped is not reported.
    Subscription observe_focus(std::function<void(Window&, App&)> handler);
    // Tab order of the last frame's tab stops; wraps around. Nothing happens without tab stops.
    void focus_next();
    void focus_previous();
    // The focused element's key contexts from the root down.
    std::vector<SharedString> key_context_path() const;

    // Input method: the focused element's handler for this frame (registered at paint, only while focused).
    void handle_input(const FocusHandle& handle, std::unique_ptr<InputHandler> handler);
    InputHandler* input_handler() const { return input_handler_.get(); }

    // For the phases of custom elements and canvases.
    TextSystem& text_system() { return text_system_; }
    const TextStyle& text_style() const { return *current_text_style_; }
    float line_height() const { return current_text_style_->line_height_px(rem_size_); }
    void request_animation_frame() { animation_frame_requested_ = true; }
    Bounds content_mask() const { return clip_; }
    void with_content_mask(const Bounds& mask, const std::function<void()>& f);
    void paint_quad(Quad quad);
    void paint_path(Path path, Hsla colour);
    void stroke_path(Path path, Hsla colour, float width);
    void paint_line(std::shared_ptr<const ShapedLine> line, Point origin, float line_height);
    void paint_icon(SharedString path, const Bounds& bounds, Hsla colour);
    float element_opacity() const { return opacity_; }

    // State of one element kept between frames under its id (within the ids of its ancestors); dropped after
    // a frame that does not ask for it.
    template <class T>
    T& element_state(const ElementId& id) {
        return *element_state_handle<T>(id, [] { return T(); });
    }
    // The shared state itself, made by init() on first use; listeners may keep it beyond the frame.
    template <class T, class Init>
    std::shared_ptr<T> element_state_handle(const ElementId& id, Init&& init) {
        std::uint64_t key = state_key(id, typeid(T).hash_code());
        auto& slot = states_[key];
        if (!slot.value) slot.value = std::make_shared<T>(init());
        if (state_log_) state_log_->push_back(key);
        slot.frame = frame_;
        return std::static_pointer_cast<T>(slot.value);
    }
    std::size_t element_state_count() const { return states_.size(); }
    // A listener or a timer changed the element state at `state` (what element_state_handle gave): the views
    // that render it render again, and the window is drawn again.
    void state_changed(const void* state);

private:
    struct ViewRecord;
    friend class App;
    struct Hitbox {
        Bounds bounds;
        Element* element;
        std::optional<CursorStyle> cursor;
        bool blocks;
        bool drag;
    };
    struct DeferredPrepaint {
        Element* element;
        int priority;
    };
    struct PendingClick {
        std::uint64_t key;
        MouseDownEvent down;
    };
    struct LastPress {
        Instant time;
        Point position;
        MouseButton button;
        std::uint32_t count;
    };
    template <class E>
    void dispatch_mouse(const E& event, std::vector<MouseListener<E>> Interactivity::*list);
    void hit_test();
    void move_pointer(std::optional<Point> at, bool track_hover);
    void update_hover(bool call_listeners);
    void update_cursor();
    void prepaint_list(Element& e);
    Element* find_by_key(std::uint64_t key) const;
    std::vector<Element*> focus_path() const;
    // A scroll offset of the last frame was moved, or a scroll to an item asked for, since it was laid out.
    bool scrolled_since_frame() const;
    void return_focus_if_dropped();
    Element* focus_element(const FocusHandle& handle) const;
    // Inside an element marked focus_inert: its focusable elements are left out of the frame's.
    static bool focus_inert(const Element& e);
    // The Tab stops in the order Tab visits them: those inside the last focus trap when the frame has one.
    std::vector<Element*> tab_stops() const;

    struct StateSlot {
        std::shared_ptr<void> value;
        std::uint64_t frame = 0;
        std::uint64_t changed = 0;  // the count of state changes when it last changed
    };
    struct DeferredDraw {
        Element* element;
        int priority;
        std::size_t order;
        const TextStyle* text_style;
        float opacity;
    };
    std::uint64_t state_key(const ElementId& id, std::size_t type) const;
    void request_layout(Element& e, const TextStyle& parent, std::uint64_t path, std::uint64_t key);
    void request_view(Element& e, const TextStyle& parent, std::uint64_t path, std::uint64_t key);
    bool can_keep(const ViewRecord& r, const TextStyle& parent, std::uint64_t path) const;
    void keep_view(Element& e, ViewRecord& r);
    static std::uint64_t hovered_inside(const ViewRecord& r);
    void end_view_prepaint(Element& e, std::size_t hitbox0, std::size_t mouse0, std::size_t focus0, std::size_t scroll0,
                           std::size_t list0);
    bool compare_with_last_frame() const;
    void compute_damage();
    void compute_damage_areas();
    void find_scrolled_areas(const std::vector<Primitive>& list, bool now);
    void prepaint(Element& e, bool hidden_by_clip, bool deferred_pass);
    void paint(Element& e, const TextStyle* painted_parent, bool deferred_pass);
    void shape_text(Element& e, const TextStyle& ts, float max_width, bool truncate);
    void build_runs(const Element& e, const TextStyle& ts);
    void paint_wrapped(const Element& e, const TextStyle& ts, const Bounds& content);
    void push_clip(const Bounds& b, Corners<float> radii);
    void pop_clip();

    TextSystem& text_system_;
    Size size_;
    float scale_factor_;
    float rem_size_ = 16;
    std::optional<Point> mouse_;
    std::uint64_t pointer_events_ = 0;  // moves, presses, releases and wheel turns so far
    std::uint64_t state_changes_ = 0;   // element states changed so far
    TextStyle default_text_style_;
    std::optional<Element> root_;
    std::optional<Element> last_root_;  // the tree before, while kept views take their subtrees from it
    LayoutEngine engine_;
    PaintList paint_list_;
    std::vector<Primitive> last_primitives_;  // the frame before's list, where kept views' paint comes from
    bool frame_unchanged_ = false;
    std::vector<Bounds> damage_;
    // The damage's scratch, kept between frames: the frame before's primitives by their hash, which of them
    // the new frame matched, their areas, the clip stack of a walk and the unmatched areas.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> damage_index_;
    std::vector<std::uint8_t> damage_matched_;
    std::vector<Bounds> damage_before_, damage_before_clip_, damage_clips_;
    std::vector<Bounds> damage_areas_;
    // An unmatched quad of one colour or none, of either frame: its area, the part of it only its fill reaches
    // and the clip it stands in.
    struct DamageBox {
        const Quad* quad;
        Bounds area, inside, clip;
        bool now;
    };
    std::vector<DamageBox> damage_boxes_;
    // The scrolling areas a frame showed: where their viewport stood and how far their content was scrolled.
    struct SeenViewport {
        const ScrollState* state;
        Point offset;
        Bounds viewport;
    };
    std::vector<SeenViewport> viewports_, last_viewports_;
    // A scrolling area whose content moved by whole pixels within the same viewport: its clip in either list,
    // found by the viewport, and the stretch [begin, end] from that clip to its end.
    struct ScrollMove {
        Bounds viewport;
        Point by;
        Bounds clip_before, clip_now;
        std::size_t begin_before, end_before, begin_now, end_now;
        bool rejected;
    };
    std::vector<ScrollMove> damage_scrolls_;
    // Per primitive of the frame before: the scrolled area it lies in + 1, or 0. Per clip of a walk: the part of
    // it no rounded corner reaches.
    std::vector<std::uint32_t> damage_in_;
    std::vector<Bounds> damage_safe_;
    std::vector<CopiedArea> copies_;
    // Stretches of this frame's list that kept views copied from the last frame's, at the same clip and opacity:
    // [begin, end) in the last list and where the copy starts in this one. They match each other whole, so the
    // damage passes over them in both lists. A stretch with a texture is not among them (its pixels change
    // behind the list). textures_painted_ counts the texture primitives of this frame's list so far.
    struct KeptStretch {
        std::size_t begin, end, copy;
    };
    std::vector<KeptStretch> kept_stretches_;
    // Every stretch taken over from the last list in this frame, [begin, end): none is taken twice, as the
    // moved ones are no longer there.
    std::vector<std::pair<std::size_t, std::size_t>> taken_stretches_;
    bool stretch_taken(std::size_t begin, std::size_t end) const;
    std::vector<std::pair<std::size_t, std::size_t>> damage_skip_before_, damage_skip_now_;
    std::size_t textures_painted_ = 0;
    // Views by their place in the tree, with what was kept of them. The records live in a pool that keeps them
    // (a record of a view that left the frame is cleared and made again under a new generation), so that a view
    // reaches the views inside it through their records without a look-up, and finds them by their place in a
    // table of open addressing.
    struct ViewSlot {
        std::uint64_t key = 0;
        ViewRecord* record = nullptr;  // none: the slot is free
    };
    std::vector<std::unique_ptr<ViewRecord>> view_pool_;
    std::vector<ViewRecord*> free_views_;
    std::vector<ViewSlot> view_slots_;  // a power of two, at most half full
    std::size_t view_count_ = 0;
    ViewRecord* find_view(std::uint64_t key) const;
    ViewRecord& view_at(std::uint64_t key);
    void drop_views_not_drawn();
    std::vector<ViewRecord*> view_stack_;  // views being rendered, innermost last
    std::vector<std::uint64_t>* state_log_ = nullptr;
    std::vector<EntityId> frame_reads_, shown_entities_;
    bool tracking_root_ = false, reads_tracked_ = false;
    int in_list_ = 0;                   // building a list's probe row or its rows' elements: no view there is recorded
    ViewRecord* list_owner_ = nullptr;  // the view around the list whose rows are being laid out
    int building_rows_ = 0;             // laying out a list's rows
    struct Place {
        Size size;
        float scale = 0, rem = 0;
        friend bool operator==(const Place&, const Place&) = default;
    } place_, last_place_;
    // What each list measured its rows by in the last frame, under the list's key.
    struct ListProbe {
        std::optional<MemoKey> key;  // row 0's, when it is a memo of plain values
        float width = 0, height = 0;
        TextStyle style;
        Place place;
        std::uint64_t frame = 0;
    };
    std::unordered_map<std::uint64_t, ListProbe> list_probes_;
    ViewCounts view_counts_;
    CursorStyle cursor_ = CursorStyle::Arrow;
    bool animation_frame_requested_ = false;
    const TextStyle* current_text_style_ = &default_text_style_;
    std::uint64_t current_path_ = 0;
    Bounds clip_;
    std::vector<Bounds> clip_stack_;
    std::vector<SharedString> hovered_groups_;
    std::vector<DeferredDraw> deferred_;
    std::vector<DeferredDraw> deferred_batch_;  // the layers being painted while new ones are deferred
    std::deque<TextStyle> painted_styles_;      // stable addresses: children point at their parent's
    std::deque<Style> hovered_styles_;          // the styles painted under a hover, off the paint recursion's stack
    std::vector<TextRun> runs_;
    std::vector<TextRun> line_runs_;
    std::vector<WrappedLine> wrapped_;
    std::string cut_text_;
    float opacity_ = 1;
    std::unordered_map<std::uint64_t, StateSlot> states_;
    std::uint64_t frame_ = 0;
    FramePhases phases_;

    App* app_ = nullptr;
    // Before the handle: a subscription cancelled while the members after it go still finds its list.
    std::vector<std::pair<std::uint64_t, std::function<void(Window&, App&)>>> focus_observers_;
    std::uint64_t next_focus_observer_ = 0;
    bool focus_move_pending_ = false;
    std::shared_ptr<Window*> self_;
    std::function<Element(Window&, App&)> root_render_;
    std::function<void(Window&)> after_draw_;
    PlatformWindow* platform_window_ = nullptr;
    bool dirty_ = false;
    std::optional<Instant> animation_due_;
    bool drawing_ = false;
    bool dispatching_ = false;
    bool propagate_ = true;
    std::vector<Hitbox> hitboxes_;
    std::vector<HitboxId> hovered_;  // topmost first
    std::vector<std::uint64_t> hovered_keys_;
    std::vector<Element*> mouse_elements_;  // elements with mouse listeners or scrolling, in paint order
    std::vector<DeferredPrepaint> deferred_prepaint_;
    std::vector<DeferredPrepaint> deferred_prepaint_batch_;
    std::vector<Element*> focusables_;
    Element* focused_element_ = nullptr;
    Element* current_element_ = nullptr;
    std::weak_ptr<FocusHandle::State> focused_;
    std::weak_ptr<FocusHandle::State> return_focus_;  // where the focus goes when the returning handle drops
    bool focus_returns_ = false;
    bool focus_visible_ = false;
    void focus_moved();
    struct SeenScroll {
        ScrollHandle handle;
        Point offset;
    };
    std::vector<SeenScroll> seen_scrolls_;
    std::vector<UniformListScrollHandle> seen_lists_;
    std::unique_ptr<InputHandler> input_handler_;
    std::vector<PendingClick> pending_clicks_;
    std::optional<LastPress> last_press_;
    std::optional<CursorStyle> shown_cursor_;
};

}  // namespace zelvo::ui
