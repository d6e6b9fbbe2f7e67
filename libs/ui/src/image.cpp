// Images and textures keep their pixels in a QImage whose byte order is the frame's own (RGBA8888 for
// R,G,B,A bytes, ARGB32 for B,G,R,A bytes on little-endian hosts), so a write is one copy.

#include "zelvo/ui/image.hpp"

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace zelvo::ui {
namespace {

QImage::Format qt_format(PixelFormat f) {
    return f == PixelFormat::Rgba8 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32;
}

// Copies one scan line of 4-byte pixels and tells whether every alpha byte (the last of each pixel in both byte
// orders) is 255: each pixel is tested as it is copied, in one pass over the row, rather than read back after the
// copy or scanned again per draw.
bool copy_row(std::uint8_t* out, const std::uint8_t* in, std::size_t pixels) {
    std::size_t i = 0;
    std::uint32_t all = ~std::uint32_t{0};
#if defined(__SSE2__)
    __m128i acc = _mm_set1_epi32(-1);
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
        acc = _mm_and_si128(acc, v);
    }
    acc = _mm_and_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_and_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    all = static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
#endif
    for (; i < pixels; ++i) {
        std::uint32_t v;
        std::memcpy(&v, in + i * 4, 4);
        std::memcpy(out + i * 4, &v, 4);
        all &= v;
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &all, 4);
    return bytes[3] == 255;
}

// Why data of this length is not a whole picture of this size, if it is not.
std::optional<ImageError> whole_picture_error(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> pixels) {
    const std::size_t expected = std::size_t{width} * height * 4;
    if (pixels.size() == expected) return std::nullopt;
    return ImageError{
        fmt::format("picture data is {} bytes, expected {} for {}x{} pixels", pixels.size(), expected, width, height)};
}

// Whether the copied pixels are all opaque, or the failure to copy them.
std::expected<bool, ImageError> copy_into(QImage& image, std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels) {
    if (auto error = whole_picture_error(width, height, pixels)) return std::unexpected(std::move(*error));
    const std::size_t row = std::size_t{width} * 4;
    if (row == 0 || height == 0) return false;  // an empty picture has no scan lines to copy into
    bool opaque = true;
    for (std::uint32_t y = 0; y < height; ++y)
        opaque &= copy_row(image.scanLine(static_cast<int>(y)), pixels.data() + y * row, width);
    return opaque;
}

}  // namespace

std::expected<std::shared_ptr<const Image>, ImageError> Image::from_pixels(std::uint32_t width, std::uint32_t height,
                                                                           std::span<const std::uint8_t> pixels,
                                                                           PixelFormat format) {
    std::shared_ptr<Image> image(new Image());
    image->width_ = width;
    image->height_ = height;
    image->image_ = QImage(static_cast<int>(width), static_cast<int>(height), qt_format(format));
    auto copied = copy_into(image->image_, width, height, pixels);
    if (!copied) return std::unexpected(copied.error());
    image->opaque_ = *copied;
    return image;
}

Texture::Texture(std::uint32_t width, std::uint32_t height, PixelFormat format)
    : width_(width),
      height_(height),
      format_(format),
      translucent_(height, 1),
      translucent_lines_(height),
      image_(static_cast<int>(width), static_cast<int>(height), qt_format(format)) {
    image_.fill(Qt::transparent);
}

std::expected<void, ImageError> Texture::write(std::span<const std::uint8_t> pixels) {
    if (auto error = whole_picture_error(width_, height_, pixels)) return std::unexpected(std::move(*error));
    return write_lines(0, pixels);
}

std::expected<void, ImageError> Texture::write_lines(std::uint32_t first, std::span<const std::uint8_t> pixels) {
    const std::size_t row = std::size_t{width_} * 4;
    if (row == 0 || height_ == 0) {
        if (!pixels.empty() || first > height_)
            return std::unexpected(ImageError{fmt::format("{} bytes of lines from line {} for a {}x{} picture",
                                                          pixels.size(), first, width_, height_)});
        return {};
    }
    const std::size_t lines = pixels.size() / row;
    if (pixels.size() % row != 0 || first > height_ || lines > height_ - first)
        return std::unexpected(ImageError{
            fmt::format("{} bytes of lines from line {} for a {}x{} picture", pixels.size(), first, width_, height_)});
    // The storage is found once: each scan line's lookup would ask the picture whether it is shared.
    std::uint8_t* const bits = image_.bits();
    const auto stride = static_cast<std::size_t>(image_.bytesPerLine());
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t y = first + i;
        const std::uint8_t translucent = copy_row(bits + y * stride, pixels.data() + i * row, width_) ? 0 : 1;
        translucent_lines_ = translucent_lines_ - translucent_[y] + translucent;
        translucent_[y] = translucent;
    }
    return {};
}

}  // namespace zelvo::ui
