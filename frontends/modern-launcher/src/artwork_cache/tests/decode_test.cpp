// A surface's decode with its messages, the size limits as the bundle reports them, the pyramid's
// sizes and its box filter against hand-computed values, the base size cap, the border colour and
// the accent colour.

#include "artwork_cache/decode.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/images.hpp"

namespace zelvo::artwork_cache {
namespace {

using artwork::test::encode_jpeg;
using artwork::test::encode_png;
using artwork::test::make_pixels;
using artwork::test::Rgba;

// Tests artwork decoding at two levels. The decode helper sends encoded PNG or JPEG bytes through
// decode_artwork and keeps both the image and the messages, while image_of wraps raw pixels so
// that build_mips, edge_color and accent_color can be checked without a codec in between. Pixel
// patterns are small enough to work out by hand, and expected colours follow from averaging in
// linear light.
const Rgba red{255, 0, 0, 255};
const Rgba blue{0, 0, 255, 255};

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
    return make_pixels(w, h, [&](std::uint32_t, std::uint32_t) { return colour; });
}

// mips stays empty, as build_mips requires. The pixel count is not checked against the size, which
// lets a test build a mismatched image on purpose.
ArtworkImage image_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
    ArtworkImage image;
    image.width = w;
    image.height = h;
    image.pixels = std::move(pixels);
    return image;
}

