// A whole frame the way the launcher draws one: contour background and a lit, printed box in the
// multisampled scene pass, resolved into the compositor, then rectangles and text over it. Drawn
// at two window sizes and after a resize, read back and compared with golden images.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "gl_fixture.hpp"
#include "renderer/draw_list.hpp"
#include "renderer/ui_renderer.hpp"

namespace zelvo::launcher::renderer {
namespace {

Mat4f perspective(float fov_y, float aspect, float near, float far) {
    const float f = 1.0f / std::tan(fov_y / 2);
    return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far),
            0};
}

Mat4f translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

Mat4f rotation_y(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

// A front scan of four coloured quadrants with its full pyramid, every level a flat mean below 2×2.
struct Scan {
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<MipLevelView> views;
    ArtworkImageView image;

    explicit Scan(std::uint32_t size) {
        std::uint32_t s = size;
        while (true) {
            std::vector<std::uint8_t> px(static_cast<std::size_t>(s) * s * 4);
            for (std::uint32_t y = 0; y < s; ++y)
                for (std::uint32_t x = 0; x < s; ++x) {
                    const bool right = x >= s / 2, bottom = y >= s / 2;
                    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * s + x) * 4];
                    if (s == 1) {
                        p[0] = 160, p[1] = 120, p[2] = 100;
                    } else {
                        p[0] = right ? 230 : 30;
                        p[1] = bottom ? 200 : 60;
                        p[2] = (right != bottom) ? 40 : 220;
                    }
                    p[3] = 255;
                }
            levels.push_back(std::move(px));
            if (s == 1) break;
            s /= 2;
        }
        std::uint32_t w = size / 2;
        for (std::size_t i = 1; i < levels.size(); ++i, w = std::max(w / 2, 1u)) views.push_back({w, w, levels[i]});
        image = {size, size, levels[0], views, std::array<float, 3>{0.3f, 0.2f, 0.1f}};
    }
};

class FrameTest : public test::GlTest {
protected:
    // Box `i` of a row of printed boxes, front (even) or spine (odd) kind and SNES or GBA in turn, with the
    // scan made resident under `name`.
    ModelInstance resident_box(const std::string& name, const Scan& scan, int i, const Mat4f& transform) {
        auto& r = *renderer;
        ArtworkKey k{name, 512, 0, 1};
        ResidentArtwork set;
        set.textures[0] = upload_artwork(r.printed_art_edges, scan.image);
        r.resident_artwork[k] = std::move(set);
        ModelInstance box;
        box.artwork_key = k;
        box.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2);
        box.system = static_cast<std::uint8_t>(i % 2);
        box.transform = transform;
        return box;
    }

    // The uniforms of a 320 x 180 scene seen from `eye` in front of the boxes.
    Globals small_scene(float eye, std::array<float, 4> effects) {
        Globals g;
        g.view_projection = multiply(perspective(0.8f, 320.0f / 180.0f, 0.05f, 10.0f), translation(0, 0, -eye));
        g.viewport = {320, 180, 1, 0};
        g.effects = effects;
        g.theme_tint = {0.2f, 0.3f, 0.4f, 1};
        write_globals(g);
        return g;
    }

    std::vector<std::uint8_t> draw_frame() {
        auto& r = *renderer;
        const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
        Globals g;
        g.view_projection = multiply(perspective(0.6f, w / h, 0.05f, 10.0f), translation(0, 0, -0.45f));
        g.viewport = {w, h, 1, 0};
        g.effects = {1, 1, std::sin(0.3f), std::cos(0.3f)};
        g.theme_tint = {0.25f, 0.35f, 0.6f, 1};
        write_globals(g);

        ModelInstance box;
        box.artwork_key = key;
        box.kind = 0;
        box.transform = multiply(translation(-0.05f, 0, 0), rotation_y(0.5f));
        ModelInstance cartridge;
        cartridge.kind = 4;
        cartridge.transform = multiply(translation(0.11f, -0.02f, 0.02f), rotation_y(-0.4f));
        const ModelInstance instances[] = {box, cartridge};
        r.prepare_model_draws(instances, true);

        begin_scene({0, 0, 0, 1}, true);
        r.record_model_draws();
        end_scene();

        auto& ui = *r.ui;
        ui.set_viewport(r.width, r.height, 1);
        const UiRectInstance rects[] = {
            {{8, h - 40, w - 16, 32}, {0.02f, 0.02f, 0.03f, 0.8f}, {16, 0, 0, 0}},
            {{14, h - 34, 20, 20}, {0.9f, 0.4f, 0.1f, 1}, {4, 0, 0, 0}},
        };
        ui.set_rectangles(rects);
        TextBuffer title(ui.fonts(), "Zelvo Launcher", {"sans-serif", 600, FontStyle::normal, 18, 22});
        const TextArea areas[] = {{&title, 42, h - 35, 1, {1, 1, 1, 1}, {0, 0, w, h}}};
        EXPECT_TRUE(ui.prepare_text(areas, {}));
        gpu::begin_pass(r.targets.compositor_pass.id(), r.width, r.height, true);
        ui.draw();
        return read_compositor();
    }

    void make_resident() {
        Scan scan(64);
        ResidentArtwork set;
        set.textures[0] = upload_artwork(renderer->printed_art_edges, scan.image);
        set.edge_color = scan.image.edge_color;
        renderer->resident_artwork[key] = std::move(set);
    }

    ArtworkKey key{"snes/frame-test", 512, 0, 1};
};

