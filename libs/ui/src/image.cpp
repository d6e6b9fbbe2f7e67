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

std::expected<void, ImageError> copy_into(QImage& image, std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels) {
    const std::size_t expected = std::size_t{width} * height * 4;
    if (pixels.size() != expected)
        return std::unexpected(ImageError{fmt::format("picture data is {} bytes, expected {} for {}x{} pixels",
                                                      pixels.size(), expected, width, height)});
    const std::size_t row = std::size_t{width} * 4;
    if (row == 0) return {};  // an empty picture has no scan lines to copy into
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), pixels.data() + y * row, row);
    return {};
}

}  // namespace

std::expected<std::shared_ptr<const Image>, ImageError> Image::from_pixels(std::uint32_t width, std::uint32_t height,
                                                                           std::span<const std::uint8_t> pixels,
                                                                           PixelFormat format) {
    std::shared_ptr<Image> image(new Image());
    image->width_ = width;
    image->height_ = height;
    image->image_ = QImage(static_cast<int>(width), static_cast<int>(height), qt_format(format));
    if (auto r = copy_into(image->image_, width, height, pixels); !r) return std::unexpected(r.error());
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
    return copy_into(image_, width_, height_, pixels);
}

}  // namespace zelvo::ui
