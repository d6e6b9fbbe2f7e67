#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "app/launcher.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::app {
namespace {

using namespace std::chrono_literals;

struct ResidencyFixture : ::testing::Test {
    Instant now{100s};
    Launcher l{Settings{}, "/nonexistent/settings.toml", now};

    ResidencyFixture() {
        l.app.cues.disabled = true;
        worker::LibraryScanResult result;
        for (int i = 0; i < 30; ++i) {
            GameEntry g;
            g.title = fmt::format("Game {:02}", i);
            g.sha1 = fmt::format("{:040}", i);
            result.games.push_back(g);
        }
        l.apply_scan_result(std::move(result), now);
    }
    std::size_t queued() {
        std::lock_guard lock(l.app.artwork_pool->lock);
        return l.app.artwork_pool->requests.size();
    }
};

TEST_F(ResidencyFixture, NearestFirstAndAFullQueueLeavesTheRestForTheNextCall) {
    l.app.selected_game = 15;  // medium quality: 10 on each side, 21 wanted
    EXPECT_FALSE(l.update_artwork_residency(nullptr, now));
    EXPECT_EQ(queued(), 16U);
    EXPECT_EQ(l.app.artwork->pending().size(), 16U);
    {
        std::lock_guard lock(l.app.artwork_pool->lock);
        // Nearest first: 15, 14, 16, 13, 17, ...
        EXPECT_EQ(l.app.artwork_pool->requests[0].key.game_key, fmt::format("{:040}", 15));
        EXPECT_EQ(l.app.artwork_pool->requests[1].key.game_key, fmt::format("{:040}", 14));
        EXPECT_EQ(l.app.artwork_pool->requests[2].key.game_key, fmt::format("{:040}", 16));
        l.app.artwork_pool->requests.clear();  // the workers took them
    }
    l.update_artwork_residency(nullptr, now);
    EXPECT_EQ(queued(), 5U);  // the five keys left out last time
    EXPECT_EQ(l.app.artwork->pending().size(), 21U);
}

// After every request failed (a 401 of a missing key, say), a key committed 24 s later brings the
// requests back at the tick that hears the key is stored, not when the minute of each failure has run out.
TEST_F(ResidencyFixture, CommittingAnArtworkKeyAsksAgainOnceItIsStored) {
    std::random_device device;
    const auto dir = std::filesystem::temp_directory_path() / ("zelvo-residency-" + std::to_string(device()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(settings::load_settings_from(dir / "settings.toml"));
    l.app.selected_game = 15;
    for (std::size_t i = 0; i < 30; ++i) l.app.artwork->record_failure(l.artwork_key(i), "HTTP 401", now);
    const auto tick = [&] {
        now += 16ms;
        l.tick(0.016F, now, {}, 0);
    };
    tick();
    now += 24s;
    tick();
    EXPECT_EQ(queued(), 0U) << "every failure is recent";
    l.app.entering_artwork_key = true;
    l.app.artwork_key = "  a-new-key ";
    l.finish_api_key_entry(true, now);
    EXPECT_EQ(l.app.artwork_key, "a-new-key");
    // The ticks that wait for the key's write keep the clock still: no failure grows old meanwhile.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            l.tick(0.0F, now, {}, 0);
            return !l.settings_writing();
        },
        "the artwork key's write"));
    EXPECT_EQ(queued(), 16U);
    std::filesystem::remove_all(dir);
}

TEST_F(ResidencyFixture, TheSelectedGamesBundleGivesTheAccent) {
    artwork_cache::ArtworkBundle bundle;
    bundle.accent_srgb = {0.9F, 0.2F, 0.1F};
    l.app.artwork->insert(l.artwork_key(0), std::move(bundle), now);
    l.update_artwork_residency(nullptr, now);
    EXPECT_EQ(l.theme_tint_target, (std::array<float, 3>{0.9F, 0.2F, 0.1F}));
    l.select_game(1, now);
    l.update_artwork_residency(nullptr, now);
    EXPECT_EQ(l.theme_tint_target, NEUTRAL_TINT);
    // A new selection starts a new generation: the old requests are dropped.
    EXPECT_EQ(l.app.artwork->generation(), l.artwork_generation);
}

