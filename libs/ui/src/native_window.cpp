// Frames into a Qt window through its backing store (the raster path, available on every platform including
// offscreen), and Qt's input events into the UI window's dispatch.

#include "zelvo/ui/native_window.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>

#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

namespace {

std::optional<MouseButton> button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return MouseButton::Left;
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        case Qt::BackButton: return MouseButton::Back;
        case Qt::ForwardButton: return MouseButton::Forward;
        default: return std::nullopt;
    }
}

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ShiftModifier),
            m.testFlag(Qt::MetaModifier)};
}

Qt::CursorShape shape_of(CursorStyle c) {
    switch (c) {
        case CursorStyle::Arrow: return Qt::ArrowCursor;
        case CursorStyle::PointingHand: return Qt::PointingHandCursor;
        case CursorStyle::IBeam: return Qt::IBeamCursor;
        case CursorStyle::Crosshair: return Qt::CrossCursor;
        case CursorStyle::ClosedHand: return Qt::ClosedHandCursor;
        case CursorStyle::OpenHand: return Qt::OpenHandCursor;
        case CursorStyle::ResizeLeftRight: return Qt::SizeHorCursor;
        case CursorStyle::ResizeUpDown: return Qt::SizeVerCursor;
        case CursorStyle::ResizeColumn: return Qt::SplitHCursor;
        case CursorStyle::ResizeRow: return Qt::SplitVCursor;
        case CursorStyle::NotAllowed: return Qt::ForbiddenCursor;
    }
    return Qt::ArrowCursor;
}

// The X server connection when Qt shows windows on one.
xcb_connection_t* x_connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether the window's pixels are 24-bit red, green, blue as the store holds them: where the server wants another
// order or an alpha channel the store converts or clears exactly the areas it is told of, so it must be told them.
bool store_pixels_as_shown(xcb_connection_t* x, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
    if (!attributes) return false;
    const xcb_visualid_t id = attributes->visual;
    std::free(attributes);
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(x)); s.rem; xcb_screen_next(&s))
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id)
                    return d.data->depth == 24 && v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u &&
                           v.data->blue_mask == 0xffu;
    return false;
}

// The store's own wait is kept now and then, which also lets it forget the areas it sent since the last.
constexpr int frames_between_store_waits = 64;

