#pragma once
// Draws a paint list with QPainter, onto a QImage or any paint device (a window's backing store).
// Shadows are blurred in software with a Gaussian of sigma = blur radius / 2; gradients are sampled in
// Oklab into enough stops that the sRGB steps between them are invisible.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/window.hpp"

class QSvgRenderer;

namespace zelvo::ui {

class GlyphBlitter;
struct GradientCache;

// The rows of a 32-bit picture being drawn, by address: its pixels are detached once when taken, rather than
// checked for sharing again at each row asked for.
struct PixelRows {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    std::uint32_t* row(int y) const { return reinterpret_cast<std::uint32_t*>(bits + stride * y); }
    static PixelRows of(QImage& image) { return {image.bits(), image.bytesPerLine()}; }
};

class Renderer {
public:
    explicit Renderer(std::shared_ptr<const AssetSource> assets = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void set_asset_source(std::shared_ptr<const AssetSource> assets);
    // While one lives, areas of the list are rastered in turn with the list unchanged: what each primitive may
    // touch and where each clip ends are found once for all of them rather than again for each area.
    class AreaPass {
    public:
        AreaPass(Renderer& renderer, const PaintList& list);
        ~AreaPass();
        AreaPass(const AreaPass&) = delete;
        AreaPass& operator=(const AreaPass&) = delete;

    private:
        Renderer& renderer_;
    };
    // The painter's transform maps logical pixels to the device (scaled by the scale factor).
    void render(const PaintList& list, QPainter& painter, float scale_factor = 1);
    // Only the part inside `area` (logical pixels): what lies outside it is neither drawn nor visited.
    void render(const PaintList& list, QPainter& painter, float scale_factor, const Bounds& area);
    // Rasters the window's last frame into `image`, which holds the frame before: only its damage when the
    // image has the window's size in device pixels, else all of it into a new picture cleared first.
    void render_changes(const Window& window, QImage& image, Hsla clear = {});
    // Makes a frame's copies in the picture of the frame before (scale device pixels a logical pixel); false,
    // with nothing copied, for a picture of a format it cannot copy within. `rastered` are the device pixels
    // drawn whole after the copies: what a copy would put there is not moved.
    static bool copy_areas(QImage& image, std::span<const Window::CopiedArea> copies, float scale_factor,
                           std::span<const QRect> rastered = {});
    // A new picture of size × scale device pixels, cleared to the colour first.
    QImage render_image(const PaintList& list, Size size, float scale_factor = 1, Hsla clear = {});
    // Whether the list starts with a plain opaque box over the whole window, so that every pixel of a changed
    // area is painted whole and the area needs no clearing first (at one device pixel a logical pixel, where
    // the areas' clips fall on whole pixels).
    static bool covers_window(const PaintList& list, Size size, float scale_factor);
    // Glyph runs blended by the renderer itself rather than drawn through QPainter, since it was made.
    std::size_t runs_blended() const { return runs_blended_; }
    // Opaque pictures written into the picture by the renderer itself rather than drawn through QPainter.
    std::size_t pictures_written() const { return pictures_written_; }
    // Opaque boxes on whole pixels filled by the renderer itself rather than through QPainter.
    std::size_t boxes_written() const { return boxes_written_; }
    // Primitives drawn (clips pushed included), since it was made: an area is drawn from the last opaque box that
    // covers it, what lies beneath is passed over.
    std::size_t primitives_drawn() const { return drawn_; }

private:
    QSvgRenderer* svg(const SharedString& path);
    void draw_icon(QPainter& p, const IconPrimitive& icon, float scale);
    void draw_text(QPainter& p, const TextPrimitive& text);
    void draw_picture(QPainter& p, const ImagePrimitive& img);
    // Writes an opaque nearest-sampled picture into the target picture itself; false where the engine must draw it.
    bool blit_picture(QPainter& p, const ImagePrimitive& img);
    QRect device_clip(const QRectF& rect) const;
    // Per primitive of a list: its kind (the variant's index), the area it may touch, the box it fills or clips to
    // (quads and clips; empty for others) and, for a clip, the index of its end (the list's end when
    // it is not closed).
    struct ListIndex {
        const PaintList* list = nullptr;
        std::vector<std::uint8_t> kind;
        std::vector<Bounds> reach, box;
        std::vector<std::uint32_t> end;
    };
    const ListIndex& index_of(const PaintList& list);
    void render_list(const PaintList& list, QPainter& p, float scale, const Bounds* area);
    std::size_t opaque_start(const std::vector<Primitive>& prims, const ListIndex& index, const QPainter& p,
                             const Bounds& area);

    std::shared_ptr<const AssetSource> assets_;
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> svgs_;
    std::unordered_map<std::string, QImage> tinted_;
    // Glyphs go straight into a 32-bit picture under a translation, opaque pictures under a translation and a
    // scale, both within rectangular clips; the device clip of each pushed clip (none where it is not a rectangle),
    // the picture's own at the bottom.
    std::unique_ptr<GlyphBlitter> glyphs_;
    // The gradient brushes built lately (building one mixes its colours stop by stop).
    std::unique_ptr<GradientCache> gradients_;
    QImage* direct_ = nullptr;
    QImage* target_ = nullptr;
    PixelRows target_rows_;
    QTransform device_;
    std::vector<std::optional<QRect>> clips_;
    // The device pixels of the area rastered (the whole picture when there is none): a window onto the whole render.
    QRect window_;
    // The source column of each destination column of a picture written directly, the source row in use as 32-bit
    // pixels and the runs of consecutive source columns (kept so that drawing allocates nothing once grown).
    std::vector<int> columns_;
    std::vector<std::uint32_t> row_;
    // Destination columns from `to` on take `count` source columns from `from` on.
    struct PictureRun {
        int to, from, count;
    };
    std::vector<PictureRun> runs_;
    // The device pixels of the areas render_changes rasters, found before the copies are made.
    std::vector<QRect> rastered_;
    std::size_t runs_blended_ = 0;
    std::size_t pictures_written_ = 0;
    std::size_t boxes_written_ = 0;
    std::size_t drawn_ = 0;
    // The clips open at the first primitive drawn for an area, and those open while it is looked for (kept
    // between areas so that looking allocates nothing).
    std::vector<std::size_t> start_clips_, open_clips_;
    // The device pixels an opaque picture paints whole in most of an area but not all of it (found by opaque_start):
    // the area is drawn as those pixels and the strips around them. Not looked for within such a part.
    std::optional<QRect> split_;
    bool splitting_ = false;
    // The index of the list an area pass rasters (else made again for each area), and the clips open while it is
    // made.
    ListIndex index_;
    bool in_pass_ = false;
    std::vector<std::uint32_t> index_clips_;
};

}  // namespace zelvo::ui
