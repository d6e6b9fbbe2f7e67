// Shaping and line queries. Expected widths come from the font's own metrics: every glyph of DejaVu Sans
// Mono advances 1233 of its 2048 units per em, 7.224609 px at 12 px. Qt keeps advances in 1/64 px, so
// each glyph may be up to 1/64 px short.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QtCore/QFile>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../src/text_impl.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {

void PrintTo(const FaceInfo& f, std::ostream* os) {
    *os << f.family << " " << f.style << " " << f.weight << (f.italic ? " italic" : "") << " checksum " << std::hex
        << f.checksum << std::dec;
}

namespace {

constexpr const char* mono_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr float cell = 1233.0f / 2048 * 12;
// n cells, within the 1/64 px rounding of each advance
#define EXPECT_CELLS(value, n) EXPECT_NEAR((value), (n)*cell, 0.0157 * std::max(1, (n)))

std::vector<std::uint8_t> read_file(const char* path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

class TextTest : public testing::Test {
protected:
    void SetUp() override {
        bytes_ = read_file(mono_path);
        if (bytes_.empty()) GTEST_SKIP() << "DejaVu Sans Mono is not installed (fonts-dejavu-core)";
        auto families = h_.text_system().add_font(bytes_);
        ASSERT_TRUE(families) << families.error().message;
        ASSERT_FALSE(families->empty());
        family_ = (*families)[0];
    }
    std::shared_ptr<const ShapedLine> shape(std::string_view text) {
        TextRun run{text.size(), Font{family_, 400}, black(), std::nullopt};
        return h_.text_system().shape_line(text, 12, std::span(&run, 1));
    }

    HeadlessHarness h_{{400, 100}};
    std::vector<std::uint8_t> bytes_;
    SharedString family_;
};

TEST_F(TextTest, FontRegistrationReportsFamiliesOrAnError) {
    EXPECT_EQ(family_, "DejaVu Sans Mono");
    EXPECT_TRUE(h_.text_system().has_family("DejaVu Sans Mono"));
    const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
    auto bad = h_.text_system().add_font(junk);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "not a TrueType or OpenType font");
    auto empty = h_.text_system().add_font({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "font data is empty");
}

// DejaVu Sans Mono has a Book face of weight 400 and a Bold one of 700: a weight between takes the nearer,
// and of two equally near the lighter up to 500 and the heavier above. Qt must then draw from that very file.
TEST_F(TextTest, AWeightTakesTheNearestRegisteredFaceOfTheFamily) {
    const auto bold_bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    ASSERT_FALSE(bold_bytes.empty()) << "fonts-dejavu-core has DejaVu Sans Mono Bold";
    ASSERT_TRUE(h_.text_system().add_font(bold_bytes));
    const auto book = TextSystem::face_of(bytes_), bold = TextSystem::face_of(bold_bytes);
    ASSERT_TRUE(book && bold);
    EXPECT_EQ(*book, (FaceInfo{"DejaVu Sans Mono", "Book", 400, false, book->checksum}));
    EXPECT_EQ(*bold, (FaceInfo{"DejaVu Sans Mono", "Bold", 700, false, bold->checksum}));
    EXPECT_NE(book->checksum, bold->checksum);
    const struct {
        std::uint16_t weight;
        bool bold;
    } cases[] = {{100, false}, {400, false}, {500, false}, {540, false}, {550, true},
                 {560, true},  {600, true},  {700, true},  {1000, true}};
    for (const auto& c : cases) {
        const FaceInfo& want = c.bold ? *bold : *book;
        const Font font{family_, c.weight};
        EXPECT_EQ(h_.text_system().resolve_face(font), want) << c.weight;
        TextRun run{4, font, black(), std::nullopt};
        const auto faces = h_.text_system().shape_line("Zelv", 12, std::span(&run, 1))->faces();
        ASSERT_FALSE(faces.empty()) << c.weight;
        for (const FaceInfo& f : faces) EXPECT_EQ(f, want) << c.weight;
    }
    const std::vector<std::uint8_t> junk(64, 0);
    EXPECT_FALSE(TextSystem::face_of(junk));
}

TEST_F(TextTest, AsciiLineQueries) {
    auto line = shape("abc");
    EXPECT_CELLS(line->width(), 3);
    EXPECT_CELLS(line->x_for_index(2), 2);
    EXPECT_CELLS(line->x_for_index(99), 3);
    EXPECT_EQ(line->closest_index_for_x(cell + 1), 1u);
    EXPECT_EQ(line->closest_index_for_x(2 * cell - 1), 2u);
    EXPECT_EQ(line->closest_index_for_x(-4), 0u);
    EXPECT_EQ(line->closest_index_for_x(500), 3u);
    // over "b" is an exact hit on it; left of, right of, below the line only the nearest boundary
    using Hit = std::expected<std::size_t, std::size_t>;
    EXPECT_EQ(line->index_for_position({cell + 1, 5}, 20), Hit(1));
    EXPECT_EQ(line->index_for_position({-1, 5}, 20), Hit(std::unexpected(0u)));
    EXPECT_EQ(line->index_for_position({500, 5}, 20), Hit(std::unexpected(3u)));
    EXPECT_EQ(line->index_for_position({cell + 1, 25}, 20), Hit(std::unexpected(1u)));
    auto caret = line->caret_bounds(1, 20);
    ASSERT_TRUE(caret);
    EXPECT_CELLS(caret->left(), 1);
    EXPECT_FLOAT_EQ(caret->size.height, 20);
    EXPECT_FALSE(line->caret_bounds(4, 20));
    auto rects = line->range_bounds(1, 3, 20);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_CELLS(rects[0].left(), 1);
    EXPECT_CELLS(rects[0].size.width, 2);
    EXPECT_TRUE(line->range_bounds(2, 2, 20).empty());
}

TEST_F(TextTest, MultiByteCharactersStayWhole) {
    // "a", "é" (2 bytes), "日" (3 bytes), "😀" (4 bytes, 2 UTF-16 units), "b"
    const std::string text =
        "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"
        "b";
    auto line = shape(text);
    const std::set<std::size_t> boundaries{0, 1, 3, 6, 10, 11};
    EXPECT_EQ(line->utf16_for_index(1), 1u);
    EXPECT_EQ(line->utf16_for_index(3), 2u);
    EXPECT_EQ(line->utf16_for_index(6), 3u);
    EXPECT_EQ(line->utf16_for_index(10), 5u);
    EXPECT_EQ(line->utf16_for_index(11), 6u);
    // inside a character: its start
    EXPECT_EQ(line->utf16_for_index(2), 1u);
    EXPECT_EQ(line->index_for_utf16(4), 6u);
    EXPECT_EQ(line->index_for_utf16(5), 10u);
    EXPECT_FALSE(line->caret_bounds(2, 20));
    EXPECT_FALSE(line->caret_bounds(8, 20));
    for (std::size_t b : boundaries) EXPECT_TRUE(line->caret_bounds(b, 20)) << b;
    // "é" is one mono cell
    EXPECT_CELLS(line->x_for_index(3), 2);
    float last = -1;
    for (std::size_t b : boundaries) {
        EXPECT_GT(line->x_for_index(b), last) << b;
        last = line->x_for_index(b);
    }
    for (float x = -3; x < line->width() + 3; x += 0.5f) {
        EXPECT_TRUE(boundaries.contains(line->closest_index_for_x(x))) << x;
        auto hit = line->index_for_position({x, 1}, 20);
        EXPECT_TRUE(boundaries.contains(hit ? *hit : hit.error())) << x;
    }
    EXPECT_EQ(line->range_bounds(1, 2, 20).size(), 1u);  // snapped to the whole "é"
}

TEST_F(TextTest, InvalidUtf8KeepsOneCharacterPerBadByte) {
    auto line = shape(
        "a\xFF\xC3"
        "b");
    EXPECT_EQ(line->len(), 4u);
    for (std::size_t b = 0; b <= 4; ++b) EXPECT_TRUE(line->caret_bounds(b, 20)) << b;
    EXPECT_CELLS(line->width(), 4);
}

TEST_F(TextTest, EllipsisCutsAtACharacterBoundary) {
    TextRun run{10, Font{family_, 400}, black(), std::nullopt};
    auto cut = h_.text_system().shape_truncated("abcdefghij", 12, std::span(&run, 1), 40);
    // 40 - one cell for the mark leaves 32.8: four cells
    EXPECT_EQ(cut->text(), "abcd\xE2\x80\xA6");
    EXPECT_LE(cut->width(), 40);
    auto whole = h_.text_system().shape_truncated("abc", 12, std::span(&run, 1), 40);
    EXPECT_EQ(whole->text(), "abc");
    const std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    TextRun wrun{wide.size(), Font{family_, 400}, black(), std::nullopt};
    auto cut_wide = h_.text_system().shape_truncated(wide, 12, std::span(&wrun, 1), 30);
    EXPECT_EQ(cut_wide->text(), "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6");
}

TEST_F(TextTest, TextElementsInheritStyleAndTruncate) {
    h_.draw(div()
                .size_full()
                .font_family(family_)
                .text_size(px(12))
                .text_colour(rgb(0x336699))
                .child(div().id("cell").width(px(40)).truncate().child(text("abcdefghij").id("label"))));
    const TextStyle* ts = h_.text_style("label");
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->font_family, family_);
    EXPECT_FLOAT_EQ(ts->font_size, 12);
    EXPECT_EQ(ts->colour, rgb(0x336699));
    // the default line height: 1.618034 x 12
    EXPECT_NEAR(h_.bounds("label")->size.height, 19.416408, 1e-4);
    EXPECT_NEAR(h_.bounds("label")->size.width, 40, 1e-4);
    std::string painted;
    for (const Primitive& p : h_.window().paint_list().primitives)
        if (auto* t = std::get_if<TextPrimitive>(&p)) painted = std::string(t->line->text());
    EXPECT_EQ(painted, "abcd\xE2\x80\xA6");
}

TEST_F(TextTest, RemSizeAndEmAdvance) {
    h_.draw(div().flex_row().font_family(family_).child(text("m").id("m")));
    // 1 rem = 16 px of text by default
    EXPECT_NEAR(h_.bounds("m")->size.width, 1233.0f / 2048 * 16, 0.016);
    EXPECT_NEAR(h_.bounds("m")->size.height, 16 * 1.618034, 1e-3);
    EXPECT_CELLS(h_.text_system().em_advance(Font{family_, 400}, 12), 1);
    EXPECT_NEAR(h_.text_system().em_advance(Font{family_, 400}, 14), 1233.0f / 2048 * 14, 0.016);
    // Kept by font and size: asked again, each size keeps its own.
    EXPECT_CELLS(h_.text_system().em_advance(Font{family_, 400}, 12), 1);
    EXPECT_NEAR(h_.text_system().em_advance(Font{family_, 400}, 14), 1233.0f / 2048 * 14, 0.016);
}

// A line's primitive notes the line's extent as the window paints it: what it reaches is what the line itself gives,
// for a plain line, one cut short, wrapped lines and line boxes taller and shorter than the glyphs.
TEST_F(TextTest, LinesReachWhatTheirLinesGive) {
    h_.draw(div()
                .size_full()
                .font_family(family_)
                .text_size(px(12))
                .flex_row()
                .child(div().line_height(px(4)).child(text("short box")))
                .child(div().line_height(px(40)).child(text("tall box")))
                .child(div().width(px(40)).truncate().child(text("cut short at forty pixels")))
                .child(text("plain"))
                .child(div().width(px(60)).child(text("wrapped over lines of the box").wrap_text())));
    std::size_t lines = 0;
    for (const Primitive& p : h_.window().paint_list().primitives) {
        const auto* t = std::get_if<TextPrimitive>(&p);
        if (!t) continue;
        ++lines;
        SCOPED_TRACE(std::string(t->line->text()));
        EXPECT_GE(t->extent.width, 0);
        TextPrimitive unnoted = *t;
        unnoted.extent = {-1, -1};
        EXPECT_EQ(primitive_reach(p), primitive_reach(Primitive(unnoted)));
    }
    EXPECT_GE(lines, 6u);
}

TEST_F(TextTest, RunsSplitColoursAndUnderline) {
    const std::string text = "ab cd";
    std::vector<TextRun> runs{{2, Font{family_, 400}, rgb(0xff0000), std::nullopt},
                              {3, Font{family_, 400}, rgb(0x0000ff), rgb(0x00ff00)}};
    auto line = h_.text_system().shape_line(text, 12, runs);
    ASSERT_EQ(line->runs().size(), 2u);
    EXPECT_EQ(line->runs()[1].underline, rgb(0x00ff00));
    EXPECT_CELLS(line->width(), 5);
    // a list shorter than the text stretches its last run
    std::vector<TextRun> short_runs{{1, Font{family_, 400}, black(), std::nullopt}};
    auto stretched = h_.text_system().shape_line(text, 12, short_runs);
    EXPECT_EQ(stretched->runs()[0].len, text.size());
}

// Lines placed from the advance tables must be the lines the full shaper gives: same width, metrics,
// positions, glyphs and pixels. A proportional font with kerning pairs is never placed that way.
TEST_F(TextTest, FastPlacementMatchesTheFullShaper) {
    TextSystem full;
    full.set_fast_shaping(false);
    const Font mono{family_, 400}, bold{family_, 700};
    struct Case {
        std::string text;
        std::vector<TextRun> runs;
    };
    const std::vector<Case> cases{
        {"$8000", {{5, mono, black(), std::nullopt}}},
        {"a b  ", {{5, mono, black(), std::nullopt}}},  // trailing spaces left out of the width
        {"   ", {{3, mono, black(), std::nullopt}}},
        {"fi -> ~|", {{8, mono, black(), std::nullopt}}},
        {"ld.b r3, [x]", {{2, mono, rgb(0xff0000), std::nullopt}, {10, bold, black(), rgb(0x0000ff)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto fast = h_.text_system().shape_line(c.text, 13, c.runs);
        auto slow = full.shape_line(c.text, 13, c.runs);
        EXPECT_TRUE(fast->impl().simple);
        ASSERT_FALSE(slow->impl().simple);
        EXPECT_EQ(fast->width(), slow->width());
        EXPECT_EQ(fast->ascent(), slow->ascent());
        EXPECT_EQ(fast->descent(), slow->descent());
        for (std::size_t i = 0; i <= c.text.size(); ++i) EXPECT_EQ(fast->x_for_index(i), slow->x_for_index(i)) << i;
        for (float x = -2; x < slow->width() + 4; x += 1.37f) {
            EXPECT_EQ(fast->closest_index_for_x(x), slow->closest_index_for_x(x)) << x;
            EXPECT_EQ(fast->index_for_position({x, 3}, 20), slow->index_for_position({x, 3}, 20)) << x;
        }
        // The glyphs placed without the shaper are the ones it gives, run for run, as Qt would draw them.
        const auto& fr = fast->impl().simple_runs;
        const auto& sr = slow->impl().paint_runs;
        ASSERT_EQ(fr.size(), sr.size());
        for (std::size_t r = 0; r < fr.size(); ++r) {
            EXPECT_EQ(fr[r].font, sr[r].glyphs.rawFont());
            EXPECT_EQ(fast->impl().glyph_run(r).glyphIndexes(), sr[r].glyphs.glyphIndexes());
            EXPECT_EQ(fast->impl().glyph_run(r).positions(), sr[r].glyphs.positions());
        }
        Renderer renderer;
        PaintList a, b;
        a.primitives.emplace_back(TextPrimitive{fast, {3, 2}, 20, 1});
        b.primitives.emplace_back(TextPrimitive{slow, {3, 2}, 20, 1});
        EXPECT_EQ(renderer.render_image(a, {120, 24}, 1, white()), renderer.render_image(b, {120, 24}, 1, white()));
    }
    // Kerning pairs ("AV", "To") in a proportional font: shaped in full.
    QFile sans("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (sans.open(QIODevice::ReadOnly)) {
        QByteArray bytes = sans.readAll();
        auto families = h_.text_system().add_font(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())));
        ASSERT_TRUE(families);
        TextRun run{4, Font{(*families)[0], 400}, black(), std::nullopt};
        EXPECT_FALSE(h_.text_system().shape_line("AVTo", 13, std::span(&run, 1))->impl().simple);
    }
}

// Line breaking by the Unicode rules: between words after their spaces, after every line feed, between
// ideographs but never before a closing mark, and inside a word wider than the box between characters
// (the rest of the word then shares a line with what follows, as CSS overflow-wrap does).
TEST_F(TextTest, WrapBreaksByTheUnicodeRules) {
    struct Case {
        std::string text;
        float width;  // in cells of 12 px text, or in characters of the first three for CJK
        bool cjk;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"the quick brown fox", 10, false, {"the quick", "brown fox"}},
        {"one\ntwo three", 20, false, {"one", "two three"}},
        {"a\n\nb", 10, false, {"a", "", "b"}},
        {"abcdefghijkl xy", 5, false, {"abcde", "fghij", "kl xy"}},
        {"fits on one line", 30, false, {"fits on one line"}},
        // 漢字仮名交じり文: a break is allowed between any two of them
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE4\xBB\xAE\xE5\x90\x8D\xE4\xBA\xA4\xE3\x81\x98\xE3\x82\x8A\xE6\x96\x87",
         3,
         true,
         {"\xE6\xBC\xA2\xE5\xAD\x97\xE4\xBB\xAE", "\xE5\x90\x8D\xE4\xBA\xA4\xE3\x81\x98", "\xE3\x82\x8A\xE6\x96\x87"}},
        // 漢字。仮名 two characters wide: "。" may not start a line, so 字 goes down with it
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x82\xE4\xBB\xAE\xE5\x90\x8D",
         2,
         true,
         {"\xE6\xBC\xA2", "\xE5\xAD\x97\xE3\x80\x82", "\xE4\xBB\xAE\xE5\x90\x8D"}},
    };
    std::vector<WrappedLine> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto line = shape(c.text);
        const float width =
            c.cjk ? line->x_for_index(static_cast<std::size_t>(c.width) * 3) + 0.5f : c.width * cell + 0.5f;
        line->wrap(width, out);
        std::vector<std::string> got;
        for (const WrappedLine& l : out) {
            got.emplace_back(c.text.substr(l.start, l.end - l.start));
            EXPECT_LE(l.width, width);
        }
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_CELLS(shape("a bb cccc dd")->widest_word(), 4);
}

