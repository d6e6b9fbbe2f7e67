#include "ui/scene.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace zelvo::launcher::ui {
namespace {

using namespace std::chrono_literals;
using app::GameEntry;
using app::GameSessionState;
using app::Instant;
using app::Launcher;
using app::Screen;
using app::Transition;
using renderer::ModelInstance;

// The launcher's state with a library of SNES games sold in North America, still (reduced motion,
// so no idle sway) and settled on game 10.
struct SceneFixture : ::testing::Test {
    Instant now{100s};
    std::unique_ptr<Launcher> l;

    explicit SceneFixture(Settings settings = still()) {
        l = std::make_unique<Launcher>(settings, "/nonexistent/settings.toml", now);
        l->app.cues.disabled = true;
        l->app.profiles = models::build_profiles().value();
        library(30);
        l->select_game(10, now);
    }
    static Settings still() {
        Settings s;
        s.reduced_motion = true;
        return s;
    }
    void library(int count, std::uint8_t region = 1) {
        worker::LibraryScanResult result;
        for (int i = 0; i < count; ++i) {
            GameEntry g;
            g.title = fmt::format("Game {:02}", i);
            g.sha1 = fmt::format("{:040}", i);
            g.region = region;
            result.games.push_back(g);
        }
        l->apply_scan_result(std::move(result), now);
    }
    renderer::SceneFrame scene(std::uint32_t w = 1280, std::uint32_t h = 720, bool picture = false) const {
        return compose_scene(*l, w, h, 1, picture);
    }
    // The box drawn for a library entry: objects are sorted by depth, so find it by its game.
    static const ModelInstance* box_of(const renderer::SceneFrame& s, int index) {
        const auto key = fmt::format("{:040}", index);
        for (const auto& o : s.instances) {
            if (models::is_box_kind(o.kind) && o.artwork_key && o.artwork_key->game_key == key) {
                return &o;
            }
        }
        return nullptr;
    }
    static std::size_t boxes(const renderer::SceneFrame& s) {
        return static_cast<std::size_t>(std::count_if(s.instances.begin(), s.instances.end(),
                                                      [](const auto& o) { return models::is_box_kind(o.kind); }));
    }
    static float column_length(const renderer::Mat4f& m, int c) {
        return std::hypot(m[c * 4], m[c * 4 + 1], m[c * 4 + 2]);
    }
};

TEST_F(SceneFixture, CameraSeesHalfAMetreInAWideWindowAndThreeQuartersInASquareOne) {
    // 1600 × 800: visible height max(0.75 / 2, 0.5) = 0.5 m, width 1 m.
    auto s = scene(1600, 800);
    EXPECT_FLOAT_EQ(s.view_projection[0], 2.0F / 1.0F);
    EXPECT_FLOAT_EQ(s.view_projection[5], 2.0F / 0.5F);
    // Seen from z = 2: depth 0 at 0.01 m from the camera, 1 at 10 m.
    EXPECT_NEAR(s.view_projection[10] * 1.99F + s.view_projection[14], 0.0F, 1e-6F);
    EXPECT_NEAR(s.view_projection[10] * -8.0F + s.view_projection[14], 1.0F, 1e-6F);
    s = scene(1200, 1200);
    EXPECT_FLOAT_EQ(s.view_projection[0], 2.0F / 0.75F);
    EXPECT_FLOAT_EQ(s.view_projection[5], 2.0F / 0.75F);
}

TEST_F(SceneFixture, RowLayoutPlacesTheCarouselAroundTheSelectedBox) {
    const auto s = scene();
    // Medium quality: 8 games on each side of game 10, then the cartridge.
    EXPECT_EQ(boxes(s), 17U);
    ASSERT_EQ(s.instances.size(), 18U);
    EXPECT_EQ(box_of(s, 1), nullptr);
    EXPECT_NE(box_of(s, 2), nullptr);
    EXPECT_NE(box_of(s, 18), nullptr);
    EXPECT_EQ(box_of(s, 19), nullptr);

    // 1280 × 720: U = 0.888…, V = 0.5, header band 76 px, so the row sits at
    // (0.5 − (76/720 + 0.9) / 2) × 0.5 = −0.0013889 m.
    const auto* selected = box_of(s, 10);
    ASSERT_NE(selected, nullptr);
    EXPECT_NEAR(selected->transform[12], -0.1577778F, 1e-5F);
    EXPECT_NEAR(selected->transform[13], -0.0013889F, 1e-5F);
    EXPECT_NEAR(selected->transform[14], 0.32F, 1e-6F);
    // Its height would reach 2× the box; the focused box is capped at 1.82.
    EXPECT_NEAR(column_length(selected->transform, 1), 1.82F, 1e-4F);
    const auto* next = box_of(s, 11);
    EXPECT_NEAR(next->transform[12], -0.1037778F, 1e-5F);
    EXPECT_NEAR(next->transform[14], -0.004F, 1e-6F);
    EXPECT_NEAR(column_length(next->transform, 0), 1.48F, 1e-4F);
    // Boxes are clipped to the left part below the header band and drawn far to near.
    ASSERT_TRUE(next->clip);
    EXPECT_NEAR((*next->clip)[1], 76.0F / 720, 1e-6F);
    EXPECT_NEAR((*next->clip)[2], 0.645F, 1e-6F);
    EXPECT_NEAR((*next->clip)[3], 0.9F - 76.0F / 720, 1e-6F);
    for (std::size_t i = 1; i < s.instances.size(); ++i) {
        EXPECT_LE(s.instances[i - 1].transform[14], s.instances[i].transform[14]);
    }
    EXPECT_EQ(&s.instances.back(), selected);
    EXPECT_TRUE(models::is_cartridge_kind(s.instances[s.instances.size() - 2].kind));
    // A box away from the centre stands on its end with the spine to the viewer (the first resting
    // pose): the model's width axis points up.
    EXPECT_NEAR(next->transform[0], 0.0F, 1e-5F);
    EXPECT_NEAR(next->transform[1], 0.9998381F * 1.48F, 1e-4F);
    EXPECT_NEAR(next->transform[2], -0.0179990F * 1.48F, 1e-4F);
}

TEST_F(SceneFixture, LowQualityDrawsFivePlacesEachSideAndTheOutermostFades) {
    l->app.settings.quality = Quality::Low;
    l->motion.scroll.pos = 10.4F;
    const auto s = scene();
    // Around game 10 (10.4 rounded): games 5 to 15.
    EXPECT_EQ(boxes(s), 11U);
    EXPECT_EQ(box_of(s, 4), nullptr);
    EXPECT_EQ(box_of(s, 16), nullptr);
    EXPECT_FLOAT_EQ(box_of(s, 5)->tint[3], 0.0F);  // 5.4 places away
    EXPECT_NEAR(box_of(s, 6)->tint[3], 0.6F, 1e-4F);
    EXPECT_NEAR(box_of(s, 14)->tint[3], 1.0F, 1e-6F);
    // 4.6 places away: 0.4, and 3.7 % of its projected width lies right of the clip area.
    EXPECT_NEAR(box_of(s, 15)->tint[3], 0.3853F, 1e-3F);
}

TEST_F(SceneFixture, LayoutsBlendWithoutJumps) {
    const auto at = [&](float row, float column) {
        l->motion.row_weight.pos = row;
        l->motion.column_weight.pos = column;
        const auto s = scene();
        const auto& m = box_of(s, 12)->transform;
        return std::array<float, 3>{m[12], m[13], m[14]};
    };
    const auto row = at(1, 0);
    const auto column = at(0, 1);
    const auto half = at(0.5F, 0.5F);
    const auto nearly = at(0.999F, 0.001F);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(half[c], (row[c] + column[c]) / 2, 1e-5F) << c;
        EXPECT_NEAR(nearly[c], row[c], 1e-3F) << c;
    }
    // The column stacks the boxes 0.052 m apart.
    l->motion.column_weight.pos = 1;
    l->motion.row_weight.pos = 0;
    const auto s = scene();
    EXPECT_NEAR(box_of(s, 12)->transform[13] - box_of(s, 11)->transform[13], -0.052F, 1e-5F);
}

