// The conversion tables, the alpha-weighted box filter of the mip pyramid, the border colour and
// the accent colour, over the guarded decoder of the artwork library.

#include "artwork_cache/decode.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zelvo::artwork_cache {
namespace {

// Turns encoded artwork bytes into a base image with a mip chain and a border colour, and derives
// an accent colour from a front image. decode_artwork drives the first path: it decodes, lets
// build_mips produce the whole chain, promotes a smaller level to base when the image is over the
// cap, and only then calls edge_color. accent_color is a separate step over a finished image.
// Averages are taken in linear light and weighted by alpha, using two lookup tables that are built
// on first use and then shared.
float srgb_encode(float x) noexcept {
    return x <= 0.0031308F ? 12.92F * x : 1.055F * std::pow(x, 0.41666666F) - 0.055F;
}

// Rounds half away from zero and clamps to 0..high.
template <typename T>
T round_clamped(float value, T high) noexcept {
    const float r = std::round(value);
    // The negated comparison also catches NaN, so neither NaN nor a negative value reaches the
    // cast below.
    if (!(r > 0.0F)) return 0;
    // The limit is compared as a float before the cast, so a value too large for T becomes high
    // instead of overflowing.
    return r >= static_cast<float>(high) ? high : static_cast<T>(r);
}

}  // namespace

const std::array<float, 256>& srgb_to_linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const float c = static_cast<float>(i) / 255.0F;
            // The short linear segment covers bytes 0 to 10 (10/255 = 0.0392); byte 11 (0.0431) is
            // the first on the power curve.
            t[i] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
        }
        return t;
    }();
    return table;
}

const std::array<std::uint8_t, 4097>& linear_to_srgb_table() {
    static const std::array<std::uint8_t, 4097> table = [] {
        std::array<std::uint8_t, 4097> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            // 4097 entries make index 4096 stand for exactly 1.0, so full light needs no special
            // case in build_mips.
            const float x = static_cast<float>(i) / 4096.0F;
            t[i] = round_clamped<std::uint8_t>(srgb_encode(x) * 255.0F, 255);
        }
        return t;
    }();
    return table;
}

// Each level is filtered from the one before it, not from the base. The loop stops after a 1x1
// level, so a 1x1 image gains no levels.
void build_mips(ArtworkImage& image) {
    const auto& to_linear = srgb_to_linear_table();
    const auto& to_srgb = linear_to_srgb_table();
    const std::vector<std::uint8_t>* source = &image.pixels;
    std::uint32_t w = image.width;
    std::uint32_t h = image.height;
    while (w > 1 || h > 1) {
        // Halving rounds down and a side that has reached 1 stays there, so 8x2 goes to 4x1, 2x1
        // and 1x1.
        const std::uint32_t nw = std::max<std::uint32_t>(w / 2, 1);
        const std::uint32_t nh = std::max<std::uint32_t>(h / 2, 1);
        MipLevel level{std::vector<std::uint8_t>(std::size_t{nw} * nh * 4, 0), nw, nh};
        for (std::uint32_t m = 0; m < nh; ++m) {
            // Box bounds are scaled by integer division, and each box starts where the previous
            // one ends, so an odd size loses no row or column: 5 columns into 2 give 0..2 and
            // 2..5.
            const std::uint32_t y0 = m * h / nh;
            const std::uint32_t y1 = (m + 1) * h / nh;
            for (std::uint32_t u = 0; u < nw; ++u) {
                const std::uint32_t x0 = u * w / nw;
                const std::uint32_t x1 = (u + 1) * w / nw;
                float sum = 0.0F;
                float acc[3] = {0.0F, 0.0F, 0.0F};
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const std::uint8_t* row = source->data() + (std::size_t{y} * w + x0) * 4;
                    for (std::uint32_t x = x0; x < x1; ++x, row += 4) {
                        const float a = static_cast<float>(row[3]) / 255.0F;
                        sum += a;
                        // Weighting by alpha keeps the hidden colour of transparent pixels from
                        // bleeding into the smaller level.
                        acc[0] += to_linear[row[0]] * a;
                        acc[1] += to_linear[row[1]] * a;
                        acc[2] += to_linear[row[2]] * a;
                    }
                }
                std::uint8_t* out = level.pixels.data() + (std::size_t{m} * nw + u) * 4;
                // A box of fully transparent pixels has no weight to divide by; its colour stays
                // at the zeros the level was filled with.
                if (sum > 0.0F) {
                    for (int c = 0; c < 3; ++c)
                        out[c] = to_srgb[round_clamped<std::size_t>(acc[c] / sum * 4096.0F, 4096)];
                }
                const auto area = static_cast<float>((x1 - x0) * (y1 - y0));
                // Alpha is a plain mean over the box area: one opaque pixel among four clear ones'
                // places gives 1 * 255 / 4 = 63.75, stored as 64.
                out[3] = round_clamped<std::uint8_t>(sum * 255.0F / area, 255);
            }
        }
        image.mips.push_back(std::move(level));
        // push_back may move the MipLevel objects, so the source pointer is taken again from the
        // stored level after each push.
        source = &image.mips.back().pixels;
        w = nw;
        h = nh;
    }
}