// A wrapped text element is as high as its lines; at the line limit its last line ends with "…", cut
// further when the mark does not fit. A truncated one-line text is cut with the mark too.
TEST_F(TextTest, WrappedAndTruncatedTextInABox) {
    const float lh = 12 * default_line_height_factor;
    struct Case {
        const char* text;
        float cells;
        std::uint32_t max_lines;  // 0: no limit; ~0: one truncated line
        std::vector<std::string> painted;
    };
    const std::vector<Case> cases{
        {"the quick brown fox jumps", 10, 0, {"the quick", "brown fox", "jumps"}},
        {"the quick brown fox jumps", 10, 2, {"the quick", "brown fox\xE2\x80\xA6"}},
        {"abcdefghij klm", 5, 1, {"abcd\xE2\x80\xA6"}},
        {"abcdefghij", 5, ~0u, {"abcd\xE2\x80\xA6"}},
        {"abc", 5, ~0u, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Element t = text(c.text).id("t");
        if (c.max_lines == ~0u)
            t.truncate();
        else
            t.wrap_text(c.max_lines);
        h_.draw(div().font_family(family_).text_size(px(12)).child(
            div().width(px(c.cells * cell + 0.5f)).child(std::move(t))));
        std::vector<std::string> painted;
        for (const auto& p : h_.window().paint_list().primitives)
            if (const auto* tp = std::get_if<TextPrimitive>(&p)) painted.emplace_back(tp->line->text());
        EXPECT_EQ(painted, c.painted);
        EXPECT_NEAR(h_.bounds("t")->size.height, lh * static_cast<float>(c.painted.size()), 1e-3);
    }
    // A card sized by its content, narrowed by its maximum width: as high as the text wrapped at that width.
    h_.draw(div().size_full().relative_position().font_family(family_).text_size(px(12)).child(
        div()
            .id("card")
            .absolute()
            .left(px(0))
            .top(px(0))
            .max_width(px(10 * cell + 0.5f))
            .flex_col()
            .child(text("the quick brown fox jumps").wrap_text())));
    EXPECT_NEAR(h_.bounds("card")->size.width, 10 * cell + 0.5f, 1e-3);
    EXPECT_NEAR(h_.bounds("card")->size.height, 3 * lh, 1e-3);
}

// A line seen before in other colours (a theme switch) takes the glyphs already shaped and only its own
// colours; simple text is placed again, which costs less than the lookup. Either way each line is painted
// in its own colours.
TEST_F(TextTest, RecolouredLinesShareTheirGlyphs) {
    for (const auto& [text, shared] : {std::pair<std::string, bool>{"$8000", false},
                                       std::pair<std::string, bool>{"na\xC3\xAFve caf\xC3\xA9", true}}) {
        SCOPED_TRACE(text);
        TextRun red{text.size(), Font{family_, 400}, rgb(0xff0000), std::nullopt};
        TextRun blue{text.size(), Font{family_, 400}, rgb(0x0000ff), rgb(0x00ff00)};
        auto a = h_.text_system().shape_line(text, 12, std::span(&red, 1));
        auto b = h_.text_system().shape_line(text, 12, std::span(&blue, 1));
        EXPECT_EQ(&a->impl() == &b->impl(), shared);
        EXPECT_EQ(a->runs()[0].colour, rgb(0xff0000));
        EXPECT_EQ(b->runs()[0].colour, rgb(0x0000ff));
        EXPECT_EQ(b->runs()[0].underline, rgb(0x00ff00));
        // each is painted in its own colour
        Renderer renderer;
        for (const auto& [line, reddish] : {std::pair{a, true}, std::pair{b, false}}) {
            PaintList list;
            list.primitives.emplace_back(TextPrimitive{line, {0, 0}, 20, 1});
            QImage img = renderer.render_image(list, {100, 20}, 1, white());
            int reds = 0, blues = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    reds += c.blue() < c.red() - 100;
                    blues += c.red() < c.blue() - 100;
                }
            EXPECT_GT(reddish ? reds : blues, 10);
            EXPECT_EQ(reddish ? blues : reds, 0);
        }
    }
}

