/*
 * Checks the geometry behind the graphics grids: wrapping rectangles round a map, choosing the
 * magnified window and popup corner for a hovered cell, and painting overlays, viewports and cell
 * outlines. The first three are plain functions tested with tables. The painting tests draw into a
 * window through PaintTest and then read the recorded primitives or element bounds, so expected
 * coordinates are in window pixels, after scaling.
 */
#include <gtest/gtest.h>

#include "graphics_support.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"
#include "zelvo/torvel/widgets/graphics/image_grid.hpp"

namespace zelvo::torvel::widgets {
namespace {

using namespace ui;
using grid::Rect;
using grid::RectF;

TEST(WrapRect, SplitsAtTheMapEdgesAndLimitsToTheMap) {
    // Columns 200 to 455 split at 256 into 56 and 200, rows 180 to 403 into 76 and 148. The pieces
    // come row by row, the one holding the rectangle's own corner first.
    EXPECT_EQ(grid::wrap_rect({200, 180, 256, 224}, 256, 256, 1),
              (std::vector<RectF>{{200, 180, 56, 76}, {0, 180, 200, 76}, {200, 0, 56, 148}, {0, 0, 200, 148}}));
    // A width of 600 is cut to the map's 256 first, so nothing is covered twice. From x = 10 that
    // leaves 246 and 10 columns, doubled by the scale to 492 and 20.
    EXPECT_EQ(grid::wrap_rect({10, 0, 600, 8}, 256, 256, 2), (std::vector<RectF>{{20, 0, 492, 16}, {0, 0, 20, 16}}));
    EXPECT_EQ(grid::wrap_rect({300, 260, 4, 4}, 256, 256, 1), (std::vector<RectF>{{44, 4, 4, 4}}));
    // A map without width yields no pieces, whereas a rectangle without width, as below, still
    // yields one.
    EXPECT_TRUE(grid::wrap_rect({0, 0, 4, 4}, 0, 256, 1).empty());
    EXPECT_EQ(grid::wrap_rect({5, 5, 0, 3}, 256, 256, 1), (std::vector<RectF>{{5, 5, 0, 3}}));
}

TEST(DetailCard, PreviewWindowAndZoom) {
    struct Case {
        std::uint32_t cell;
        std::uint64_t columns, rows;
        float pitch;
        std::size_t index;
        std::optional<image_grid::PreviewWindow> want;
    };
    using W = image_grid::PreviewWindow;
    // The preview aims at 192 pixels a side, so the zoom is 192 / n rounded down, but at least 1:
    // 24 for a cell of 8, 4 for a cell of 40, 1 for a cell of 256. Once the grid's own pitch
    // reaches 192 there is no preview.
    for (const Case& c : {
             Case{8, 16, 4, 24, 0, W{0, 0, 8, 24}},
             Case{8, 16, 4, 192, 0, std::nullopt},
             Case{8, 16, 4, 191, 17, W{8, 8, 8, 24}},
             Case{24, 16, 2, 24, 0, W{0, 0, 24, 8}},
             Case{40, 16, 2, 24, 0, W{0, 0, 40, 4}},
             Case{256, 16, 2, 24, 0, W{0, 0, 256, 1}},
             Case{1, 320, 200, 2, 198 * 320 + 5, W{0, 184, 16, 12}},
             Case{1, 320, 200, 2, 50 * 320 + 100, W{92, 42, 16, 12}},
             Case{1, 8, 4, 2, 0, W{0, 0, 4, 48}},
         }) {
        // With cells of one pixel the window is up to 16 pixels a side, starts 8 before the chosen
        // pixel and is held inside the map. Column 5 would start at −3 and becomes 0; row 198
        // would start at 190 and becomes 200 − 16 = 184. The 8 × 4 map limits it to 4, so the zoom
        // rises to 48.
        auto got = image_grid::preview_window({nullptr, c.columns, c.rows, c.cell, c.pitch, nullptr}, c.index);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.cell << " " << c.index;
        if (!got) continue;
        EXPECT_EQ(got->x0, c.want->x0) << c.index;
        EXPECT_EQ(got->y0, c.want->y0) << c.index;
        EXPECT_EQ(got->n, c.want->n) << c.index;
        EXPECT_EQ(got->zoom, c.want->zoom) << c.index;
    }
    EXPECT_EQ((image_grid::PreviewWindow{0, 0, 40, 4}.side()), 160u);
}

TEST(PopupPlace, FlipsEachAxisOnItsOwn) {
    struct Case {
        Point p;
        AnchorCorner corner;
        Point at;
    };
    // The popup stands 12 pixels off the pointer on each axis. At (880, 480) that leaves 208
    // pixels to the right and below, which is enough; at y = 500 only 188 remain, so it goes above
    // the pointer instead.
    for (const Case& c :
         {Case{{1000, 300}, AnchorCorner::TopRight, {988, 312}},
          Case{{1000, 500}, AnchorCorner::BottomRight, {988, 488}}, Case{{100, 100}, AnchorCorner::TopLeft, {112, 112}},
          Case{{100, 500}, AnchorCorner::BottomLeft, {112, 488}},
          Case{{880, 480}, AnchorCorner::TopLeft, {892, 492}}}) {
        auto got = image_grid::popup_place({1100, 700}, c.p);
        EXPECT_EQ(got.corner, c.corner) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(got.point.x, c.at.x);
        EXPECT_FLOAT_EQ(got.point.y, c.at.y);
    }
}

struct PaintTest : ::testing::Test {
    test::Window win{{600, 600}};
    const Theme theme = Theme::dark();
    // Returns filled quads in paint order, which the tests rely on when they index the result.
    std::vector<Quad> quads() {
        std::vector<Quad> out;
        for (const auto& p : win.h->window().paint_list().primitives)
            if (auto* q = std::get_if<Quad>(&p); q && q->background) out.push_back(*q);
        return out;
    }
    // The canvas sits at (10, 20), so that offset is part of each expected position and a painter
    // that ignored its origin would fail.
    void paint(std::function<void(Window&, Point)> f) {
        win.draw(div().child(
            canvas([](const Bounds&, Window&) { return 0; }, [f](const Bounds& b, int&, Window& w) { f(w, b.origin); })
                .absolute()
                .left(px(10))
                .top(px(20))
                .size(px(512))));
    }
};

TEST_F(PaintTest, TouchingOutlinesMergeIntoOneBorderAndFillsStayApart) {
    grid::OverlayShape shape;
    shape.outlines = {{0, 0, 10, 10}, {10, 0, 10, 10}};
    shape.fills = {{0, 0, 10, 10}, {10, 0, 10, 10}};
    shape.kind = 1;
    paint([&](Window& w, Point o) { grid::paint_overlays(w, o, {shape}, theme, 256, 256, 2); });
    const auto q = quads();
    // The edge shared at x = 10 is dropped, leaving one box 20 × 10, or 40 × 20 at scale 2. Its
    // right line is at 10 + 40 = 50 and its bottom line at 20 + 20 = 40, each one pixel thick.
    ASSERT_EQ(q.size(), 6u) << "two fills, then left, right, top and bottom of the joined box";
    const Hsla blue = theme.colour(22);
    EXPECT_EQ(q[0].background->solid, (Hsla{blue.h, blue.s, 0.04f, 0.8f}));
    EXPECT_EQ(q[0].bounds, (Bounds{{10, 20}, {20, 20}}));
    EXPECT_EQ(q[1].bounds, (Bounds{{30, 20}, {20, 20}}));
    std::vector<Bounds> lines;
    for (std::size_t i = 2; i < q.size(); ++i) {
        lines.push_back(q[i].bounds);
        EXPECT_EQ(q[i].background->solid, blue.with_alpha(0.9f));
    }
    EXPECT_EQ(lines, (std::vector<Bounds>{
                         {{10, 20}, {1, 20}}, {{50, 20}, {1, 20}}, {{10, 20}, {40, 1}}, {{10, 40}, {40, 1}}}));
}

TEST_F(PaintTest, OutlineAtTheMapsRightEdgeStaysInside) {
    grid::OverlayShape shape;
    shape.outlines = {{248, 0, 8, 8}};
    shape.kind = 7;  // past the table: accent
    paint([&](Window& w, Point o) { grid::paint_overlays(w, o, {shape}, theme, 256, 256, 1); });
    const auto q = quads();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1].bounds.origin.x, 10 + 255) << "x = 256 is limited to the last column";
    EXPECT_EQ(q[0].background->solid, theme.accent.with_alpha(0.9f));
}

