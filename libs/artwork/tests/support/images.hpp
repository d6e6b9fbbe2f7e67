#pragma once
// Image files made by the tests with the decoders' own libraries, and small pixel builders.

#include <array>
#include <cstdint>
#include <vector>

namespace zelvo::artwork::test {

using Rgba = std::array<std::uint8_t, 4>;

// RGBA pixels of a w x h image filled by `pixel(x, y)`.
template <typename F>
std::vector<std::uint8_t> make_pixels(std::uint32_t w, std::uint32_t h, F&& pixel) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba p = pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

enum class PngKind { ColourAlpha, Colour, Grey, GreyAlpha16 };

// A PNG of the given pixels (converted to the kind's channels); `fast` for large plain images.
std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                                     PngKind kind = PngKind::ColourAlpha, bool interlaced = false);
// The signature and the IHDR chunk of a w x h RGBA PNG, nothing more.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h);
// A baseline JPEG of the pixels' colour (alpha dropped), quality 95 unless given.
std::vector<std::uint8_t> encode_jpeg(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                                      int quality = 95);

// One scan of a progressive JPEG: the coefficients Ss..Se and the successive approximation bits.
struct JpegScan {
    int ss = 0, se = 0, ah = 0, al = 0;
};
// A greyscale progressive JPEG of a pattern, coded by the given scan script.
std::vector<std::uint8_t> encode_progressive_jpeg(std::uint32_t w, std::uint32_t h,
                                                  const std::vector<JpegScan>& script);
// The file with scan `index` (1 or later; 0 is the first) and the tables before it written `copies` more times
// right after it, as no encoder would.
std::vector<std::uint8_t> repeat_jpeg_scan(const std::vector<std::uint8_t>& jpeg, std::size_t index,
                                           std::size_t copies);

}  // namespace zelvo::artwork::test