// A line asked for again is the same line while it was used since the last end of frame; one not asked for
// in a whole frame is dropped, and asked for later it is shaped anew. Enough lines that the cache grows and
// its lookups probe past each other.
TEST_F(TextTest, LinesLiveWhileTheyAreAskedForEachFrame) {
    TextSystem& ts = h_.text_system();
    ts.end_frame();
    const std::size_t before = ts.cached_lines();
    constexpr int n = 1500;
    std::vector<std::shared_ptr<const ShapedLine>> first;
    for (int i = 0; i < n; ++i) first.push_back(shape(fmt::format("{:04X}", i)));
    for (int i = 0; i < n; ++i) EXPECT_EQ(shape(fmt::format("{:04X}", i)), first[static_cast<std::size_t>(i)]) << i;
    // Other sizes and fonts of the same text are other lines.
    TextRun bold{4, Font{family_, 700}, black(), std::nullopt};
    EXPECT_NE(ts.shape_line("0001", 12, std::span(&bold, 1)), first[1]);
    EXPECT_NE(ts.shape_line("0001", 13, std::span(&bold, 1)), first[1]);
    ts.end_frame();
    EXPECT_EQ(ts.cached_lines(), before + n + 2);

    // The next frame asks for every third line only.
    std::vector<std::weak_ptr<const ShapedLine>> gone;
    std::vector<std::shared_ptr<const ShapedLine>> kept;
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0) {
            kept.push_back(shape(fmt::format("{:04X}", i)));
            EXPECT_EQ(kept.back(), first[static_cast<std::size_t>(i)]) << i;
        } else {
            gone.push_back(first[static_cast<std::size_t>(i)]);
        }
    }
    first.clear();
    ts.end_frame();
    EXPECT_EQ(ts.cached_lines(), before + n / 3);
    for (const auto& w : gone) EXPECT_TRUE(w.expired());
    // Frames after the peak, the cache smaller again, still find every kept line.
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < n; i += 3)
            EXPECT_EQ(shape(fmt::format("{:04X}", i)), kept[static_cast<std::size_t>(i / 3)]) << i;
        ts.end_frame();
    }
    EXPECT_EQ(ts.cached_lines(), before + n / 3);
    EXPECT_EQ(shape("0004")->text(), "0004");
}

