/*
 * Resizes RGBA images with a Lanczos-3 filter in two one-dimensional passes. For each axis a list
 * of taps is built once, giving every output position its run of source samples and their weights.
 * The vertical pass writes a float image of the source width and the output height, which the
 * horizontal pass reads to produce bytes. Rounding and clamping wait until the end, so negative
 * lobes and overshoot survive between the passes.
 */
#include "prompts/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo::launcher::prompts {

namespace {

constexpr double radius = 3.0;

// A contiguous run of source samples: weights[k] belongs to sample first + k.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;  // normalised to sum 1
};

// Weights of the source samples for every output sample along one axis. Sample centres sit at
// half-pixel positions; taps outside the image are left out and the rest renormalised, so edges
// keep their level.
std::vector<Taps> axis_taps(std::uint32_t in, std::uint32_t out) {
    const double ratio = static_cast<double>(in) / static_cast<double>(out);
    const double stretch = std::max(ratio, 1.0);
    const double support = radius * stretch;
    std::vector<Taps> taps(out);
    for (std::uint32_t i = 0; i < out; ++i) {
        // Shrinking 9 samples to 4 gives ratio 2.25 and support 6.75; output 0 is centred at 0.625
        // and uses samples 0 to 7.
        const double centre = (static_cast<double>(i) + 0.5) * ratio - 0.5;
        // floor + 1 and ceil - 1 leave out samples exactly at the support distance, where the
        // kernel is 0. Both ends are clamped to the image, so the indices below need no further
        // bounds check.
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support) + 1));
        const auto hi =
            static_cast<std::int64_t>(std::min(static_cast<double>(in) - 1, std::ceil(centre + support) - 1));
        double sum = 0;
        std::vector<double> raw;
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double w = lanczos3((static_cast<double>(j) - centre) / stretch);
            raw.push_back(w);
            sum += w;
        }
        taps[i].first = static_cast<std::uint32_t>(lo);
        for (const double w : raw) {
            taps[i].weights.push_back(static_cast<float>(sum != 0 ? w / sum : 0));
        }
    }
    return taps;
}

}  // namespace

double lanczos3(double x) {
    x = std::abs(x);
    // The formula below would divide 0 by 0 here; 1 is its limit.
    if (x < 1e-12) {
        return 1;
    }
    if (x >= radius) {
        return 0;
    }
    const double px = std::numbers::pi * x;
    return radius * std::sin(px) * std::sin(px / radius) / (px * px);
}

std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height) {
    // Zero-filled, so an empty source gives a blank image of the requested size and a zero output
    // size an empty vector. The source must hold width * height * 4 bytes; this is not checked.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 4);
    if (width == 0 || height == 0 || out_width == 0 || out_height == 0) {
        return out;
    }
    const auto rows = axis_taps(height, out_height);
    std::vector<float> vertical(static_cast<std::size_t>(width) * out_height * 4);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const auto& tap = rows[y];
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const float w = tap.weights[k];
            const auto* src = rgba.data() + static_cast<std::size_t>(tap.first + k) * width * 4;
            float* dst = vertical.data() + static_cast<std::size_t>(y) * width * 4;
            for (std::size_t c = 0; c < static_cast<std::size_t>(width) * 4; ++c) {
                // Adds whole weighted source rows, treating all channels alike, so the buffer must
                // start at zero.
                dst[c] += w * static_cast<float>(src[c]);
            }
        }
    }
    const auto columns = axis_taps(width, out_width);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const float* row = vertical.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const auto& tap = columns[x];
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const float* px = row + (tap.first + k) * 4;
                for (int c = 0; c < 4; ++c) {
                    sum[c] += tap.weights[k] * px[c];
                }
            }
            auto* dst = out.data() + (static_cast<std::size_t>(y) * out_width + x) * 4;
            for (int c = 0; c < 4; ++c) {
                // The clamp must come before the cast, since converting an out-of-range float to a
                // byte is undefined.
                dst[c] = static_cast<std::uint8_t>(std::clamp(std::round(sum[c]), 0.0F, 255.0F));
            }
        }
    }
    return out;
}

}  // namespace zelvo::launcher::prompts