TEST_F(PaintTest, TransformedViewportCorners) {
    const Theme t = theme;
    auto points = [&](grid::TransformedViewport v) {
        paint([&](Window& w, Point o) { grid::paint_transformed_viewport(w, o, v, 2, t.accent); });
        std::vector<Point> out;
        for (const auto& p : win.h->window().paint_list().primitives)
            if (auto* path = std::get_if<PathPrimitive>(&p)) {
                EXPECT_EQ(path->stroke_width, 1);
                for (const auto& c : path->path.commands()) out.push_back(c.p);
            }
        return out;
    };
    // At scale 2 the corner (4, 8) goes to (8, 16) and the opposite one, (14, 13), to (28, 26),
    // before the canvas offset.
    auto plain = points({{4, 8, 10, 5}, std::nullopt});
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_FLOAT_EQ(plain[0].x, 10 + 8);
    EXPECT_FLOAT_EQ(plain[0].y, 20 + 16);
    EXPECT_FLOAT_EQ(plain[2].x, 10 + 28);
    EXPECT_FLOAT_EQ(plain[2].y, 20 + 26);
    // A quarter turn: (x, y) → (−y, x), moved right by 100.
    auto turned = points({{0, 0, 10, 5}, std::array<float, 6>{0, -1, 100, 1, 0, 0}});
    // The six numbers are two rows of a matrix: x' = −y + 100 and y' = x. Corner (10, 5) becomes
    // (95, 10), and the scale is applied after that.
    ASSERT_EQ(turned.size(), 5u);
    EXPECT_FLOAT_EQ(turned[2].x, 10 + 2 * 95);
    EXPECT_FLOAT_EQ(turned[2].y, 20 + 2 * 10);
}

