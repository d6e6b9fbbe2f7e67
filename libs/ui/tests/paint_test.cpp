// The paint list as data, and the QPainter backend probed pixel by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/image.hpp"

namespace zelvo::ui {
namespace {

template <class T>
std::vector<const T*> all_of(const PaintList& list) {
    std::vector<const T*> out;
    for (const Primitive& p : list.primitives)
        if (const T* v = std::get_if<T>(&p)) out.push_back(v);
    return out;
}

QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

std::vector<std::uint8_t> opaque_pixels(int width, int height);

void expect_rgb(const QColor& c, int r, int g, int b, int tolerance = 2) {
    EXPECT_NEAR(c.red(), r, tolerance);
    EXPECT_NEAR(c.green(), g, tolerance);
    EXPECT_NEAR(c.blue(), b, tolerance);
}

TEST(Colour, OklabMixingKeepsPerceivedLightness) {
    // Oklab lightness 0.5 is linear 0.5^3 = 0.125, sRGB 1.055 * 0.125^(1/2.4) - 0.055 = 0.3886
    Rgba mid = mix_oklab({0, 0, 0, 1}, {1, 1, 1, 1}, 0.5f);
    EXPECT_NEAR(mid.r, 0.3886f, 0.002f);
    EXPECT_NEAR(mid.g, 0.3886f, 0.002f);
    EXPECT_NEAR(mid.b, 0.3886f, 0.002f);
    // Premultiplied: fading in from transparent white takes none of the white.
    Rgba red = mix_oklab({1, 1, 1, 0}, {1, 0, 0, 1}, 0.5f);
    EXPECT_NEAR(red.r, 1, 0.002f);
    EXPECT_NEAR(red.g, 0, 0.002f);
    EXPECT_NEAR(red.a, 0.5f, 0.001f);
    Rgba end = mix_oklab({1, 0, 0, 1}, {0, 0, 1, 1}, 1);
    EXPECT_NEAR(end.b, 1, 0.002f);
    EXPECT_NEAR(end.r, 0, 0.002f);
}

TEST(Colour, HexAndHslRoundTrip) {
    Rgba c = to_rgba(rgb(0x3366cc));
    EXPECT_NEAR(c.r, 0x33 / 255.0f, 1e-4f);
    EXPECT_NEAR(c.g, 0x66 / 255.0f, 1e-4f);
    EXPECT_NEAR(c.b, 0xcc / 255.0f, 1e-4f);
    // hsl(120deg, 100%, 25%) is #008000
    Rgba green = to_rgba(hsla(1.0f / 3, 1, 0.25f, 1));
    EXPECT_NEAR(green.g, 0.5f, 1e-4f);
    EXPECT_NEAR(green.r, 0, 1e-4f);
}

TEST(PaintList, QuadsCarryResolvedRadiiShadowsAndOpacity) {
    HeadlessHarness h({200, 200});
    h.draw(div().size_full().child(div()
                                       .id("pill")
                                       .width(px(80))
                                       .height(px(20))
                                       .rounded_full()
                                       .bg(black())
                                       .opacity(0.5f)
                                       .shadow({{black(), {0, 4}, 8, -2}})
                                       .child(div().id("inner").size_full().opacity(0.5f).bg(white()))));
    const auto quads = all_of<Quad>(h.window().paint_list());
    ASSERT_EQ(quads.size(), 2u);
    // 9999 is limited to half the shorter side
    EXPECT_FLOAT_EQ(quads[0]->corner_radii.top_left, 10);
    EXPECT_FLOAT_EQ(quads[0]->opacity, 0.5f);
    EXPECT_FLOAT_EQ(quads[1]->opacity, 0.25f);
    const auto shadows = all_of<Shadow>(h.window().paint_list());
    ASSERT_EQ(shadows.size(), 1u);
    // negative spread shrinks the shape on every side before the offset moves it
    EXPECT_EQ(shadows[0]->bounds, bounds(2, 6, 76, 16));
    EXPECT_FLOAT_EQ(shadows[0]->corner_radii.top_left, 8);
}

TEST(PaintList, ClipsDeferredLayersAndCulling) {
    HeadlessHarness h({200, 200});
    h.draw(div().size_full().child(
        div()
            .width(px(50))
            .height(px(50))
            .overflow_hidden()
            .child(div().id("top").deferred(2).absolute().left(px(0)).top(px(0)).size(px(5)).bg(rgb(0x0000ff)))
            .child(div().id("low").deferred(1).absolute().left(px(0)).top(px(0)).size(px(5)).bg(rgb(0x00ff00)))
            .child(div().height(px(50)).bg(rgb(0xff0000)))
            // wholly outside the clip: nothing to draw
            .child(div().height(px(40)).bg(rgb(0x00ffff)))));
    const auto& prims = h.window().paint_list().primitives;
    std::vector<std::size_t> kinds;
    for (const Primitive& p : prims) kinds.push_back(p.index());
    // red quad inside the clip, then the deferred layers by priority: green (1) above nothing, blue (2) on top
    const std::vector<std::size_t> expected{Primitive(PushClip{}).index(), Primitive(Quad{}).index(),
                                            Primitive(PopClip{}).index(), Primitive(Quad{}).index(),
                                            Primitive(Quad{}).index()};
    EXPECT_EQ(kinds, expected);
    const auto quads = all_of<Quad>(h.window().paint_list());
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[1]->background->solid, rgb(0x00ff00));
    EXPECT_EQ(quads[2]->background->solid, rgb(0x0000ff));
}

TEST(Painter, QuadsBordersRadiiGradientsAndShadows) {
    HeadlessHarness h({200, 120});
    h.draw(div()
               .size_full()
               .flex_row()
               .gap(px(20))
               .padding(px(10))
               .items_start()
               .child(div()
                          .id("solid")
                          .width(px(40))
                          .height(px(40))
                          .bg(rgb(0xff0000))
                          .border(4)
                          .border_colour(rgb(0x0000ff))
                          .rounded(px(12)))
               .child(div()
                          .id("gradient")
                          .width(px(40))
                          .height(px(40))
                          .bg(linear_gradient(180, {rgb(0x000000), 0}, {rgb(0xffffff), 1})))
               .child(div().id("shadowed").width(px(40)).height(px(40)).bg(white()).shadow({{black(), {0, 0}, 0, 6}})));
    QImage img = h.render(white());
    // solid: fill inside, border on its edge, nothing in the rounded-off corner
    expect_rgb(pixel(img, 30, 30), 255, 0, 0);
    expect_rgb(pixel(img, 30, 11), 0, 0, 255);
    expect_rgb(pixel(img, 10, 10), 255, 255, 255);
    // gradient from black at the top to white at the bottom, grey by Oklab in the middle (99 of 255)
    expect_rgb(pixel(img, 90, 10), 0, 0, 0, 12);
    expect_rgb(pixel(img, 90, 49), 255, 255, 255, 12);
    expect_rgb(pixel(img, 90, 30), 99, 99, 99, 6);
    // a sharp shadow spread 6 px around the third box, not beneath it
    expect_rgb(pixel(img, 127, 30), 0, 0, 0);
    expect_rgb(pixel(img, 150, 30), 255, 255, 255);
    expect_rgb(pixel(img, 120, 30), 255, 255, 255);
}

TEST(Painter, SquareBoxesCoverExactlyTheirBordersOnWholeAndHalfPixels) {
    // A 10 x 8 box with borders 1 / 2 / 3 / 4 (top, right, bottom, left): on whole pixels every pixel is fully
    // inside or outside; half a pixel off, the edge pixels are shared but inside and outside stay as they were.
    struct Case {
        float at;
        std::vector<std::pair<QPoint, int>> pixels;  // 0 white, 1 red fill, 2 blue border
    };
    const std::vector<Case> cases{
        {3,
         {{{3, 3}, 2},
          {{6, 4}, 2},
          {{7, 4}, 1},
          {{10, 5}, 1},
          {{11, 5}, 2},
          {{12, 10}, 2},
          {{8, 7}, 1},
          {{8, 8}, 2},
          {{2, 5}, 0},
          {{13, 5}, 0},
          {{5, 2}, 0},
          {{5, 11}, 0}}},
        {3.5f, {{{5, 6}, 2}, {{9, 6}, 1}, {{12, 6}, 2}, {{1, 6}, 0}, {{14, 6}, 0}, {{6, 2}, 0}, {{6, 12}, 0}}},
    };
    for (const Case& c : cases) {
        HeadlessHarness h({20, 20});
        h.draw(div().size_full().padding(px(c.at)).child(div()
                                                             .width(px(10))
                                                             .height(px(8))
                                                             .bg(rgb(0xff0000))
                                                             .border_top(1)
                                                             .border_right(2)
                                                             .border_bottom(3)
                                                             .border_left(4)
                                                             .border_colour(rgb(0x0000ff))));
        QImage img = h.render(white());
        for (const auto& [p, kind] : c.pixels) {
            SCOPED_TRACE(::testing::Message() << "at " << c.at << ", pixel " << p.x() << "," << p.y());
            if (kind == 0) expect_rgb(pixel(img, p.x(), p.y()), 255, 255, 255);
            if (kind == 1) expect_rgb(pixel(img, p.x(), p.y()), 255, 0, 0);
            if (kind == 2) expect_rgb(pixel(img, p.x(), p.y()), 0, 0, 255);
        }
    }
}

// Opaque boxes on whole pixels are filled by the renderer itself: the pixels are those QPainter fills, whole or in
// an area, cut by a rectangular clip or a translation; translucent boxes, boxes under opacity and boxes inside a
// rounded clip are still drawn by the engine.
TEST(Painter, OpaqueBoxesFilledDirectlyAreThePixelsQtFills) {
    HeadlessHarness h({120, 80});
    h.draw(div()
               .size_full()
               .bg(rgb(0xf0f0f0))
               .padding(px(3))
               .flex_row()
               .gap(px(2))
               .child(div()
                          .width(px(30))
                          .height(px(20))
                          .bg(rgb(0x204080))
                          .border_top(1)
                          .border_right(2)
                          .border_bottom(3)
                          .border_left(4)
                          .border_colour(rgb(0xc02020)))
               .child(div().width(px(20)).height(px(30)).overflow_hidden().child(
                   div().margin(px(5)).width(px(40)).height(px(40)).bg(rgb(0x20a040))))
               .child(div()
                          .width(px(20))
                          .height(px(40))
                          .rounded(px(6))
                          .overflow_hidden()
                          .bg(rgb(0x303030))
                          .child(div().width(px(20)).height(px(20)).bg(rgb(0xe0e020))))
               .child(div()
                          .width(px(20))
                          .height(px(40))
                          .flex_col()
                          .child(div().height(px(10)).bg(rgba(0x0000ff80)))
                          .child(div().height(px(10)).bg(rgb(0xff00ff)).opacity(0.5f))));
    const PaintList& list = h.window().paint_list();
    struct Area {
        const char* name;
        std::optional<Bounds> bounds;
    };
    const std::vector<Area> areas{
        {"the whole picture", std::nullopt},
        {"an area across the boxes", bounds(10, 8, 70, 30)},
        {"an area inside the bordered box", bounds(8, 5, 12, 10)},
    };
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (const Area& a : areas) {
            SCOPED_TRACE(::testing::Message() << a.name << ", format " << format);
            QImage drawn(120, 80, format), reference(120, 80, format);
            drawn.fill(qRgb(90, 10, 10));
            reference.fill(qRgb(90, 10, 10));
            Renderer r, engine;
            {
                QPainter p(&drawn);
                a.bounds ? r.render(list, p, 1, *a.bounds) : r.render(list, p, 1);
            }
            {
                // A clip of the whole picture leaves every box to the engine.
                QPainter p(&reference);
                p.setClipRect(QRect(0, 0, 120, 80));
                a.bounds ? engine.render(list, p, 1, *a.bounds) : engine.render(list, p, 1);
            }
            EXPECT_GE(r.boxes_written(), 3u);
            EXPECT_EQ(engine.boxes_written(), 0u);
            int differ = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 120; ++x) differ += drawn.pixel(x, y) != reference.pixel(x, y);
            EXPECT_EQ(differ, 0);
        }
}