// Alpha-weighted mean of a band along the four sides, returned in linear light. White is the
// answer for an empty image, a pixel array of the wrong size or a fully transparent border.
Colour3 edge_color(const ArtworkImage& image) {
    const std::uint64_t width = image.width;
    const std::uint64_t height = image.height;
    // visit indexes the pixels without a bounds check, so the array must match the dimensions
    // exactly.
    if (width == 0 || height == 0 || image.pixels.size() != width * height * 4) return {1.0F, 1.0F, 1.0F};
    // The band is a fiftieth of the side, rounded up and held to 1..16: a height of 120 gives 3
    // rows, and 16 is reached at 751.
    const std::uint64_t r = std::clamp<std::uint64_t>((height + 49) / 50, 1, 16);
    const std::uint64_t c = std::clamp<std::uint64_t>((width + 49) / 50, 1, 16);
    const auto& to_linear = srgb_to_linear_table();
    double total = 0.0;
    double sums[3] = {0.0, 0.0, 0.0};
    const auto visit = [&](std::uint64_t x, std::uint64_t y) {
        const std::uint8_t* p = image.pixels.data() + (y * width + x) * 4;
        const double a = p[3] / 255.0;
        total += a;
        for (int i = 0; i < 3; ++i) sums[i] += static_cast<double>(to_linear[p[i]]) * a;
    };
    for (std::uint64_t y = 0; y < height; ++y) {
        // Top and bottom rows are taken whole and the rows between add only their side columns, so
        // corner pixels count once.
        if (y < r || y + r >= height) {
            for (std::uint64_t x = 0; x < width; ++x) visit(x, y);
            continue;
        }
        for (std::uint64_t x = 0; x < std::min(c, width); ++x) visit(x, y);
        // From max(width - c, c), so a narrow image's columns are not counted twice.
        for (std::uint64_t x = width > c ? std::max(width - c, c) : width; x < width; ++x) visit(x, y);
    }
    if (!(total > 0.0)) return {1.0F, 1.0F, 1.0F};
    return {static_cast<float>(sums[0] / total), static_cast<float>(sums[1] / total),
            static_cast<float>(sums[2] / total)};
}

Accent default_accent() {
    const auto& to_linear = srgb_to_linear_table();
    // Both fields describe the same grey; the linear one is read from the table so that the two
    // agree.
    return {{118.0F / 255.0F, 118.0F / 255.0F, 128.0F / 255.0F}, {to_linear[118], to_linear[118], to_linear[128]}};
}

