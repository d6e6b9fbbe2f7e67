#include "prompts/glyph_image.hpp"

#include <algorithm>

#include "prompts/resample.hpp"

namespace zelvo::launcher::prompts {

PromptImage crop_glyph(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
        }
    }
    PromptImage image;
    if (x1 <= x0 || y1 <= y0) {
        return image;
    }
    image.width = x1 - x0;
    image.height = y1 - y0;
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const auto* px = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            image.rgba.insert(image.rgba.end(), {43, 39, 49, px[3]});  // the prompt ink, alpha kept
        }
    }
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    image.content = {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x1) / w,
                     static_cast<float>(y1) / h};
    return image;
}

std::vector<std::uint8_t> glyph_pixels(const PromptImage& image, std::uint32_t width, std::uint32_t height) {
    if (image.width == 0 || image.height == 0) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0);
    }
    if (image.width == width && image.height == height) {
        return image.rgba;
    }
    return resample_lanczos3(image.rgba, image.width, image.height, width, height);
}

}  // namespace zelvo::launcher::prompts