// Square boxes off whole pixels (translucent or opaque fills and borders, the viewport marks over a map) are written
// by the renderer itself with the pixels the engine's antialiased path gives, whole or in an area, on either device
// format; one whose edges fall between sixteenths of a pixel is left to the engine.
TEST(Painter, SquareBoxesOffWholePixelsAreThePixelsQtFills) {
    std::mt19937 random(77);
    const auto step = [&](float lo, float hi, int per_pixel) {
        return std::round(std::uniform_real_distribution<float>(lo, hi)(random) * static_cast<float>(per_pixel)) /
               static_cast<float>(per_pixel);
    };
    const Hsla colours[] = {rgba(0x8040ff1f), rgba(0x8040ffb3), rgb(0x20a040), rgba(0xffffff80), rgba(0x00000001)};
    int failed = 0;
    std::size_t written = 0, left = 0;
    for (int i = 0; i < 300; ++i) {
        PaintList list;
        const auto solid = [](Hsla c) {
            Background b;
            b.solid = c;
            return b;
        };
        Quad ground;
        ground.bounds = bounds(0, 0, 120, 90);
        ground.background = solid(rgb(0x303840));
        list.primitives.push_back(ground);
        // The last: edges between sixteenths, left to the engine.
        const int per_pixel = i % 10 == 9 ? (i % 20 == 9 ? 100 : 64) : (i % 2 ? 8 : 16);
        for (int k = 0; k < 3; ++k) {
            Quad q;
            q.bounds = bounds(step(-4, 80, per_pixel), step(-4, 60, per_pixel), step(0.2f, 60, per_pixel),
                              step(0.2f, 50, per_pixel));
            if ((i + k) % 4 != 3) q.background = solid(colours[(i + k) % 5]);
            const float width = (i + k) % 3 == 0 ? 0 : step(0.25f, 3, per_pixel);
            q.border_widths = {width, (i + k) % 5 == 0 ? 0 : width, width, step(0, 4, per_pixel)};
            q.border_colour = colours[(i + 2 * k + 1) % 5];
            list.primitives.push_back(q);
        }
        const std::optional<Bounds> area =
            i % 3 == 0 ? std::nullopt : std::optional(bounds(step(0, 60, 1), step(0, 40, 1), step(1, 60, 1), 30));
        const QImage::Format format = i % 2 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
        QImage drawn(120, 90, format), reference(120, 90, format);
        drawn.fill(qRgb(90, 10, 10));
        reference.fill(qRgb(90, 10, 10));
        Renderer r, engine;
        {
            QPainter p(&drawn);
            area ? r.render(list, p, 1, *area) : r.render(list, p, 1);
        }
        {
            QPainter p(&reference);
            p.setClipRect(QRect(0, 0, 120, 90));  // every box left to the engine
            area ? engine.render(list, p, 1, *area) : engine.render(list, p, 1);
        }
        (per_pixel > 16 ? left : written) += r.boxes_written();
        int differ = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) differ += drawn.pixel(x, y) != reference.pixel(x, y);
        if (differ != 0 && failed++ < 5) ADD_FAILURE() << "case " << i << ": " << differ << " pixels differ";
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(written, 500u) << "the boxes on sixteenths written by the renderer";
    EXPECT_LT(left, 60u) << "the boxes off them mostly left to the engine";
}

