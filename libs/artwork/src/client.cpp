// The artwork service client over libcurl: one process-wide client (a share of connections, TLS
// sessions and name lookups) that every request uses, each request with its own transfer handle.
// Redirects are not followed; the body is collected under a byte limit and the transfer stops as
// soon as the limit is passed.

#include "zelvo/artwork/client.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "zelvo/core-api/metadata.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::artwork {
namespace {

constexpr long total_time_limit_ms = 15'000;
constexpr long connect_time_limit_ms = 5'000;

// What every transfer shares: connections, TLS sessions and name lookups, each behind its lock.
class Client {
public:
    Client() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_ = curl_share_init();
        if (share_ != nullptr) {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Client::lock);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Client::unlock);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        }
        // A test trusts its own certificate through this; the system's trust store otherwise.
        if (const char* bundle = std::getenv("ZELVO_CA_BUNDLE"); bundle != nullptr && *bundle != '\0') {
            ca_bundle_ = bundle;
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // The client lives for the whole process; transfers of other threads may still run at exit.

    CURLSH* share() const noexcept { return share_; }
    const std::string& ca_bundle() const noexcept { return ca_bundle_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Client*>(self)->locks_[slot(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Client*>(self)->locks_[slot(data)].unlock();
    }
    static std::size_t slot(curl_lock_data data) noexcept {
        const auto index = static_cast<std::size_t>(data);
        return index < lock_count ? index : 0;
    }

    static constexpr std::size_t lock_count = CURL_LOCK_DATA_LAST;
    CURLSH* share_ = nullptr;
    std::string ca_bundle_;
    std::array<std::mutex, lock_count> locks_;
};

Client& client() {
    static Client* const shared = new Client();  // never destroyed, see above
    return *shared;
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

struct Body {
    std::vector<std::uint8_t> bytes;
    std::uint64_t limit = 0;
    bool over_limit = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (n > body.limit - body.bytes.size()) {
        body.over_limit = true;
        return 0;  // ends the transfer without reading further
    }
    body.bytes.insert(body.bytes.end(), data, data + n);
    return n;
}

}  // namespace

namespace {

struct Answer {
    std::vector<std::uint8_t> body;
    std::optional<std::string> redirect;  // the Location of a 3xx answer
};

// One request, no redirect followed.
std::expected<Answer, std::string> fetch_once(const std::string& address, std::uint64_t limit, bool send_key,
                                              const FetchOptions& options) {
    Client& shared = client();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(std::string("cannot create an HTTP transfer"));
    CURL* h = easy.get();
    std::array<char, CURL_ERROR_SIZE> error{};
    Body body;
    body.limit = limit;

    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An unsuccessful status ends the transfer before its body is read.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_time_limit_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_time_limit_ms);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // A declared length over the limit fails before the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    if (shared.share() != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, shared.share());
    if (!shared.ca_bundle().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, shared.ca_bundle().c_str());
    if (options.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent->c_str());

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // The key goes only to the service itself, over TLS; it is looked up for every request so a
    // changed key applies at once.
    if (send_key && metadata::is_artwork_service_url(address)) {
        if (const std::optional<std::string> authorization = settings::authorization_header()) {
            headers.reset(curl_slist_append(nullptr, fmt::format("Authorization: {}", *authorization).c_str()));
            if (!headers) return std::unexpected(std::string("cannot build the request headers"));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        }
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 401 || status == 403) return std::unexpected(std::string(key_rejected_text));
    if (status == 429) return std::unexpected(std::string(rate_limited_text));
    if (body.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(fmt::format("response body exceeds the limit of {} bytes", limit));
    }
    if (code != CURLE_OK) {
        return std::unexpected(error[0] != '\0' ? std::string(error.data()) : std::string(curl_easy_strerror(code)));
    }
    Answer answer;
    if (status >= 300 && status <= 399) {
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            answer.redirect = std::string(location);
        }
    }
    // A redirect not followed is a failure, and its body is no artwork.
    if ((status < 200 || status > 299) && !answer.redirect) {
        return std::unexpected(fmt::format("HTTP status {} for {}", status, address));
    }
    answer.body = std::move(body.bytes);
    return answer;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> fetch_bytes(std::string_view url, std::uint64_t limit,
                                                                  const FetchOptions& options) {
    std::string address(url);
    // The service answers its own requests directly; a redirect from it is no answer.
    const int allowed =
        metadata::is_artwork_service_url(address) ? 0 : std::clamp(options.max_redirects, 0, max_redirects_allowed);
    for (int hop = 0;; ++hop) {
        auto answer = fetch_once(address, limit, hop == 0, options);
        if (!answer) return std::unexpected(std::move(answer.error()));
        if (!answer->redirect) return std::move(answer->body);
        if (hop >= allowed) return std::unexpected(fmt::format("redirect not followed from {}", address));
        if (!answer->redirect->starts_with("https://")) {
            return std::unexpected(fmt::format("redirect to a non-https address from {}", address));
        }
        address = std::move(*answer->redirect);
    }
}

std::string_view art_region_code(std::uint8_t region_tag) noexcept {
    static constexpr std::array<std::string_view, 18> codes = {"jp", "us", "eu", "ss", "fi", "dk",  "fr", "nl", "sp",
                                                               "de", "it", "cn", "id", "kr", "wor", "ca", "br", "au"};
    return region_tag < codes.size() ? codes[region_tag] : std::string_view("wor");
}

std::optional<std::string> pick_variant(std::span<const std::string> art, std::string_view kind,
                                        std::uint8_t region_tag) {
    const std::string exact = fmt::format("{}/{}", kind, art_region_code(region_tag));
    for (const std::string& entry : art) {
        if (entry == exact) return entry;
    }
    const std::string prefix = exact + "_";
    const std::string* best = nullptr;
    for (const std::string& entry : art) {
        if (entry.size() <= prefix.size() || !entry.starts_with(prefix)) continue;
        const std::string_view number = std::string_view(entry).substr(prefix.size());
        if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (best == nullptr || entry < *best) best = &entry;
    }
    if (best != nullptr) return *best;
    return std::nullopt;
}

}  // namespace zelvo::artwork
