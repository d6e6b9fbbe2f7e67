#pragma once
// Artwork on the GPU: decoded images with their complete sRGB mip pyramids become textures, and
// the renderer keeps a bounded set of them per game, evicting the least recently drawn.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "draw/upload.hpp"
#include "renderer/gpu.hpp"

namespace zelvo::launcher::renderer {

// The views and keys of artwork uploads are shared with the tick, which hands them over.
using draw::ArtworkBundleView;
using draw::ArtworkImageView;
using draw::ArtworkKey;
using draw::ArtworkKeyHash;
using draw::MipLevelView;

struct ArtworkTexture {
    gpu::Texture texture;            // "worker-filtered artwork sRGB"
    gpu::TextureBinding bind_group;  // "texture": the texture with the sampler given at upload
    std::uint64_t byte_size = 0;
};

struct ResidentArtwork {
    std::map<std::uint8_t, ArtworkTexture> textures;  // by SurfaceRole value: 0, 1, 2, 4
    std::optional<ArtworkTexture> label_top;
    std::optional<std::array<float, 3>> edge_color;
    std::uint64_t bytes = 0;
    std::uint64_t last_used = 0;
};

// GPU artwork budgets of the three quality settings, in bytes.
inline constexpr std::uint64_t artwork_budget_low = 50'331'648;
inline constexpr std::uint64_t artwork_budget_medium = 134'217'728;
inline constexpr std::uint64_t artwork_budget_high = 268'435'456;
inline constexpr std::size_t max_resident_artwork_sets = 128;

// Checks that an image is a complete pyramid within the device's limits; the first failure's text.
std::expected<void, std::string> validate_artwork_image(const ArtworkImageView& image,
                                                        std::uint32_t max_texture_dimension);

// Creates the texture of an image that passed validation and writes every level.
ArtworkTexture upload_artwork(const gpu::Sampler& sampler, const ArtworkImageView& image);

}  // namespace zelvo::launcher::renderer
