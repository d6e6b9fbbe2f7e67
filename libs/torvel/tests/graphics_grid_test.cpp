/*
 * Checks the grid panels for sprites, tiles, bitmaps and tile maps, from plain values up to drawn
 * pixels. The first tests call the builders, the inspectors and the pitch and pointer arithmetic
 * directly, without a window. GridPanelTest then draws a panel in a window and looks at its
 * elements, texts, clicks and pixels, also with data captured from an SNES and a GBA core.
 * GridPanelControls redraws from fixture fields that the panel's own callbacks change, so a click
 * shows in a later frame. Both fixtures hand the measured body size back to the panel, since it is
 * known only after a first draw.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "graphics_support.hpp"
#include "video_fixture.hpp"
#include "views_support.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"

namespace zelvo::torvel::widgets {
namespace {

using namespace ui;
using grid::Rect;
using models::debugger::FieldRow;

// Makes n square cells filled with one opaque colour; red is the low byte of a pixel, so
// 0xff0000ff is red. With n = 0 the atlas is present but has no cells, which the tests keep apart
// from std::nullopt, the case of a layer that is not there at all.
SpriteAtlas atlas_of(std::size_t n, std::uint32_t side = 8) {
    std::vector<SpriteCell> cells(n);
    for (auto& c : cells) {
        // The pixel count must agree with width × height, so both sides and the buffer come from
        // the same value.
        c.width = c.height = side;
        c.pixels = std::vector<std::uint32_t>(std::size_t{side} * side, 0xff0000ffu);
    }
    return sprites::atlas_image(std::move(cells));
}

// An inspector returns nothing for an index without an item. That becomes an empty list here, so a
// comparison with expected rows fails cleanly instead of reading an empty optional.
std::vector<std::string> texts(const std::optional<Element>& e) {
    return e ? test::texts_of(*e) : std::vector<std::string>{};
}

TEST(GridBuilders, SpritesTilesAndBitmaps) {
    // The sheet is 16 columns wide, so 17 sprites need a second row that holds a single cell.
    GridPanel s17 = sprites::grid(atlas_of(17));
    ASSERT_TRUE(s17.content);
    EXPECT_EQ(s17.content->columns, 16u);
    EXPECT_EQ(s17.content->rows, 2u);
    EXPECT_EQ(s17.caption->str(), "17 objects");
    EXPECT_EQ(s17.details_width, 224.0f);

    // Zero sprites still give content with a caption, only without an image. The panel can then
    // say that there are no sprites, which differs from having no layer.
    GridPanel empty = sprites::grid(atlas_of(0));
    ASSERT_TRUE(empty.content);
    EXPECT_FALSE(empty.content->image);
    EXPECT_EQ(empty.caption->str(), "0 objects");

    // Without an atlas the content, caption and inspector go, while the header and the hint stay,
    // so the panel keeps its place and its identity.
    GridPanel none = sprites::grid(std::nullopt);
    EXPECT_FALSE(none.content);
    EXPECT_FALSE(none.caption);
    EXPECT_FALSE(none.inspector);
    EXPECT_EQ(std::string_view(none.header.id), "sprites");
    EXPECT_EQ(none.header.title.str(), "Sprites");
    EXPECT_EQ(std::string_view(none.hint), "Select a sprite to inspect");

    TileSheet sheet;
    sheet.tile_width = sheet.tile_height = 8;
    sheet.depth = 4;
    sheet.tiles.resize(3);
    EXPECT_EQ(tileset::grid(tileset::atlas_image(sheet)).caption->str(), "4bpp");

    PixelSource src;
    src.width = 320;
    src.height = 200;
    // 320 × 200 = 64000 pixels. The count has to match the size for the picture to be made; the
    // case with 100 pixels below shows what happens otherwise.
    src.pixels = std::make_shared<const std::vector<std::uint32_t>>(64000, 0u);
    src.details.assign(20, FieldRow::from_strs("k", "v"));
    src.indices = std::make_shared<const std::vector<std::uint16_t>>(64000, 0);
    // 20 detail rows plus three for the pixel itself: position, palette index and colour. Without
    // indices the palette row goes, which leaves 22.
    EXPECT_EQ(bitmap::grid(bitmap::attach_image(src)).inspector_rows, 23u);
    src.indices.reset();
    EXPECT_EQ(bitmap::grid(bitmap::attach_image(src)).inspector_rows, 22u);
    // 100 pixels cannot fill 320 × 200, so there is no picture. The caption and the inspector do
    // not depend on it and remain.
    src.pixels = std::make_shared<const std::vector<std::uint32_t>>(100, 0u);
    GridPanel missing = bitmap::grid(bitmap::attach_image(src));
    EXPECT_FALSE(missing.content);
    EXPECT_EQ(missing.caption->str(), "320x200");
    EXPECT_TRUE(missing.inspector);

    // The tilemap panel also accepts a bitmap capture. It keeps its own id, by which its elements
    // are found, and takes over the bitmap's title.
    GridPanel as_map = tilemap::grid(TilemapCapture{bitmap::attach_image(src)});
    EXPECT_EQ(std::string_view(as_map.header.id), "tilemap");
    EXPECT_EQ(as_map.header.title.str(), "Bitmap");
}

TEST(GridBuilders, RegionRectsInMapPixels) {
    // The screen's top left corner lies at (16, 8) in the map. Regions are given in screen pixels,
    // so a region at (10, 20) starts at (26, 28) in the map.
    const Rect screen{16, 8, 256, 224};
    struct Case {
        // The two flags are inverted and active. An inverted region covers what lies left and
        // right of its span, within its own rows only.
        grid::OverlayRegion r;
        std::vector<Rect> want;
    };
    // Inverting x 10 to 40 leaves 10 pixels on the left and 256 - 40 = 216 on the right, from x =
    // 16 + 40 = 56. A span over the full width leaves nothing, one that starts at 300 leaves the
    // whole row, and y = 230 is below the 224 screen lines. In the last case 10 + 0xffffffff would
    // wrap to 9 in 32 bits; the expected single strip shows that the end has to be clipped to the
    // screen instead.
    for (const Case& c :
         {Case{{10, 20, 30, 5, false, false}, {{26, 28, 30, 5}}},
          Case{{10, 20, 30, 5, true, false}, {{16, 28, 10, 5}, {56, 28, 216, 5}}},
          Case{{0, 20, 256, 5, true, false}, {}}, Case{{300, 20, 5, 5, true, false}, {{16, 28, 256, 5}}},
          Case{{10, 230, 30, 5, true, false}, {}}, Case{{0, 0, 0, 5, false, false}, {}},
          Case{{10, 20, 0xffffffffu, 5, true, false}, {{16, 28, 10, 5}}}})
        EXPECT_EQ(tilemap::region_rects(screen, c.r), c.want) << c.r.x << "," << c.r.y << " inv " << c.r.inverted;
}

TEST(GridBuilders, MapWithOverlaysAndAnchors) {
    TilemapView view;
    view.width = 64;
    view.height = 32;
    view.tile_size = 8;
    view.entries.resize(64 * 32);
    view.viewport = ViewportRect{0, 0, 256, 224};
    // The view is moved into the capture, so later changes have to go through the map held in
    // capture.value.
    TilemapCapture capture = tilemap::render_image(std::move(view));
    auto& map = std::get<TilemapMap>(capture.value);
    // The regions are deliberately not in reading order. With the viewport at (0, 0) screen and
    // map pixels coincide, so the anchor can be compared with the region as written.
    grid::VideoOverlay inactive{
        {{40, 8, 4, 4, false, false}, {0, 8, 4, 4, false, false}, {0, 2, 4, 4, false, false}}, std::nullopt, "W1", 0};
    // Overlays are stored in the map after the picture has been rendered, so they can change
    // without making the picture again.
    grid::store_overlays(map.overlays, {inactive});
    GridPanel p = tilemap::grid(capture);
    EXPECT_EQ(p.caption->str(), "64×32");
    EXPECT_TRUE(p.overlays_available);
    ASSERT_EQ(p.content->overlays.size(), 1u);
    const grid::OverlayShape& s = p.content->overlays[0];
    // An inactive overlay is drawn as outlines only, one for each of the three regions, and has no
    // fill.
    EXPECT_EQ(s.outlines.size(), 3u);
    EXPECT_TRUE(s.fills.empty());
    // The label goes to the topmost region, at y = 2, although it is the last in the list.
    EXPECT_EQ(s.label_anchor, (Rect{0, 2, 4, 4}));
}

TEST(GridInspectors, RowsOfEachKind) {
    PixelSource src;
    src.width = 256;
    src.height = 4;
    std::vector<std::uint32_t> px(1024, 0);
    // Index 513 in a picture 256 wide is 2 × 256 + 1, so the pixel is at (1, 2).
    px[513] = 0xff70d8f8u;  // bytes F8 D8 70 FF
    src.pixels = std::make_shared<const std::vector<std::uint32_t>>(px);
    std::vector<std::uint16_t> idx(1024, 5);
    // An index above 255 needs more than two hex digits: 300 is shown as $012C, while 5 stays $05.
    idx[2] = 300;
    src.indices = std::make_shared<const std::vector<std::uint16_t>>(idx);
    // The base is chosen so that pixel 513, at two bytes a pixel, lands exactly on $7E2000.
    src.backing = PixelBacking{"vram", 0x7E2000 - 513 * 2, 2};
    const Theme theme = Theme::dark();
    auto bmp = bitmap::inspector(bitmap::attach_image(src));
    EXPECT_EQ(texts(bmp(theme, 513)),
              (std::vector<std::string>{"(1, 2)", "007E2000", "Palette index", "$05", "Color", "#F8D870"}));
    EXPECT_EQ(texts(bmp(theme, 2))[3], "$012C");
    // There are 1024 pixels, so 1024 is the first index past the end and gives no rows.
    EXPECT_FALSE(bmp(theme, 1024));
    // Without a backing the address goes and without indices the palette row goes. Position and
    // colour need neither and remain.
    src.backing.reset();
    src.indices.reset();
    EXPECT_EQ(texts(bitmap::inspector(bitmap::attach_image(src))(theme, 0)),
              (std::vector<std::string>{"(0, 0)", "Color", "#000000"}));

    // Only sprite 3 is filled in, so the rows must come from the cell at the given index. The x of
    // -8 checks that a sprite partly off the left edge keeps its sign.
    auto sprites_list = std::make_shared<std::vector<SpriteCell>>(4);
    (*sprites_list)[3] = SpriteCell{{}, {FieldRow::from_strs("Tile", "$12")}, -8, 200, 16, 32};
    auto spr = sprites::inspector(sprites_list);
    EXPECT_EQ(texts(spr(theme, 3)), (std::vector<std::string>{"Sprite 3, 16x32", "(-8, 200)", "Tile", "$12"}));
    EXPECT_FALSE(spr(theme, 4));

    auto tiles = std::make_shared<std::vector<TileCell>>(1);
    // Here the 32 is the size of a tile in bytes. In the tilemap inspector below the same number
    // is the width of the map in tiles: 33 = 1 × 32 + 1 gives (1, 1).
    EXPECT_EQ(texts(tileset::inspector(tiles, 32)(theme, 0)), (std::vector<std::string>{"Tile 0", "32 bytes @ $0000"}));
    auto entries = std::make_shared<std::vector<TileCell>>(64);
    (*entries)[33].source.address = 0x1042;
    EXPECT_EQ(texts(tilemap::inspector(entries, 32)(theme, 33)), (std::vector<std::string>{"(1, 1)", "$1042"}));
    // A map of width 0 has no position for an index, so the inspector must give nothing before it
    // divides by the width.
    EXPECT_FALSE(tilemap::inspector(entries, 0)(theme, 1));
}

TEST(GridLayout, PitchAndPointerMapping) {
    // The tighter side decides: 400 / 16 = 25 across against 1000 / 32 = 31.25 down.
    EXPECT_EQ(grid::cell_pitch({400, 1000}, 16, 32, 8, false), 25);
    // The 24 agrees with the fill-width rule worked out in the last test: (400 - 8) / 16 = 24.5,
    // rounded down.
    EXPECT_EQ(grid::cell_pitch({400, 1000}, 16, 32, 8, true), 24);
    // 30 / 16 is below 2, but cells of 8-pixel tiles stay at 4 or more, so a very small body shows
    // a grid larger than itself.
    EXPECT_EQ(grid::cell_pitch({30, 30}, 16, 16, 8, false), 4);
    // Cells of one pixel may be scaled below one, as a bitmap must shrink. The width alone would
    // ask for 40 / 640 = 0.0625, yet 0.1 is expected.
    EXPECT_FLOAT_EQ(grid::cell_pitch({40, 40}, 640, 400, 1, false), 0.1f);
    // A size of zero is what a panel has before it has been measured; it gets a usable pitch, not
    // zero.
    EXPECT_EQ(grid::cell_pitch({0, 0}, 16, 16, 8, false), 16);
    const Bounds b{{100, 100}, {160, 20}};  // 16 × 2 cells of 10 px, 17 items
    // x = 105 is column 0 and y = 115 is row 1, so the index is 1 × 16 + 0 = 16, the last of the
    // 17 items. One column further would be 17, a position inside the bounds without an item.
    EXPECT_EQ(grid::cell_at(b, 10, {105, 115}, 16, 2, 17), 16u);
    EXPECT_FALSE(grid::cell_at(b, 10, {115, 115}, 16, 2, 17)) << "past the last item";
    EXPECT_FALSE(grid::cell_at(b, 10, {260, 105}, 16, 2, 17)) << "right edge is exclusive";
    EXPECT_FALSE(grid::cell_at(b, 10, {105, 120}, 16, 2, 17)) << "bottom edge is exclusive";
    EXPECT_EQ(grid::cell_at(b, 10, {259.9f, 100}, 16, 2, 17), 15u);
}

TEST(ResourceSelector, ResolvesUnavailableToTheFirstAvailableOfItsLabel) {
    // The third value is the label and the last says whether the resource is available. BG1 has an
    // unavailable and an available resource, BG2 only an unavailable one.
    const std::vector<VideoResource> list{{std::nullopt, "a", "BG1", ResourceKind::Tiles, false},
                                          {SharedString("M7"), "b", "BG1", ResourceKind::Tiles, true},
                                          {std::nullopt, "c", "BG2", ResourceKind::Tiles, false}};
    // Resource 0 is unavailable, so the first available one with the same label, 1, is taken. A
    // resource with another label is not a substitute, so "2" gives nothing.
    EXPECT_EQ(grid::resolve_resource(list, "0"), 1u);
    EXPECT_EQ(grid::resolve_resource(list, "+1"), 1u);
    EXPECT_FALSE(grid::resolve_resource(list, "2"));
    // An index past the end, trailing characters and an empty text are refused. A leading plus, as
    // in "+1" above, is accepted.
    EXPECT_FALSE(grid::resolve_resource(list, "3"));
    EXPECT_FALSE(grid::resolve_resource(list, "1x"));
    EXPECT_FALSE(grid::resolve_resource(list, ""));
}

// Draws one panel into a window of its own and records what its callbacks report. Both lists keep
// growing over several calls of show, so a test that wants fresh values has to clear them.
struct GridPanelTest : ::testing::Test {
    std::unique_ptr<test::Window> win;
    std::vector<std::size_t> picks;
    std::vector<std::pair<float, float>> sizes;
    // Adds the recording callbacks to a panel. They refer to this fixture, so the panel must not
    // be used after the test has ended.
    GridPanel value(GridPanel p) {
        p.on_select = std::make_shared<const std::function<void(std::size_t, Window&, App&)>>(
            [this](std::size_t i, Window&, App&) { picks.push_back(i); });
        p.on_resize = std::make_shared<const std::function<void(float, float, Window&, App&)>>(
            [this](float w, float h, Window&, App&) { sizes.emplace_back(w, h); });
        return p;
    }
    // Draws twice: the second frame knows the measured body size, as the debugger hands it back.
    void show(std::function<GridPanel()> make, Size window = {900, 700}) {
        win = std::make_unique<test::Window>(window);
        win->draw(value(make()).into_element());
        GridPanel p = value(make());
        if (!sizes.empty()) p.viewport_size = {sizes.back().first, sizes.back().second};
        win->draw(std::move(p).into_element());
    }
};

TEST_F(GridPanelTest, InspectorBesideAtSevenHundredUnderAtSixThirtyNine) {
    TilemapView view;
    view.width = view.height = 32;
    view.tile_size = 8;
    view.entries.resize(1024);
    TilemapCapture capture = tilemap::render_image(std::move(view));
    auto make = [&] { return tilemap::grid(capture); };
    for (auto [width, beside] : {std::pair{700.0f, true}, std::pair{639.0f, false}}) {
        // Forgets the sizes of the previous width, so that the inset is computed from this round's
        // own measurement.
        sizes.clear();
        // The body is narrower than the window by the panel's frame: widen the window to hit the width exactly.
        show(make, {900, 500});
        // Whatever the window has beyond the body width is the frame. Adding it to the wanted
        // width makes the body come out at 700 or 639, which the assertion confirms before the
        // layout is judged.
        const float inset = 900 - sizes.back().first;
        show(make, {width + inset, 500});
        ASSERT_NEAR(sizes.back().first, width, 0.01);
        const Bounds grid_b = *win->h->bounds("tilemap-grid"), details = *win->h->bounds("tilemap-details");
        if (beside) {
            // Beside means that the details start at or after the right edge of the grid, in a
            // column of fixed width. Under means at or below its bottom edge, with a height that
            // follows the number of inspector rows.
            EXPECT_GE(details.left(), grid_b.left() + grid_b.size.width);
            EXPECT_EQ(details.size.width, 256);
        } else {
            EXPECT_GE(details.top(), grid_b.top() + grid_b.size.height);
            EXPECT_EQ(details.size.height, 22) << "one inspector row";
        }
    }
}

TEST_F(GridPanelTest, EmptyTextsAndClicks) {
    show([] { return sprites::grid(atlas_of(0)); });
    // The title "Sprites" is drawn in capitals. The hint takes the inspector's place as long as
    // nothing is selected.
    EXPECT_EQ(test::texts_of(*win->h->find("root")),
              (std::vector<std::string>{"SPRITES", "0 objects", "No sprites", "Select a sprite to inspect"}));
    show([] { return sprites::grid(std::nullopt); });
    EXPECT_EQ(test::texts_of(*win->h->find("root")),
              (std::vector<std::string>{"SPRITES", "Layer disabled by the current mode"}));

    show([] { return sprites::grid(atlas_of(17)); });
    const Bounds g = *win->h->bounds("sprites-grid");
    // Taken from the drawn width, so the clicks hit cell centres at whatever pitch the layout
    // chose.
    const float p = g.size.width / 16;
    EXPECT_EQ(g.size.height, 2 * p);
    // The first click is on column 0 of row 1, item 16. The second is on column 1, where item 17
    // would be, and must not be reported.
    win->h->click({g.left() + 0.5f * p, g.top() + 1.5f * p});
    win->h->click({g.left() + 1.5f * p, g.top() + 1.5f * p});
    EXPECT_EQ(picks, std::vector<std::size_t>{16});
}

TEST_F(GridPanelTest, SnesSpritesWithTheSelectedSpritesRows) {
    auto core = snes::debug::test::make_core();
    auto list = core->video()->sprites("snes.objects");
    ASSERT_TRUE(list);
    const std::size_t n = list->size();
    ASSERT_GT(n, 16u);
    // The label and the count are read before the list is moved into the atlas, which may leave it
    // empty.
    const std::string first_label = fmt::format("Sprite 3, {}x{}", (*list)[3].width, (*list)[3].height);
    for (std::size_t i = 0; i < n; ++i)
        (*list)[i].pixels = std::vector<std::uint32_t>((*list)[i].pixels.size(), i % 3 ? 0xff3050c0u : 0xffc0a040u);
    const SpriteAtlas atlas = sprites::atlas_image(std::move(*list));
    show([&] {
        GridPanel p = sprites::grid(atlas);
        p.selection = 3;
        return p;
    });
    // The texts come in drawing order: title, caption, then the rows of the inspector.
    const auto t = test::texts_of(*win->h->find("root"));
    EXPECT_EQ(t[1], fmt::format("{} objects", n));
    EXPECT_EQ(t[2], first_label);
    EXPECT_TRUE(win->h->find("grid-selection-outline"));
    EXPECT_TRUE(win->matches_kept("graphics-sprites.png"));
}

TEST_F(GridPanelTest, HoverAndPinnedCards) {
    const SpriteAtlas atlas = atlas_of(20);
    // Draws the panel with the given hover, pin and selection and counts the cards in the whole
    // tree. The window is left in place, so the outline checks after a call look at that same
    // drawing.
    auto cards = [&](std::optional<GridPanel::Pointer> hover, std::optional<GridPanel::Pointer> pinned,
                     std::optional<std::size_t> selection) {
        show([&] {
            GridPanel p = sprites::grid(atlas);
            p.hover = hover;
            p.pinned = pinned;
            p.selection = selection;
            p.hover_details = true;
            return p;
        });
        int n = 0;
        // A std::function, because a lambda cannot call itself by its own name.
        std::function<void(const Element&)> walk = [&](const Element& e) {
            if (e.element_id() && e.element_id()->name.view() == "grid-card") ++n;
            for (const Element& c : e.child_elements()) walk(c);
        };
        walk(*win->h->find("root"));
        return n;
    };
    EXPECT_EQ(cards(GridPanel::Pointer{4, {100, 100}}, std::nullopt, std::nullopt), 1);
    EXPECT_TRUE(win->h->find("grid-hover-outline"));
    // Twenty items end at index 19. A pointer at 20 can be left over from a longer list and must
    // not open a card.
    EXPECT_EQ(cards(GridPanel::Pointer{20, {100, 100}}, std::nullopt, std::nullopt), 0) << "past the last item";
    EXPECT_EQ(cards(GridPanel::Pointer{4, {100, 100}}, GridPanel::Pointer{4, {50, 50}}, 4), 1) << "pinned only";
    EXPECT_FALSE(win->h->find("grid-hover-outline")) << "the selected cell needs no hover outline";
    // Hovering a different item than the pinned one is the case for two cards, so that they can be
    // compared.
    EXPECT_EQ(cards(GridPanel::Pointer{5, {100, 100}}, GridPanel::Pointer{4, {50, 50}}, 4), 2);
    // The pin belongs to the selection: once item 7 is selected, the pin on item 4 no longer
    // counts.
    EXPECT_EQ(cards(std::nullopt, GridPanel::Pointer{4, {50, 50}}, 7), 0) << "a pin on another item shows nothing";
}

TEST_F(GridPanelTest, CollapsedPanelKeepsItsValueButSkipsTheBody) {
    show([] {
        GridPanel p = sprites::grid(atlas_of(3));
        p.header.collapsed = true;
        return p;
    });
    EXPECT_FALSE(win->h->find("sprites-grid"));
    // The caption is part of the header and stays readable while the panel is folded.
    EXPECT_EQ(test::texts_of(*win->h->find("root")), (std::vector<std::string>{"SPRITES", "3 objects"}));
}

TEST_F(GridPanelTest, GoldenTilemapWithViewportAndWindowOverlay) {
    TilemapView view;
    view.width = view.height = 32;
    view.tile_size = 8;
    for (int i = 0; i < 1024; ++i) {
        TileCell c;
        // Makes a checkerboard: i is 32 × row + column, so the parity of i / 32 + i is that of row
        // + column.
        c.pixels.assign(64, (i / 32 + i) % 2 ? 0xff202020u : 0xff404040u);
        view.entries.push_back(std::move(c));
    }
    // The map is 256 pixels square. From x = 200 the viewport covers 56 pixels and then 200 more
    // from the left edge; from y = 180 it covers 76 lines and then 148 from the top. That gives
    // two parts each way, four boxes in all.
    view.viewport = ViewportRect{200, 180, 256, 224};
    TilemapCapture capture = tilemap::render_image(std::move(view));
    grid::store_overlays(std::get<TilemapMap>(capture.value).overlays,
                         {grid::VideoOverlay{{{20, 20, 60, 40, false, true}}, std::nullopt, "W1", 1}});
    show([&] {
        GridPanel p = tilemap::grid(capture);
        p.selection = 5;
        return p;
    });
    // The viewport wraps at the map's edge into four boxes; the window region lies at (220, 200) map pixels.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(win->h->find(ElementId("grid-viewport", i))) << i;
    EXPECT_FALSE(win->h->find(ElementId("grid-viewport", 4)));
    EXPECT_TRUE(win->h->find(ElementId("grid-overlay-label", 0)));
    const Bounds g = *win->h->bounds("tilemap-grid");
    // Window pixels for one map pixel, so sample points can be written in map coordinates.
    const float s = g.size.width / 256;
    QImage shot = win->h->render(black());
    const Theme theme = Theme::dark();
    // The region runs from x = 220 to 280 and y = 200 to 240 in the unwrapped map, so (240, 220)
    // is inside its part before the right edge. (100, 100) is outside the region but still in the
    // viewport, so both points differ only by the region and their tile.
    const QColor fill = shot.pixelColor(int(g.left() + 240 * s), int(g.top() + 220 * s));
    const QColor plain = shot.pixelColor(int(g.left() + 100 * s), int(g.top() + 100 * s));
    EXPECT_LT(fill.lightness(), plain.lightness() + 40) << "the active region is a near-black tint";
    EXPECT_GT(fill.blue(), fill.red()) << "kind 1 is blue";
    EXPECT_TRUE(win->matches_kept("graphics-tilemap.png"));
}

// The SNES core's BG1 characters in mode 1 (four bits a pixel; a character is 16 words, planes 0 and 1 in the low
// and high bytes of words 0-7): character 1 is colour 1 throughout, character 2 colour 2, character 18 colour 1
// in rows 0-3 and colour 2 in rows 4-7; every other character but 0 draws its diagonal in colour 3 (both planes).
TEST_F(GridPanelTest, SnesTilesInTheirCells) {
    auto core = snes::debug::test::make_core();
    auto& ppu = *core->machine().ppu;
    // $2105 selects mode 1 and $210B puts the characters of BG1 at the start of video memory, so
    // character c begins at word c × 16.
    ASSERT_TRUE(ppu.write(0x2105, 0x01, core->machine().ppu_context()));
    ASSERT_TRUE(ppu.write(0x210B, 0x00, core->machine().ppu_context()));
    // This loop also writes character 18, so it must run before the one below that gives 18 its
    // two halves. Row 3 is 0x80 >> 3 = 0x10, doubled to 0x1010: the same pixel in both planes,
    // hence colour 3 at (3, 3).
    for (unsigned c = 3; c < 256; ++c)
        for (unsigned r = 0; r < 8; ++r) ppu.vram[c * 16 + r] = static_cast<std::uint16_t>(0x0101u * (0x80u >> r));
    // Only words 0 to 7 are written. The colours come out as 1 and 2 only if words 8 to 15, which
    // hold planes 2 and 3, are zero.
    for (unsigned r = 0; r < 8; ++r) {
        ppu.vram[1 * 16 + r] = 0x00FF;
        ppu.vram[2 * 16 + r] = 0xFF00;
        ppu.vram[18 * 16 + r] = r < 4 ? 0x00FF : 0xFF00;
    }
    // Each channel has five bits, so 31 is full strength. Colour 3 also has full blue, which the
    // diagonal check relies on.
    ppu.cgram[1] = snes::debug::test::bgr(31, 0, 0);
    ppu.cgram[2] = snes::debug::test::bgr(0, 31, 0);
    ppu.cgram[3] = snes::debug::test::bgr(8, 16, 31);
    auto sheet = core->video()->tiles("snes.tiles.0", PaletteSelection{"snes.palette", 0});
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->tiles.size(), 256u);
    const TileAtlas atlas = tileset::atlas_image(std::move(*sheet));
    show(
        [&] {
            GridPanel p = tileset::grid(atlas);
            p.selection = 18;
            return p;
        },
        {640, 420});
    EXPECT_EQ(test::texts_of(*win->h->find("root"))[1], "4bpp");
    const Bounds g = *win->h->bounds("tileset-grid");
    const float p = g.size.width / 16;
    EXPECT_FLOAT_EQ(g.size.height, 16 * p) << "256 characters in 16 rows";
    const QImage shot = win->h->render(black());
    // Reads the colour at a place given in cells; 2.5 and 1.25 is the middle of column 2, a
    // quarter of the way down row 1.
    auto at = [&](float column, float row) {
        return shot.pixelColor(int(g.left() + column * p), int(g.top() + row * p));
    };
    // The limits leave room for scaling and colour conversion instead of asking for exact values.
    auto is_red = [](QColor c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; };
    auto is_green = [](QColor c) { return c.green() > 200 && c.red() < 40 && c.blue() < 40; };
    EXPECT_TRUE(is_red(at(1.5f, 0.5f)));
    EXPECT_TRUE(is_green(at(2.5f, 0.5f)));
    EXPECT_FALSE(is_red(at(0.5f, 0.5f)) || is_green(at(0.5f, 0.5f))) << "character 0 is colour 0, transparent";
    EXPECT_TRUE(is_red(at(2.5f, 1.25f))) << "character 18, top half";
    EXPECT_TRUE(is_green(at(2.5f, 1.75f))) << "character 18, bottom half";
    // Character 53 is 3 × 16 + 5, column 5 of row 3. Adding (3 + 0.5) / 8 of a cell aims at the
    // centre of pixel 3, away from its blurred or rounded edges.
    const QColor diagonal = at(5 + 3.5f / 8, 3 + 3.5f / 8), off_diagonal = at(5 + 5.5f / 8, 3 + 2.5f / 8);
    EXPECT_GT(diagonal.blue(), 200) << "character 53, pixel (3, 3)";
    EXPECT_LT(off_diagonal.blue(), 40) << "character 53, pixel (5, 2)";
    EXPECT_TRUE(win->h->find("grid-selection-outline"));
    EXPECT_TRUE(win->matches_kept("graphics-tiles.png"));
}

// The GBA core's objects and tiles. Object 3 is 16 × 32 (tall shape, size 2) at (10, 20) from object tile 4 in
// one-dimensional mapping, tiles 4-11 all colour 1 of bank 0: object colour 1 = $7C00, blue. Background tiles
// come 1,024 to the sheet of BG0 in four bits, tile 513 at $06000000 + 513 × 32.
TEST_F(GridPanelTest, GbaObjectsAndTiles) {
    gba::debug::GbaDebugCore core(std::vector<std::uint8_t>(0x400, 0), SharedString("grid.gba"));
    // Bit 8 turns on BG0 and bit 6 selects one-dimensional mapping. The bit that displays objects
    // is clear, and the capture is still expected to list them.
    core.machine().bus.write16(0x04000000, 0x0140);  // mode 0, BG0, one-dimensional objects
    auto patch = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
        // The patch reports how many bytes it wrote; a short write would make the later colour
        // checks fail for a misleading reason. The assertion leaves only this lambda, not the
        // test.
        ASSERT_EQ(core.patch_memory("gba.bus", address, bytes), bytes.size());
    };
    // The three attributes are 16-bit values, low byte first. $8014 is y = 20 with the tall shape,
    // $800A is x = 10 with size 2, and $0004 is the first tile.
    patch(0x07000000 + 3 * 8, {0x14, 0x80, 0x0A, 0x80, 0x04, 0x00});
    // 16 × 32 pixels are 2 × 4 = 8 tiles of 32 bytes. The byte 0x11 holds two pixels of colour 1.
    patch(0x06010000 + 4 * 32, std::vector<std::uint8_t>(8 * 32, 0x11));
    patch(0x05000200 + 2, {0x00, 0x7C});
    auto objects = core.video()->sprites("gba.objects");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 128u);
    const SpriteAtlas atlas = sprites::atlas_image(std::move(*objects));
    show([&] {
        GridPanel p = sprites::grid(atlas);
        p.selection = 3;
        return p;
    });
    auto t = test::texts_of(*win->h->find("root"));
    EXPECT_EQ(t[1], "128 objects");
    EXPECT_EQ(t[2], "Sprite 3, 16x32");
    EXPECT_EQ(t[3], "(10, 20)");
    const Bounds g = *win->h->bounds("sprites-grid");
    const float p = g.size.width / 16;
    // 128 objects in rows of 16 make 8 rows of square cells.
    EXPECT_FLOAT_EQ(g.size.height, 8 * p);
    const QImage shot = win->h->render(black());
    // A 16-pixel object centred in 32 occupies columns 8 to 23. The middle of the cell is column
    // 16, inside it; 0.1 of the cell is about column 3, in the free space.
    const QColor in = shot.pixelColor(int(g.left() + 3.5f * p), int(g.top() + 0.5f * p));
    const QColor beside = shot.pixelColor(int(g.left() + 3.1f * p), int(g.top() + 0.5f * p));
    EXPECT_EQ(in, QColor(0, 0, 255)) << "the object, centred in its 32-pixel cell";
    EXPECT_NE(beside, QColor(0, 0, 255)) << "8 free columns left of a 16-pixel object";

    auto sheet = core.video()->tiles("gba.tiles.0", std::nullopt);
    ASSERT_TRUE(sheet);
    const TileAtlas tiles = tileset::atlas_image(std::move(*sheet));
    show([&] {
        GridPanel panel = tileset::grid(tiles);
        panel.selection = 513;
        return panel;
    });
    t = test::texts_of(*win->h->find("root"));
    EXPECT_EQ(t[1], "4bpp");
    EXPECT_EQ(t[2], "Tile 513");
    // 513 × 32 = 16416 = $4020, added to the base $06000000.
    EXPECT_EQ(t[3], "32 bytes @ $06004020");
    const Bounds tg = *win->h->bounds("tileset-grid");
    EXPECT_FLOAT_EQ(tg.size.height, 4 * tg.size.width) << "1,024 tiles in 64 rows of 16";
}

// The panel's header controls and the fill-width mode, driven by clicks in a live window.
struct GridPanelControls : ::testing::Test {
    std::unique_ptr<test::Window> win;
    std::vector<std::size_t> layers;
    int overlay_toggles = 0, fill_toggles = 0;
    bool fill_width = false, show_overlays = true;
    std::size_t selected_resource = 1;
    std::size_t layer_tag = 0;  // added to the reported layer: tells the listener of one frame from another's
    // Resource 0 is an unavailable BG1, 1 its available variant, 2 an unavailable BG2 and 3 an
    // available BG3. Indices reported by the selector refer to this list.
    std::vector<VideoResource> resources{{std::nullopt, "a", "BG1", ResourceKind::Map, false},
                                         {SharedString("M7"), "b", "BG1", ResourceKind::Map, true},
                                         {std::nullopt, "c", "BG2", ResourceKind::Map, false},
                                         {std::nullopt, "d", "BG3", ResourceKind::Map, true}};
    std::function<GridPanel()> make;

    // Opens a new window and leaves the other fields alone, so toggles, counters and the last size
    // carry over from an earlier start in the same test.
    void start(Size window) {
        win = std::make_unique<test::Window>(window);
        win->h->set_root(root());
        win->h->run();
    }
    // The panel of the fixture's values in a full-window column.
    std::function<Element(Window&, App&)> root() {
        return [this](Window&, App&) {
            GridPanel p = make().set_resources(resources);
            p.selected_resource = selected_resource;
            p.fill_width = fill_width;
            p.show_overlays = show_overlays;
            // The tag is copied when the frame is built, while the other values are read through
            // this at click time. A stale listener would therefore report the old tag.
            p.on_select_resource = std::make_shared<const std::function<void(std::size_t, Window&, App&)>>(
                [this, tag = layer_tag](std::size_t i, Window&, App&) { layers.push_back(i + tag); });
            // The panel does not keep the state itself: the callback flips the field and asks for
            // a frame that reads it.
            p.on_toggle_overlays = std::make_shared<const std::function<void(Window&, App&)>>([this](Window& w, App&) {
                ++overlay_toggles;
                show_overlays = !show_overlays;
                w.refresh();
            });
            p.on_toggle_fill_width =
                std::make_shared<const std::function<void(Window&, App&)>>([this](Window& w, App&) {
                    ++fill_toggles;
                    fill_width = !fill_width;
                    w.refresh();
                });
            p.on_resize = std::make_shared<const std::function<void(float, float, Window&, App&)>>(
                [this](float w, float h, Window& win_, App&) {
                    // A refresh is asked for only when the size has changed. Refreshing on each
                    // report would make each frame call for the next, and the window would not
                    // settle.
                    if (last_size != Size{w, h}) win_.refresh();
                    last_size = {w, h};
                });
            p.viewport_size = last_size;
            return div().id("root").flex_col().size_full().child(std::move(p).into_element());
        };
    }
    Size last_size;
    // A failed assertion ends this helper but not the calling test, so a missing element shows up
    // here and again in the checks that follow.
    void click(const char* id) {
        ASSERT_TRUE(win->h->find(id)) << id;
        win->h->click(win->h->centre(id));
    }
    // A folded header keeps an off-screen copy of its options for measuring: press the one in the open menu.
    void click_in_menu(std::string_view id) {
        const Element* menu = win->h->find("header-options-content");
        ASSERT_TRUE(menu) << "menu closed";
        const Element* hit = nullptr;
        std::function<void(const Element&)> walk = [&](const Element& e) {
            if (e.element_id() && e.element_id()->name.view() == id) hit = &e;
            for (const Element& c : e.child_elements()) walk(c);
        };
        walk(*menu);
        ASSERT_TRUE(hit) << id;
        const Bounds b = hit->bounds();
        win->h->click({b.left() + b.size.width / 2, b.top() + b.size.height / 2});
    }
};

TilemapCapture map_of(std::uint32_t side) {
    TilemapView view;
    view.width = view.height = side;
    view.tile_size = 8;
    view.entries.resize(std::size_t{side} * side);
    for (auto& e : view.entries) e.pixels.assign(64, 0xff808080u);
    view.viewport = ViewportRect{0, 0, 256, 224};
    return tilemap::render_image(std::move(view));
}

TEST_F(GridPanelControls, LayerAndVariantSelectorsReportTheResolvedResource) {
    // The capture lives in the test and is read by reference through make, so it must outlast the
    // frames drawn.
    const TilemapCapture capture = map_of(32);
    make = [&] { return tilemap::grid(capture); };
    start({900, 600});
    ASSERT_TRUE(win->h->find("tilemap-layer-0"));
    EXPECT_FALSE(win->h->find("tilemap-layer-1")) << "one button per label";
    click("tilemap-layer-3");
    click("tilemap-layer-2");  // BG2 has no usable resource
    click("tilemap-layer-0");  // BG1's first resource is unavailable: its usable variant is picked
    // The click on BG2 adds nothing, and the listener only records, so selected_resource stays 1
    // and the variant row of BG1 is still there for the next clicks.
    EXPECT_EQ(layers, (std::vector<std::size_t>{3, 1}));
    layers.clear();
    click("tilemap-layer-variant-0");
    click("tilemap-layer-variant-1");
    EXPECT_EQ(layers, (std::vector<std::size_t>{1}));
    selected_resource = 3;
    win->h->window().refresh();
    win->h->run();
    EXPECT_FALSE(win->h->find("tilemap-layer-variant-1")) << "BG3 has one resource: no variant row";
}

// While only the viewport box moves, the picture, the layer selector and the overlay labels are kept with their
// layout; what changed is built again, and a kept selector calls the listener of the latest frame.
TEST_F(GridPanelControls, OnlyWhatChangedIsBuiltAgain) {
    TilemapCapture capture = map_of(32);
    const auto add_label = [&] {
        grid::store_overlays(std::get<TilemapMap>(capture.value).overlays,
                             {grid::VideoOverlay{{{20, 20, 60, 40, false, true}}, std::nullopt, "W1", 1}});
    };
    add_label();
    make = [&] { return tilemap::grid(capture); };
    start({900, 600});
    // A reference to the counters of the last frame; after each call of frame it shows that
    // frame's numbers, so nothing has to be fetched again.
    const auto& views = win->h->window().last_frame_views();
    const auto frame = [&] {
        win->h->window().refresh();
        win->h->run();
    };
    // One more frame before counting, so that the first case is compared with a window that has
    // already been drawn and measured.
    frame();
    // The cases build on each other and must keep their order. The three parts are either rendered
    // or kept, so the two numbers add up to 3.
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint32_t rendered, kept;  // of the picture, the selector and the labels
    } cases[] = {
        // The window regions lie on the screen: their labels move with the viewport.
        {"the viewport box moved",
         [&] {
             std::get<TilemapMap>(capture.value).viewport = Rect{8, 8, 256, 224};
         },
         1, 2},
        {"nothing", [] {}, 0, 3},
        // Back at the start, with the labels.
        {"a new picture with the same labels",
         [&] {
             // A new map also puts the viewport back to (0, 0). The labels therefore move and are
             // built again with the picture, and only the selector is kept.
             capture = map_of(32);
             add_label();
         },
         2, 1},
        {"a label renamed",
         [&] {
             grid::store_overlays(std::get<TilemapMap>(capture.value).overlays,
                                  {grid::VideoOverlay{{{20, 20, 60, 40, false, true}}, std::nullopt, "W2", 1}});
         },
         1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        frame();
        EXPECT_EQ(views.rendered, c.rendered);
        EXPECT_EQ(views.kept, c.kept);
    }
    ASSERT_TRUE(win->h->find(ElementId("grid-overlay-label", 0)));
    EXPECT_EQ(test::texts_of(*win->h->find(ElementId("grid-overlay-label", 0))), (std::vector<std::string>{"W2"}));
    ASSERT_TRUE(win->h->find("tilemap-layer-variant-0"));
    selected_resource = 3;
    frame();
    EXPECT_FALSE(win->h->find("tilemap-layer-variant-0")) << "another layer chosen: the selector is built again";
    // The tag changes what the listener reports but nothing that is shown, so all three parts are
    // kept. The click on BG1 then gives 1 + 100 = 101.
    layer_tag = 100;
    frame();
    EXPECT_EQ(views.rendered, 0u);
    EXPECT_EQ(views.kept, 3u);
    click("tilemap-layer-0");
    EXPECT_EQ(layers, (std::vector<std::size_t>{101})) << "the kept selector calls the latest listener";
}

// The header with the layer buttons and the options is kept while what it shows stays (the viewport box
// moving, a frame's new listeners), and after each change it shows what a header made fresh shows.
TEST_F(GridPanelControls, TheHeaderIsKeptWhileWhatItShowsStays) {
    TilemapCapture capture = map_of(32);
    grid::store_overlays(std::get<TilemapMap>(capture.value).overlays,
                         {grid::VideoOverlay{{{20, 20, 60, 40, false, true}}, std::nullopt, "W1", 1}});
    make = [&] { return tilemap::grid(capture); };
    const Size size{900, 600};
    start(size);
    const auto& views = win->h->window().last_frame_views();
    const auto frame = [&] {
        win->h->window().refresh();
        win->h->run();
    };
    frame();
    // The changes add up from case to case. With the overlays hidden there are no labels, so the
    // numbers add up to 2: the header, whose option changed, is rendered and the picture is kept.
    // Showing them again renders header and labels.
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint32_t rendered, kept;  // of the picture, the header and the overlay labels
    } cases[] = {
        {"the viewport box moved",
         [&] {
             std::get<TilemapMap>(capture.value).viewport = Rect{8, 8, 256, 224};
         },
         1, 2},
        {"nothing", [] {}, 0, 3},
        {"a listener of another frame", [&] { layer_tag = 100; }, 0, 3},
        {"the overlays hidden", [&] { show_overlays = false; }, 1, 1},
        {"the overlays shown", [&] { show_overlays = true; }, 2, 1},
        {"the fill width on", [&] { fill_width = true; }, 3, 0},
        {"the fill width off", [&] { fill_width = false; }, 3, 0},
        {"another layer chosen", [&] { selected_resource = 3; }, 1, 2},
        {"a layer made available", [&] { resources[2].enabled = true; }, 1, 2},
        {"a layer renamed", [&] { resources[3].label = SharedString("BG4"); }, 1, 2},
    };
    bool chosen = false;  // a new layer chosen: the buttons' highlight glides there from frame to frame
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Stays true once set, since the highlight may still be moving in later cases. Pixels are
        // then no longer compared; texts and the variant row still are.
        chosen = chosen || selected_resource != 1;
        frame();
        EXPECT_EQ(views.rendered, c.rendered);
        EXPECT_EQ(views.kept, c.kept);
        // Drawn from the same fields, so it shows what the current state should look like without
        // anything kept. Both windows write to last_size through the same callback, so they need
        // equal sizes.
        test::Window fresh(size);
        fresh.h->set_root(root());
        fresh.h->run();
        EXPECT_EQ(test::texts_of(*win->h->find("tilemap")), test::texts_of(*fresh.h->find("tilemap")));
        EXPECT_EQ(win->h->find("tilemap-layer-variant-0") != nullptr,
                  fresh.h->find("tilemap-layer-variant-0") != nullptr);
        if (!chosen) {
            EXPECT_TRUE(win->h->render(ui::black()) == fresh.h->render(ui::black())) << "as a header made fresh";
        }
    }
    // The kept header's controls call the listeners of the latest frame.
    click("tilemap-layer-0");
    // The unavailable resource 0 resolves to 1, and the tag of 100 set in an earlier case is
    // added.
    EXPECT_EQ(layers, (std::vector<std::size_t>{101}));
    click("grid-window-overlays");
    EXPECT_EQ(overlay_toggles, 1);
    EXPECT_FALSE(show_overlays);
}

TEST_F(GridPanelControls, OptionsToggleInlineAndFromTheFoldedMenu) {
    TilemapCapture capture = map_of(32);
    grid::store_overlays(std::get<TilemapMap>(capture.value).overlays,
                         {grid::VideoOverlay{{{0, 0, 8, 8, false, true}}, std::nullopt, "W1", 0}});
    make = [&] { return tilemap::grid(capture); };
    // A single available resource leaves the header free for the options, so the first window can
    // show them inline.
    resources.resize(1);
    resources[0].enabled = true;
    selected_resource = 0;
    start({900, 600});
    ASSERT_FALSE(win->h->find("header-options-button")) << "room for both options inline";
    EXPECT_TRUE(win->h->find(ElementId("grid-overlay-label", 0)));
    click("grid-window-overlays");
    EXPECT_EQ(overlay_toggles, 1);
    EXPECT_FALSE(win->h->find(ElementId("grid-overlay-label", 0))) << "overlays hidden";
    click("grid-fill-width");
    EXPECT_EQ(fill_toggles, 1);
    EXPECT_TRUE(win->h->find("tilemap-scroll"));

    // A narrow panel folds the options behind the header button; the menu's entries reach the same callbacks.
    start({260, 600});
    ASSERT_TRUE(win->h->find("header-options-button"));
    click("header-options-button");
    click_in_menu("grid-window-overlays");
    EXPECT_EQ(overlay_toggles, 2);
    EXPECT_TRUE(show_overlays);
    // Choosing an entry may close the menu, so it is opened again only if needed; clicking the
    // button with the menu open could close it.
    if (!win->h->find("header-options-content")) click("header-options-button");
    click_in_menu("grid-fill-width");
    EXPECT_EQ(fill_toggles, 2);
    EXPECT_FALSE(fill_width);
}

TEST_F(GridPanelControls, FillWidthFillsTheBodyAndScrollsDown) {
    TileSheet sheet;
    sheet.tile_width = sheet.tile_height = 8;
    sheet.depth = 4;
    sheet.tiles.resize(1024);
    for (auto& t : sheet.tiles) t.pixels.assign(64, 0xff00ff00u);
    const TileAtlas atlas = tileset::atlas_image(std::move(sheet));
    make = [&] {
        GridPanel p = tileset::grid(atlas);
        p.inline_details = false;
        return p;
    };
    // With no resources there is no layer selector in the header.
    resources.clear();
    start({500, 400});
    const Bounds fit = *win->h->bounds("tileset-grid");
    EXPECT_LE(fit.size.height, last_size.height) << "the whole sheet fits without fill width";
    EXPECT_FALSE(win->h->find("tileset-scroll"));

    fill_width = true;
    win->h->window().refresh();
    win->h->run();
    const Bounds scroll = *win->h->bounds("tileset-scroll");
    const Bounds g = *win->h->bounds("tileset-grid");
    // 16 columns across the body less its 8 px margin, whole pixels a cell: 64 rows run far below the body.
    const float pitch = std::floor((last_size.width - 8) / 16);
    EXPECT_FLOAT_EQ(g.size.width, 16 * pitch);
    EXPECT_FLOAT_EQ(g.size.height, 64 * pitch);
    // Rounding loses less than one pixel a column, so less than 16 over the sheet.
    EXPECT_GT(g.size.width, last_size.width - 8 - 16);
    EXPECT_GT(g.size.height, scroll.size.height);
    // last_size is the body alone while the bounds count from the window's top, so 60 allows for
    // what lies above the body.
    EXPECT_LE(scroll.bottom(), last_size.height + 60);
    // Read before the wheel turns, because the bounds are looked up afresh afterwards and compared
    // with this value.
    const float top = g.top();
    win->h->scroll_wheel(win->h->centre("tileset-scroll"), {0, -200});
    EXPECT_LT(win->h->bounds("tileset-grid")->top(), top) << "the sheet scrolls up under the wheel";
    EXPECT_FLOAT_EQ(win->h->bounds("tileset-grid")->left(), g.left()) << "and not sideways";
}

}  // namespace
}  // namespace zelvo::torvel::widgets
