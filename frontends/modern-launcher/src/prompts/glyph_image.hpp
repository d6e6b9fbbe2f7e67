#pragma once
// A decoded prompt glyph: recoloured to the prompt ink, cropped to its visible pixels, with the
// place of the crop in the full image; and the pixels the text renderer is given for one size.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "draw/frame.hpp"
#include "prompts/prompts.hpp"

namespace zelvo::launcher::prompts {

struct PromptImage {
    std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ContentRect content{1, 1, 0, 0};  // of the crop within the full image
};

// From a full straight-RGBA image; an image with no visible pixel gives an empty crop.
PromptImage crop_glyph(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Colour pixels at w x h: zeros for an empty crop, the crop itself at its own size, else resampled.
std::vector<std::uint8_t> glyph_pixels(const PromptImage& image, std::uint32_t width, std::uint32_t height);

// The built-in glyph `id` (below 58), decoded, recoloured and cropped on its first request and kept
// for the process.
const PromptImage& glyph_image(std::uint16_t id);

inline constexpr std::uint16_t alert_icon_bit = 0x8000;

// The icon pictures of the interface: glyphs 0 to 57 in colour at any size, the warning (0x8000)
// and error (0x8001) icons as coverage masks; nothing for any other id or a zero size.
std::optional<draw::IconRaster> rasterize_icon(std::uint16_t id, std::uint32_t width, std::uint32_t height,
                                               float scale);
// The alert icon's coverage, drawn from its SVG text at w x h; none when it cannot be drawn.
std::optional<std::vector<std::uint8_t>> rasterize_svg_alpha(std::string_view svg, std::uint32_t width,
                                                             std::uint32_t height);

}  // namespace zelvo::launcher::prompts
