// The decoded artwork cache of the window thread: budget, eviction by use stamp, requests,
// results and failures.

#include "artwork_cache/cache.hpp"

#include <algorithm>
#include <limits>

#include "zelvo/common/fatal.hpp"

namespace zelvo::artwork_cache {

// Keeps decoded artwork bundles in memory under a byte budget and decides which keys may be asked
// of the worker pool. A key passes from request to pending, and take_results then turns its answer
// into a resident bundle or a timed failure. Residents carry stamps from one rising counter, so
// the smallest stamp marks the least recently used. The byte total must change together with the
// resident map, because eviction relies on it. Answers from an earlier generation are dropped.
std::uint64_t budget_for(launcher::Quality quality) noexcept {
    switch (quality) {
        case launcher::Quality::Low: return 50'331'648;
        case launcher::Quality::Medium: return 134'217'728;
        case launcher::Quality::High: break;
    }
    return 268'435'456;
}

std::uint32_t max_edge_for(launcher::Quality quality) noexcept {
    switch (quality) {
        case launcher::Quality::Low: return 512;
        case launcher::Quality::Medium: return 1024;
        case launcher::Quality::High: break;
    }
    return 2048;
}

Region region_for_market(launcher::ReleaseMarket market) noexcept {
    switch (market) {
        case launcher::ReleaseMarket::NorthAmerica: return {1, 0};
        case launcher::ReleaseMarket::Japan: return {0, 0};
        case launcher::ReleaseMarket::Europe: return {2, 0};
        case launcher::ReleaseMarket::Unknown: break;
    }
    return {255, 0};
}

// The override is looked up by the exact SHA-1 text, so letter case matters. An override of
// Unknown still replaces the game's own region, giving tag 255.
ArtworkKey artwork_key_for(std::string_view sha1, System system, Region region, const launcher::Settings& settings) {
    ArtworkKey key{std::string(sha1), max_edge_for(settings.quality), region, system};
    if (const auto it = settings.release_overrides.find(key.game_key); it != settings.release_overrides.end()) {
        key.region = region_for_market(it->second);
    }
    return key;
}

ArtworkCache::ArtworkCache(std::shared_ptr<ArtworkPool> pool, launcher::Quality quality)
    : pool_(std::move(pool)), budget_bytes_(budget_for(quality)) {}

ArtworkCache::~ArtworkCache() {
    if (pool_) shut_down(*pool_);
}

void ArtworkCache::set_budget(std::uint64_t budget) {
    if (budget == budget_bytes_) return;
    budget_bytes_ = budget;
    // An empty cache makes evict_oldest return false, which ends the loop.
    while (total_bytes_ > budget_bytes_ && evict_oldest()) {}
}

bool ArtworkCache::evict_oldest() {
    if (resident_.empty()) return false;
    const auto oldest = std::min_element(resident_.begin(), resident_.end(),
                                         [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
    if (oldest == resident_.end()) fatal("selected resident entry exists");
    total_bytes_ -= oldest->second.bundle->byte_size();
    resident_.erase(oldest);
    return true;
}

void ArtworkCache::retry_with_new_key() {
    failures_.clear();
    // A bundle without a front still counts as resident, and request would refuse its key until it
    // is removed.
    std::erase_if(resident_, [](const auto& entry) { return !entry.second.bundle->front; });
    total_bytes_ = 0;
    for (const auto& [key, entry] : resident_) total_bytes_ += entry.bundle->byte_size();
}

bool ArtworkCache::touch(const ArtworkKey& key) {
    const auto it = resident_.find(key);
    if (it == resident_.end()) return false;
    it->second.stamp = ++tick_;
    return true;
}

bool ArtworkCache::request(const ArtworkKey& key, Clock::time_point now) {
    if (resident_.contains(key) || pending_.contains(key)) return false;
    // A failure at 100 s blocks the key at 159 s, but at exactly 160 s it may be queued again.
    if (const auto failed = failures_.find(key);
        failed != failures_.end() && now - failed->second.time < failure_retry) {
        return false;
    }
    // The key becomes pending only once the pool has taken it, so a refused key can be tried again
    // on a later call.
    if (!queue_request(*pool_, key, generation_)) return false;
    pending_.insert(key);
    return true;
}

void ArtworkCache::take_results(Clock::time_point now) {
    for (ArtworkResult& result : artwork_cache::take_results(*pool_)) {
        // This check comes before the erase because the same key may be pending again under the
        // new generation.
        if (result.generation != generation_) continue;
        pending_.erase(result.key);
        if (result.outcome) {
            insert(result.key, std::move(*result.outcome), now);
        } else {
            record_failure(result.key, std::move(result.outcome.error()), now);
        }
    }
}

void ArtworkCache::insert(const ArtworkKey& key, ArtworkBundle bundle, Clock::time_point now) {
    const std::uint64_t size = bundle.byte_size();
    // Refusing an oversized bundle first keeps it from emptying the whole cache; past this point,
    // evicting everything is sure to make room.
    if (size > budget_bytes_) {
        record_failure(key, std::string(over_budget_text), now);
        return;
    }
    if (const auto old = resident_.find(key); old != resident_.end()) {
        total_bytes_ -= old->second.bundle->byte_size();
        resident_.erase(old);
    }
    // The sum is capped at the largest 64-bit value, since a wrapped total would look small and
    // stop the eviction.
    const auto saturating_total = [&] {
        return total_bytes_ > std::numeric_limits<std::uint64_t>::max() - size
                   ? std::numeric_limits<std::uint64_t>::max()
                   : total_bytes_ + size;
    };
    // With a budget of 50,331,648, a total of 40,000,000 and a new bundle of 20,000,000, entries
    // go until the total is at most 30,331,648.
    while (saturating_total() > budget_bytes_ && evict_oldest()) {}
    while (resident_.size() >= max_resident && evict_oldest()) {}
    total_bytes_ += size;
    resident_.insert_or_assign(key, Resident{std::make_shared<const ArtworkBundle>(std::move(bundle)), ++tick_});
}

void ArtworkCache::record_failure(const ArtworkKey& key, std::string message, Clock::time_point now) {
    // A key already recorded is overwritten in place, so only a new key at the limit pushes out
    // the earliest failure.
    if (failures_.size() >= max_failures && !failures_.contains(key)) {
        const auto earliest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
            return a.second.time < b.second.time;
        });
        failures_.erase(earliest);
    }
    failures_.insert_or_assign(key, Failure{now, std::move(message)});
}

void ArtworkCache::new_generation() {
    ++generation_;
    pending_.clear();
    set_generation(*pool_, generation_);
}

// Looking up does not renew the stamp; touch does that. The returned pointer keeps the bundle
// alive even if it is evicted meanwhile.
std::shared_ptr<const ArtworkBundle> ArtworkCache::find(const ArtworkKey& key) const {
    const auto it = resident_.find(key);
    return it == resident_.end() ? nullptr : it->second.bundle;
}

}  // namespace zelvo::artwork_cache
