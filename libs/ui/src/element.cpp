// Element builders, ids and the inheritance of text styles.

#include "zelvo/ui/element.hpp"

#include <functional>

#include "zelvo/ui/image.hpp"
#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::ui {

std::uint64_t ElementId::hash() const {
    // Mixes the optional index into the name's hash, so rows sharing a name get different values.
    // The added constant makes index 0 change the hash too.
    std::uint64_t h = std::hash<std::string_view>{}(name.view());
    if (index) h ^= (*index + 0x9e3779b97f4a7c15ULL) + (h << 6) + (h >> 2);
    return h;
}

// Defined out of line, because destroying unique_ptr members needs their complete types.
Element::~Element() = default;
Element::Rare::Rare() = default;
Element::Rare::~Rare() = default;

const Element::Rare Element::no_rare_{};

// Allocates the seldom used fields on first write, so a plain element carries only a null pointer
// for them.
Element::Rare& Element::rare_mut() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
}

Element div() { return Element(Element::Kind::Div); }

Element text(SharedString content) {
    Element e(Element::Kind::Text);
    e.text_ = std::move(content);
    return e;
}

Element svg(SharedString asset_path) {
    Element e(Element::Kind::Icon);
    // The path shares the text_ field with text content; the kind tells which of the two it is.
    e.text_ = std::move(asset_path);
    return e;
}

Element img(std::shared_ptr<const Image> image) {
    Element e(Element::Kind::Image);
    e.rare_mut().image_ = std::move(image);
    return e;
}

Element surface(std::shared_ptr<Texture> texture) {
    Element e(Element::Kind::Surface);
    e.rare_mut().texture_ = std::move(texture);
    e.rare_mut().sampling_ = Sampling::Nearest;  // console frames keep their square pixels
    return e;
}

Element custom(std::unique_ptr<CustomElementBase> element) {
    Element e(Element::Kind::Custom);
    e.rare_mut().custom_ = std::move(element);
    return e;
}

Element anchored() { return Element(Element::Kind::Anchored); }

Element uniform_list(ElementId id, std::size_t item_count,
                     std::function<std::vector<Element>(std::size_t, std::size_t, Window&, App&)> builder) {
    Element e(Element::Kind::Div);
    e.id_ = std::move(id);
    auto& list = e.rare_mut().list_;
    list = std::make_unique<UniformListData>();
    // Only the count and the builder are stored here; no row is built yet.
    list->count = item_count;
    list->builder = std::move(builder);
    // The rows scroll inside the list's box.
    e.style_.overflow_x = Overflow::Hidden;
    // Wheel dispatch moves only axes set to Scroll, so the list takes vertical deltas and ignores
    // horizontal ones.
    e.style_.overflow_y = Overflow::Scroll;
    return e;
}

Element&& Element::track_list_scroll(UniformListScrollHandle handle) {
    // On an element that is not a list the handle is dropped without effect. The returned
    // reference is to this same element, so a chain on a temporary must be moved into an element
    // before the expression ends.
    if (rare_ && rare_->list_) rare_->list_->handle = std::move(handle);
    return std::move(*this);
}

Element&& Element::list_decoration(std::function<Element(const UniformListDecoration&, Window&, App&)> hook) {
    if (rare_ && rare_->list_) rare_->list_->decoration = std::move(hook);
    return std::move(*this);
}

Element component_element(std::unique_ptr<ComponentBase> render) {
    Element e(Element::Kind::Div);
    e.render_once_ = std::move(render);
    return e;
}

Element view_element(std::unique_ptr<ViewSourceBase> source) {
    Element e(Element::Kind::Div);
    e.view_source_ = std::move(source);
    return e;
}

void TextStyle::refine(const TextStyleRefinement& r, float rem) {
    // Only the fields that are set replace the inherited ones, so refinements can be applied from
    // the outermost inwards.
    if (r.font_family) font_family = *r.font_family;
    // A fractional size is relative to the inherited one, like em.
    if (r.font_size) font_size = r.font_size->resolve(rem, font_size).value_or(font_size);
    if (r.font_weight) font_weight = *r.font_weight;
    if (r.colour) colour = *r.colour;
    if (r.line_height) line_height = *r.line_height;
    if (r.white_space) white_space = *r.white_space;
    if (r.text_overflow) text_overflow = *r.text_overflow;
    if (r.underline_colour) underline_colour = r.underline_colour;
}

Bounds fit_picture(Size picture, const Bounds& box, ObjectFit fit) {
    // An empty picture has no proportions and would mean dividing by zero, so it gets the whole
    // box.
    if (fit == ObjectFit::Fill || picture.width <= 0 || picture.height <= 0) return box;
    float sx = box.size.width / picture.width, sy = box.size.height / picture.height;
    // A 200 by 100 picture in a 100 by 100 box has ratios 0.5 and 1. Contain takes 0.5 and gives
    // 100 by 50, set 25 down. The other fits take 1 and give 200 by 100, starting 50 left of the
    // box, so the result may reach outside it.
    float scale = fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    Size s{picture.width * scale, picture.height * scale};
    return {{box.origin.x + (box.size.width - s.width) / 2, box.origin.y + (box.size.height - s.height) / 2}, s};
}

}  // namespace zelvo::ui
