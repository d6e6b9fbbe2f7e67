// zelvo_ui_gallery: one frameless window showing the UI layer's elements and input at work.

#include <QtGui/QGuiApplication>

#include "gallery.hpp"
#include "zelvo/ui/native_window.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

// Wires application, window and gallery entity to a native window, then hands control to Qt's
// event loop, whose exit code it returns.
int main(int argc, char** argv) {
    using namespace zelvo::ui;
    QGuiApplication qt(argc, argv);
    QtPlatform platform;
    App app(platform);
    // App's constructor takes the platform, so the link back can only be made afterwards.
    platform.set_app(&app);
    TextSystem text;
    Window window(text, {960, 600});
    window.attach(app);
    gallery::bind_keys(app);
    Entity<gallery::Gallery> g = gallery::make_gallery(app);
    // The callback's copy of the strong handle keeps the entity alive while the callback exists.
    window.set_root([g](Window& w, App& a) { return gallery::render_root(g, w, a); });
    NativeWindow native({960, 600}, true);
    native.setTitle("Zelvo UI gallery");
    Renderer renderer;
    native.connect_ui(window, renderer);
    native.show();
    app.wake();
    return QGuiApplication::exec();
}
