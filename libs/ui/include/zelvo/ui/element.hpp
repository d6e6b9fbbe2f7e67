#pragma once
// The element tree: plain values that a view builds anew every frame. An element is a box (div), a text,
// an SVG icon, an image, a texture surface, an anchored container or a custom element; state that must
// outlive the frame is kept by the window under the element's id.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/action.hpp"
#include "zelvo/ui/focus.hpp"
#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/input.hpp"
#include "zelvo/ui/style.hpp"

namespace zelvo::ui {

class Window;
class App;
class Image;
class Texture;
class Element;

// A text, or a text with a number (rows of a list share a name and differ by index).
struct ElementId {
    SharedString name;
    std::optional<std::uint64_t> index;

    ElementId() = default;
    ElementId(SharedString n) : name(std::move(n)) {}  // NOLINT(google-explicit-constructor)
    ElementId(const char* n) : name(n) {}              // NOLINT(google-explicit-constructor)
    ElementId(SharedString n, std::uint64_t i) : name(std::move(n)), index(i) {}
    friend bool operator==(const ElementId&, const ElementId&) = default;
    std::uint64_t hash() const;
};

// A styled stretch of a text element, in UTF-8 bytes; unset fields keep the element's text style.
struct TextHighlight {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<Hsla> colour;
    std::optional<std::uint16_t> font_weight;
    std::optional<SharedString> font_family;
    std::optional<Hsla> underline_colour;
};

// How an image or texture fills its element: scaled whole inside it keeping its aspect (Contain), stretched
// (Fill), or covering it (Cover).
enum class ObjectFit : std::uint8_t { Contain, Fill, Cover };
enum class Sampling : std::uint8_t { Nearest, Linear };

// The scroll position of a scrolling container, shared between the view that keeps it and the frame's
// element: offset 0 at the start and negative when scrolled down or right; max is the scroll range and
// viewport the container's box in window coordinates, both written by the last layout.
struct ScrollState {
    Point offset;
    Size max;
    Bounds viewport;
    std::optional<std::size_t> pending_child;

    // Clamped to the scroll range of the last layout.
    void set_offset(Point p) { offset = {std::clamp(p.x, -max.width, 0.0f), std::clamp(p.y, -max.height, 0.0f)}; }
    // The next layout scrolls just enough to show the container's child of that index.
    void scroll_to_item(std::size_t child) { pending_child = child; }
};
using ScrollHandle = std::shared_ptr<ScrollState>;

// The scroll state of a uniform list: a plain scroll handle plus the row height the list measured and the row
// to bring into view at the next layout.
struct UniformListState {
    ScrollHandle scroll = std::make_shared<ScrollState>();
    float item_height = 0;
    std::size_t item_count = 0;
    std::optional<std::size_t> pending_item;