Point point_of(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// Key positions by Linux input event code (the kernel's KEY_* numbers).
struct KeyPosition {
    std::uint16_t evdev;
    std::string_view name;
};
constexpr KeyPosition key_positions[] = {
    {1, "Escape"},
    {2, "Digit1"},
    {3, "Digit2"},
    {4, "Digit3"},
    {5, "Digit4"},
    {6, "Digit5"},
    {7, "Digit6"},
    {8, "Digit7"},
    {9, "Digit8"},
    {10, "Digit9"},
    {11, "Digit0"},
    {12, "Minus"},
    {13, "Equal"},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "KeyQ"},
    {17, "KeyW"},
    {18, "KeyE"},
    {19, "KeyR"},
    {20, "KeyT"},
    {21, "KeyY"},
    {22, "KeyU"},
    {23, "KeyI"},
    {24, "KeyO"},
    {25, "KeyP"},
    {26, "BracketLeft"},
    {27, "BracketRight"},
    {28, "Enter"},
    {29, "ControlLeft"},
    {30, "KeyA"},
    {31, "KeyS"},
    {32, "KeyD"},
    {33, "KeyF"},
    {34, "KeyG"},
    {35, "KeyH"},
    {36, "KeyJ"},
    {37, "KeyK"},
    {38, "KeyL"},
    {39, "Semicolon"},
    {40, "Quote"},
    {41, "Backquote"},
    {42, "ShiftLeft"},
    {43, "Backslash"},
    {44, "KeyZ"},
    {45, "KeyX"},
    {46, "KeyC"},
    {47, "KeyV"},
    {48, "KeyB"},
    {49, "KeyN"},
    {50, "KeyM"},
    {51, "Comma"},
    {52, "Period"},
    {53, "Slash"},
    {54, "ShiftRight"},
    {55, "NumpadMultiply"},
    {56, "AltLeft"},
    {57, "Space"},
    {58, "CapsLock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "NumLock"},
    {70, "ScrollLock"},
    {71, "Numpad7"},
    {72, "Numpad8"},
    {73, "Numpad9"},
    {74, "NumpadSubtract"},
    {75, "Numpad4"},
    {76, "Numpad5"},
    {77, "Numpad6"},
    {78, "NumpadAdd"},
    {79, "Numpad1"},
    {80, "Numpad2"},
    {81, "Numpad3"},
    {82, "Numpad0"},
    {83, "NumpadDecimal"},
    {86, "IntlBackslash"},
    {87, "F11"},
    {88, "F12"},
    {96, "NumpadEnter"},
    {97, "ControlRight"},
    {98, "NumpadDivide"},
    {99, "PrintScreen"},
    {100, "AltRight"},
    {102, "Home"},
    {103, "ArrowUp"},
    {104, "PageUp"},
    {105, "ArrowLeft"},
    {106, "ArrowRight"},
    {107, "End"},
    {108, "ArrowDown"},
    {109, "PageDown"},
    {110, "Insert"},
    {111, "Delete"},
    {117, "NumpadEqual"},
    {119, "Pause"},
    {125, "MetaLeft"},
    {126, "MetaRight"},
    {127, "ContextMenu"},
};

// The keystroke a key event dispatches: its binding name, or for a key without one its lower-case text, or
// for a key that types nothing (a modifier alone) an empty key when its position is known.
std::optional<Keystroke> event_keystroke(const QKeyEvent& k, const PhysicalKey& code) {
    if (auto ks = keystroke_from_qt(k.key(), k.modifiers(), k.text())) return ks;
    if (!k.text().isEmpty()) return Keystroke{modifiers_of(k.modifiers()), k.text().toLower().toStdString()};
    if (code) return Keystroke{modifiers_of(k.modifiers()), {}};
    return std::nullopt;
}

std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

}  // namespace

PhysicalKey physical_key_from_scan_code(std::uint32_t native_scan_code) {
    // X11 and Wayland number keys as the kernel does, plus 8.
    if (native_scan_code < 8) return std::nullopt;
    const std::uint32_t evdev = native_scan_code - 8;
    for (const KeyPosition& p : key_positions)
        if (p.evdev == evdev) return p.name;
    return std::nullopt;
}

std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    Keystroke k;
    k.modifiers = modifiers_of(modifiers);
    switch (key) {
        case Qt::Key_Backspace: k.key = "backspace"; break;
        case Qt::Key_Delete: k.key = "delete"; break;
        case Qt::Key_Left: k.key = "left"; break;
        case Qt::Key_Right: k.key = "right"; break;
        case Qt::Key_Up: k.key = "up"; break;
        case Qt::Key_Down: k.key = "down"; break;
        case Qt::Key_Home: k.key = "home"; break;
        case Qt::Key_End: k.key = "end"; break;
        case Qt::Key_PageUp: k.key = "pageup"; break;
        case Qt::Key_PageDown: k.key = "pagedown"; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: k.key = "enter"; break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: k.key = "tab"; break;
        case Qt::Key_Escape: k.key = "escape"; break;
        case Qt::Key_Space: k.key = "space"; break;
        default:
            if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
                k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
            } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
                k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
            } else if (key > 0x20 && key < 0x7F) {
                k.key = std::string(1, static_cast<char>(key));
            } else if (text.size() == 1 && text[0].unicode() > 0x20 && text[0].unicode() < 0x7F) {
                k.key = text.toLower().toStdString();
            } else {
                return std::nullopt;
            }
    }
    return k;
}

