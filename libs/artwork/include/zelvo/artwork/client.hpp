#pragma once
// The artwork service client: one GET request for a metadata record or an image file, with the
// user's key attached only for HTTPS addresses of the service, and the choice of the variant of an
// art kind that fits a release's region.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::artwork {

inline constexpr std::uint64_t metadata_limit = 524'288;  // a metadata reply
inline constexpr std::uint64_t image_limit = 8'388'608;   // an image file

inline constexpr std::string_view key_rejected_text = "Artwork API key rejected; update it in Settings";
inline constexpr std::string_view rate_limited_text = "Artwork rate limit reached; try later or set a key in Settings";

inline constexpr int max_redirects_allowed = 3;

struct FetchOptions {
    // Sent as the User-Agent header when set (the debugger sends "debugger"); else libcurl sends none.
    std::optional<std::string> user_agent;
    // Redirects followed, at most max_redirects_allowed, each only to an https address; the service's
    // own addresses never follow one. A redirected request never carries the key.
    int max_redirects = 0;
};

// The body (at most `limit` bytes) or an error text: the two texts above for 401/403 and 429, else
// the transport's own description. A body that passes the limit fails as soon as it does.
std::expected<std::vector<std::uint8_t>, std::string> fetch_bytes(std::string_view url, std::uint64_t limit,
                                                                  const FetchOptions& options = {});

// The service's region text for a Region tag ("wor" for 14, 18, 255 and anything unknown).
std::string_view art_region_code(std::uint8_t region_tag) noexcept;

// The variant "<kind>/<region>" when listed, else the byte-wise smallest "<kind>/<region>_<digits>",
// else none. No other region is tried.
std::optional<std::string> pick_variant(std::span<const std::string> art, std::string_view kind,
                                        std::uint8_t region_tag);

}  // namespace zelvo::artwork