TEST_F(SceneFixture, CompactWindowSqueezesTheSceneAboveTheInformationPanel) {
    // 800 × 600 is compact: band 76 px, panel top 371.2 − 18 px, free band 265.2 px, k = 0.61389.
    const auto s = scene(800, 600);
    EXPECT_NEAR(s.view_projection[0], 2 / 0.75F * 0.6138889F, 1e-5F);
    EXPECT_NEAR(s.view_projection[13], 0.3046667F, 1e-5F);
    const ModelInstance* cartridge = nullptr;
    for (const auto& o : s.instances) {
        if (models::is_cartridge_kind(o.kind)) {
            cartridge = &o;
        }
    }
    ASSERT_NE(cartridge, nullptr);
    EXPECT_EQ(cartridge->kind, 4);  // the North American cartridge
    EXPECT_NEAR(cartridge->transform[12], 0.23625F, 1e-6F);
    EXPECT_NEAR(cartridge->transform[13], 0.0365625F, 1e-6F);
    EXPECT_NEAR(cartridge->transform[14], 0.28F, 1e-6F);
    EXPECT_NEAR(column_length(cartridge->transform, 2), 1.65F, 1e-5F);
    // Rx(−0.16)·Ry(−0.25): the first column is (cos 0.25, 0.03942, 0.24424) × 1.65.
    EXPECT_NEAR(cartridge->transform[1], 0.0394160F * 1.65F, 1e-5F);
    EXPECT_NEAR(cartridge->transform[2], 0.2442439F * 1.65F, 1e-5F);
    ASSERT_TRUE(cartridge->clip);
    EXPECT_NEAR((*cartridge->clip)[0], 0.0F, 1e-6F);
    EXPECT_NEAR((*cartridge->clip)[2], 1.0F, 1e-6F);
    EXPECT_NEAR((*cartridge->clip)[3], 0.442F, 1e-5F);
    const auto& box = *box_of(s, 11)->clip;
    EXPECT_NEAR(box[0], 0.1930556F, 1e-5F);
    EXPECT_NEAR(box[1], 76.0F / 600, 1e-6F);
    EXPECT_NEAR(box[2], 0.3959583F, 1e-5F);
    EXPECT_NEAR(box[3], 0.442F, 1e-5F);
    // The launch effects centre on the projected label of the cartridge.
    EXPECT_NEAR(s.iris_center[0], 0.6900266F, 1e-4F);
    EXPECT_NEAR(s.iris_center[1], 0.2642542F, 1e-4F);

    // 400 × 300: 46.1 px between the band and the panel, too little for any box.
    EXPECT_TRUE(scene(400, 300).instances.empty());
}

