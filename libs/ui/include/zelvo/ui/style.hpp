#pragma once
// The style record of an element: box model, flex layout, borders, backgrounds, shadows and the text style
// that descendants inherit. Lengths keep their unit until layout resolves them against the rem size and
// the parent's box.

#include <cstdint>
#include <optional>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/colour.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {

struct Length {
    enum class Unit : std::uint8_t { Auto, Px, Rem, Fraction };
    float value = 0;
    Unit unit = Unit::Auto;

    bool is_auto() const { return unit == Unit::Auto; }
    // Against the rem size and, for fractions, the parent's size (nothing when that size is not known).
    std::optional<float> resolve(float rem, std::optional<float> parent) const {
        switch (unit) {
            case Unit::Px: return value;
            case Unit::Rem: return value * rem;
            case Unit::Fraction:
                if (parent) return value * *parent;
                return std::nullopt;
            case Unit::Auto: break;
        }
        return std::nullopt;
    }
    friend bool operator==(const Length&, const Length&) = default;
};

inline Length px(float v) { return {v, Length::Unit::Px}; }
inline Length rems(float v) { return {v, Length::Unit::Rem}; }
// A fraction of the parent's content box: relative(0.5) is 50%.
inline Length relative(float f) { return {f, Length::Unit::Fraction}; }
inline Length percent(float p) { return {p / 100, Length::Unit::Fraction}; }
inline Length full() { return relative(1); }
inline Length auto_length() { return {}; }

// Block stacks its children top to bottom at full width; Flex is the flexible box; None takes no space.
enum class Display : std::uint8_t { Block, Flex, None };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Start, End, Center, Stretch };
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignContent : std::uint8_t { Start, End, Center, Stretch, SpaceBetween, SpaceAround };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class Position : std::uint8_t { Relative, Absolute };
enum class BorderStyle : std::uint8_t { Solid, Dashed };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class CursorStyle : std::uint8_t {
    Arrow,
    PointingHand,
    IBeam,
    Crosshair,
    ClosedHand,
    OpenHand,
    ResizeLeftRight,
    ResizeUpDown,
    ResizeColumn,
    ResizeRow,
    NotAllowed,
};

struct GradientStop {
    Hsla colour;
    float position = 0;  // 0..1 along the gradient line
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Two-stop linear gradient; the angle follows the CSS convention (0 towards the top, 90 towards the right).
struct LinearGradient {
    float angle_degrees = 180;
    GradientStop from;
    GradientStop to{{}, 1};
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct Background {
    enum class Kind : std::uint8_t { Solid, LinearGradient };
    Kind kind = Kind::Solid;
    Hsla solid;
    LinearGradient gradient;
    friend bool operator==(const Background&, const Background&) = default;
};

inline Background solid_background(Hsla c) { return {Background::Kind::Solid, c, {}}; }
inline Background linear_gradient(float angle_degrees, GradientStop from, GradientStop to) {
    return {Background::Kind::LinearGradient, {}, {angle_degrees, from, to}};
}

struct BoxShadow {
    Hsla colour;
    Point offset;
    float blur_radius = 0;
    float spread_radius = 0;  // negative shrinks the shadow's shape
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Text properties an element sets for itself and its descendants; unset fields come from the parent.
struct TextStyleRefinement {
    std::optional<SharedString> font_family;
    std::optional<Length> font_size;
    std::optional<std::uint16_t> font_weight;
    std::optional<Hsla> colour;
    std::optional<Length> line_height;  // a fraction is a multiple of the font size
    std::optional<WhiteSpace> white_space;
    std::optional<TextOverflow> text_overflow;
    std::optional<Hsla> underline_colour;
};

// Text style in effect at an element, every field resolved.
struct TextStyle {
    SharedString font_family;
    float font_size = 16;
    std::uint16_t font_weight = 400;
    Hsla colour = black();
    Length line_height = relative(1.618034f);
    WhiteSpace white_space = WhiteSpace::Normal;
    TextOverflow text_overflow = TextOverflow::Clip;
    std::optional<Hsla> underline_colour;

    float line_height_px(float rem) const { return line_height.resolve(rem, font_size).value_or(font_size); }
    void refine(const TextStyleRefinement& r, float rem);
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The outline of a focused element, outside its border box by the offset, following its corners.
struct FocusRing {
    Hsla colour;
    float width = 2;
    float offset = 1;
};

// In the order the frame reads it: what layout reads of every element first, then what paint reads.
struct Style {
    Display display = Display::Block;
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    std::optional<Align> align_items;  // unset: stretch
    std::optional<Align> align_self;   // unset: the parent's align_items
    AlignContent align_content = AlignContent::Stretch;
    Justify justify_content = Justify::Start;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    Position position = Position::Relative;
    BorderStyle border_style = BorderStyle::Solid;
    std::optional<CursorStyle> cursor;
    std::optional<float> opacity;
    Edges<float> border_widths;
    Length column_gap = px(0);
    Length row_gap = px(0);
    Edges<Length> padding = Edges<Length>::all(px(0));
    Edges<Length> margin = Edges<Length>::all(px(0));
    Length width, height;
    Length min_width, min_height;
    Length max_width, max_height;
    float flex_grow = 0;
    float flex_shrink = 1;
    Length flex_basis;
    Edges<Length> inset;  // auto on every side unless set
    std::vector<BoxShadow> box_shadows;
    std::optional<Background> background;
    std::optional<FocusRing> focus_ring;
    std::optional<Hsla> border_colour;
    Corners<Length> corner_radii = Corners<Length>::all(px(0));
    TextStyleRefinement text;
};

// Radii of 9999 and more round a corner fully: layout limits every radius to half the shorter side.
constexpr float round_radius = 9999;

}  // namespace zelvo::ui