TEST(Painter, DashedBorderLeavesGaps) {
    HeadlessHarness h({60, 60});
    h.draw(
        div().size_full().child(div().width(px(40)).height(px(40)).border(2).border_dashed().border_colour(black())));
    QImage img = h.render(white());
    int dark = 0, light = 0;
    for (int x = 0; x < 40; ++x) (pixel(img, x, 1).red() < 64 ? dark : light)++;
    EXPECT_GT(dark, 10);
    EXPECT_GT(light, 10);
}

TEST(Painter, OpacityPathsAndClipping) {
    HeadlessHarness h({100, 100});
    Path line;
    line.move_to({0, 50}).line_to({100, 50});
    Path tri;
    tri.move_to({60, 60}).line_to({90, 60}).cubic_to({90, 70}, {90, 80}, {90, 90}).close();
    h.draw(div()
               .size_full()
               .child(div().width(px(20)).height(px(20)).bg(black()).opacity(0.5f))
               .child(div().width(px(20)).height(px(10)).overflow_hidden().child(
                   div().width(px(20)).height(px(40)).bg(rgb(0x00ff00))))
               .child(canvas([](const Bounds&, Window&) { return 0; },
                             [line, tri](const Bounds&, int&, Window& w) {
                                 w.stroke_path(line, rgb(0x0000ff), 2);
                                 w.paint_path(tri, rgb(0xff0000));
                             })
                          .size_full()));
    QImage img = h.render(white());
    expect_rgb(pixel(img, 10, 10), 128, 128, 128, 3);
    expect_rgb(pixel(img, 10, 25), 0, 255, 0);
    // the child reached 40 px down but its parent clips at 10
    expect_rgb(pixel(img, 10, 35), 255, 255, 255);
    expect_rgb(pixel(img, 10, 50), 0, 0, 255, 20);
    expect_rgb(pixel(img, 85, 75), 255, 0, 0);
    expect_rgb(pixel(img, 62, 88), 255, 255, 255);
}

