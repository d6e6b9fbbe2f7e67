// The model draw list: which scan each surface prints, edge modes, base colours, material
// switches, the budget and the scissor of a clip rectangle; and the std140 layout of the records.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "gl_fixture.hpp"
#include "renderer/draw_list.hpp"
#include "renderer/renderer.hpp"
#include "renderer/shader_sources.hpp"
#include "renderer/ui_renderer.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::launcher::renderer {
namespace {

using models::SurfaceRole;

// The bounds give a part 0.2 wide, 0.1 high and 0.04 deep, centred on the origin; the size check
// in the first test relies on this width.
GpuMeshPart part(SurfaceRole role, std::array<float, 4> colour, float roughness) {
    GpuMeshPart p;
    p.role = role;
    p.base_color = colour;
    p.roughness = roughness;
    p.bounds_min = {-0.1f, -0.05f, -0.02f};
    p.bounds_max = {0.1f, 0.05f, 0.02f};
    p.index_count = 3;
    return p;
}

// Runs the draw list on plain CPU data, without a GL context. Each test fills `resident`, calls
// build(), then reads the packed records back with object() and the matching entries from `draws`;
// index i means the same draw in both.
class DrawList : public testing::Test {
protected:
    void SetUp() override {
        profiles = *models::build_profiles();
        auto& box = meshes[0];
        // Draws come out in part order, so in the box tests record 0 is the front, 1 the back, 2
        // the spine and 3 the edges. Reordering this list shifts every index used below.
        for (auto role :
             {SurfaceRole::box_front, SurfaceRole::box_back, SurfaceRole::box_spine, SurfaceRole::box_edges})
            box.push_back(part(role, {0.82f, 0.82f, 0.80f, 1}, 0.42f));
        auto& ntsc = meshes[4];
        // These part colours are chosen to differ from what the draw list writes for the label and
        // the shell, so a tint that merely copied the mesh would be noticed.
        ntsc.push_back(part(SurfaceRole::hardware, {0.58f, 0.60f, 0.64f, 1}, 0.27f));
        ntsc.push_back(part(SurfaceRole::shell, {0.67f, 0.68f, 0.71f, 1}, 0.72f));
        ntsc.push_back(part(SurfaceRole::label, {1, 1, 1, 1}, 0.18f));
        auto& gba = meshes[6];
        gba.push_back(part(SurfaceRole::shell, {0.08f, 0.085f, 0.09f, 1}, 0.48f));
        // Room for exactly the budget: 384 records of 256 bytes each are 98,304 bytes.
        staging.assign(98'304, 0);
    }

    // Records sit 256 bytes apart although an Object is smaller. The bytes are copied out rather
    // than cast, since the staging vector holds no Object. For an index past the last draw this
    // returns whatever the slot held before.
    Object object(std::size_t i) const {
        Object o;
        std::memcpy(&o, staging.data() + i * 256, sizeof(o));
        return o;
    }

    // The 41 is the current use stamp, which the draw list writes into the `last_used` of artwork
    // it touches. `resident` is seen by reference, so tests can check that stamp in the map
    // afterwards.
    DrawListResult build(std::span<const ModelInstance> instances, bool visible = true) {
        const DrawListInputs inputs{meshes, profiles, resident, 41};
        return build_model_draws(inputs, instances, visible, staging, draws);
    }

    ArtworkKey key{"snes/0123", 1024, 0, 1};
    // Adds a resident set with the given surfaces (role values).
    ResidentArtwork& resident_with(std::initializer_list<std::uint8_t> roles) {
        // The set is created on first use and extended on later calls. The returned reference
        // stays valid while the entry exists, so a test can go on to set its edge colour or stamp.
        // The textures are empty records: the tests compare only their addresses.
        auto& set = resident[key];
        for (auto role : roles) set.textures[role] = ArtworkTexture{};
        return set;
    }

    std::map<std::uint8_t, std::vector<GpuMeshPart>> meshes;
    std::vector<models::PackagingProfile> profiles;
    std::unordered_map<ArtworkKey, ResidentArtwork, ArtworkKeyHash> resident;
    std::vector<std::uint8_t> staging;
    std::vector<ModelDraw> draws;
};

ModelInstance box_instance(std::optional<ArtworkKey> key = std::nullopt) {
    ModelInstance i;
    i.artwork_key = std::move(key);
    i.kind = 0;
    i.system = 0;
    i.market = 0;
    return i;
}

TEST_F(DrawList, WithoutArtworkEveryBoxSurfaceShowsItsBaseColourWithTheChecker) {
    ModelInstance instance = box_instance();
    // Only the alpha differs from one, to show that the instance's opacity reaches the record
    // while the colour comes from the surface.
    instance.tint = {1, 1, 1, 0.5f};
    const ModelInstance list[] = {instance};
    auto result = build(list);
    // The loop below indexes `draws`, so a wrong count has to end the test here.
    ASSERT_EQ(result.draws, 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Object o = object(i);
        EXPECT_EQ(o.material[0], 0.0f) << i;
        EXPECT_EQ(o.material[2], 1.0f) << i;        // quiet checker
        EXPECT_EQ(o.material[3], 0.0f) << i;        // no edge mode
        EXPECT_EQ(o.artwork_params[3], 1.0f) << i;  // box surface: unlit
        EXPECT_EQ(o.tint[3], 0.5f) << i;
        EXPECT_EQ(draws[i].artwork, nullptr);
        EXPECT_EQ(draws[i].part_index, i);
    }
    // The front and back have greys of their own: the mesh part says 0.82, yet the record holds
    // 0.64 for the front and 0.52 for the back. Roughness, in contrast, is taken from the part.
    EXPECT_EQ(object(0).tint[0], 0.64f);
    EXPECT_EQ(object(0).tint[2], 0.67f);
    EXPECT_EQ(object(1).tint[0], 0.52f);
    EXPECT_EQ(object(1).tint[1], 0.50f);
    EXPECT_FLOAT_EQ(object(0).material[1], 0.42f);
    EXPECT_EQ(object(0).edge_bounds_size[0], 0.2f);
}

TEST_F(DrawList, ASpineWithoutItsOwnScanBlendsTheFrontAndBackScans) {
    resident_with({0, 1});
    const ModelInstance list[] = {box_instance(key)};
    build(list);
    // The draws point into the resident map instead of holding copies, so the addresses can be
    // compared. Erasing a set would leave its draws dangling.
    const auto& set = resident[key];
    EXPECT_EQ(object(0).material[0], 1.0f);
    EXPECT_EQ(object(0).material[2], 0.0f);
    EXPECT_EQ(draws[0].artwork, &set.textures.at(0));
    const Object spine = object(2);
    // Mode 3 means both neighbouring scans exist. The own-scan flag stays 0 even though a texture
    // is bound, and the checker is off because the blend covers the face. The front goes into
    // `artwork`, the back into `top`.
    EXPECT_EQ(spine.material[3], 3.0f);
    EXPECT_EQ(spine.material[0], 0.0f);
    EXPECT_EQ(spine.material[2], 0.0f);
    EXPECT_EQ(draws[2].artwork, &set.textures.at(0));
    EXPECT_EQ(draws[2].top, &set.textures.at(1));
    EXPECT_EQ(object(3).material[3], 3.0f);
}

TEST_F(DrawList, OnlyABackScanGivesEdgeModeTwoAndACheckeredFront) {
    resident_with({1});
    const ModelInstance list[] = {box_instance(key)};
    build(list);
    EXPECT_EQ(object(0).material[2], 1.0f);
    EXPECT_EQ(object(0).material[0], 0.0f);
    EXPECT_EQ(object(2).material[3], 2.0f);
    EXPECT_EQ(object(3).material[3], 2.0f);
    // The `artwork` slot of a blended spine is for the front scan, so it stays empty when only the
    // back exists.
    EXPECT_EQ(draws[2].artwork, nullptr);
}

TEST_F(DrawList, AnUnscannedBackTakesTheEdgeColourMix) {
    resident_with({0}).edge_color = std::array<float, 3>{1, 0, 0};
    const ModelInstance list[] = {box_instance(key)};
    build(list);
    // Y = 0.2126; rgb = 0.08 × grey + 0.92 × (0.8 × e + 0.2 × Y), worked out by hand.
    EXPECT_NEAR(object(1).tint[0], 0.816718f, 1e-5f);
    // Green, traced: the back's grey is 0.50 and the edge colour has no green, so 0.08 × 0.50 +
    // 0.92 × 0.2 × 0.2126 = 0.079118.
    EXPECT_NEAR(object(1).tint[1], 0.079118f, 1e-5f);
    EXPECT_NEAR(object(1).tint[2], 0.083118f, 1e-5f);
    // Without an edge colour the next build falls back to the plain grey, so nothing of the
    // earlier mix is kept.
    resident[key].edge_color.reset();
    build(list);
    EXPECT_EQ(object(1).tint[0], 0.52f);
}

TEST_F(DrawList, ShellsGetTheirModesFinishesAndTheLabelItsFold) {
    ModelInstance snes;
    snes.kind = 4;
    snes.system = 0;
    snes.market = 0;
    ModelInstance gba = snes;
    gba.kind = 6;
    gba.system = 1;
    ModelInstance finished = gba;
    finished.finish = CartridgeFinish{{0.6f, 0.1f, 0.1f}, 0.3f};
    // The first cartridge has three parts and the others one each: records 0 to 2 are its
    // hardware, shell and label, 3 is the plain second shell and 4 the finished one.
    const ModelInstance list[] = {snes, gba, finished};
    build(list);
    const Object hardware = object(0), shell = object(1), label = object(2);
    EXPECT_EQ(hardware.artwork_params[2], 0.0f);
    EXPECT_EQ(hardware.tint[0], 0.58f);
    EXPECT_EQ(shell.artwork_params[2], 1.0f);
    // An unfinished shell is darkened to 0.82 of its mesh colour, here 0.67 to 0.5494. Hardware
    // keeps its colour unchanged.
    EXPECT_FLOAT_EQ(shell.tint[0], 0.67f * 0.82f);
    EXPECT_EQ(shell.tint[3], 1.0f);
    EXPECT_EQ(shell.artwork_params[3], 0.0f);
    EXPECT_EQ(label.label[0], 1.0f);
    EXPECT_FLOAT_EQ(label.label[1], 0.1590909f);
    EXPECT_EQ(label.label[2], 0.0f);
    EXPECT_EQ(label.material[2], 1.0f);  // an unscanned label is checkered
    EXPECT_EQ(label.tint[0], 0.67f);
    const Object gba_shell = object(3), finished_shell = object(4);
    EXPECT_EQ(gba_shell.artwork_params[2], 2.0f);
    EXPECT_FLOAT_EQ(gba_shell.tint[0], 0.08f * 0.82f);
    EXPECT_EQ(finished_shell.artwork_params[2], 2.0f);
    // A finish replaces both colour and roughness outright: 0.6 is not scaled by 0.82, and 0.3
    // takes the place of the mesh's 0.48. The shell mode still follows the kind.
    EXPECT_EQ(finished_shell.tint[0], 0.6f);
    EXPECT_EQ(finished_shell.material[1], 0.3f);
}

TEST_F(DrawList, TheCartridgeAnchorIsPlacedAtTheInstancePosition) {
    ModelInstance gba;
    gba.kind = 6;
    gba.system = 1;
    gba.market = 0;
    // Column-major: the last four values are the translation, here to (1, 2, 3).
    gba.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const ModelInstance list[] = {gba};
    build(list);
    const Mat4f m = object(0).model;
    // The anchor is a point in mesh space that must land on the instance position. Its offsets are
    // about 1e-5, so the 1e-6 tolerance below would catch a model matrix that ignored them: y
    // would come out near 2.000012.
    const float anchor[3] = {0, 1.1758879e-05f, -8.28295e-06f};
    for (int r = 0; r < 3; ++r) {
        const float mapped = m[0 * 4 + r] * anchor[0] + m[1 * 4 + r] * anchor[1] + m[2 * 4 + r] * anchor[2] + m[12 + r];
        EXPECT_NEAR(mapped, static_cast<float>(r + 1), 1e-6f);
    }
}

TEST_F(DrawList, AHiddenSceneDrawsNothingButStillStampsItsArtwork) {
    resident_with({0}).last_used = 3;
    const ModelInstance list[] = {box_instance(key)};
    auto result = build(list, false);
    EXPECT_EQ(result.draws, 0u);
    EXPECT_TRUE(draws.empty());
    // The stamp moves from 3 to 41 although nothing is drawn, so artwork of a hidden scene still
    // counts as in use.
    EXPECT_EQ(resident[key].last_used, 41u);
}

TEST_F(DrawList, WithoutArtworkFlagOrAnUnknownKindSkipsArtworkOrTheInstance) {
    resident_with({0});
    ModelInstance plain = box_instance(key);
    plain.without_artwork = true;
    ModelInstance unknown = box_instance();
    unknown.kind = 5;  // no mesh in this list
    const ModelInstance list[] = {plain, unknown};
    auto result = build(list);
    // All four draws belong to the plain box; the kind without a mesh adds none and does not stop
    // the build.
    EXPECT_EQ(result.draws, 4u);
    EXPECT_EQ(object(0).material[0], 0.0f);
}

TEST_F(DrawList, TheBudgetHolds384DrawsAndDropsTheRest) {
    // 96 boxes of four parts fill the budget exactly, which must not count as dropping anything.
    // The one-part cartridge added later is the first draw over it.
    std::vector<ModelInstance> list(96, box_instance());
    EXPECT_EQ(build(list).draws, 384u);
    EXPECT_EQ(build(list).dropped, 0u);
    ModelInstance gba;
    gba.kind = 6;
    gba.system = 1;
    list.push_back(gba);
    auto result = build(list);
    EXPECT_EQ(result.draws, 384u);
    EXPECT_EQ(result.dropped, 1u);
    EXPECT_EQ(draws.size(), 384u);
}

TEST(ClipScissor, ClipRectanglesBecomePixelRectanglesOrSkipTheDraw) {
    using S = std::optional<std::array<std::uint32_t, 4>>;
    EXPECT_EQ(clip_scissor(std::nullopt, 1920, 1080), (S{{0, 0, 1920, 1080}}));
    EXPECT_EQ(clip_scissor(std::array<float, 4>{0.5f, 0, 0.5f, 1}, 1920, 1080), (S{{960, 0, 960, 1080}}));
    EXPECT_EQ(clip_scissor(std::array<float, 4>{0.5f, 0, 0, 1}, 1920, 1080), std::nullopt);
    // Clipped to the target on both axes: x runs from -0.25 to 0.25 and becomes 0 to 25, y from
    // 0.1 to 2.1 and becomes 10 to 100.
    EXPECT_EQ(clip_scissor(std::array<float, 4>{-0.25f, 0.1f, 0.5f, 2}, 100, 100), (S{{0, 10, 25, 90}}));
    EXPECT_EQ(clip_scissor(std::array<float, 4>{1.2f, 0, 0.5f, 1}, 100, 100), std::nullopt);
    EXPECT_EQ(clip_scissor(std::array<float, 4>{NAN, 0, 0.5f, 1}, 100, 100), std::nullopt);
    // Edges round outwards: 10.1 goes down to 10 and 30.1 up to 31, giving a width of 21, so
    // partly covered pixels are kept.
    EXPECT_EQ(clip_scissor(std::array<float, 4>{0.101f, 0, 0.2f, 1}, 100, 100), (S{{10, 0, 21, 100}}));
}

// The pixels a box can cover: its eight corners projected, a pixel added on every side, the top row
// first (normalised y = 1 is row 0).
TEST(ProjectedArea, CornersBecomeAPixelRectangleOrTheWholeTargetOrNothing) {
    using A = std::optional<std::array<std::uint32_t, 4>>;
    const Mat4f identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // x -0.5..0.5 → columns 25..75, y 0.5..-0.5 → rows 25..75.
    EXPECT_EQ(projected_area(identity, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 100, 100), (A{{24, 24, 52, 52}}));
    // Above the centre: y 0.625..0.25 → rows 18.75..37.5.
    EXPECT_EQ(projected_area(identity, {-0.5f, 0.25f, 0}, {0.5f, 0.625f, 0}, 100, 100), (A{{24, 17, 52, 22}}));
    // Partly outside on the right: cut at the target's edge.
    EXPECT_EQ(projected_area(identity, {0.5f, -0.5f, 0}, {1.5f, 0.5f, 0}, 100, 100), (A{{74, 24, 26, 52}}));
    EXPECT_EQ(projected_area(identity, {2, -0.5f, 0}, {3, 0.5f, 0}, 100, 100), std::nullopt);
    // w = z: x, y -1..1 at depths 2..4 divide to -0.5..0.5; a corner at z -1 is behind the eye.
    const Mat4f divide{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(projected_area(divide, {-1, -1, 2}, {1, 1, 4}, 100, 200), (A{{24, 49, 52, 102}}));
    // A corner behind the eye has no usable projection, so the whole target is returned rather
    // than an area that might be too small.
    EXPECT_EQ(projected_area(divide, {-1, -1, -1}, {1, 1, 4}, 100, 200), (A{{0, 0, 100, 200}}));
}

// The records are copied to the GPU as raw bytes, so a member moved or resized here would make the
// shader read the wrong values without any compile error.
TEST(UniformLayout, RecordsHaveTheProgramsOffsets) {
    EXPECT_EQ(offsetof(Globals, viewport), 64u);
    EXPECT_EQ(offsetof(Globals, effects), 80u);
    EXPECT_EQ(offsetof(Globals, theme_tint), 96u);
    EXPECT_EQ(offsetof(Object, tint), 64u);
    EXPECT_EQ(offsetof(Object, material), 80u);
    EXPECT_EQ(offsetof(Object, label), 96u);
    EXPECT_EQ(offsetof(Object, artwork_crop), 112u);
    EXPECT_EQ(offsetof(Object, top_crop), 128u);
    EXPECT_EQ(offsetof(Object, artwork_params), 144u);
    EXPECT_EQ(offsetof(Object, edge_bounds_min), 160u);
    EXPECT_EQ(offsetof(Object, edge_bounds_size), 176u);
    EXPECT_EQ(offsetof(Iris, radius_fade), 16u);
    EXPECT_EQ(sizeof(UiRectInstance), 48u);
}

// The compiled program agrees: the driver's std140 offsets of every member match the C++ records.
using GlDrawList = test::GlTest;

TEST_F(GlDrawList, TheLitModelsProgramReadsTheRecordsAtTheSameOffsets) {
    const GLuint program = renderer->models_pipeline.program().id();
    // The names carry the block name as prefix. Both results start at values no correct answer
    // has, so a failed query cannot pass by chance. Members of a std140 block stay active even
    // when the shader does not read them.
    auto offset_of = [&](const char* name) {
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(program, 1, &name, &index);
        EXPECT_NE(index, GL_INVALID_INDEX) << name;
        GLint offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        return offset;
    };
    EXPECT_EQ(offset_of("Globals.view_projection"), 0);
    EXPECT_EQ(offset_of("Globals.viewport"), 64);
    EXPECT_EQ(offset_of("Globals.theme_tint"), 96);
    EXPECT_EQ(offset_of("Object.model"), 0);
    EXPECT_EQ(offset_of("Object.tint"), 64);
    EXPECT_EQ(offset_of("Object.material"), 80);
    EXPECT_EQ(offset_of("Object.label"), 96);
    EXPECT_EQ(offset_of("Object.artwork_crop"), 112);
    EXPECT_EQ(offset_of("Object.top_crop"), 128);
    EXPECT_EQ(offset_of("Object.artwork_params"), 144);
    EXPECT_EQ(offset_of("Object.edge_bounds_min"), 160);
    EXPECT_EQ(offset_of("Object.edge_bounds_size"), 176);
    GLint block_size = 0;
    glGetActiveUniformBlockiv(program, glGetUniformBlockIndex(program, "Object"), GL_UNIFORM_BLOCK_DATA_SIZE,
                              &block_size);
    EXPECT_EQ(block_size, 192);
    // Uniform ranges may be bound only at multiples of the driver's alignment, so the 256-byte
    // record spacing must be divisible by it.
    EXPECT_EQ(256u % gpu::capabilities().uniform_offset_alignment, 0u);
}

std::vector<std::string> warnings;
// The text is copied into the list because the view need not outlive the call.
void keep_warning(std::string_view, log::Level level, std::string_view message) {
    if (level == log::Level::warn) warnings.emplace_back(message);
}

TEST_F(GlDrawList, AnOverBudgetSceneWarnsOnceUntilItFitsAgain) {
    log::set_test_sink(keep_warning);
    warnings.clear();
    // One box more than the 96 that fill 384 draws at four each.
    std::vector<ModelInstance> list(97, box_instance());
    renderer->prepare_model_draws(list, true);
    renderer->prepare_model_draws(list, true);
    EXPECT_EQ(renderer->model_draws.size(), 384u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Visible scene exceeds draw budget"), std::string::npos);
    // Ten boxes fit, which arms the warning again; the next scene over the budget then adds the
    // second message.
    list.resize(10);
    renderer->prepare_model_draws(list, true);
    list.resize(97, box_instance());
    renderer->prepare_model_draws(list, true);
    EXPECT_EQ(warnings.size(), 2u);
    log::set_test_sink(nullptr);
}

}  // namespace
}  // namespace zelvo::launcher::renderer
