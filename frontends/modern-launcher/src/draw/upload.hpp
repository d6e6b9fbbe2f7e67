#pragma once
// What the tick hands to the GPU side: the game picture and the artwork of the shown games, as
// views of CPU memory, through an interface the renderer implements. The application state stays
// free of GPU types; without a renderer (tests, start-up) nothing is uploaded.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace zelvo::launcher::draw {

// One level of an image's pyramid below the base: RGBA8 sRGB rows, top row first.
struct MipLevelView {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> bytes;
};

// A decoded artwork image as the workers deliver it: base pixels and the levels below them.
struct ArtworkImageView {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> base;
    std::span<const MipLevelView> levels;
    std::optional<std::array<float, 3>> edge_color;  // linear RGB
};

// The images of one game, each optional.
struct ArtworkBundleView {
    std::optional<ArtworkImageView> front, back, spine, label, label_top;
};

// The game and size the artwork was made for; compared field by field.
struct ArtworkKey {
    std::string game_key;
    std::uint32_t max_edge = 0;
    std::uint8_t system = 0;
    std::uint8_t region = 255;
    friend bool operator==(const ArtworkKey&, const ArtworkKey&) = default;
};

struct ArtworkKeyHash {
    std::size_t operator()(const ArtworkKey& key) const noexcept {
        std::size_t h = std::hash<std::string>{}(key.game_key);
        h ^= (static_cast<std::size_t>(key.max_edge) << 16) ^ (static_cast<std::size_t>(key.system) << 8) ^ key.region;
        return h;
    }
};

// Which texture sets can be drawn now.
class ArtworkResidence {
public:
    virtual bool holds_artwork(const ArtworkKey& key) const = 0;

protected:
    ~ArtworkResidence() = default;
};

// The uploads of a tick. The meanings of the results are the renderer's (renderer/renderer.hpp).
class FrameUploads : public ArtworkResidence {
public:
    virtual void upload_game_picture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
    virtual void apply_artwork_budget(std::uint64_t budget) = 0;
    virtual std::expected<bool, std::string> upload_artwork_bundle(const ArtworkKey& key,
                                                                   const ArtworkBundleView& bundle) = 0;

protected:
    ~FrameUploads() = default;
};

}  // namespace zelvo::launcher::draw