    void scroll_to_item(std::size_t index) { pending_item = index; }
};
using UniformListScrollHandle = std::shared_ptr<UniformListState>;

// What a uniform list's per-layout decoration hook is told: the measured row height, the rows built this
// frame [first, end), the list's content box and its scroll offset.
struct UniformListDecoration {
    float item_height = 0;
    std::size_t first = 0;
    std::size_t end = 0;
    Bounds bounds;
    Point scroll_offset;
};

template <class E>
using Listener = std::function<void(const E&, Window&, App&)>;
// The click handler an element owns; an absent one leaves the element inert.
using ClickListener = Listener<ClickEvent>;
// A callback attached to the many elements built from one list: each element holds a clone of the pointer, so
// the function itself is built once per frame.
template <class Signature>
using SharedCallback = std::shared_ptr<const std::function<Signature>>;

// One callback that stays the same from frame to frame and calls the latest one it was given: rows kept from an
// earlier frame (memos, whose keys hold their callbacks) call the listener of the latest. Kept in an element
// state of the widget that builds the rows.
template <class Signature>
class LatestCallback;
template <class R, class... Args>
class LatestCallback<R(Args...)> {
public:
    // The stable callback standing for `latest`; none when `latest` is none.
    SharedCallback<R(Args...)> forward(SharedCallback<R(Args...)> latest) {
        *latest_ = std::move(latest);
        if (!*latest_) return nullptr;
        if (!forward_)
            forward_ = std::make_shared<const std::function<R(Args...)>>(
                [held = std::weak_ptr<SharedCallback<R(Args...)>>(latest_)](Args... args) -> R {
                    if (auto l = held.lock(); l && *l) return (**l)(std::forward<Args>(args)...);
                    return R();
                });
        return forward_;
    }

private:
    std::shared_ptr<SharedCallback<R(Args...)>> latest_ = std::make_shared<SharedCallback<R(Args...)>>();
    SharedCallback<R(Args...)> forward_;
};

// Where the pointer must be for a mouse listener to run: over the element's hit area (after occlusion by
// elements painted above that block the mouse), outside it, or anywhere.
enum class Hit : std::uint8_t { Inside, Outside, Anywhere };

template <class E>
struct MouseListener {
    std::optional<MouseButton> button;  // none: any button
    DispatchPhase phase = DispatchPhase::Bubble;
    Hit hit = Hit::Inside;
    Listener<E> handler;
};

struct KeyDownListener {
    DispatchPhase phase = DispatchPhase::Bubble;
    Listener<KeyDownEvent> handler;
};

struct KeyUpListener {
    DispatchPhase phase = DispatchPhase::Bubble;
    Listener<KeyUpEvent> handler;
};

struct ActionListener {
    std::type_index type;
    std::function<void(const Action&, Window&, App&)> handler;
};

// The input side of an element, allocated only for elements that take input.
struct Interactivity {
    std::vector<MouseListener<MouseDownEvent>> mouse_down;
    std::vector<MouseListener<MouseUpEvent>> mouse_up;
    std::vector<MouseListener<MouseMoveEvent>> mouse_move;
    std::vector<MouseListener<ScrollWheelEvent>> wheel;
    std::vector<ClickListener> click;
    std::vector<std::function<void(bool hovered, Window&, App&)>> hover;
    std::vector<KeyDownListener> key_down;
    std::vector<KeyUpListener> key_up;
    std::vector<Listener<FileDropEvent>> drop;
    std::vector<ActionListener> actions;
    SharedString key_context;
    std::optional<FocusHandle> focus;
    bool block_mouse = false;
    bool drag_area = false;
    bool has_mouse_listeners() const {
        return !mouse_down.empty() || !mouse_up.empty() || !mouse_move.empty() || !wheel.empty() || !click.empty();
    }
};

struct UniformListData;

// A one-shot component, type-erased: rendered once inside the frame.
class ComponentBase {
public:
    virtual ~ComponentBase() = default;
    virtual Element render(Window& window, App& app) = 0;
};

// What a memo's render reads, as the memo compares it (see view.hpp): shared snapshots by their pointers (a
// snapshot is never changed in place, and an equal answer keeps its old pointer), and plain values. The key
// holds its snapshots, so a pointer it compares cannot be reused by a newer one.
class MemoKey {
public:
    MemoKey& add(std::shared_ptr<const void> snapshot) {
        snapshots_.push_back(std::move(snapshot));
        return *this;
    }
    MemoKey& add(std::uint64_t value) {
        values_.push_back(value);
        return *this;
    }
    // Texts are kept one after another, each behind its length.
    MemoKey& add(std::string_view text) {
        const auto length = static_cast<std::uint32_t>(text.size());
        const auto* bytes = reinterpret_cast<const char*>(&length);
        texts_.append(bytes, bytes + sizeof length);
        texts_.append(text.data(), text.data() + text.size());
        return *this;
    }
    friend bool operator==(const MemoKey&, const MemoKey&) = default;

private:
    // The first few items of each kind are kept in place, so that building the key of a panel or a row (a
    // handful of snapshots, values and short texts, made anew each frame) allocates nothing.
    template <class T, std::size_t N>
    class Items {
    public:
        Items() = default;
        Items(const Items&) = default;
        Items& operator=(const Items&) = default;
        // Moved from, it is empty, as a vector is.
        Items(Items&& other) noexcept
            : inline_(std::move(other.inline_)), rest_(std::move(other.rest_)), size_(std::exchange(other.size_, 0)) {
            other.rest_.clear();
        }
        Items& operator=(Items&& other) noexcept {
            inline_ = std::move(other.inline_);
            rest_ = std::move(other.rest_);
            other.rest_.clear();
            size_ = std::exchange(other.size_, 0);
            return *this;
        }
        void push_back(T item) {
            if (size_ < N)
                inline_[size_] = std::move(item);
            else
                rest_.push_back(std::move(item));
            ++size_;
        }
        void append(const T* first, const T* last) {
            const auto count = static_cast<std::size_t>(last - first);
            const std::size_t in_place = size_ < N ? std::min(N - size_, count) : 0;
            std::copy(first, first + in_place, inline_.begin() + static_cast<std::ptrdiff_t>(size_));
            rest_.insert(rest_.end(), first + in_place, last);
            size_ += count;
        }
        // Texts and values compare as one block of memory (std::equal over them is a memcmp), not item by item:
        // every kept memo's key is compared once a frame.
        friend bool operator==(const Items& a, const Items& b) {
            if (a.size_ != b.size_) return false;
            const auto in_place = static_cast<std::ptrdiff_t>(std::min(a.size_, N));
            return std::equal(a.inline_.begin(), a.inline_.begin() + in_place, b.inline_.begin()) && a.rest_ == b.rest_;
        }