NativeWindow::NativeWindow(Size size, bool frameless) : store_(this), x_(x_connection()) {
    setSurfaceType(QSurface::RasterSurface);
    if (frameless) setFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(static_cast<int>(size.width), static_cast<int>(size.height));
}

NativeWindow::~NativeWindow() {
    if (x_ && fence_) xcb_discard_reply(x_, fence_);
    if (ui_) {
        ui_->set_platform_window(nullptr);
        ui_->set_after_draw(nullptr);
    }
}

void NativeWindow::zoom() {
    if (is_maximized())
        showNormal();
    else
        showMaximized();
}

void NativeWindow::set_cursor(CursorStyle cursor) { setCursor(QCursor(shape_of(cursor))); }

bool NativeWindow::present(const PaintList& list, Renderer& renderer, Hsla clear) {
    if (!isExposed()) return false;
    const QRect area(0, 0, width(), height());
    store_.resize(area.size());
    store_.beginPaint(area);
    QPaintDevice* device = store_.paintDevice();
    {
        QPainter p(device);
        Rgba c = to_rgba(clear);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, QColor::fromRgbF(c.r, c.g, c.b, c.a));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        renderer.render(list, p, scale_factor());
    }
    store_.endPaint();
    store_.flush(area);
    last_sent_ = QRegion(area);
    send_fence();
    shown_ = true;
    return true;
}

bool NativeWindow::present_areas(const PaintList& list, std::span<const Bounds> areas, Renderer& renderer, Hsla clear,
                                 std::span<const Window::CopiedArea> copies) {
    if (!isExposed()) return false;
    // Whole pixels; the region only tells the store what to keep and send, the areas are rastered one by one
    // (a region splits overlapping areas into many bands).
    std::vector<QRect>& rects = rects_;
    rects.clear();
    QRegion region;
    const auto add = [&](const Bounds& a) {
        const int x0 = static_cast<int>(std::floor(a.left())), y0 = static_cast<int>(std::floor(a.top()));
        const int x1 = static_cast<int>(std::ceil(a.right())), y1 = static_cast<int>(std::ceil(a.bottom()));
        const QRect r = QRect(x0, y0, x1 - x0, y1 - y0) & QRect(0, 0, width(), height());
        if (r.isEmpty()) return;
        rects.push_back(r);
        region += r;
    };
    // What a scroll shows again is moved rather than rastered; where it cannot be, that part is rastered with the
    // rest. A store whose pixels are shared with the server as the window shows them has them moved here, within
    // its picture, before the areas are drawn: the store's own scroll moves them on the server, which may do so
    // after the areas over them are drawn when its wait is spared, leaving the old pixels there.
    QRegion copied;
    std::vector<Window::CopiedArea>& moves = moves_;
    moves.clear();
    const bool move_here =
        store_waits_ == StoreWaits::Yes && store_.paintDevice() && store_.paintDevice()->devType() == QInternal::Image;
    for (const Window::CopiedArea& c : copies) {
        const QPoint by(static_cast<int>(c.by.x), static_cast<int>(c.by.y));
        const QRect from(static_cast<int>(c.from.left()), static_cast<int>(c.from.top()),
                         static_cast<int>(c.from.size.width), static_cast<int>(c.from.size.height));
        const bool whole = scale_factor() == 1 && by.x() == c.by.x && by.y() == c.by.y;
        if (whole && move_here) {
            moves.push_back(c);
            copied += from.translated(by) & QRect(0, 0, width(), height());
        } else if (whole && store_.scroll(QRegion(from), by.x(), by.y())) {
            copied += from.translated(by) & QRect(0, 0, width(), height());
        } else {
            add(c.to());
        }
    }
    for (const Bounds& a : areas) add(a);
    if (region.isEmpty() && moves.empty()) {
        if (!copied.isEmpty()) {
            store_.flush(copied);
            if (store_waits_ == StoreWaits::Unknown) last_sent_ = copied;
            send_fence();
        }
        return true;
    }
    if (store_waits_ == StoreWaits::Yes && since_store_wait_ < frames_between_store_waits && fence_reached()) {
        // The server has read every pixel sent: the areas are drawn at once (the store is told of none, which
        // spares its wait; it sends what it is asked to flush all the same).
        store_.beginPaint(QRegion());
        ++since_store_wait_;
        ++round_trips_spared_;
    } else if (x_ && store_waits_ == StoreWaits::Unknown && copied.isEmpty() && region.intersects(last_sent_)) {
        // Areas sent before are drawn again: a store that shares its pixels makes a request of its own to wait.
        // (Not in a frame that scrolled: the scroll may have waited already.)
        const xcb_get_input_focus_cookie_t before = xcb_get_input_focus(x_);
        store_.beginPaint(region);
        const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(x_);
        xcb_discard_reply(x_, before.sequence);
        xcb_discard_reply(x_, after.sequence);
        store_waits_ = after.sequence - before.sequence > 1 && store_pixels_as_shown(x_, winId()) ? StoreWaits::Yes
                                                                                                  : StoreWaits::No;
        since_store_wait_ = 0;
    } else {
        // The pixels moved here are drawn again too: the store waits for the server to have read them first.
        store_.beginPaint(moves.empty() ? region : region + copied);
        since_store_wait_ = 0;
    }
    if (!moves.empty()) Renderer::copy_areas(*static_cast<QImage*>(store_.paintDevice()), moves, 1, rects);
    {
        QPainter p(store_.paintDevice());
        Rgba c = to_rgba(clear);
        const bool covered = Renderer::covers_window(list, logical_size(), scale_factor());
        const Renderer::AreaPass pass(renderer, list);
        for (const QRect& r : rects) {
            if (!covered) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(r, QColor::fromRgbF(c.r, c.g, c.b, c.a));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            renderer.render(list, p, scale_factor(),
                            Bounds{{static_cast<float>(r.x()), static_cast<float>(r.y())},
                                   {static_cast<float>(r.width()), static_cast<float>(r.height())}});
        }
    }
    store_.endPaint();
    store_.flush(region + copied);
    if (store_waits_ == StoreWaits::Unknown) last_sent_ = region + copied;
    send_fence();
    return true;
}

