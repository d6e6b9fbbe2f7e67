/*
 * Turns icon ids into pixels of a requested size. rasterize_icon chooses the path: ids below
 * glyph_count use the embedded PNGs, and ids with alert_icon_bit use an embedded SVG that yields
 * alpha only. A PNG is decoded, cropped to its visible part and recoloured on first use, then kept
 * until the program ends, while scaling is done anew for each request. An unknown id gives an
 * empty result from rasterize_icon but aborts the program in glyph_image.
 */
#include "prompts/glyph_image.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "prompts/resample.hpp"

namespace zelvo::launcher::prompts {

// rgba must hold width x height x 4 bytes. The first pass finds the box around all pixels with
// non-zero alpha, its right and bottom ends exclusive; the second copies that box.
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
    // Nothing is visible; the zero size tells glyph_pixels to return transparent pixels.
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
    // The crop box as fractions of the uncropped image: columns 16 to 112 of 128 become 0.125 and
    // 0.875.
    image.content = {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x1) / w,
                     static_cast<float>(y1) / h};
    return image;
}

std::vector<std::uint8_t> glyph_pixels(const PromptImage& image, std::uint32_t width, std::uint32_t height) {
    if (image.width == 0 || image.height == 0) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0);
    }
    // At its own size the image is copied unfiltered.
    if (image.width == width && image.height == height) {
        return image.rgba;
    }
    return resample_lanczos3(image.rgba, image.width, image.height, width, height);
}

}  // namespace zelvo::launcher::prompts

namespace zelvo::launcher::prompts {

namespace embedded {
struct GlyphBytes {
    const std::uint8_t* bytes;
    std::size_t size;
};
extern const GlyphBytes glyph_files[glyph_count];
extern const std::uint8_t warning_icon_svg[];
extern const std::size_t warning_icon_svg_size;
extern const std::uint8_t error_icon_svg[];
extern const std::size_t error_icon_svg_size;
}  // namespace embedded

const PromptImage& glyph_image(std::uint16_t id) {
    if (id >= glyph_count) std::abort();
    // One flag per glyph, so threads wait for each other only over the same image. The slots never
    // move and are written once, which keeps returned references valid.
    static std::array<std::once_flag, glyph_count> once;
    static std::array<PromptImage, glyph_count> slots;
    std::call_once(once[id], [id] {
        const auto& file = embedded::glyph_files[id];
        int w = 0, h = 0, channels = 0;
        // The 4 asks for RGBA whatever the file's own format, as crop_glyph expects.
        stbi_uc* rgba = stbi_load_from_memory(file.bytes, static_cast<int>(file.size), &w, &h, &channels, 4);
        if (rgba == nullptr) {
            std::fprintf(stderr, "The built-in prompt image %u must be a valid PNG\n", static_cast<unsigned>(id));
            std::abort();
        }
        slots[id] = crop_glyph({rgba, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4},
                               static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        // crop_glyph has copied what it needs, so the decoded buffer can go.
        stbi_image_free(rgba);
    });
    return slots[id];
}

std::optional<draw::IconRaster> rasterize_icon(std::uint16_t id, std::uint32_t width, std::uint32_t height, float) {
    // The flag tells the two layouts apart: false for four bytes per pixel, true for the one alpha
    // byte of the alert icons.
    if (id < glyph_count) return draw::IconRaster{glyph_pixels(glyph_image(id), width, height), false};
    if ((id & alert_icon_bit) == 0) return std::nullopt;
    std::string_view svg;
    // The low 15 bits pick the icon: 0 the warning, 1 the error.
    switch (id & 0x7fffU) {
        case 0:
            svg = {reinterpret_cast<const char*>(embedded::warning_icon_svg), embedded::warning_icon_svg_size};
            break;
        case 1: svg = {reinterpret_cast<const char*>(embedded::error_icon_svg), embedded::error_icon_svg_size}; break;
        default: return std::nullopt;
    }
    auto alpha = rasterize_svg_alpha(svg, width, height);
    if (!alpha) return std::nullopt;
    return draw::IconRaster{std::move(*alpha), true};
}

}  // namespace zelvo::launcher::prompts
