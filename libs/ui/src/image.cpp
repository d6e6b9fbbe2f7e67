// Images and textures keep their pixels in a QImage whose byte order is the frame's own (RGBA8888 for
// R,G,B,A bytes, ARGB32 for B,G,R,A bytes on little-endian hosts), so a write is one copy.

#include "zelvo/ui/image.hpp"

#include <cstring>

#include <fmt/format.h>

namespace zelvo::ui {
namespace {

QImage::Format qt_format(PixelFormat f) {
    return f == PixelFormat::Rgba8 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32;
}

// Copies one scan line of 4-byte pixels and tells whether every alpha byte (the last of each pixel in both byte
// orders) is 255: the test reads the row just copied, still in cache, rather than scanning the picture again per
// draw.
bool copy_row(std::uint8_t* out, const std::uint8_t* in, std::size_t pixels) {
    std::memcpy(out, in, pixels * 4);
    std::uint32_t all = ~std::uint32_t{0};
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t v;
        std::memcpy(&v, out + i * 4, 4);
        all &= v;
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &all, 4);
    return bytes[3] == 255;
}

// Whether the copied pixels are all opaque, or the failure to copy them.
std::expected<bool, ImageError> copy_into(QImage& image, std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels) {
    const std::size_t expected = std::size_t{width} * height * 4;
    if (pixels.size() != expected)
        return std::unexpected(ImageError{fmt::format("picture data is {} bytes, expected {} for {}x{} pixels",
                                                      pixels.size(), expected, width, height)});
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
      image_(static_cast<int>(width), static_cast<int>(height), qt_format(format)) {
    image_.fill(Qt::transparent);
}

std::expected<void, ImageError> Texture::write(std::span<const std::uint8_t> pixels) {
    auto copied = copy_into(image_, width_, height_, pixels);
    if (!copied) return std::unexpected(copied.error());
    opaque_ = *copied;
    return {};
}

}  // namespace zelvo::ui
