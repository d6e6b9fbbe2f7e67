#pragma once
// A decoded prompt glyph: recoloured to the prompt ink, cropped to its visible pixels, with the
// place of the crop in the full image; and the pixels the text renderer is given for one size.

#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace zelvo::launcher::prompts