// A repaint of a damaged area gives the pixels a repaint of the whole window gives there, whether the area lies inside
// a rounded clip's straight part (where the clip is taken as its rectangle), reaches its partly covered edge or one of
// its corners: rounded panels with rounded, bordered and translucent boxes inside, on fractional bounds.
TEST(Painter, AreaRepaintsInsideRoundedClipsAreTheFullPaint) {
    HeadlessHarness h({320, 240});
    const auto panel = [&](Hsla colour) {
        return div()
            .flex_1()
            .margin(px(3.3f))
            .padding(px(2.6f))
            .rounded(px(9))
            .overflow_hidden()
            .bg(colour)
            .border(1)
            .border_colour(rgba(0xffffff40))
            .flex_col()
            .gap(px(1.7f))
            .child(div().height(px(30.5f)).rounded(px(4)).bg(rgba(0x80ff2080)))
            .child(div().height(px(12.25f)).bg(rgb(0x203040)).border(1).border_colour(rgb(0xc0a000)))
            .child(div().height(px(90.3f)).rounded(px(3)).border(1).border_colour(rgb(0x40c0ff)).bg(rgb(0x405060)))
            .child(div()
                       .flex_1()
                       .rounded(px(6))
                       .overflow_hidden()
                       .bg(rgb(0x602040))
                       .child(div().height(px(200)).bg(rgba(0x00ffff30))));
    };
    h.draw(div().size_full().flex_row().padding(px(0.4f)).child(panel(rgb(0x101820))).child(panel(rgba(0x304050e0))));
    // The reference is a repaint of the whole window (no picture here: a picture cut by an area's clip has other
    // antialiased edge rows than one drawn whole).
    Renderer r;
    QImage full(320, 240, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::black);
    {
        QPainter p(&full);
        r.render(h.window().paint_list(), p, 1, bounds(0, 0, 320, 240));
    }
    struct Area {
        const char* name;
        Bounds bounds;
    };
    const std::vector<Area> areas{
        {"inside a panel's straight part", bounds(20, 40, 100, 60)},
        {"along a panel's side", bounds(4, 60, 30, 40)},
        {"on a corner", bounds(0, 0, 40, 40)},
        {"inside a nested rounded box", bounds(30, 200, 60, 20)},
        {"across both panels", bounds(100, 100, 120, 30)},
        {"the whole window but its edge", bounds(1, 1, 318, 238)},
    };
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        QImage repainted(full.size(), full.format());
        repainted.fill(qRgb(200, 10, 10));
        {
            QPainter p(&repainted);
            const QRect pixels(static_cast<int>(a.bounds.left()), static_cast<int>(a.bounds.top()),
                               static_cast<int>(a.bounds.size.width), static_cast<int>(a.bounds.size.height));
            p.fillRect(pixels, Qt::black);
            r.render(h.window().paint_list(), p, 1, a.bounds);
        }
        int differ = 0;
        for (int y = static_cast<int>(a.bounds.top()); y < static_cast<int>(a.bounds.bottom()); ++y)
            for (int x = static_cast<int>(a.bounds.left()); x < static_cast<int>(a.bounds.right()); ++x)
                differ += repainted.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

// An area is drawn from the last box that paints all of it opaquely, under clips that keep all of it: the window's
// and the dock's boxes, a panel's frame and body beneath its changed rows are passed over, and the pixels are those
// of a whole-window render. Under a translucent panel, inside a rounded clip, on a corner or across a fractional
// frame's edge, what shows through is drawn. Boxes whose fractional edges and rounded corners lie outside an area
// are filled as rectangles there, with the same pixels.
TEST(Painter, AreasDrawnFromTheLastOpaqueBoxOverThemAreTheFullPaint) {
    HeadlessHarness h({300, 200});
    h.draw(
        div()
            .size_full()
            .bg(rgb(0x181818))
            .child(div()
                       .size_full()
                       .bg(rgb(0x202428))
                       .flex_row()
                       .items_start()
                       .padding(px(4))
                       .gap(px(6))
                       // An opaque frame on fractional rows with a 1 px border, its body clipped: a rounded translucent
                       // row, an opaque one and an opaque box that reaches below the frame.
                       .child(div()
                                  .id("frame")
                                  .margin_top(px(10))
                                  .width(px(120))
                                  .height(px(149.7f))
                                  .bg(rgb(0x2a2e33))
                                  .border(1)
                                  .border_colour(rgb(0x505870))
                                  .overflow_hidden()
                                  .flex_col()
                                  .padding(px(4))
                                  .gap(px(3))
                                  .child(div().id("row").flex_none().height(px(20)).rounded(px(6)).bg(rgba(0x4080ff3a)))
                                  .child(div().id("solid_row").flex_none().height(px(18.3f)).bg(rgb(0x303840)))
                                  .child(div().id("spill").flex_none().width(px(40)).height(px(120)).bg(rgb(0x708090))))
                       // A translucent rounded panel that clips an opaque box and an opaque one drawn at half opacity.
                       .child(div()
                                  .id("glass")
                                  .width(px(100))
                                  .height(px(120.5f))
                                  .rounded(px(9))
                                  .bg(rgba(0x30405080))
                                  .overflow_hidden()
                                  .padding(px(5.5f))
                                  .child(div().id("inner").height(px(60)).bg(rgb(0x607080)))
                                  .child(div().id("faded").height(px(40)).bg(rgb(0xc0c0c0)).opacity(0.5f)))
                       // An opaque rounded box on fractional bounds with a 2 px border.
                       .child(div()
                                  .id("round")
                                  .margin_top(px(3.3f))
                                  .width(px(50.6f))
                                  .height(px(90.2f))
                                  .rounded(px(8))
                                  .bg(rgb(0x503020))
                                  .border(2)
                                  .border_colour(rgb(0xa0a0a0)))));
    // In the list: 0 the window's box, 1 the dock's, 2 the frame, 3 its clip, 4 the rounded row, 5 the opaque row,
    // 6 the box below, 8 the translucent panel, 9 its rounded clip, 10 and 11 the boxes in it, 13 the rounded box.
    ASSERT_EQ(h.find(ElementId("frame"))->bounds(), bounds(4, 14, 120, 149.7f));
    ASSERT_EQ(h.find(ElementId("row"))->bounds(), bounds(9, 19, 110, 20));
    ASSERT_EQ(h.find(ElementId("solid_row"))->bounds(), bounds(9, 42, 110, 18.3f));
    ASSERT_EQ(h.find(ElementId("inner"))->bounds(), bounds(135.5f, 9.5f, 89, 60));
    ASSERT_EQ(h.find(ElementId("faded"))->bounds(), bounds(135.5f, 69.5f, 89, 40));
    ASSERT_EQ(h.find(ElementId("spill"))->bounds(), bounds(9, 63.3f, 40, 120));
    ASSERT_EQ(h.find(ElementId("round"))->bounds(), bounds(236, 7.3f, 50.6f, 90.2f));
    const PaintList& list = h.window().paint_list();
    Renderer r;
    QImage full(300, 200, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::black);
    {
        QPainter p(&full);
        r.render(list, p, 1);
    }
    struct Area {
        const char* name;
        Bounds bounds;
        std::size_t passed_over;  // the primitives reaching the area beneath the first one drawn
    };
    const std::vector<Area> areas{
        // The frame (its fractional bottom edge below the area) hides the window's and the dock's boxes.
        {"inside an opaque frame's body, below its rows", bounds(60, 80, 50, 40), 2},
        {"on an opaque row inside the frame's clip", bounds(30, 44, 40, 14), 3},
        {"across a rounded translucent row, clear of its corners", bounds(30, 16, 50, 30), 2},
        {"on a rounded translucent row's corner", bounds(9, 19, 12, 10), 2},
        // Only the dock's box covers the area whole.
        {"across the frame's fractional bottom edge", bounds(20, 150, 60, 30), 1},
        {"under a translucent panel", bounds(185, 111, 30, 10), 1},
        {"under an opaque box drawn at half opacity", bounds(150, 80, 30, 20), 1},
        {"across the edge of a clip that cuts an opaque box", bounds(15, 155, 30, 20), 1},
        {"on an opaque box inside a rounded clip's straight part", bounds(150, 20, 40, 30), 3},
        {"on a translucent panel's rounded corner", bounds(128, 2, 14, 14), 1},
        // Its fractional top, right and bottom edges and its corners lie outside the area, its whole left border in.
        {"inside a fractional rounded box, over its left border", bounds(237, 30, 20, 40), 2},
        {"on a fractional rounded box's corner, inside its bounds", bounds(278, 88, 8, 9), 1},
        // The dock's box covers the window's.
        {"the whole window", bounds(0, 0, 300, 200), 1},
    };
    const std::size_t drawn_at_start = r.primitives_drawn();
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        // What lay there before does not show: the window's box covers all of it.
        QImage repainted(full.size(), full.format());
        repainted.fill(qRgb(255, 0, 255));
        const std::size_t drawn_before = r.primitives_drawn();
        {
            QPainter p(&repainted);
            r.render(list, p, 1, a.bounds);
        }
        std::size_t reaching = 0;
        for (const Primitive& prim : list.primitives)
            reaching += !std::holds_alternative<PopClip>(prim) && primitive_reach(prim).intersects(a.bounds);
        EXPECT_EQ(reaching - (r.primitives_drawn() - drawn_before), a.passed_over);
        int differ = 0;
        for (int y = static_cast<int>(a.bounds.top()); y < static_cast<int>(a.bounds.bottom()); ++y)
            for (int x = static_cast<int>(a.bounds.left()); x < static_cast<int>(a.bounds.right()); ++x)
                differ += repainted.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
    // The areas in turn in one pass over the list, which finds what the primitives reach once: the same primitives
    // drawn, the pixels of the full paint.
    const std::size_t one_by_one = r.primitives_drawn() - drawn_at_start;
    QImage repainted(full.size(), full.format());
    repainted.fill(qRgb(255, 0, 255));
    const std::size_t drawn_before = r.primitives_drawn();
    {
        QPainter p(&repainted);
        const Renderer::AreaPass pass(r, list);
        for (const Area& a : areas) r.render(list, p, 1, a.bounds);
    }
    EXPECT_EQ(r.primitives_drawn() - drawn_before, one_by_one);
    EXPECT_TRUE(repainted == full);
}

// An opaque picture drawn nearest (the emulated screen in its panel, on fractional bounds, at window scales 1 and
// 1.25) covers the areas it paints whole: they are drawn from it, the panel's background beneath passed over. An
// area that reaches its partly covered edges is drawn as its whole pixels and the strips around them. A translucent
// picture covers nothing. Every area gives the pixels of a whole-window render.
TEST(Painter, AreasOverAnOpaquePictureAreTheFullPaint) {
    struct Area {
        const char* name;
        Bounds bounds;
        bool from_picture;  // drawn from the picture alone: what lies beneath it passed over
    };
    // The picture's box (Contain in the screen's box of 356x176 at 32,32) is 109.43,32 201.14x176: its left and
    // right edges cut device pixels.
    const std::vector<Area> areas{
        {"inside the picture", bounds(150, 60, 100, 80), true},
        {"just inside the picture's left and top edges", bounds(110.2f, 32.5f, 60, 50), true},
        {"the picture and its partly covered edges", bounds(109, 32, 202, 176), false},
        {"across the picture's left edge into the screen's box", bounds(90, 50, 60, 40), false},
        {"the whole window", bounds(0, 0, 420, 240), false},
    };
    for (const float scale : {1.0f, 1.25f}) {
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (opaque ? ", opaque" : ", translucent"));
            auto tex = std::make_shared<Texture>(256, 224, PixelFormat::Rgba8);
            std::vector<std::uint8_t> bytes = opaque_pixels(256, 224);
            if (!opaque) bytes[4 * 1000 + 3] = 200;
            ASSERT_TRUE(tex->write(bytes));
            HeadlessHarness h({420, 240}, scale);
            h.draw(div()
                       .size_full()
                       .bg(rgb(0x181818))
                       .padding(px(12))
                       .child(div()
                                  .size_full()
                                  .rounded(px(6))
                                  .overflow_hidden()
                                  .bg(rgb(0x2a2e33))
                                  .padding(px(20))
                                  .child(div().size_full().bg(rgb(0)).child(surface(tex).size_full()))));
            const PaintList& list = h.window().paint_list();
            std::size_t picture = 0;
            for (std::size_t i = 0; i < list.primitives.size(); ++i)
                if (std::holds_alternative<ImagePrimitive>(list.primitives[i])) picture = i;
            const Bounds& placed = std::get<ImagePrimitive>(list.primitives[picture]).bounds;
            EXPECT_NEAR(placed.left(), 109.43f, 0.01f);
            EXPECT_NEAR(placed.top(), 32, 0.01f);
            EXPECT_NEAR(placed.size.width, 201.14f, 0.01f);
            EXPECT_NEAR(placed.size.height, 176, 0.01f);
            // The clips the list has open at the picture: drawn again for an area drawn from it.
            std::size_t open_at_picture = 0;
            for (std::size_t i = 0; i < picture; ++i) {
                if (std::holds_alternative<PushClip>(list.primitives[i])) ++open_at_picture;
                if (std::holds_alternative<PopClip>(list.primitives[i])) --open_at_picture;
            }
            const QSize size(static_cast<int>(420 * scale), static_cast<int>(240 * scale));
            Renderer r;
            QImage full(size, QImage::Format_RGB32);
            full.fill(Qt::black);
            {
                QPainter p(&full);
                p.scale(scale, scale);
                r.render(list, p, scale);
            }
            for (const Area& a : areas) {
                SCOPED_TRACE(a.name);
                QImage repainted(size, QImage::Format_RGB32);
                repainted.fill(qRgb(255, 0, 255));
                const std::size_t drawn_before = r.primitives_drawn();
                QRect pixels;
                {
                    QPainter p(&repainted);
                    p.scale(scale, scale);
                    // On whole device pixels, as the window rasters an area.
                    pixels =
                        p.transform()
                            .mapRect(QRectF(a.bounds.left(), a.bounds.top(), a.bounds.size.width, a.bounds.size.height))
                            .toAlignedRect();
                    const QRectF logical = p.transform().inverted().mapRect(QRectF(pixels));
                    r.render(list, p, scale,
                             Bounds{{static_cast<float>(logical.left()), static_cast<float>(logical.top())},
                                    {static_cast<float>(logical.width()), static_cast<float>(logical.height())}});
                }
                if (a.from_picture && opaque)
                    EXPECT_EQ(r.primitives_drawn() - drawn_before, open_at_picture + 1);
                else
                    EXPECT_GT(r.primitives_drawn() - drawn_before, open_at_picture + 1);
                int differ = 0;
                for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                    for (int x = pixels.left(); x <= pixels.right(); ++x)
                        differ += repainted.pixel(x, y) != full.pixel(x, y);
                EXPECT_EQ(differ, 0);
            }
        }
    }
}

