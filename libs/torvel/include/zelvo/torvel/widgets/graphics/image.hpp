#pragma once
// Pictures from the cores' RGBA pixels (red in the low byte of each 32-bit value): immutable shared images for
// the graphics grids and thumbnails, and the emulated screen's pixel cache, which the debugger rewrites in place
// and the framebuffer widget uploads to its texture only when the bytes changed.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zelvo/core-api/records.hpp"
#include "zelvo/ui/image.hpp"

namespace zelvo::torvel::widgets {

// Width × height pixels in blue, green, red, alpha order; pixels missing from `pixels` are transparent black
// and pixels past width × height are ignored. Width or height 0 gives an empty image and reads nothing.
std::shared_ptr<const ui::Image> image_from_rgba(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                 std::uint32_t height);

// The texture the framebuffer widget draws, kept with the pixel cache it was filled from.
struct FramebufferTexture {
    std::shared_ptr<ui::Texture> source;
    std::uint64_t uploads = 0;  // writes of a new picture since the texture was made
};

class FramebufferImage {
public:
    struct Cell {
        std::vector<std::uint8_t> bytes;  // width × height × 4 RGBA bytes, or empty for an unusable frame
        std::optional<FramebufferTexture> texture;
        bool dirty = true;  // the bytes changed since the last upload
        // While dirty, the lines [first_changed, end_changed) hold every change since the last upload; otherwise
        // the whole picture, so a cache marked dirty from outside is written whole.
        std::uint32_t first_changed = 0;
        std::uint32_t end_changed = whole;
        static constexpr std::uint32_t whole = std::numeric_limits<std::uint32_t>::max();
        // The texture holds a later picture than the bytes, which update_and_upload wrote past them.
        bool bytes_behind = false;

        // Writes the changed lines of the bytes into the texture, when there is one and the bytes changed.
        void write_texture();
        // Copies the texture's picture back into the bytes, when they are behind it.
        void catch_up_bytes();
    };

    // One writer at a time; a nested borrow is a programming error and stops the program.
    class Borrow {
    public:
        explicit Borrow(Cell& cell);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        Cell* operator->() const { return &cell_; }
        Cell& operator*() const { return cell_; }

    private:
        Cell& cell_;
    };

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    Borrow borrow() const { return Borrow(*cell_); }
    bool same_cell(const FramebufferImage& other) const { return cell_ == other.cell_; }
    // The cache itself, for a memo's key.
    std::shared_ptr<const void> cell() const { return cell_; }

    // Copies the frame into an image of its own size; true when the frame fits this image (changed or not),
    // false when the caller must build a new image. An unchanged frame leaves `dirty` as it was.
    bool update(const FrameView& frame);
    // Writes the bytes into the texture when they changed since the last upload: a panel kept from the frame
    // before shows the new picture through the same texture. Nothing to do before the first draw made one.
    void upload() const;
    // update then upload, as one copy: while the texture holds the picture the bytes held, the frame is compared
    // with the texture and its changed lines go straight into it, the bytes left behind until update needs them.
    bool update_and_upload(const FrameView& frame);

private:
    friend struct FrameImage;
    struct Shared : Cell {
        bool borrowed = false;
    };
    FramebufferImage(std::shared_ptr<Shared> cell, std::uint32_t width, std::uint32_t height)
        : cell_(std::move(cell)), width_(width), height_(height) {}
    std::shared_ptr<Shared> cell_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

struct FrameImage {
    // A new cache with the frame's size; its bytes stay empty when a side is 0 or the pixel count does not match.
    static FramebufferImage from_rgba(const FrameView& frame);
};

}  // namespace zelvo::torvel::widgets
