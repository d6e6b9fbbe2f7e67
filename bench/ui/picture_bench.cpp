// Speed of the emulated screen's picture: a 256 x 224 opaque texture drawn nearest, a little scaled up to a
// fractional place in a 1600 x 960 backing-store picture (the demo's geometry in the debugger's default workspace).
// BM_ScreenPicture/0 is the renderer's own draw; /1 is QPainter::drawImage in bands of 16 rows under the same clip,
// the way the renderer drew it before. BM_TextureWrite times the upload of one frame (the copy that also finds
// whether the frame is opaque) against a plain copy of its rows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "zelvo/ui/image.hpp"
#include "zelvo/ui/painter.hpp"

namespace {

using namespace zelvo;

constexpr int screen_width = 256, screen_height = 224;

std::vector<std::uint8_t> screen_frame() {
    std::vector<std::uint8_t> bytes(std::size_t{screen_width} * screen_height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::size_t n = i / 4;
        bytes[i] = static_cast<std::uint8_t>(n * 7);
        bytes[i + 1] = static_cast<std::uint8_t>(n / 3);
        bytes[i + 2] = static_cast<std::uint8_t>(n * 13);
        bytes[i + 3] = 255;
    }
    return bytes;
}

const ui::Bounds picture_bounds{{1001.43f, 677}, {265.14f, 232}};
const ui::Bounds picture_clip{{993, 677}, {282, 232}};

void BM_ScreenPicture(benchmark::State& state) {
    auto texture = std::make_shared<ui::Texture>(screen_width, screen_height, ui::PixelFormat::Rgba8);
    if (!texture->write(screen_frame())) return state.SkipWithError("the frame was refused");
    QImage picture(1600, 960, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ui::PaintList list;
    list.primitives.push_back(
        ui::ImagePrimitive{nullptr, texture, picture_bounds, picture_clip, ui::Sampling::Nearest, 1});
    ui::Renderer renderer;
    const bool own = state.range(0) == 0;
    state.SetLabel(own ? "renderer" : "qt in bands");
    constexpr int band = 16;
    for (auto _ : state) {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        if (own) {
            renderer.render(list, p, 1);
        } else {
            const QRectF clip(picture_clip.left(), picture_clip.top(), picture_clip.size.width,
                              picture_clip.size.height);
            const QRectF target(picture_bounds.left(), picture_bounds.top(), picture_bounds.size.width,
                                picture_bounds.size.height);
            p.setClipRect(clip);
            const QRect rows = target.intersected(clip).toAlignedRect();
            for (int top = rows.top(); top <= rows.bottom(); top += band) {
                p.save();
                p.setClipRect(QRect(rows.left(), top, rows.width(), std::min(band, rows.bottom() + 1 - top)),
                              Qt::IntersectClip);
                p.drawImage(target, texture->qimage());
                p.restore();
            }
        }
        p.end();
        benchmark::DoNotOptimize(picture.constBits());
    }
    if (own && renderer.pictures_written() == 0) state.SkipWithError("the renderer did not write the picture");
    state.counters["pixels"] = picture_bounds.size.width * picture_bounds.size.height;
}

void BM_TextureWrite(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = screen_frame();
    ui::Texture texture(screen_width, screen_height, ui::PixelFormat::Rgba8);
    QImage plain(screen_width, screen_height, QImage::Format_RGBA8888);
    const bool write = state.range(0) == 0;
    state.SetLabel(write ? "texture write" : "plain row copy");
    for (auto _ : state) {
        if (write) {
            benchmark::DoNotOptimize(texture.write(frame));
        } else {
            for (int y = 0; y < screen_height; ++y)
                std::memcpy(plain.scanLine(y), frame.data() + std::size_t{screen_width} * 4 * y,
                            std::size_t{screen_width} * 4);
            benchmark::DoNotOptimize(plain.constBits());
        }
    }
}

}  // namespace

// The process CPU time: the raster engine may hand work to its thread pool.
BENCHMARK(BM_ScreenPicture)->DenseRange(0, 1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextureWrite)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