    private:
        std::array<T, N> inline_{};
        std::vector<T> rest_;
        std::size_t size_ = 0;
    };
    Items<std::shared_ptr<const void>, 4> snapshots_;
    Items<std::uint64_t, 12> values_;
    Items<char, 64> texts_;
};

// The source of a view: renders its entity inside the frame (see view.hpp). A memo's source has a key.
class ViewSourceBase {
public:
    virtual ~ViewSourceBase() = default;
    virtual std::uint64_t entity() const = 0;
    virtual MemoKey* key() { return nullptr; }
    virtual Element render(Window& window, App& app) = 0;
};
struct ViewLayout;

enum class AnchorCorner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

// The three phases of a hand-made element, without the typed state (see CustomElement).
class CustomElementBase {
public:
    virtual ~CustomElementBase() = default;

private:
    friend class Window;
    friend class LayoutEngine;
    virtual void run_request_layout(Style& style, Window& window) = 0;
    virtual std::optional<Size> run_measure(Size available) = 0;
    virtual void run_prepaint(const Bounds& bounds, Window& window) = 0;
    virtual void run_paint(const Bounds& bounds, Window& window) = 0;
};

// A custom element: request layout gives its style (and, through measure, its content size) and returns the
// state prepaint needs; prepaint gets the laid-out bounds and returns the state paint needs. Both states
// live for one frame.
template <class LayoutState, class PrepaintState>
class CustomElement : public CustomElementBase {
public:
    virtual LayoutState request_layout(Style& style, Window& window) = 0;
    // Content size for the given available space (infinite for max-content); nothing when the style's sizes
    // alone decide.
    virtual std::optional<Size> measure(Size /*available*/, const LayoutState& /*state*/) { return std::nullopt; }
    virtual PrepaintState prepaint(const Bounds& bounds, LayoutState& state, Window& window) = 0;
    virtual void paint(const Bounds& bounds, LayoutState& layout, PrepaintState& prepaint, Window& window) = 0;

private:
    void run_request_layout(Style& style, Window& window) final {
        layout_.reset();
        prepaint_.reset();
        layout_.emplace(request_layout(style, window));
    }
    std::optional<Size> run_measure(Size available) final { return measure(available, *layout_); }
    void run_prepaint(const Bounds& bounds, Window& window) final {
        prepaint_.emplace(prepaint(bounds, *layout_, window));
    }
    void run_paint(const Bounds& bounds, Window& window) final { paint(bounds, *layout_, *prepaint_, window); }

    std::optional<LayoutState> layout_;
    std::optional<PrepaintState> prepaint_;
};

class Element {
public:
    enum class Kind : std::uint8_t { Div, Text, Icon, Image, Surface, Custom, Anchored };

    explicit Element(Kind kind = Kind::Div) : kind_(kind) {}
    Element(Element&&) noexcept = default;
    Element& operator=(Element&&) noexcept = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element();

    // Setters change the element and hand it back as an rvalue, so a chain built on a temporary moves into
    // its destination; on a named element call them as statements.
    Element&& id(ElementId v) {
        id_ = std::move(v);
        return std::move(*this);
    }
    // (By reference: an element is large, and each move of it copies it.)
    Element&& child(Element&& e) {
        // Room for a few from the first: growing one by one moves every element again at each step.
        if (children_.capacity() == 0) children_.reserve(4);
        children_.push_back(std::move(e));
        return std::move(*this);
    }
    Element&& children(std::vector<Element> es) {
        if (children_.empty()) {
            children_ = std::move(es);
        } else {
            children_.reserve(children_.size() + es.size());
            for (auto& e : es) children_.push_back(std::move(e));
        }
        return std::move(*this);
    }
    Element&& style(const std::function<void(Style&)>& f) {
        f(style_);
        return std::move(*this);
    }

