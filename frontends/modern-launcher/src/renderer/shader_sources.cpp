// Views of the embedded shader texts.

#include "renderer/shader_sources.hpp"

#include <cstddef>
#include <cstdint>

namespace zelvo::launcher::renderer::shader_sources {

namespace embedded {
// Every text comes as a byte array and a separate length. The arrays are declared without a bound,
// so sizeof cannot be used on them here and the length has to come from the matching _size
// constant. The extern is needed because a const at namespace scope otherwise has internal linkage
// and would not refer to a definition elsewhere.
extern const std::uint8_t lit_models_vert[];
extern const std::size_t lit_models_vert_size;
extern const std::uint8_t lit_models_frag[];
extern const std::size_t lit_models_frag_size;
extern const std::uint8_t fullscreen_vert[];
extern const std::size_t fullscreen_vert_size;
extern const std::uint8_t static_contours_frag[];
extern const std::size_t static_contours_frag_size;
extern const std::uint8_t circular_iris_frag[];
extern const std::size_t circular_iris_frag_size;
extern const std::uint8_t core_framebuffer_frag[];
extern const std::size_t core_framebuffer_frag_size;
extern const std::uint8_t present_frag[];
extern const std::size_t present_frag_size;
extern const std::uint8_t ui_rectangles_vert[];
extern const std::size_t ui_rectangles_vert_size;
extern const std::uint8_t ui_rectangles_frag[];
extern const std::size_t ui_rectangles_frag_size;
extern const std::uint8_t text_vert[];
extern const std::size_t text_vert_size;
extern const std::uint8_t text_frag[];
extern const std::size_t text_frag_size;
}  // namespace embedded

namespace {
// Wraps the bytes without copying them; the arrays have static storage, so the view stays valid
// while the program runs. The length is taken from size and no terminating zero is looked for, so
// a caller handing data() to GL must hand over size() as well.
std::string_view view(const std::uint8_t* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}
}  // namespace

// Each accessor must pair an array with its own size: a smaller one would cut the GLSL text short,
// a larger one would read past the array.
std::string_view lit_models_vertex() { return view(embedded::lit_models_vert, embedded::lit_models_vert_size); }
std::string_view lit_models_fragment() { return view(embedded::lit_models_frag, embedded::lit_models_frag_size); }
std::string_view fullscreen_vertex() { return view(embedded::fullscreen_vert, embedded::fullscreen_vert_size); }
std::string_view static_contours_fragment() {
    return view(embedded::static_contours_frag, embedded::static_contours_frag_size);
}
std::string_view circular_iris_fragment() {
    return view(embedded::circular_iris_frag, embedded::circular_iris_frag_size);
}
std::string_view core_framebuffer_fragment() {
    return view(embedded::core_framebuffer_frag, embedded::core_framebuffer_frag_size);
}
std::string_view present_fragment() { return view(embedded::present_frag, embedded::present_frag_size); }
std::string_view ui_rectangles_vertex() {
    return view(embedded::ui_rectangles_vert, embedded::ui_rectangles_vert_size);
}
std::string_view ui_rectangles_fragment() {
    return view(embedded::ui_rectangles_frag, embedded::ui_rectangles_frag_size);
}
std::string_view text_vertex() { return view(embedded::text_vert, embedded::text_vert_size); }
std::string_view text_fragment() { return view(embedded::text_frag, embedded::text_frag_size); }

}  // namespace zelvo::launcher::renderer::shader_sources
