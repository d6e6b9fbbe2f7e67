/*
 * Gives the source of each shader stage as a non-owning string view, so callers open no file and
 * free nothing. The length travels in the view; no terminating zero is promised.
 */
#pragma once
// The GLSL texts compiled into the program.

#include <string_view>

namespace zelvo::launcher::renderer::shader_sources {

std::string_view lit_models_vertex();
std::string_view lit_models_fragment();
std::string_view fullscreen_vertex();
std::string_view static_contours_fragment();
std::string_view circular_iris_fragment();
std::string_view core_framebuffer_fragment();
std::string_view present_fragment();
std::string_view ui_rectangles_vertex();
std::string_view ui_rectangles_fragment();
std::string_view text_vertex();
std::string_view text_fragment();

}  // namespace zelvo::launcher::renderer::shader_sources