    Element&& flex() {
        style_.display = Display::Flex;
        return std::move(*this);
    }
    Element&& block() {
        style_.display = Display::Block;
        return std::move(*this);
    }
    Element&& hidden() {
        style_.display = Display::None;
        return std::move(*this);
    }
    Element&& flex_row() {
        style_.display = Display::Flex;
        style_.flex_direction = FlexDirection::Row;
        return std::move(*this);
    }
    Element&& flex_col() {
        style_.display = Display::Flex;
        style_.flex_direction = FlexDirection::Column;
        return std::move(*this);
    }
    Element&& flex_direction(FlexDirection d) {
        style_.flex_direction = d;
        return std::move(*this);
    }
    Element&& flex_wrap() {
        style_.flex_wrap = FlexWrap::Wrap;
        return std::move(*this);
    }
    Element&& gap(Length v) {
        style_.column_gap = style_.row_gap = v;
        return std::move(*this);
    }
    Element&& gap_x(Length v) {
        style_.column_gap = v;
        return std::move(*this);
    }
    Element&& gap_y(Length v) {
        style_.row_gap = v;
        return std::move(*this);
    }
    Element&& padding(Length v) {
        style_.padding = Edges<Length>::all(v);
        return std::move(*this);
    }
    Element&& padding_x(Length v) {
        style_.padding.left = style_.padding.right = v;
        return std::move(*this);
    }
    Element&& padding_y(Length v) {
        style_.padding.top = style_.padding.bottom = v;
        return std::move(*this);
    }
    Element&& padding_top(Length v) {
        style_.padding.top = v;
        return std::move(*this);
    }
    Element&& padding_right(Length v) {
        style_.padding.right = v;
        return std::move(*this);
    }
    Element&& padding_bottom(Length v) {
        style_.padding.bottom = v;
        return std::move(*this);
    }
    Element&& padding_left(Length v) {
        style_.padding.left = v;
        return std::move(*this);
    }
    Element&& margin(Length v) {
        style_.margin = Edges<Length>::all(v);
        return std::move(*this);
    }
    Element&& margin_x(Length v) {
        style_.margin.left = style_.margin.right = v;
        return std::move(*this);
    }
    Element&& margin_y(Length v) {
        style_.margin.top = style_.margin.bottom = v;
        return std::move(*this);
    }
    Element&& margin_top(Length v) {
        style_.margin.top = v;
        return std::move(*this);
    }
    Element&& margin_right(Length v) {
        style_.margin.right = v;
        return std::move(*this);
    }
    Element&& margin_bottom(Length v) {
        style_.margin.bottom = v;
        return std::move(*this);
    }
    Element&& margin_left(Length v) {
        style_.margin.left = v;
        return std::move(*this);
    }
    Element&& width(Length v) {
        style_.width = v;
        return std::move(*this);
    }
    Element&& height(Length v) {
        style_.height = v;
        return std::move(*this);
    }
    Element&& size(Length v) {
        style_.width = style_.height = v;
        return std::move(*this);
    }
    Element&& size_full() {
        style_.width = style_.height = full();
        return std::move(*this);
    }
    Element&& min_width(Length v) {
        style_.min_width = v;
        return std::move(*this);
    }
    Element&& min_height(Length v) {
        style_.min_height = v;
        return std::move(*this);
    }
    Element&& max_width(Length v) {
        style_.max_width = v;
        return std::move(*this);
    }
    Element&& max_height(Length v) {
        style_.max_height = v;
        return std::move(*this);
    }
    Element&& flex_grow(float v = 1) {
        style_.flex_grow = v;
        return std::move(*this);
    }
    Element&& flex_shrink(float v = 1) {
        style_.flex_shrink = v;
        return std::move(*this);
    }
    Element&& flex_basis(Length v) {
        style_.flex_basis = v;
        return std::move(*this);
    }
    // grow 1, shrink 1, basis 0%: takes an equal share of the parent's free space.
    Element&& flex_1() {
        style_.flex_grow = 1;
        style_.flex_shrink = 1;
        style_.flex_basis = relative(0);
        return std::move(*this);
    }
    // grow 0, shrink 0, basis auto: keeps its own size.
    Element&& flex_none() {
        style_.flex_grow = 0;
        style_.flex_shrink = 0;
        style_.flex_basis = {};
        return std::move(*this);
    }
    Element&& items_start() {
        style_.align_items = Align::Start;
        return std::move(*this);
    }
    Element&& items_end() {
        style_.align_items = Align::End;
        return std::move(*this);
    }
    Element&& items_center() {
        style_.align_items = Align::Center;
        return std::move(*this);
    }
    Element&& items_stretch() {
        style_.align_items = Align::Stretch;
        return std::move(*this);
    }
    Element&& self_align(Align a) {
        style_.align_self = a;
        return std::move(*this);
    }
    Element&& justify(Justify j) {
        style_.justify_content = j;
        return std::move(*this);
    }
    Element&& justify_center() {
        style_.justify_content = Justify::Center;
        return std::move(*this);
    }
    Element&& justify_between() {
        style_.justify_content = Justify::SpaceBetween;
        return std::move(*this);
    }
    Element&& justify_end() {
        style_.justify_content = Justify::End;
        return std::move(*this);
    }
    Element&& content_align(AlignContent a) {
        style_.align_content = a;
        return std::move(*this);
    }
    Element&& overflow_hidden() {
        style_.overflow_x = style_.overflow_y = Overflow::Hidden;
        return std::move(*this);
    }
    Element&& overflow_x_hidden() {
        style_.overflow_x = Overflow::Hidden;
        return std::move(*this);
    }
    Element&& overflow_y_hidden() {
        style_.overflow_y = Overflow::Hidden;
        return std::move(*this);
    }
    Element&& overflow_scroll() {
        style_.overflow_x = style_.overflow_y = Overflow::Scroll;
        return std::move(*this);
    }
    Element&& overflow_x_scroll() {
        style_.overflow_x = Overflow::Scroll;
        return std::move(*this);
    }
    Element&& overflow_y_scroll() {
        style_.overflow_y = Overflow::Scroll;
        return std::move(*this);
    }
    Element&& relative_position() {
        style_.position = Position::Relative;
        return std::move(*this);
    }
    Element&& absolute() {
        style_.position = Position::Absolute;
        return std::move(*this);
    }
    Element&& top(Length v) {
        style_.inset.top = v;
        return std::move(*this);
    }
    Element&& right(Length v) {
        style_.inset.right = v;
        return std::move(*this);
    }
    Element&& bottom(Length v) {
        style_.inset.bottom = v;
        return std::move(*this);
    }
    Element&& left(Length v) {
        style_.inset.left = v;
        return std::move(*this);
    }
    Element&& inset(Length v) {
        style_.inset = Edges<Length>::all(v);
        return std::move(*this);
    }
    Element&& border(float w) {
        style_.border_widths = Edges<float>::all(w);
        return std::move(*this);
    }
    Element&& border_top(float w) {
        style_.border_widths.top = w;
        return std::move(*this);
    }
    Element&& border_right(float w) {
        style_.border_widths.right = w;
        return std::move(*this);
    }
    Element&& border_bottom(float w) {
        style_.border_widths.bottom = w;
        return std::move(*this);
    }
    Element&& border_left(float w) {
        style_.border_widths.left = w;
        return std::move(*this);
    }
    Element&& border_colour(Hsla c) {
        style_.border_colour = c;
        return std::move(*this);
    }
    Element&& border_dashed() {
        style_.border_style = BorderStyle::Dashed;
        return std::move(*this);
    }
    Element&& rounded(Length r) {
        style_.corner_radii = Corners<Length>::all(r);
        return std::move(*this);
    }
    Element&& rounded_full() { return rounded(px(round_radius)); }
    Element&& rounded_corners(Corners<Length> r) {
        style_.corner_radii = r;
        return std::move(*this);
    }
    Element&& bg(Hsla c) {
        style_.background = solid_background(c);
        return std::move(*this);
    }
    Element&& bg(Background b) {
        style_.background = b;
        return std::move(*this);
    }
    Element&& shadow(std::vector<BoxShadow> s) {
        style_.box_shadows = std::move(s);
        return std::move(*this);
    }
    Element&& opacity(float v) {
        style_.opacity = v;
        return std::move(*this);
    }
    Element&& cursor(CursorStyle c) {
        style_.cursor = c;
        return std::move(*this);
    }
    Element&& text_colour(Hsla c) {
        style_.text.colour = c;
        return std::move(*this);
    }
    Element&& text_size(Length v) {
        style_.text.font_size = v;
        return std::move(*this);
    }
    Element&& text_xs() { return text_size(rems(0.75f)); }
    Element&& font_family(SharedString f) {
        style_.text.font_family = std::move(f);
        return std::move(*this);
    }
    Element&& font_weight(std::uint16_t w) {
        style_.text.font_weight = w;
        return std::move(*this);
    }
    Element&& line_height(Length v) {
        style_.text.line_height = v;
        return std::move(*this);
    }
    Element&& whitespace_nowrap() {
        style_.text.white_space = WhiteSpace::NoWrap;
        return std::move(*this);
    }
    Element&& text_ellipsis() {
        style_.text.text_overflow = TextOverflow::Ellipsis;
        return std::move(*this);
    }
    // One line, clipped, cut with "…" when too long.
    Element&& truncate() {
        overflow_hidden();
        whitespace_nowrap();
        return text_ellipsis();
    }
    // Breaks a text into lines at its box's width: at the Unicode line break opportunities, after every line
    // feed, and inside a word wider than the box between characters. With a maximum line count the text
    // stops there, and the last line ends with "…" when some of it is left over.
    Element&& wrap_text(std::uint32_t max_lines = 0) {
        wrap_ = true;
        max_lines_ = max_lines;
        return std::move(*this);
    }
    bool wraps_text() const { return wrap_; }
    Element&& underline(Hsla c) {
        style_.text.underline_colour = c;
        return std::move(*this);
    }

