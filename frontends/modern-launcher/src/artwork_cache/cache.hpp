#pragma once
// The window thread's decoded artwork: resident bundles within a byte budget and a count limit
// (least recently used first out), the keys asked for and not yet answered, and the keys whose
// last answer was a failure. It owns the window thread's share of the worker pool and shuts the
// pool down when it goes.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "artwork_cache/artwork.hpp"
#include "artwork_cache/worker.hpp"
#include "settings/settings.hpp"

namespace zelvo::artwork_cache {

inline constexpr std::size_t max_resident = 128;
inline constexpr std::size_t max_failures = 128;
inline constexpr std::chrono::seconds failure_retry{60};
inline constexpr std::string_view over_budget_text = "Artwork bundle exceeds CPU cache budget";

// The byte budget of each render quality: 48, 128 and 256 MiB.
std::uint64_t budget_for(launcher::Quality quality) noexcept;
// The base edge asked for at each render quality: 512, 1024 and 2048.
std::uint32_t max_edge_for(launcher::Quality quality) noexcept;

// The region tag the artwork service is asked for when the user chose a release market for a game.
Region region_for_market(launcher::ReleaseMarket market) noexcept;
// The key of a game's artwork as the settings ask for it: the base edge of the render quality, and
// the game's own region unless release_overrides holds a market for its SHA-1 text.
ArtworkKey artwork_key_for(std::string_view sha1, System system, Region region, const launcher::Settings& settings);

class ArtworkCache {
public:
    using Clock = std::chrono::steady_clock;

    struct Resident {
        std::shared_ptr<const ArtworkBundle> bundle;
        std::uint64_t stamp = 0;
    };
    struct Failure {
        Clock::time_point time;
        std::string message;
    };

    ArtworkCache(std::shared_ptr<ArtworkPool> pool, launcher::Quality quality);
    ~ArtworkCache();
    ArtworkCache(const ArtworkCache&) = delete;
    ArtworkCache& operator=(const ArtworkCache&) = delete;

    // Stores the budget and evicts while the resident bytes exceed it.
    void set_budget(std::uint64_t budget);
    // Removes the entry with the smallest stamp (the first met on a tie); false when none is left.
    bool evict_oldest();
    // Marks a resident key as just used; false when it is not resident.
    bool touch(const ArtworkKey& key);
    // Queues a request for a key that is neither resident, pending nor failed within the last
    // minute, while the pool takes more; true when it was queued.
    bool request(const ArtworkKey& key, Clock::time_point now);
    // Takes every finished result and applies those of the current generation.
    void take_results(Clock::time_point now);
    void insert(const ArtworkKey& key, ArtworkBundle bundle, Clock::time_point now);
    void record_failure(const ArtworkKey& key, std::string message, Clock::time_point now);
    // Abandons every outstanding request (for a change of quality or release market).
    void new_generation();
    // For a new artwork key: forgets every failure and drops the bundles without a front image,
    // so what the old key could not fetch is asked for again at once.
    void retry_with_new_key();

    std::shared_ptr<const ArtworkBundle> find(const ArtworkKey& key) const;
    const std::map<ArtworkKey, Resident>& resident() const noexcept { return resident_; }
    const std::set<ArtworkKey>& pending() const noexcept { return pending_; }
    const std::map<ArtworkKey, Failure>& failures() const noexcept { return failures_; }
    std::uint64_t generation() const noexcept { return generation_; }
    std::uint64_t total_bytes() const noexcept { return total_bytes_; }
    std::uint64_t budget_bytes() const noexcept { return budget_bytes_; }
    const std::shared_ptr<ArtworkPool>& pool() const noexcept { return pool_; }

private:
    std::shared_ptr<ArtworkPool> pool_;
    std::map<ArtworkKey, Resident> resident_;
    std::set<ArtworkKey> pending_;
    std::map<ArtworkKey, Failure> failures_;
    std::uint64_t generation_ = 0;
    std::uint64_t tick_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t budget_bytes_ = 0;
};

}  // namespace zelvo::artwork_cache
