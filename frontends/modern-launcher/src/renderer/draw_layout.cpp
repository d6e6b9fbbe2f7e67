/*
 * Turns the frame's commands and the measured text into final positions and rectangle instances.
 * Text runs are placed first, then prompt rows move their rectangles, texts and icons, and only
 * then are plates fitted around the texts they hold. Fitting a plate may shift its texts again, so
 * the bottoms of the runs are worked out last. Texts, measurements and placements share one index,
 * and so do the working boxes and the frame's rectangles, so none of these lists may be reordered
 * or filtered midway.
 */
#include "renderer/draw_layout.hpp"

#include <algorithm>
#include <cmath>

namespace zelvo::launcher::renderer {

using draw::PromptGroup;
using draw::srgb_to_linear;

namespace {

std::uint32_t alpha(std::uint32_t colour) { return colour >> 24; }

// The first box is taken as it stands; starting from a zero box would pull the origin into the
// bounds.
void unite(std::optional<Box>& bounds, const Box& box) {
    if (!bounds) {
        bounds = box;
        return;
    }
    auto& b = *bounds;
    b = {std::min(b[0], box[0]), std::min(b[1], box[1]), std::max(b[2], box[2]), std::max(b[3], box[3])};
}

// Works in two passes: the first finds the visible bounds of each item, the second moves the items
// so that the row ends at group.right and its lowest edge sits on group.bottom.
void place_prompt_row(const UiFrame& frame, std::span<const MeasuredText> measured, const PromptGroup& group,
                      std::vector<Box>& rects, std::vector<TextPlacement>& texts, std::vector<IconCommand>& icons) {
    std::vector<std::optional<Box>> bounds(group.items.size());
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        const auto& item = group.items[i];
        for (std::size_t r = item.rects_begin; r < item.rects_end && r < rects.size(); ++r) {
            const auto& box = rects[r];
            // Empty or fully transparent rectangles don't widen an item, though the second pass
            // still moves them along with it.
            if (box[2] > box[0] && box[3] > box[1] && alpha(frame.rects[r].colour) != 0) {
                unite(bounds[i], box);
            }
        }
        for (std::size_t t = item.texts_begin; t < item.texts_end && t < texts.size(); ++t) {
            if (alpha(frame.texts[t].colour) == 0 || !measured[t].ink) {
                continue;
            }
            const auto& ink = *measured[t].ink;
            const auto& at = texts[t];
            unite(bounds[i], {ink[0] + at.x, ink[1] + at.centred_top, ink[2] + at.x, ink[3] + at.centred_top});
        }
        for (std::size_t c = item.icons_begin; c < item.icons_end && c < icons.size(); ++c) {
            const auto& icon = icons[c];
            unite(bounds[i], {icon.left, icon.top, icon.left + icon.width, icon.top + icon.height});
        }
    }
    // Items with no visible bounds take neither width nor a gap, so the row closes up around them.
    std::size_t n = 0;
    float total = 0;
    std::optional<float> lowest;
    for (const auto& box : bounds) {
        if (box) {
            ++n;
            total += (*box)[2] - (*box)[0];
            lowest = lowest ? std::max(*lowest, (*box)[3]) : (*box)[3];
        }
    }
    if (n == 0) {
        return;
    }
    // With visible widths of 40 and 60, a gap of 10 and a right edge at 500, the cursor starts at
    // 390; the second item starts at 440 and ends at 500.
    float cursor = group.right - (total + static_cast<float>(n - 1) * group.gap);
    // One vertical shift serves the whole row, so the items keep their heights relative to each
    // other.
    const float dy = group.bottom - *lowest;
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        if (!bounds[i]) {
            continue;
        }
        const auto& item = group.items[i];
        const float dx = cursor - (*bounds[i])[0];
        for (std::size_t r = item.rects_begin; r < item.rects_end && r < rects.size(); ++r) {
            rects[r] = {rects[r][0] + dx, rects[r][1] + dy, rects[r][2] + dx, rects[r][3] + dy};
        }
        for (std::size_t t = item.texts_begin; t < item.texts_end && t < texts.size(); ++t) {
            texts[t].x += dx;
            texts[t].top += dy;
            texts[t].centred_top += dy;
        }
        for (std::size_t c = item.icons_begin; c < item.icons_end && c < icons.size(); ++c) {
            icons[c].left += dx;
            icons[c].top += dy;
        }
        cursor += (*bounds[i])[2] - (*bounds[i])[0] + group.gap;
    }
}

}  // namespace