TEST(Images, BuiltFromRgbaAndBgraFramesDrawnNearest) {
    // 2 x 2: red, green / blue, white
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::vector<std::uint8_t> bgra(rgba);
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    auto a = Image::from_pixels(2, 2, rgba, PixelFormat::Rgba8);
    auto b = Image::from_pixels(2, 2, bgra, PixelFormat::Bgra8);
    ASSERT_TRUE(a && b);
    HeadlessHarness h({40, 20});
    h.draw(div()
               .size_full()
               .flex_row()
               .child(img(*a).width(px(20)).height(px(20)).sampling(Sampling::Nearest))
               .child(img(*b).width(px(20)).height(px(20)).sampling(Sampling::Nearest)));
    QImage out = h.render();
    for (int offset : {0, 20}) {
        SCOPED_TRACE(offset);
        expect_rgb(pixel(out, offset + 9, 9), 255, 0, 0, 0);
        expect_rgb(pixel(out, offset + 10, 9), 0, 255, 0, 0);
        expect_rgb(pixel(out, offset + 9, 10), 0, 0, 255, 0);
        expect_rgb(pixel(out, offset + 19, 19), 255, 255, 255, 0);
    }
    auto bad = Image::from_pixels(2, 2, std::span(rgba).first(12), PixelFormat::Rgba8);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "picture data is 12 bytes, expected 16 for 2x2 pixels");
    auto empty = Image::from_pixels(0, 3, {}, PixelFormat::Rgba8);
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->width(), 0u);
}

TEST(Images, ContainKeepsAspectAndCoverIsCut) {
    EXPECT_EQ(fit_picture({256, 224}, bounds(0, 0, 512, 512), ObjectFit::Contain), bounds(0, 32, 512, 448));
    EXPECT_EQ(fit_picture({100, 50}, bounds(0, 0, 100, 100), ObjectFit::Cover), bounds(-50, 0, 200, 100));
    EXPECT_EQ(fit_picture({100, 50}, bounds(5, 5, 10, 10), ObjectFit::Fill), bounds(5, 5, 10, 10));
}

TEST(Textures, WritesReplacePixelsInPlace) {
    auto tex = std::make_shared<Texture>(4, 2, PixelFormat::Rgba8);
    const std::uint8_t* storage = tex->storage();
    HeadlessHarness h({40, 20});
    std::vector<std::uint8_t> frame(4 * 2 * 4);
    for (int shade : {0x20, 0xc0}) {
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = static_cast<std::uint8_t>(shade);
            frame[i + 1] = 0;
            frame[i + 2] = 0;
            frame[i + 3] = 255;
        }
        ASSERT_TRUE(tex->write(frame));
        h.draw(div().size_full().child(surface(tex).size_full()));
        QImage out = h.render();
        expect_rgb(pixel(out, 20, 10), shade, 0, 0, 0);
        EXPECT_EQ(tex->storage(), storage);
    }
    // A frame of the wrong size is refused and the picture stays.
    auto r = tex->write(std::span(frame).first(8));
    ASSERT_FALSE(r);
    EXPECT_EQ(tex->qimage().pixelColor(0, 0).red(), 0xc0);
}

// A tall picture is drawn in bands of rows (the raster engine would hand one tall draw to its threads): each case
// is compared, pixel for pixel, with Qt drawing the same bytes as a QImage of their byte order in one drawImage
// under the same clips and hints. Translucent pixels of every alpha, fractional and whole bounds, scaled up and
// down, inside a rounded clip and without, nearest and smooth; a scaled painter draws in one piece.
TEST(Images, TallPicturesAreThePixelsOfOneDraw) {
    struct Case {
        const char* name;
        PixelFormat format;
        bool texture;
        int width, height;
        Bounds bounds, clip;
        Sampling sampling;
        float opacity, painter_scale;
        bool rounded;
    };
    const std::vector<Case> cases{
        {"screen texture in a panel", PixelFormat::Rgba8, true, 256, 224, bounds(12.3f, 7.6f, 232.5f, 203.4f),
         bounds(10, 5, 240, 210), Sampling::Nearest, 1, 1, true},
        {"texture twice its size", PixelFormat::Rgba8, true, 256, 224, bounds(4, 3, 512, 448), bounds(0, 0, 520, 460),
         Sampling::Nearest, 1, 1, false},
        {"blue-first image cut by its clip", PixelFormat::Bgra8, false, 256, 239, bounds(-20.5f, -13.25f, 300, 280),
         bounds(0, 0, 240, 231.5f), Sampling::Nearest, 1, 1, true},
        {"smooth translucent texture", PixelFormat::Rgba8, true, 160, 144, bounds(3.5f, 2.25f, 230.4f, 207.36f),
         bounds(0, 0, 240, 220), Sampling::Linear, 0.6f, 1, true},
        {"image on a scaled painter", PixelFormat::Rgba8, false, 256, 224, bounds(7.3f, 5.1f, 180, 157.5f),
         bounds(5, 5, 185, 160), Sampling::Nearest, 1, 1.5f, true},
        {"small blue-first texture", PixelFormat::Bgra8, true, 16, 16, bounds(1.5f, 1.5f, 128, 128),
         bounds(0, 0, 260, 140), Sampling::Nearest, 1, 1, false},
        {"a band's height", PixelFormat::Rgba8, true, 64, 16, bounds(0.5f, 0.5f, 64, 15), bounds(0, 0, 100, 100),
         Sampling::Nearest, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pixel its own colour; every fifth translucent, through all alphas.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.width) * c.height * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::size_t n = i / 4;
            bytes[i] = static_cast<std::uint8_t>(n * 7);
            bytes[i + 1] = static_cast<std::uint8_t>(n / 3);
            bytes[i + 2] = static_cast<std::uint8_t>(n * 13 + 5);
            bytes[i + 3] = n % 5 == 0 ? static_cast<std::uint8_t>(n / 5) : 255;
        }
        ImagePrimitive picture{nullptr, nullptr, c.bounds, c.clip, c.sampling, c.opacity};
        if (c.texture) {
            picture.texture = std::make_shared<Texture>(c.width, c.height, c.format);
            ASSERT_TRUE(picture.texture->write(bytes));
        } else {
            auto image = Image::from_pixels(c.width, c.height, bytes, c.format);
            ASSERT_TRUE(image);
            picture.image = *image;
        }
        PaintList list;
        list.primitives.push_back(picture);
        const QImage source(bytes.data(), c.width, c.height, c.width * 4,
                            c.format == PixelFormat::Rgba8 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32);

        const QRectF panel(2.5, 1.5, c.clip.size.width * 1.02, c.clip.size.height * 1.02);
        QPainterPath rounded;
        rounded.addRoundedRect(panel, 8, 8);
        const auto prepare = [&](QPainter& p) {
            p.scale(c.painter_scale, c.painter_scale);
            p.setRenderHint(QPainter::Antialiasing);
            if (c.rounded) p.setClipPath(rounded);
        };
        const QSize size(static_cast<int>(560 * c.painter_scale), static_cast<int>(480 * c.painter_scale));
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied), reference(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(qRgb(40, 50, 60));
        reference.fill(qRgb(40, 50, 60));
        {
            QPainter p(&drawn);
            prepare(p);
            Renderer().render(list, p, c.painter_scale);
        }
        {
            QPainter p(&reference);
            prepare(p);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setOpacity(c.opacity);
            p.setRenderHint(QPainter::SmoothPixmapTransform, c.sampling == Sampling::Linear);
            p.setClipRect(QRectF(c.clip.left(), c.clip.top(), c.clip.size.width, c.clip.size.height),
                          Qt::IntersectClip);
            p.drawImage(QRectF(c.bounds.left(), c.bounds.top(), c.bounds.size.width, c.bounds.size.height), source);
        }
        int differ = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) differ += drawn.pixel(x, y) != reference.pixel(x, y);
        EXPECT_EQ(differ, 0);
        const QPointF middle =
            QPointF(c.bounds.left() + c.bounds.size.width / 2, c.bounds.top() + c.bounds.size.height / 2) *
            c.painter_scale;
        EXPECT_NE(drawn.pixel(middle.toPoint()), qRgb(40, 50, 60)) << "the picture was drawn";
    }
}

