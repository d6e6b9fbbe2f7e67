// Artwork images on the GPU: pyramid validation, the upload of every level as sRGB, and the
// resident set's budget, set limit and least-recently-drawn eviction.

#include <gtest/gtest.h>

#include "gl_fixture.hpp"

namespace zelvo::launcher::renderer {
namespace {

// An image with a complete (or deliberately broken) pyramid, every byte of level i equal to i + 1.
struct Pyramid {
    // Owns the pixels that the level views point into, so the views hold only while this Pyramid
    // lives. A copied Pyramid would still have level views into the original's bytes.
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<MipLevelView> levels;
    ArtworkImageView image;

    // level_count counts the full-size image too and must be at least 1, because bytes[0] is read
    // below. Without it the pyramid is complete.
    Pyramid(std::uint32_t w, std::uint32_t h, std::optional<std::size_t> level_count = std::nullopt) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{w, h}};
        // Halves both sides, rounding down, until both are 1: 8×4 gives 4×2, 2×1 and 1×1. The
        // lower bound of 1 keeps the shorter side of a long image from becoming 0 while the longer
        // one is still shrinking.
        while (sizes.back().first > 1 || sizes.back().second > 1)
            sizes.push_back({std::max(sizes.back().first / 2, 1u), std::max(sizes.back().second / 2, 1u)});
        if (level_count) sizes.resize(*level_count);
        // Four bytes a pixel. The fill value differs from level to level, so a level uploaded to
        // the wrong place shows up when it is read back.
        for (std::size_t i = 0; i < sizes.size(); ++i)
            bytes.emplace_back(static_cast<std::size_t>(sizes[i].first) * sizes[i].second * 4,
                               static_cast<std::uint8_t>(i + 1));
        // Level 0 is the image itself and is left out of the list, so 8×4 has four sizes but three
        // entries here.
        for (std::size_t i = 1; i < sizes.size(); ++i) levels.push_back({sizes[i].first, sizes[i].second, bytes[i]});
        image = ArtworkImageView{w, h, bytes[0], levels, std::nullopt};
    }
};

// Turns the result into one string, so a success and each error text can be compared the same way.
// The limit is the largest side accepted.
std::string validation(const ArtworkImageView& image, std::uint32_t limit = 16384) {
    auto r = validate_artwork_image(image, limit);
    return r ? "ok" : r.error();
}

TEST(ArtworkValidation, PyramidsMustBeCompleteOrderedAndSized) {
    EXPECT_EQ(validation(Pyramid(1, 1).image), "ok");
    EXPECT_EQ(Pyramid(1, 1).levels.size(), 0u);
    Pyramid wide(300, 100);
    ASSERT_EQ(wide.levels.size(), 8u);  // 150×50 75×25 37×12 18×6 9×3 4×1 2×1 1×1
    EXPECT_EQ(wide.levels[2].width, 37u);
    EXPECT_EQ(wide.levels[2].height, 12u);
    EXPECT_EQ(validation(wide.image), "ok");
    // A complete 300×100 pyramid has nine sizes with the image itself; eight leave out the final
    // 1×1.
    EXPECT_EQ(validation(Pyramid(300, 100, 8).image), "artwork must contain a complete worker-generated mip pyramid");
    Pyramid swapped(300, 100);
    // Puts 37×12 ahead of 75×25. The number of levels stays right, so the order check is the one
    // that must fail.
    std::swap(swapped.levels[1], swapped.levels[2]);
    swapped.image.levels = swapped.levels;
    EXPECT_EQ(validation(swapped.image), "artwork mip dimensions are out of order");
    Pyramid short_level(8, 8);
    // The first level below 8×8 is 4×4 and needs 64 bytes; its dimensions stay correct while its
    // data is cut to 15.
    short_level.levels[0].bytes = short_level.levels[0].bytes.first(15);
    short_level.image.levels = short_level.levels;
    EXPECT_EQ(validation(short_level.image), "artwork mip byte count does not match dimensions");
    // Zero dimensions are reported with the same text as dimensions that are too large.
    ArtworkImageView empty{};
    EXPECT_EQ(validation(empty), "artwork dimensions exceed device limits");
    // One side over the limit is enough: 64 exceeds 32 although 8 does not.
    EXPECT_EQ(validation(Pyramid(64, 8).image, 32), "artwork dimensions exceed device limits");
}

