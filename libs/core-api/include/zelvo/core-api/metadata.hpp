#pragma once
// Addresses of game artwork: the artwork web service (known by a game's key) and the public
// thumbnail repository (known by a game's catalogue title), the service's JSON record, and the
// choice of one art entry for a kind of art and a cartridge's region. Pure functions, no requests.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace zelvo::metadata {

// The artwork service's base address and host. ZELVO_ARTWORK_BASE replaces the base as a whole
// (scheme, host and port), read once per process; the host then follows from it.
inline constexpr std::string_view ARTWORK_BASE_URL = "https://artwork.zelvo.dev";
inline constexpr std::string_view ARTWORK_SERVICE_HOST = "artwork.zelvo.dev";
inline constexpr std::string_view THUMBNAIL_BASE_URL = "https://raw.githubusercontent.com/libretro-thumbnails";

// The base and host in force: the constants, or those of ZELVO_ARTWORK_BASE.
std::string_view artwork_base_url();
std::string_view artwork_service_host();

// Region keys to try for each Region tag 0..18, and the keys tried after them.
inline constexpr std::array<std::array<std::string_view, 3>, 19> REGION_ART_KEYS = {{
    {"jp"},
    {"us"},
    {"eu"},
    {"ss", "eu"},
    {"fi", "ss", "eu"},
    {"dk", "ss", "eu"},
    {"fr", "eu"},
    {"nl", "eu"},
    {"sp", "eu"},
    {"de", "eu"},
    {"it", "eu"},
    {"cn", "jp"},
    {"id", "eu"},
    {"kr", "us"},
    {"wor"},
    {"ca", "us", "fr"},
    {"br"},
    {"au", "eu"},
    {"wor"},
}};
inline constexpr std::array<std::string_view, 10> FALLBACK_ART_REGIONS = {"wor", "us", "eu", "jp", "de",
                                                                          "fr",  "sp", "au", "br", "ss"};

// The artwork service's record for one game.
struct Metadata {
    std::string title;
    std::vector<std::string> art;
    friend bool operator==(const Metadata&, const Metadata&) = default;

    // Reads the reply body: {"title": ..., "art": [...]} or ["title", [...]]. The error is the
    // reader's message with its position (" at line L column C").
    static std::expected<Metadata, std::string> from_json(std::span<const std::uint8_t> body);
    static std::expected<Metadata, std::string> from_json(std::string_view body);
};

// "<base>/<slug>/<identity>".
std::string artwork_url(const GameKey& key);
// "<base>/<slug>/<identity>?art=<entry>", with the entry percent-encoded except for '/', so a reply
// cannot add parameters or break the address.
std::string art_url(const GameKey& key, std::string_view entry);
// True only for an https address of the service host on port 443, without user name or password.
bool is_artwork_service_url(std::string_view url);

// The entry of kind `kind` for the first region that has one, then the fallback regions, then the
// first entry of the kind at all.
std::optional<std::string> pick_art_variant(std::span<const std::string> art, std::string_view kind,
                                            std::span<const Region> regions);
// The first entry equal to "<prefix><key>" or beginning with "<prefix><key>_".
std::optional<std::string> match_art_entry(std::span<const std::string> art, std::string_view prefix,
                                           std::string_view key);

// The repository's box-front image for a title; none for an empty or blank title.
std::optional<std::string> thumbnail_url(System system, std::string_view title);
std::string thumbnail_system_folder(System system);
std::string sanitize_thumbnail_name(std::string_view title);
// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case digits).
std::string percent_encode(std::string_view text);
// As percent_encode, keeping '/' as well (for an art entry in a query).
std::string percent_encode_keep_slash(std::string_view text);

}  // namespace zelvo::metadata

namespace zelvo::cover {

// The cover fetch's error for a game without a matching box-front entry.
std::string no_box_front_art(const GameKey& key);

}  // namespace zelvo::cover