// Samples vote by OKLab hue into 36 bins of ten degrees, the heaviest run of three neighbouring
// bins wins, and the result is the weighted mean of the linear RGB collected there. The default
// accent is returned when there is no usable image or no sample qualifies.
Accent accent_color(const std::optional<ArtworkImage>& front) {
    if (!front) return default_accent();
    const std::uint64_t width = front->width;
    const std::uint64_t height = front->height;
    if (width == 0 || height == 0 || front->pixels.size() != width * height * 4) return default_accent();

    constexpr int bins = 36;
    constexpr float two_pi = 6.2831855F;
    struct Bin {
        float weight = 0.0F;
        float rgb[3] = {0.0F, 0.0F, 0.0F};
    };
    std::array<Bin, bins> histogram{};
    const auto& to_linear = srgb_to_linear_table();
    const std::uint64_t cols = std::min<std::uint64_t>(width, 128);
    const std::uint64_t rows = std::min<std::uint64_t>(height, 128);
    for (std::uint64_t j = 0; j < rows; ++j) {
        // Samples sit at the centres of an even grid: with 300 rows and 128 samples the first is
        // row 1 and the last row 298. Up to 128 rows the formula reduces to y = j, so each row is
        // read once.
        const std::uint64_t y = (2 * j + 1) * height / (2 * rows);
        for (std::uint64_t i = 0; i < cols; ++i) {
            const std::uint64_t x = (2 * i + 1) * width / (2 * cols);
            const std::uint8_t* p = front->pixels.data() + (y * width + x) * 4;
            if (p[3] == 0) continue;
            const float r = to_linear[p[0]];
            const float g = to_linear[p[1]];
            const float b = to_linear[p[2]];
            // Linear sRGB to OKLab.
            const float l = std::cbrt(0.4122214708F * r + 0.5363325363F * g + 0.0514459929F * b);
            const float m = std::cbrt(0.2119034982F * r + 0.6806995451F * g + 0.1073969566F * b);
            const float s = std::cbrt(0.0883024619F * r + 0.2817188376F * g + 0.6299787005F * b);
            const float lightness = 0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s;
            const float ca = 1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s;
            const float cb = 0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s;
            const float chroma = std::hypot(ca, cb);
            // Dark samples, near-greys and washed-out highlights say nothing about the hue.
            if (lightness < 0.22F) continue;
            if (chroma < (lightness > 0.94F ? 0.08F : 0.045F)) continue;
            float hue = std::fmod(std::atan2(cb, ca), two_pi);
            // atan2 gives negative angles for half the circle; adding a turn maps -1.0 to 5.283,
            // which falls in bin 30.
            if (hue < 0.0F) hue += two_pi;
            const float position = hue / two_pi * static_cast<float>(bins);
            // A tiny negative hue plus a full turn can round to exactly two_pi, which would give
            // bin 36 without the upper limit.
            const int bin = position > 0.0F ? std::min(static_cast<int>(position), bins - 1) : 0;
            // Saturation scales the vote from one half to one, reaching one at chroma 0.15, and
            // alpha scales it again: an opaque sample of chroma 0.06 weighs 0.7.
            const float w = (std::min(chroma / 0.15F, 1.0F) * 0.5F + 0.5F) * static_cast<float>(p[3]) / 255.0F;
            Bin& target = histogram[static_cast<std::size_t>(bin)];
            target.weight += w;
            target.rgb[0] += w * r;
            target.rgb[1] += w * g;
            target.rgb[2] += w * b;
        }
    }

    // Hue is a circle, so index -1 means bin 35 and index 36 means bin 0; adding bins first keeps
    // the remainder non-negative.
    const auto at = [&](int k) -> const Bin& { return histogram[static_cast<std::size_t>((k + bins) % bins)]; };
    float best = 0.0F;
    int centre = -1;
    for (int k = 0; k < bins; ++k) {
        const float window = at(k - 1).weight + at(k).weight + at(k + 1).weight;
        // The strict comparison lets the lowest bin win a tie and leaves centre at -1 when no
        // sample voted.
        if (window > best) {
            best = window;
            centre = k;
        }
    }
    if (centre < 0) return default_accent();
    Accent accent;
    for (int c = 0; c < 3; ++c) {
        const float sum = at(centre - 1).rgb[c] + at(centre).rgb[c] + at(centre + 1).rgb[c];
        // best is the summed weight of these same three bins, so the quotient is their weighted
        // mean; the clamp absorbs rounding.
        accent.linear[static_cast<std::size_t>(c)] = std::clamp(sum / best, 0.0F, 1.0F);
        accent.srgb[static_cast<std::size_t>(c)] = srgb_encode(accent.linear[static_cast<std::size_t>(c)]);
    }
    return accent;
}

std::optional<ArtworkImage> decode_artwork(DecodeContext& context, std::string_view surface,
                                           const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (context.cancelled && context.cancelled()) return std::nullopt;
    if (!bytes) return std::nullopt;
    auto decoded = artwork::decode_rgba(*bytes);
    if (!decoded) {
        context.messages.push_back(fmt::format("{}: {}", surface, decoded.error()));
        return std::nullopt;
    }
    ArtworkImage image;
    image.pixels = std::move(decoded->pixels);
    image.width = decoded->width;
    image.height = decoded->height;
    // The full chain is built before the cap is applied, so a reduced base is simply one of its
    // filtered levels.
    build_mips(image);

    const std::uint32_t limit = std::clamp(context.key.max_edge, min_base_edge, max_base_edge);
    if (image.width > limit || image.height > limit) {
        // Levels run from large to small, so the first that fits is the largest: 4000x1000 with a
        // limit of 512 passes 2000 and 1000 and stops at 500x125.
        const auto fits = std::find_if(image.mips.begin(), image.mips.end(),
                                       [&](const MipLevel& l) { return l.width <= limit && l.height <= limit; });
        // The chain ends at 1x1 and the limit is at least 64, so a miss means build_mips broke its
        // promise.
        if (fits == image.mips.end()) throw JobFault("mip chain always reaches one pixel");
        image.pixels = std::move(fits->pixels);
        image.width = fits->width;
        image.height = fits->height;
        // The promoted level is erased along with the larger ones, leaving the chain to start just
        // below the new base. This comes last because erasing invalidates fits.
        image.mips.erase(image.mips.begin(), fits + 1);
    }
    // Measured after the cap, so the band width follows the base that is kept.
    image.edge_color = edge_color(image);
    return image;
}

// Counts text and pixel bytes only, not the containers' own overhead or spare capacity.
std::uint64_t ArtworkBundle::byte_size() const noexcept {
    std::uint64_t total = title.size();
    for (const std::string& message : messages) total += message.size();
    for (const std::optional<ArtworkImage>* surface : {&front, &back, &spine, &label, &label_top}) {
        if (!*surface) continue;
        total += (*surface)->pixels.size();
        for (const MipLevel& level : (*surface)->mips) total += level.pixels.size();
    }
    return total;
}

}  // namespace zelvo::artwork_cache
