// Artwork residency: which games' artwork the window thread asks the workers for, keeps decoded
// and uploads to the GPU, within the budgets of the render quality.

#include <algorithm>

#include "app/launcher.hpp"

namespace zelvo::launcher::app {

namespace {

std::size_t window_radius(Quality quality) {
    switch (quality) {
        case Quality::Low: return 7;
        case Quality::High: return 12;
        default: return 10;
    }
}

renderer::ArtworkKey gpu_key(const artwork_cache::ArtworkKey& key) {
    return {key.game_key, key.max_edge, static_cast<std::uint8_t>(key.system), key.region.tag};
}

struct BundleViews {
    std::vector<std::vector<renderer::MipLevelView>> levels;
    renderer::ArtworkBundleView view;
};

std::optional<renderer::ArtworkImageView> image_view(const std::optional<artwork_cache::ArtworkImage>& image,
                                                     std::vector<std::vector<renderer::MipLevelView>>& levels) {
    if (!image) {
        return std::nullopt;
    }
    auto& mine = levels.emplace_back();
    for (const auto& mip : image->mips) {
        mine.push_back({mip.width, mip.height, mip.pixels});
    }
    return renderer::ArtworkImageView{image->width, image->height, image->pixels, mine, image->edge_color};
}

}  // namespace

artwork_cache::ArtworkKey Launcher::artwork_key(std::size_t index) const {
    const auto& game = app.games.at(index);
    return artwork_cache::artwork_key_for(game.sha1, game.system, Region{game.region, game.region_code}, app.settings);
}

bool Launcher::update_artwork_residency(renderer::Renderer* renderer, Instant now) {
    auto& cache = *app.artwork;
    const auto budget = artwork_cache::budget_for(app.settings.quality);
    if (cache.budget_bytes() != budget) {
        cache.set_budget(budget);
    }
    if (renderer) {
        renderer->apply_artwork_budget(budget);
    }
    const auto bytes_before = cache.total_bytes();
    const auto failures_before = cache.failures().size();
    const auto pending_before = cache.pending().size();
    cache.take_results(now);
    if (cache.total_bytes() != bytes_before || cache.failures().size() != failures_before ||
        cache.pending().size() != pending_before) {
        dirty = true;
    }

    const auto count = app.games.size();
    const auto s = app.selected_game;
    const auto r = window_radius(app.settings.quality);
    std::vector<std::size_t> wanted;
    for (std::size_t i = s > r ? s - r : 0; i < std::min(s + r + 1, count); ++i) {
        wanted.push_back(i);
    }
    std::stable_sort(wanted.begin(), wanted.end(),
                     [s](std::size_t a, std::size_t b) { return (a > s ? a - s : s - a) < (b > s ? b - s : s - b); });

    bool attempted = false;
    for (const auto i : wanted) {
        const auto key = artwork_key(i);
        if (!cache.touch(key)) {
            // A full queue leaves the key out of the pending set; the next call asks again.
            cache.request(key, now);
        }
        if (i == s) {
            const auto bundle = cache.find(key);
            theme_tint_target = bundle ? bundle->accent_srgb : NEUTRAL_TINT;
        }
        if (attempted || !renderer || renderer->resident_artwork.contains(gpu_key(key))) {
            continue;
        }
        const auto bundle = cache.find(key);
        if (!bundle) {
            continue;
        }
        cache.touch(key);
        BundleViews views;
        views.levels.reserve(5);
        views.view.front = image_view(bundle->front, views.levels);
        views.view.back = image_view(bundle->back, views.levels);
        views.view.spine = image_view(bundle->spine, views.levels);
        views.view.label = image_view(bundle->label, views.levels);
        views.view.label_top = image_view(bundle->label_top, views.levels);
        (void)renderer->upload_artwork_bundle(gpu_key(key), views.view);
        attempted = true;
        dirty = true;
    }
    return attempted;
}

}  // namespace zelvo::launcher::app
