// Whole launcher frames: each screen composed from an application state, drawn over the scene
// under Xvfb with Mesa, read back and compared with its golden image.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "../../renderer/tests/gl_fixture.hpp"
#include "app/app.hpp"
#include "renderer/ui_renderer.hpp"
#include "ui/compose.hpp"

namespace zelvo::launcher::ui {
namespace {

using namespace std::chrono_literals;
using renderer::test::pixel;

// The matrix is stored column by column and combines a projection with a shift of -0.45 along z.
// The half angle of view is 0.3 radians vertically, and depth runs from -1 to 1: a point at z =
// 0.4 is 0.05 from the camera and gets clip z = -0.05 and w = 0.05, so depth -1.
renderer::Mat4f camera(float aspect) {
    const float f = 1.0F / std::tan(0.3F);
    const float near = 0.05F, far = 10.0F;
    // Perspective looking down -z from z = 0.45.
    return {f / aspect,
            0,
            0,
            0,
            0,
            f,
            0,
            0,
            0,
            0,
            (far + near) / (near - far),
            -1,
            0,
            0,
            2 * far * near / (near - far) - 0.45F * (far + near) / (near - far),
            0.45F};
}

// Every entry gets the same hash, so the two games of the fixture differ in title alone.
app::GameEntry game(std::string title, System system) {
    app::GameEntry entry;
    entry.title = std::move(title);
    entry.sha1 = std::string(40, 'b');
    entry.system = system;
    entry.region = 1;
    entry.video_standard = 0;
    return entry;
}

// Holds the application state that the tests alter before composing. GoogleTest builds a new
// fixture for each test, so these changes do not leak into the next one.
class RenderFrame : public renderer::test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before going on.
        if (IsSkipped()) return;
        if (renderer::embedded_faces().empty())
            GTEST_SKIP() << "built without the IBM Plex faces (run scripts/setup.sh)";
        open(480, 270);
        app.library_loaded = true;
        app.accent = {0.35F, 0.5F, 0.8F};
        app.games = {game("Star Courier", System::Snes), game("Moon Garden", System::Snes)};
        app.title_letters = {"M", "S"};
        app.libraries[System::Gba] = {{}, 3};
        app.status.text = "";
    }

    renderer::SceneFrame scene(bool with_boxes) const {
        renderer::SceneFrame s;
        s.view_projection = camera(480.0F / 270.0F);
        s.theme_tint = {0.1F, 0.2F, 0.6F};
        s.drift_phase = 0.4F;
        if (with_boxes) {
            renderer::ModelInstance box;
            box.kind = 0;
            // Columns again: a turn of about 25.5 degrees around the vertical axis, then a move of
            // 0.06 to the right.
            box.transform = {0.9F, 0, -0.43F, 0, 0, 1, 0, 0, 0.43F, 0, 0.9F, 0, 0.06F, 0, 0, 1};
            s.instances.push_back(box);
        }
        return s;
    }

    // Composes the interface at the renderer's own size, renders it over the given scene and
    // returns the pixels read back. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value; after a failed render the pixels are still read.
    std::vector<std::uint8_t> draw(const renderer::SceneFrame& s) {
        const auto frame = compose(app, renderer->width, renderer->height, 1, now);
        auto done = renderer->render(s, frame);
        EXPECT_TRUE(done) << (done ? "" : done.error().text());
        return read_compositor();
    }

    app::App app;
    // One instant for the whole test, so that repeated compose calls do not differ through the
    // clock.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(RenderFrame, EachScreenMatchesItsGolden) {
    struct Case {
        const char* name;
        app::Screen screen;
        bool boxes;
    };
    for (const auto& c :
         {Case{"library-480x270", app::Screen::Library, true}, Case{"search-480x270", app::Screen::Search, true},
          Case{"settings-480x270", app::Screen::Settings, false}, Case{"paused-480x270", app::Screen::Paused, false}}) {
        app.screen = c.screen;
        // The cases share one state, so the search and, below, the status are reset each time;
        // otherwise the query "moon" would remain set for the settings and paused screens.
        app.search.reset();
        if (c.screen == app::Screen::Search) {
            app.search = app::SearchState{};
            app.search->query = "moon";
            app.search->results = {{"Moon Garden", System::Snes}};
            app.search->matches = 1;
        }
        app.selected_row = 1;
        app.status = {};
        if (c.screen == app::Screen::Paused) app.status = {"Quick save failed: disk full", now + 60s, 1};
        renderer::test::expect_matches_golden(c.name, draw(scene(c.boxes)), 480, 270, 3);
    }
}

TEST_F(RenderFrame, HiddenSceneIsBlackUnderTheInterface) {
    // The scene keeps its box and tint, so black pixels show that the flag hides them and not that
    // there was nothing to draw.
    auto s = scene(true);
    s.scene_visible = false;
    app.games.clear();
    app.library_loaded = false;
    const auto pixels = draw(s);
    // Away from the badge, pill and prompts the frame is opaque black.
    const auto p = pixel(pixels, 480, 240, 120);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 255);
    // The badge plate is drawn over it.
    EXPECT_GT(pixel(pixels, 480, 30, 30)[2], 0);
}