TEST_F(PaintTest, CellOutlineAndCardPlacement) {
    std::vector<std::uint32_t> grey(320 * 200, 0xff808080u);
    auto image = image_from_rgba(grey, 320, 200);
    image_grid::CardInputs bitmap{image, 320, 200, 1, 2, nullptr};
    auto card = image_grid::detail_card(theme, bitmap, 198 * 320 + 5);
    ASSERT_TRUE(card);
    win.draw(div()
                 .relative_position()
                 .size(px(400))
                 .child(std::move(*image_grid::cell_outline(16, 24, 17, theme.accent)).id("outline"))
                 .child(div().absolute().left(px(0)).top(px(200)).child(std::move(*card))));
    EXPECT_EQ(*win.h->bounds("outline"), (Bounds{{24, 24}, {24, 24}}));
    const Bounds preview = *win.h->bounds("grid-card-preview");
    EXPECT_EQ(preview.size, (Size{192, 192}));
    const Bounds marker = *win.h->bounds("grid-card-marker");
    // The preview starts at pixel (0, 184) with zoom 12, so pixel (5, 198) is marked at 5 × 12 =
    // 60 and 14 × 12 = 168.
    EXPECT_EQ(marker.origin - preview.origin, (Point{60, 168}));
    EXPECT_EQ(marker.size, (Size{12, 12}));
    EXPECT_FALSE(image_grid::cell_outline(0, 24, 3, theme.accent));
    // A grid already at the preview's size and no inspector: no card.
    EXPECT_FALSE(image_grid::detail_card(theme, {image, 40, 25, 8, 200, nullptr}, 3));
    grid::Inspector rows = [](const Theme&, std::size_t i) -> std::optional<Element> {
        if (i > 5) return std::nullopt;
        return text("row");
    };
    // Inspector rows alone are enough for a card, even without a preview. For index 6 the
    // inspector returns nothing either, so no card is made.
    EXPECT_TRUE(image_grid::detail_card(theme, {image, 40, 25, 8, 200, &rows}, 3));
    EXPECT_FALSE(image_grid::detail_card(theme, {image, 40, 25, 8, 200, &rows}, 6));
}

}  // namespace
}  // namespace zelvo::torvel::widgets