// A picture knows it is opaque from the copy of its pixels: a new texture is transparent, a write of opaque pixels
// makes it opaque and one alpha below 255 anywhere (first, last, in a later row) makes it not; a refused write keeps
// what it knew. Images the same, in both byte orders.
TEST(Textures, KnowWhetherEveryPixelIsOpaque) {
    constexpr std::uint32_t w = 5, h = 3;
    std::vector<std::uint8_t> frame(w * h * 4, 0x80);
    for (std::size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
    struct Case {
        const char* name;
        std::size_t translucent_pixel;  // its alpha set to 254; past the end for none
        bool opaque;
    };
    const Case cases[] = {
        {"every pixel opaque", w * h, true},
        {"the first pixel translucent", 0, false},
        {"the last pixel translucent", w * h - 1, false},
        {"a pixel of the second row translucent", w + 2, false},
    };
    auto tex = std::make_shared<Texture>(w, h, PixelFormat::Rgba8);
    EXPECT_FALSE(tex->opaque()) << "a new texture is transparent";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = frame;
        if (c.translucent_pixel < w * h) bytes[c.translucent_pixel * 4 + 3] = 254;
        ASSERT_TRUE(tex->write(bytes));
        EXPECT_EQ(tex->opaque(), c.opaque);
        for (PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Bgra8}) {
            auto image = Image::from_pixels(w, h, bytes, format);
            ASSERT_TRUE(image);
            EXPECT_EQ((*image)->opaque(), c.opaque);
        }
    }
    ASSERT_TRUE(tex->write(frame));
    EXPECT_FALSE(tex->write(std::span(frame).first(8)));
    EXPECT_TRUE(tex->opaque()) << "a refused write keeps the picture and what is known of it";
}

// A write of some lines replaces those lines in place and nothing else, and the texture's opacity follows every
// line's, written now or before; lines that are not whole or reach past the bottom are refused and change nothing.
TEST(Textures, WriteLinesReplacesOnlyThoseLines) {
    constexpr std::uint32_t w = 3, h = 4;
    const auto filled = [](std::uint32_t lines, std::uint8_t shade, std::uint8_t alpha) {
        std::vector<std::uint8_t> bytes(std::size_t{w} * lines * 4, shade);
        for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = alpha;
        return bytes;
    };
    struct Step {
        const char* name;
        std::uint32_t first;
        std::vector<std::uint8_t> lines;
        bool accepted;
        bool opaque_after;
    };
    const Step steps[] = {
        {"the whole picture, opaque", 0, filled(h, 0x10, 255), true, true},
        {"a translucent middle line", 1, filled(1, 0x20, 200), true, false},
        {"the last two lines, opaque", 2, filled(2, 0x30, 255), true, false},
        {"the translucent line made opaque", 1, filled(1, 0x40, 255), true, true},
        {"a part of a line", 0, std::vector<std::uint8_t>(5, 0x50), false, true},
        {"lines past the bottom", 3, filled(2, 0x60, 200), false, true},
        {"a first line past the bottom", h + 1, {}, false, true},
        {"no lines at the bottom", h, {}, true, true},
        {"the first line translucent", 0, filled(1, 0x70, 0), true, false},
    };
    Texture tex(w, h, PixelFormat::Rgba8);
    const std::uint8_t* storage = tex.storage();
    std::vector<std::uint8_t> expected(std::size_t{w} * h * 4, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto written = tex.write_lines(step.first, step.lines);
        EXPECT_EQ(written.has_value(), step.accepted);
        if (step.accepted) std::copy(step.lines.begin(), step.lines.end(), expected.begin() + step.first * w * 4);
        EXPECT_EQ(tex.opaque(), step.opaque_after);
        EXPECT_EQ(tex.storage(), storage);
        for (std::uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::memcmp(tex.qimage().constScanLine(static_cast<int>(y)), expected.data() + y * w * 4, w * 4),
                      0)
                << "line " << y;
    }
}

// Opaque pixels, each its own colour, in the byte order of the format.
std::vector<std::uint8_t> opaque_pixels(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::size_t n = i / 4;
        bytes[i] = static_cast<std::uint8_t>(n * 7 + 3);
        bytes[i + 1] = static_cast<std::uint8_t>(n / 3);
        bytes[i + 2] = static_cast<std::uint8_t>(n * 13 + 5);
        bytes[i + 3] = 255;
    }
    return bytes;
}

// A destination of many colours, so that a blended edge pixel shows what lay beneath it.
QImage patterned(QSize size, QImage::Format format) {
    QImage img(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) img.setPixel(x, y, qRgb(x * 5 + 1, y * 3 + 2, (x + y) * 7));
    return img;
}

struct OpaquePicture {
    PixelFormat format;
    bool texture;
    int width, height;
    Bounds bounds, clip;
    float scale;  // the window's scale factor: the painter's
    QImage::Format device;
};

// Draws the picture through the renderer and through QPainter::drawImage (the bytes as a QImage of their byte order,
// the same clip and hints) onto equal patterned pictures; the number of pixels that differ, and whether the renderer
// wrote the picture itself.
std::pair<int, bool> compare_with_qt(const OpaquePicture& c, QSize size) {
    const std::vector<std::uint8_t> bytes = opaque_pixels(c.width, c.height);
    ImagePrimitive picture{nullptr, nullptr, c.bounds, c.clip, Sampling::Nearest, 1};
    const auto w = static_cast<std::uint32_t>(c.width), h = static_cast<std::uint32_t>(c.height);
    if (c.texture) {
        picture.texture = std::make_shared<Texture>(w, h, c.format);
        EXPECT_TRUE(picture.texture->write(bytes));
    } else {
        picture.image = *Image::from_pixels(w, h, bytes, c.format);
    }
    PaintList list;
    list.primitives.push_back(picture);
    const QImage source(bytes.data(), c.width, c.height, c.width * 4,
                        c.format == PixelFormat::Rgba8 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32);
    QImage drawn = patterned(size, c.device), reference = patterned(size, c.device);
    Renderer r;
    {
        QPainter p(&drawn);
        p.scale(c.scale, c.scale);
        r.render(list, p, c.scale);
    }
    {
        QPainter p(&reference);
        p.scale(c.scale, c.scale);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setClipRect(QRectF(c.clip.left(), c.clip.top(), c.clip.size.width, c.clip.size.height), Qt::IntersectClip);
        p.drawImage(QRectF(c.bounds.left(), c.bounds.top(), c.bounds.size.width, c.bounds.size.height), source);
    }
    int differ = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) differ += drawn.pixel(x, y) != reference.pixel(x, y);
    return {differ, r.pictures_written() == 1};
}

