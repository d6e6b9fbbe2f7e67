#pragma once
// The paint list: what a frame draws, in order, as plain data. The QPainter backend turns it into pixels;
// tests read it directly.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/colour.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/style.hpp"

namespace zelvo::ui {

class ShapedLine;

// A box: background over the border box, then its borders; radii in px, already limited to the box.
struct Quad {
    Bounds bounds;
    std::optional<Background> background;
    Edges<float> border_widths;
    Hsla border_colour;
    BorderStyle border_style = BorderStyle::Solid;
    Corners<float> corner_radii;
    float opacity = 1;
    bool operator==(const Quad&) const = default;
};

// One box shadow of a quad: the shape already moved by its offset and grown by its spread.
struct Shadow {
    Bounds bounds;
    Corners<float> corner_radii;
    Hsla colour;
    float blur_radius = 0;
    // The box that casts it; the shadow is not drawn beneath it.
    Bounds caster;
    Corners<float> caster_radii;
    float opacity = 1;
    bool operator==(const Shadow&) const = default;
};

class Path {
public:
    struct Command {
        enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
        Kind kind;
        Point p, c1, c2;
        bool operator==(const Command&) const = default;
    };
    Path& move_to(Point p) {
        commands_.push_back({Command::Kind::Move, p, {}, {}});
        return *this;
    }
    Path& line_to(Point p) {
        commands_.push_back({Command::Kind::Line, p, {}, {}});
        return *this;
    }
    Path& cubic_to(Point c1, Point c2, Point p) {
        commands_.push_back({Command::Kind::Cubic, p, c1, c2});
        return *this;
    }
    Path& close() {
        commands_.push_back({Command::Kind::Close, {}, {}, {}});
        return *this;
    }
    const std::vector<Command>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    bool operator==(const Path&) const = default;

private:
    std::vector<Command> commands_;
};

struct PathPrimitive {
    Path path;
    Hsla colour;
    // 0 fills the path; a positive width strokes it.
    float stroke_width = 0;
    float opacity = 1;
    bool operator==(const PathPrimitive&) const = default;
};

struct TextPrimitive {
    std::shared_ptr<const ShapedLine> line;
    Point origin;  // top-left of the line box
    float line_height = 0;
    float opacity = 1;
    // The line's width and the height of its box (the line height or its glyphs' extent), noted when the window
    // paints it so that what the primitive reaches is known without reading the line again; negative when not
    // noted, and then read from the line.
    Size extent{-1, -1};
};

struct IconPrimitive {
    SharedString path;
    Bounds bounds;
    Hsla colour;
    float opacity = 1;
    bool operator==(const IconPrimitive&) const = default;
};

struct ImagePrimitive {
    std::shared_ptr<const Image> image;
    std::shared_ptr<Texture> texture;
    Bounds bounds;  // the picture's rectangle after fitting
    Bounds clip;    // the element's box (Cover draws beyond the element and is cut to it)
    Sampling sampling = Sampling::Linear;
    float opacity = 1;
};

struct PushClip {
    Bounds bounds;
    Corners<float> corner_radii;
    bool operator==(const PushClip&) const = default;
};
struct PopClip {
    bool operator==(const PopClip&) const = default;
};

using Primitive =
    std::variant<Quad, Shadow, PathPrimitive, TextPrimitive, IconPrimitive, ImagePrimitive, PushClip, PopClip>;

struct PaintList {
    std::vector<Primitive> primitives;
    void clear() { primitives.clear(); }
};

// The area a primitive may touch, with a margin for anti-aliasing and glyphs that reach past their line box;
// nothing for a clip's end.
Bounds primitive_reach(const Primitive& primitive);

// The rectangle a picture of the given size takes inside a box.
Bounds fit_picture(Size picture, const Bounds& box, ObjectFit fit);

}  // namespace zelvo::ui
