// Renderer creation, frame targets and their rebuilding, and the present-mode and sample-count
// rules.

#include <gtest/gtest.h>

#include "gl_fixture.hpp"

namespace zelvo::launcher::renderer {
namespace {

using test::GlTest;

// Checks the rules that pick a present mode and a sample count as plain functions, then checks a
// live renderer built by the fixture. The fixture tests look at the renderer's public state:
// buffer sizes, targets, pipelines and bind groups after creation, after resize and after game
// picture uploads. Texture ids serve as identity there: an unchanged id shows that a texture was
// kept and not rebuilt.
TEST(PresentMode, DefaultPrefersMailboxThenImmediateThenFifo) {
    using M = PresentMode;
    const std::vector<M> fifo_mailbox{M::fifo, M::mailbox}, fifo_immediate{M::fifo, M::immediate}, fifo{M::fifo};
    EXPECT_EQ(choose_present_mode(fifo_mailbox, nullptr), M::mailbox);
    EXPECT_EQ(choose_present_mode(fifo_immediate, nullptr), M::immediate);
    EXPECT_EQ(choose_present_mode(fifo, nullptr), M::fifo);
}

TEST(PresentMode, TheEnvironmentChoosesOnlyExactSupportedNames) {
    using M = PresentMode;
    const std::vector<M> all{M::fifo, M::immediate, M::mailbox}, no_immediate{M::fifo, M::mailbox};
    EXPECT_EQ(choose_present_mode(all, "fifo"), M::fifo);
    EXPECT_EQ(choose_present_mode(all, "immediate"), M::immediate);
    // A known name that the surface does not support falls back to the default order, which finds
    // mailbox here.
    EXPECT_EQ(choose_present_mode(no_immediate, "immediate"), M::mailbox);
    EXPECT_EQ(choose_present_mode(all, "Mailbox"), M::mailbox);  // ignored: the default is mailbox anyway
    EXPECT_EQ(choose_present_mode(all, "Fifo"), M::mailbox);
    EXPECT_EQ(choose_present_mode(all, " fifo"), M::mailbox);
    EXPECT_EQ(choose_present_mode(all, ""), M::mailbox);
    EXPECT_EQ(swap_interval(M::fifo), 1);
    EXPECT_EQ(swap_interval(M::immediate), 0);
}

// Both limits must reach 4. A pair such as (4, 2) drops straight to 1 rather than to the shared 2,
// and larger limits are still capped at 4.
TEST(SampleCount, FourOnlyWhenColourAndDepthBothHaveIt) {
    EXPECT_EQ(choose_sample_count(4, 4), 4u);
    EXPECT_EQ(choose_sample_count(8, 16), 4u);
    EXPECT_EQ(choose_sample_count(4, 2), 1u);
    EXPECT_EQ(choose_sample_count(2, 4), 1u);
    EXPECT_EQ(choose_sample_count(1, 1), 1u);
}

TEST_F(GlTest, CreationBuildsBuffersTargetsModelsAndPlaceholder) {
    auto& r = *renderer;
    EXPECT_EQ(r.width, 320u);
    EXPECT_EQ(r.height, 180u);
    EXPECT_EQ(r.scene_buffer.size(), 112u);
    EXPECT_EQ(r.visible_objects_buffer.size(), 98'304u);
    EXPECT_EQ(r.iris_buffer.size(), 32u);
    EXPECT_EQ(r.game_opacity_buffer.size(), 16u);
    // A draw sees a 192-byte window of the object buffer and selects its object through the
    // dynamic offset; the staging copy is as large as the whole buffer.
    EXPECT_EQ(r.object_bind_group.size, 192u);
    EXPECT_TRUE(r.object_bind_group.dynamic_offset);
    EXPECT_EQ(r.object_staging.size(), 98'304u);
    EXPECT_TRUE(std::all_of(r.object_staging.begin(), r.object_staging.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(r.sample_count == 4 || r.sample_count == 1);
    EXPECT_EQ(r.targets.compositor.width(), 320u);
    EXPECT_EQ(r.targets.compositor.format(), gpu::TextureFormat::rgba8_srgb);
    EXPECT_EQ(r.targets.depth.samples(), r.sample_count);
    // The multisampled target exists just when there is more than one sample, which is the
    // condition end_scene tests before resolving.
    EXPECT_EQ(r.targets.msaa.has_value(), r.sample_count > 1);
    EXPECT_EQ(r.models_pipeline.samples(), r.sample_count);
    EXPECT_EQ(r.contours_pipeline.samples(), r.sample_count);
    // The iris is drawn onto the resolved compositor, so its pipeline stays at one sample whatever
    // the scene uses.
    EXPECT_EQ(r.iris_pipeline.samples(), 1u);
    EXPECT_TRUE(r.present_pipeline.has_value());
    ASSERT_TRUE(r.configuration);
    EXPECT_EQ(r.configuration->maximum_frame_latency, 2u);
    // One RGBA pixel of four bytes.
    EXPECT_EQ(r.placeholder_artwork.byte_size, 4u);
    EXPECT_EQ(r.placeholder_artwork.texture.width(), 1u);
    EXPECT_EQ(r.profiles.size(), 8u);
    // Expected number of parts in each model's mesh, indexed by kind.
    const std::size_t parts[7] = {4, 6, 4, 4, 3, 5, 7};
    ASSERT_EQ(r.model_meshes.size(), 7u);
    for (std::uint8_t kind = 0; kind < 7; ++kind) EXPECT_EQ(r.model_meshes[kind].size(), parts[kind]) << int(kind);
    EXPECT_EQ(r.printed_art_edges.description().anisotropy_clamp, gpu::capabilities().anisotropic_filtering ? 16 : 1);
    EXPECT_EQ(r.art_with_mipmaps.description().anisotropy_clamp, 1);
    EXPECT_EQ(r.artwork_budget, artwork_budget_medium);
    EXPECT_FALSE(r.frame_skipped);
}

TEST_F(GlTest, ResizeRebuildsTargetsOnlyForANewNonZeroSize) {
    auto& r = *renderer;
    const GLuint before = r.targets.compositor.id();
    // A zero in either dimension is refused, and so is the current size; both must leave the
    // targets untouched.
    EXPECT_FALSE(r.resize(0, 600));
    EXPECT_FALSE(r.resize(320, 180));
    EXPECT_EQ(r.targets.compositor.id(), before);
    EXPECT_EQ(r.width, 320u);
    ASSERT_TRUE(r.resize(400, 300));
    EXPECT_EQ(r.width, 400u);
    EXPECT_EQ(r.targets.compositor.width(), 400u);
    EXPECT_EQ(r.targets.depth.height(), 300u);
    EXPECT_EQ(r.configuration->width, 400u);
    EXPECT_EQ(r.configuration->height, 300u);
    // The bind group stores a texture id, so it has to be rebuilt with the compositor or the
    // present pass would sample a deleted texture.
    EXPECT_EQ(r.targets.compositor_bind_group.texture, r.targets.compositor.id());
}

TEST_F(GlTest, GamePictureIsReplacedOnlyWhenTheFrameSizeChanges) {
    std::vector<std::uint8_t> frame(256 * 224 * 4, 0x80);
    renderer->upload_game_picture(256, 224, frame);
    const GLuint first = renderer->game_picture->texture.id();
    // An upload of the same size must reuse the texture and replace just its pixels.
    renderer->upload_game_picture(256, 224, frame);
    EXPECT_EQ(renderer->game_picture->texture.id(), first);
    std::vector<std::uint8_t> gba(240 * 160 * 4, 0x40);
    renderer->upload_game_picture(240, 160, gba);
    EXPECT_EQ(renderer->game_picture->texture.width(), 240u);
    EXPECT_EQ(renderer->game_picture->bind_group.sampler, renderer->framebuffer_nearest_pixels.id());
}

}  // namespace
}  // namespace zelvo::launcher::renderer