// An opaque picture drawn nearest at full opacity into a 32-bit picture is written by the renderer itself, and its
// pixels are those QPainter::drawImage gives: partly covered edge pixels blended over what lay there, each column and
// row sampled from the source pixel the engine picks, under clips that cut each side and the scale of the window.
TEST(Images, OpaqueNearestPicturesAreThePixelsQtDraws) {
    const Bounds open = bounds(0, 0, 2600, 600);
    struct Case {
        const char* name;
        OpaquePicture picture;
        bool written;  // by the renderer itself, else drawn by Qt
    };
    const std::vector<Case> cases{
        {"screen a little larger at a fractional origin",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10.3f, 6.7f, 267.9f, 234.4f), open, 1, QImage::Format_RGB32},
         true},
        {"screen scaled down",
         {PixelFormat::Rgba8, true, 256, 224, bounds(3.6f, 2.2f, 200.5f, 175.4f), open, 1,
          QImage::Format_ARGB32_Premultiplied},
         true},
        {"screen a little smaller",
         {PixelFormat::Rgba8, true, 256, 224, bounds(5.5f, 4.25f, 253.1f, 221.3f), open, 1, QImage::Format_RGB32},
         true},
        {"screen twice its size",
         {PixelFormat::Rgba8, true, 256, 224, bounds(1.75f, 2.5f, 512, 448), open, 1,
          QImage::Format_ARGB32_Premultiplied},
         true},
        {"edges on whole pixels",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10, 6, 268, 234), open, 1, QImage::Format_RGB32},
         true},
        {"stretched",
         {PixelFormat::Rgba8, true, 256, 224, bounds(4.4f, 3.3f, 300.2f, 120.7f), open, 1, QImage::Format_RGB32},
         true},
        {"clip cutting the left side",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10.3f, 6.7f, 267.9f, 234.4f), bounds(40.3f, 0, 400, 400), 1,
          QImage::Format_RGB32},
         true},
        {"clip cutting the top",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10.3f, 6.7f, 267.9f, 234.4f), bounds(0, 30.6f, 400, 400), 1,
          QImage::Format_RGB32},
         true},
        {"clip cutting the left side and the top",
         {PixelFormat::Bgra8, false, 256, 239, bounds(-20.5f, -13.25f, 300, 280), bounds(0, 0, 400, 400), 1,
          QImage::Format_ARGB32_Premultiplied},
         true},
        {"clip cutting the right side",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10.3f, 6.7f, 267.9f, 234.4f), bounds(0, 0, 201.2f, 400), 1,
          QImage::Format_RGB32},
         false},
        {"clip cutting the bottom",
         {PixelFormat::Rgba8, true, 256, 224, bounds(10.3f, 6.7f, 267.9f, 234.4f), bounds(0, 0, 400, 150.5f), 1,
          QImage::Format_RGB32},
         false},
        {"clip inside the picture",
         {PixelFormat::Rgba8, true, 256, 224, bounds(-20.5f, -13.25f, 300, 280), bounds(12.4f, 9.5f, 200, 180.2f), 1,
          QImage::Format_ARGB32_Premultiplied},
         false},
        {"window at 1.25",
         {PixelFormat::Rgba8, true, 256, 224, bounds(8.4f, 5.2f, 268, 234.5f), bounds(6, 4, 280, 240), 1.25f,
          QImage::Format_RGB32},
         true},
        {"window at 1.5",
         {PixelFormat::Rgba8, true, 256, 224, bounds(8.4f, 5.2f, 268, 234.5f), bounds(6, 4, 280, 240), 1.5f,
          QImage::Format_ARGB32_Premultiplied},
         true},
        {"window at 2, clip cutting the left side",
         {PixelFormat::Rgba8, true, 256, 224, bounds(8.4f, 5.2f, 268, 234.5f), bounds(20.3f, 4, 280, 240), 2,
          QImage::Format_RGB32},
         true},
        {"blue-first texture",
         {PixelFormat::Bgra8, true, 160, 144, bounds(3.3f, 2.9f, 230.4f, 207.36f), open, 1, QImage::Format_RGB32},
         true},
        {"red-first image",
         {PixelFormat::Rgba8, false, 256, 239, bounds(2.7f, 1.1f, 270.2f, 252.3f), open, 1.25f,
          QImage::Format_ARGB32_Premultiplied},
         true},
        {"wider than the engine fetches at once",
         {PixelFormat::Rgba8, true, 600, 40, bounds(0.5f, 1.5f, 1390.7f, 86), open, 1.75f, QImage::Format_RGB32},
         true},
        // The engine draws nothing of less than a 64th of a pixel left inside the clip.
        {"a sliver of its right edge left by the clip",
         {PixelFormat::Rgba8, true, 3, 32, bounds(9.3f, 2.5f, 9.713f, 20), bounds(19, 0, 40, 40), 1,
          QImage::Format_RGB32},
         true},
        {"a sliver of its bottom edge left by the clip",
         {PixelFormat::Rgba8, true, 3, 32, bounds(9.3f, -17, 9.5f, 20.01f), bounds(0, 3, 40, 40), 1,
          QImage::Format_RGB32},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const OpaquePicture& c = k.picture;
        const QSize size(static_cast<int>(std::ceil(std::min(2600.0f, c.bounds.right() + 8) * c.scale)),
                         static_cast<int>(std::ceil((c.bounds.bottom() + 8) * c.scale)));
        const auto [differ, written] = compare_with_qt(c, size);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(written, k.written);
    }
}

// Small pictures at many random places, sizes, clips and window scales give Qt's pixels too.
TEST(Images, OpaqueNearestPicturesAtRandomPlacesAreThePixelsQtDraws) {
    std::mt19937 random(2024);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const float scales[] = {1, 1.25f, 1.5f, 2, 1.1f, 0.75f};
    int failed = 0, written = 0;
    for (int i = 0; i < 400; ++i) {
        OpaquePicture c{
            i % 3 ? PixelFormat::Rgba8 : PixelFormat::Bgra8, i % 2 == 0,
            std::uniform_int_distribution<int>(1, 40)(random), std::uniform_int_distribution<int>(1, 40)(random),
            bounds(uniform(-6, 20), uniform(-6, 20), uniform(2, 110), uniform(2, 110)),
            // Mostly a clip that leaves the right and bottom sides whole, else one that may cut them.
            bounds(uniform(-2, 40), uniform(-2, 40), i % 4 ? 280 : uniform(10, 120), i % 4 ? 280 : uniform(10, 120)),
            scales[i % 6], i % 4 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied};
        const auto [differ, direct] = compare_with_qt(c, QSize(300, 300));
        written += direct;
        if (differ != 0 && failed++ < 5)
            ADD_FAILURE() << "case " << i << ": " << differ << " pixels differ for " << c.width << "x" << c.height
                          << " at " << c.bounds.left() << "," << c.bounds.top() << " size " << c.bounds.size.width
                          << "x" << c.bounds.size.height << " clip " << c.clip.left() << "," << c.clip.top() << " "
                          << c.clip.size.width << "x" << c.clip.size.height << " scale " << c.scale;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(written, 250) << "most of them written by the renderer";
}

class OneIcon : public AssetSource {
public:
    std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override {
        if (path != "icons/square.svg") return std::nullopt;
        return std::span(reinterpret_cast<const std::uint8_t*>(svg_.data()), svg_.size());
    }

private:
    std::string svg_ = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                       R"(<rect x="6" y="6" width="12" height="12" fill="#123456"/></svg>)";
};

TEST(Icons, TintedWithTheTextColourAndMissingOnesDrawNothing) {
    HeadlessHarness h({48, 24});
    h.set_asset_source(std::make_shared<OneIcon>());
    h.draw(div()
               .size_full()
               .flex_row()
               .text_colour(rgb(0xff8000))
               .child(svg("icons/square.svg").size(px(24)))
               .child(svg("icons/missing.svg").size(px(24))));
    QImage out = h.render(white());
    expect_rgb(pixel(out, 12, 12), 255, 128, 0);
    expect_rgb(pixel(out, 2, 2), 255, 255, 255);
    expect_rgb(pixel(out, 36, 12), 255, 255, 255);
}

}  // namespace
}  // namespace zelvo::ui

