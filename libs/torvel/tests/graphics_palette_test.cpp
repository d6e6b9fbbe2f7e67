/*
 * Draws the palette widget in a headless window and reads back its texts, border colours, swatch
 * geometry and, in two tests, its pixels. Each test makes a palette view, from a debug core or by
 * hand, and passes a widget to show(), which must come before any lookup because the helpers read
 * the drawn element tree. The inspector's lines are the last texts of that tree, so tests address
 * them from the end. Clicks come back through on_select into picks.
 */
#include <gtest/gtest.h>

#include "graphics_support.hpp"
#include "image.hpp"
#include "views_support.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/torvel/widgets/graphics/palette.hpp"

namespace zelvo::torvel::widgets {
namespace {

using namespace ui;

// The fixture keeps no selection of its own: a test that wants a swatch selected sets it on the
// widget it passes to show().
struct PaletteTest : ::testing::Test {
    test::Window win{{600, 700}};
    std::vector<std::pair<std::size_t, std::size_t>> picks;
    const Theme theme = Theme::dark();

    void show(PaletteWidget w, bool clickable = true) {
        // Passing false leaves on_select as the caller made it, which is how a test gets inert
        // swatches.
        if (clickable)
            w.on_select = std::make_shared<const std::function<void(std::size_t, std::size_t, Window&, App&)>>(
                [this](std::size_t r, std::size_t c, Window&, App&) { picks.emplace_back(r, c); });
        win.draw(std::move(w).into_element());
    }
    // The result of find() is dereferenced at once, so a frame with a grid must have been drawn; a
    // collapsed panel has none.
    const Element& grid() { return *win.h->find("palette-grid"); }
    const Element& row(std::size_t r) { return grid().child_elements()[r]; }
    std::vector<std::string> texts() { return test::texts_of(*win.h->find("root")); }
};

TEST_F(PaletteTest, SnesPaletteSelectionAndInspector) {
    auto core = snes::debug::test::make_core();
    auto view = core->video()->palette("snes.palette");
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rows.size(), 16u);
    auto copy = *view;
    // A ramp over the other swatches, so the kept picture shows every swatch in its place.
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t c = 0; c < copy.rows[r].size(); ++c)
            copy.rows[r][c] = PaletteColor{0, std::uint8_t(r * 16), std::uint8_t(c * 16), 0x80};
    // The channels are not what $03E0 expands to: its blue bits are 0, yet blue is $0A here. The
    // inspector's #00F80A can therefore come only from the stored channels, not from the raw word.
    copy.rows[2][5] = PaletteColor{0x03e0, 0x00, 0xf8, 0x0a};
    auto shared = std::make_shared<const PaletteView>(copy);

    show(PaletteWidget::make(shared));
    auto t = texts();
    EXPECT_EQ(t.back(), "Select a color to inspect");
    EXPECT_EQ(t[1], view->caption.str()) << "the CGADD meta text";
    for (std::size_t r = 0; r < 16; ++r) EXPECT_EQ(row(r).style_record().border_colour, transparent_black());

    PaletteWidget w = PaletteWidget::make(shared);
    w.selection = std::pair<std::size_t, std::size_t>{2, 5};
    show(std::move(w));
    EXPECT_EQ(row(2).style_record().border_colour, theme.accent);
    EXPECT_EQ(row(2).child_elements()[5].style_record().border_colour, theme.accent);
    EXPECT_EQ(row(2).child_elements()[4].style_record().border_colour, theme.border);
    t = texts();
    EXPECT_EQ(t[t.size() - 2], "Palette 2, color 5");
    EXPECT_EQ(t.back(), "$03E0 → #00F80A");

    // Two pixels in from the corner is enough to hit the swatch; the pick is reported as row, then
    // column.
    const Bounds swatch = row(7).child_elements()[3].bounds();
    win.h->click({swatch.left() + 2, swatch.top() + 2});
    EXPECT_EQ(picks, (std::vector<std::pair<std::size_t, std::size_t>>{{7, 3}}));
    EXPECT_TRUE(win.matches_kept("graphics-palette.png"));
}