TEST_F(RenderFrame, UnchangedTextIsNotShapedAgain) {
    const auto frame = compose(app, 480, 270, 1, now);
    ASSERT_TRUE(renderer->render(scene(false), frame));
    // Addresses of the glyph data from the first frame. They are only compared later and never
    // read through, so it does not matter whether the buffers behind them still exist.
    std::vector<const renderer::ShapedGlyph*> first;
    for (const auto& entry : renderer->shaped_current) first.push_back(entry.buffer.glyphs().data());
    ASSERT_TRUE(renderer->render(scene(false), frame));
    // The sizes must agree before the loop indexes both lists. Shaped entries are expected in the
    // order of the frame's texts, which is why j also names the text in the failure message.
    ASSERT_EQ(renderer->shaped_current.size(), first.size());
    for (std::size_t j = 0; j < first.size(); ++j) {
        EXPECT_EQ(renderer->shaped_current[j].buffer.glyphs().data(), first[j]) << frame.texts[j].text;
    }
    // A changed text is shaped anew; the others are still reused.
    app.selected_game = 1;
    const auto changed = compose(app, 480, 270, 1, now);
    ASSERT_TRUE(renderer->render(scene(false), changed));
    EXPECT_EQ(renderer->shaped_current.back().text, changed.texts.back().text);
}

// Equal texts must not share one shaped buffer, and across frames each copy must get back the
// buffer it had, in order. A lookup by text alone that always returned the first match would fail
// here.
TEST_F(RenderFrame, RepeatedTextsTakeTheirOwnShaping) {
    UiFrame frame;
    frame.size = {480, 270};
    for (int i = 0; i < 2; ++i) frame.push_text(10, 10 + 30.0F * static_cast<float>(i), 200, 16, "Same", 0xff000000);
    ASSERT_TRUE(renderer->render(scene(false), frame));
    const auto* first = renderer->shaped_current[0].buffer.glyphs().data();
    const auto* second = renderer->shaped_current[1].buffer.glyphs().data();
    // Both buffers are alive at this point, so different addresses mean separate shapings.
    ASSERT_NE(first, second);
    frame.push_text(10, 70, 200, 16, "Same", 0xff000000);  // a third copy was not there last frame
    ASSERT_TRUE(renderer->render(scene(false), frame));
    EXPECT_EQ(renderer->shaped_current[0].buffer.glyphs().data(), first);
    EXPECT_EQ(renderer->shaped_current[1].buffer.glyphs().data(), second);
    const auto* third = renderer->shaped_current[2].buffer.glyphs().data();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    // The addresses only show that the third buffer is a new one; this checks that it holds the
    // right text.
    EXPECT_EQ(renderer->shaped_current[2].buffer.text(), "Same");
}

TEST_F(RenderFrame, WrappedAndAlignedLines) {
    auto& fonts = renderer->ui->fonts();
    renderer::TextAttributes attributes;
    attributes.family = "IBM Plex Sans";
    attributes.font_size = 16;
    attributes.line_height = 20;
    const renderer::TextBuffer whole(fonts, "alpha beta gamma", attributes);
    ASSERT_EQ(whole.line_count(), 1U);
    // Measured without wrapping, this width is the reference for the wrap and alignment checks
    // below.
    const renderer::TextBuffer alpha_beta(fonts, "alpha beta", attributes);

    // One unit of slack lets "alpha beta" fit on a line while "gamma" has to move to the next.
    attributes.wrap_width = alpha_beta.width() + 1;
    const renderer::TextBuffer wrapped(fonts, "alpha beta gamma", attributes);
    ASSERT_EQ(wrapped.line_count(), 2U);
    // Equal widths mean that the space at the break does not count towards the first line.
    EXPECT_FLOAT_EQ(wrapped.line_widths()[0], alpha_beta.width());
    // "gamma" starts the second line at the left edge, one line lower.
    const auto& g = wrapped.glyphs()[11];
    // "alpha beta " takes indices 0 to 10, spaces included, so glyph 11 is the "g".
    EXPECT_NEAR(g.x, 0, 0.01);
    EXPECT_NEAR(g.y - wrapped.glyphs()[0].y, 20, 0.01);

    attributes.wrap_width = 1;  // a width of 1 breaks at every glyph
    const renderer::TextBuffer narrow(fonts, "abc", attributes);
    // A glyph wider than the wrap width still gets a line of its own, so three letters give three
    // lines.
    EXPECT_EQ(narrow.line_count(), 3U);

    attributes.wrap_width = 200;
    // Alignment works within the wrap width: 2 puts all the free space, 200 minus the text width,
    // on the left, and 1 puts half of it there.
    attributes.align = 2;
    const renderer::TextBuffer right(fonts, "alpha beta", attributes);
    EXPECT_NEAR(right.glyphs()[0].x, 200 - alpha_beta.width(), 0.01);
    attributes.align = 1;
    const renderer::TextBuffer centre(fonts, "alpha beta", attributes);
    EXPECT_NEAR(centre.glyphs()[0].x, (200 - alpha_beta.width()) / 2, 0.01);
}

}  // namespace
}  // namespace zelvo::launcher::ui
