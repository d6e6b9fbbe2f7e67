#pragma once
// Decoded artwork given a mip pyramid filtered in linear light, capped to the base size a render
// quality wants, with the mean colour of its border; and the accent colour of a game, the
// dominant saturated hue of its box front chosen in OKLab.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "artwork_cache/artwork.hpp"
#include "zelvo/artwork/decode.hpp"

namespace zelvo::artwork_cache {

inline constexpr std::uint32_t min_base_edge = 64;
inline constexpr std::uint32_t max_base_edge = 2048;

// sRGB byte to linear light, and linear light in steps of 1/4096 back to an sRGB byte; built once
// per process by the first thread that needs them.
const std::array<float, 256>& srgb_to_linear_table();
const std::array<std::uint8_t, 4097>& linear_to_srgb_table();

// A fault of the pipeline's own invariants inside a job; the worker turns it into an error result.
class JobFault : public std::logic_error {
    using std::logic_error::logic_error;
};

// What a decode needs of its job: the request, the bundle's messages and the cancellation check.
struct DecodeContext {
    const ArtworkKey& key;
    std::vector<std::string>& messages;
    std::function<bool()> cancelled;  // empty: never cancelled
};

// One surface: none when cancelled or without bytes (no message), or when decoding fails (then
// "<surface>: <why>" joins the messages).
std::optional<ArtworkImage> decode_artwork(DecodeContext& context, std::string_view surface,
                                           const std::optional<std::vector<std::uint8_t>>& bytes);

// Appends the levels below the base to an image whose `mips` is empty.
void build_mips(ArtworkImage& image);
Colour3 edge_color(const ArtworkImage& image);

struct Accent {
    Colour3 srgb{};
    Colour3 linear{};
};
Accent accent_color(const std::optional<ArtworkImage>& front);
Accent default_accent();

}  // namespace zelvo::artwork_cache
