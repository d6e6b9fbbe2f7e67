// The code editor in a real window: the mouse events of a double and a triple click in the order Qt sends them.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>

#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/native_window.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {
namespace {

TEST(CodeEditorWindow, QtsDoubleClickSelectsAWordAndATripleClickTheLine) {
    // Qt needs its application object before a window exists, so this comes ahead of the platform
    // and the native window.
    ui::ensure_gui_application();
    ui::QtPlatform platform;
    ui::App app(platform);
    platform.set_app(&app);
    ui::TextSystem text;
    ASSERT_TRUE(assets::register_fonts(text));
    ui::Window window(text, {480, 200});
    window.attach(app);
    theme::install(app, Theme::dark());
    CodeEditor::bind_keys(app);
    const ui::Entity<CodeEditor> editor = CodeEditor::make(app, "x = zelvo.read8(1)\nsecond line\n");
    window.set_root([editor](ui::Window& w, ui::App& a) {
        return ui::div().size_full().flex_col().padding(ui::px(20)).child(CodeEditor::render(editor, w, a));
    });
    ui::Renderer renderer;
    renderer.set_asset_source(std::make_shared<Assets>());
    ui::NativeWindow native({480, 200});
    native.connect_ui(window, renderer);
    native.show();
    // Exposure arrives as a Qt event, so the wait pumps the queue itself. The text bounds and line
    // layouts read below are asserted before use.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return native.isExposed();
        },
        "the window's exposure"));
    app.run_until_idle();

    const CodeEditor& ed = editor.read();
    ASSERT_TRUE(ed.text_bounds);
    ASSERT_TRUE(ed.line_layouts.count(0));
    // inside "read8", column 7 of line 0
    const QPointF at(ed.text_bounds->left() + ed.text_left + ed.line_layouts.at(0)->x_for_index(7) + 1,
                     ed.text_bounds->top() + 3);
    // A release reports no held button, since Qt leaves out of buttons() the one just let go.
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // the selection can be read right after.
    auto send = [&](QEvent::Type type) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, native.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&native, &e);
    };
    // The first click only places the caret: an empty range at byte 7.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(editor.read().selected_range, (ByteRange{7, 7}));
    // Qt sends a plain press ahead of the double-click event. Both belong to the second click;
    // counted apart they would make three clicks and select the line. Bytes 4 to 15 are
    // "zelvo.read8", so the dot does not end a word.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(editor.read().selected_range, (ByteRange{4, 15})) << "the word, as the editor's words go";
    // The third click comes as a plain press again. The first line is 18 bytes long, and its line
    // feed at byte 18 stays outside the range.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(editor.read().selected_range, (ByteRange{0, 18})) << "the line, without its line feed";
}

}  // namespace
}  // namespace zelvo::torvel
