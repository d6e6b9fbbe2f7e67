// The gallery: one frame with every kind of quad, paths, text runs and icons, probed at chosen pixels and
// compared with the kept picture (tests/data/gallery.png) within a small tolerance. The rendered picture
// is written to the build folder for a look.

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/kept_picture.hpp"

namespace zelvo::ui {
namespace {

// Draws one fixed element tree without a screen and checks it twice: as a whole against the kept
// picture, and at single pixels whose colour follows from the layout. gallery() gives the probed
// elements ids, and the test asks the harness for their bounds by id, so ids, sizes and colours
// there and the probes have to change together. The fonts and the icon source go to the harness
// before the frame is drawn, and the render follows the draw. A second test turns the picture
// comparison on small plain images to pin down its limits.
constexpr const char* sans_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Registered too: text is drawn only from registered faces, and the gallery has a bold run.
constexpr const char* sans_bold_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Serves the two icons from memory. The spans it hands out point into its own strings, so they
// hold only while the object lives and the strings stay unchanged; an unknown path gives nullopt.
class Icons : public AssetSource {
public:
    std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override {
        const std::string* s = path == "icons/square.svg" ? &square_ : path == "icons/ring.svg" ? &ring_ : nullptr;
        if (!s) return std::nullopt;
        return std::span(reinterpret_cast<const std::uint8_t*>(s->data()), s->size());
    }

private:
    // At 24 px one viewBox unit is one pixel: the square covers 4 to 20, and a probe at 12, 12
    // hits the fill.
    std::string square_ = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                          R"(<rect x="4" y="4" width="16" height="16" fill="#000"/></svg>)";
    // The stroke reaches 1.5 to each side of radius 8, from 6.5 to 9.5, so the centre stays empty
    // and shows the page.
    std::string ring_ = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                        R"(<circle cx="12" cy="12" r="8" fill="none" stroke="#000" stroke-width="3"/></svg>)";
};

// flex_none keeps the tile from shrinking when its line is full; the probes count on the exact 60
// x 40.
Element tile(const char* id) { return div().id(id).width(px(60)).height(px(40)).flex_none(); }

Element gallery(const SharedString& family) {
    const Hsla red = rgb(0xe03030), blue = rgb(0x3050e0), ink = rgb(0x202020);
    Path curve;
    curve.move_to({10, 30}).cubic_to({40, -10}, {80, 70}, {110, 10});
    Path triangle;
    triangle.move_to({130, 35}).line_to({160, 35}).line_to({145, 8}).close();
    return div()
        .size_full()
        .bg(rgb(0xf4f4f4))
        .padding(px(12))
        .flex_col()
        .gap(px(14))
        .font_family(family)
        .text_size(px(14))
        .text_colour(ink)
        .child(div()
                   .flex_row()
                   .flex_wrap()
                   .gap(px(14))
                   .child(tile("solid").bg(red))
                   .child(tile("bordered").bg(white()).border(1).border_colour(ink).rounded(px(6)))
                   .child(tile("sides")
                              .bg(white())
                              .border_top(4)
                              .border_right(1)
                              .border_bottom(2)
                              .border_left(8)
                              .border_colour(blue))
                   .child(tile("dashed").border(2).border_dashed().border_colour(red).rounded(px(8)))
                   .child(tile("corners").bg(blue).rounded_corners({px(0), px(12), px(20), px(4)}))
                   .child(tile("pill").bg(ink).rounded_full())
                   .child(tile("gradient-x").bg(linear_gradient(90, {red, 0}, {blue, 1})))
                   .child(tile("gradient-fade").bg(linear_gradient(45, {transparent_black(), 0.2f}, {ink, 0.8f})))
                   .child(tile("shadow").bg(white()).rounded(px(6)).shadow({{black().with_alpha(0.5f), {0, 4}, 8, 0}}))
                   .child(tile("inset-shadow").bg(white()).shadow({{black().with_alpha(0.6f), {0, 8}, 6, -4}}))
                   .child(tile("two-shadows")
                              .bg(white())
                              .rounded(px(4))
                              .shadow({{red.with_alpha(0.7f), {-4, 0}, 0, 0}, {blue.with_alpha(0.7f), {4, 0}, 0, 0}}))
                   .child(tile("faded").bg(blue).opacity(0.4f).child(div().size(px(20)).bg(red))))
        .child(canvas([](const Bounds& b, Window&) { return b.origin; },
                      [curve, triangle](const Bounds&, Point& origin, Window& w) {
                          // The paths are written relative to the canvas, so each point is shifted
                          // by the origin the first callback returned. With the canvas at 12, 120
                          // the curve's start 10, 30 becomes 22, 150. Only the command kinds each
                          // path uses are copied; another kind needs its own branch.
                          Path c, t;
                          for (const auto& cmd : curve.commands()) {
                              if (cmd.kind == Path::Command::Kind::Move) c.move_to(cmd.p + origin);
                              if (cmd.kind == Path::Command::Kind::Cubic)
                                  c.cubic_to(cmd.c1 + origin, cmd.c2 + origin, cmd.p + origin);
                          }
                          for (const auto& cmd : triangle.commands()) {
                              if (cmd.kind == Path::Command::Kind::Move) t.move_to(cmd.p + origin);
                              if (cmd.kind == Path::Command::Kind::Line) t.line_to(cmd.p + origin);
                              if (cmd.kind == Path::Command::Kind::Close) t.close();
                          }
                          w.stroke_path(std::move(c), rgb(0x10a040), 3);
                          w.paint_path(std::move(t), rgb(0xe0a010));
                      })
                   .id("paths")
                   .width(px(180))
                   .height(px(40)))
        .child(div().flex_row().gap(px(10)).items_center().child(
            text("Run colours, underline and bold")
                .id("runs")
                .highlights({{0, 3, red, std::nullopt, std::nullopt, std::nullopt},
                             {4, 11, blue, std::nullopt, std::nullopt, std::nullopt},
                             {13, 22, std::nullopt, std::nullopt, std::nullopt, rgb(0x10a040)},
                             {27, 31, std::nullopt, std::uint16_t{700}, std::nullopt, std::nullopt}})))
        .child(div().id("cut").width(px(150)).truncate().child(text("A line too long for its box, cut")))
        .child(div()
                   .flex_row()
                   .gap(px(8))
                   .child(svg("icons/square.svg").id("icon-red").size(px(24)).text_colour(red))
                   .child(svg("icons/ring.svg").id("icon-blue").size(px(24)).text_colour(blue))
                   .child(svg("icons/square.svg").id("icon-ink").size(px(24))));
}

std::filesystem::path output_dir() { return std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "ui"; }

// The cast drops the fraction, so 71.5 reads column 71. A box's right and bottom edges lie one
// past its last pixel, hence probes inside the box subtract from them.
QColor at(const QImage& img, float x, float y) { return img.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

void expect_near(const QColor& c, Hsla expected, int tolerance = 3) {
    Rgba e = to_rgba(expected);
    EXPECT_NEAR(c.red(), e.r * 255, tolerance);
    EXPECT_NEAR(c.green(), e.g * 255, tolerance);
    EXPECT_NEAR(c.blue(), e.b * 255, tolerance);
}

TEST(Gallery, ProbesAndGoldenPicture) {
    QFile font(sans_path);
    if (!font.open(QIODevice::ReadOnly)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    QByteArray bytes = font.readAll();
    HeadlessHarness h({480, 320});
    auto families = h.text_system().add_font(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())));
    ASSERT_TRUE(families);
    QFile bold_font(sans_bold_path);
    ASSERT_TRUE(bold_font.open(QIODevice::ReadOnly)) << "fonts-dejavu-core has DejaVu Sans Bold";
    const QByteArray bold = bold_font.readAll();
    ASSERT_TRUE(h.text_system().add_font(
        std::span(reinterpret_cast<const std::uint8_t*>(bold.data()), static_cast<std::size_t>(bold.size()))));
    h.set_asset_source(std::make_shared<Icons>());
    h.draw(gallery((*families)[0]));
    QImage img = h.render(white()).convertToFormat(QImage::Format_RGB32);
    // EXPECT and not ASSERT: after a mismatch the probes below still run and show which part is
    // off.
    EXPECT_TRUE(test::matches_kept_picture(img, ZELVO_UI_TEST_DATA "/gallery.png", output_dir() / "gallery.png"));

    const Hsla red = rgb(0xe03030), blue = rgb(0x3050e0), ink = rgb(0x202020), page = rgb(0xf4f4f4);
    // The lookup is dereferenced at once, so an id used here must be in the frame just drawn.
    auto b = [&](const char* id) { return *h.bounds(id); };
    // tiles of 60 x 40 from (12, 12), 14 apart, six to a line of 456
    EXPECT_EQ(b("solid"), bounds(12, 12, 60, 40));
    // Six tiles take 6 x 60 + 5 x 14 = 430 px and a seventh would need 504, so this one starts the
    // second line, at 12 + 40 + 14 = 66.
    EXPECT_EQ(b("gradient-x"), bounds(12, 66, 60, 40));
    expect_near(at(img, 40, 30), red);
    // Ink is 32 in each channel, so a tolerance of 40 accepts up to 72, still far from the white
    // inside and the page.
    expect_near(at(img, b("bordered").left() + 30, b("bordered").top()), ink, 40);
    expect_near(at(img, b("bordered").left() + 30, b("bordered").top() + 20), white());
    // per-side borders: 8 px on the left, 4 on top, the inside white
    expect_near(at(img, b("sides").left() + 6, b("sides").top() + 20), blue);
    expect_near(at(img, b("sides").left() + 30, b("sides").top() + 2), blue);
    expect_near(at(img, b("sides").left() + 30, b("sides").top() + 20), white());
    // rounded-off corners show the page; a square corner keeps its colour
    expect_near(at(img, b("corners").right() - 2, b("corners").top() + 1), page);
    // The pixel probed above has its centre 10.5 px both ways from the centre of the 12 px
    // corner's circle, about 14.8 away and so outside the curve. This corner has radius 0.
    expect_near(at(img, b("corners").left() + 1, b("corners").top() + 1), blue);
    expect_near(at(img, b("pill").left() + 1, b("pill").top() + 1), page);
    expect_near(at(img, b("pill").left() + 30, b("pill").top() + 20), ink);
    // horizontal gradient: red at the left edge, blue at the right
    expect_near(at(img, b("gradient-x").left() + 0.5f, b("gradient-x").top() + 20), red, 12);
    expect_near(at(img, b("gradient-x").right() - 0.5f, b("gradient-x").top() + 20), blue, 12);
    // shadows fall below their boxes and not onto them
    const QColor below = at(img, b("shadow").left() + 30, b("shadow").bottom() + 3);
    // The page is 244, so the shadow has to darken it by more than 20 levels here.
    EXPECT_LT(below.red(), 0xf4 - 20);
    expect_near(at(img, b("shadow").left() + 30, b("shadow").top() + 20), white());
    // left red shadow and right blue one, both sharp
    expect_near(at(img, b("two-shadows").left() - 2, b("two-shadows").top() + 20),
                to_hsla(mix_oklab(to_rgba(page), to_rgba(red), 1)), 80);
    // The shadows are shifted 4 px sideways without blur, so 2 px outside the box lies within each
    // strip. Red at 0.7 over the page gives about 230 for red and 107 for green and blue; the 80
    // levels allowed above cover the 59 between 107 and red's own 48.
    EXPECT_GT(at(img, b("two-shadows").left() - 2, b("two-shadows").top() + 20).red(), 150);
    EXPECT_GT(at(img, b("two-shadows").right() + 2, b("two-shadows").top() + 20).blue(), 150);
    // opacity 0.4 of blue over the page: 0.4 x 0x50 + 0.6 x 0xf4 for green
    EXPECT_NEAR(at(img, b("faded").left() + 40, b("faded").top() + 30).green(), 0.4 * 0x50 + 0.6 * 0xf4, 3);
    // icons take the text colour of their element
    expect_near(at(img, b("icon-red").left() + 12, b("icon-red").top() + 12), red);
    expect_near(at(img, b("icon-ink").left() + 12, b("icon-ink").top() + 12), ink);
    expect_near(at(img, b("icon-blue").left() + 12, b("icon-blue").top() + 12), page);
    // the underlined run has its green line somewhere under its glyphs
    const Bounds runs = b("runs");
    // Scans one column over the run's full height, as the line's row depends on the font's
    // metrics. The underline colour is 16, 160, 64 and passes all three limits; ink fails on
    // green, the page on red.
    bool underline = false;
    for (float y = runs.top(); y < runs.bottom(); ++y) {
        QColor c = at(img, runs.left() + 100, y);
        underline = underline || (c.green() > 0x80 && c.red() < 0x40 && c.blue() < 0x60);
    }
    EXPECT_TRUE(underline);
}

// The kept-picture comparison the picture tests share: a few stray pixels pass, more or a larger shift does not,
// and a missing or differently sized kept picture fails with the fresh one written.
TEST(KeptPicture, ToleranceOfLevelsAndPixels) {
    const auto dir = output_dir() / "kept-picture";
    std::filesystem::create_directories(dir);
    QImage kept(50, 20, QImage::Format_RGB32);  // 1,000 pixels: two may be off
    kept.fill(QColor(100, 100, 100));
    ASSERT_TRUE(HeadlessHarness::save_png(kept, dir / "kept.png"));
    // One comparison with the kept picture: how many pixels differ, by how many levels of green,
    // the size of the new picture, and whether it should match.
    struct Case {
        int changed, shift;
        QSize size;
        bool passes;
    };
    // The cases sit on both sides of each limit: 24 levels pass even on all 1,000 pixels, while at
    // 25 a pixel counts as off and two pass but three do not. The negative shift shows that darker
    // counts too, and the last case differs in size alone.
    for (const Case& c : {Case{0, 0, {50, 20}, true}, Case{1000, 24, {50, 20}, true}, Case{2, 25, {50, 20}, true},
                          Case{3, 25, {50, 20}, false}, Case{3, -80, {50, 20}, false}, Case{0, 0, {50, 21}, false}}) {
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(QColor(100, 100, 100));
        // Fills row by row: i = 999 lands on 49, 19, the last pixel.
        for (int i = 0; i < c.changed; ++i) img.setPixelColor(i % 50, i / 50, QColor(100, 100 + c.shift, 100));
        EXPECT_EQ(bool(test::matches_kept_picture(img, dir / "kept.png", dir / "fresh.png")), c.passes)
            << c.changed << " pixels off by " << c.shift;
        EXPECT_TRUE(std::filesystem::exists(dir / "fresh.png"));
        // Removed so that the next check for the file cannot be met by one left from this case.
        std::filesystem::remove(dir / "fresh.png");
    }
    EXPECT_FALSE(test::matches_kept_picture(kept, dir / "absent.png", dir / "fresh.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.png")) << "written for review even without a kept picture";
}

}  // namespace
}  // namespace zelvo::ui
