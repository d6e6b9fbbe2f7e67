#pragma once
// The records of the artwork pipeline: the key of a request and of a cached entry, one decoded
// surface with its mip pyramid, and the bundle of one game's surfaces with its accent colour.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace zelvo::artwork_cache {

// One artwork request: the game, the largest base edge wanted, its release region and console.
struct ArtworkKey {
    std::string game_key;  // the ROM's SHA-1 text; names the cache folder and ends the service address
    std::uint32_t max_edge = 1024;
    Region region{255, 0};  // tag 255: no region; the raw code counts only with tag 18
    System system = System::Snes;

    friend bool operator==(const ArtworkKey& a, const ArtworkKey& b) noexcept { return a.order() == b.order(); }
    friend auto operator<=>(const ArtworkKey& a, const ArtworkKey& b) noexcept { return a.order() <=> b.order(); }

private:
    std::tuple<const std::string&, std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t> order() const noexcept {
        const std::uint8_t code = region.tag == Region::other_tag ? region.code : 0;
        return {game_key, max_edge, static_cast<std::uint8_t>(system), region.tag, code};
    }
};

struct MipLevel {
    std::vector<std::uint8_t> pixels;  // 8-bit RGBA, width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A decoded surface: the base level in sRGB RGBA (not premultiplied), the levels below it down to
// 1 x 1, and the mean linear colour of the base level's border.
struct ArtworkImage {
    std::vector<std::uint8_t> pixels;
    std::vector<MipLevel> mips;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<float, 3> edge_color{1.0F, 1.0F, 1.0F};
};

using Colour3 = std::array<float, 3>;

struct ArtworkBundle {
    std::string title;
    std::vector<std::string> messages;  // "<surface>: <why>" for each surface that failed to decode
    std::optional<ArtworkImage> front;
    std::optional<ArtworkImage> back;
    std::optional<ArtworkImage> spine;
    std::optional<ArtworkImage> label;
    std::optional<ArtworkImage> label_top;
    Colour3 accent_srgb{};
    Colour3 accent_linear{};

    // Pixel bytes of every level of every surface plus the texts: what the bundle counts for in
    // the in-memory cache's budget.
    std::uint64_t byte_size() const noexcept;
};

}  // namespace zelvo::artwork_cache
