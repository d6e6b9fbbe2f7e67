#include <gtest/gtest.h>

#include "app/launcher.hpp"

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

}  // namespace
}  // namespace zelvo::launcher::app
