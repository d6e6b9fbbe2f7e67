#pragma once
// The player's picture: the core's latest RGBA frame scaled uniformly to fit the widget and
// centred, nearest-sampled, with black around it. It is drawn on the GPU as one texture over a
// full-screen triangle; on a platform without OpenGL (or when asked) the same picture is painted
// with QPainter instead, so the game still shows. A GPU paint that cannot make its resources
// draws plain black and reports why once.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include "zelvo/core-handle/core_handle.hpp"

namespace zelvo::player {

struct ShaderPaths {
    QString vertex = QStringLiteral(":/shaders/video.vert");
    QString fragment = QStringLiteral(":/shaders/video.frag");
};

enum class VideoBackend : std::uint8_t { Automatic, Raster };

class VideoSurface;

class VideoWidget : public QWidget {
    Q_OBJECT

public:
    explicit VideoWidget(QWidget* parent = nullptr, ShaderPaths shaders = {},
                         VideoBackend backend = VideoBackend::Automatic);
    ~VideoWidget() override;

    // Copies the frame and schedules a repaint; a frame without bytes clears the picture.
    void set_frame(const FrameView& frame);

    QSize frame_size() const { return frame_size_; }
    // Whether the picture is drawn with OpenGL.
    bool uses_gpu() const noexcept { return surface_ != nullptr; }
    // The picture as it is drawn now, in device pixels.
    QImage grab_frame();
    // The message of the last paint that failed, empty when none did.
    QString last_error() const;
    // How often the GPU texture was made, for the rebuild-on-size-change rule.
    int texture_builds() const noexcept;

    // Whether this platform can draw widgets with OpenGL.
    static bool gpu_available();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VideoSurface;

    VideoSurface* surface_ = nullptr;
    QSize frame_size_;
    QByteArray frame_bytes_;
    bool dirty_ = false;
};

// The letterbox rule: the largest uniform scale that fits, centred.
QRectF fit_rect(QSizeF target, QSizeF frame);

}  // namespace zelvo::player