TEST_F(FrameTest, LibraryFrameMatchesItsGoldenAtTwoSizesAndAfterAResize) {
    if (embedded_faces().empty()) GTEST_SKIP() << "built without the IBM Plex faces (run scripts/setup.sh)";
    make_resident();
    auto small = draw_frame();
    test::expect_matches_golden("frame-320x180", small, 320, 180);
    // The printed front's four quadrants and the unlit scan colours are where the camera puts them.
    const auto centre = test::pixel(small, 320, 150, 90);
    EXPECT_GT(centre[3], 250);

    ASSERT_TRUE(renderer->resize(400, 300));
    test::expect_matches_golden("frame-400x300-resized", draw_frame(), 400, 300);

    open(480, 270);
    make_resident();
    test::expect_matches_golden("frame-480x270", draw_frame(), 480, 270);
}

// The front scan's quarter turns are undone when sampling: with 1 turn the face's top-left shows the
// image's bottom-left quadrant, with 2 its bottom-right, with 3 its top-right.
TEST_F(FrameTest, QuarterTurnsOfTheFrontScanAreUndoneInsideItsCrop) {
    make_resident();
    const std::array<std::array<std::uint8_t, 3>, 4> expected = {{
        {30, 60, 220},    // top-left quadrant
        {30, 200, 40},    // bottom-left
        {230, 200, 220},  // bottom-right
        {230, 60, 40},    // top-right
    }};
    for (std::uint8_t turns = 0; turns < 4; ++turns) {
        for (auto& profile : renderer->profiles) profile.box_quarter_turns = turns;
        auto& r = *renderer;
        Globals g;
        g.view_projection = multiply(perspective(0.6f, 320.0f / 180.0f, 0.05f, 10.0f), translation(0, 0, -0.45f));
        g.viewport = {320, 180, 1, 0};
        g.effects = {0, 1, 0, 1};
        g.theme_tint = {0, 0, 0, 1};
        write_globals(g);
        ModelInstance box;
        box.artwork_key = key;
        const ModelInstance instances[] = {box};
        r.prepare_model_draws(instances, true);
        begin_scene({0, 0, 0, 1}, false);
        r.record_model_draws();
        end_scene();
        auto p = read_compositor();
        // The front face spans about x 102..218, y 49..131 here; (115, 60) lies in its top-left part.
        const auto c = test::pixel(p, 320, 115, 60);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], expected[turns][k], 2) << "turns " << int(turns) << " channel " << k;
    }
}

