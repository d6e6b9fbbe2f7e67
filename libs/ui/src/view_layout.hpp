#pragma once
// What the layout engine keeps of a view between frames: the sizings of its element (a function of its kept
// subtree and the sizing's inputs alone) and where it was placed, so a kept view is neither measured nor laid
// out again while its parent asks the same of it.

#include <optional>
#include <vector>

#include "zelvo/ui/layout.hpp"

namespace zelvo::ui {

struct ViewLayout {
    static constexpr std::size_t capacity = 16;
    // The subtree is the one of the last frame, so the last frame's sizings still hold.
    bool kept = false;
    std::vector<Sizing> previous, current;
    std::optional<Sizing> previous_perform, perform;
    std::optional<Point> previous_origin, origin;
    bool performed = false;         // laid out (or taken as laid out) in this frame's pass
    bool reused_layout = false;     // the subtree keeps the last frame's layout
    bool placed_as_before = false;  // ... and its bounds

    // A new frame: a kept subtree carries the last frame's results over, a new one starts empty.
    void begin_frame(bool keep) {
        kept = keep;
        if (keep) {
            // Swapped, so that both keep their buffers from frame to frame.
            previous.swap(current);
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
    void note(const Sizing& m) {
        if (current.size() < capacity) current.push_back(m);
    }
};

}  // namespace zelvo::ui