namespace zelvo::ui {
namespace {

TEST(Painter, ScaleFactorMultipliesDevicePixels) {
    HeadlessHarness h({50, 50}, 2);
    h.draw(div().size_full().padding(px(10)).child(div().size(px(20)).bg(black())));
    QImage img = h.render(white());
    ASSERT_EQ(img.size(), QSize(100, 100));
    // the 20 px box at (10, 10) covers device pixels 20 to 59
    expect_rgb(pixel(img, 20, 20), 0, 0, 0);
    expect_rgb(pixel(img, 59, 59), 0, 0, 0);
    expect_rgb(pixel(img, 19, 30), 255, 255, 255);
    expect_rgb(pixel(img, 60, 30), 255, 255, 255);
}

TEST(Painter, LeavesDrawInsideTheirPadding) {
    const std::vector<std::uint8_t> red{255, 0, 0, 255};
    auto one = Image::from_pixels(1, 1, red, PixelFormat::Rgba8);
    ASSERT_TRUE(one);
    HeadlessHarness h({40, 40});
    h.draw(div().size_full().child(img(*one).width(px(40)).height(px(40)).padding(px(10)).object_fit(ObjectFit::Fill)));
    const auto pictures = all_of<ImagePrimitive>(h.window().paint_list());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->bounds, bounds(10, 10, 20, 20));
}

// The renderer blends glyphs into 32-bit pictures itself, by the raster engine's placement and rounding: the
// pixels must be the ones QPainter draws. A clip set on the painter beforehand sends every run through
// QPainter, which gives the reference. Fonts, sizes, colours (translucent too), fractional positions, clips
// cutting through glyphs, translucent and transparent backgrounds, both formats and fractional translations.
TEST(Painter, BlendedGlyphsAreThePixelsQtDraws) {
    HeadlessHarness h({300, 260});
    for (const char* path :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) GTEST_SKIP() << path << " is not installed (fonts-dejavu-core)";
        const QByteArray b = f.readAll();
        ASSERT_TRUE(h.text_system().add_font(
            std::span(reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size()))));
    }
    struct Line {
        const char* family;
        float size, indent;
        Hsla colour;
        std::optional<Hsla> background;
        const char* text;
    };
    const std::vector<Line> lines{
        {"DejaVu Sans", 12, 0, black(), std::nullopt, "Registers A=1234 X=00FF"},
        {"DejaVu Sans Mono", 12, 0.3f, rgb(0x336699), std::nullopt, "0123456789ABCDEF $7E:0100"},
        {"DejaVu Sans Mono", 11, 2.7f, rgba(0xff000080), std::nullopt, "translucent red, 50 %"},
        {"DejaVu Sans", 13.5f, 1.15f, white(), rgb(0x202830), "white on dark: Wj@&%"},
        {"DejaVu Sans", 17, 0.5f, rgb(0x008000), rgba(0x0000ff40), "Grüße → ƒ ☺ naïve"},
        {"DejaVu Sans Mono", 9, 4.9f, rgba(0x000000c0), rgba(0xffffff00), "tiny text on nothing"},
    };
    Element root = div().size_full().flex_col().padding(px(3.4f));
    for (const Line& l : lines) {
        Element row = div()
                          .flex_row()
                          .padding_left(px(l.indent))
                          .child(text(l.text).font_family(l.family).text_size(px(l.size)).text_colour(l.colour));
        if (l.background) row.bg(*l.background);
        root.child(std::move(row));
    }
    // Clips whose edges fall inside glyphs, on fractional bounds.
    root.child(div().width(px(61.4f)).height(px(9.6f)).overflow_hidden().margin_left(px(5.5f)).child(
        text("WWWWWWWW clipped").font_family("DejaVu Sans").text_size(px(14))));
    root.child(div().flex_row().gap(px(3.3f)).child(div().width(px(20.5f)).overflow_hidden().child(
        text("cut mid-glyph").font_family("DejaVu Sans Mono").text_size(px(12)).text_colour(rgb(0x993300)))));
    h.draw(std::move(root));

    Renderer r;
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (QPointF shift : {QPointF(0, 0), QPointF(0.37, 0.61), QPointF(3, -2.5)})
            for (bool clear : {false, true}) {
                if (clear && format == QImage::Format_RGB32) continue;
                SCOPED_TRACE(::testing::Message() << "format " << format << ", shift " << shift.x() << "," << shift.y()
                                                  << (clear ? ", transparent" : ""));
                QImage direct(300, 260, format), reference(300, 260, format);
                direct.fill(clear ? Qt::transparent : Qt::white);
                reference.fill(clear ? Qt::transparent : Qt::white);
                const std::size_t before = r.runs_blended();
                {
                    QPainter p(&direct);
                    p.translate(shift);
                    r.render(h.window().paint_list(), p);
                }
                const std::size_t blended = r.runs_blended() - before;
                {
                    QPainter p(&reference);
                    p.setClipRect(reference.rect());
                    p.translate(shift);
                    r.render(h.window().paint_list(), p);
                }
                EXPECT_GE(blended, lines.size() + 2);
                EXPECT_EQ(r.runs_blended() - before, blended) << "a clipped painter draws through Qt";
                int off = 0;
                QPoint first;
                for (int y = 0; y < direct.height(); ++y)
                    for (int x = 0; x < direct.width(); ++x)
                        if (direct.pixel(x, y) != reference.pixel(x, y) && off++ == 0) first = QPoint(x, y);
                EXPECT_EQ(off, 0) << "first at " << first.x() << "," << first.y() << ": " << std::hex
                                  << direct.pixel(first) << " against " << reference.pixel(first);
            }

    // A line placed beyond the reach of the engine's fixed point is left to Qt, which clips it away.
    PaintList far;
    const TextPrimitive& some = *all_of<TextPrimitive>(h.window().paint_list()).front();
    far.primitives.emplace_back(TextPrimitive{some.line, {-3e9f, 20}, some.line_height, 1});
    far.primitives.emplace_back(TextPrimitive{some.line, {20, 8e8f}, some.line_height, 1});
    QImage blank(300, 260, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    const std::size_t before = r.runs_blended();
    {
        QPainter p(&blank);
        r.render(far, p);
    }
    EXPECT_EQ(r.runs_blended(), before);
    QImage white_picture(300, 260, QImage::Format_ARGB32_Premultiplied);
    white_picture.fill(Qt::white);
    EXPECT_EQ(blank, white_picture);
}

}  // namespace
}  // namespace zelvo::ui
