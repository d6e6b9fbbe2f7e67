// The guarded decoder on PNG and JPEG files made here: every PNG colour type to RGBA, JPEG to
// opaque RGBA, damaged and foreign bytes refused with a text, and the size limits taken from the
// header before any pixel is decoded.

#include "zelvo/artwork/decode.hpp"

#include <gtest/gtest.h>

#include "support/images.hpp"

namespace zelvo::artwork {
namespace {

using test::encode_jpeg;
using test::encode_png;
using test::make_pixels;
using test::PngKind;
using test::Rgba;

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
    return make_pixels(w, h, [&](std::uint32_t, std::uint32_t) { return colour; });
}

Rgba pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixels.data() + (std::size_t{y} * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(size)};
}

TEST(Decoding, PngKindsBecomeRgba) {
    const auto pixels = make_pixels(5, 3, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 100), 7,
                    static_cast<std::uint8_t>(255 - x)};
    });
    const auto rgba = decode_rgba(encode_png(5, 3, pixels)).value();
    EXPECT_EQ(rgba.width, 5U);
    EXPECT_EQ(rgba.height, 3U);
    EXPECT_EQ(rgba.pixels, pixels) << "gamma chunks are ignored";
    EXPECT_EQ(decode_rgba(encode_png(5, 3, pixels, PngKind::ColourAlpha, true)).value().pixels, pixels);

    const auto rgb = decode_rgba(encode_png(5, 3, pixels, PngKind::Colour)).value();
    EXPECT_EQ(pixel(rgb.pixels, 5, 4, 2), (Rgba{200, 200, 7, 255})) << "no alpha means opaque";
    const auto grey = decode_rgba(encode_png(5, 3, pixels, PngKind::Grey)).value();
    EXPECT_EQ(pixel(grey.pixels, 5, 3, 0), (Rgba{150, 150, 150, 255}));
    const auto grey16 = decode_rgba(encode_png(5, 3, pixels, PngKind::GreyAlpha16)).value();
    EXPECT_EQ(pixel(grey16.pixels, 5, 3, 0), (Rgba{150, 150, 150, 252}));
}

TEST(Decoding, JpegDecodesOpaque) {
    const auto bytes = encode_jpeg(16, 8, solid(16, 8, Rgba{200, 40, 40, 255}));
    const auto header = probe_image(bytes).value();
    EXPECT_EQ(header.format, ImageFormat::Jpeg);
    EXPECT_EQ(header.width, 16U);
    EXPECT_EQ(header.height, 8U);
    const auto image = decode_rgba(bytes).value();
    ASSERT_EQ(image.pixels.size(), 16U * 8 * 4);
    const Rgba p = pixel(image.pixels, 16, 9, 5);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 40, 3);
    EXPECT_NEAR(p[2], 40, 3);
    EXPECT_EQ(p[3], 255);
}

TEST(Decoding, DamagedOrForeignBytesAreRefusedWithAText) {
    const auto png = encode_png(32, 32, make_pixels(32, 32, [](std::uint32_t x, std::uint32_t y) {
                                    return Rgba{static_cast<std::uint8_t>(x * 7 + y), 1, 2, 255};
                                }));
    const auto jpeg = encode_jpeg(64, 64, make_pixels(64, 64, [](std::uint32_t x, std::uint32_t y) {
                                      return Rgba{static_cast<std::uint8_t>(x ^ y), 1, 2, 255};
                                  }));
    const std::vector<std::uint8_t> text = {'<', 'h', 't', 'm', 'l', '>'};
    for (const auto& bad : {prefix(png, png.size() / 2), prefix(jpeg, jpeg.size() / 2), prefix(png, 12), text}) {
        const auto decoded = decode_rgba(bad);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_FALSE(decoded.error().empty());
    }
    EXPECT_EQ(probe_image(text).error(), "The image format could not be determined");
    // A truncated PNG still has a readable header.
    const auto header = probe_image(prefix(png, png.size() / 2));
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(header->format, ImageFormat::Png);
    EXPECT_EQ(header->width, 32U);
}

TEST(Decoding, SizeLimitsComeFromTheHeader) {
    // Header-only files: with no pixel data at all, every one fails, but only those over the limits
    // with the limit text, which only the header can have given.
    struct Case {
        std::uint32_t w, h;
        bool within;
    };
    for (const Case& c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8193, false}, Case{4096, 2048, true},
                          Case{4096, 2049, false}, Case{2897, 2897, false}}) {
        const auto bytes = test::png_header_only(c.w, c.h);
        const auto probed = probe_image(bytes);
        ASSERT_FALSE(probed.has_value());
        EXPECT_EQ(probed.error() == over_limit_text, !c.within) << c.w << "x" << c.h << ": " << probed.error();
        const auto decoded = decode_rgba(bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error() == over_limit_text, !c.within) << c.w << "x" << c.h << ": " << decoded.error();
    }
    const auto edge = decode_rgba(encode_png(8192, 1, solid(8192, 1, Rgba{1, 2, 3, 4})));
    ASSERT_TRUE(edge.has_value()) << edge.error();
    EXPECT_EQ(edge->width, 8192U);
    EXPECT_EQ(edge->pixels.size(), 8192U * 4);
}

// Progressive files with a DC scan and a scan of all AC coefficients, decoded as they are and with
// scans written again: up to the scan limit they decode, a scan more and they are refused, however
// cheap each scan; a scan whose bits contradict the scans before it is refused at once.
TEST(Decoding, ProgressiveScansAreLimited) {
    using test::JpegScan;
    const std::vector<JpegScan> plain = {{0, 0, 0, 0}, {1, 63, 0, 0}};
    const std::vector<JpegScan> refined = {{0, 0, 0, 0}, {1, 63, 0, 1}, {1, 63, 1, 0}};
    const auto base = test::encode_progressive_jpeg(24, 16, plain);
    const auto reference = decode_rgba(base);
    ASSERT_TRUE(reference.has_value()) << reference.error();
    ASSERT_TRUE(decode_rgba(test::encode_progressive_jpeg(24, 16, refined)).has_value());

    const std::string too_many = "JPEG has more than 256 scans";
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string_view error;  // empty: decodes to the reference picture
    };
    const Case cases[] = {
        {test::repeat_jpeg_scan(base, 1, 254), ""},           // 256 scans
        {test::repeat_jpeg_scan(base, 1, 255), too_many},     // 257
        {test::repeat_jpeg_scan(base, 1, 20'000), too_many},  // the bomb's shape, smaller
        {test::repeat_jpeg_scan(test::encode_progressive_jpeg(24, 16, refined), 1, 1),
         "Inconsistent progression sequence for component 0 coefficient 1"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_rgba(c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            EXPECT_EQ(decoded->pixels, reference->pixels);
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.bytes.size();
            EXPECT_EQ(decoded.error(), c.error);
        }
        // The header alone says nothing of the scans.
        EXPECT_TRUE(probe_image(c.bytes).has_value());
    }
}

}  // namespace
}  // namespace zelvo::artwork
