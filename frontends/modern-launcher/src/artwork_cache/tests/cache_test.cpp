// The decoded artwork cache: budgets by quality, eviction of the least recently used bundle, the
// count limit, requests skipped while pending or recently failed, and results by generation.

#include "artwork_cache/cache.hpp"

#include <gtest/gtest.h>

namespace zelvo::artwork_cache {
namespace {

// Checks the artwork cache's bookkeeping through its public calls and the ArtworkPool it shares
// with its worker. The tests play the worker's part themselves, taking requests and pushing
// results under the pool's lock. Time is passed in as an argument, so retry delays are tested
// without waiting. Bundles are mostly just a title of a chosen length, which makes the byte totals
// exact.
constexpr std::uint64_t MiB = 1024 * 1024;
using Clock = ArtworkCache::Clock;

// Keys with different n differ only in their name, so each number stands for a separate cache
// entry.
ArtworkKey key(int n, std::uint32_t edge = 1024) { return {std::to_string(n), edge, {1, 1}, System::Snes}; }

// A bundle that counts for `bytes` (its title only).
ArtworkBundle bundle_of(std::uint64_t bytes) {
    ArtworkBundle b;
    // byte_size counts the title, so its length sets the bundle's weight without building any
    // images.
    b.title.assign(bytes, 't');
    return b;
}

class Cache : public ::testing::Test {
protected:
    // Declared before cache because members are initialised in declaration order and cache's
    // initialiser reads pool.
    std::shared_ptr<ArtworkPool> pool = std::make_shared<ArtworkPool>();
    // Low quality means a budget of 48 MiB, so four bundles of 10 MiB fit and a fifth does not.
    ArtworkCache cache{pool, launcher::Quality::Low};
    // Taken once, so calls in a test share the same instant unless an offset is added.
    Clock::time_point now = Clock::now();
};

TEST(Budgets, ByQuality) {
    // The three budgets are 48, 128 and 256 MiB.
    EXPECT_EQ(budget_for(launcher::Quality::Low), 50'331'648U);
    EXPECT_EQ(budget_for(launcher::Quality::Medium), 134'217'728U);
    EXPECT_EQ(budget_for(launcher::Quality::High), 268'435'456U);
    EXPECT_EQ(max_edge_for(launcher::Quality::Low), 512U);
    EXPECT_EQ(max_edge_for(launcher::Quality::High), 2048U);
}

TEST(Keys, QualityAndReleaseOverrideShapeTheKey) {
    launcher::Settings s;
    s.quality = launcher::Quality::High;
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    const ArtworkKey own = artwork_key_for(sha1, System::Gba, {18, 0x33}, s);
    EXPECT_EQ(own.max_edge, 2048U);
    // Without an override for this hash the region passed in reaches the key unchanged.
    EXPECT_EQ(own.region, (Region{18, 0x33}));
    for (const auto& [market, tag] :
         {std::pair{launcher::ReleaseMarket::NorthAmerica, 1}, std::pair{launcher::ReleaseMarket::Japan, 0},
          std::pair{launcher::ReleaseMarket::Europe, 2}, std::pair{launcher::ReleaseMarket::Unknown, 255}}) {
        // Each pass overwrites the same entry, and the tag then follows the chosen market instead
        // of the 18 passed in.
        s.release_overrides[sha1] = market;
        EXPECT_EQ(artwork_key_for(sha1, System::Gba, {18, 0x33}, s).region.tag, tag);
    }
}

TEST(Keys, RawRegionCountsOnlyForOtherRegions) {
    ArtworkKey a{"g", 512, {18, 0x20}, System::Gba};
    ArtworkKey b = a;
    b.region.code = 0x21;
    EXPECT_NE(a, b);
    // Under tag 1 the same two codes no longer separate the keys, while under tag 18 they did.
    a.region = {1, 0x20};
    b.region = {1, 0x21};
    EXPECT_EQ(a, b);
    // The keys were equal just before, so the edge alone makes them differ here.
    b.max_edge = 1024;
    EXPECT_NE(a, b);
}

TEST(ByteSize, PixelsOfEveryLevelAndTheTexts) {
    ArtworkBundle b;
    b.title = "Title";                    // 5
    b.messages = {"front: bad", "x: y"};  // 10 + 4
    ArtworkImage image;
    // Width and height stay unset, since the count goes by the size of the pixel arrays.
    image.pixels.resize(16);
    image.mips = {MipLevel{std::vector<std::uint8_t>(4), 1, 1}};
    b.front = image;
    b.label_top = image;
    EXPECT_EQ(b.byte_size(), 5U + 14U + 2U * (16U + 4U));
}

TEST_F(Cache, EvictsTheLeastRecentlyUsedUntilTheNewBundleFits) {
    for (int i = 0; i < 4; ++i) cache.insert(key(i), bundle_of(10 * MiB), now);
    EXPECT_TRUE(cache.touch(key(0)));  // key 1 is now the oldest
    // A fifth bundle would make 50 MiB against a budget of 48, so exactly one has to go and the
    // total returns to 40.
    cache.insert(key(4), bundle_of(10 * MiB), now);
    EXPECT_EQ(cache.total_bytes(), 40 * MiB);
    EXPECT_EQ(cache.find(key(1)), nullptr);
    EXPECT_NE(cache.find(key(0)), nullptr);
    EXPECT_NE(cache.find(key(4)), nullptr);
}

TEST_F(Cache, BundleOverTheWholeBudgetIsAFailure) {
    // One MiB over the budget: no amount of eviction could make room, so the bundle is recorded as
    // a failure.
    cache.insert(key(0), bundle_of(49 * MiB), now);
    EXPECT_TRUE(cache.resident().empty());
    ASSERT_TRUE(cache.failures().contains(key(0)));
    EXPECT_EQ(cache.failures().at(key(0)).message, "Artwork bundle exceeds CPU cache budget");
    EXPECT_EQ(cache.total_bytes(), 0U);
}

TEST_F(Cache, ReinsertReplacesTheOldBundle) {
    cache.insert(key(0), bundle_of(3 * MiB), now);
    // Both sizes together would fit in the budget, so a total of 5 MiB shows that the old bundle's
    // bytes were subtracted.
    cache.insert(key(0), bundle_of(5 * MiB), now);
    EXPECT_EQ(cache.resident().size(), 1U);
    EXPECT_EQ(cache.total_bytes(), 5 * MiB);
}

TEST_F(Cache, CountLimitEvictsWhateverTheBudget) {
    // 128 bundles of ten bytes are far below the budget, so only the count limit can cause the
    // eviction that follows.
    for (int i = 0; i < 128; ++i) cache.insert(key(i), bundle_of(10), now);
    cache.touch(key(0));
    cache.insert(key(200), bundle_of(10), now);
    EXPECT_EQ(cache.resident().size(), 128U);
    EXPECT_EQ(cache.find(key(1)), nullptr);
    EXPECT_NE(cache.find(key(0)), nullptr);
}

TEST_F(Cache, LowerQualityEvictsDownToItsBudget) {
    // The budget is raised first so that all 200 MiB fit and nothing is evicted while filling.
    cache.set_budget(budget_for(launcher::Quality::High));
    for (int i = 0; i < 20; ++i) cache.insert(key(i), bundle_of(10 * MiB), now);
    EXPECT_EQ(cache.total_bytes(), 200 * MiB);
    // Lowering the budget evicts at once, without waiting for an insert: keys 0 to 15 go and the
    // four newest stay at 40 MiB.
    cache.set_budget(budget_for(launcher::Quality::Low));
    EXPECT_LE(cache.total_bytes(), 50'331'648U);
    EXPECT_EQ(cache.total_bytes(), 40 * MiB);
    EXPECT_NE(cache.find(key(19)), nullptr);
    EXPECT_EQ(cache.find(key(15)), nullptr);
}

TEST_F(Cache, RequestsSkipResidentPendingAndRecentFailures) {
    EXPECT_TRUE(cache.request(key(0), now));
    EXPECT_FALSE(cache.request(key(0), now)) << "pending";
    cache.insert(key(1), bundle_of(1), now);
    EXPECT_FALSE(cache.request(key(1), now)) << "resident";
    cache.record_failure(key(2), "down", now);
    // A failed key is refused at 59 seconds and accepted at exactly 60, so the end of the delay is
    // inclusive.
    EXPECT_FALSE(cache.request(key(2), now + std::chrono::seconds(59)));
    EXPECT_TRUE(cache.request(key(2), now + std::chrono::seconds(60)));
    const std::lock_guard guard(pool->lock);
    // Only keys 0 and 2 were queued; the refused calls left nothing in the pool.
    ASSERT_EQ(pool->requests.size(), 2U);
    EXPECT_EQ(pool->requests[0].key, key(0));
    EXPECT_EQ(pool->requests[0].generation, 0U);
}

TEST_F(Cache, ANewKeyForgetsFailuresAndBundlesWithoutAFront) {
    ArtworkBundle with_front = bundle_of(100);
    // A 2x2 front, with the 16 bytes that four RGBA pixels take.
    with_front.front = ArtworkImage{std::vector<std::uint8_t>(16, 1), {}, 2, 2, {}};
    cache.insert(key(0), std::move(with_front), now);
    cache.insert(key(1), bundle_of(200), now);
    cache.record_failure(key(2), "401", now);
    cache.retry_with_new_key();
    EXPECT_TRUE(cache.failures().empty());
    EXPECT_NE(cache.find(key(0)), nullptr);
    EXPECT_EQ(cache.find(key(1)), nullptr);
    EXPECT_EQ(cache.total_bytes(), 116U);  // the title and the front's 16 pixel bytes
    // The same instant as the failure is used, so acceptance shows that the delay was dropped and
    // not merely over.
    EXPECT_TRUE(cache.request(key(2), now)) << "due again at once";
    EXPECT_TRUE(cache.request(key(1), now));
}

TEST_F(Cache, AtMostSixteenRequestsWait) {
    int queued = 0;
    for (int i = 0; i < 20; ++i) queued += cache.request(key(i), now) ? 1 : 0;
    EXPECT_EQ(queued, 16);
    EXPECT_EQ(cache.pending().size(), 16U);
    // Key 17 came after the sixteenth request; being refused must not mark it as pending.
    EXPECT_FALSE(cache.pending().contains(key(17)));
}

TEST_F(Cache, ResultsOfTheCurrentGenerationAreApplied) {
    cache.request(key(0), now);
    cache.request(key(1), now);
    {
        const std::lock_guard guard(pool->lock);
        // Emptying the queue stands for a worker that has taken both requests.
        pool->requests.clear();
        pool->results.push_back({key(0), bundle_of(7), 0});
        pool->results.push_back({key(1), std::unexpected(std::string("artwork box-front/us: gone")), 0});
        // The cache is still at generation 0, so a result marked 5 must be dropped without
        // becoming resident.
        pool->results.push_back({key(2), bundle_of(7), 5});  // another generation
    }
    cache.take_results(now);
    EXPECT_TRUE(cache.pending().empty());
    EXPECT_NE(cache.find(key(0)), nullptr);
    EXPECT_EQ(cache.failures().at(key(1)).message, "artwork box-front/us: gone");
    EXPECT_EQ(cache.find(key(2)), nullptr);
    EXPECT_TRUE(pool->results.empty());
}

TEST_F(Cache, NewGenerationDropsOutstandingWork) {
    cache.request(key(0), now);
    cache.new_generation();
    EXPECT_EQ(cache.generation(), 1U);
    EXPECT_TRUE(cache.pending().empty());
    {
        const std::lock_guard guard(pool->lock);
        EXPECT_EQ(pool->generation, 1U);
        EXPECT_TRUE(pool->requests.empty());
        // A late result from generation 0 arrives after the counter has moved to 1.
        pool->results.push_back({key(0), bundle_of(7), 0});
    }
    cache.take_results(now);
    EXPECT_TRUE(cache.resident().empty());
    // The dropped result leaves the key neither resident, pending nor failed, so it can be asked
    // for again.
    EXPECT_TRUE(cache.request(key(0), now));
}

TEST(CacheLifetime, DestroyingTheCacheStopsThePool) {
    // The test's own shared_ptr keeps the pool alive after the cache is gone, so its final state
    // can be read.
    auto pool = std::make_shared<ArtworkPool>();
    {
        ArtworkCache cache(pool, launcher::Quality::Medium);
        cache.request(key(0), ArtworkCache::Clock::now());
    }
    const std::lock_guard guard(pool->lock);
    EXPECT_TRUE(pool->stop);
    EXPECT_TRUE(pool->requests.empty());
}

TEST(Failures, AtMost128KeptEarliestGoesFirst) {
    ArtworkCache cache(std::make_shared<ArtworkPool>(), launcher::Quality::Low);
    const auto start = ArtworkCache::Clock::now();
    // Times one millisecond apart give a clear earliest entry; the 129th failure pushes out key 0.
    for (int i = 0; i < 129; ++i) cache.record_failure(key(i), "x", start + std::chrono::milliseconds(i));
    EXPECT_EQ(cache.failures().size(), 128U);
    EXPECT_FALSE(cache.failures().contains(key(0)));
    EXPECT_TRUE(cache.failures().contains(key(128)));
}

}  // namespace
}  // namespace zelvo::artwork_cache