    // A second style laid over this one while the pointer is over the element (or, for group_hover, over the
    // nearest ancestor that named the group). Only painted properties take effect: the layout stays put.
    Element&& hover(std::function<void(Style&)> f) {
        rare_mut().hover_ = std::move(f);
        return std::move(*this);
    }
    Element&& group(SharedString name) {
        rare_mut().group_ = std::move(name);
        return std::move(*this);
    }
    Element&& group_hover(SharedString name, std::function<void(Style&)> f) {
        rare_mut().group_hover_name_ = std::move(name);
        rare_mut().group_hover_ = std::move(f);
        return std::move(*this);
    }
    // Nothing in this subtree takes keyboard focus or draws a focus ring: for a copy laid out only to be measured.
    Element&& focus_inert() {
        rare_mut().focus_inert_ = true;
        return std::move(*this);
    }
    // While this element is in the frame, Tab and Shift-Tab move only among the focusable elements inside it (the
    // last such element in tree order wins): for a modal overlay over controls that must not be reached.
    Element&& trap_focus() {
        rare_mut().focus_trap_ = true;
        return std::move(*this);
    }
    // Painted after the whole tree, deferred layers in ascending priority, each above the ones before.
    Element&& deferred(int priority = 0) {
        rare_mut().deferred_priority_ = priority;
        return std::move(*this);
    }
    // Anchored containers: the corner of the content that sits at the position (window coordinates; the
    // parent's origin when unset), moved to stay at least the margin inside the window.
    Element&& anchor(AnchorCorner c) {
        rare_mut().anchor_corner_ = c;
        return std::move(*this);
    }
    Element&& position(Point p) {
        rare_mut().anchor_position_ = p;
        return std::move(*this);
    }
    Element&& snap_to_window(float margin) {
        rare_mut().snap_margin_ = margin;
        return std::move(*this);
    }
    Element&& object_fit(ObjectFit f) {
        rare_mut().object_fit_ = f;
        return std::move(*this);
    }
    Element&& sampling(Sampling s) {
        rare_mut().sampling_ = s;
        return std::move(*this);
    }
    // Scrolling containers read their offset from the handle and write back their scroll range.
    Element&& track_scroll(ScrollHandle h) {
        scroll_handle_ = std::move(h);
        return std::move(*this);
    }
    Element&& highlights(std::vector<TextHighlight> h) {
        rare_mut().highlights_ = std::move(h);
        return std::move(*this);
    }

