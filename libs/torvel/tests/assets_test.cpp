/*
 * Checks the assets built into the toolkit: that paths find them, that listings are complete and
 * ordered, that their bytes match their recorded hashes and file types, and that text is drawn
 * with the embedded fonts. The assets come from two tables, one for the title bar icons and one
 * for the rest; Assets::load and Assets::list cover both, while the two find functions search one
 * each. The font tests register the faces with a headless harness first and then query its text
 * system. Counts and positions are exact, so adding or removing an asset means updating them.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QtGui/QImage>
#include <algorithm>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// FaceInfo. std::hex stays set on a stream, hence the std::dec at the end.
void PrintTo(const FaceInfo& f, std::ostream* os) {
    *os << f.family << " " << f.style << " " << f.weight << (f.italic ? " italic" : "") << " checksum " << std::hex
        << f.checksum << std::dec;
}
}  // namespace zelvo::ui

namespace zelvo::torvel {
namespace {

// The view borrows the bytes and takes its length from the span, so NUL bytes inside a file do not
// cut it short.
std::string_view as_text(std::span<const std::uint8_t> d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

TEST(Assets, LookupsAreExactAfterSlashNormalisation) {
    Assets a;
    auto x = a.load("icons/lucide/x.svg");
    ASSERT_TRUE(x);
    EXPECT_TRUE(as_text(*x).starts_with("<svg") || as_text(*x).find("<svg") != std::string_view::npos);
    auto back = a.load("icons\\lucide\\x.svg");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data(), x->data()) << "borrowed, not copied";
    EXPECT_EQ(back->size(), x->size());
    // Turning backslashes into slashes is the sole leniency: case, a trailing slash, a leading
    // "./" and an empty path each make the lookup miss.
    EXPECT_FALSE(a.load("Icons/lucide/x.svg"));
    EXPECT_FALSE(a.load("icons/lucide/x.svg/"));
    EXPECT_FALSE(a.load("./icons/lucide/x.svg"));
    EXPECT_FALSE(a.load(""));

    auto close = a.load("icons/titlebar-close.svg");
    ASSERT_TRUE(close);
    EXPECT_NE(as_text(*close).find("M6 6 L18 18 M18 6 L6 18"), std::string_view::npos);
    // The main table does not know the title bar icons, though load has just found this one.
    EXPECT_FALSE(assets::find_embedded("icons/titlebar-close.svg"));
    auto rec = assets::find_titlebar_icon("icons\\titlebar-minimize.svg");
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->last_modified && rec->created);
    EXPECT_EQ(*rec->last_modified, *rec->created);
}

TEST(Assets, ListingsInTableOrder) {
    auto all = Assets::list("");
    ASSERT_EQ(all.size(), 143u);
    EXPECT_EQ(all[0].view(), "icons/titlebar-close.svg");
    EXPECT_EQ(all[1].view(), "icons/titlebar-maximize.svg");
    EXPECT_EQ(all[2].view(), "icons/titlebar-minimize.svg");
    EXPECT_EQ(all[3].view(), "fonts/ibm-plex/IBMPlexMono-Medium.ttf");
    // The loop starts at 4 so that the first pair compared is 3 and 4, both from the main table.
    // The pair 2 and 3 would fail, since "icons/" sorts after "fonts/". The strict comparison also
    // rules out duplicate paths.
    EXPECT_EQ(all[142].view(), "sounds/game-start.wav");
    // Unsigned byte order within the main table ("-" 0x2D sorts before "." and letters).
    for (std::size_t i = 4; i < all.size(); ++i) EXPECT_LT(all[i - 1].view(), all[i].view()) << all[i].view();
    auto pos = [&](std::string_view p) { return std::find(all.begin(), all.end(), SharedString(p)) - all.begin(); };
    EXPECT_LT(pos("fonts/monogram/ttf/monogram-extended.ttf"), pos("fonts/monogram/ttf/monogram.ttf"));
    EXPECT_LT(pos("icons/lucide/rotate-cw.png"), pos("icons/lucide/rotate-cw.svg"));

    // The argument is a plain prefix, not a directory: "icons/titlebar" matches the three names
    // that continue with "-". The counts here, 3 + 8 + 55 + 62 + 12 + 3, add up to the 143 of the
    // full listing.
    auto bar = Assets::list("icons/titlebar");
    ASSERT_EQ(bar.size(), 3u);
    auto fonts = Assets::list("fonts");
    EXPECT_EQ(fonts.size(), 8u);
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), SharedString("fonts/monogram/credits.txt")), fonts.end());
    EXPECT_EQ(Assets::list("icons/lucide/").size(), 55u);
    EXPECT_EQ(Assets::list("input-prompts/").size(), 62u);
    EXPECT_EQ(Assets::list("models/").size(), 12u);
    EXPECT_EQ(Assets::list("sounds/").size(), 3u);
    // Unlike load, list does not turn backslashes into slashes.
    EXPECT_TRUE(Assets::list("icons\\lucide").empty());
}

TEST(Assets, FilesAreWhatTheirNamesSay) {
    for (const SharedString& p : Assets::list("")) {
        // Each path has to be looked up in its own table, because find_embedded misses the title
        // bar icons.
        auto f = p.view().starts_with("icons/titlebar") ? assets::find_titlebar_icon(p) : assets::find_embedded(p);
        ASSERT_TRUE(f) << p.view();
        std::array<std::uint8_t, 32> digest{};
        SHA256(f->data.data(), f->data.size(), digest.data());
        EXPECT_EQ(digest, f->hash) << p.view();
        std::string_view path = p;
        // Asking first() for more bytes than the span holds is undefined, so a file shorter than 4
        // bytes gives a shorter head.
        std::string_view head = as_text(f->data.first(std::min<std::size_t>(4, f->data.size())));
        if (path.ends_with(".ttf")) {
            // The length is spelled out because the literal begins with a NUL and would otherwise
            // make an empty view.
            EXPECT_EQ(head, std::string_view("\0\1\0\0", 4)) << path;
        }
        if (path.ends_with(".glb")) {
            EXPECT_EQ(head, "glTF") << path;
        }
        if (path.ends_with(".ogg")) {
            EXPECT_EQ(head, "OggS") << path;
        }
        if (path.ends_with(".wav")) {
            EXPECT_EQ(head, "RIFF") << path;
        }
        if (path.ends_with(".png")) {
            // PNG files are decoded in full instead of being judged by their first bytes, which
            // also allows the size check.
            QImage img;
            ASSERT_TRUE(img.loadFromData(f->data.data(), static_cast<int>(f->data.size()), "PNG")) << path;
            EXPECT_EQ(img.width(), 128) << path;
            EXPECT_EQ(img.height(), 128) << path;
        }
    }
}

TEST(Assets, RegistersTheEmbeddedFontFamilies) {
    ui::HeadlessHarness h({10, 10});
    auto r = assets::register_fonts(h.text_system());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(h.text_system().has_family("IBM Plex Sans"));
    EXPECT_TRUE(h.text_system().has_family("IBM Plex Mono"));
    EXPECT_TRUE(h.text_system().has_family("DotGothic16"));
}

// Each family and weight the toolkit asks for, and text naming no family or a machine font's, is drawn from
// an embedded face: the one of its family with the nearest weight (500 of the sans face lies as near the
// Regular as the SemiBold and takes the lighter). The check is on the faces Qt shaped the text with.
TEST(Assets, EveryFamilyAndWeightIsDrawnFromAnEmbeddedFace) {
    ui::HeadlessHarness h({10, 10});
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    const struct {
        const char* family;
        std::uint16_t weight;
        const char* file;
        const char* style;
    } cases[] = {
        {"IBM Plex Sans", 400, "IBMPlexSans-Regular", "Regular"},
        {"IBM Plex Sans", 500, "IBMPlexSans-Regular", "Regular"},
        {"IBM Plex Sans", 600, "IBMPlexSans-SemiBold", "SemiBold"},
        {"IBM Plex Sans", 700, "IBMPlexSans-SemiBold", "SemiBold"},
        {"IBM Plex Mono", 400, "IBMPlexMono-Regular", "Regular"},
        {"IBM Plex Mono", 500, "IBMPlexMono-Medium", "Medium"},
        {"IBM Plex Mono", 600, "IBMPlexMono-Medium", "Medium"},
        {"", 400, "IBMPlexSans-Regular", "Regular"},
        {"", 600, "IBMPlexSans-SemiBold", "SemiBold"},
        {"DejaVu Sans", 700, "IBMPlexSans-SemiBold", "SemiBold"},
        {"sans-serif", 400, "IBMPlexSans-Regular", "Regular"},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.family) + " " + std::to_string(c.weight);
        const auto file = assets::find_embedded(std::string("fonts/ibm-plex/") + c.file + ".ttf");
        ASSERT_TRUE(file) << c.file;
        // The wanted face is read from the embedded file's bytes, not from the fonts registered
        // with the harness.
        const auto want = ui::TextSystem::face_of(file->data);
        ASSERT_TRUE(want) << c.file;
        EXPECT_EQ(want->style, c.style) << c.file;
        EXPECT_TRUE(want->family == "IBM Plex Sans" || want->family == "IBM Plex Mono") << want->family;
        const ui::Font font{SharedString(c.family), c.weight};
        // This asks which face would be chosen; the shaped line below shows which faces were
        // really used, as shaping may fall back to another font.
        EXPECT_EQ(h.text_system().resolve_face(font), *want) << where;
        ui::TextRun run{0, font, ui::black(), std::nullopt};
        const auto line = h.text_system().shape_line("TILESET Tile 18 $0240", 12, std::span(&run, 1));
        const auto faces = line->faces();
        // Without this check the loop below would pass on a line that has no faces at all.
        ASSERT_FALSE(faces.empty()) << where;
        for (const ui::FaceInfo& f : faces) EXPECT_EQ(f, *want) << where;
    }
}

}  // namespace
}  // namespace zelvo::torvel
