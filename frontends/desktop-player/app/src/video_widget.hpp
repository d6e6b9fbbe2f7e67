#pragma once
// The player's picture: the core's latest RGBA frame as one nearest-sampled texture over a
// full-screen triangle, scaled uniformly to fit the widget and centred, with black around it.
// Resources are made lazily by the first paint that has a frame and rebuilt when its size
// changes. A paint that cannot make them draws plain black and reports why once.

#include <QByteArray>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>
#include <QSize>
#include <QString>

#include <memory>

#include "zelvo/core-handle/core_handle.hpp"

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace zelvo::player {

struct ShaderPaths {
    QString vertex = QStringLiteral(":/shaders/video.vert");
    QString fragment = QStringLiteral(":/shaders/video.frag");
};

class VideoWidget : public QOpenGLWidget, protected QOpenGLExtraFunctions {
    Q_OBJECT

public:
    explicit VideoWidget(QWidget* parent = nullptr, ShaderPaths shaders = {});
    ~VideoWidget() override;

    // Copies the frame and schedules a repaint; a frame without bytes clears the picture.
    void set_frame(const FrameView& frame);

    QSize frame_size() const { return frame_size_; }
    // The message of the last paint that failed, empty when none did.
    QString last_error() const { return last_error_; }
    // How often the texture was made, for the resource-rebuild rule.
    int texture_builds() const noexcept { return texture_builds_; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void prepare_resources();
    void draw();
    void release_resources();
    QByteArray read_shader(const QString& path) const;

    ShaderPaths shaders_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::unique_ptr<QOpenGLVertexArrayObject> vertex_array_;
    unsigned texture_ = 0;
    QSize texture_size_;
    QSize frame_size_;
    QByteArray frame_bytes_;
    bool dirty_ = false;
    bool gl_ready_ = false;
    QString last_error_;
    int texture_builds_ = 0;
};

}  // namespace zelvo::player