TEST_F(ResidencyFixture, OnlyTheGamesAroundTheSelectionAndTheScrollKeepTheirTextures) {
    l.app.settings.quality = Quality::Low;  // 7 on each side
    ResidentArtworkMap resident;
    for (std::size_t i = 0; i < 30; ++i) {
        resident[gpu_artwork_key(l.artwork_key(i))];
    }
    const auto shown = [&] {
        std::vector<std::size_t> out;
        for (const auto& [i, key] : l.shown_artwork) {
            EXPECT_EQ(key, l.artwork_key(i));
            out.push_back(i);
        }
        return out;
    };
    const auto range = [](std::size_t from, std::size_t to) {
        std::vector<std::size_t> out;
        for (auto i = from; i <= to; ++i) {
            out.push_back(i);
        }
        return out;
    };
    l.app.selected_game = 15;
    l.motion.scroll.pos = 15;
    l.rebuild_shown_artwork(&resident);
    EXPECT_EQ(shown(), range(8, 22));
    // The selection jumped ahead of the scroll: both neighbourhoods are shown.
    l.app.selected_game = 0;
    l.rebuild_shown_artwork(&resident);
    EXPECT_EQ(shown(), range(0, 22));
    for (const float scroll : {-0.4F, NAN}) {
        l.motion.scroll.pos = scroll;
        l.rebuild_shown_artwork(&resident);
        EXPECT_EQ(shown(), range(0, 7));
    }
    // An evicted texture set is no longer shown; without a renderer nothing is.
    resident.erase(gpu_artwork_key(l.artwork_key(3)));
    l.rebuild_shown_artwork(&resident);
    EXPECT_FALSE(l.shown_artwork.contains(3));
    EXPECT_EQ(l.shown_artwork.size(), 7U);
    l.rebuild_shown_artwork(nullptr);
    EXPECT_TRUE(l.shown_artwork.empty());
    // A new list of games forgets what was shown.
    l.rebuild_shown_artwork(&resident);
    l.reset_library_view();
    EXPECT_TRUE(l.shown_artwork.empty());
}

TEST_F(ResidencyFixture, AfterAQualityChangeTheOldSizeIsShownUntilTheNewOneIsResident) {
    l.app.selected_game = 15;
    l.motion.scroll.pos = 15;
    const auto medium = l.artwork_key(15);
    ResidentArtworkMap resident;
    resident[gpu_artwork_key(medium)];
    l.rebuild_shown_artwork(&resident);
    artwork_cache::ArtworkBundle bundle;
    bundle.accent_srgb = {0.1F, 0.7F, 0.3F};
    l.app.artwork->insert(medium, std::move(bundle), now);

    l.app.settings.quality = Quality::High;
    EXPECT_EQ(l.artwork_key(15).max_edge, 2048U);
    l.rebuild_shown_artwork(&resident);
    EXPECT_EQ(l.shown_artwork_key(15), medium);
    // The accent comes from the bundle of the set still shown, which that marks as the newest used:
    // the bundle of another game, inserted after it, is the older one now.
    const auto other = l.artwork_key(0);  // outside the 12 games on each side of the selection
    l.app.artwork->insert(other, artwork_cache::ArtworkBundle{}, now);
    l.update_artwork_residency(nullptr, now);
    EXPECT_EQ(l.theme_tint_target, (std::array<float, 3>{0.1F, 0.7F, 0.3F}));
    EXPECT_GT(l.app.artwork->resident().at(medium).stamp, l.app.artwork->resident().at(other).stamp);

    resident[gpu_artwork_key(l.artwork_key(15))];
    l.rebuild_shown_artwork(&resident);
    EXPECT_EQ(l.shown_artwork_key(15).max_edge, 2048U);
    // The old set evicted and the new one not yet made: the current key, which draws no scans.
    resident.clear();
    l.rebuild_shown_artwork(&resident);
    EXPECT_EQ(l.shown_artwork_key(15), l.artwork_key(15));
    // A kept key of another game is never shown for this entry.
    l.shown_artwork[15] = l.artwork_key(16);
    EXPECT_EQ(l.shown_artwork_key(15), l.artwork_key(15));
}

}  // namespace
}  // namespace zelvo::launcher::app
