#include "video_widget.hpp"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

// The shaders sit in this static library; nothing else would pull their resource object in.
static void register_shader_resources() { Q_INIT_RESOURCE(shaders); }

namespace zelvo::player {

namespace {

// A paint failure: its message reaches the widget's report, never past paintGL.
struct PaintFailure : std::exception {
    explicit PaintFailure(QString text) : message(std::move(text)) {}
    const char* what() const noexcept override { return "video paint failure"; }
    QString message;
};

}  // namespace

VideoWidget::VideoWidget(QWidget* parent, ShaderPaths shaders) : QOpenGLWidget(parent), shaders_(std::move(shaders)) {
    static std::once_flag registered;
    std::call_once(registered, register_shader_resources);
}

VideoWidget::~VideoWidget() {
    if (gl_ready_) {
        makeCurrent();
        release_resources();
        doneCurrent();
    }
}

void VideoWidget::set_frame(const FrameView& frame) {
    if (frame.rgba.empty() || frame.width == 0 || frame.height == 0) {
        frame_size_ = QSize();
        frame_bytes_.clear();
        dirty_ = false;
        return;
    }
    frame_size_ = QSize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    frame_bytes_ = QByteArray(reinterpret_cast<const char*>(frame.rgba.data()), static_cast<qsizetype>(frame.rgba.size()));
    dirty_ = true;
    update();
}

void VideoWidget::initializeGL() {
    // A new context (the widget moved to another window) starts without resources; the old
    // context's went with it.
    initializeOpenGLFunctions();
    gl_ready_ = true;
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
            [this] {
                makeCurrent();
                release_resources();
                doneCurrent();
                gl_ready_ = false;
            },
            Qt::UniqueConnection);
}

void VideoWidget::paintGL() {
    try {
        prepare_resources();
        draw();
        return;
    } catch (const PaintFailure& failure) {
        if (failure.message != last_error_) {
            fmt::print(stderr, "Video output failed: {}\n", failure.message.toStdString());
            std::fflush(stderr);
        }
        last_error_ = failure.message;
    } catch (const std::exception& failure) {
        last_error_ = QString::fromUtf8(failure.what());
    } catch (...) {
        last_error_ = QStringLiteral("Unknown video failure");
    }
    glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
}

QByteArray VideoWidget::read_shader(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PaintFailure(QStringLiteral("Failed to open shader file: %1").arg(file.errorString()));
    }
    const QByteArray prefix = context()->isOpenGLES() ? QByteArrayLiteral("#version 300 es\nprecision mediump float;\n")
                                                      : QByteArrayLiteral("#version 130\n");
    return prefix + file.readAll();
}

void VideoWidget::prepare_resources() {
    if (frame_bytes_.isEmpty()) return;
    if (texture_ != 0 && texture_size_ != frame_size_) {
        glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
    if (texture_ == 0) {
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // Nearest sampling keeps the console's pixels sharp at any scale.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame_size_.width(), frame_size_.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        if (texture_ == 0 || glGetError() != GL_NO_ERROR) {
            if (texture_ != 0) glDeleteTextures(1, &texture_);
            texture_ = 0;
            throw PaintFailure(QStringLiteral("Failed to create video texture"));
        }
        texture_size_ = frame_size_;
        ++texture_builds_;
        dirty_ = true;
    }
    if (!program_) {
        const QByteArray vertex = read_shader(shaders_.vertex);
        const QByteArray fragment = read_shader(shaders_.fragment);
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
            throw PaintFailure(QStringLiteral("Failed to create graphics pipeline"));
        }
        program->bind();
        program->setUniformValue("frame", 0);
        program->release();
        program_ = std::move(program);
    }
    if (!vertex_array_) {
        // Core profiles draw only with a vertex array bound, even one without attributes.
        vertex_array_ = std::make_unique<QOpenGLVertexArrayObject>();
        vertex_array_->create();
    }
}

void VideoWidget::draw() {
    if (texture_ != 0 && dirty_) {
        dirty_ = false;
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_size_.width(), texture_size_.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        frame_bytes_.constData());
    }
    glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);

    const qreal ratio = devicePixelRatioF();
    const double target_w = width() * ratio;
    const double target_h = height() * ratio;
    const double w = frame_size_.width();
    const double h = frame_size_.height();
    if (!program_ || texture_ == 0 || target_w <= 0 || target_h <= 0 || w <= 0 || h <= 0) return;
    const double s = std::min(target_h / h, target_w / w);
    const double view_w = s * w;
    const double view_h = s * h;
    glViewport(static_cast<GLint>((target_w - view_w) / 2), static_cast<GLint>((target_h - view_h) / 2),
               static_cast<GLsizei>(view_w + 0.5), static_cast<GLsizei>(view_h + 0.5));
    program_->bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const QOpenGLVertexArrayObject::Binder bound(vertex_array_.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    program_->release();
}

void VideoWidget::release_resources() {
    program_.reset();
    vertex_array_.reset();
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    texture_ = 0;
    texture_size_ = QSize();
}

}  // namespace zelvo::player