// The unlit box-surface programs give the general program's colours: boxes with every kind of print
// (own scans, narrow faces from the front, the back or both, checkered faces without a scan, and a
// translucent one whose culled back faces must stay invisible) drawn with the program each draw is
// given, then again with the general program for every draw.
TEST_F(FrameTest, BoxSurfaceProgramsDrawWhatTheGeneralProgramDraws) {
    auto& r = *renderer;
    Scan scan(64);
    const std::array<std::vector<std::uint8_t>, 4> roles = {{{0, 1}, {0}, {1}, {}}};
    std::vector<ModelInstance> instances;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        ArtworkKey k{"snes/box-programs-" + std::to_string(i), 512, 0, 1};
        ResidentArtwork set;
        for (auto role : roles[i]) set.textures[role] = upload_artwork(r.printed_art_edges, scan.image);
        r.resident_artwork[k] = std::move(set);
        ModelInstance box;
        box.artwork_key = k;
        box.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2);
        box.system = static_cast<std::uint8_t>(i % 2);
        box.transform =
            multiply(translation(-0.15f + 0.1f * static_cast<float>(i), 0, 0), rotation_y(i % 2 == 0 ? 0.9f : -2.3f));
        instances.push_back(box);
    }
    instances[3].tint = {1, 1, 1, 0.5f};
    Globals g;
    g.view_projection = multiply(perspective(0.8f, 320.0f / 180.0f, 0.05f, 10.0f), translation(0, 0, -0.5f));
    g.viewport = {320, 180, 1, 0};
    g.effects = {0, 1, 0, 1};
    g.theme_tint = {0.2f, 0.3f, 0.4f, 1};
    write_globals(g);
    r.prepare_model_draws(instances, true);
    std::set<ModelProgram> chosen;
    for (const auto& draw : r.model_draws) chosen.insert(draw.program);
    EXPECT_EQ(chosen,
              (std::set<ModelProgram>{ModelProgram::box_scan, ModelProgram::box_edge, ModelProgram::box_plain}));

    const auto draw = [&] {
        begin_scene({0.1f, 0.1f, 0.1f, 1}, false);
        r.record_model_draws();
        end_scene();
        return read_compositor();
    };
    const auto specialised = draw();
    for (auto& d : r.model_draws) d.program = ModelProgram::general;
    const auto general = draw();
    ASSERT_EQ(specialised.size(), general.size());
    std::size_t differing = 0, box_pixels = 0;
    for (std::size_t i = 0; i < general.size(); i += 4) {
        box_pixels += general[i] != 26 || general[i + 1] != 26 || general[i + 2] != 26;  // not the clear colour
        for (std::size_t c = 0; c < 4; ++c) differing += std::abs(specialised[i + c] - general[i + c]) > 1;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(box_pixels, 320u * 180u / 10);  // the boxes fill a good part of the picture
}

