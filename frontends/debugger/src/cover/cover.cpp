/*
 * Looks for a picture in up to three blocking requests: the service's record, the variant that
 * record names, and the request's fallback address. A failure in either of the first two leads to
 * the third. The helpers return errors as text, and fetch_box_front logs them and gives its caller
 * only a picture or nothing. apply_cover is the separate last step that changes the core.
 */
#include "cover/cover.hpp"

#include <expected>
#include <span>

#include "zelvo/artwork/client.hpp"
#include "zelvo/artwork/decode.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/core-api/metadata.hpp"

namespace zelvo::debugger::cover {
namespace {

constinit log::Target cover_log{"zelvo_debugger::cover"};

artwork::FetchOptions options(int redirects) {
    return {.user_agent = std::string(user_agent), .max_redirects = redirects};
}

std::expected<Image, std::string> picture_at(const std::string& url, int redirects) {
    auto bytes = artwork::fetch_bytes(url, artwork::image_limit, options(redirects));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto decoded = artwork::decode_rgba(*bytes);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return Image{decoded->width, decoded->height, std::move(decoded->pixels)};
}

std::expected<std::string, std::string> service_picture_url(const CoverRequest& request) {
    auto body = artwork::fetch_bytes(metadata::artwork_url(request.game_key), artwork::metadata_limit, options(0));
    if (!body) return std::unexpected(std::move(body.error()));
    auto record = metadata::Metadata::from_json(std::span<const std::uint8_t>(*body));
    if (!record) return std::unexpected(std::move(record.error()));
    std::span<const Region> regions;
    // A one-element view into the request's own optional, so it is valid only while the request
    // lives. Without a region the span stays empty.
    if (request.region) regions = std::span<const Region>(&*request.region, 1);
    const auto entry = metadata::pick_art_variant(record->art, box_front_kind, regions);
    if (!entry) return std::unexpected(::zelvo::cover::no_box_front_art(request.game_key));
    return metadata::art_url(request.game_key, *entry);
}

}  // namespace

std::optional<Image> fetch_box_front(const CoverRequest& request) {
    auto url = service_picture_url(request);
    if (url) {
        auto picture = picture_at(*url, 0);
        if (picture) return std::move(*picture);
        ZELVO_DEBUG(cover_log, "cover from the artwork service: {}", picture.error());
    } else {
        ZELVO_DEBUG(cover_log, "cover record from the artwork service: {}", url.error());
    }
    if (!request.fallback) return std::nullopt;
    auto picture = picture_at(request.fallback->str(), artwork::max_redirects_allowed);
    if (picture) return std::move(*picture);
    ZELVO_DEBUG(cover_log, "cover from the thumbnail repository: {}", picture.error());
    return std::nullopt;
}

void apply_cover(DebugCore& core, CoverState& state, std::shared_ptr<const Image> image) {
    // The core must get the picture first, because the panel is copied from it next. A new panel
    // object is made, so holders of the old pointer see no change.
    core.set_cover_art(std::move(image));
    state.panel = std::make_shared<const CartridgePanel>(core.cartridge_panel());
}

}  // namespace zelvo::debugger::cover
