#pragma once
// A top-level Qt window that shows frames and feeds input to a UI window: each drawn frame is painted by
// QPainter into the window's backing store; mouse, wheel, key, input-method and file-drop events go to the UI
// window's dispatch (drags are accepted only when they carry local files). It is also the UI window's platform window
// (minimise, zoom, system move, cursor), optionally without the system's frame so that the UI draws its own title bar.

#include <cstdint>
#include <span>
#include <vector>

#include <QtCore/QTimer>
#include <QtGui/QBackingStore>
#include <QtGui/QRegion>
#include <QtGui/QWindow>

#include "zelvo/ui/input.hpp"
#include "zelvo/ui/painter.hpp"
#include "zelvo/ui/platform.hpp"
#include "zelvo/ui/window.hpp"

struct xcb_connection_t;

namespace zelvo::ui {

class Window;
class App;

class NativeWindow : public QWindow, public PlatformWindow {
public:
    explicit NativeWindow(Size size, bool frameless = false);
    ~NativeWindow() override;

    // Logical pixels; the device has scale_factor() times as many.
    Size logical_size() const { return {static_cast<float>(width()), static_cast<float>(height())}; }
    float scale_factor() const { return static_cast<float>(devicePixelRatio()); }
    // Draws the frame when the window is on screen; false while it is hidden or not yet exposed.
    bool present(const PaintList& list, Renderer& renderer, Hsla clear = white());
    // Makes the copies in the store (rastering the copies' destinations where the store cannot), then rasters and
    // sends only the parts of the list inside the areas; the store holds the rest from before.
    bool present_areas(const PaintList& list, std::span<const Bounds> areas, Renderer& renderer, Hsla clear,
                       std::span<const Window::CopiedArea> copies = {});
    // Shows the UI window's frames here and sends it this window's input.
    void connect_ui(ui::Window& ui, Renderer& renderer, Hsla clear = white());

    void minimize() override { showMinimized(); }
    void zoom() override;
    bool is_maximized() const override { return windowStates() & Qt::WindowMaximized; }
    void start_move() override { startSystemMove(); }
    void set_cursor(CursorStyle cursor) override;
    void close() override { QWindow::close(); }
    // Frames whose areas were drawn without a round trip to the X server first, since the window was made: its
    // answer to a request sent after the frame before had come back already.
    std::size_t round_trips_spared() const { return round_trips_spared_; }

protected:
    bool event(QEvent* event) override;

private:
    QBackingStore store_;
    ui::Window* ui_ = nullptr;
    Renderer* renderer_ = nullptr;
    Hsla clear_ = white();
    bool shown_ = false;  // the store holds the last presented frame at the window's size
    // On X11 the store shares its pixels with the X server, which reads them after a frame is sent, and waits for
    // a round trip before pixels it sent are drawn again. A request sent after each frame tells, once its answer
    // is back, that the server has read that frame: the areas are then drawn without the store's own wait. Whether
    // the store waits at all (it does not without shared pixels, and then must be told the areas) is found once, as
    // is whether it keeps the pixels as the window shows them (else it must be told the areas to convert them).
    enum class StoreWaits : std::uint8_t { Unknown, Yes, No };
    void send_fence();
    bool fence_reached();
    xcb_connection_t* x_ = nullptr;  // the X server's connection, where Qt shows windows on one
    StoreWaits store_waits_ = StoreWaits::Unknown;
    unsigned int fence_ = 0;  // the sequence number of the request sent after the last frame, 0 for none
    int since_store_wait_ = 0;
    std::size_t round_trips_spared_ = 0;
    QRegion last_sent_;
    std::vector<QRect> rects_;
    std::vector<Window::CopiedArea> moves_;
};

// The platform on Qt: the steady clock, a single-shot timer that runs the application's frame loop when work
// is due, the system clipboard, the double-click settings and quitting the event loop.
class QtPlatform final : public Platform {
public:
    QtPlatform();
    void set_app(App* app) { app_ = app; }
    Instant now() const override { return Clock::now(); }
    void wake_at(Instant when) override;
    std::optional<ClipboardItem> read_clipboard() override;
    void write_clipboard(const ClipboardItem& item) override;
    void quit() override;
    Duration double_click_interval() const override;
    float double_click_distance() const override;
    std::expected<void, std::string> open_url(std::string_view url) override;

private:
    QTimer timer_;
    App* app_ = nullptr;
};

// The keystroke of a Qt key event in binding notation, when the key has a name there.
std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text);
// The key position of a Qt key event's native scan code, as X11 and Wayland report it; none for a code outside
// the table (and for the 0 of platforms that report none).
PhysicalKey physical_key_from_scan_code(std::uint32_t native_scan_code);

}  // namespace zelvo::ui
