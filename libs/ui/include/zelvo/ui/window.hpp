#pragma once
// A window's frame: the element tree of one frame run through request layout, layout, prepaint and paint
// into a paint list, with the state that outlives frames (per-element state by id, the pointer position
// for hover styles, the scale factor and rem size).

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

#include "zelvo/ui/element.hpp"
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

class Window {
public:
    Window(TextSystem& text_system, Size size, float scale_factor = 1);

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
    CursorStyle cursor() const { return cursor_; }
    bool take_animation_frame_request() { return std::exchange(animation_frame_requested_, false); }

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
        std::uint64_t key = state_key(id, typeid(T).hash_code());
        auto& slot = states_[key];
        if (!slot.value) slot.value = std::make_shared<T>();
        slot.frame = frame_;
        return *static_cast<T*>(slot.value.get());
    }

private:
    struct StateSlot {
        std::shared_ptr<void> value;
        std::uint64_t frame = 0;
    };
    struct DeferredDraw {
        Element* element;
        int priority;
        std::size_t order;
        const TextStyle* text_style;
        float opacity;
    };
    std::uint64_t state_key(const ElementId& id, std::size_t type) const;
    void request_layout(Element& e, const TextStyle& parent, std::uint64_t path);
    void prepaint(Element& e, bool hidden_by_clip);
    void paint(Element& e, const TextStyle* painted_parent, bool deferred_pass);
    void shape_text(Element& e, const TextStyle& ts, float max_width, bool truncate);
    void push_clip(const Bounds& b, Corners<float> radii);
    void pop_clip();

    TextSystem& text_system_;
    Size size_;
    float scale_factor_;
    float rem_size_ = 16;
    std::optional<Point> mouse_;
    TextStyle default_text_style_;
    std::optional<Element> root_;
    LayoutEngine engine_;
    PaintList paint_list_;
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
    std::vector<TextRun> runs_;
    float opacity_ = 1;
    std::unordered_map<std::uint64_t, StateSlot> states_;
    std::uint64_t frame_ = 0;
};

}  // namespace zelvo::ui