    // Mouse listeners. The plain forms run in the bubble phase while the pointer is over the element; the
    // "_out" forms in the capture phase while it is outside (presses outside a popover dismiss it).
    Element&& on_mouse_down(MouseButton b, Listener<MouseDownEvent> f) {
        return mouse_down_listener(b, DispatchPhase::Bubble, Hit::Inside, std::move(f));
    }
    Element&& on_any_mouse_down(Listener<MouseDownEvent> f) {
        return mouse_down_listener(std::nullopt, DispatchPhase::Bubble, Hit::Inside, std::move(f));
    }
    Element&& on_mouse_down_out(Listener<MouseDownEvent> f) {
        return mouse_down_listener(std::nullopt, DispatchPhase::Capture, Hit::Outside, std::move(f));
    }
    Element&& capture_any_mouse_down(Listener<MouseDownEvent> f) {
        return mouse_down_listener(std::nullopt, DispatchPhase::Capture, Hit::Anywhere, std::move(f));
    }
    Element&& mouse_down_listener(std::optional<MouseButton> b, DispatchPhase phase, Hit hit,
                                  Listener<MouseDownEvent> f) {
        interactivity().mouse_down.push_back({b, phase, hit, std::move(f)});
        return std::move(*this);
    }
    Element&& on_mouse_up(MouseButton b, Listener<MouseUpEvent> f) {
        return mouse_up_listener(b, DispatchPhase::Bubble, Hit::Inside, std::move(f));
    }
    Element&& on_mouse_up_out(MouseButton b, Listener<MouseUpEvent> f) {
        return mouse_up_listener(b, DispatchPhase::Capture, Hit::Outside, std::move(f));
    }
    Element&& capture_any_mouse_up(Listener<MouseUpEvent> f) {
        return mouse_up_listener(std::nullopt, DispatchPhase::Capture, Hit::Anywhere, std::move(f));
    }
    Element&& mouse_up_listener(std::optional<MouseButton> b, DispatchPhase phase, Hit hit, Listener<MouseUpEvent> f) {
        interactivity().mouse_up.push_back({b, phase, hit, std::move(f)});
        return std::move(*this);
    }
    Element&& on_mouse_move(Listener<MouseMoveEvent> f) {
        return mouse_move_listener(DispatchPhase::Bubble, Hit::Inside, std::move(f));
    }
    Element&& mouse_move_listener(DispatchPhase phase, Hit hit, Listener<MouseMoveEvent> f) {
        interactivity().mouse_move.push_back({std::nullopt, phase, hit, std::move(f)});
        return std::move(*this);
    }
    Element&& on_scroll_wheel(Listener<ScrollWheelEvent> f) {
        interactivity().wheel.push_back({std::nullopt, DispatchPhase::Bubble, Hit::Inside, std::move(f)});
        return std::move(*this);
    }
    // A press and a release of the primary button over the element (it needs a place that is stable across
    // frames: its id, or its position among its siblings).
    Element&& on_click(ClickListener f) {
        interactivity().click.push_back(std::move(f));
        return std::move(*this);
    }
    // Called when the pointer enters (true) or leaves (false) the element's hit area.
    Element&& on_hover(std::function<void(bool, Window&, App&)> f) {
        interactivity().hover.push_back(std::move(f));
        return std::move(*this);
    }
    Element&& on_mouse_leave(std::function<void(Window&, App&)> f) {
        return on_hover([f = std::move(f)](bool hovered, Window& w, App& a) {
            if (!hovered) f(w, a);
        });
    }
    Element&& on_key_down(Listener<KeyDownEvent> f) {
        interactivity().key_down.push_back({DispatchPhase::Bubble, std::move(f)});
        return std::move(*this);
    }
    Element&& capture_key_down(Listener<KeyDownEvent> f) {
        interactivity().key_down.push_back({DispatchPhase::Capture, std::move(f)});
        return std::move(*this);
    }
    Element&& on_key_up(Listener<KeyUpEvent> f) {
        interactivity().key_up.push_back({DispatchPhase::Bubble, std::move(f)});
        return std::move(*this);
    }
    Element&& capture_key_up(Listener<KeyUpEvent> f) {
        interactivity().key_up.push_back({DispatchPhase::Capture, std::move(f)});
        return std::move(*this);
    }
    // Files dropped over the element: the topmost element under the drop first, then its ancestors, until one
    // stops propagation.
    Element&& on_drop(Listener<FileDropEvent> f) {
        interactivity().drop.push_back(std::move(f));
        return std::move(*this);
    }
    // Runs when an action of type A is dispatched while the focus lies in this element (bubble phase); the
    // nearest listener to the focused element takes it.
    template <class A, class F>
    Element&& on_action(F f) {
        interactivity().actions.push_back({typeid(A), [f = std::move(f)](const Action& a, Window& w, App& app) {
                                               f(static_cast<const A&>(a), w, app);
                                           }});
        return std::move(*this);
    }
    Element&& key_context(SharedString context) {
        interactivity().key_context = std::move(context);
        return std::move(*this);
    }
    Element&& track_focus(const FocusHandle& handle) {
        interactivity().focus = handle;
        return std::move(*this);
    }
    // A ring drawn around the element while it holds the focus and the focus came from the keyboard (Tab).
    Element&& focus_ring(Hsla colour, float width = 2, float offset = 1) {
        style_.focus_ring = FocusRing{colour, width, offset};
        return std::move(*this);
    }
    // Elements painted before this one (below it) are not hit under it: popovers, regions exempt from the
    // window's drag area.
    Element&& block_mouse() {
        interactivity().block_mouse = true;
        return std::move(*this);
    }
    // A press here that no listener stops moves the window, like a press on a system caption.
    Element&& window_drag_area() {
        interactivity().drag_area = true;
        return std::move(*this);
    }
    // Uniform lists: the scroll state kept by the caller, and a hook run on every layout of the list with the
    // measured row height; the element it returns is laid over the list.
    Element&& track_list_scroll(UniformListScrollHandle handle);
    Element&& list_decoration(std::function<Element(const UniformListDecoration&, Window&, App&)> hook);