TEST_F(PaletteTest, BlackShortRowsInertSwatchesAndSelectors) {
    PaletteView view;
    view.rows = {std::vector<PaletteColor>(4), std::vector<PaletteColor>(2)};
    auto shared = std::make_shared<const PaletteView>(view);
    const std::vector<VideoResource> two{{std::nullopt, "bg", "BG", ResourceKind::Palette, true},
                                         {std::nullopt, "obj", "OBJ", ResourceKind::Palette, true}};
    PaletteWidget w = PaletteWidget::make(shared).set_resources(two, 1);
    w.selection = std::pair<std::size_t, std::size_t>{1, 1};
    show(std::move(w), false);
    EXPECT_EQ(texts().back(), "$0000 → #000000");
    EXPECT_EQ(texts().size(), 5u) << "no meta text for an empty label: title, BG, OBJ, label, value";
    EXPECT_TRUE(win.h->find("palette-resources"));
    // Swatches share the width of their row, so two in a row are about twice as wide as four; 1.8
    // leaves some slack.
    const float narrow = row(0).child_elements()[0].bounds().size.width;
    const float wide = row(1).child_elements()[0].bounds().size.width;
    EXPECT_GT(wide, 1.8f * narrow);
    EXPECT_FALSE(row(0).child_elements()[0].style_record().cursor);
    win.h->click(row(0).child_elements()[0].bounds().origin + Point{2, 2});
    EXPECT_TRUE(picks.empty());

    // With a single resource there is nothing to choose between, so the selector is left out.
    show(PaletteWidget::make(shared).set_resources({two[0]}, 0));
    EXPECT_FALSE(win.h->find("palette-resources"));
}

TEST_F(PaletteTest, EmptyAndCollapsed) {
    show(PaletteWidget::make(std::make_shared<const PaletteView>()));
    EXPECT_EQ(texts(), (std::vector<std::string>{"PALETTES", "No palette colors available"}));
    PaletteWidget w = PaletteWidget::make(std::make_shared<const PaletteView>());
    w.header.collapsed = true;
    show(std::move(w));
    EXPECT_FALSE(win.h->find("palette-grid"));
}

// The GBA core's object palette: colour $25 written through the bus is row 2, column 5, and BGR555 $001F is red
// with its five bits widened to eight ((31 << 3) | (31 >> 2) = $FF).
TEST_F(PaletteTest, GbaObjectPaletteSwatchAndInspector) {
    gba::debug::GbaDebugCore core(std::vector<std::uint8_t>(0x400, 0), SharedString("palette.gba"));
    const std::vector<std::uint8_t> red_word{0x1F, 0x00};
    // Entries take two bytes, low byte first: 2 * $25 = $4A gives address $0500024A, and 1F 00
    // reads back as $001F.
    ASSERT_EQ(core.patch_memory("gba.bus", 0x05000200 + 2 * 0x25, red_word), 2u);
    auto view = core.video()->palette("gba.palette.obj");
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rows.size(), 16u);
    PaletteWidget w = PaletteWidget::make(std::make_shared<const PaletteView>(*view));
    w.selection = std::pair<std::size_t, std::size_t>{2, 5};
    show(std::move(w));
    const auto t = texts();
    EXPECT_EQ(t[t.size() - 2], "Palette 2, color 5");
    EXPECT_EQ(t.back(), "$001F → #FF0000");
    // The pixel is taken at the centre, clear of the accent border that the selection draws around
    // the swatch.
    const Bounds swatch = row(2).child_elements()[5].bounds();
    const QColor c = win.h->render(black()).pixelColor(int(swatch.left() + swatch.size.width / 2),
                                                       int(swatch.top() + swatch.size.height / 2));
    EXPECT_EQ(c, QColor(255, 0, 0));
    EXPECT_EQ(row(2).child_elements()[5].style_record().border_colour, theme.accent);
}

}  // namespace
}  // namespace zelvo::torvel::widgets