TEST_F(SceneFixture, MarketsPickTheModels) {
    struct Case {
        std::uint8_t region;
        System system;
        std::optional<ReleaseMarket> chosen;
        std::uint8_t box, cartridge, market;
        bool without_artwork;
    };
    const Case cases[] = {
        {1, System::Snes, {}, 0, 4, 0, false},                    // us
        {15, System::Snes, {}, 0, 4, 0, false},                   // ca
        {17, System::Snes, {}, 0, 5, 2, false},                   // au: europe
        {8, System::Snes, ReleaseMarket::Japan, 1, 5, 1, false},  // the user's choice wins
        {255, System::Snes, {}, 0, 4, 3, true},                   // no region: the plain box, no scans
        {16, System::Snes, {}, 0, 4, 3, true},                    // br
        {0, System::Gba, {}, 3, 6, 1, false},                     // jp
        {13, System::Gba, {}, 2, 6, 3, false},                    // kr: unknown
    };
    for (const auto& c : cases) {
        GameEntry solo;
        solo.title = "Solo";
        solo.sha1 = std::string(40, 'a');
        solo.system = c.system;
        solo.region = c.region;
        l->app.games.assign(1, solo);
        l->app.selected_game = 0;
        l->motion.reset(0, ViewMode::Row, true);
        l->app.settings.release_overrides.clear();
        if (c.chosen) {
            l->app.settings.release_overrides[std::string(40, 'a')] = *c.chosen;
        }
        const auto s = scene();
        ASSERT_EQ(s.instances.size(), 2U);
        const auto& cart = s.instances[0];
        const auto& box = s.instances[1];
        EXPECT_EQ(box.kind, c.box) << int(c.region);
        EXPECT_EQ(box.market, c.market) << int(c.region);
        EXPECT_EQ(box.without_artwork, c.without_artwork) << int(c.region);
        EXPECT_EQ(cart.kind, c.cartridge) << int(c.region);
        // A console market without its own cartridge shows the North American one.
        EXPECT_EQ(cart.market, c.box == 0 && c.market == 3 ? 0 : c.market) << int(c.region);
    }
}

