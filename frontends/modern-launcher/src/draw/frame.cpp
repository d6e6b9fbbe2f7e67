/*
 * Makes the text runs of the draw list and turns packed colours into linear light. Both push_text
 * overloads end in append_run; one copies its text, the other takes over the caller's string.
 */
#include "draw/frame.hpp"

#include <utility>

#include "artwork_cache/decode.hpp"

namespace zelvo::launcher::draw {

namespace {

// The returned reference points into frame.texts, so the next push can reallocate the vector and
// leave it dangling: adjust a run before adding another. A font_size of 20 with a text_scale of
// 1.5 gives size 30 and box height 39.
TextCommand& append_run(UiFrame& frame, float x, float y, float max_width, float font_size, std::string&& text,
                        std::uint32_t colour) {
    TextCommand run;
    run.text = std::move(text);
    run.x = x;
    run.y = y;
    run.max_width = max_width;
    run.size = font_size * frame.text_scale;
    run.box_height = 1.3F * run.size;
    run.line_height = run.box_height;
    run.colour = colour;
    frame.texts.push_back(std::move(run));
    return frame.texts.back();
}

// Index 0 is the lowest byte, red: for 0xff31272b it gives 0x2b, and index 2 gives 0x31.
std::uint32_t channel(std::uint32_t colour, int index) { return (colour >> (8 * index)) & 0xffU; }

}  // namespace

TextCommand& UiFrame::push_text(float x, float y, float max_width, float font_size, std::string_view text,
                                std::uint32_t colour) {
    return append_run(*this, x, y, max_width, font_size, std::string(text), colour);
}

TextCommand& UiFrame::push_text(float x, float y, float max_width, float font_size, std::string&& text,
                                std::uint32_t colour) {
    return append_run(*this, x, y, max_width, font_size, std::move(text), colour);
}

std::array<float, 3> srgb_to_linear(std::uint32_t colour) {
    const auto& table = artwork_cache::srgb_to_linear_table();
    return {table[channel(colour, 0)], table[channel(colour, 1)], table[channel(colour, 2)]};
}

}  // namespace zelvo::launcher::draw
