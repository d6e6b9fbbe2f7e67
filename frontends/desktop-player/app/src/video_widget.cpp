/*
 * Shows the latest RGBA frame either through an OpenGL child widget or with QPainter. set_frame
 * copies the pixels into the VideoWidget and marks them dirty. VideoSurface reads that state
 * through its owner pointer when it paints: prepare_resources makes whatever GL objects are
 * absent, then draw uploads a dirty frame and draws it. Without a surface, paintEvent paints the
 * same bytes. Both paths place the picture with fit_rect, and GL setup failures travel as
 * exceptions that end in paintGL.
 */
#include "video_widget.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

// The shaders sit in this static library; nothing else would pull their resource object in.
static void register_shader_resources() { Q_INIT_RESOURCE(shaders); }

namespace zelvo::player {

namespace {

// A paint failure: its message reaches the widget's report, never past paintGL.
struct PaintFailure : std::exception {
    // Carries its text as a QString, so paintGL must catch this type before std::exception, whose
    // what() gives only the fixed phrase.
    explicit PaintFailure(QString text) : message(std::move(text)) {}
    const char* what() const noexcept override { return "video paint failure"; }
    QString message;
};

}  // namespace

// Takes the smaller of the two axis ratios: a 240 by 160 frame in an 800 by 480 target scales by 3
// to 720 by 480 and starts at x 40, y 0. An empty size gives an empty rectangle and avoids a
// division by zero.
QRectF fit_rect(QSizeF target, QSizeF frame) {
    if (target.isEmpty() || frame.isEmpty()) return {};
    const double s = std::min(target.height() / frame.height(), target.width() / frame.width());
    const double w = s * frame.width();
    const double h = s * frame.height();
    return {(target.width() - w) / 2, (target.height() - h) / 2, w, h};
}

// The OpenGL drawing of a VideoWidget's frame, filling the widget.
class VideoSurface : public QOpenGLWidget, protected QOpenGLExtraFunctions {
    Q_OBJECT

public:
    VideoSurface(VideoWidget* owner, ShaderPaths shaders)
        : QOpenGLWidget(owner), owner_(owner), shaders_(std::move(shaders)) {
        // The surface covers its owner, so it refuses focus and lets mouse events through to the
        // widgets beneath.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~VideoSurface() override {
        // QOpenGLWidget destroys its context after this object's own parts are gone.
        if (context() != nullptr) disconnect(context(), nullptr, this, nullptr);
        // False when initializeGL never ran or context_going has already released everything. GL
        // objects can only be deleted with their context current.
        if (gl_ready_) {
            makeCurrent();
            release_resources();
            doneCurrent();
        }
    }

    QString last_error;
    int texture_builds = 0;

protected:
    void initializeGL() override {
        // A new context (the widget moved to another window) starts without resources; the old
        // context's went with it.
        initializeOpenGLFunctions();
        gl_ready_ = true;
        // The signal arrives while the old context can still be made current, which is the last
        // chance to delete its objects.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoSurface::context_going,
                Qt::UniqueConnection);
    }

    void paintGL() override {
        try {
            prepare_resources();
            draw();
            return;
        } catch (const PaintFailure& failure) {
            // A failure that recurs on each paint is printed once, and a different message is
            // printed again.
            if (failure.message != last_error) {
                fmt::print(stderr, "Video output failed: {}\n", failure.message.toStdString());
                std::fflush(stderr);
            }
            last_error = failure.message;
        } catch (const std::exception& failure) {
            last_error = QString::fromUtf8(failure.what());
        } catch (...) {
            last_error = QStringLiteral("Unknown video failure");
        }
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    void context_going() {
        makeCurrent();
        release_resources();
        doneCurrent();
        gl_ready_ = false;
    }

    QByteArray read_shader(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw PaintFailure(QStringLiteral("Failed to open shader file: %1").arg(file.errorString()));
        }
        // The version directive has to come before any other shader code, so it is put in front
        // here and the shader files must not contain one of their own.
        const QByteArray prefix = context()->isOpenGLES()
                                      ? QByteArrayLiteral("#version 300 es\nprecision mediump float;\n")
                                      : QByteArrayLiteral("#version 130\n");
        return prefix + file.readAll();
    }

    void prepare_resources() {
        if (owner_->frame_bytes_.isEmpty()) return;
        const QSize size = owner_->frame_size_;
        // The texture's storage has a fixed size, so a frame of another size needs a new texture.
        if (texture_ != 0 && texture_size_ != size) {
            glDeleteTextures(1, &texture_);
            texture_ = 0;
        }
        if (texture_ == 0) {
            // Clears errors left by earlier GL calls, so that the check below sees only those from
            // making this texture.
            while (glGetError() != GL_NO_ERROR) {}
            glGenTextures(1, &texture_);
            glBindTexture(GL_TEXTURE_2D, texture_);
            // Nearest sampling keeps the console's pixels sharp at any scale.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            if (texture_ == 0 || glGetError() != GL_NO_ERROR) {
                // Back to zero after a failure, so that the next paint tries again.
                if (texture_ != 0) glDeleteTextures(1, &texture_);
                texture_ = 0;
                throw PaintFailure(QStringLiteral("Failed to create video texture"));
            }
            texture_size_ = size;
            ++texture_builds;
            // The new texture has no picture yet. Marking the frame dirty makes draw upload it
            // even if it had already gone to the previous texture.
            owner_->dirty_ = true;
        }
        if (!program_) {
            const QByteArray vertex = read_shader(shaders_.vertex);
            const QByteArray fragment = read_shader(shaders_.fragment);
            // Built in a local and moved to program_ only once linked, so a failed build leaves
            // program_ null and the next paint retries.
            auto program = std::make_unique<QOpenGLShaderProgram>();
            if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
                !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
                throw PaintFailure(QStringLiteral("Failed to create graphics pipeline"));
            }
            program->bind();
            // Unit 0 matches the GL_TEXTURE0 selected in draw. The program keeps the value, so
            // setting it once is enough.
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