// w is the width of the level being read, since it sets the row stride; the position is not
// bounds-checked.
Rgba pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixels.data() + (std::size_t{y} * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Decodes through the job's entry with a key of the given base edge.
struct Decoded {
    std::optional<ArtworkImage> image;
    std::vector<std::string> messages;
};
// The default edge equals max_base_edge, so by default only the upper cap applies.
Decoded decode(const std::vector<std::uint8_t>& bytes, std::uint32_t max_edge = 2048) {
    const ArtworkKey key{"k", max_edge, {}, System::Snes};
    Decoded out;
    // The context holds references to key and out.messages, so both must outlive the call; the
    // empty function means the decode is never cancelled.
    DecodeContext context{key, out.messages, {}};
    out.image = decode_artwork(context, "front", bytes);
    return out;
}

TEST(Tables, ReferencePoints) {
    const auto& lin = srgb_to_linear_table();
    const auto& srgb = linear_to_srgb_table();
    EXPECT_EQ(lin[0], 0.0F);
    EXPECT_EQ(lin[255], 1.0F);
    EXPECT_NEAR(lin[10], 10.0 / 255.0 / 12.92, 1e-7);  // below the linear segment's end
    EXPECT_NEAR(lin[200], 0.5775804404296506, 1e-6);   // ((200/255 + 0.055) / 1.055)^2.4
    EXPECT_EQ(srgb[0], 0);
    EXPECT_EQ(srgb[4096], 255);
    EXPECT_EQ(srgb[2048], 188);  // 1.055 * 0.5^(1/2.4) - 0.055 = 0.73536, * 255 = 187.5
    // Every byte survives the trip through light and back.
    for (int i = 0; i < 256; ++i) {
        // Rounds to the nearest of the 4096 steps, the same way build_mips forms its index.
        const auto index = static_cast<std::size_t>(std::lround(lin[static_cast<std::size_t>(i)] * 4096.0F));
        // The table is tightest in the darks, where one byte step spans only about 1.24 table
        // steps (4096 / 255 / 12.92).
        EXPECT_NEAR(srgb[index], i, 1) << i;
    }
}

TEST(Decoding, BadBytesGiveAMessageAndNoSurface) {
    const auto png = encode_png(32, 32, make_pixels(32, 32, [](std::uint32_t x, std::uint32_t y) {
                                    return Rgba{static_cast<std::uint8_t>(x * 7 + y), 1, 2, 255};
                                }));
    const auto jpeg = encode_jpeg(64, 64, make_pixels(64, 64, [](std::uint32_t x, std::uint32_t y) {
                                      return Rgba{static_cast<std::uint8_t>(x ^ y), 1, 2, 255};
                                  }));
    const std::vector<std::uint8_t> text = {'<', 'h', 't', 'm', 'l', '>'};
    // The inputs are both formats cut in half, a PNG cut after its 8-byte signature and the first
    // chunk's length field, and text that is no image at all.
    for (const auto& bad : {std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
                            std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
                            std::vector<std::uint8_t>(png.begin(), png.begin() + 12), text}) {
        const Decoded d = decode(bad);
        EXPECT_FALSE(d.image.has_value());
        // An assertion, because the lines below index the first message.
        ASSERT_EQ(d.messages.size(), 1U);
        EXPECT_TRUE(d.messages[0].starts_with("front: ")) << d.messages[0];
        // The prefix is seven characters long, so anything longer carries a reason.
        EXPECT_GT(d.messages[0].size(), 7U);
    }
}

TEST(Decoding, SizeLimitsAreCheckedBeforeDecoding) {
    // Only the headers count here: there is no pixel data at all, so a decode would fail otherwise.
    for (const auto& [w, h] : {std::pair{8193U, 1U}, std::pair{4096U, 2049U}}) {
        const Decoded d = decode(artwork::test::png_header_only(w, h));
        EXPECT_FALSE(d.image.has_value());
        ASSERT_EQ(d.messages.size(), 1U);
        EXPECT_EQ(d.messages[0], "front: Image exceeds the decoded RGBA byte limit");
    }
    // This image takes exactly 33,554,432 bytes and is accepted; two halvings then bring it from
    // 8192x1024 to 2048x256.
    const Decoded big = decode(encode_png(8192, 1024, solid(8192, 1024, red)), 2048);
    ASSERT_TRUE(big.image.has_value()) << (big.messages.empty() ? "" : big.messages[0]);
    EXPECT_EQ(big.image->width, 2048U);
    EXPECT_EQ(big.image->height, 256U);
}

TEST(Decoding, MissingBytesOrCancelledGiveNothingSilently) {
    const ArtworkKey key{"k", 1024, {}, System::Snes};
    std::vector<std::string> messages;
    DecodeContext context{key, messages, {}};
    EXPECT_FALSE(decode_artwork(context, "back", std::nullopt).has_value());
    DecodeContext cancelled{key, messages, [] { return true; }};
    // The PNG is valid, so the missing image can only come from the cancellation.
    EXPECT_FALSE(decode_artwork(cancelled, "back", encode_png(2, 2, solid(2, 2, red))).has_value());
    EXPECT_TRUE(messages.empty());
}

struct SizeCase {
    std::uint32_t w, h;
    // Expected width and height of each level below the base, largest first; empty for a 1x1
    // image.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
};

TEST(Pyramid, LevelSizes) {
    // The cases cover no levels at all, one side already at 1, odd sizes that round down, and a
    // short side that reaches 1 first.
    for (const SizeCase& c : {SizeCase{1, 1, {}}, SizeCase{1, 4, {{1, 2}, {1, 1}}}, SizeCase{5, 3, {{2, 1}, {1, 1}}},
                              SizeCase{8, 2, {{4, 1}, {2, 1}, {1, 1}}}}) {
        ArtworkImage image = image_of(c.w, c.h, solid(c.w, c.h, red));
        build_mips(image);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (const MipLevel& l : image.mips) {
            sizes.emplace_back(l.width, l.height);
            EXPECT_EQ(l.pixels.size(), std::size_t{l.width} * l.height * 4);
        }
        EXPECT_EQ(sizes, c.levels) << c.w << "x" << c.h;
    }
}

TEST(Pyramid, BoxFilterInLinearLightWeightedByAlpha) {
    // White and black average to linear 0.5, which is sRGB 188, not 128.
    ArtworkImage grey = image_of(2, 1, make_pixels(2, 1, [](std::uint32_t x, std::uint32_t) {
                                     return x == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
                                 }));
    build_mips(grey);
    EXPECT_EQ(pixel(grey.mips[0].pixels, 1, 0, 0), (Rgba{188, 188, 188, 255}));

    // A transparent pixel lends no colour: red stays pure, alpha halves (127.5 rounds up).
    ArtworkImage half = image_of(2, 1, make_pixels(2, 1, [](std::uint32_t x, std::uint32_t) {
                                     return x == 0 ? red : Rgba{0, 0, 255, 0};
                                 }));
    build_mips(half);
    EXPECT_EQ(pixel(half.mips[0].pixels, 1, 0, 0), (Rgba{255, 0, 0, 128}));

    // Weights 1, 1, 1 and 0.2 over white, white, black, black: light 2 / 3.2 = 0.625, sRGB 207;
    // alpha 3.2 * 255 / 4 = 204.
    ArtworkImage weighted = image_of(2, 2, make_pixels(2, 2, [](std::uint32_t x, std::uint32_t y) {
                                         if (y == 0) return Rgba{255, 255, 255, 255};
                                         return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 0, 51};
                                     }));
    build_mips(weighted);
    EXPECT_EQ(pixel(weighted.mips[0].pixels, 1, 0, 0), (Rgba{207, 207, 207, 204}));

    // With no alpha anywhere the box has no weight, so the stored colour 90, 80, 70 is dropped and
    // the result is all zeros.
    ArtworkImage clear = image_of(2, 2, solid(2, 2, Rgba{90, 80, 70, 0}));
    build_mips(clear);
    EXPECT_EQ(pixel(clear.mips[0].pixels, 1, 0, 0), (Rgba{0, 0, 0, 0}));
}

