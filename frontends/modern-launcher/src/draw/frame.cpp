#include "draw/frame.hpp"

#include <utility>

namespace zelvo::launcher::draw {

namespace {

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

}  // namespace

TextCommand& UiFrame::push_text(float x, float y, float max_width, float font_size, std::string_view text,
                                std::uint32_t colour) {
    return append_run(*this, x, y, max_width, font_size, std::string(text), colour);
}

TextCommand& UiFrame::push_text(float x, float y, float max_width, float font_size, std::string&& text,
                                std::uint32_t colour) {
    return append_run(*this, x, y, max_width, font_size, std::move(text), colour);
}

}  // namespace zelvo::launcher::draw