    Kind kind() const { return kind_; }
    const std::optional<ElementId>& element_id() const { return id_; }
    const Style& style_record() const { return style_; }
    Style& style_record() { return style_; }
    std::span<const Element> child_elements() const { return children_; }
    std::span<Element> child_elements() { return children_; }
    const SharedString& text_content() const { return text_; }
    const SharedString& icon_path() const { return text_; }

    const Interactivity* interactive() const { return interactive_.get(); }
    Element* parent() const { return parent_; }
    bool is_hovered() const { return hovered_; }

    // After the frame's layout: the border box in window coordinates, and the text style in effect.
    const Bounds& bounds() const { return bounds_; }
    const TextStyle& text_style() const { return text_style_; }
    // The scroll range of a scrolling container: how far its content reaches beyond its box.
    Size scroll_max() const { return scroll_max_; }

private:
    friend class LayoutEngine;
    friend class Window;
    friend Element text(SharedString);
    friend Element svg(SharedString);
    friend Element img(std::shared_ptr<const Image>);
    friend Element surface(std::shared_ptr<Texture>);
    friend Element custom(std::unique_ptr<CustomElementBase>);
    friend Element uniform_list(ElementId, std::size_t,
                                std::function<std::vector<Element>(std::size_t, std::size_t, Window&, App&)>);
    friend Element component_element(std::unique_ptr<ComponentBase>);
    friend Element view_element(std::unique_ptr<ViewSourceBase>);
    Interactivity& interactivity() {
        if (!interactive_) interactive_ = std::make_unique<Interactivity>();
        return *interactive_;
    }

    // What few elements set lives apart, so that the many plain boxes and texts of a frame stay small to
    // build, move, lay out and destroy.
    struct Rare {
        Rare();
        ~Rare();
        std::vector<TextHighlight> highlights_;
        std::shared_ptr<const Image> image_;
        std::shared_ptr<Texture> texture_;
        std::unique_ptr<CustomElementBase> custom_;
        std::function<void(Style&)> hover_;
        SharedString group_;
        SharedString group_hover_name_;
        std::function<void(Style&)> group_hover_;
        std::optional<int> deferred_priority_;
        AnchorCorner anchor_corner_ = AnchorCorner::TopLeft;
        std::optional<Point> anchor_position_;
        float snap_margin_ = 0;
        ObjectFit object_fit_ = ObjectFit::Contain;
        Sampling sampling_ = Sampling::Linear;
        std::unique_ptr<UniformListData> list_;
        bool focus_inert_ = false;
        bool focus_trap_ = false;
    };
    // A plain object, not a function's static: the frame asks for it several times per element, and a guarded
    // local static costs a call and a check each time.
    static const Rare no_rare_;
    const Rare& rare() const { return rare_ ? *rare_ : no_rare_; }
    Rare& rare_mut();