TEST(Pyramid, OddWidthSplitsIntoBoxesOfTwoAndThree) {
    // Columns 0-1 red, 2-4 blue: the boxes of 2 and 3 columns each see one colour only.
    ArtworkImage image =
        image_of(5, 3, make_pixels(5, 3, [](std::uint32_t x, std::uint32_t) { return x < 2 ? red : blue; }));
    build_mips(image);
    EXPECT_EQ(pixel(image.mips[0].pixels, 2, 0, 0), red);
    EXPECT_EQ(pixel(image.mips[0].pixels, 2, 1, 0), blue);
    // The last level sees one red and one blue pixel and weighs them equally, although they came
    // from 2 and 3 columns. Each channel is then linear 0.5, which encodes to 188.
    EXPECT_EQ(pixel(image.mips[1].pixels, 1, 0, 0), (Rgba{188, 0, 188, 255}));
}

TEST(Pyramid, BaseCappedToTheWantedEdge) {
    const Decoded d = decode(encode_png(3000, 1000, solid(3000, 1000, red)), 1024);
    ASSERT_TRUE(d.image.has_value());
    // 3000 halves to 1500, still over 1024, and then to 750, which becomes the base.
    EXPECT_EQ(d.image->width, 750U);
    EXPECT_EQ(d.image->height, 250U);
    ASSERT_FALSE(d.image->mips.empty());
    // The chain must continue just below the new base, without repeating the 750x250 level.
    EXPECT_EQ(d.image->mips.front().width, 375U);
    EXPECT_EQ(d.image->mips.front().height, 125U);
    EXPECT_EQ(d.image->mips.back().width, 1U);
    EXPECT_EQ(d.image->mips.back().height, 1U);

    // Edges outside 64..2048 are clamped. Asking for 0 takes six halvings of 4096 down to 64;
    // asking for 5000 still halves once, although 4096 would be within the requested edge.
    for (const auto& [asked, base] : {std::pair{0U, 64U}, std::pair{5000U, 2048U}}) {
        const Decoded e = decode(encode_png(4096, 128, solid(4096, 128, red)), asked);
        ASSERT_TRUE(e.image.has_value());
        EXPECT_EQ(e.image->width, base) << asked;
    }
}

