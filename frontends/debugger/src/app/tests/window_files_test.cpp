// The debugger's window as the program shows it, on an X display: a frame run on the SNES demo, F5 saves the
// quick slot with its thumbnail, dropping the GBA demo replaces the game, and the SNES state dropped on the GBA
// game is refused. The drops and keys are Qt's own events sent to the shown window.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>

#include "app/debugger.hpp"
#include "root/root.hpp"
#include "save/tasks.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/file_dialog.hpp"
#include "zelvo/ui/native_window.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::debugger {
namespace {

namespace fs = std::filesystem;

// Cuts the status text at the first " @ ", so "saved Quick @ x" becomes "saved Quick". Without
// that separator find returns npos and substr keeps the whole text.
std::string status_word(const app::Debugger& d) {
    std::string_view s = d.summary.status.view();
    return std::string(s.substr(0, s.find(" @ ")));
}

TEST(DebuggerWindow, QuickSaveThenDropsReplaceTheGame) {
    ui::ensure_gui_application();
    // The process id keeps test runs going on at the same time apart; remove_all clears what an
    // earlier process with the same id may have left.
    const fs::path data = fs::temp_directory_path() / fmt::format("zelvo-dbg4-window-{}", ::getpid());
    fs::remove_all(data);
    fs::create_directories(data);
    ::setenv("ZELVO_DATA_DIR", data.c_str(), 1);
    (void)settings::load_settings_from(data / "settings.toml");

    const ui::Size size{1600, 960};
    ui::QtPlatform platform;
    ui::App application(platform);
    platform.set_app(&application);
    ui::TextSystem text;
    ASSERT_TRUE(torvel::assets::register_fonts(text));
    torvel::theme::install(application, torvel::Theme::for_mode(false));
    save::install_dialogs(application, std::make_shared<ui::FakeFileDialogs>(application));
    auto buffer = std::make_shared<logging::LogBuffer>();
    logging::DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
    auto root = application.make<root::Root>([&](ui::Context<root::Root>&) {
        return root::Root{std::nullopt, buffer, dedup, std::nullopt};
    });
    root.update(application, [](root::Root& r, root::Root::Cx& cx) { r.open_file(ZELVO_DEMO_SNES, cx); });

    ui::Window window(text, size);
    window.attach(application);
    // The callback captures the root handle by value, so the window holds on to the root until
    // another callback is set, as the teardown at the end does.
    window.set_root([root](ui::Window& w, ui::App& a) {
        return root.update(a, [&](root::Root& r, root::Root::Cx& cx) { return r.render(w, cx); });
    });
    ui::Renderer renderer;
    renderer.set_asset_source(std::make_shared<torvel::Assets>());
    auto native = std::make_unique<ui::NativeWindow>(size, true);
    native->connect_ui(window, renderer, torvel::GlobalTheme::get(application)->background);
    native->show();
    // Exposure is reported through Qt's event queue, so each check pumps the events first. Without
    // that the flag would not change while the test waits.
    ASSERT_TRUE(zelvo::test_support::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return native->isExposed();
        },
        "the window's exposure"));
    application.run_until_idle();
    ASSERT_TRUE(root.read().debugger);
    const GameKey snes = root.read().debugger->read().game_key;

    // Steps the core directly, three frames before the save, whose row must then carry a
    // thumbnail.
    for (int i = 0; i < 3; ++i) {
        root.read().debugger->update(application, [](app::Debugger& d, app::Debugger::Cx&) { d.core->run_frame(); });
    }
    application.run_until_idle();

    // The middle of the 1600x960 window, used for the click and again for the drops.
    const QPointF at(800, 480);
    QMouseEvent press(QEvent::MouseButtonPress, at, native->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &press);
    // The last button argument is the state after the event: the left button is down after the
    // press, none after the release. sendEvent delivers before it returns, so the events can live
    // on the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, at, native->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &release);
    // F5 is evdev 63; X11 adds 8.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 63 + 8, 0, 0, QString());
    QCoreApplication::sendEvent(native.get(), &f5);
    QKeyEvent f5_up(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier, 63 + 8, 0, 0, QString());
    QCoreApplication::sendEvent(native.get(), &f5_up);
    application.run_until_idle();
    {
        // The reference stays inside this block because the drops further down replace the
        // debugger it points into.
        const app::Debugger& d = root.read().debugger->read();
        EXPECT_EQ(status_word(d), "saved Quick");
        // Fatal on a mismatch, since the next line indexes row 0.
        ASSERT_EQ(d.savestates.rows->rows.size(), 11u);
        EXPECT_TRUE(d.savestates.rows->rows[0].thumbnail.has_value());
    }
    // Built from the game key and slot under the test's data folder, so the check also proves that
    // the save honoured ZELVO_DATA_DIR. The same file is dropped on the GBA game later.
    const fs::path quick =
        data / storage::GameFile::relative_path(snes, storage::GameFile::state(storage::SaveSlot::quick()));
    EXPECT_TRUE(fs::exists(quick));
    const fs::path out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output";
    fs::create_directories(out);
    // Grabs the native window from the screen. The result of the save is not checked, so a missing
    // picture does not fail the test.
    native->screen()
        ->grabWindow(native->winId())
        .toImage()
        .save(QString::fromStdString((out / "debugger-window-quick-saved.png").string()));

    // Sends the enter event before the drop, the order in which Qt delivers a real drag. Neither
    // event owns the mime data, which therefore has to outlive both calls. Running until idle lets
    // the opening finish before the caller looks at the result.
    auto drop = [&](const fs::path& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(native.get(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(native.get(), &dropped);
        application.run_until_idle();
    };
    // A weak handle does not keep the debugger alive, so the failed upgrade after the drop shows
    // that the old debugger was released and not merely hidden.
    ui::WeakEntity<app::Debugger> first = root.read().debugger->downgrade();
    drop(ZELVO_DEMO_GBA);
    ASSERT_TRUE(root.read().debugger);
    EXPECT_EQ(root.read().debugger->read().game_key.system, System::Gba);
    EXPECT_FALSE(first.upgrade());

    // The SNES state must leave the GBA game in place: only the status reports the failure, and
    // the system is still Gba.
    drop(quick);
    EXPECT_EQ(status_word(root.read().debugger->read()), "load state failed");
    EXPECT_EQ(root.read().debugger->read().game_key.system, System::Gba);

    // Taken down from the outside in: the native window, which was connected to the window and
    // renderer, goes first, then the callback holding the root, then the debugger. The folder is
    // removed last, once background work has ended.
    native.reset();
    window.set_root([](ui::Window&, ui::App&) { return ui::div(); });
    root.update(application, [](root::Root& r, root::Root::Cx&) { r.debugger.reset(); });
    // A preference save may still be writing into the folder in the background.
    EXPECT_TRUE(application.wait_for_background(zelvo::test_support::wait_bound));
    fs::remove_all(data);
}

}  // namespace
}  // namespace zelvo::debugger
