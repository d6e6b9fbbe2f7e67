#pragma once
// A top-level Qt window that shows frames: each presented paint list is drawn by QPainter into the
// window's backing store and flushed to the screen. Input events are not handled here.

#include <QtGui/QBackingStore>
#include <QtGui/QWindow>

#include "zelvo/ui/painter.hpp"

namespace zelvo::ui {

class NativeWindow : public QWindow {
public:
    explicit NativeWindow(Size size);

    // Logical pixels; the device has scale_factor() times as many.
    Size logical_size() const { return {static_cast<float>(width()), static_cast<float>(height())}; }
    float scale_factor() const { return static_cast<float>(devicePixelRatio()); }
    // Draws the frame when the window is on screen; false while it is hidden or not yet exposed.
    bool present(const PaintList& list, Renderer& renderer, Hsla clear = white());

private:
    QBackingStore store_;
};

}  // namespace zelvo::ui