    void draw() {
        if (texture_ != 0 && owner_->dirty_) {
            // Repaints without a new frame, such as after a resize, reuse the texture as it is.
            owner_->dirty_ = false;
            glBindTexture(GL_TEXTURE_2D, texture_);
            // Rows are width times 4 bytes, so they meet an alignment of 4 without padding.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_size_.width(), texture_size_.height(), GL_RGBA,
                            GL_UNSIGNED_BYTE, owner_->frame_bytes_.constData());
        }
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!program_ || texture_ == 0) return;
        // The viewport is in device pixels, while width() and height() are logical: 400 at a ratio
        // of 1.5 is 600.
        const qreal ratio = devicePixelRatioF();
        const QRectF view = fit_rect(QSizeF(width() * ratio, height() * ratio), QSizeF(owner_->frame_size_));
        // After set_frame clears the picture the old texture may still exist, but the frame size
        // is empty, so the black clear stands.
        if (view.isEmpty()) return;
        // Centring is symmetric, so GL's bottom-left origin gives the same rectangle.
        glViewport(static_cast<GLint>(view.x()), static_cast<GLint>(view.y()), static_cast<GLsizei>(view.width() + 0.5),
                   static_cast<GLsizei>(view.height() + 0.5));
        program_->bind();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const QOpenGLVertexArrayObject::Binder bound(vertex_array_.get());
        // No vertex buffer is supplied, so the vertex shader has to produce the three corners
        // itself.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        program_->release();
    }

    // Needs the context current. It returns the members to their starting values, so a later
    // prepare_resources rebuilds everything and marks the frame dirty again.
    void release_resources() {
        program_.reset();
        vertex_array_.reset();
        if (texture_ != 0) glDeleteTextures(1, &texture_);
        texture_ = 0;
        texture_size_ = QSize();
    }

    VideoWidget* owner_;
    ShaderPaths shaders_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    std::unique_ptr<QOpenGLVertexArrayObject> vertex_array_;
    unsigned texture_ = 0;
    QSize texture_size_;
    bool gl_ready_ = false;
};

// The probe runs on the first call and its answer holds for the whole process, so the application
// object must exist by then.
bool VideoWidget::gpu_available() {
    // Qt's own test platforms draw widgets without OpenGL; elsewhere a context must come up.
    static const bool available = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
        QOpenGLContext probe;
        return probe.create();
    }();
    return available;
}

VideoWidget::VideoWidget(QWidget* parent, ShaderPaths shaders, VideoBackend backend) : QWidget(parent) {
    static std::once_flag registered;
    // Registered once per process, before any surface can open a shader path. The helper sits at
    // global scope because Q_INIT_RESOURCE does not work inside a namespace.
    std::call_once(registered, register_shader_resources);
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (backend == VideoBackend::Automatic && gpu_available()) surface_ = new VideoSurface(this, std::move(shaders));
}

// The surface is deleted as a child by QWidget's destructor, after this class's own members are
// gone, so ~VideoSurface must not read through owner_.
VideoWidget::~VideoWidget() = default;

void VideoWidget::set_frame(const FrameView& frame) {
    // The byte count must match exactly: 240 by 160 needs 153,600 bytes. The later copy and the
    // upload rely on this, as neither checks the length again.
    if (frame.rgba.empty() || frame.width == 0 || frame.height == 0 ||
        frame.rgba.size() != static_cast<std::size_t>(frame.width) * frame.height * 4) {
        frame_size_ = QSize();
        frame_bytes_.clear();
        dirty_ = false;
        return;
    }
    frame_size_ = QSize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    // Frames keep their size from one to the next, so the storage is reused.
    const auto length = static_cast<qsizetype>(frame.rgba.size());
    if (frame_bytes_.size() != length) frame_bytes_.resize(length);
    std::memcpy(frame_bytes_.data(), frame.rgba.data(), frame.rgba.size());
    dirty_ = true;
    if (surface_ != nullptr) {
        // The surface covers this widget and does the drawing, so the repaint has to be requested
        // there.
        surface_->update();
    } else {
        update();
    }
}

QImage VideoWidget::grab_frame() {
    if (surface_ != nullptr) return surface_->grabFramebuffer();
    return grab().toImage();
}

QString VideoWidget::last_error() const { return surface_ != nullptr ? surface_->last_error : QString(); }

int VideoWidget::texture_builds() const noexcept { return surface_ != nullptr ? surface_->texture_builds : 0; }

void VideoWidget::resizeEvent(QResizeEvent* event) {
    // No layout manages the surface, so it is resized by hand.
    if (surface_ != nullptr) surface_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void VideoWidget::paintEvent(QPaintEvent*) {
    if (surface_ != nullptr) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_bytes_.isEmpty()) return;
    // The image wraps frame_bytes_ without copying, so the bytes must stay in place until
    // drawImage returns.
    const QImage picture(reinterpret_cast<const uchar*>(frame_bytes_.constData()), frame_size_.width(),
                         frame_size_.height(), frame_size_.width() * 4, QImage::Format_RGBA8888);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Logical pixels are right here, since QPainter applies the device pixel ratio itself.
    painter.drawImage(fit_rect(QSizeF(size()), QSizeF(frame_size_)), picture);
}

}  // namespace zelvo::player

#include "video_widget.moc"
