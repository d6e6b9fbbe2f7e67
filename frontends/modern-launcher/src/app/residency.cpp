// Artwork residency: which games' artwork the window thread asks the workers for, keeps decoded
// and uploads to the GPU, within the budgets of the render quality.

#include <algorithm>
#include <cmath>

#include "app/launcher.hpp"

namespace zelvo::launcher::app {

namespace {

// Counts games on either side of a centre: 7 gives a window of up to 15 games, 10 up to 21 and 12
// up to 25.
std::size_t window_radius(Quality quality) {
    switch (quality) {
        case Quality::Low: return 7;
        case Quality::High: return 12;
        default: return 10;
    }
}

// Keeps the mip tables beside the view built from them, so that both live until the upload call
// has returned.
struct BundleViews {
    std::vector<std::vector<draw::MipLevelView>> levels;
    draw::ArtworkBundleView view;
};

// Builds the mip table as a new element of levels and describes the image with it. The pixels stay
// in the cache's bundle, which must outlive the view. A missing image gives nullopt and adds no
// table.
std::optional<draw::ArtworkImageView> image_view(const std::optional<artwork_cache::ArtworkImage>& image,
                                                 std::vector<std::vector<draw::MipLevelView>>& levels) {
    if (!image) {
        return std::nullopt;
    }
    auto& mine = levels.emplace_back();
    for (const auto& mip : image->mips) {
        mine.push_back({mip.width, mip.height, mip.pixels});
    }
    return draw::ArtworkImageView{image->width, image->height, image->pixels, mine, image->edge_color};
}

}  // namespace

// The size is part of the key, so one game at two sizes has two GPU entries. That lets the old
// size stay on show while the new one is on its way.
draw::ArtworkKey gpu_artwork_key(const artwork_cache::ArtworkKey& key) {
    return {key.game_key, key.max_edge, static_cast<std::uint8_t>(key.system), key.region.tag};
}

namespace {

// The same game's artwork, whatever size it was asked for.
bool same_artwork(const artwork_cache::ArtworkKey& a, const artwork_cache::ArtworkKey& b) {
    // The region code is compared just for other_tag; with another tag, the tag alone decides.
    return a.game_key == b.game_key && a.system == b.system && a.region.tag == b.region.tag &&
           (a.region.tag != Region::other_tag || a.region.code == b.region.code);
}

}  // namespace

// Prefers the key recorded as resident over the one the settings ask for now, so a game keeps its
// picture after a size change until the new one is uploaded. The same_artwork check is needed
// because an index can come to mean another game when the list changes.
artwork_cache::ArtworkKey Launcher::shown_artwork_key(std::size_t index) const {
    auto key = artwork_key(index);
    if (const auto it = shown_artwork.find(index); it != shown_artwork.end() && same_artwork(it->second, key)) {
        return it->second;
    }
    return key;
}

// Refreshes the map from game index to the key that can be drawn now. Without a residence nothing
// counts as held, so the map ends up empty.
void Launcher::rebuild_shown_artwork(const draw::ArtworkResidence* resident) {
    const auto count = app.games.size();
    const auto r = window_radius(app.settings.quality);
    // Around the selection and around where the scroll shows the list now.
    const float scroll = std::round(motion.scroll.pos);
    // A negative or non-finite position becomes 0, since converting such a float to an unsigned
    // integer is undefined.
    const std::size_t centre = std::isfinite(scroll) && scroll > 0 ? static_cast<std::size_t>(scroll) : 0;
    std::map<std::size_t, artwork_cache::ArtworkKey> wanted;
    for (const auto c : {app.selected_game, centre}) {
        // The test before the subtraction keeps the unsigned start from wrapping. With c = 3, r =
        // 7 and 5 games, the loop runs from 0 to 4.
        for (std::size_t i = c > r ? c - r : 0; i < std::min(c + r + 1, count); ++i) {
            if (!wanted.contains(i)) {
                wanted.emplace(i, artwork_key(i));
            }
        }
    }
    const auto holds = [&](const artwork_cache::ArtworkKey& key) {
        return resident && resident->holds_artwork(gpu_artwork_key(key));
    };
    // Erasing comes before inserting: an entry of an older size survives here as long as the GPU
    // holds it, and is replaced below once the wanted size is held too.
    std::erase_if(shown_artwork, [&](const auto& entry) {
        const auto it = wanted.find(entry.first);
        return it == wanted.end() || !same_artwork(it->second, entry.second) || !holds(entry.second);
    });
    for (auto& [i, key] : wanted) {
        if (holds(key)) {
            shown_artwork.insert_or_assign(i, std::move(key));
        }
    }
}

artwork_cache::ArtworkKey Launcher::artwork_key(std::size_t index) const {
    const auto& game = app.games.at(index);
    return artwork_cache::artwork_key_for(game.sha1, game.system, Region{game.region, game.region_code}, app.settings);
}

// Takes finished results, asks for missing artwork around the selection, sets the accent colour
// and tries at most one upload per call, which spreads the GPU work over frames. Returns whether
// an upload was tried. Without uploads, the cache work still happens.
bool Launcher::update_artwork_residency(draw::FrameUploads* uploads, Instant now) {
    auto& cache = *app.artwork;
    const auto budget = artwork_cache::budget_for(app.settings.quality);
    if (cache.budget_bytes() != budget) {
        cache.set_budget(budget);
    }
    if (uploads) {
        uploads->apply_artwork_budget(budget);
    }
    // These totals are compared after take_results, so that a change in them asks for a redraw.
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
    // Nearest to the selection comes first, so that game is requested and uploaded before its
    // neighbours. The stable sort keeps the lower index first on a tie: for s = 5 the order is 5,
    // 4, 6, 3, 7.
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
            // The bundle of the texture set still shown at another size gives the accent meanwhile,
            // and is marked as used so that it is not the next one evicted.
            auto bundle = cache.find(key);
            if (bundle) {
                cache.touch(key);
            } else {
                const auto shown = shown_artwork_key(i);
                bundle = cache.find(shown);
                if (bundle) cache.touch(shown);
            }
            theme_tint_target = bundle ? bundle->accent_srgb : NEUTRAL_TINT;
        }
        // Skips just the upload: after an attempt the loop goes on, so the remaining games are
        // still touched or requested.
        if (attempted || !uploads || uploads->holds_artwork(gpu_artwork_key(key))) {
            continue;
        }
        const auto bundle = cache.find(key);
        if (!bundle) {
            continue;
        }
        cache.touch(key);
        BundleViews views;
        // There are at most five images, so the outer vector does not reallocate while views of
        // its tables are being gathered.
        views.levels.reserve(5);
        views.view.front = image_view(bundle->front, views.levels);
        views.view.back = image_view(bundle->back, views.levels);
        views.view.spine = image_view(bundle->spine, views.levels);
        views.view.label = image_view(bundle->label, views.levels);
        views.view.label_top = image_view(bundle->label_top, views.levels);
        (void)uploads->upload_artwork_bundle(gpu_artwork_key(key), views.view);
        // Set whatever the upload returned, so a failure also uses up this call's attempt. Artwork
        // that is still not held is tried again on a later call.
        attempted = true;
        dirty = true;
    }
    // Runs after the upload, so that artwork that has just arrived is recorded as shown in the
    // same call.
    rebuild_shown_artwork(uploads);
    return attempted;
}

}  // namespace zelvo::launcher::app
