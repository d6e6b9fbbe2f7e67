#pragma once
// What the layout engine keeps of a view between frames: the sizings of its element (a function of its kept
// subtree and the sizing's inputs alone) and where it was placed, so a kept view is neither measured nor laid
// out again while its parent asks the same of it.

#include <optional>
#include <vector>

#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {

struct ViewMeasure {
    float known_w, known_h, avail_w, avail_h, parent_w, parent_h;
    Size result;
    bool content_only, definite_h;

    bool same_inputs(const ViewMeasure& o) const {
        return known_w == o.known_w && known_h == o.known_h && avail_w == o.avail_w && avail_h == o.avail_h &&
               parent_w == o.parent_w && parent_h == o.parent_h && content_only == o.content_only &&
               definite_h == o.definite_h;
    }
};

struct ViewLayout {
    static constexpr std::size_t capacity = 16;
    // The subtree is the one of the last frame, so the last frame's sizings still hold.
    bool kept = false;
    std::vector<ViewMeasure> previous, current;
    std::optional<ViewMeasure> previous_perform, perform;
    std::optional<Point> previous_origin, origin;
    bool performed = false;         // laid out (or taken as laid out) in this frame's pass
    bool reused_layout = false;     // the subtree keeps the last frame's layout
    bool placed_as_before = false;  // ... and its bounds

    // A new frame: a kept subtree carries the last frame's results over, a new one starts empty.
    void begin_frame(bool keep) {
        kept = keep;
        if (keep) {
            previous = std::move(current);
            previous_perform = perform;
            previous_origin = origin;
        } else {
            previous.clear();
            previous_perform.reset();
            previous_origin.reset();
        }
        current.clear();
        perform.reset();
        origin.reset();
        performed = reused_layout = placed_as_before = false;
    }
    void note(const ViewMeasure& m) {
        if (current.size() < capacity) current.push_back(m);
    }
};

}  // namespace zelvo::ui