// The scene is multisampled only where the models can cover: the contour background goes straight
// into the compositor, the models' area is copied into every sample, drawn and resolved. The picture
// is the one of the whole multisampled scene, for a drawn and a cached background, with boxes above
// and below the centre, a clipped one and a translucent one.
TEST_F(FrameTest, TheSceneIsMultisampledOnlyWhereModelsCanCover) {
    auto& r = *renderer;
    ASSERT_TRUE(r.targets.msaa.has_value());
    Scan scan(64);
    std::vector<ModelInstance> instances;
    for (int i = 0; i < 4; ++i) {
        instances.push_back(
            resident_box("snes/scene-area-" + std::to_string(i), scan, i,
                         multiply(translation(-0.12f + 0.08f * static_cast<float>(i), i % 2 == 0 ? 0.04f : -0.05f, 0),
                                  rotation_y(0.5f))));
    }
    instances[1].clip = std::array<float, 4>{0.3f, 0.5f, 0.4f, 0.5f};
    instances[2].tint = {1, 1, 1, 0.5f};
    const Globals g = small_scene(0.7f, {1, 1, std::sin(0.4f), std::cos(0.4f)});
    r.prepare_model_draws(instances, true);
    const auto area = r.model_area(g.view_projection);
    ASSERT_TRUE(area.has_value());
    EXPECT_LT(std::uint64_t{(*area)[2]} * (*area)[3], 320u * 180u / 2);  // the boxes cover a part only

    begin_scene({0, 0, 0, 1}, true);
    r.record_model_draws();
    end_scene();
    const auto whole = read_compositor();
    const auto differing = [&](const std::vector<std::uint8_t>& p) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < p.size(); ++i) n += std::abs(p[i] - whole[i]) > 1;
        return n;
    };
    // Opaque draws are recorded without blending: blending every draw gives the same picture.
    std::set<bool> opaque;
    for (auto& d : r.model_draws) opaque.insert(std::exchange(d.opaque, false));
    EXPECT_EQ(opaque, (std::set<bool>{false, true}));
    begin_scene({0, 0, 0, 1}, true);
    r.record_model_draws();
    end_scene();
    EXPECT_EQ(differing(read_compositor()), 0u);
    r.prepare_model_draws(instances, true);

    std::size_t box_pixels = 0;
    r.background = {};
    for (int frame = 0; frame < 3; ++frame) {  // drawn, drawn into the cache, copied from it
        r.record_scene(g, true);
        const auto p = read_compositor();
        ASSERT_EQ(p.size(), whole.size());
        EXPECT_EQ(differing(p), 0u) << "frame " << frame;
        if (frame == 0) {
            r.record_scene(g, false);  // no background: black where no model is
            const auto bare = read_compositor();
            for (std::size_t i = 0; i < bare.size(); i += 4) box_pixels += bare[i] + bare[i + 1] + bare[i + 2] > 0;
        }
    }
    EXPECT_TRUE(r.background.filled);
    EXPECT_GT(box_pixels, 320u * 180u / 20);
}

// Opaque boxes are recorded nearest first and translucent ones after them in list order, each box
// with its parts in their order; overlapping boxes give the picture of the list order.
TEST_F(FrameTest, OpaqueBoxesAreRecordedNearestFirstWithTheListOrdersPicture) {
    auto& r = *renderer;
    Scan scan(64);
    // Far to near in list order, as the library sorts them; box 2 is translucent.
    const float depths[] = {-0.3f, -0.25f, -0.2f, -0.1f, -0.05f};
    std::vector<ModelInstance> instances;
    for (int i = 0; i < 5; ++i) {
        instances.push_back(resident_box(
            "snes/order-" + std::to_string(i), scan, i,
            multiply(translation(-0.1f + 0.05f * static_cast<float>(i), 0.01f * static_cast<float>(i % 3), depths[i]),
                     rotation_y(0.4f))));
    }
    instances[2].tint = {1, 1, 1, 0.6f};
    const Globals g = small_scene(0.5f, {1, 1, 0, 1});
    r.prepare_model_draws(instances, true);
    const auto draw = [&] {
        begin_scene({0, 0, 0, 1}, true);
        r.record_model_draws();
        end_scene();
        return read_compositor();
    };
    const auto listed = draw();

    r.order_model_draws(g.view_projection);
    ASSERT_EQ(r.draw_order.size(), r.model_draws.size());
    std::vector<std::uint32_t> boxes;
    for (std::size_t k = 0; k < r.draw_order.size(); ++k) {
        const auto i = r.draw_order[k];
        const auto instance = r.model_draws[i].instance;
        if (boxes.empty() || boxes.back() != instance) {
            boxes.push_back(instance);
        } else {
            EXPECT_EQ(i, r.draw_order[k - 1] + 1);  // a box's parts stay in their order
        }
    }
    EXPECT_EQ(boxes, (std::vector<std::uint32_t>{4, 3, 1, 0, 2}));
    const auto ordered = draw();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) differing += std::abs(ordered[i] - listed[i]) > 1;
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace zelvo::launcher::renderer
