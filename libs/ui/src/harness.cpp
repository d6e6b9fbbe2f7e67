// Headless frames: the offscreen platform is chosen before Qt starts unless the caller chose another.

#include "zelvo/ui/harness.hpp"

#include <cstdlib>

#include <QtGui/QInputMethodEvent>

#include "zelvo/common/fatal.hpp"

namespace zelvo::ui {
// Drives one window without a display. Input helpers hand an event to the window and call run()
// before they return, so a test can look up elements by id or render straight after. Changes of
// root and clock go through run() as well. The final 0 makes setenv keep a value that is already
// in the environment.
HeadlessHarness::Offscreen::Offscreen() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

// Members are built in declaration order, not in the order of this list, so platform_ and text_
// must stay declared ahead of app_ and window_, which take them.
HeadlessHarness::HeadlessHarness(Size window_size, float scale_factor)
    : app_(platform_), window_(text_, window_size, scale_factor) {
    window_.attach(app_);
    window_.set_platform_window(&platform_);
}

void HeadlessHarness::set_root(std::function<Element(Window&, App&)> render) {
    window_.set_root(std::move(render));
    run();
}

void HeadlessHarness::advance_clock(Duration d) {
    platform_.advance(d);
    run();
}

std::optional<Bounds> HeadlessHarness::bounds(const ElementId& id) const {
    if (const Element* e = find(id)) return e->bounds();
    return std::nullopt;
}

// The pointer leads into the element itself, not to a copy, so it is valid only as long as that
// element; an unknown id gives null.
const Style* HeadlessHarness::style(const ElementId& id) const {
    const Element* e = find(id);
    return e ? &e->style_record() : nullptr;
}

const TextStyle* HeadlessHarness::text_style(const ElementId& id) const {
    const Element* e = find(id);
    return e ? &e->text_style() : nullptr;
}

// Unlike the lookups above, an unknown id is fatal here. A left edge of 10 and a width of 40 give
// x = 30.
Point HeadlessHarness::centre(const ElementId& id) const {
    const Element* e = find(id);
    if (!e) fatal("no element with that id in the frame");
    const Bounds& b = e->bounds();
    return {b.left() + b.size.width / 2, b.top() + b.size.height / 2};
}

void HeadlessHarness::mouse_down(Point p, MouseButton b, Modifiers m) {
    window_.mouse_down(p, b, m);
    run();
}

void HeadlessHarness::mouse_up(Point p, MouseButton b, Modifiers m) {
    window_.mouse_up(p, b, m);
    run();
}

// run() happens between press and release, so the release meets whatever the press handlers
// changed.
void HeadlessHarness::click(Point p, MouseButton b, Modifiers m) {
    mouse_down(p, b, m);
    mouse_up(p, b, m);
}

void HeadlessHarness::mouse_move(Point p, std::optional<MouseButton> pressed) {
    window_.mouse_move(p, pressed);
    run();
}

void HeadlessHarness::scroll_wheel(Point p, Point delta) {
    window_.dispatch(ScrollWheelEvent{p, delta, {}});
    run();
}

// The text is passed on as given, not derived from the keystroke; a keystroke that does not parse
// is fatal.
bool HeadlessHarness::key_down(std::string_view keystroke, std::string text) {
    auto k = Keystroke::parse(keystroke);
    if (!k) fatal(k.error().message);
    const bool handled = window_.dispatch(KeyDownEvent{std::move(*k), std::move(text), false, {}});
    run();
    return handled;
}

bool HeadlessHarness::key_up(std::string_view keystroke) {
    auto k = Keystroke::parse(keystroke);
    if (!k) fatal(k.error().message);
    const bool handled = window_.dispatch(KeyUpEvent{std::move(*k), {}});
    run();
    return handled;
}

bool HeadlessHarness::drop_files(Point p, std::vector<std::string> paths) {
    const bool handled = window_.dispatch(FileDropEvent{p, std::move(paths)});
    run();
    return handled;
}

void HeadlessHarness::type_text(std::string_view text) {
    const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < all.size();) {
        // A surrogate pair is sent as one character, so its halves never become separate events.
        const qsizetype n = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        const std::string ch = all.mid(i, n).toStdString();
        i += n;
        // Only a one-byte UTF-8 character names its own key, in lower case: "A" gives key "a" with
        // shift and text "A", while "é", two bytes long, gives key "space" with text "é".
        std::string key = ch.size() == 1 ? QString::fromStdString(ch).toLower().toStdString() : "space";
        if (ch == " ") key = "space";
        Keystroke ks;
        ks.key = key;
        ks.modifiers.shift = ch.size() == 1 && ch[0] >= 'A' && ch[0] <= 'Z';
        window_.dispatch(KeyDownEvent{ks, ch, false, {}});
        run();
    }
}

void HeadlessHarness::input_method(std::string_view preedit, std::optional<int> preedit_caret, std::string_view commit,
                                   int replace_from, int replace_length) {
    const QString pre = QString::fromUtf8(preedit.data(), static_cast<qsizetype>(preedit.size()));
    QList<QInputMethodEvent::Attribute> attrs;
    // Qt hides the caret when a Cursor attribute has length 0, hence the 1.
    if (preedit_caret) attrs.append({QInputMethodEvent::Cursor, *preedit_caret, 1, QVariant()});
    QInputMethodEvent event(pre, attrs);
    event.setCommitString(QString::fromUtf8(commit.data(), static_cast<qsizetype>(commit.size())), replace_from,
                          replace_length);
    apply_input_method_event(window_, event);
    run();
}

// Draws the window's present paint list without calling run() first.
QImage HeadlessHarness::render(Hsla clear) {
    return renderer_.render_image(window_.paint_list(), window_.size(), window_.scale_factor(), clear);
}

bool HeadlessHarness::save_png(const QImage& image, const std::filesystem::path& path) {
    std::error_code ec;
    // The error code keeps this from throwing; if the directory cannot be made, save() returns
    // false.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return image.save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace zelvo::ui