TEST_F(SceneFixture, FlippedBoxKeepsTurningBackAfterTheSelectionMoves) {
    l->perform_action(session::Command::step(session::CommandKind::Flip, 0), now);
    // Reduced motion snaps the flip: the selected box shows its back, turned by π.
    const auto turned = box_of(scene(), 10)->transform;
    EXPECT_NEAR(turned[0], -std::cos(0.085F) * std::cos(0.025F) * 1.82F, 1e-4F);
    l->app.settings.reduced_motion = false;
    l->motion.reduced_motion = false;
    l->select_game(11, now);
    // The box left behind remembers its turn while it is still near the scroll position.
    EXPECT_FLOAT_EQ(l->motion.flip_of(10), 1.0F);
    EXPECT_FLOAT_EQ(l->motion.flip_of(11), 0.0F);
    l->select_game(10, now);
    EXPECT_FLOAT_EQ(l->motion.flip.pos, 1.0F);
}

TEST_F(SceneFixture, TheAppearanceOverlayShowsOnlyTheCartridgeInItsPreviewArea) {
    l->app.screen = Screen::Appearance;
    const auto s = scene();
    ASSERT_EQ(s.instances.size(), 1U);
    const auto& cart = s.instances[0];
    EXPECT_TRUE(models::is_cartridge_kind(cart.kind));
    EXPECT_FALSE(cart.clip);
    EXPECT_TRUE(s.scene_visible);
    EXPECT_FLOAT_EQ(s.iris_radius, 1.1F);
    // Centred in x 0.54 W .. W − 24 = 691.2 .. 1256 px: 973.6 px, that is 0.2205556 m right of centre.
    EXPECT_NEAR(cart.transform[12], (973.6F / 1280 - 0.5F) * 0.8888889F, 1e-5F);
    EXPECT_NEAR(cart.transform[14], 0.28F, 1e-6F);
}

TEST_F(SceneFixture, TheRunningGameIsFittedToTheWindow) {
    l->motion.transition = Transition::EnteringGame;
    l->motion.transition_elapsed = 1;
    l->app.game = GameSessionState{224, 4.0F / 3};
    l->app.settings.integer_scaling = false;
    auto s = scene(1280, 720, true);
    // 298.67 × 224 fits 3.214 times; the picture fills the height.
    ASSERT_TRUE(s.framebuffer_visible);
    EXPECT_TRUE(s.instances.empty());
    EXPECT_FLOAT_EQ(s.iris_radius, 1.1F);
    EXPECT_FLOAT_EQ(s.iris_fade, 0.0F);
    EXPECT_NEAR(s.framebuffer_rect[0], 0.125F, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[1], 0.0F, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[2], 0.75F, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[3], 1.0F, 1e-5F);
    // Whole multiples with integer scaling: 3 × (298.67 × 224) = 896 × 672.
    l->app.settings.integer_scaling = true;
    s = scene(1280, 720, true);
    EXPECT_NEAR(s.framebuffer_rect[0], 0.15F, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[1], 1.0F / 30, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[2], 0.7F, 1e-5F);
    EXPECT_NEAR(s.framebuffer_rect[3], 672.0F / 720, 1e-5F);
    // No picture uploaded yet: nothing is drawn in its place.
    EXPECT_FALSE(scene(1280, 720, false).framebuffer_visible);
}

TEST_F(SceneFixture, LaunchClosesTheIrisOnTheSceneAndTheAccentIsLinear) {
    l->theme_tint = {0.5F, 0.04F, 1.0F};
    l->motion.transition = Transition::Launching;
    l->motion.reduced_motion = false;
    l->motion.transition_elapsed = 1.1F;  // second factor: s((1.1 − 0.76) / 0.68) = s(0.5) = 0.5
    const auto s = scene();
    EXPECT_NEAR(s.iris_radius, 0.5F, 1e-5F);
    EXPECT_FLOAT_EQ(s.iris_fade, 0.0F);
    EXPECT_FALSE(s.framebuffer_visible);
    EXPECT_NEAR(s.theme_tint[0], 0.2140411F, 1e-6F);
    EXPECT_NEAR(s.theme_tint[1], 0.04F / 12.92F, 1e-7F);
    EXPECT_NEAR(s.theme_tint[2], 1.0F, 1e-6F);
}

}  // namespace
}  // namespace zelvo::launcher::ui