TEST(EdgeColour, BorderBandOnly) {
    // 10 x 10: border red, inside blue; bands are one pixel thick.
    ArtworkImage framed = image_of(10, 10, make_pixels(10, 10, [](std::uint32_t x, std::uint32_t y) {
                                       const bool border = x == 0 || y == 0 || x == 9 || y == 9;
                                       return border ? red : blue;
                                   }));
    const Colour3 c = edge_color(framed);
    EXPECT_FLOAT_EQ(c[0], 1.0F);
    // A single blue pixel from the inside would lift this channel above zero.
    EXPECT_FLOAT_EQ(c[2], 0.0F);

    // One column: every pixel counted once (red, green, blue rows in turn).
    ArtworkImage narrow = image_of(1, 3, make_pixels(1, 3, [](std::uint32_t, std::uint32_t y) {
                                       return y == 0 ? red : y == 1 ? Rgba{0, 255, 0, 255} : blue;
                                   }));
    const Colour3 n = edge_color(narrow);
    // Counting the middle row's only pixel as both left and right column would give 1/4, 1/2, 1/4
    // instead of equal thirds.
    for (float v : n) EXPECT_NEAR(v, 1.0 / 3.0, 1e-6);

    // A fully transparent border has no weight, so the colour falls back to white.
    EXPECT_EQ(edge_color(image_of(4, 4, solid(4, 4, Rgba{10, 20, 30, 0}))), (Colour3{1.0F, 1.0F, 1.0F}));
    // The size says 4x4 but there are no pixels; the size check must answer before anything is
    // read.
    EXPECT_EQ(edge_color(image_of(4, 4, {})), (Colour3{1.0F, 1.0F, 1.0F}));
}

TEST(Accent, NeutralImagesGiveTheDefault) {
    const Accent neutral = default_accent();
    EXPECT_FLOAT_EQ(neutral.srgb[0], 0.4627451F);
    EXPECT_FLOAT_EQ(neutral.srgb[2], 0.5019608F);
    EXPECT_NEAR(neutral.linear[0], 0.18116424424986022, 1e-6);
    EXPECT_NEAR(neutral.linear[2], 0.21586050011389926, 1e-6);
    // Grey and white lack chroma and black is too dark, so all three fall back. Red is the
    // counter-case, proving that a real hue does not.
    for (const Rgba colour : {Rgba{128, 128, 128, 255}, Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}, red}) {
        const bool expect_default = colour != red;
        const Accent a = accent_color(image_of(8, 8, solid(8, 8, colour)));
        EXPECT_EQ(a.linear == neutral.linear, expect_default) << int(colour[0]);
    }
    EXPECT_EQ(accent_color(std::nullopt).srgb, neutral.srgb);
    // Pure red would qualify by hue, but its alpha of zero keeps every sample out of the
    // histogram.
    EXPECT_EQ(accent_color(image_of(8, 8, solid(8, 8, Rgba{255, 0, 0, 0}))).srgb, neutral.srgb);
}

TEST(Accent, OneHueGivesItsColour) {
    // Few samples, so the single-precision sums stay close to the exact mean.
    const Accent a = accent_color(image_of(30, 20, solid(30, 20, Rgba{200, 100, 50, 255})));
    EXPECT_NEAR(a.linear[0], 0.5775804404296506, 2e-5);
    EXPECT_NEAR(a.linear[1], 0.12743768043564743, 2e-5);
    EXPECT_NEAR(a.linear[2], 0.03189603307301153, 2e-5);
    // The sRGB field is encoded from the averaged linear value, so it should come back to the byte
    // that went in.
    EXPECT_NEAR(a.srgb[0], 200.0 / 255.0, 2e-5);
    // With the full 128 x 128 grid the sums drift a little, but the colour stays.
    const Accent big = accent_color(image_of(300, 200, solid(300, 200, Rgba{200, 100, 50, 255})));
    EXPECT_NEAR(big.linear[0], 0.5775804404296506, 1e-3);
}

TEST(Accent, LargerHueWins) {
    // Running both arrangements shows that the larger area wins, and not the left side or the
    // lower bin.
    for (const bool red_left : {true, false}) {
        const auto pixels = make_pixels(100, 20, [&](std::uint32_t x, std::uint32_t) {
            // The 100x20 image is sampled pixel by pixel, giving 1200 votes against 800. Red and
            // blue both exceed the chroma at which a vote reaches full weight, so area alone
            // decides.
            const bool left = x < 60;
            return left == red_left ? red : blue;
        });
        const Accent a = accent_color(image_of(100, 20, pixels));
        // The two hues lie far apart on the circle, so the winning three bins hold no votes of the
        // other colour and the mean stays pure.
        const Colour3 expected = red_left ? Colour3{1, 0, 0} : Colour3{0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.linear[c], expected[c], 1e-6) << red_left;
            EXPECT_NEAR(a.srgb[c], expected[c], 1e-6) << red_left;
        }
    }
}

}  // namespace
}  // namespace zelvo::artwork_cache
