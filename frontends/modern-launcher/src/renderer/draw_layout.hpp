#pragma once
// The part of the interface layout that needs the shaped text: runs stacked under their anchors and
// centred in their boxes, prompt rows placed from their measured items, plates shrunk to the text
// they hold, and the rectangle instances the UI rectangle pipeline draws.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "draw/frame.hpp"
#include "renderer/ui_renderer.hpp"

namespace zelvo::launcher::renderer {

using draw::IconCommand;
using draw::TextCommand;
using draw::UiFrame;

using Box = std::array<float, 4>;  // min x, min y, max x, max y

// What shaping found out about one text run.
struct MeasuredText {
    float height = 0;        // laid-out height, bounded by the run's box
    std::optional<Box> ink;  // ink bounds relative to the run's origin, in logical pixels
};

struct TextPlacement {
    float x = 0;
    float top = 0;
    float centred_top = 0;
};

struct DrawLayout {
    std::vector<TextPlacement> texts;
    std::vector<std::optional<float>> text_bottoms;  // none: the run keeps no whole line
    std::vector<IconCommand> icons;                  // moved by the prompt rows
    std::vector<UiRectInstance> instances;
};

// Whole lines of a clipped run that fit between its top and min(top + box height, clip).
int clipped_lines(const TextCommand& text, float top);

// `measured` holds one entry per text command of the frame.
DrawLayout lay_out_interface(const UiFrame& frame, std::span<const MeasuredText> measured);

}  // namespace zelvo::launcher::renderer
