#pragma once
// Separable Lanczos-3 resampling of straight RGBA images, used to draw the prompt glyphs at the
// pixel size the text renderer asks for.

#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::launcher::prompts {

// Rows top to bottom, 4 bytes per pixel. Vertical pass, then horizontal, in floating point; when
// shrinking, the filter is widened by the reduction ratio so every source pixel contributes.
std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height);

// The filter kernel: sinc(x) sinc(x / 3) inside |x| < 3, 0 outside.
double lanczos3(double x);

}  // namespace zelvo::launcher::prompts