    // Laid out by use: first what every phase of the frame reads of every element (its kind, children, links and
    // frame results), then its style, read more or less of by each phase. What an element owns lies in the first
    // lines and in two places of its style (its shadows and font), so that destroying one touches a few cache
    // lines of it rather than its whole length: a frame destroys the whole tree of the frame before.
    Kind kind_;
    bool wrap_ = false;
    bool wraps_inside_ = false;  // this or an element below wraps text: its height follows its width
    // Neither this nor an element below sizes by the height it is offered (as a custom element's measure, a list
    // or a column that wraps do): a height left to the content is then the same whatever room is offered. Set
    // as the frame requests the layout; an element laid out without that counts as reading the room.
    bool ignores_room_h_ = false;
    bool hovered_ = false;
    std::int32_t hitbox_ = -1;  // next to hovered_: a kept view's hit areas, replayed, set both on their elements
    std::uint32_t max_lines_ = 0;
    std::vector<Element> children_;
    std::unique_ptr<Rare> rare_;
    ViewLayout* view_ = nullptr;  // a view's layout kept between frames, owned by the window
    Element* parent_ = nullptr;
    std::unique_ptr<Interactivity> interactive_;
    std::shared_ptr<const class ShapedLine> shaped_;
    ScrollHandle scroll_handle_;
    SharedString text_;  // the text, or the icon's asset path
    // A view or a one-shot component stands here until the frame renders it: most elements of a frame are
    // views' and rows' placeholders, which need nothing else of the rare part.
    std::unique_ptr<ViewSourceBase> view_source_;
    std::unique_ptr<ComponentBase> render_once_;

    // Frame results and layout scratch; the measure cache lives in the layout engine, found by the pass
    // that filled it.
    std::uint64_t path_ = 0;  // hash of the ids from the root down to here
    Bounds bounds_;
    std::uint64_t cache_pass_ = 0;
    std::uint32_t cache_block_ = 0;
    Point local_origin_;
    Size layout_size_;
    Edges<float> content_inset_;  // padding and border of a leaf, where its content starts
    Size scroll_max_;
    std::uint64_t key_ = 0;  // the ids from the root down, and positions where there is no id
    std::optional<ElementId> id_;
    TextStyle text_style_;
    Style style_;
};

// A list of equal-height rows of which only the visible ones are built: builder(first, end) returns the rows
// [first, end). The row height is measured from row 0 on every layout.
Element uniform_list(ElementId id, std::size_t item_count,
                     std::function<std::vector<Element>(std::size_t first, std::size_t end, Window&, App&)> builder);

struct UniformListData {
    std::size_t count = 0;
    std::function<std::vector<Element>(std::size_t, std::size_t, Window&, App&)> builder;
    UniformListScrollHandle handle;
    std::function<Element(const UniformListDecoration&, Window&, App&)> decoration;
};

// A one-shot component: a value whose `Element render(Window&, App&) &&` is called once, inside the frame, so
// that its per-element state lives under the ids of the elements around it.
Element component_element(std::unique_ptr<ComponentBase> render);
Element view_element(std::unique_ptr<ViewSourceBase> source);
template <class C>
Element component(C value) {
    struct Holder final : ComponentBase {
        explicit Holder(C v) : value(std::move(v)) {}
        Element render(Window& w, App& a) override { return std::move(value).render(w, a); }
        C value;
    };
    return component_element(std::make_unique<Holder>(std::move(value)));
}

Element div();
Element text(SharedString content);
// An SVG icon of the asset source, drawn in the text colour in effect.
Element svg(SharedString asset_path);
Element img(std::shared_ptr<const Image> image);
// A texture the caller keeps writing (framebuffer, tile views), drawn fitted into the element.
Element surface(std::shared_ptr<Texture> texture);
Element custom(std::unique_ptr<CustomElementBase> element);
// Takes its content out of the flow and places it at an anchor in window coordinates.
Element anchored();

// A canvas: its prepaint closure sees the bounds and returns what its paint closure draws from.
template <class PrepaintFn, class PaintFn>
Element canvas(PrepaintFn prepaint, PaintFn paint) {
    using State = std::invoke_result_t<PrepaintFn&, const Bounds&, Window&>;
    struct Canvas final : CustomElement<char, State> {
        Canvas(PrepaintFn a, PaintFn b) : pre(std::move(a)), pa(std::move(b)) {}
        char request_layout(Style&, Window&) override { return 0; }
        State prepaint(const Bounds& b, char&, Window& w) override { return pre(b, w); }
        void paint(const Bounds& b, char&, State& s, Window& w) override { pa(b, s, w); }
        PrepaintFn pre;
        PaintFn pa;
    };
    return custom(std::make_unique<Canvas>(std::move(prepaint), std::move(paint)));
}

}  // namespace zelvo::ui