void NativeWindow::send_fence() {
    if (!x_ || store_waits_ == StoreWaits::No) return;
    if (fence_) xcb_discard_reply(x_, fence_);
    // The server answers requests in order: the answer to this one means it has read the frame just sent.
    fence_ = xcb_get_input_focus(x_).sequence;
    xcb_flush(x_);
}

bool NativeWindow::fence_reached() {
    if (!x_ || !fence_) return false;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(x_, fence_, &reply, &error)) return false;
    std::free(reply);
    std::free(error);
    fence_ = 0;
    return true;
}

void NativeWindow::connect_ui(ui::Window& ui, Renderer& renderer, Hsla clear) {
    ui_ = &ui;
    renderer_ = &renderer;
    clear_ = clear;
    ui.set_platform_window(this);
    ui.set_scale_factor(scale_factor());
    ui.set_size(logical_size());
    ui.set_after_draw([this](ui::Window& w) {
        // A frame that paints what the shown one painted needs no raster; one that changed a part of it
        // rasters and sends that part.
        const bool shown = shown_ && store_.size() == QSize(width(), height());
        if (!shown)
            present(w.paint_list(), *renderer_, clear_);
        else if (!w.last_frame_unchanged())
            present_areas(w.paint_list(), w.last_frame_damage(), *renderer_, clear_, w.last_frame_copies());
        if (w.input_handler()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    });
    ui.refresh();
}

bool NativeWindow::event(QEvent* e) {
    if (!ui_) return QWindow::event(e);
    ui::Window& ui = *ui_;
    switch (e->type()) {
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            if (isExposed() && ui.root()) present(ui.paint_list(), *renderer_, clear_);
            break;
        case QEvent::Resize:
            shown_ = false;
            ui.set_size(logical_size());
            ui.set_scale_factor(scale_factor());
            ui.refresh();
            ui.app().wake();
            break;
        case QEvent::MouseButtonDblClick:
            // Qt sends it after the second press it already delivered; the window counts repeated presses itself.
            return true;
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (auto b = button_of(m->button()))
                ui.mouse_down(point_of(m->position()), *b, modifiers_of(m->modifiers()));
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (auto b = button_of(m->button())) ui.mouse_up(point_of(m->position()), *b, modifiers_of(m->modifiers()));
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            std::optional<MouseButton> held;
            if (m->buttons() & Qt::LeftButton) held = MouseButton::Left;
            ui.mouse_move(point_of(m->position()), held, modifiers_of(m->modifiers()));
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::Leave:
            ui.mouse_exit();
            ui.app().run_until_idle();
            break;
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            QPointF d = w->pixelDelta();
            // Wheels without pixel deltas report eighths of a degree; 15 degrees is one notch of 3 lines.
            if (d.isNull()) d = QPointF(w->angleDelta()) / 120.0 * 48.0;
            ui.dispatch(ScrollWheelEvent{point_of(w->position()), point_of(d), modifiers_of(w->modifiers())});
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            const PhysicalKey code = physical_key_from_scan_code(k->nativeScanCode());
            if (auto ks = event_keystroke(*k, code))
                ui.dispatch(KeyDownEvent{std::move(*ks), k->text().toStdString(), k->isAutoRepeat(), code});
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            // A held key repeats as release and press pairs; only its last release is the key going up.
            if (k->isAutoRepeat()) return true;
            const PhysicalKey code = physical_key_from_scan_code(k->nativeScanCode());
            if (auto ks = event_keystroke(*k, code)) ui.dispatch(KeyUpEvent{std::move(*ks), code});
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (!local_files(d->mimeData()).empty())
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            std::vector<std::string> paths = local_files(d->mimeData());
            if (paths.empty()) {
                d->ignore();
                return true;
            }
            d->acceptProposedAction();
            ui.dispatch(FileDropEvent{point_of(d->position()), std::move(paths)});
            ui.app().run_until_idle();
            return true;
        }
        case QEvent::InputMethod:
            apply_input_method_event(ui, *static_cast<QInputMethodEvent*>(e));
            ui.app().run_until_idle();
            return true;
        case QEvent::InputMethodQuery: {
            auto* q = static_cast<QInputMethodQueryEvent*>(e);
            for (int bit = 0; bit < 32; ++bit) {
                const auto query = static_cast<Qt::InputMethodQuery>(1u << bit);
                if (q->queries() & query) q->setValue(query, input_method_query(ui, query));
            }
            q->accept();
            return true;
        }
        default: break;
    }
    return QWindow::event(e);
}

QtPlatform::QtPlatform() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (app_) app_->run_until_idle();
    });
}

void QtPlatform::wake_at(Instant when) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now()).count();
    const int delay = static_cast<int>(std::max<long long>(0, ms));
    if (!timer_.isActive() || timer_.remainingTime() > delay) timer_.start(delay);
}

std::optional<ClipboardItem> QtPlatform::read_clipboard() {
    const QString t = QGuiApplication::clipboard()->text();
    if (t.isNull()) return std::nullopt;
    return ClipboardItem::plain(t.toStdString());
}

void QtPlatform::write_clipboard(const ClipboardItem& item) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(item.text().value_or(std::string())));
}

void QtPlatform::quit() { QCoreApplication::quit(); }

Duration QtPlatform::double_click_interval() const {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

float QtPlatform::double_click_distance() const {
    return static_cast<float>(QGuiApplication::styleHints()->mouseDoubleClickDistance());
}

}  // namespace zelvo::ui
