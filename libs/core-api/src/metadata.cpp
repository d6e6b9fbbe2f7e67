// Artwork addresses: the service's record address and image address, the test that an address
// belongs to the service (through libcurl's URL parser), the art-entry choice and the thumbnail
// repository's address for a title.

#include "zelvo/core-api/metadata.hpp"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "zelvo/common/text.hpp"

namespace zelvo::metadata {
namespace {

// unique_ptr calls this only for a non-null handle, so each early return in parse_url frees what
// was created.
struct UrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
// Strings handed out by curl_url_get belong to the caller and must be released with curl_free, not
// delete.
struct CurlStringDeleter {
    void operator()(char* s) const noexcept { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// One part of a parsed address; none when the address lacks it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    // libcurl reports an absent user, password or port as an error code, so absence and failure
    // both come out as none.
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // Takes ownership before the copy is made, so the buffer is freed even if building the string
    // throws.
    CurlString owned(raw);
    return std::string(raw);
}

std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Gives a null handle when the address does not parse. No flags are passed, so libcurl does not
// guess a scheme, and text without one is refused.
UrlHandle parse_url(std::string_view address) {
    UrlHandle url(curl_url());
    if (!url) return nullptr;
    const std::string text(address);
    // libcurl reads up to the first NUL. Without this test only the front of such an address would
    // be examined while the caller went on holding the whole.
    if (text.find('\0') != std::string::npos) return nullptr;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

struct ServiceAddress {
    std::string base;
    std::string host;
};

// ZELVO_ARTWORK_BASE replaces the built-in address if it parses and has a host; otherwise the
// built-in pair is kept. Base and host are chosen together, so the host test matches the addresses
// that are built.
ServiceAddress read_service_address() {
    ServiceAddress address{std::string(ARTWORK_BASE_URL), std::string(ARTWORK_SERVICE_HOST)};
    const char* env = std::getenv("ZELVO_ARTWORK_BASE");
    if (env == nullptr || *env == '\0') return address;
    std::string base(env);
    while (!base.empty() && base.back() == '/') base.pop_back();
    const UrlHandle url = parse_url(base);
    if (!url) return address;
    const auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return address;
    return {std::move(base), ascii_lower(*host)};
}

// The environment is read once, at first use, and later changes have no effect. The views returned
// by artwork_base_url and artwork_service_host point into this static and stay valid while the
// program runs.
const ServiceAddress& service_address() {
    static const ServiceAddress address = read_service_address();
    return address;
}

// The characters RFC 3986 lets stand unescaped in any part of an address.
bool is_unreserved(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so a UTF-8 character becomes several escapes: a space gives %20 and é gives
// %C3%A9.
std::string encode(std::string_view text, bool keep_slash) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Without the cast a byte above 0x7F could be negative, and the digit index below would
        // fall outside the table.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || (keep_slash && c == '/')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

std::string_view artwork_base_url() { return service_address().base; }
std::string_view artwork_service_host() { return service_address().host; }

std::string artwork_url(const GameKey& key) {
    return fmt::format("{}/{}", artwork_base_url(), fmt::format("{}/{}", system_slug(key.system), key.identity));
}

// The entry travels in the query. Its slashes stay as they are, but an ampersand becomes %26 and
// so cannot start another parameter.
std::string art_url(const GameKey& key, std::string_view entry) {
    return fmt::format("{}?art={}", artwork_url(key), percent_encode_keep_slash(entry));
}

// Compares parsed parts, not text, so a host that merely begins with the service's name is
// refused. The address must have the https scheme, the service's host and port 443, and no user or
// password.
bool is_artwork_service_url(std::string_view address) {
    const UrlHandle url = parse_url(address);
    if (!url) return false;
    const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme || *scheme != "https") return false;
    const auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || ascii_lower(*host) != artwork_service_host()) return false;
    // The flag makes libcurl supply 443 for an https address that names no port. Without it such
    // an address would give none and be refused.
    const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port || *port != "443") return false;
    if (const auto user = url_part(url.get(), CURLUPART_USER); user && !user->empty()) return false;
    if (const auto password = url_part(url.get(), CURLUPART_PASSWORD); password && !password->empty()) return false;
    return true;
}

// Accepts the exact name or the name followed by an underscore. With prefix "box/" and key "us",
// both "box/us" and "box/us_2" match but "box/usa" does not. The first match in the list wins.
std::optional<std::string> match_art_entry(std::span<const std::string> art, std::string_view prefix,
                                           std::string_view key) {
    const std::string candidate = fmt::format("{}{}", prefix, key);
    const std::string with_suffix = fmt::format("{}_", candidate);
    for (const std::string& entry : art) {
        if (entry == candidate || entry.starts_with(with_suffix)) return entry;
    }
    return std::nullopt;
}

// Goes from the most to the least wanted: the caller's regions in order, each with its keys in
// order, then the fallback regions, then any entry of the kind. None means the list holds nothing
// of that kind.
std::optional<std::string> pick_art_variant(std::span<const std::string> art, std::string_view kind,
                                            std::span<const Region> regions) {
    const std::string prefix = fmt::format("{}/", kind);
    for (const Region& region : regions) {
        // A tag beyond the table uses the row for other regions, which keeps the index in range.
        const std::size_t tag = region.tag < REGION_ART_KEYS.size() ? region.tag : Region::other_tag;
        for (const std::string_view key : REGION_ART_KEYS[tag]) {
            // An empty key marks the end of a row's used places.
            if (key.empty()) break;
            if (auto hit = match_art_entry(art, prefix, key)) return hit;
        }
    }
    for (const std::string_view key : FALLBACK_ART_REGIONS) {
        if (auto hit = match_art_entry(art, prefix, key)) return hit;
    }
    for (const std::string& entry : art) {
        if (entry.starts_with(prefix)) return entry;
    }
    return std::nullopt;
}

std::string thumbnail_system_folder(System system) {
    std::string name = static_cast<std::uint8_t>(system) == 0 ? "Nintendo - Super Nintendo Entertainment System"
                                                              : "Nintendo - Game Boy Advance";
    // The folder is spelled with underscores, as in Nintendo_-_Game_Boy_Advance.
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

// Puts an underscore in place of each listed character and keeps the rest, so "A/B: C" becomes
// "A_B_ C".
std::string sanitize_thumbnail_name(std::string_view title) {
    std::string out(title);
    for (char& c : out) {
        switch (c) {
            case '&':
            case '*':
            case '/':
            case ':':
            case '`':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|':
            case '"': c = '_'; break;
            default: break;
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) { return encode(text, false); }
std::string percent_encode_keep_slash(std::string_view text) { return encode(text, true); }

// Replacement must come before encoding, which would hide an ampersand as %26. The title "Tom &
// Co" becomes "Tom _ Co" and then "Tom%20_%20Co". A title of nothing but white space gives none.
std::optional<std::string> thumbnail_url(System system, std::string_view title) {
    const std::string_view trimmed = text::trim_white_space(title);
    if (trimmed.empty()) return std::nullopt;
    return fmt::format("{}/{}/master/Named_Boxarts/{}.png", THUMBNAIL_BASE_URL, thumbnail_system_folder(system),
                       percent_encode(sanitize_thumbnail_name(trimmed)));
}

}  // namespace zelvo::metadata

namespace zelvo::cover {

std::string no_box_front_art(const GameKey& key) { return fmt::format("no box front art for {}", key.identity); }

}  // namespace zelvo::cover
