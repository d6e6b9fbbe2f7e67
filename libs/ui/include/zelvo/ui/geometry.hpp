/*
 * Small float aggregates passed and returned by value: each operation builds a new result and
 * leaves its operands alone. A box is stored as origin plus size, so the box operations work on
 * its derived edges and turn the result back into a size.
 */
#pragma once
// Logical-pixel geometry of the element tree: points, sizes, rectangles, per-side and per-corner values.

#include <algorithm>

namespace zelvo::ui {

struct Point {
    float x = 0;
    float y = 0;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(Size, Size) = default;
};

struct Bounds {
    Point origin;
    Size size;

    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    // Half-open: a point on the right or bottom edge lies outside, so neighbouring boxes never both hold it.
    bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    // Strict comparisons: boxes that only share an edge do not intersect (0..10 and 10..20 fail on
    // 10 < 10).
    bool intersects(const Bounds& o) const {
        return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
    }
    // Disjoint boxes give a zero size, never a negative one: 0..10 and 15..20 yield l = 15, r =
    // 10, width 0.
    Bounds intersect(const Bounds& o) const {
        float l = std::max(left(), o.left()), t = std::max(top(), o.top());
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {{l, t}, {std::max(0.0f, r - l), std::max(0.0f, b - t)}};
    }
    // An empty box still counts: uniting a default Bounds with 10..20 gives 0..20 on that axis.
    Bounds unite(const Bounds& o) const {
        float l = std::min(left(), o.left()), t = std::min(top(), o.top());
        float r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return {{l, t}, {r - l, b - t}};
    }
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

inline Bounds bounds(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

// Brace initialisers follow member order, clockwise from the top.
template <class T>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};
    static Edges all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

// Clockwise from the top left, which positional initialisers rely on.
template <class T>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};
    static Corners all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Corners&, const Corners&) = default;
};

}  // namespace zelvo::ui
