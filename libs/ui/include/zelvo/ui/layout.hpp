#pragma once
// The flex layout engine: CSS flexible-box sizing and placement over the element tree, with box-sizing
// border-box, block stacking, flex-wrap, auto margins, min/max clamps, percentages of a definite parent and
// absolutely positioned children placed in their parent's padding box. Text, images and custom elements
// are measured leaves. Not modelled: baseline alignment, wrap-reverse, order, aspect ratios, inline flow
// (text is one shaped line).

#include <cstdint>
#include <vector>

#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::ui {

// One sizing of an element: its inputs (known and available sizes, the parent's size, whether only the content
// is asked and whether a known height is definite) and the size it gave.
struct Sizing {
    float known_w, known_h, avail_w, avail_h, parent_w, parent_h;
    Size result;
    bool content_only, definite_h;

    bool same_inputs(const Sizing& o) const {
        return known_w == o.known_w && known_h == o.known_h && avail_w == o.avail_w && avail_h == o.avail_h &&
               parent_w == o.parent_w && parent_h == o.parent_h && content_only == o.content_only &&
               definite_h == o.definite_h;
    }
};

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Lays the tree out in a window of the given size: every element gets its bounds in window
    // coordinates. The scratch buffers are kept between calls, so a warmed-up engine allocates nothing.
    void layout(Element& root, Size window, float rem_size);
    // Lays out a tree outside the frame's main pass (the rows of a uniform list) at a given width, and height
    // when not negative, with its border box at the origin.
    void layout_at(Element& root, Point origin, float width, float height, float rem_size, Size window);

    // Sizings of single elements since the engine was made: the measure of how well the cache holds.
    std::uint64_t compute_calls() const { return compute_calls_; }

private:
    struct Item;
    struct Line;
    // Sizings of one element in one pass, the most recent eight.
    using CacheEntry = Sizing;
    struct CacheBlock {
        static constexpr int capacity = 8;
        // The entries are read only up to the count: a new block (one per element and pass) is not cleared.
        CacheBlock() {}  // NOLINT(modernize-use-equals-default): defaulted, it would clear them
        CacheEntry entries[capacity];
        std::uint8_t count = 0;
        std::uint8_t next = 0;
        // Keeps the entry, over the oldest once full.
        void remember(const CacheEntry& e) {
            entries[next] = e;
            next = static_cast<std::uint8_t>((next + 1) % capacity);
            if (count < capacity) ++count;
        }
    };
    CacheBlock& cache_of(Element& n);
    // content_only: the content's size without the element's style size; definite_h: a known height that
    // children may take fractions of.
    Size compute(Element& n, float kw, float kh, float aw, float ah, float pw, float ph, bool perform,
                 bool content_only = false, bool definite_h = true);
    Size compute_flex(Element& n, float kw, float kh, float aw, float ah, float pw, float ph, bool perform,
                      bool definite_h);
    Size measure_leaf(Element& n, float aw, float ah);
    void place(Element& n, Point parent_origin);

    std::vector<Item> items_;
    std::vector<Line> lines_;
    std::vector<WrappedLine> wrapped_;
    std::vector<CacheBlock> cache_;
    std::uint64_t pass_ = 0;  // unique across engines, so an element never reads another pass's block
    float rem_ = 16;
    Size window_;
    std::uint64_t compute_calls_ = 0;
};

}  // namespace zelvo::ui
