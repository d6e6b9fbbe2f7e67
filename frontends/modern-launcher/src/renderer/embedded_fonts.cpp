// The table of font faces compiled into the program.

#include <cstddef>
#include <cstdint>

#include "renderer/text.hpp"

namespace zelvo::launcher::renderer {

namespace embedded_font_bytes {
// Each array is declared without a bound, so its length has to come from the matching size
// constant. The extern is needed because a const at namespace scope otherwise has internal
// linkage.
extern const std::uint8_t plex_sans_regular[];
extern const std::size_t plex_sans_regular_size;
extern const std::uint8_t plex_sans_semibold[];
extern const std::size_t plex_sans_semibold_size;
extern const std::uint8_t plex_mono_regular[];
extern const std::size_t plex_mono_regular_size;
}  // namespace embedded_font_bytes

std::span<const EmbeddedFace> embedded_faces() noexcept {
    namespace b = embedded_font_bytes;
    // Static storage: the table is built on the first call and outlives the returned span.
    static const EmbeddedFace faces[] = {
        {"IBM Plex Sans Regular", {b::plex_sans_regular, b::plex_sans_regular_size}},
        {"IBM Plex Sans SemiBold", {b::plex_sans_semibold, b::plex_sans_semibold_size}},
        {"IBM Plex Mono Regular", {b::plex_mono_regular, b::plex_mono_regular_size}},
    };
    return faces;
}

}  // namespace zelvo::launcher::renderer
