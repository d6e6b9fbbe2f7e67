#include "key_map.hpp"

#include <Qt>

namespace zelvo::player {

std::optional<Button> key_button(int qt_key) noexcept {
    switch (qt_key) {
        case Qt::Key_Up: return Button::Up;
        case Qt::Key_Down: return Button::Down;
        case Qt::Key_Left: return Button::Left;
        case Qt::Key_Right: return Button::Right;
        case Qt::Key_X: return Button::A;
        // Y and Z both press B, so the layout works on QWERTZ keyboards too.
        case Qt::Key_Y:
        case Qt::Key_Z: return Button::B;
        case Qt::Key_S: return Button::X;
        case Qt::Key_A: return Button::Y;
        case Qt::Key_Q: return Button::L;
        case Qt::Key_W: return Button::R;
        case Qt::Key_Return:
        case Qt::Key_Enter: return Button::Start;
        case Qt::Key_Backspace: return Button::Select;
        default: return std::nullopt;
    }
}

}  // namespace zelvo::player
