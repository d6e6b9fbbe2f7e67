// The wheel logo of a cartridge for the player's list: the game and its region name the file in the
// shared artwork cache, which answers when it can, else the service's metadata names the
// wheel image that best fits the region, which is downloaded and cached.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zelvo/artwork/client.hpp"
#include "zelvo/artwork/disk_cache.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::ffi {
namespace {

constexpr std::uint8_t no_region = 255;

}  // namespace

std::vector<std::string_view> wheel_region_codes(std::uint8_t region_code) {
    std::vector<std::string_view> codes;
    // The same preference lists choose every kind of art from the service.
    if (region_code >= metadata::REGION_ART_KEYS.size()) return codes;
    for (const std::string_view code : metadata::REGION_ART_KEYS[region_code]) {
        if (!code.empty()) codes.push_back(code);
    }
    return codes;
}

std::string wheel_cache_name(std::uint8_t region_code) {
    return fmt::format("wheel-{}", fmt::join(wheel_region_codes(region_code), "-"));
}

namespace detail {

Result<std::vector<std::uint8_t>> fetch_wheel_for(const CartridgeInfo& info) {
    const GameKey key = info.game_key();
    const std::uint8_t region_code = info.region ? info.region->tag : no_region;
    const std::filesystem::path cache_file = artwork::game_dir(key) / wheel_cache_name(region_code);

    if (auto cached = artwork::read_limited(cache_file, artwork::image_limit)) return std::move(*cached);

    const std::string address = metadata::artwork_url(key);
    auto reply = artwork::fetch_bytes(address, artwork::metadata_limit);
    if (!reply) return std::unexpected(fmt::format("metadata unavailable: {}", reply.error()));
    auto record = metadata::Metadata::from_json(std::span<const std::uint8_t>(*reply));
    if (!record) return std::unexpected(fmt::format("invalid artwork metadata: {}", record.error()));

    std::vector<Region> regions;
    if (info.region) regions.push_back(*info.region);
    const std::optional<std::string> entry = metadata::pick_art_variant(record->art, "wheel", regions);
    if (!entry) return std::vector<std::uint8_t>{};

    auto image = artwork::fetch_bytes(metadata::art_url(key, *entry), artwork::image_limit);
    if (!image) return std::unexpected(std::move(image.error()));
    artwork::write_cached(cache_file, *image);
    return std::move(*image);
}

}  // namespace detail
}  // namespace zelvo::ffi