// Lines held outside the cache and not asked for stay the same lines while frame after frame of other lines
// comes and goes around them (the table filling, rebuilt, shrunk), whether placed from advance tables or
// shaped, when the glyphs are cached apart from the coloured lines; let go, they go with the next end of frame.
TEST_F(TextTest, HeldLinesStayTheSameWhileOtherLinesComeAndGo) {
    TextSystem& ts = h_.text_system();
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "advance tables" : "shaped");
        ts.set_fast_shaping(fast);
        ts.end_frame();
        ts.end_frame();
        const std::size_t before = ts.cached_lines();
        constexpr int held_count = 150, passing = 700;
        std::vector<std::shared_ptr<const ShapedLine>> held;
        for (int i = 0; i < held_count; ++i) held.push_back(shape(fmt::format("held {}", i)));
        ts.end_frame();
        for (int frame = 0; frame < 5; ++frame) {
            for (int i = 0; i < passing; ++i) shape(fmt::format("passing {} {}", frame, i));
            ts.end_frame();
            // This frame's lines stay until the end of the next.
            EXPECT_EQ(ts.cached_lines(), before + held_count + passing) << frame;
        }
        // A peak, then frames of a few lines: the table shrinks under the held lines.
        for (int i = 0; i < 4 * passing; ++i) shape(fmt::format("peak {}", i));
        ts.end_frame();
        for (int frame = 0; frame < 3; ++frame) {
            shape(fmt::format("few {}", frame));
            ts.end_frame();
        }
        EXPECT_EQ(ts.cached_lines(), before + held_count + 1);
        for (int i = 0; i < held_count; ++i)
            EXPECT_EQ(shape(fmt::format("held {}", i)), held[static_cast<std::size_t>(i)]) << i;
        // The same text in another colour has the held line's glyphs.
        const TextRun red{7, Font{family_, 400}, rgb(0xff0000), std::nullopt};
        auto in_red = ts.shape_line("held 7", 12, std::span(&red, 1));
        EXPECT_NE(in_red, held[7]);
        EXPECT_EQ(in_red->width(), held[7]->width());
        std::vector<std::weak_ptr<const ShapedLine>> was(held.begin(), held.end());
        was.push_back(in_red);
        in_red.reset();
        held.clear();
        ts.end_frame();  // asked for in this frame: still cached
        EXPECT_FALSE(was[3].expired());
        ts.end_frame();
        for (const auto& w : was) EXPECT_TRUE(w.expired());
        EXPECT_EQ(ts.cached_lines(), before);
    }
}

