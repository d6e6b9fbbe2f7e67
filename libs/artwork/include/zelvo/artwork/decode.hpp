#pragma once
// Downloaded PNG and JPEG artwork turned into 8-bit RGBA, guarded against files that would cost
// more than artwork may: an edge or a pixel count over the limits is refused from the header,
// before any pixel is decoded. Embedded colour profiles and gamma chunks are ignored: the bytes
// are taken as sRGB.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::artwork {

inline constexpr std::uint32_t max_decoded_edge = 8192;
inline constexpr std::uint64_t max_decoded_pixels = 8'388'608;
inline constexpr std::uint64_t decoder_allowance = 33'554'432;  // bytes; the decoded RGBA fits it exactly
// Scans of one JPEG; a progressive file from a usual encoder has about ten.
inline constexpr std::uint32_t max_jpeg_scans = 256;
inline constexpr std::string_view over_limit_text = "Image exceeds the decoded RGBA byte limit";

enum class ImageFormat : std::uint8_t { Png, Jpeg };
struct ImageHeader {
    ImageFormat format = ImageFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// 8-bit RGBA, not premultiplied, rows top to bottom without padding.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The format from the leading bytes and the size from the header, without decoding the pixels;
// an image over the size limits is refused here already.
std::expected<ImageHeader, std::string> probe_image(std::span<const std::uint8_t> bytes);

// The whole image as 8-bit RGBA (opaque when it has no alpha), refused before decoding when over
// the size limits.
std::expected<RgbaImage, std::string> decode_rgba(std::span<const std::uint8_t> bytes);

}  // namespace zelvo::artwork