// The small tolerance keeps rounding from losing a line that just fits. With 20-high lines, a box
// of 60 and a clip 50 below the top, two lines remain.
int clipped_lines(const TextCommand& text, float top) {
    const float clip = text.clip_bottom.value_or(top + text.box_height);
    const float room = std::min(top + text.box_height, clip) - top;
    return std::max(0, static_cast<int>(std::floor((room + 0.001F) / text.line_height)));
}

DrawLayout lay_out_interface(const UiFrame& frame, std::span<const MeasuredText> measured) {
    DrawLayout out;
    const auto& commands = frame.texts;

    out.texts.resize(commands.size());
    for (std::size_t j = 0; j < commands.size(); ++j) {
        const auto& text = commands[j];
        auto& at = out.texts[j];
        at.x = text.x;
        at.top = text.y;
        // Only an earlier run can be an anchor, because its placement must already be known;
        // otherwise the run stays at its own y.
        if (text.anchor && text.anchor->first < j) {
            const auto k = text.anchor->first;
            at.top = out.texts[k].centred_top + measured[k].height + text.anchor->second;
        }
        // Text taller than its box starts at the top instead of rising above it.
        at.centred_top = text.v_centre ? at.top + std::max(0.0F, text.box_height - measured[j].height) * 0.5F : at.top;
    }

    std::vector<Box> rects;
    rects.reserve(frame.rects.size());
    for (const auto& rect : frame.rects) {
        rects.push_back({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
    }
    out.icons = frame.icons;
    // This must come before the plates are fitted, since they read the text positions that the
    // rows change.
    for (const auto& group : frame.prompt_groups) {
        place_prompt_row(frame, measured, group, rects, out.texts, out.icons);
    }

    for (std::size_t r = 0; r < frame.rects.size(); ++r) {
        const auto& command = frame.rects[r];
        const float x = rects[r][0];
        float y = rects[r][1];
        const float width = command.width;
        float height = command.height;
        if (width <= 0 || height <= 0 || alpha(command.colour) == 0) {
            continue;
        }
        if (command.fit) {
            const auto first = command.fit->first;
            const auto end = std::min(command.fit->second, commands.size());
            std::optional<float> content_bottom;
            for (std::size_t i = first; i < end; ++i) {
                const auto& text = commands[i];
                const float t = out.texts[i].top;
                float bottom = t + text.box_height;
                if (text.clip_bottom) {
                    const int lines = clipped_lines(text, t);
                    // A run clipped to less than one line has no say in the plate's height; if no
                    // run has any, the plate is not drawn.
                    if (lines < 1) {
                        continue;
                    }
                    bottom = t + static_cast<float>(lines) * text.line_height;
                }
                bottom = std::min(bottom, out.texts[i].centred_top + measured[i].height);
                content_bottom = content_bottom ? std::max(*content_bottom, bottom) : bottom;
            }
            if (!content_bottom) {
                continue;
            }
            // Fitting can only shrink a plate. One at y 100 with height 200, content ending at 220
            // and padding 10 becomes 130 high.
            height = std::min(height, std::max(0.0F, *content_bottom + command.fit_padding - y));
            if (command.centre_y) {
                const float y0 = command.y;
                // The shrunk plate stays within the command's original span: from y 100 and height
                // 200, a height of 130 centred on 220 starts at 155, within 100 to 170.
                const float new_y = std::clamp(*command.centre_y - height / 2, y0, y0 + command.height - height);
                const float shift = new_y - y;
                for (std::size_t i = first; i < end; ++i) {
                    out.texts[i].top += shift;
                    out.texts[i].centred_top += shift;
                }
                y = new_y;
            }
        }
        const auto linear = srgb_to_linear(command.colour);
        // The radius is held between zero and half the shorter final side, so it is computed after
        // the height has shrunk.
        out.instances.push_back(
            {.rect = {x, y, width, height},
             .color = {linear[0], linear[1], linear[2], static_cast<float>(alpha(command.colour)) / 255.0F},
             .parameters = {std::min(std::max(command.radius, 0.0F), std::min(width, height) / 2), 0, 0, 0}});
    }

    // Uses the tops left by all earlier moves, because the number of whole lines above a fixed
    // clip depends on where the run starts.
    out.text_bottoms.resize(commands.size());
    for (std::size_t j = 0; j < commands.size(); ++j) {
        const auto& text = commands[j];
        const float top = out.texts[j].top;
        if (text.clip_bottom) {
            const int lines = clipped_lines(text, top);
            if (lines >= 1) {
                out.text_bottoms[j] = top + static_cast<float>(lines) * text.line_height;
            }
        } else {
            out.text_bottoms[j] = top + text.box_height;
        }
    }
    return out;
}

}  // namespace zelvo::launcher::renderer
