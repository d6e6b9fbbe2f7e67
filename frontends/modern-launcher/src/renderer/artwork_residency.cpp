// The resident artwork sets: validation, upload within the byte budget and the 128-set limit, and
// least-recently-drawn eviction measured in frames.

#include "renderer/renderer.hpp"
#include "zelvo/common/fatal.hpp"

namespace zelvo::launcher::renderer {

// Scans every set for the smallest last_used. The comparison is strict, so among equally old sets
// the first one met goes. Returns false only when nothing is resident, which lets the callers'
// loops end.
bool Renderer::evict_oldest_artwork() {
    if (resident_artwork.empty()) return false;
    auto oldest = resident_artwork.begin();
    for (auto it = resident_artwork.begin(); it != resident_artwork.end(); ++it)
        if (it->second.last_used < oldest->second.last_used) oldest = it;
    const ArtworkKey key = oldest->first;
    auto found = resident_artwork.find(key);
    if (found == resident_artwork.end()) fatal("resident artwork exists");
    // The size must be taken off the running total before the erase, which invalidates the
    // iterator.
    artwork_resident_bytes -= found->second.bytes;
    resident_artwork.erase(found);
    return true;
}

// A lowered budget takes effect at once, evicting sets until the remainder fits.
void Renderer::apply_artwork_budget(std::uint64_t budget) {
    artwork_budget = budget;
    while (artwork_resident_bytes > artwork_budget)
        if (!evict_oldest_artwork()) break;
}

std::expected<bool, std::string> Renderer::upload_artwork_bundle(const ArtworkKey& key,
                                                                 const ArtworkBundleView& bundle) {
    // False means that nothing was uploaded and nothing failed: the key is already resident, or
    // the bundle alone exceeds the budget.
    if (resident_artwork.contains(key)) return false;
    const std::optional<ArtworkImageView>* images[] = {&bundle.front, &bundle.back, &bundle.spine, &bundle.label,
                                                       &bundle.label_top};
    const std::uint32_t limit = gpu::capabilities().max_texture_dimension_2d;
    std::uint64_t total = 0;
    // Every image is checked before anything is evicted or uploaded, so one bad image leaves the
    // resident sets as they were.
    for (const auto* image : images) {
        if (!*image) continue;
        if (auto ok = validate_artwork_image(**image, limit); !ok) return std::unexpected(ok.error());
        std::uint64_t bytes = (*image)->base.size();
        for (const auto& level : (*image)->levels) bytes += level.bytes.size();
        if (total + bytes < total) return std::unexpected(std::string("artwork byte count overflow"));
        total += bytes;
    }
    // Refusing here keeps a bundle that could never fit from emptying the whole cache first.
    if (total > artwork_budget) return false;
    // The count test uses >= to leave room for the new set: with 128 resident, one is evicted
    // first.
    while (artwork_budget < total + artwork_resident_bytes || resident_artwork.size() >= max_resident_artwork_sets)
        if (!evict_oldest_artwork()) break;

    ResidentArtwork set;
    const std::pair<std::uint8_t, const std::optional<ArtworkImageView>*> surfaces[] = {
        {0, &bundle.front}, {1, &bundle.back}, {2, &bundle.spine}, {4, &bundle.label}};
    for (const auto& [role, image] : surfaces) {
        if (!*image) continue;
        auto texture = upload_artwork(printed_art_edges, **image);
        set.bytes += texture.byte_size;
        set.textures.emplace(role, std::move(texture));
    }
    if (bundle.label_top) {
        set.label_top = upload_artwork(printed_art_edges, *bundle.label_top);
        set.bytes += set.label_top->byte_size;
    }
    // The front's edge colour wins, and the back's is used only when the front is absent or has
    // none.
    if (bundle.front && bundle.front->edge_color)
        set.edge_color = bundle.front->edge_color;
    else if (bundle.back && bundle.back->edge_color)
        set.edge_color = bundle.back->edge_color;
    // Stamping the current frame keeps a set that has not been drawn yet from looking like the
    // oldest.
    set.last_used = artwork_frame_counter;
    artwork_resident_bytes += set.bytes;
    artwork_uploaded_bytes = set.bytes;
    resident_artwork.emplace(key, std::move(set));
    return true;
}

}  // namespace zelvo::launcher::renderer
