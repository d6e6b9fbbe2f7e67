// Uploading artwork images and checking their pyramids.

#include "renderer/artwork.hpp"

#include <algorithm>
#include <bit>

namespace zelvo::launcher::renderer {

// Walks the levels from the full-size base down to 1x1 and returns the text of the first check
// that fails.
std::expected<void, std::string> validate_artwork_image(const ArtworkImageView& image,
                                                        std::uint32_t max_texture_dimension) {
    if (image.width < 1 || image.height < 1 || image.width > max_texture_dimension ||
        image.height > max_texture_dimension)
        return std::unexpected("artwork dimensions exceed device limits");
    const std::uint32_t largest = std::max(image.width, image.height);
    // A 600x400 image has a largest side of 600, and bit_width gives 10 levels. The base is stored
    // apart from the others, so levels must hold exactly 9 entries.
    const std::size_t expected_levels = static_cast<std::size_t>(std::bit_width(largest));  // floor(log2) + 1
    if (image.levels.size() + 1 != expected_levels)
        return std::unexpected("artwork must contain a complete worker-generated mip pyramid");
    std::uint32_t w = image.width, h = image.height;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < expected_levels; ++i) {
        const std::uint32_t lw = i == 0 ? image.width : image.levels[i - 1].width;
        const std::uint32_t lh = i == 0 ? image.height : image.levels[i - 1].height;
        const std::size_t length = i == 0 ? image.base.size() : image.levels[i - 1].bytes.size();
        if (lw != w || lh != h) return std::unexpected("artwork mip dimensions are out of order");
        // Four bytes per texel. The cast widens w before the multiplication, so the product is
        // formed in 64 bits.
        if (length != static_cast<std::uint64_t>(w) * h * 4)
            return std::unexpected("artwork mip byte count does not match dimensions");
        if (total + length < total) return std::unexpected("artwork byte count overflow");
        total += length;
        // Each side halves rounding down and stops at 1, so 5x3 is followed by 2x1 and then 1x1.
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return {};
}

// Level 0 comes from base and level i + 1 from levels[i], so the texture is created with one level
// more than levels holds.
ArtworkTexture upload_artwork(const gpu::Sampler& sampler, const ArtworkImageView& image) {
    ArtworkTexture out;
    out.texture = gpu::Texture("worker-filtered artwork sRGB", gpu::TextureFormat::rgba8_srgb, image.width,
                               image.height, static_cast<std::uint32_t>(1 + image.levels.size()));
    out.texture.write_level(0, image.width, image.height, image.base);
    // byte_size sums the source bytes of every level; the residency code charges this figure
    // against its budget.
    out.byte_size = image.base.size();
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const auto& level = image.levels[i];
        out.texture.write_level(static_cast<std::uint32_t>(i + 1), level.width, level.height, level.bytes);
        out.byte_size += level.bytes.size();
    }
    out.bind_group = gpu::TextureBinding{out.texture.id(), sampler.id()};
    return out;
}

}  // namespace zelvo::launcher::renderer