// A line still held (a kept view shows it) outlives the frames that do not ask for it, shaped glyphs and all;
// let go and not asked for, it goes with the next end of frame.
TEST_F(TextTest, AHeldLineStaysCachedThroughFramesThatDoNotAskForIt) {
    TextSystem& ts = h_.text_system();
    const TextRun sans{10, Font{"", 400}, black(), std::nullopt};
    const TextRun red{10, Font{"", 400}, rgb(0xff0000), std::nullopt};
    ts.end_frame();
    const std::size_t before = ts.cached_lines();
    auto held = ts.shape_line("Wave: AV.7", 12, std::span(&sans, 1));
    std::weak_ptr<const ShapedLine> other = ts.shape_line("Wave: AV.8", 12, std::span(&sans, 1));
    for (int frame = 0; frame < 3; ++frame) ts.end_frame();
    EXPECT_EQ(ts.cached_lines(), before + 1);
    EXPECT_TRUE(other.expired());
    EXPECT_EQ(ts.shape_line("Wave: AV.7", 12, std::span(&sans, 1)), held);
    // Its glyphs serve the same text in another colour.
    auto in_red = ts.shape_line("Wave: AV.7", 12, std::span(&red, 1));
    EXPECT_NE(in_red, held);
    EXPECT_EQ(in_red->width(), held->width());
    std::weak_ptr<const ShapedLine> was = held;
    held.reset();
    in_red.reset();
    ts.end_frame();
    ts.end_frame();
    EXPECT_TRUE(was.expired());
    EXPECT_EQ(ts.cached_lines(), before);
}

TEST(TextCase, FullUnicodeMapping) {
    EXPECT_EQ(to_upper("stra\xC3\x9F"
                       "e"),
              "STRASSE");
    EXPECT_EQ(to_lower("\xC3\x80\xC3\x89\xC3\x8E"), "\xC3\xA0\xC3\xA9\xC3\xAE");
    EXPECT_EQ(to_upper("\xCE\xB1\xCE\xB2\xCE\xB3"), "\xCE\x91\xCE\x92\xCE\x93");
    EXPECT_EQ(to_lower("ABC xyz"), "abc xyz");
}

}  // namespace
}  // namespace zelvo::ui
