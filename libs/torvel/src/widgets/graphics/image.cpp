/*
 * Converts pixel data for display and keeps a CPU byte cache in step with a texture, copying no
 * more than the band of lines that changed. FramebufferImage::update compares a frame with the
 * cache and marks a dirty band, and upload sends that band to the texture. update_and_upload can
 * skip the cache, compare with the texture's own picture and leave bytes_behind set, so
 * catch_up_bytes has to run before the cache is read or partly overwritten. The state sits in one
 * shared cell reached through Borrow, and a second borrow while one is live aborts the program.
 */
#include "zelvo/torvel/widgets/graphics/image.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zelvo::torvel::widgets {
namespace {

[[noreturn]] void die(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// The product is taken in 64 bits because 65536 × 65536 would wrap to 0 in 32 bits and match an
// empty span. A frame with a zero side is refused too, so callers can rely on a non-zero line
// length.
bool usable(const FrameView& frame) {
    return frame.width != 0 && frame.height != 0 &&
           std::uint64_t{frame.width} * frame.height == static_cast<std::uint64_t>(frame.pixels.size());
}

}  // namespace

std::shared_ptr<const ui::Image> image_from_rgba(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                 std::uint32_t height) {
    const std::uint64_t count = std::uint64_t{width} * height;
    // Keeps count * 4 below from wrapping size_t, which would allocate too few bytes for the loop.
    if (count > std::numeric_limits<std::size_t>::max() / 4) die("image_from_rgba: picture size overflows");
    // The buffer starts zeroed, so a span shorter than the picture leaves the rest fully
    // transparent, and pixels beyond width × height are ignored.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4, 0);
    const std::size_t n = std::min<std::size_t>(pixels.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < n; ++i) {
        // Red sits in the low byte of the source word and the target order is blue, green, red,
        // alpha: 0xFF112233 is stored as 11 22 33 FF.
        const std::uint32_t p = pixels[i];
        std::uint8_t* out = bytes.data() + 4 * i;
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out[3] = static_cast<std::uint8_t>(p >> 24);
    }
    // A picture without pixels is the empty image, whatever its other side.
    auto image = count == 0 ? ui::Image::from_pixels(0, 0, {}, ui::PixelFormat::Bgra8)
                            : ui::Image::from_pixels(width, height, bytes, ui::PixelFormat::Bgra8);
    if (!image) die("image_from_rgba: the UI layer refused the picture");
    return *image;
}

// Sets the flag for the lifetime of this object. It does not wait: overlapping borrows abort, so a
// method must end its borrow before calling another that takes one.
FramebufferImage::Borrow::Borrow(Cell& cell) : cell_(cell) {
    auto& shared = static_cast<Shared&>(cell);
    if (shared.borrowed) die("FramebufferImage: the pixel cache is already borrowed");
    shared.borrowed = true;
}

FramebufferImage::Borrow::~Borrow() { static_cast<Shared&>(cell_).borrowed = false; }

bool FramebufferImage::update(const FrameView& frame) {
    if (frame.width != width_ || frame.height != height_) return false;
    if (!usable(frame)) return false;
    Borrow cell = borrow();
    // After a direct texture write the cache is older than the texture. Comparing with it in that
    // state could find a line unchanged that the texture shows differently.
    cell->catch_up_bytes();
    const auto bytes = frame.bytes();
    // The sizes differ when the cache was never filled, as after from_rgba with an unusable frame.
    // There is nothing to compare line by line, so the whole picture is taken.
    if (cell->bytes.size() != bytes.size()) {
        cell->bytes.assign(bytes.begin(), bytes.end());
        cell->dirty = true;
        cell->first_changed = 0;
        cell->end_changed = Cell::whole;
        return true;
    }
    // The changed lines are found from the top and from the bottom, and only the band between the first and the
    // last changed line is copied, here and into the texture: a frame in which little moved costs about one
    // comparison of the picture, and one in which everything moved about one copy.
    const std::size_t line = std::size_t{width_} * 4;
    const std::size_t size = bytes.size();
    std::uint8_t* kept = cell->bytes.data();
    const std::uint8_t* fresh = bytes.data();
    std::size_t top = 0;
    while (top < size && std::memcmp(kept + top, fresh + top, line) == 0) top += line;
    if (top == size) return true;
    std::size_t bottom = size;
    while (bottom - line > top && std::memcmp(kept + bottom - line, fresh + bottom - line, line) == 0) bottom -= line;
    std::memcpy(kept + top, fresh + top, bottom - top);
    const auto first = static_cast<std::uint32_t>(top / line), end = static_cast<std::uint32_t>(bottom / line);
    // An earlier band has not reached the texture yet, so the two are merged: 2 to 5 pending plus
    // 10 to 12 becomes 2 to 12.
    if (cell->dirty) {
        cell->first_changed = std::min(cell->first_changed, first);
        cell->end_changed = std::max(cell->end_changed, end);
    } else {
        cell->dirty = true;
        cell->first_changed = first;
        cell->end_changed = end;
    }
    return true;
}

void FramebufferImage::Cell::write_texture() {
    // Without a texture dirty stays set, so the change remains pending for a later call.
    if (!texture || !dirty) return;
    // Bytes marked changed from outside while the texture went past them: the texture's later picture stands.
    catch_up_bytes();
    // The cache holds exactly width × height × 4 bytes, the texture's own size.
    const std::size_t line = std::size_t{texture->source->width()} * 4;
    const std::size_t lines = line == 0 ? 0 : bytes.size() / line;
    // Cell::whole is cut down to the real line count here, and the lower bound of the clamp keeps
    // end from falling below first.
    const std::size_t first = std::min<std::size_t>(first_changed, lines);
    const std::size_t end = std::clamp<std::size_t>(end_changed, first, lines);
    if (first == 0 && end == lines)
        (void)texture->source->write(bytes);
    else
        (void)texture->source->write_lines(static_cast<std::uint32_t>(first),
                                           std::span(bytes).subspan(first * line, (end - first) * line));
    ++texture->uploads;
    dirty = false;
    // Back to the full range, so setting dirty without naming a band means the whole picture.
    first_changed = 0;
    end_changed = whole;
}

void FramebufferImage::upload() const { borrow()->write_texture(); }

bool FramebufferImage::update_and_upload(const FrameView& frame) {
    if (frame.width != width_ || frame.height != height_) return false;
    if (!usable(frame)) return false;
    {
        // The enclosing block ends this borrow before update() and upload() take their own, which
        // would otherwise abort.
        Borrow cell = borrow();
        const std::size_t line = std::size_t{width_} * 4;
        // The direct path needs a texture of the same size with no pending cache changes, since a
        // pending band would be missing from the picture compared against.
        if (cell->texture && !cell->dirty && cell->bytes.size() == frame.bytes().size() &&
            cell->texture->source->width() == width_ && cell->texture->source->height() == height_) {
            const QImage& shown = cell->texture->source->qimage();
            const std::uint8_t* fresh = frame.bytes().data();
            std::uint32_t top = 0, bottom = height_;
            while (top < height_ &&
                   std::memcmp(shown.constScanLine(static_cast<int>(top)), fresh + top * line, line) == 0)
                ++top;
            if (top == height_) return true;
            while (bottom - 1 > top && std::memcmp(shown.constScanLine(static_cast<int>(bottom - 1)),
                                                   fresh + (bottom - 1) * line, line) == 0)
                --bottom;
            (void)cell->texture->source->write_lines(top, frame.bytes().subspan(top * line, (bottom - top) * line));
            ++cell->texture->uploads;
            // Only the texture received the band. The copy into the cache is put off until
            // catch_up_bytes, which saves it when frames keep arriving this way.
            cell->bytes_behind = true;
            return true;
        }
    }
    if (!update(frame)) return false;
    upload();
    return true;
}

void FramebufferImage::Cell::catch_up_bytes() {
    // The exchange clears the flag even when there is no texture to copy from.
    if (!std::exchange(bytes_behind, false) || !texture) return;
    const QImage& shown = texture->source->qimage();
    const std::size_t line = std::size_t{texture->source->width()} * 4;
    // Limited by both the texture height and the cache size, so the copy stays inside bytes.
    const std::size_t lines = std::min<std::size_t>(texture->source->height(), line == 0 ? 0 : bytes.size() / line);
    for (std::size_t y = 0; y < lines; ++y)
        std::memcpy(bytes.data() + y * line, shown.constScanLine(static_cast<int>(y)), line);
}

FramebufferImage FrameImage::from_rgba(const FrameView& frame) {
    auto cell = std::make_shared<FramebufferImage::Shared>();
    if (usable(frame)) {
        const auto bytes = frame.bytes();
        cell->bytes.assign(bytes.begin(), bytes.end());
    }
    // Marked dirty so that the first upload with a texture present writes the picture.
    cell->dirty = true;
    return FramebufferImage(std::move(cell), frame.width, frame.height);
}

}  // namespace zelvo::torvel::widgets