using ArtworkTest = test::GlTest;

TEST_F(ArtworkTest, EveryLevelIsUploadedAsSrgbWithItsByteCount) {
    Pyramid p(8, 4);
    auto texture = upload_artwork(renderer->printed_art_edges, p.image);
    EXPECT_EQ(texture.texture.mip_levels(), 4u);
    // The size counts the whole pyramid: 128 + 32 + 8 + 4 = 172 bytes.
    EXPECT_EQ(texture.byte_size, 8u * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4 + 1 * 1 * 4);
    EXPECT_EQ(texture.bind_group.sampler, renderer->printed_art_edges.id());
    glBindTexture(GL_TEXTURE_2D, texture.texture.id());
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    // The sRGB format makes sampling decode the colours to linear light; the stored bytes stay as
    // given, which the comparison below relies on.
    EXPECT_EQ(format, GL_SRGB8_ALPHA8);
    for (GLint level = 0; level < 4; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        std::vector<std::uint8_t> back(static_cast<std::size_t>(w) * h * 4);
        // Rows are read back without padding, so a level fills exactly w × h × 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, p.bytes[static_cast<std::size_t>(level)]) << level;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(upload_artwork(renderer->printed_art_edges, Pyramid(1, 1).image).byte_size, 4u);
}

// Keys differ only by the number, so key(n) built twice names the same set.
ArtworkKey key(int n) { return ArtworkKey{"snes/" + std::to_string(n), 1024, 0, 1}; }

TEST_F(ArtworkTest, ABundleBecomesResidentWithItsSurfacesBytesAndEdgeColour) {
    Pyramid front(4, 4), back(4, 4), label(2, 2), top(2, 1);
    back.image.edge_color = std::array<float, 3>{0.1f, 0.2f, 0.3f};
    // The counter is given a value of its own, so the stamp checked below must have come from it.
    renderer->artwork_frame_counter = 7;
    ArtworkBundleView bundle{std::nullopt, back.image, std::nullopt, label.image, top.image};
    auto uploaded = renderer->upload_artwork_bundle(key(1), bundle);
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(*uploaded);
    const auto& set = renderer->resident_artwork.at(key(1));
    // Three images give two entries: the back and the label are found under 1 and 4, while the
    // last image of the bundle goes to label_top instead.
    EXPECT_EQ(set.textures.size(), 2u);
    EXPECT_TRUE(set.textures.contains(1));
    EXPECT_TRUE(set.textures.contains(4));
    EXPECT_TRUE(set.label_top);
    ASSERT_TRUE(set.edge_color);  // from the back, there being no front
    EXPECT_EQ((*set.edge_color)[2], 0.3f);
    // Back 4×4, label 2×2 and top 2×1, each with its smaller levels: 84 + 20 + 12 = 116 bytes. The
    // label top counts although it is not in the textures map.
    const std::uint64_t bytes = (64 + 16 + 4) + (16 + 4) + (8 + 4);
    EXPECT_EQ(set.bytes, bytes);
    EXPECT_EQ(set.last_used, 7u);
    EXPECT_EQ(renderer->artwork_resident_bytes, bytes);
    EXPECT_EQ(renderer->artwork_uploaded_bytes, bytes);
    // A resident key is not uploaded again.
    EXPECT_FALSE(*renderer->upload_artwork_bundle(key(1), bundle));
    // A bundle with a broken image is refused whole.
    ArtworkBundleView broken{front.image, Pyramid(4, 4, 2).image, std::nullopt, std::nullopt, std::nullopt};
    auto refused = renderer->upload_artwork_bundle(key(2), broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "artwork must contain a complete worker-generated mip pyramid");
    EXPECT_FALSE(renderer->resident_artwork.contains(key(2)));
}

TEST_F(ArtworkTest, TheSetLimitEvictsTheLeastRecentlyDrawnFirst) {
    // Fills the map to the limit with sets that hold no textures, only sizes and stamps. Stamps
    // run from 1000 down to 873 for key 127, so evicting in order of insertion would remove the
    // wrong set.
    for (int i = 0; i < 128; ++i) {
        ResidentArtwork set;
        set.bytes = 100;
        set.last_used = 1000 - static_cast<std::uint64_t>(i);  // the last inserted is the oldest
        renderer->resident_artwork.emplace(key(i), std::move(set));
    }
    // The sets were put in directly, not uploaded, so the running total has to be set by hand;
    // eviction subtracts from it.
    renderer->artwork_resident_bytes = 128 * 100;
    Pyramid front(2, 2);
    ASSERT_TRUE(*renderer->upload_artwork_bundle(key(500), {front.image, {}, {}, {}, {}}));
    EXPECT_EQ(renderer->resident_artwork.size(), 128u);
    EXPECT_FALSE(renderer->resident_artwork.contains(key(127)));
    EXPECT_TRUE(renderer->resident_artwork.contains(key(126)));
    // 12,800 bytes less the evicted 100, plus 20 for the new 2×2 pyramid, make 12,720.
    EXPECT_EQ(renderer->artwork_resident_bytes, 127u * 100 + 16 + 4);
}

TEST_F(ArtworkTest, EqualStampsEvictTheFirstMetAndAnEmptyMapEvictsNothing) {
    for (int i = 0; i < 5; ++i) {
        ResidentArtwork set;
        set.bytes = 10;
        set.last_used = 3;
        renderer->resident_artwork.emplace(key(i), std::move(set));
    }
    renderer->artwork_resident_bytes = 50;
    // The map is unordered, so the first set met need not be key(0). The key is copied because the
    // eviction destroys the element it belongs to.
    const ArtworkKey first = renderer->resident_artwork.begin()->first;
    EXPECT_TRUE(renderer->evict_oldest_artwork());
    EXPECT_FALSE(renderer->resident_artwork.contains(first));
    EXPECT_EQ(renderer->artwork_resident_bytes, 40u);
    renderer->resident_artwork.clear();
    renderer->artwork_resident_bytes = 0;
    EXPECT_FALSE(renderer->evict_oldest_artwork());
}

TEST_F(ArtworkTest, LoweringTheQualityEvictsDownToTheNewBudget) {
    constexpr std::uint64_t mib = 1 << 20;
    // Fifty sets of 4 MiB make 200 MiB, with key 0 drawn longest ago and key 49 most recently.
    for (int i = 0; i < 50; ++i) {
        ResidentArtwork set;
        set.bytes = 4 * mib;
        set.last_used = static_cast<std::uint64_t>(i);
        renderer->resident_artwork.emplace(key(i), std::move(set));
    }
    renderer->artwork_resident_bytes = 200 * mib;
    renderer->apply_artwork_budget(artwork_budget_low);
    // Eviction stops as soon as the total is no longer over the budget, so exactly 48 MiB may
    // stay: 38 sets go and 12 × 4 MiB remain.
    EXPECT_EQ(renderer->artwork_budget, 48 * mib);
    EXPECT_EQ(renderer->artwork_resident_bytes, 48 * mib);
    EXPECT_EQ(renderer->resident_artwork.size(), 12u);
    // The survivors are the twelve most recently drawn.
    for (int i = 38; i < 50; ++i) EXPECT_TRUE(renderer->resident_artwork.contains(key(i))) << i;
}

TEST_F(ArtworkTest, ABundleLargerThanTheBudgetIsNotUploadedAndEvictsNothing) {
    ResidentArtwork set;
    set.bytes = 10;
    renderer->resident_artwork.emplace(key(1), std::move(set));
    renderer->artwork_resident_bytes = 10;
    // The resident 10 bytes fit into 100, so lowering the budget evicts nothing by itself.
    renderer->apply_artwork_budget(100);
    Pyramid big(8, 8);  // 256 + 64 + 16 + 4 bytes
    auto r = renderer->upload_artwork_bundle(key(2), {big.image, {}, {}, {}, {}});
    ASSERT_TRUE(r);
    // The 340 bytes can never fit into 100, whatever is evicted. This is an ordinary false, not an
    // error, and it is decided before eviction so that the resident set is not lost for nothing.
    EXPECT_FALSE(*r);
    EXPECT_EQ(renderer->resident_artwork.size(), 1u);
    EXPECT_EQ(renderer->artwork_resident_bytes, 10u);
}

}  // namespace
}  // namespace zelvo::launcher::renderer
