#pragma once
// Pictures for the element tree: images built once from a frame of pixels, and textures that a view
// keeps and rewrites every frame (framebuffer, tile sheets) without reallocating their storage.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QtGui/QImage>

namespace zelvo::ui {

// Byte order of one pixel in memory.
enum class PixelFormat : std::uint8_t { Rgba8, Bgra8 };

struct ImageError {
    std::string message;
};

class Image {
public:
    // Copies width × height pixels of 4 bytes; refuses data of another length.
    static std::expected<std::shared_ptr<const Image>, ImageError> from_pixels(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::span<const std::uint8_t> pixels,
                                                                               PixelFormat format);
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const QImage& qimage() const { return image_; }
    // Whether every pixel's alpha is 255 (found as the pixels were copied in).
    bool opaque() const { return opaque_; }

private:
    Image() = default;
    std::uint32_t width_ = 0, height_ = 0;
    bool opaque_ = false;
    QImage image_;
};

class Texture {
public:
    // A texture of transparent black pixels.
    Texture(std::uint32_t width, std::uint32_t height, PixelFormat format);
    // Replaces the whole picture in place; data of another length is refused and the picture kept.
    std::expected<void, ImageError> write(std::span<const std::uint8_t> pixels);
    // Replaces whole lines from line `first` on, in place, with the lines `pixels` holds; data that is not whole
    // lines, or lines past the bottom, are refused and the picture kept.
    std::expected<void, ImageError> write_lines(std::uint32_t first, std::span<const std::uint8_t> pixels);
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PixelFormat format() const { return format_; }
    const QImage& qimage() const { return image_; }
    // Where the pixels live; the same for the texture's whole life.
    const std::uint8_t* storage() const { return image_.constBits(); }
    // Whether every pixel's alpha is 255 (found as the writes copied them in; a new texture is transparent).
    bool opaque() const { return translucent_lines_ == 0 && width_ != 0 && height_ != 0; }

private:
    std::uint32_t width_, height_;
    PixelFormat format_;
    // Per line, whether some pixel's alpha is below 255, and how many such lines there are: a write of some lines
    // tells the opacity of the whole picture without reading the others back.
    std::vector<std::uint8_t> translucent_;
    std::uint32_t translucent_lines_;
    QImage image_;
};

}  // namespace zelvo::ui
